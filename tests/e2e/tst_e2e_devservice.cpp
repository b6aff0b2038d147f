// The real client library against the real development service binary: pairing, rooms, paging, live
// frames, moderation and persistence across a restart.
#include "api.h"
#include "awaitsync.h"
#include "devserviceprocess.h"
#include "livesocket.h"
#include "sessionfixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <functional>

using namespace zav;
using zav::test::awaitSync;

namespace {

// Upper limit in milliseconds for one nextFrame search and for one image download. It is a ceiling
// and not a pause, so a passing run goes on as soon as the frame or the reply is there.
constexpr int FrameTimeoutMs = 10000;

// Keeps the order in which the service listed the rooms, so comparing the result with a literal
// list checks the order as well as the names.
QStringList slugsOf(const QJsonObject &list)
{
    QStringList slugs;
    for (const QJsonValue &room : list.value("rooms").toArray())
        slugs.append(room.toObject().value("slug").toString());
    return slugs;
}

// A slug that is not listed gives an empty object. Its fields then read as undefined, so a
// comparison with QJsonValue(false) fails, while toInt() still reads as 0.
QJsonObject roomIn(const QJsonObject &list, const QString &slug)
{
    for (const QJsonValue &room : list.value("rooms").toArray()) {
        if (room.toObject().value("slug").toString() == slug)
            return room.toObject();
    }
    return {};
}

} // namespace

// Qt Test runs the slots in the order they are declared, and these depend on it: they share one
// service, one session and one socket. The claim leaves the token that later calls use, the
// posting test opens the socket and sets postedId, and the ban and the revocation come late
// because they end what demo may do. A new test has to fit into that sequence.
class DevServiceEndToEnd : public QObject, zav::test::SessionFixture
{
    Q_OBJECT

    DevServiceProcess service;
    // Declared before the spy that watches it, so that the spy is destroyed first.
    std::unique_ptr<LiveSocket> general;
    // Records text frames in arrival order, including those that come in while a test waits for
    // something else. nextFrame takes them out from the front.
    std::unique_ptr<QSignalSpy> frames;
    // Set from the live frame of the posted message; the reaction and delete tests work on this
    // id.
    qint64 postedId = 0;

    // Waits for the next frame of the type on the general socket that satisfies accept, skipping others.
    QJsonObject nextFrame(const QString &type, const std::function<bool(const QJsonObject &)> &accept = {})
    {
        // One deadline covers the whole search, so a stream of frames of other types cannot
        // prolong it.
        QDeadlineTimer deadline(FrameTimeoutMs);
        while (true) {
            // Recorded frames are used up before waiting, because wait() reacts only to a new
            // signal and would overlook a frame that is already in the list.
            while (!frames->isEmpty()) {
                // A frame that does not match is dropped for good. Tests must therefore ask for
                // frames in the order they arrive: asking for a delete first would lose a message
                // frame sent ahead of it.
                const QJsonObject frame
                    = QJsonDocument::fromJson(frames->takeFirst().at(0).toString().toUtf8()).object();
                if (frame.value("type").toString() == type && (!accept || accept(frame)))
                    return frame;
            }
            // A timeout is reported as an empty object and not as a failure here; the caller's own
            // comparison has to catch it.
            if (deadline.hasExpired() || !frames->wait(int(deadline.remainingTime())))
                return {};
        }
    }

private slots:
    void initTestCase()
    {
        // The service has to run first, since its origin and CA certificates are handed to the
        // client below.
        QVERIFY2(service.start(), qPrintable(service.why()));
        startSession({ .scriptedService = false });
        useService(service.origin(), service.caCertificates());
    }

    void cleanupTestCase()
    {
        // The spy and the socket go before the service stops. The check on stop() is last because
        // a failing QVERIFY returns at once and would skip the rest of the cleanup.
        frames.reset();
        general.reset();
        endSession();
        QVERIFY(service.stop());
    }

    void claimsAPrintedCode()
    {
        const QString code = service.code();
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{6}$")).match(code).hasMatch(), qPrintable(code));
        awaitSync(Api::claimCode(code));
        QVERIFY(Api::token && !Api::token->isEmpty());
        QVERIFY(Api::userId);
        QCOMPARE(Api::username, std::optional(QStringLiteral("demo")));

        // One use only.
        try {
            // The refusal arrives as an exception out of awaitSync, so getting past this call is
            // itself the failure.
            awaitSync(Api::claimCode(code));
            QFAIL("a used code was accepted again");
        } catch (const ApiError &e) {
            QCOMPARE(e.message, QStringLiteral("Cod greșit sau expirat."));
        }
    }

