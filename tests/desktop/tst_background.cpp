#include "api.h"
#include "appid.h"
#include "dbusmenu.h"
#include "desktopintegration.h"
#include "fakenotifications.h"
#include "fakewatcher.h"
#include "mutes.h"
#include "records.h"
#include "roomscreenstate.h"
#include "roomsscreenstate.h"
#include "sessionfixture.h"
#include "statusnotifieritem.h"

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace zav;
using namespace zav::desktop;
using namespace Qt::StringLiterals;
using zav::test::Reply;

namespace {

// Rooms as (slug, unread, locked).
QByteArray roomList(const QList<std::tuple<QString, qint64, bool>> &rooms)
{
    QJsonArray list;
    for (const auto &[slug, pings, locked] : rooms) {
        list.append(QJsonObject { { u"slug"_s, slug }, { u"name_ro"_s, slug.toUpper() },
            { u"pings"_s, pings }, { u"locked"_s, locked } });
    }
    return QJsonDocument(QJsonObject { { u"rooms"_s, list } }).toJson(QJsonDocument::Compact);
}

// Calls the item from the watcher's connection, as the panel would, and waits for the answer without
// blocking the item, which answers from this same thread.
QDBusMessage callItem(const FakeWatcher &watcher, const QString &service, const QString &path,
    const QString &interface, const QString &method, const QVariantList &arguments)
{
    auto call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setArguments(arguments);
    QDBusPendingCallWatcher pending(watcher.bus().asyncCall(call));
    QSignalSpy done(&pending, &QDBusPendingCallWatcher::finished);
    if (!pending.isFinished())
        done.wait(10000);
    return pending.reply();
}

QVariant itemProperty(const FakeWatcher &watcher, const StatusNotifierItem &item, const QString &name)
{
    const QDBusMessage reply = callItem(watcher, item.serviceName(), u"/StatusNotifierItem"_s,
        u"org.freedesktop.DBus.Properties"_s, u"Get"_s, { u"org.kde.StatusNotifierItem"_s, name });
    return reply.arguments().value(0).value<QDBusVariant>().variant();
}

} // namespace

// The client in the background: its status icon as a panel's watcher and host see it, closing the window
// with and without one, and the notifications that the room list's counts bring while the window is away.
class BackgroundTest : public QObject, zav::test::SessionFixture
{
    Q_OBJECT

    std::unique_ptr<QQuickWindow> shownWindow()
    {
        auto window = std::make_unique<QQuickWindow>();
        window->resize(320, 240);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            return nullptr;
        return window;
    }

private slots:
    void initTestCase()
    {
        // A window closed without the icon would end the test's own event loop.
        QGuiApplication::setQuitOnLastWindowClosed(false);
    }

    void init()
    {
        startSession({ .signedIn = true });
        QSettings().clear();
    }

    void cleanup() { endSession(); }

