#include "api.h"
#include "appid.h"
#include "desktopintegration.h"
#include "drafts.h"
#include "fakenotifications.h"
#include "launcherentry.h"
#include "mutes.h"
#include "notifications.h"
#include "records.h"
#include "roomlistmodel.h"
#include "roomscreenstate.h"
#include "roomsscreenstate.h"
#include "sessionfixture.h"
#include "singleinstance.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

using namespace zav;
using namespace zav::desktop;
using namespace Qt::StringLiterals;
using zav::test::Reply;

namespace {

constexpr qint64 kMe = 5; // the signed-in user of the session fixture

QJsonObject message(qint64 id, qint64 userId, const QString &author, const QString &content)
{
    return { { u"id"_s, id }, { u"user_id"_s, userId }, { u"author"_s, author }, { u"content"_s, content } };
}

QJsonObject with(QJsonObject o, const QString &key, const QJsonValue &value)
{
    o.insert(key, value);
    return o;
}

// A record as the room takes it from the service.
Message typed(const QJsonObject &record)
{
    return records::message(record).value();
}

QByteArray roomList(const QList<std::tuple<QString, qint64, bool>> &rooms)
{
    QJsonArray list;
    for (const auto &[slug, pings, locked] : rooms) {
        list.append(QJsonObject { { u"slug"_s, slug }, { u"name_ro"_s, slug.toUpper() },
            { u"pings"_s, pings }, { u"locked"_s, locked } });
    }
    return QJsonDocument(QJsonObject { { u"rooms"_s, list } }).toJson(QJsonDocument::Compact);
}

// Listens for the dock badge signal from another connection, as a dock would.
class BadgeListener : public QObject
{
    Q_OBJECT

public:
    BadgeListener()
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"badge-listener"_s))
    {
        m_bus.connect(QString(), LauncherEntry::objectPath(), u"com.canonical.Unity.LauncherEntry"_s,
            u"Update"_s, this, SLOT(onUpdate(QDBusMessage)));
    }
    ~BadgeListener() override { QDBusConnection::disconnectFromBus(u"badge-listener"_s); }

    QList<QVariantMap> updates;

public slots:
    void onUpdate(const QDBusMessage &signal)
    {
        // Other clients of the suite share the bus: only this process's own signals count.
        if (signal.service() != QDBusConnection::sessionBus().baseService())
            return;
        if (signal.arguments().value(0).toString() != LauncherEntry::appUri())
            return;
        updates.append(qdbus_cast<QVariantMap>(signal.arguments().value(1)));
    }

private:
    QDBusConnection m_bus;
};

} // namespace

// Desktop integration on the test's private session bus: the notification rule and text, the
// notifications as a real server receives them, the dock badge, the remembered window.
class DesktopTest : public QObject, zav::test::SessionFixture
{
    Q_OBJECT

    // A rooms screen loaded from the loopback service, as the QML engine starts it.
    std::unique_ptr<RoomsScreenState> openRooms(const QByteArray &json)
    {
        svc->on("GET", u"/group/rooms"_s, Reply::json(200, json.constData()));
        auto rooms = std::make_unique<RoomsScreenState>();
        QSignalSpy ended(rooms.get(), &RoomsScreenState::loadEnded);
        rooms->classBegin();
        rooms->componentComplete();
        if (!ended.wait(10000))
            return nullptr;
        return rooms;
    }

    // The open room without its network work: live messages are fed to it directly.
    static std::unique_ptr<RoomScreenState> openRoom(const QString &slug, const QString &name)
    {
        auto room = std::make_unique<RoomScreenState>();
        room->setSlug(slug);
        room->setRoomName(name);
        return room;
    }

private slots:
    void init()
    {
        startSession({ .signedIn = true });
        Mutes::instance().dropHeld();
        QFile::remove(Mutes::fileOf(kMe));
        // A reply target is kept with the room's draft: one case's must not open another's room.
        Drafts::instance().forgetAll();
    }
    void cleanup() { endSession(); }