    void listsRoomsInOrderWithPalette()
    {
        const QJsonObject list = awaitSync(Api::rooms());
        // Comparing whole lists also catches an extra room or a changed order.
        QCOMPARE(slugsOf(list), QStringList({ "general", "meme", "stickershop", "anunturi", "vip" }));
        QCOMPARE(list.value("reactions").toArray(), QJsonArray({ "🔥", "💀", "😂", "😈", "👀" }));
        // Compared as a JSON value and not through toBool(), so a missing field does not pass for
        // false.
        QCOMPARE(roomIn(list, "anunturi").value("locked"), QJsonValue(true));
        QCOMPARE(roomIn(list, "general").value("locked"), QJsonValue(false));
        QCOMPARE(roomIn(list, "general").value("name_ro").toString(), QStringLiteral("General"));
        // No socket is open yet; the same count is 1 once this client has attached to the room.
        QCOMPARE(roomIn(list, "general").value("online").toInt(), 0);
        // The seed mentions the demo user in two rooms.
        QCOMPARE(roomIn(list, "meme").value("pings").toInt(), 1);
    }

    void pagesHistoryToTheBeginning()
    {
        // Without an id the service answers with the newest page; each further request passes the
        // oldest id held so far and gets what lies before it.
        QJsonArray page = awaitSync(Api::history(QStringLiteral("general")));
        QCOMPARE(page.size(), 60);
        QList<qint64> ids;
        QSet<QString> kinds;
        int pages = 1;
        while (true) {
            QList<qint64> pageIds;
            for (const QJsonValue &value : page) {
                const QJsonObject m = value.toObject();
                pageIds.append(m.value("id").toInteger());
                for (const char *flag : { "is_zav", "is_system", "is_mod", "is_zavnezeu" }) {
                    // Kinds are gathered over the whole walk, so a kind may turn up on any page
                    // but has to occur at least once.
                    if (m.value(flag) == QJsonValue(true))
                        kinds.insert(flag);
                }
                if (m.value("reply_preview").isString() && m.value("reply_author").isString())
                    kinds.insert("reply");
                if (!m.value("reactions").toObject().isEmpty())
                    kinds.insert("reactions");
            }
            QVERIFY(std::is_sorted(pageIds.cbegin(), pageIds.cend()));
            // Each older page must end strictly before what is already held. If the held ids start
            // at 241, a page ending in 241 is an overlap and fails.
            QVERIFY(ids.isEmpty() || pageIds.isEmpty() || pageIds.last() < ids.first());
            // Prepending keeps the list ascending, which makes ids.first() the right starting
            // point for the next request.
            ids = pageIds + ids;
            // A short page is the last one. If the total were an exact multiple of 60, one more
            // request would return an empty page, and 0 < 60 ends the loop as well.
            if (page.size() < 60)
                break;
            page = awaitSync(Api::history(QStringLiteral("general"), ids.first()));
            // Stops the walk at the twentieth page, so a service that never returns a short page
            // cannot keep the test running forever.
            QVERIFY(++pages < 20);
        }
        // More than 300 messages means at least five full pages and one more, so paging is really
        // exercised.
        QVERIFY2(ids.size() > 300, qPrintable(QString::number(ids.size())));
        // The set drops repeated ids; equal sizes mean that no message was served twice.
        QCOMPARE(QSet<qint64>(ids.cbegin(), ids.cend()).size(), ids.size());
        QCOMPARE(
            kinds, QSet<QString>({ "is_zav", "is_system", "is_mod", "is_zavnezeu", "reply", "reactions" }));
        // Nothing precedes the first message.
        QCOMPARE(awaitSync(Api::history(QStringLiteral("general"), ids.first())).size(), 0);
    }