    void itemRegistersAndOffersItsMenu()
    {
        FakeWatcher watcher(true);
        QVERIFY(watcher.registerOnBus());
        StatusNotifierItem item(QDBusConnection::sessionBus());
        QSignalSpy activated(&item, &StatusNotifierItem::activated);
        QSignalSpy quit(&item, &StatusNotifierItem::quitRequested);
        item.start();
        QTRY_VERIFY(item.shown());
        QCOMPARE(watcher.registered, QStringList { item.serviceName() });

        QCOMPARE(itemProperty(watcher, item, u"Id"_s).toString(), appId());
        QCOMPARE(itemProperty(watcher, item, u"IconName"_s).toString(), appId());
        QCOMPARE(itemProperty(watcher, item, u"Menu"_s).value<QDBusObjectPath>().path(), u"/MenuBar"_s);
        // Pixels for a host that cannot find the icon by name: ARGB, 4 bytes a pixel.
        const auto pixmaps = qdbus_cast<QList<SniPixmap>>(
            itemProperty(watcher, item, u"IconPixmap"_s).value<QDBusArgument>());
        QVERIFY(!pixmaps.isEmpty());
        for (const auto &p : pixmaps)
            QCOMPARE(p.argb.size(), qsizetype(p.width) * p.height * 4);

        const QDBusMessage layout = callItem(watcher, item.serviceName(), u"/MenuBar"_s,
            u"com.canonical.dbusmenu"_s, u"GetLayout"_s, { 0, -1, QStringList() });
        QVERIFY2(layout.type() == QDBusMessage::ReplyMessage, qPrintable(layout.errorMessage()));
        const auto root = qdbus_cast<DBusMenuLayout>(layout.arguments().value(1).value<QDBusArgument>());
        QStringList labels;
        for (const auto &child : root.children)
            labels.append(child.properties.value(u"label"_s).toString());
        QCOMPARE(labels, (QStringList { u"Deschide Z.A.V."_s, u"Nu deranja"_s, u"Ieșire"_s }));
        QCOMPARE(root.children.at(1).properties.value(u"toggle-type"_s).toString(), u"checkmark"_s);
        QCOMPARE(root.children.at(1).properties.value(u"toggle-state"_s).toInt(), 0);

        const auto click = [&](int id) {
            return callItem(watcher, item.serviceName(), u"/MenuBar"_s, u"com.canonical.dbusmenu"_s,
                u"Event"_s, { id, u"clicked"_s, QVariant::fromValue(QDBusVariant(0)), 0u });
        };
        QCOMPARE(click(root.children.at(0).id).type(), QDBusMessage::ReplyMessage);
        QCOMPARE(activated.size(), 1);
        QCOMPARE(quit.size(), 0);
        click(root.children.at(2).id);
        QCOMPARE(quit.size(), 1);
        click(99);
        QCOMPARE(activated.size(), 1);
        QCOMPARE(quit.size(), 1);
        // A click on the icon itself.
        callItem(watcher, item.serviceName(), u"/StatusNotifierItem"_s, u"org.kde.StatusNotifierItem"_s,
            u"Activate"_s, { 0, 0 });
        QCOMPARE(activated.size(), 2);
        QCOMPARE(activated.last().first().toString(), QString());
        // A Wayland host hands over its activation token just before; it serves that one activation.
        callItem(watcher, item.serviceName(), u"/StatusNotifierItem"_s, u"org.kde.StatusNotifierItem"_s,
            u"ProvideXdgActivationToken"_s, { u"sni-token"_s });
        callItem(watcher, item.serviceName(), u"/StatusNotifierItem"_s, u"org.kde.StatusNotifierItem"_s,
            u"Activate"_s, { 0, 0 });
        callItem(watcher, item.serviceName(), u"/StatusNotifierItem"_s, u"org.kde.StatusNotifierItem"_s,
            u"SecondaryActivate"_s, { 0, 0 });
        QCOMPARE(activated.size(), 4);
        QCOMPARE(activated.at(2).first().toString(), u"sni-token"_s);
        QCOMPARE(activated.at(3).first().toString(), QString());

        // The host leaves, comes back, then the whole watcher goes.
        watcher.setHost(false);
        QTRY_VERIFY(!item.shown());
        watcher.setHost(true);
        QTRY_VERIFY(item.shown());
        watcher.unregister();
        QTRY_VERIFY(!item.shown());
    }

    void noHostNoIcon()
    {
        // A watcher without a host: an icon there would be drawn by nobody.
        FakeWatcher watcher(false);
        QVERIFY(watcher.registerOnBus());
        StatusNotifierItem item(QDBusConnection::sessionBus());
        QSignalSpy shown(&item, &StatusNotifierItem::shownChanged);
        item.start();
        // The host registering later is what shows it; nothing before that.
        QTest::qWait(200);
        QVERIFY(!item.shown());
        QVERIFY(watcher.registered.isEmpty());
        watcher.setHost(true);
        QTRY_VERIFY(item.shown());
        QCOMPARE(watcher.registered, QStringList { item.serviceName() });
    }