    void rule_data()
    {
        QTest::addColumn<QJsonObject>("message");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("expected");

        const QJsonObject mention = message(10, 7, u"Dan"_s, u"salut @ana!"_s);
        QTest::newRow("mention while inactive") << mention << false << true;
        QTest::newRow("mention in other case") << message(10, 7, u"Dan"_s, u"@ANA vino"_s) << false << true;
        QTest::newRow("mention while active") << mention << true << false;
        QTest::newRow("own message mentioning self")
            << message(10, kMe, u"Ana"_s, u"eu @ana"_s) << false << false;
        QTest::newRow("system notice") << with(mention, u"is_system"_s, true) << false << false;
        QTest::newRow("longer name is no mention")
            << message(10, 7, u"Dan"_s, u"@anabela"_s) << false << false;
        QTest::newRow("plain message") << message(10, 7, u"Dan"_s, u"salut"_s) << false << false;
        QTest::newRow("reply to own message")
            << with(message(10, 7, u"Dan"_s, u"da"_s), u"reply_to"_s, 1) << false << true;
        QTest::newRow("reply to own, while active")
            << with(message(10, 7, u"Dan"_s, u"da"_s), u"reply_to"_s, 1) << true << false;
        QTest::newRow("reply to another's message")
            << with(message(10, 7, u"Dan"_s, u"da"_s), u"reply_to"_s, 2) << false << false;
        QTest::newRow("reply to a message not loaded")
            << with(message(10, 7, u"Dan"_s, u"da"_s), u"reply_to"_s, 99) << false << false;
        QTest::newRow("reply_to of the wrong type")
            << with(message(10, 7, u"Dan"_s, u"da"_s), u"reply_to"_s, u"1"_s) << false << false;
        QTest::newRow("author without user id mentioning")
            << QJsonObject { { u"id"_s, 10 }, { u"content"_s, u"@ana"_s } } << false << true;
    }

    void rule()
    {
        QFETCH(QJsonObject, message);
        QFETCH(bool, active);
        QFETCH(bool, expected);
        const QList<Message> loaded { typed(::message(1, kMe, u"Ana"_s, u"întrebare"_s)),
            typed(::message(2, 8, u"Ioana"_s, u"altceva"_s)) };
        QCOMPARE(worthNotifying(typed(message), loaded, kMe, u"ana"_s, active), expected);
        // Without a known user nothing can mention or answer them.
        QVERIFY(!worthNotifying(typed(message), loaded, std::nullopt, std::nullopt, active));
    }

    void text_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::addColumn<bool>("markup");
        QTest::addColumn<QString>("expected");