    void postedMessageComesBackLiveWithItsReply()
    {
        general = awaitSync(Api::socket(QStringLiteral("general")));
        // The spy is connected before attach(), so frames delivered from that call on are
        // recorded.
        frames = std::make_unique<QSignalSpy>(general.get(), &LiveSocket::textFrame);
        general->attach();
        QCOMPARE(roomIn(awaitSync(Api::rooms()), "general").value("online").toInt(), 1);

        // Pages are in ascending order, so the last entry is the newest message. Its id goes out
        // as the reply target below.
        const QJsonObject quoted = awaitSync(Api::history(QStringLiteral("general"))).last().toObject();
        awaitSync(Api::post(
            QStringLiteral("general"), QStringLiteral("Salut @ioana!"), quoted.value("id").toInteger()));
        const QJsonObject frame = nextFrame("message");
        QCOMPARE(frame.value("content").toString(), QStringLiteral("Salut @ioana!"));
        QCOMPARE(frame.value("author").toString(), QStringLiteral("demo"));
        QCOMPARE(frame.value("user_id").toInteger(), *Api::userId);
        QCOMPARE(frame.value("reply_preview").toString(), quoted.value("content").toString());
        QCOMPARE(frame.value("reply_author").toString(), quoted.value("author").toString());
        QCOMPARE(frame.value("is_zav"), QJsonValue(false));
        QCOMPARE(frame.value("reactions").toObject(), QJsonObject());
        postedId = frame.value("id").toInteger();
        QVERIFY(postedId > quoted.value("id").toInteger());
        // The message pushed over the socket must also be the newest one in the stored history.
        QCOMPARE(awaitSync(Api::history(QStringLiteral("general"))).last().toObject().value("id").toInteger(),
            postedId);
    }

    void reactionTogglesAndBroadcastsCounts()
    {
        // The same call sets and removes the reaction: the first broadcast carries a count of 1,
        // the second no entry for the emoji instead of a count of 0.
        awaitSync(Api::react(postedId, QStringLiteral("🔥")));
        QJsonObject frame = nextFrame("reaction");
        QCOMPARE(frame.value("message_id").toInteger(), postedId);
        QCOMPARE(frame.value("reactions").toObject(), QJsonObject({ { "🔥", 1 } }));

        awaitSync(Api::react(postedId, QStringLiteral("🔥")));
        frame = nextFrame("reaction");
        QCOMPARE(frame.value("reactions").toObject(), QJsonObject());
    }

    void mentionsPingOnlyWhereTheUserIsNotLooking()
    {
        // The names are written in other letter case than the account. The mention in general
        // arrives while this client has that room open and adds no ping, whereas the one in meme
        // raises the count from 1 to 2.
        QCOMPARE(service.command({ "say", "general", "@Demo esti aici?", "--as", "ioana" }), 0);
        QCOMPARE(service.command({ "say", "meme", "hei @DEMO", "--as", "ioana" }), 0);
        QCOMPARE(nextFrame("message").value("content").toString(), QStringLiteral("@Demo esti aici?"));
        const QJsonObject list = awaitSync(Api::rooms());
        QCOMPARE(roomIn(list, "general").value("pings").toInt(), 1); // the seed's mention, still unseen
        QCOMPARE(roomIn(list, "meme").value("pings").toInt(), 2);

        // Marking the room seen clears the seeded mention and the new one together, from 2 to 0.
        awaitSync(Api::markSeen(QStringLiteral("meme")));
        QCOMPARE(roomIn(awaitSync(Api::rooms()), "meme").value("pings").toInt(), 0);
    }

    void roomRulesRefusePosts_data()
    {
        QTest::addColumn<QString>("slug");
        QTest::addColumn<QString>("message");
        QTest::newRow("sticker room") << "stickershop"
                                      << "În camera asta se pun doar stickere, din aplicația de telefon.";
        QTest::newRow("locked room") << "anunturi"
                                     << "ROOM_LOCKED";
        QTest::newRow("unknown room") << "nu-exista"
                                      << "ROOM_NOT_FOUND";
    }

    void roomRulesRefusePosts()
    {
        QFETCH(QString, slug);
        QFETCH(QString, message);
        try {
            awaitSync(Api::post(slug, QStringLiteral("text")));
            QFAIL("the post was accepted");
        } catch (const ApiError &e) {
            QCOMPARE(e.message, message);
            // A refused post must not look like an ended session, because the client drops its
            // token when a session expires and the tests below still need it.
            QVERIFY(!e.sessionExpired);
        }
    }