    // "Nu deranja" in the status icon's menu pauses every notification until it is unchecked, for this
    // user across restarts; the host is told of the new mark.
    void doNotDisturb()
    {
        FakeNotifications server;
        QVERIFY(server.registerOnBus());
        FakeWatcher watcher(true);
        QVERIFY(watcher.registerOnBus());
        Mutes::instance().dropHeld();
        QFile::remove(Mutes::fileOf(5));
        svc->on(
            "GET", u"/group/rooms"_s, Reply::json(200, roomList({ { u"general"_s, 0, false } }).constData()));
        auto rooms = std::make_unique<RoomsScreenState>();
        QSignalSpy ended(rooms.get(), &RoomsScreenState::loadEnded);
        rooms->classBegin();
        rooms->componentComplete();
        QVERIFY(ended.wait(10000));
        auto window = shownWindow();
        QVERIFY(window);
        DesktopIntegration desktop;
        desktop.setWindow(window.get());
        desktop.setRooms(rooms.get());
        RoomScreenState room;
        room.setSlug(u"general"_s);
        room.setRoomName(u"General"_s);
        desktop.setRoom(&room);
        QTRY_VERIFY(desktop.inTray());
        // The icon stays once shown; without the window (offscreen keeps a hidden one active) every mention
        // is one the user has not seen.
        desktop.setWindow(nullptr);
        const QString service = desktop.tray()->serviceName();
        const auto menuState = [&] {
            const QDBusMessage layout = callItem(watcher, service, u"/MenuBar"_s, u"com.canonical.dbusmenu"_s,
                u"GetLayout"_s, { 0, -1, QStringList() });
            const auto root = qdbus_cast<DBusMenuLayout>(layout.arguments().value(1).value<QDBusArgument>());
            return root.children.at(1).properties.value(u"toggle-state"_s).toInt();
        };
        const auto toggle = [&] {
            callItem(watcher, service, u"/MenuBar"_s, u"com.canonical.dbusmenu"_s, u"Event"_s,
                { StatusNotifierItem::DoNotDisturb, u"clicked"_s, QVariant::fromValue(QDBusVariant(0)), 0u });
        };
        const auto mention = [&](qint64 id) {
            room._incoming(
                records::message(QJsonObject { { u"id"_s, id }, { u"user_id"_s, 7 },
                                     { u"author"_s, u"Dan"_s }, { u"content"_s, u"@ana %1"_s.arg(id) } })
                    .value());
        };

        toggle();
        QTRY_COMPARE(menuState(), 1);
        QVERIFY(Mutes::instance().doNotDisturb());
        mention(1);
        QTest::qWait(200);
        QVERIFY(server.calls.isEmpty());

        // A restart finds it on.
        Mutes::instance().dropHeld();
        QVERIFY(Mutes::instance().doNotDisturb());
        mention(2);
        QTest::qWait(200);
        QVERIFY(server.calls.isEmpty());

        toggle();
        QTRY_COMPARE(menuState(), 0);
        mention(3);
        QTRY_COMPARE(server.calls.size(), 1);
        QCOMPARE(server.calls.first().body, u"Dan: @ana 3"_s);
    }

    void closingWithoutATrayQuits()
    {
        FakeNotifications server;
        QVERIFY(server.registerOnBus());
        auto window = shownWindow();
        QVERIFY(window);
        DesktopIntegration desktop;
        desktop.setWindow(window.get());
        QTest::qWait(200);
        QVERIFY(!desktop.inTray());
        QVERIFY(window->close());
        QVERIFY(!window->isVisible());
        QTest::qWait(100);
        QVERIFY(server.calls.isEmpty());
    }

