/*
 * Runs the Api calls against a scripted test service and checks both ends: what the caller gets
 * back and what went over the wire. A test sets an answer with svc->on, drives the call to its end
 * through awaitSync, then compares the result or the exception with the requests or handshakes the
 * service recorded. The signed-in session is state shared by the whole process, so init and
 * cleanup open and end it around each run. Socket tests have one more step: frames that arrive are
 * held until attach, and only then reach the listeners.
 */
#include "api.h"
#include "awaitsync.h"
#include "inputlimits.h"
#include "livesocket.h"
#include "sessionfixture.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace zav;
using namespace Qt::Literals::StringLiterals;
using zav::test::awaitSync;
using zav::test::Recorded;
using zav::test::Reply;
using zav::test::TestService;

// QObject stands first among the bases, as moc requires. The fixture is a private base, so the
// tests use svc and the session calls as their own members.
class ApiEndpointsTest : public QObject, zav::test::SessionFixture
{
    Q_OBJECT

    Recorded only()
    {
        // The count runs from the start of the test or the last clearRequests, so a test with
        // several calls clears before it asks again. QCOMPARE leaves by a bare return, which a
        // function with a result cannot use; qFatal ends the whole program instead.
        const auto all = svc->requests();
        if (all.size() != 1)
            qFatal("expected one request, got %d", int(all.size()));
        return all.first();
    }

    // A failed check here returns from this helper alone: the failure is recorded and the calling
    // test runs on. Without a token the header must be missing altogether, so an empty one fails
    // too.
    static void verifyServiceHeaders(const Recorded &r, bool withToken = true)
    {
        // Expected on every request passed in, also on a GET or a POST that has no body.
        QCOMPARE(r.headers.value("content-type"), QByteArray("application/json"));
        if (withToken)
            QCOMPARE(r.headers.value("authorization"), QByteArray("Bearer tok"));
        else
            QVERIFY(!r.headers.contains("authorization"));
    }

private slots:
    // Qt Test runs this before each test function and each data row, so rows do not see each
    // other's session. Tests that need to be signed out clear the session themselves.
    void init() { startSession({ .signedIn = true }); }
    // Qt Test runs this after a failed test as well, so its session does not leak into the next
    // one.
    void cleanup() { endSession(); }

    void claimSendsTheCodeAloneAndStoresTheSession()
    {
        svc->on("POST", "/auth/device/claim",
            Reply::json(200, R"({"token":"new","user_id":77,"username":"bob"})"));
        // True says that the token was also stored. The same call gives false in
        // claimWithLockedKeyringSignsInForThisRunOnly, where the store refuses the write.
        QVERIFY(awaitSync(Api::claimCode(QStringLiteral("123456"))));
        const auto r = only();
        QCOMPARE(r.method, QByteArray("POST"));
        // Compared byte for byte, so an added member or a space in the JSON fails.
        QCOMPARE(r.body, QByteArray(R"({"code":"123456"})"));
        // Even with a token held, the claim goes without one.
        verifyServiceHeaders(r, false);
        QCOMPARE(Api::token, std::optional<QString>(QStringLiteral("new")));
        QCOMPARE(Api::userId, std::optional<qint64>(77));
        QCOMPARE(Api::username, std::optional<QString>(QStringLiteral("bob")));
        // The token and the user id go to two different stores: creds for the token, prefs for the
        // id.
        QCOMPARE(creds->values.value("token"), QStringLiteral("new"));
        QCOMPARE(prefs->values.value("user_id").toLongLong(), 77);
    }

