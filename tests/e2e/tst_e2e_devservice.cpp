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

// Shared limit: nextFrame() spends it on one whole call, and the image test on each download.
constexpr int FrameTimeoutMs = 10000;

// Keeps the service's order, so comparing the result with a list checks the order of the rooms as
// well as which rooms there are.
QStringList slugsOf(const RoomList &list)
{
    QStringList slugs;
    for (const Room &room : list.rooms)
        slugs.append(room.slug);
    return slugs;
}

// An unknown slug gives a default-constructed Room instead of a failure, so a test that relies on
// a default-looking value should first know that the room is listed.
Room roomIn(const RoomList &list, const QString &slug)
{
    for (const Room &room : list.rooms) {
        if (room.slug == slug)
            return room;
    }
    return {};
}

} // namespace

// The tests form one story and depend on Qt Test running the slots in declaration order. The first
// claims the session kept in Api's static members, a later one opens the socket and posts the
// message that the reaction and delete tests use, and the ban and the revocation come late because
// they take the demo user's rights away. A new test has to fit the state left by those before it.
class DevServiceEndToEnd : public QObject, zav::test::SessionFixture
{
    Q_OBJECT

    DevServiceProcess service;
    std::unique_ptr<LiveSocket> general;
    // Queue of the frames received on the general socket. nextFrame() consumes it, so a frame
    // skipped by one call is gone for the next.
    std::unique_ptr<QSignalSpy> frames;
    // Id of the message posted by postedMessageComesBackLiveWithItsReply(); the reaction and
    // delete tests act on it.
    qint64 postedId = 0;