    void closingWithATrayHides()
    {
        FakeNotifications server;
        QVERIFY(server.registerOnBus());
        FakeWatcher watcher(true);
        QVERIFY(watcher.registerOnBus());
        auto window = shownWindow();
        QVERIFY(window);
        DesktopIntegration desktop;
        desktop.setWindow(window.get());
        QTRY_VERIFY(desktop.inTray());

        QVERIFY(!window->close());
        QVERIFY(!window->isVisible());
        QTRY_COMPARE(server.calls.size(), 1);
        QCOMPARE(server.calls.first().body, DesktopIntegration::backgroundNotice());
        // The icon brings it back; a second close says nothing more.
        desktop.tray()->activate();
        QVERIFY(window->isVisible());
        QVERIFY(!window->close());
        QVERIFY(!window->isVisible());
        // Clicking the notice brings it back as well.
        emit server.ActionInvoked(server.calls.first().id, u"default"_s);
        QTRY_VERIFY(window->isVisible());
        QVERIFY(!window->close());
        QTest::qWait(100);
        QCOMPARE(server.calls.size(), 1);

        // The panel goes away while the window is hidden: the window comes back rather than being lost,
        // and closing it quits again.
        watcher.unregister();
        QTRY_VERIFY(window->isVisible());
        QVERIFY(!desktop.inTray());
        QVERIFY(window->close());
    }

    // The client's own event loop: without the icon closing the window ends it, as before; with the icon
    // it runs on until "Ieșire".
    void eventLoopOutlivesTheWindow_data()
    {
        QTest::addColumn<bool>("tray");
        QTest::newRow("no tray host: closing quits") << false;
        QTest::newRow("tray host: runs until Ieșire") << true;
    }

    void eventLoopOutlivesTheWindow()
    {
        QFETCH(bool, tray);
        std::unique_ptr<FakeWatcher> watcher;
        if (tray) {
            watcher = std::make_unique<FakeWatcher>(true);
            QVERIFY(watcher->registerOnBus());
        }
        auto window = shownWindow();
        QVERIFY(window);
        DesktopIntegration desktop;
        desktop.setWindow(window.get());
        if (tray)
            QTRY_VERIFY(desktop.inTray());
        else
            QTest::qWait(200);
        QCOMPARE(desktop.inTray(), tray);

        QGuiApplication::setQuitOnLastWindowClosed(true);
        const auto restore = qScopeGuard([] { QGuiApplication::setQuitOnLastWindowClosed(false); });
        bool chosen = false;
        QTimer::singleShot(0, this, [&] {
            window->close();
            // Long enough for a quit that the close posted to end the loop first.
            QTimer::singleShot(300, &desktop, [&] {
                chosen = true;
                if (!watcher) {
                    QCoreApplication::exit(0);
                    return;
                }
                callItem(*watcher, desktop.tray()->serviceName(), u"/MenuBar"_s, u"com.canonical.dbusmenu"_s,
                    u"Event"_s,
                    { int(StatusNotifierItem::Quit), u"clicked"_s, QVariant::fromValue(QDBusVariant(0)),
                        0u });
            });
        });
        QTimer limit;
        limit.setSingleShot(true);
        connect(&limit, &QTimer::timeout, this, [] { QCoreApplication::exit(99); });
        limit.start(20000);
        QCOMPARE(QCoreApplication::exec(), 0);
        QCOMPARE(chosen, tray);
    }

    void toolTipCarriesTheUnreadTotal()
    {
        FakeWatcher watcher(true);
        QVERIFY(watcher.registerOnBus());
        svc->on("GET", u"/group/rooms"_s,
            Reply::json(200, roomList({ { u"a"_s, 3, false }, { u"b"_s, 4, true } }).constData()));
        auto window = shownWindow();
        QVERIFY(window);
        DesktopIntegration desktop;
        desktop.setWindow(window.get());
        QTRY_VERIFY(desktop.inTray());
        QSignalSpy newToolTip(desktop.tray(), &StatusNotifierItem::toolTipChanged);
        RoomsScreenState rooms;
        QSignalSpy ended(&rooms, &RoomsScreenState::loadEnded);
        desktop.setRooms(&rooms);
        rooms.classBegin();
        rooms.componentComplete();
        QVERIFY(ended.wait(10000));
        QCOMPARE(newToolTip.size(), 1);
        const auto tip = qdbus_cast<SniToolTip>(
            itemProperty(watcher, *desktop.tray(), u"ToolTip"_s).value<QDBusArgument>());
        QCOMPARE(tip.text, unreadToolTip(7));
        QCOMPARE(tip.text, u"Necitite: 7"_s);
    }