        QTest::newRow("markup escaped")
            << u"Dan: <b>@ana</b> & <a href=\"x\">y</a>"_s << true
            << u"Dan: &lt;b&gt;@ana&lt;/b&gt; &amp; &lt;a href=&quot;x&quot;&gt;y&lt;/a&gt;"_s;
        QTest::newRow("plain server gets raw text") << u"Dan: <b>x</b>"_s << false << u"Dan: <b>x</b>"_s;
        QTest::newRow("lines joined") << u"Dan: unu\ndoi\r\n\ttrei"_s << false << u"Dan: unu doi trei"_s;
        const QString longText = QString(Notifications::kBodyLimit - 2, u'a') + u"🔥🔥🔥"_s;
        // The cut falls inside the emoji pair: it goes whole, never half.
        QTest::newRow("shortened at a character")
            << longText << false << QString(Notifications::kBodyLimit - 2, u'a') + u'…';
    }

    void text()
    {
        QFETCH(QString, plain);
        QFETCH(bool, markup);
        QFETCH(QString, expected);
        QCOMPARE(Notifications::bodyText(plain, markup), expected);
    }

    void lineOfMessage()
    {
        QCOMPARE(notificationLine(typed(message(1, 7, u"Dan"_s, u"salut"_s))), u"Dan: salut"_s);
        QCOMPARE(
            notificationLine(typed(with(message(1, 7, u"Dan"_s, u"x"_s), u"is_zav"_s, true))), u"Zav: x"_s);
        QCOMPARE(
            notificationLine(typed(with(message(1, 7, u"Dan"_s, QString()), u"image_path"_s, u"/p/1.jpg"_s))),
            u"Dan: [poză]"_s);
        QCOMPARE(notificationLine(typed(QJsonObject { { u"id"_s, 1 } })), u"?: "_s);
    }

    void notifiesOnceForAMention()
    {
        FakeNotifications server;
        QVERIFY(server.registerOnBus());
        DesktopIntegration desktop;
        auto room = openRoom(u"general"_s, u"General <3"_s);
        desktop.setRoom(room.get());

        // Those that notify nobody go first; the mention behind them proves the bus carried them all.
        room->_incoming(typed(message(1, kMe, u"Ana"_s, u"eu, @ana"_s)));
        room->_incoming(typed(with(message(2, 7, u"Zav"_s, u"@ana a intrat"_s), u"is_system"_s, true)));
        room->_incoming(typed(message(3, 7, u"Dan"_s, u"fără nume"_s)));
        room->_incoming(typed(message(4, 7, u"Dan <i>"_s, u"<b>@ana</b> vezi https://x.example"_s)));
        QTRY_COMPARE(server.calls.size(), 1);
        QTest::qWait(100);
        QCOMPARE(server.calls.size(), 1);

        const auto call = server.calls.first();
        QCOMPARE(call.appName, appId());
        QCOMPARE(call.appIcon, appId());
        QCOMPARE(call.replacesId, 0u);
        QCOMPARE(call.summary, u"General <3"_s);
        QCOMPARE(call.body, u"Dan &lt;i&gt;: &lt;b&gt;@ana&lt;/b&gt; vezi https://x.example"_s);
        QVERIFY(call.actions.contains(u"default"_s));
        QCOMPARE(call.hints.value(u"desktop-entry"_s).toString(), appId());
        QVERIFY(!call.body.contains(u"tok"_s));
    }

    void activeWindowIsQuiet()
    {
        FakeNotifications server;
        QVERIFY(server.registerOnBus());
        QQuickWindow window;
        window.resize(300, 200);
        window.show();
        window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        DesktopIntegration desktop;
        desktop.setWindow(&window);
        auto room = openRoom(u"general"_s, u"General"_s);
        desktop.setRoom(room.get());

        room->_incoming(typed(message(1, 7, u"Dan"_s, u"@ana activ"_s)));
        // Another window takes the focus: the client is in the background now.
        QQuickWindow other;
        other.resize(100, 100);
        other.show();
        other.requestActivate();
        QTRY_VERIFY(!window.isActive());
        room->_incoming(typed(message(2, 7, u"Dan"_s, u"@ana fundal"_s)));
        QTRY_COMPARE(server.calls.size(), 1);
        QTest::qWait(100);
        QCOMPARE(server.calls.size(), 1);
        QCOMPARE(server.calls.first().body, u"Dan: @ana fundal"_s);
    }

    void burstCoalesces()
    {
        FakeNotifications server;
        QVERIFY(server.registerOnBus());
        DesktopIntegration desktop;
        auto general = openRoom(u"general"_s, u"General"_s);
        desktop.setRoom(general.get());
        for (int i = 1; i <= 5; ++i)
            general->_incoming(typed(message(i, 7, u"Dan"_s, u"@ana %1"_s.arg(i))));
        QTRY_VERIFY(!server.calls.isEmpty() && server.calls.last().body == u"Dan: @ana 5"_s);
        QTest::qWait(100);
        QVERIFY(server.calls.size() < 5);
        const uint first = server.calls.first().id;
        for (qsizetype i = 1; i < server.calls.size(); ++i)
            QCOMPARE(server.calls.at(i).replacesId, first);

        // Another room gets a notification of its own.
        auto meme = openRoom(u"meme"_s, u"Meme"_s);
        desktop.setRoom(meme.get());
        const auto before = server.calls.size();
        meme->_incoming(typed(message(1, 7, u"Dan"_s, u"@ana meme"_s)));
        QTRY_COMPARE(server.calls.size(), before + 1);
        QCOMPARE(server.calls.last().replacesId, 0u);
        QVERIFY(server.calls.last().id != first);

        // Once the user closed it, the room's next one is new rather than a replacement.
        emit server.NotificationClosed(first, 2);
        QTest::qWait(100);
        desktop.setRoom(general.get());
        general->_incoming(typed(message(9, 7, u"Dan"_s, u"@ana iar"_s)));
        QTRY_COMPARE(server.calls.last().body, u"Dan: @ana iar"_s);
        QCOMPARE(server.calls.last().replacesId, 0u);
    }

    void defaultActionOpensTheRoom()
    {
        FakeNotifications server;
        QVERIFY(server.registerOnBus());
        auto rooms = openRooms(roomList({ { u"general"_s, 0, false }, { u"meme"_s, 0, false } }));
        QVERIFY(rooms);
        QCOMPARE(rooms->selected(), u"general"_s);
        DesktopIntegration desktop;
        desktop.setRooms(rooms.get());
        auto room = openRoom(u"general"_s, u"GENERAL"_s);
        desktop.setRoom(room.get());
        room->_incoming(typed(message(1, 7, u"Dan"_s, u"@ana"_s)));
        QTRY_COMPARE(server.calls.size(), 1);

        // The user went elsewhere before clicking.
        rooms->tap(u"meme"_s);
        QCOMPARE(rooms->selected(), u"meme"_s);
        emit server.ActionInvoked(server.calls.first().id + 100, u"default"_s);
        emit server.ActionInvoked(server.calls.first().id, u"other"_s);
        QTest::qWait(100);
        QCOMPARE(rooms->selected(), u"meme"_s);
        emit server.ActionInvoked(server.calls.first().id, u"default"_s);
        QTRY_COMPARE(rooms->selected(), u"general"_s);
    }

    // A mention carries both actions and leaves the sound to the server; the server's activation token
    // arrives with the action it belongs to, and only with it.
    void actionsAndActivationTokens()
    {
        FakeNotifications server;
        QVERIFY(server.registerOnBus());
        Notifications notifications(QDBusConnection::sessionBus());
        QSignalSpy invoked(&notifications, &Notifications::invoked);
        QSignalSpy reply(&notifications, &Notifications::replyRequested);
        notifications.show(u"general"_s, u"General"_s, u"Dan: @ana"_s, 41);
        notifications.show(u"meme"_s, u"Meme"_s, u"Mențiuni și răspunsuri necitite: 2"_s);
        QTRY_COMPARE(server.calls.size(), 2);
        // The first two wait together for the server's capabilities and go out in either order.
        const bool inOrder = server.calls.at(0).summary == u"General"_s;
        const auto mention = server.calls.at(inOrder ? 0 : 1), risen = server.calls.at(inOrder ? 1 : 0);
        QCOMPARE(
            mention.actions, QStringList({ u"default"_s, u"Deschide camera"_s, u"reply"_s, u"Răspunde"_s }));
        // A count of several rooms' messages names no one message to answer.
        QCOMPARE(risen.actions, QStringList({ u"default"_s, u"Deschide camera"_s }));
        for (const auto &call : { mention, risen })
            QCOMPARE(call.hints.value(u"sound-name"_s).toString(), u"message-new-instant"_s);

        emit server.ActivationToken(mention.id, u"token-1"_s);
        emit server.ActionInvoked(mention.id, u"reply"_s);
        QTRY_COMPARE(reply.size(), 1);
        QCOMPARE(reply.first(), QVariantList({ u"general"_s, 41, u"token-1"_s }));

        // A token is spent by its action: a later click without one gets none, and a token for a
        // notification of someone else is never taken up.
        emit server.ActivationToken(risen.id + 100, u"foreign"_s);
        emit server.ActionInvoked(mention.id, u"default"_s);
        emit server.ActivationToken(risen.id, u"token-2"_s);
        emit server.ActionInvoked(risen.id, u"default"_s);
        emit server.ActionInvoked(risen.id, u"reply"_s);
        QTRY_COMPARE(invoked.size(), 2);
        QCOMPARE(invoked.at(0), QVariantList({ u"general"_s, QString() }));
        QCOMPARE(invoked.at(1), QVariantList({ u"meme"_s, u"token-2"_s }));
        QTest::qWait(100);
        QCOMPARE(reply.size(), 1);
    }

    // "Răspunde" without inline replies brings the window and the room forward.
    void replyActionOpensTheRoom_data()
    {
        QTest::addColumn<bool>("wentElsewhere");
        QTest::newRow("the room still open") << false;
        QTest::newRow("another room open since") << true;
    }
    void replyActionOpensTheRoom()
    {
        QFETCH(bool, wentElsewhere);
        FakeNotifications server;
        QVERIFY(server.registerOnBus());
        auto rooms = openRooms(roomList({ { u"general"_s, 0, false }, { u"meme"_s, 0, false } }));
        QVERIFY(rooms);
        DesktopIntegration desktop;
        desktop.setRooms(rooms.get());
        QSignalSpy reply(&desktop, &DesktopIntegration::replyRequested);
        rooms->tap(u"meme"_s);
        auto room = openRoom(u"meme"_s, u"MEME"_s);
        room->componentComplete();
        desktop.setRoom(room.get());
        room->_incoming(typed(message(12, 7, u"Dan"_s, u"@ana vii?"_s)));
        QTRY_COMPARE(server.calls.size(), 1);
        std::unique_ptr<RoomScreenState> general;
        if (wentElsewhere) {
            rooms->tap(u"general"_s);
            general = openRoom(u"general"_s, u"GENERAL"_s);
            desktop.setRoom(general.get());
        }
        std::optional<QSignalSpy> focused;
        focused.emplace(room.get(), &RoomScreenState::focusField);
        emit server.ActivationToken(server.calls.first().id, u"t"_s);
        emit server.ActionInvoked(server.calls.first().id, u"reply"_s);
        QTRY_COMPARE(reply.size(), 1);
        QCOMPARE(reply.first(), QVariantList({ u"meme"_s, 12 }));
        QCOMPARE(rooms->selected(), u"meme"_s);

        // The rooms screen puts up the room's screen afresh, which restores the room's draft: the message
        // becomes the reply target after that.
        if (wentElsewhere) {
            QVERIFY(!room->composer()->hasReplyTo());
            room = openRoom(u"meme"_s, u"MEME"_s);
            focused.emplace(room.get(), &RoomScreenState::focusField);
            room->componentComplete();
            QVERIFY(!room->composer()->hasReplyTo());
            desktop.setRoom(room.get());
        }
        QVERIFY(room->composer()->hasReplyTo());
        QCOMPARE(room->composer()->replyTo()->id(), 12);
        QCOMPARE(room->composer()->replyLabel(), u"răspunzi lui Dan"_s);
        QCOMPARE(focused->size(), 1);
    }

    // On a server that takes inline replies the answer is posted as a reply to the message, without the
    // window; a refused one comes back as a notification with the service's reason.
    void inlineReply()
    {
        FakeNotifications server;
        server.capabilities.append(u"inline-reply"_s);
        QVERIFY(server.registerOnBus());
        svc->onQueue("POST", u"/group/meme/post"_s,
            { Reply::json(200, "{}"), Reply::json(403, R"({"detail":"BANNED"})") });
        DesktopIntegration desktop;
        auto room = openRoom(u"meme"_s, u"Meme"_s);
        desktop.setRoom(room.get());
        room->_incoming(typed(message(12, 7, u"Dan"_s, u"@ana vii?"_s)));
        QTRY_COMPARE(server.calls.size(), 1);
        const auto shown = server.calls.first();
        QCOMPARE(shown.actions,
            QStringList({ u"default"_s, u"Deschide camera"_s, u"inline-reply"_s, u"Răspunde"_s }));

        emit server.NotificationReplied(shown.id, u"  da, vin <b>acum</b> "_s);
        QVERIFY(svc->waitForRequests(1, 10000));
        const auto posted = svc->requests(u"/group/meme/post"_s);
        QCOMPARE(posted.size(), 1);
        QCOMPARE(QJsonDocument::fromJson(posted.first().body).object(),
            QJsonObject({ { u"content"_s, u"da, vin <b>acum</b>"_s }, { u"reply_to"_s, 12 } }));
        QCOMPARE(posted.first().headers.value("authorization").startsWith("Bearer "), true);
        QTest::qWait(200);
        QCOMPARE(server.calls.size(), 1);

        // Blank text posts nothing; the next answer is refused and says why.
        emit server.NotificationReplied(shown.id, u"   "_s);
        emit server.NotificationReplied(shown.id, u"a doua"_s);
        QTRY_COMPARE(server.calls.size(), 2);
        QCOMPARE(svc->requests(u"/group/meme/post"_s).size(), 2);
        QCOMPARE(server.calls.last().summary, u"Meme"_s);
        QCOMPARE(server.calls.last().body, u"Nu poți scrie în camere."_s);
    }

    // A mute ends at its time on the clock the test moves, is kept across a restart in a file only the
    // user reads, and "until turned on" ends only when turned on.
    void muteLapses_data()
    {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<qint64>("lastsSecs"); // -1: until turned on
        QTest::newRow("Fără notificări 1 oră") << 60 << qint64(3600);
        QTest::newRow("Fără notificări 8 ore") << 8 * 60 << qint64(8 * 3600);
        QTest::newRow("Fără notificări până le pornesc") << 0 << qint64(-1);
    }
    void muteLapses()
    {
        QFETCH(int, minutes);
        QFETCH(qint64, lastsSecs);
        QDateTime now = QDateTime::fromString(u"2027-01-04T10:00:00Z"_s, Qt::ISODate);
        Mutes &mutes = Mutes::instance();
        mutes.setClock([&now] { return now; });
        const auto restore = qScopeGuard([&] { mutes.setClock({}); });
        QSignalSpy changed(&mutes, &Mutes::changed);
        RoomsScreenState rooms;
        rooms.muteRoom(u"meme"_s, minutes);
        QVERIFY(mutes.isMuted(u"meme"_s));
        QVERIFY(!mutes.isMuted(u"general"_s));
        QCOMPARE(changed.size(), 1);
        // Only its owner may read or write it.
        QCOMPARE(QFileInfo(Mutes::fileOf(kMe)).permissions() & 0x0fff,
            QFileDevice::ReadUser | QFileDevice::WriteUser);

        // A restart reads it back; the clock moves to a second before the end.
        mutes.dropHeld();
        now = now.addSecs(lastsSecs > 0 ? lastsSecs - 1 : 10LL * 365 * 24 * 3600);
        mutes.clockMoved();
        QVERIFY(mutes.isMuted(u"meme"_s));
        if (lastsSecs < 0) {
            rooms.unmuteRoom(u"meme"_s);
        } else {
            now = now.addSecs(1);
            mutes.clockMoved();
        }
        QVERIFY(!mutes.isMuted(u"meme"_s));
        QCOMPARE(changed.size(), 2);
        mutes.dropHeld();
        QVERIFY(!mutes.isMuted(u"meme"_s));
    }

    // A muted room's mention reaches no notification and its count no badge; it still counts in the
    // sidebar. When the mute lapses, both come back.
    void mutedRoomIsQuiet()
    {
        FakeNotifications server;
        QVERIFY(server.registerOnBus());
        BadgeListener dock;
        QDateTime now = QDateTime::fromString(u"2027-01-04T10:00:00Z"_s, Qt::ISODate);
        Mutes &mutes = Mutes::instance();
        mutes.setClock([&now] { return now; });
        const auto restore = qScopeGuard([&] { mutes.setClock({}); });
        auto rooms = openRooms(roomList({ { u"general"_s, 3, false }, { u"meme"_s, 4, false } }));
        QVERIFY(rooms);
        DesktopIntegration desktop;
        desktop.setRooms(rooms.get());
        QCOMPARE(desktop.unreadTotal(), 7);
        QSignalSpy mutedRow(rooms->rooms(), &QAbstractItemModel::dataChanged);
        rooms->muteRoom(u"meme"_s, 60);
        QCOMPARE(desktop.unreadTotal(), 3);
        QTRY_VERIFY(!dock.updates.isEmpty() && dock.updates.last().value(u"count"_s).toLongLong() == 3);
        const QModelIndex memeRow = rooms->rooms()->index(1);
        QVERIFY(!mutedRow.isEmpty());
        QCOMPARE(memeRow.data(RoomListModel::MutedRole).toBool(), true);
        QCOMPARE(memeRow.data(RoomListModel::UnreadRole).toString(), u"4"_s);
        QCOMPARE(rooms->rooms()->index(0).data(RoomListModel::MutedRole).toBool(), false);

        auto meme = openRoom(u"meme"_s, u"Meme"_s);
        auto general = openRoom(u"general"_s, u"General"_s);
        desktop.setRoom(meme.get());
        meme->_incoming(typed(message(1, 7, u"Dan"_s, u"@ana în meme"_s)));
        // The room list's own rise for a muted room is quiet too.
        emit rooms->unreadRose(u"meme"_s, u"Meme"_s, 5);
        desktop.setRoom(general.get());
        general->_incoming(typed(message(2, 7, u"Dan"_s, u"@ana în general"_s)));
        QTRY_COMPARE(server.calls.size(), 1);
        QTest::qWait(200);
        QCOMPARE(server.calls.size(), 1);
        QCOMPARE(server.calls.first().summary, u"General"_s);

        now = now.addSecs(3600);
        mutes.clockMoved();
        QCOMPARE(memeRow.data(RoomListModel::MutedRole).toBool(), false);
        QCOMPARE(desktop.unreadTotal(), 7);
        QTRY_VERIFY(dock.updates.last().value(u"count"_s).toLongLong() == 7);
        desktop.setRoom(meme.get());
        meme->_incoming(typed(message(3, 7, u"Dan"_s, u"@ana iar în meme"_s)));
        QTRY_COMPARE(server.calls.size(), 2);
        QCOMPARE(server.calls.last().summary, u"Meme"_s);
    }

    void noServerLosesNothing()
    {
        // No notification server on the bus: the client neither blocks nor fails.
        DesktopIntegration desktop;
        auto room = openRoom(u"general"_s, u"General"_s);
        desktop.setRoom(room.get());
        room->_incoming(typed(message(1, 7, u"Dan"_s, u"@ana"_s)));
        QCOMPARE(room->model()->messages().size(), 1);
    }

    void badgeFollowsTheRoomList()
    {
        BadgeListener dock;
        svc->onQueue("GET", u"/group/rooms"_s,
            { Reply::json(200,
                  roomList({ { u"a"_s, 3, false }, { u"b"_s, 0, false }, { u"c"_s, 4, true } }).constData()),
                Reply::json(200,
                    roomList({ { u"a"_s, 0, false }, { u"b"_s, 0, false }, { u"c"_s, 0, true } })
                        .constData()) });
        auto rooms = std::make_unique<RoomsScreenState>();
        QSignalSpy ended(rooms.get(), &RoomsScreenState::loadEnded);
        DesktopIntegration desktop;
        desktop.setRooms(rooms.get());
        rooms->classBegin();
        rooms->componentComplete();
        QVERIFY(ended.wait(10000));
        QCOMPARE(desktop.unreadTotal(), 7);
        QTRY_VERIFY(!dock.updates.isEmpty() && dock.updates.last().value(u"count"_s).toLongLong() == 7);
        QCOMPARE(dock.updates.last().value(u"count-visible"_s).toBool(), true);

        rooms->reloadQuietly();
        QVERIFY(ended.wait(10000));
        QCOMPARE(desktop.unreadTotal(), 0);
        QTRY_COMPARE(dock.updates.last().value(u"count"_s).toLongLong(), 0);
        QCOMPARE(dock.updates.last().value(u"count-visible"_s).toBool(), false);

        // Signing out takes the room list away, and the badge with it.
        svc->on("GET", u"/group/rooms"_s, Reply::json(200, roomList({ { u"a"_s, 2, false } }).constData()));
        rooms->reloadQuietly();
        QVERIFY(ended.wait(10000));
        QTRY_COMPARE(dock.updates.last().value(u"count"_s).toLongLong(), 2);
        rooms.reset();
        QTRY_COMPARE(dock.updates.last().value(u"count"_s).toLongLong(), 0);
        QCOMPARE(desktop.unreadTotal(), 0);
    }

    void noBusRunsAlone()
    {
        SingleInstance instance(QDBusConnection(u"never-connected"_s));
        QCOMPARE(instance.start(), SingleInstance::Outcome::NoBus);
    }
};

QTEST_MAIN(DesktopTest)
#include "tst_desktop.moc"