    void claimAnswerShapes_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("hasUsername");
        // A username may be absent or null and the claim still counts. One of a wrong type refuses
        // the whole claim, as the numeric row below shows.
        QTest::newRow("no username") << QByteArray(R"({"token":"n","user_id":1})") << true << false;
        QTest::newRow("null username")
            << QByteArray(R"({"token":"n","user_id":1,"username":null})") << true << false;
        QTest::newRow("string user id") << QByteArray(R"({"token":"n","user_id":"1"})") << false << false;
        // A fraction is refused, not cut to 1.
        QTest::newRow("fractional user id") << QByteArray(R"({"token":"n","user_id":1.5})") << false << false;
        QTest::newRow("no token") << QByteArray(R"({"user_id":1})") << false << false;
        QTest::newRow("numeric token") << QByteArray(R"({"token":5,"user_id":1})") << false << false;
        QTest::newRow("numeric username")
            << QByteArray(R"({"token":"n","user_id":1,"username":5})") << false << false;
        QTest::newRow("array") << QByteArray(R"([{"token":"n","user_id":1}])") << false << false;
        QTest::newRow("empty") << QByteArray() << false << false;
    }

    void claimAnswerShapes()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, accepted);
        QFETCH(bool, hasUsername);
        // Drops the fixture's session first. Otherwise a refused claim would leave the old token
        // in place, and the checks for a missing one could not hold.
        Api::setSession(std::nullopt, std::nullopt, std::nullopt);
        svc->on("POST", "/auth/device/claim", Reply::raw(200, answer));
        // The two flags tell the kinds of failure apart. The service answered 200, so an
        // unreadable answer must fail as something other than ApiError.
        bool threwApiError = false;
        bool threwOther = false;
        try {
            awaitSync(Api::claimCode(QStringLiteral("111111")));
        } catch (const ApiError &) {
            threwApiError = true;
        } catch (...) {
            threwOther = true;
        }
        QVERIFY(!threwApiError);
        QCOMPARE(threwOther, !accepted);
        QCOMPARE(bool(Api::token), accepted);
        // In the numeric username row the token itself was readable, yet token and username both
        // stay unset: a refused claim leaves no half session.
        QCOMPARE(bool(Api::username), hasUsername);
        QCOMPARE(creds->values.contains("token"), accepted);
    }

    void claimWithLockedKeyringSignsInForThisRunOnly()
    {
        Api::setSession(std::nullopt, std::nullopt, std::nullopt);
        creds->failWrites = true;
        svc->on("POST", "/auth/device/claim", Reply::json(200, R"({"token":"new","user_id":1})"));
        // False is not a failed sign-in: the token is held in memory, but it was not stored.
        QVERIFY(!awaitSync(Api::claimCode(QStringLiteral("123456"))));
        QCOMPARE(Api::token, std::optional<QString>(QStringLiteral("new")));
        QVERIFY(creds->values.isEmpty());
        // The user id is not kept either, so no id is left on disk without its token.
        QVERIFY(prefs->values.isEmpty());
    }

    void roomsAndHistory()
    {
        svc->on("GET", "/group/rooms", Reply::json(200, R"({"rooms":[{"slug":"a"}],"extra":1})"));
        const auto rooms = awaitSync(Api::rooms());
        QCOMPARE(rooms.rooms.size(), 1);
        QCOMPARE(rooms.rooms.first().slug, u"a"_s);
        // The answer had no "reactions" member, which leaves the palette unset, not empty.
        QVERIFY(!rooms.palette);
        verifyServiceHeaders(only());
        QCOMPARE(only().method, QByteArray("GET"));

        // The checks with only() below need a fresh count.
        svc->clearRequests();
        svc->on("GET", "/group/rooms", Reply::json(200, "[]"));
        QVERIFY_THROWS_EXCEPTION(ShapeError, awaitSync(Api::rooms()));

        svc->on("GET", "/group/lobby/history", Reply::json(200, R"({"messages":[{"id":1},{"id":2}]})"));
        QCOMPARE(awaitSync(Api::history(QStringLiteral("lobby"))).size(), 2);
        svc->clearRequests();
        // The optional id becomes the "before" query. The path is compared apart from it and stays
        // the same as without one.
        awaitSync(Api::history(QStringLiteral("lobby"), 812));
        QCOMPARE(only().path, QStringLiteral("/group/lobby/history"));
        QCOMPARE(only().query, QStringLiteral("before=812"));
        verifyServiceHeaders(only());
    }

    void historyShapes_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("size"); // -1: the call fails, not with ApiError
        QTest::addColumn<int>("served");
        QTest::addColumn<QString>("ids"); // of the records kept
        QTest::newRow("empty object") << QByteArray("{}") << 0 << 0 << QString();
        QTest::newRow("null messages") << QByteArray(R"({"messages":null})") << 0 << 0 << QString();
        QTest::newRow("string messages") << QByteArray(R"({"messages":"x"})") << -1 << 0 << QString();
        QTest::newRow("array answer") << QByteArray("[]") << -1 << 0 << QString();
        // An empty body is refused, while an empty object is a page without records.
        QTest::newRow("no body") << QByteArray() << -1 << 0 << QString();
        // One record of the wrong shape costs that record, and the page still counts as served whole.
        QTest::newRow("content a number")
            << QByteArray(R"({"messages":[{"id":1},{"id":2,"content":5},{"id":3}]})") << 2 << 3 << u"1,3"_s;
        QTest::newRow("not an object")
            << QByteArray(R"({"messages":[7,{"id":1},null,"x",{"id":2}]})") << 2 << 5 << u"1,2"_s;
        // Two records are lost here, one for its id and one for a reaction count that is a string.
        // Of 3 served, 1 is kept.
        QTest::newRow("fractional id")
            << QByteArray(R"({"messages":[{"id":1.5},{"id":2,"reactions":{"a":"b"}},{"id":3}]})") << 1 << 3
            << u"3"_s;
        QTest::newRow("unknown members are fine")
            << QByteArray(R"({"messages":[{"id":1,"new":[1]},{"id":2}]})") << 2 << 2 << u"1,2"_s;
    }

    void historyShapes()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, size);
        QFETCH(int, served);
        QFETCH(QString, ids);
        svc->on("GET", "/group/r/history", Reply::raw(200, answer));
        if (size < 0) {
            QVERIFY_THROWS_EXCEPTION(ShapeError, awaitSync(Api::history(QStringLiteral("r"))));
            return;
        }
        const auto page = awaitSync(Api::history(QStringLiteral("r")));
        QCOMPARE(page.size(), size);
        QCOMPARE(page.served, served);
        // Joining the ids checks which records were kept and their order in one comparison. A
        // record without an id would show as -1.
        QStringList kept;
        for (const auto &m : page)
            kept << QString::number(m.id().value_or(-1));
        QCOMPARE(kept.join(u','), ids);
    }

    // A page over the cap keeps its newest records, next to what the room shows; the count served stays.
    void historyPageIsCappedToItsNewest()
    {
        QJsonArray all;
        for (int id = 1; id <= limits::historyRecords + 50; ++id)
            all.append(QJsonObject { { "id", id } });
        svc->on("GET", "/group/r/history", Reply::json(200, QJsonObject { { "messages", all } }));
        const auto page = awaitSync(Api::history(QStringLiteral("r")));
        QCOMPARE(page.size(), limits::historyRecords);
        QCOMPARE(page.served, limits::historyRecords + 50);
        // The cut falls on the front of the list: ids run from 1 to the cap plus 50, the first 50
        // go, and 51 is the oldest left.
        QCOMPARE(page.first().id(), 51);
        QCOMPARE(page.last().id(), limits::historyRecords + 50);
    }

    void reactionPaletteIsCapped_data()
    {
        QTest::addColumn<int>("served");
        QTest::addColumn<int>("kept");
        QTest::newRow("short") << 3 << 3;
        // The boundary: exactly as many as the cap, and nothing is dropped.
        QTest::newRow("at the cap") << limits::paletteEntries << limits::paletteEntries;
        QTest::newRow("over the cap") << 5000 << limits::paletteEntries;
    }

    void reactionPaletteIsCapped()
    {
        QFETCH(int, served);
        QFETCH(int, kept);
        QJsonArray palette;
        // Each entry is its own index as text, so the first one kept being "0" shows that the
        // palette loses its tail, where a history page loses its front.
        for (int i = 0; i < served; ++i)
            palette.append(QString::number(i));
        svc->on("GET", "/group/rooms",
            Reply::json(200, QJsonObject { { "rooms", QJsonArray() }, { "reactions", palette } }));
        // An absent palette becomes an empty list, which fails the size check before first() is
        // reached.
        const auto reactions = awaitSync(Api::rooms()).palette.value_or(QStringList());
        QCOMPARE(reactions.size(), kept);
        QCOMPARE(reactions.first(), u"0"_s);
    }

    // Signed out, the handshake carries no Authorization header at all, not an empty one.
    void socketWithoutSessionSendsNoAuthorization()
    {
        Api::setSession(std::nullopt, std::nullopt, std::nullopt);
        svc->acceptSockets();
        auto socket = awaitSync(Api::socket(QStringLiteral("lobby")));
        const auto hs = svc->handshakes();
        QCOMPARE(hs.size(), 1);
        QVERIFY(!hs.first().headers.contains("authorization"));
    }

    void writesSendTheirExactBodies()
    {
        svc->on("POST", "/group/lobby/post", Reply::json(200, "{}"));
        svc->on("POST", "/group/react", Reply::json(200, "{}"));
        svc->on("POST", "/group/lobby/pings/seen", Reply::raw(204, QByteArray()));

        // The quotes and the newline must come out escaped in the JSON, and the "ă" as plain
        // UTF-8.
        awaitSync(Api::post(QStringLiteral("lobby"), QStringLiteral("salut \"voi\"\nă")));
        awaitSync(Api::post(QStringLiteral("lobby"), QStringLiteral("da"), 812));
        awaitSync(Api::react(812, QStringLiteral("🔥")));
        awaitSync(Api::markSeen(QStringLiteral("lobby")));

        // Each call is awaited before the next one starts, so the positions in this list follow
        // the order of the calls above.
        const auto all = svc->requests();
        QCOMPARE(all.size(), 4);
        QCOMPARE(all[0].body, QByteArray("{\"content\":\"salut \\\"voi\\\"\\nă\"}"));
        // "reply_to" is present only when an id was given; the first body has none.
        QCOMPARE(all[1].body, QByteArray(R"({"content":"da","reply_to":812})"));
        QCOMPARE(all[2].path, QStringLiteral("/group/react"));
        QCOMPARE(all[2].body, QByteArray("{\"message_id\":812,\"emoji\":\"🔥\"}"));
        QCOMPARE(all[3].path, QStringLiteral("/group/lobby/pings/seen"));
        QVERIFY(all[3].body.isEmpty());
        for (const auto &r : all) {
            QCOMPARE(r.method, QByteArray("POST"));
            verifyServiceHeaders(r);
        }
    }

    void markSeenSwallowsEverythingButStillSignsOut()
    {
        // The 401 does not reach the caller as an exception, but it still clears the token.
        svc->on("POST", "/group/lobby/pings/seen", Reply::json(401, R"({"detail":"x"})"));
        awaitSync(Api::markSeen(QStringLiteral("lobby")));
        QVERIFY(!Api::token);
        // By now the session is gone, so this second call also covers a failure while signed out.
        // An exception from it would fail the test.
        svc->on("POST", "/group/lobby/pings/seen", Reply::json(500, "{}"));
        awaitSync(Api::markSeen(QStringLiteral("lobby")));
    }

    void serviceValuesStayInTheirPathSegment_data()
    {
        QTest::addColumn<QString>("slug");
        QTest::addColumn<QString>("path"); // empty: refused before any request
        QTest::newRow("plain") << "lobby-2_x.y~"
                               << "/group/lobby-2_x.y~/history";
        // The slashes are encoded as %2F, so the whole slug stays one segment and its dots cannot
        // climb out of /group.
        QTest::newRow("slash") << "a/../../auth"
                               << "/group/a%2F..%2F..%2Fauth/history";
        QTest::newRow("query") << "a?before=1"
                               << "/group/a%3Fbefore%3D1/history";
        QTest::newRow("unicode") << "cameră"
                                 << "/group/camer%C4%83/history";
        // Dots are unreserved characters and encoding does not change their meaning, so such a
        // slug can only be refused.
        QTest::newRow("dot dot") << ".."
                                 << "";
        QTest::newRow("empty") << ""
                               << "";
    }

    void serviceValuesStayInTheirPathSegment()
    {
        QFETCH(QString, slug);
        QFETCH(QString, path);
        // Answers are registered under the decoded path, while the row holds the encoded one. In
        // the refused rows the path is empty and no request is expected.
        svc->on("GET", QUrl::fromPercentEncoding(path.toUtf8()), Reply::json(200, "{}"));
        try {
            awaitSync(Api::history(slug));
        } catch (const ShapeError &) {
            QVERIFY(path.isEmpty());
        }
        if (path.isEmpty()) {
            QVERIFY(svc->requests().isEmpty());
            return;
        }
        // The raw path is needed here: once decoded, %2F looks like a real slash.
        QCOMPARE(only().rawPath, path.toUtf8());
    }

    void imageAddresses()
    {
        QCOMPARE(Api::photoUrl(QStringLiteral("2024/a.jpg")).toString(),
            svc->origin() + "/group/photo/2024/a.jpg");
        QCOMPARE(Api::stickerUrl(QStringLiteral("zav_1")).toString(), svc->origin() + "/stickers/img/zav_1");
        // FullyEncoded matters: by default toString turns %20 back into a space. A sticker name is
        // one segment, while a photo path keeps its slashes.
        QCOMPARE(Api::stickerUrl(QStringLiteral("a b#c")).toString(QUrl::FullyEncoded),
            svc->origin() + "/stickers/img/a%20b%23c");
        // Dot segments, an empty segment, a full address and an empty path each give an empty URL,
        // not an exception.
        for (const char *bad : { "../rooms", "a//b", "https://evil.example/x.png", "./x", "" })
            QVERIFY2(Api::photoUrl(QString::fromUtf8(bad)).isEmpty(), bad);
    }

    void tokenGoesOnlyToTheServiceOrigin()
    {
        QCOMPARE(Api::imageHeadersFor(Api::photoUrl(QStringLiteral("a.jpg"))).size(), 1);
        QVERIFY(Api::imageHeadersFor(QUrl(QStringLiteral("https://evil.example/a.jpg"))).isEmpty());
        // The port and, in the next check, the scheme belong to the origin: a matching host alone
        // does not get the header.
        QVERIFY(Api::imageHeadersFor(QUrl(QStringLiteral("https://127.0.0.1:1/a.jpg"))).isEmpty());
        QVERIFY(Api::imageHeadersFor(QUrl(svc->origin().replace("https", "http") + "/a.jpg")).isEmpty());

        // A redirect to another origin is not followed, so the token never travels there.
        TestService other;
        // The other service would answer properly, so a redirect that was followed would show both
        // as a success and as a recorded request.
        other.on("GET", "/group/rooms", Reply::json(200, "{}"));
        Reply away = Reply::raw(302, QByteArray());
        away.headers = { { "Location", (other.origin() + "/group/rooms").toUtf8() } };
        svc->on("GET", "/group/rooms", away);
        bool failed = false;
        try {
            awaitSync(Api::rooms());
        } catch (...) {
            failed = true;
        }
        QVERIFY(failed);
        QVERIFY(other.requests().isEmpty());

        // Within the origin, a redirect is followed with the token.
        Reply here = Reply::raw(302, QByteArray());
        here.headers = { { "Location", (svc->origin() + "/group/rooms2").toUtf8() } };
        svc->on("GET", "/group/rooms", here);
        svc->on("GET", "/group/rooms2", Reply::json(200, "{}"));
        svc->clearRequests();
        awaitSync(Api::rooms());
        QCOMPARE(svc->requests("/group/rooms2").size(), 1);
        QCOMPARE(
            svc->requests("/group/rooms2").first().headers.value("authorization"), QByteArray("Bearer tok"));
    }

    void socketCarriesTheTokenAndHoldsFramesUntilAttached()
    {
        auto socket = awaitSync(Api::socket(QStringLiteral("lobby")));
        // The pushes below need the service's end of the socket to be open.
        QVERIFY(svc->waitForSockets(1));
        const auto hs = svc->handshakes();
        QCOMPARE(hs.size(), 1);
        QCOMPARE(hs.first().path, QStringLiteral("/group/ws/lobby"));
        QCOMPARE(hs.first().headers.value("authorization"), QByteArray("Bearer tok"));

        QSignalSpy text(socket.get(), &LiveSocket::textFrame);
        QSignalSpy binary(socket.get(), &LiveSocket::binaryFrame);
        QSignalSpy closed(socket.get(), &LiveSocket::closed);
        svc->pushText(QStringLiteral("one"));
        // The length is given because the data starts with a zero byte, where a plain C string
        // would end.
        svc->pushBinary(QByteArray("\x00\x01", 2));
        svc->pushText(QStringLiteral("two"));
        // Gives the frames time to arrive with the event loop running, so that the zero below
        // means held, not late.
        QTest::qWait(200);
        QCOMPARE(text.size(), 0);
        socket->attach();
        // The held frames come out inside attach itself: the counts are checked without going back
        // to the event loop. That is why the spies are set up before it.
        QCOMPARE(text.size(), 2);
        QCOMPARE(text.at(0).at(0).toString(), QStringLiteral("one"));
        QCOMPARE(text.at(1).at(0).toString(), QStringLiteral("two"));
        QCOMPARE(binary.size(), 1);

        svc->closeSockets();
        QVERIFY(closed.wait(5000));
        QCOMPARE(closed.size(), 1);
    }

    // What the room reads comes out of the socket already read, in the order sent.
    void framesComeOutRead()
    {
        auto socket = awaitSync(Api::socket(QStringLiteral("lobby")));
        QVERIFY(svc->waitForSockets(1));
        QList<LiveFrame> read;
        connect(socket.get(), &LiveSocket::frame, this, [&read](const LiveFrame &f) { read.append(f); });
        svc->pushText(QStringLiteral(R"({"type":"delete","id":3})"));
        // Text that is not JSON still yields a frame, an Ignored one, so three pushes give three
        // frames.
        svc->pushText(QStringLiteral("not json"));
        socket->attach();
        // Sent after attach, so the order is also checked across the change from held frames to
        // live ones.
        svc->pushText(QStringLiteral(R"({"type":"message","id":4,"content":"x"})"));
        QTRY_COMPARE(read.size(), 3);
        QCOMPARE(std::get<frames::Deleted>(read.at(0)).id, 3);
        QVERIFY(std::holds_alternative<frames::Ignored>(read.at(1)));
        QCOMPARE(std::get<Message>(read.at(2)).content, QStringLiteral("x"));
    }

    // The service may speak (a ban, say) and hang up right behind its handshake answer, before anyone
    // listens: nothing of it may be lost.
    void framesRightBehindTheHandshakeAreKept()
    {
        // Connected before the socket is asked for, since the signal comes while the call below is
        // still being awaited.
        connect(svc.get(), &TestService::socketOpened, this, [this] {
            svc->pushText(QStringLiteral("{\"type\":\"banned\"}"));
            svc->pushText(QStringLiteral("second"));
            // The zero timer closes on a later turn of the event loop, behind both texts.
            QTimer::singleShot(0, svc.get(), [this] { svc->closeSockets(); });
        });
        auto socket = awaitSync(Api::socket(QStringLiteral("lobby")));
        QTest::qWait(100);
        QSignalSpy text(socket.get(), &LiveSocket::textFrame);
        QSignalSpy closed(socket.get(), &LiveSocket::closed);
        socket->attach();
        // The close is held back like the frames: it came before the spies existed, yet they see
        // it after attach.
        QTRY_COMPARE(closed.size(), 1);
        QCOMPARE(text.size(), 2);
        QCOMPARE(text.at(0).at(0).toString(), QStringLiteral("{\"type\":\"banned\"}"));
        QCOMPARE(text.at(1).at(0).toString(), QStringLiteral("second"));
    }

    void refusedHandshakeIsNotAnApiError()
    {
        // The same status that signs out when a request gets it, as in the markSeen test.
        svc->refuseSockets(401);
        bool transport = false;
        try {
            awaitSync(Api::socket(QStringLiteral("lobby")));
        } catch (const TransportError &) {
            transport = true;
        }
        QVERIFY(transport);
        // A refused handshake never signs out.
        QVERIFY(Api::token);
    }

    void guardAbortsASocketStillOpening()
    {
        svc->holdSockets(true);
        auto guard = std::make_unique<QObject>();
        auto task = Api::socket(QStringLiteral("lobby"), guard.get());
        // Waits until the handshake has reached the service, which holds back its answer. The
        // guard then goes while the socket is opening, not before it has begun.
        QTRY_COMPARE(svc->handshakes().size(), 1);
        // Destroying the guard is what aborts the call. The task still finishes, by throwing, so
        // whoever awaits it is not left hanging.
        guard.reset();
        QVERIFY_THROWS_EXCEPTION(TransportError, awaitSync(std::move(task)));
    }
};

// Provides a QCoreApplication and so the event loop that the network calls need, without a GUI.
QTEST_GUILESS_MAIN(ApiEndpointsTest)
#include "tst_api_endpoints.moc"