    void risingCountsNotify()
    {
        FakeNotifications server;
        QVERIFY(server.registerOnBus());
        // The first list is where counting starts; "a" is the open room (the first open one).
        const QList<QList<std::tuple<QString, qint64, bool>>> polls {
            { { u"a"_s, 1, false }, { u"b"_s, 2, false }, { u"c"_s, 0, false }, { u"x"_s, 1, true } },
            { { u"a"_s, 5, false }, { u"b"_s, 3, false }, { u"c"_s, 0, false }, { u"x"_s, 4, true } },
            { { u"a"_s, 6, false }, { u"b"_s, 3, false }, { u"c"_s, 0, false }, { u"x"_s, 4, true } },
            { { u"a"_s, 6, false }, { u"b"_s, 0, false }, { u"c"_s, 2, false }, { u"x"_s, 4, true } },
            { { u"a"_s, 6, false }, { u"b"_s, 1, false }, { u"c"_s, 2, false }, { u"x"_s, 4, true },
                { u"d"_s, 1, false } },
        };
        // After each poll: the notifications it brought, as "SLUG:count".
        const QList<QStringList> expected {
            {},
            { u"B:3"_s },
            {},
            { u"C:2"_s },
            { u"B:1"_s, u"D:1"_s },
        };
        QList<Reply> replies;
        for (const auto &poll : polls)
            replies.append(Reply::json(200, roomList(poll).constData()));
        svc->onQueue("GET", u"/group/rooms"_s, replies);

        DesktopIntegration desktop;
        RoomsScreenState rooms;
        QSignalSpy ended(&rooms, &RoomsScreenState::loadEnded);
        QSignalSpy rose(&rooms, &RoomsScreenState::unreadRose);
        desktop.setRooms(&rooms);
        rooms.classBegin();
        rooms.componentComplete();
        QVERIFY(ended.wait(10000));
        QCOMPARE(rooms.selected(), u"a"_s);
        qsizetype seen = 0;
        for (qsizetype i = 0; i < polls.size(); ++i) {
            if (i > 0) {
                rooms.reloadQuietly();
                QVERIFY(ended.wait(10000));
            }
            QStringList got;
            for (; seen < rose.size(); ++seen)
                got.append(rose.at(seen).at(1).toString() + u':'
                    + QString::number(rose.at(seen).at(2).toLongLong()));
            QCOMPARE(got, expected.at(i));
        }
        // Each rise reached the notification server once, under its room's name, with the count.
        const qsizetype rises = 4;
        QTRY_COMPARE(server.calls.size(), rises);
        QTest::qWait(100);
        QCOMPARE(server.calls.size(), rises);
        QCOMPARE(server.calls.first().summary, u"B"_s);
        QCOMPARE(server.calls.first().body, risenLine(3));
    }

    void activeWindowHearsNoRise()
    {
        // A rise seen while the window is in front tells nobody: the sidebar already shows it.
        FakeNotifications server;
        QVERIFY(server.registerOnBus());
        svc->onQueue("GET", u"/group/rooms"_s,
            { Reply::json(200, roomList({ { u"a"_s, 0, false }, { u"b"_s, 0, false } }).constData()),
                Reply::json(200, roomList({ { u"a"_s, 0, false }, { u"b"_s, 2, false } }).constData()) });
        auto window = shownWindow();
        QVERIFY(window);
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        DesktopIntegration desktop;
        desktop.setWindow(window.get());
        RoomsScreenState rooms;
        QSignalSpy ended(&rooms, &RoomsScreenState::loadEnded);
        QSignalSpy rose(&rooms, &RoomsScreenState::unreadRose);
        desktop.setRooms(&rooms);
        rooms.classBegin();
        rooms.componentComplete();
        QVERIFY(ended.wait(10000));
        rooms.reloadQuietly();
        QVERIFY(ended.wait(10000));
        QCOMPARE(rose.size(), 1);
        QTest::qWait(100);
        QVERIFY(server.calls.isEmpty());
    }
};

QTEST_MAIN(BackgroundTest)
#include "tst_background.moc"