    // Waits for the next frame of the type on the general socket that satisfies accept, skipping others.
    QJsonObject nextFrame(const QString &type, const std::function<bool(const QJsonObject &)> &accept = {})
    {
        // One deadline covers the whole call. Each wait gets only the time that remains, so a
        // stream of unrelated frames can't prolong it.
        QDeadlineTimer deadline(FrameTimeoutMs);
        while (true) {
            // The queue is emptied before waiting, because QSignalSpy::wait() reacts only to a new
            // emission and a frame may have arrived while awaitSync() was running.
            while (!frames->isEmpty()) {
                // Text that isn't a JSON object becomes an empty object, whose type is an empty
                // string, and is skipped like a frame of another type.
                const QJsonObject frame
                    = QJsonDocument::fromJson(frames->takeFirst().at(0).toString().toUtf8()).object();
                if (frame.value("type").toString() == type && (!accept || accept(frame)))
                    return frame;
            }
            // A timeout yields an empty object. Callers notice it through a failed comparison or,
            // for the ban, through isEmpty().
            if (deadline.hasExpired() || !frames->wait(int(deadline.remainingTime())))
                return {};
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(service.start(), qPrintable(service.why()));
        startSession({ .scriptedService = false });
        useService(service.origin(), service.caCertificates());
    }

    void cleanupTestCase()
    {
        // The spy goes before the socket it watches, and both go before the service stops. After
        // stateSurvivesARestart() the two pointers are already null and the resets do nothing.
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
        // Claiming the code fills Api's static session, which the following tests use without
        // signing in again.
        QVERIFY(Api::token && !Api::token->isEmpty());
        QVERIFY(Api::userId);
        QCOMPARE(Api::username, std::optional(QStringLiteral("demo")));

        // One use only.
        try {
            awaitSync(Api::claimCode(code));
            QFAIL("a used code was accepted again");
        } catch (const ApiError &e) {
            QCOMPARE(e.message, QStringLiteral("Cod greșit sau expirat."));
        }
    }

    void listsRoomsInOrderWithPalette()
    {
        const RoomList list = awaitSync(Api::rooms());
        QCOMPARE(slugsOf(list), QStringList({ "general", "meme", "stickershop", "anunturi", "vip" }));
        QCOMPARE(list.palette, std::optional(QStringList({ "🔥", "💀", "😂", "😈", "👀" })));
        QCOMPARE(roomIn(list, "anunturi").locked, true);
        QCOMPARE(roomIn(list, "general").locked, false);
        QCOMPARE(roomIn(list, "general").name, QStringLiteral("General"));
        // No socket is open yet. The count becomes 1 once the live test has connected.
        QCOMPARE(roomIn(list, "general").online, 0);
        // The seed mentions the demo user in two rooms.
        QCOMPARE(roomIn(list, "meme").pings, 1);
    }

    // Walks backwards from the newest page, passing the smallest id held so far as the cursor,
    // until a page has fewer than 60 messages. With 130 messages the pages would be 60, 60 and 10;
    // with 120, a third, empty page would end the walk.
    void pagesHistoryToTheBeginning()
    {
        HistoryPage page = awaitSync(Api::history(QStringLiteral("general")));
        QCOMPARE(page.size(), 60);
        QList<qint64> ids;
        QSet<QString> kinds;
        int pages = 1;
        while (true) {
            QList<qint64> pageIds;
            for (const Message &m : page) {
                pageIds.append(m.id().value_or(-1));
                // Collects each kind of message seen on any page. The exact comparison after the
                // loop then requires every kind to occur at least once in the history.
                const std::pair<const char *, bool> flags[] = { { "is_zav", m.isZav },
                    { "is_system", m.isSystem }, { "is_mod", m.isMod }, { "is_zavnezeu", m.isZavnezeu } };
                for (const auto &[flag, set] : flags) {
                    if (set)
                        kinds.insert(flag);
                }
                if (m.hasReply && !m.replyAuthor.isNull())
                    kinds.insert("reply");
                if (!m.reactions().isEmpty())
                    kinds.insert("reactions");
            }
            QVERIFY(std::is_sorted(pageIds.cbegin(), pageIds.cend()));
            // The strict comparison shows that the cursor is exclusive: the newest id of an older
            // page must lie below the oldest id already held. An empty last page has nothing to
            // compare.
            QVERIFY(ids.isEmpty() || pageIds.isEmpty() || pageIds.last() < ids.first());
            // Older ids go in front, which keeps the list ascending and ids.first() the right
            // cursor for the next request.
            ids = pageIds + ids;
            if (page.size() < 60)
                break;
            page = awaitSync(Api::history(QStringLiteral("general"), ids.first()));
            // Bounds the walk: fetching a twentieth page fails the test, so the history must stay
            // below 19 × 60 = 1140 messages.
            QVERIFY(++pages < 20);
        }
        QVERIFY2(ids.size() > 300, qPrintable(QString::number(ids.size())));
        // is_sorted() accepts equal neighbours, so repeated ids need this separate check.
        QCOMPARE(QSet<qint64>(ids.cbegin(), ids.cend()).size(), ids.size());
        QCOMPARE(
            kinds, QSet<QString>({ "is_zav", "is_system", "is_mod", "is_zavnezeu", "reply", "reactions" }));
        // Nothing precedes the first message.
        QCOMPARE(awaitSync(Api::history(QStringLiteral("general"), ids.first())).size(), 0);
    }

    void postedMessageComesBackLiveWithItsReply()
    {
        general = awaitSync(Api::socket(QStringLiteral("general")));
        // The spy is connected before attach(), so that no frame emitted from then on is missed.
        frames = std::make_unique<QSignalSpy>(general.get(), &LiveSocket::textFrame);
        general->attach();
        QCOMPARE(roomIn(awaitSync(Api::rooms()), "general").online, 1);

        // Pages are ascending, so last() is the newest message. It is fetched before posting,
        // which lets the new id be compared with it below.
        const Message quoted = awaitSync(Api::history(QStringLiteral("general"))).last();
        awaitSync(Api::post(QStringLiteral("general"), QStringLiteral("Salut @ioana!"), quoted.id()));
        const QJsonObject frame = nextFrame("message");
        QCOMPARE(frame.value("content").toString(), QStringLiteral("Salut @ioana!"));
        QCOMPARE(frame.value("author").toString(), QStringLiteral("demo"));
        QCOMPARE(frame.value("user_id").toInteger(), *Api::userId);
        QCOMPARE(frame.value("reply_preview").toString(), quoted.content);
        QCOMPARE(frame.value("reply_author").toString(), quoted.author);
        // Comparing with a QJsonValue demands a real false in the frame; toBool() would also give
        // false for an absent key.
        QCOMPARE(frame.value("is_zav"), QJsonValue(false));
        QCOMPARE(frame.value("reactions").toObject(), QJsonObject());
        postedId = frame.value("id").toInteger();
        QVERIFY(postedId > quoted.id().value_or(0));
        QCOMPARE(awaitSync(Api::history(QStringLiteral("general"))).last().id(), postedId);
    }

    // The same call adds and then removes the reaction. Each frame carries the resulting counts,
    // not a change: first one 🔥, then an empty object, not a 🔥 with a count of 0.
    void reactionTogglesAndBroadcastsCounts()
    {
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
        // The two mentions differ in letter case and in room. The general socket is open, so only
        // the one in meme may raise a count.
        QCOMPARE(service.command({ "say", "general", "@Demo esti aici?", "--as", "ioana" }), 0);
        QCOMPARE(service.command({ "say", "meme", "hei @DEMO", "--as", "ioana" }), 0);
        QCOMPARE(nextFrame("message").value("content").toString(), QStringLiteral("@Demo esti aici?"));
        const RoomList list = awaitSync(Api::rooms());
        QCOMPARE(roomIn(list, "general").pings, 1); // the seed's mention, still unseen
        // The seed's mention plus the one just made: 1 + 1.
        QCOMPARE(roomIn(list, "meme").pings, 2);

        awaitSync(Api::markSeen(QStringLiteral("meme")));
        QCOMPARE(roomIn(awaitSync(Api::rooms()), "meme").pings, 0);
    }

    // Each row pairs a room with the exact message of its refusal, which is a readable sentence
    // for the sticker room and a code for the other two.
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
            // A refused post must not look like a lost session; the later tests go on using the
            // same one.
            QVERIFY(!e.sessionExpired);
        }
    }

    void imagesAreServedToTheSession()
    {
        const HistoryPage meme = awaitSync(Api::history(QStringLiteral("meme")));
        const auto photo = std::find_if(
            meme.begin(), meme.end(), [](const Message &m) { return m.body == Message::Body::Photo; });
        QVERIFY(photo != meme.end());
        const HistoryPage shop = awaitSync(Api::history(QStringLiteral("stickershop")));
        const auto sticker = std::find_if(
            shop.begin(), shop.end(), [](const Message &m) { return m.body == Message::Body::Sticker; });
        QVERIFY(sticker != shop.end());

        for (const QUrl &url : { Api::photoUrl(photo->image), Api::stickerUrl(sticker->image) }) {
            // A plain network manager knows nothing of the client's session, so the TLS
            // configuration and the request headers have to be taken from Api explicitly.
            QNetworkAccessManager network;
            QNetworkRequest request(url);
            request.setSslConfiguration(Api::sslConfiguration());
            for (const auto &[name, value] : Api::imageHeadersFor(url))
                request.setRawHeader(name, value);
            // Declared after the manager, so the reply is destroyed first on each pass.
            std::unique_ptr<QNetworkReply> reply(network.get(request));
            QSignalSpy finished(reply.get(), &QNetworkReply::finished);
            QVERIFY(finished.wait(FrameTimeoutMs));
            QCOMPARE(reply->error(), QNetworkReply::NoError);
            QCOMPARE(
                reply->header(QNetworkRequest::ContentTypeHeader).toString(), QStringLiteral("image/png"));
            QVERIFY(reply->rawHeader("Cache-Control").contains("max-age"));
            // The eight-byte PNG signature. It contains no null byte, so a plain string literal
            // can hold it.
            QVERIFY(reply->readAll().startsWith("\x89PNG\r\n\x1a\n"));
        }
    }

    void deletedMessageIsBroadcast()
    {
        QCOMPARE(service.command({ "delete", "general", QString::number(postedId) }), 0);
        QCOMPARE(nextFrame("delete").value("id").toInteger(), postedId);
        QCOMPARE(awaitSync(Api::history(QStringLiteral("general"))).last().id() == postedId, false);
        // A second delete of the same message is refused.
        QCOMPARE(service.command({ "delete", "general", QString::number(postedId) }), 1);
    }

    void bannedUserIsToldLiveAndCannotPost()
    {
        QCOMPARE(service.command({ "ban", "demo" }), 0);
        // nextFrame() returns an empty object on timeout, so a non-empty one proves that the frame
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
        // Copied now because the refused request below clears the session, and the handshake check
        // needs the old values back.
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
        // A refused handshake surfaces as TransportError, unlike the ApiError of an ordinary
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
        // The origin is read again from the restarted process, since requests go to Api::base.
        Api::base = service.origin();

        // Signs in as another user, because demo is banned by now.
        awaitSync(Api::claimCode(service.code(QStringLiteral("ana"))));
        QCOMPARE(Api::username, std::optional(QStringLiteral("ana")));
        const HistoryPage latest = awaitSync(Api::history(QStringLiteral("general")));
        // ioana's message is the newest left in general: demo's earlier post was deleted and the
        // one tried after the ban was refused. This shows that the deletion persisted too.
        QCOMPARE(latest.last().content, QStringLiteral("@Demo esti aici?"));
        QCOMPARE(latest.last().author, QStringLiteral("ioana"));

        // Only the banned user lost the right to write.
        awaitSync(Api::post(QStringLiteral("general"), QStringLiteral("eu pot")));
    }
};

QTEST_GUILESS_MAIN(DevServiceEndToEnd)
#include "tst_e2e_devservice.moc"