    void imagesAreServedToTheSession()
    {
        const QJsonArray meme = awaitSync(Api::history(QStringLiteral("meme")));
        const auto photo = std::find_if(meme.begin(), meme.end(),
            [](const QJsonValue &m) { return m.toObject().value("image_path").isString(); });
        // Checked before the iterator is dereferenced in the loop below; a history without a photo
        // would otherwise be read past its end.
        QVERIFY(photo != meme.end());
        const QJsonArray shop = awaitSync(Api::history(QStringLiteral("stickershop")));
        const auto sticker = std::find_if(shop.begin(), shop.end(),
            [](const QJsonValue &m) { return m.toObject().value("sticker").isString(); });
        QVERIFY(sticker != shop.end());

        for (const QUrl &url : { Api::photoUrl((*photo).toObject().value("image_path").toString()),
                 Api::stickerUrl((*sticker).toObject().value("sticker").toString()) }) {
            QNetworkAccessManager network;
            QNetworkRequest request(url);
            // The service's certificate comes from its own CA, so a plain request needs the
            // client's TLS settings to accept it.
            request.setSslConfiguration(Api::sslConfiguration());
            for (const auto &[name, value] : Api::imageHeadersFor(url))
                request.setRawHeader(name, value);
            // The manager is declared first, so the reply is deleted before the manager that is
            // its parent.
            std::unique_ptr<QNetworkReply> reply(network.get(request));
            QSignalSpy finished(reply.get(), &QNetworkReply::finished);
            QVERIFY(finished.wait(FrameTimeoutMs));
            QCOMPARE(reply->error(), QNetworkReply::NoError);
            QCOMPARE(
                reply->header(QNetworkRequest::ContentTypeHeader).toString(), QStringLiteral("image/png"));
            QVERIFY(reply->rawHeader("Cache-Control").contains("max-age"));
            // The eight-byte PNG signature shows that the body is an image and not just labelled
            // as one.
            QVERIFY(reply->readAll().startsWith("\x89PNG\r\n\x1a\n"));
        }
    }

    void deletedMessageIsBroadcast()
    {
        QCOMPARE(service.command({ "delete", "general", QString::number(postedId) }), 0);
        QCOMPARE(nextFrame("delete").value("id").toInteger(), postedId);
        QCOMPARE(awaitSync(Api::history(QStringLiteral("general"))).last().toObject().value("id").toInteger()
                == postedId,
            false);
        // A second delete of the same message is refused.
        QCOMPARE(service.command({ "delete", "general", QString::number(postedId) }), 1);
    }

    void bannedUserIsToldLiveAndCannotPost()
    {
        QCOMPARE(service.command({ "ban", "demo" }), 0);
        // nextFrame returns an empty object on a timeout, so a non-empty one means that the frame
        // came.
        QVERIFY(!nextFrame("banned").isEmpty());
        try {
            awaitSync(Api::post(QStringLiteral("general"), QStringLiteral("mai pot?")));
            QFAIL("a banned user posted");
        } catch (const ApiError &e) {
            QCOMPARE(e.message, QStringLiteral("Nu poți scrie în camere."));
        }
    }

    void revokedTokenExpiresTheSession()
    {
        // Copied now because the client clears its token when the service answers that the session
        // has expired.
        const QString revoked = *Api::token;
        const qint64 userId = *Api::userId;
        QCOMPARE(service.command({ "revoke", "demo" }), 0);
        try {
            awaitSync(Api::rooms());
            QFAIL("a revoked token was accepted");
        } catch (const ApiError &e) {
            QVERIFY(e.sessionExpired);
            QCOMPARE(e.message, QStringLiteral("Sesiunea a expirat. Cere alt cod din telefon."));
        }
        QVERIFY(!Api::token);

        // The handshake with the old token is refused too.
        Api::setSession(revoked, userId, QStringLiteral("demo"));
        // A refused handshake surfaces as a TransportError, unlike the ApiError of an ordinary
        // request.
        QVERIFY_THROWS_EXCEPTION(TransportError, awaitSync(Api::socket(QStringLiteral("general"))));
        Api::setSession(std::nullopt, std::nullopt, std::nullopt);
    }

    void stateSurvivesARestart()
    {
        frames.reset();
        general.reset();
        QVERIFY(service.stop());
        QVERIFY2(service.start(), qPrintable(service.why()));
        // Only the origin is taken again from the restarted service; the certificates given at the
        // start stay in use.
        Api::base = service.origin();

        // Signs in as another member, since demo is banned and its token revoked by now.
        awaitSync(Api::claimCode(service.code(QStringLiteral("ana"))));
        QCOMPARE(Api::username, std::optional(QStringLiteral("ana")));
        const QJsonArray latest = awaitSync(Api::history(QStringLiteral("general")));
        // The newest message is the one said before the restart: the deleted message stayed
        // deleted and the banned user's attempt left nothing behind.
        QCOMPARE(latest.last().toObject().value("content").toString(), QStringLiteral("@Demo esti aici?"));
        QCOMPARE(latest.last().toObject().value("author").toString(), QStringLiteral("ioana"));

        // Only the banned user lost the right to write.
        awaitSync(Api::post(QStringLiteral("general"), QStringLiteral("eu pot")));
    }
};

QTEST_GUILESS_MAIN(DevServiceEndToEnd)
#include "tst_e2e_devservice.moc"
