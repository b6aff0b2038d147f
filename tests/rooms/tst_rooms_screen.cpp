#include "mutes.h"
#include "qmlhost.h"
#include "sessionfixture.h"

#include <QFile>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Zav_RoomsPlugin)
Q_IMPORT_QML_PLUGIN(Zav_RoomPlugin)
Q_IMPORT_QML_PLUGIN(Zav_UiPlugin)

using namespace zav::test;
using namespace Qt::Literals::StringLiterals;

Q_DECLARE_METATYPE(zav::test::Reply)

// The rooms screen's own QML against the loopback service: what it shows for each outcome of the
// first load.
class RoomsScreenTest : public QObject, SessionFixture
{
    Q_OBJECT

    std::unique_ptr<QmlHost> host;

    bool shownNamed(const QString &name) const { return !host->items(name).isEmpty(); }

private slots:
    void init()
    {
        startSession({ .signedIn = true });
        zav::Mutes::instance().dropHeld();
        QFile::remove(zav::Mutes::fileOf(5));
    }
    void cleanup()
    {
        host.reset();
        endSession();
    }

    void firstLoad_data()
    {
        QTest::addColumn<Reply>("answer");
        QTest::addColumn<bool>("errorShown");
        QTest::addColumn<QString>("errorText");
        QTest::newRow("error with text")
            << Reply::json(403, R"({"detail":"BANNED"})") << true << u"Nu poți scrie în camere."_s;
        // The service's detail may be empty: the view still shows, with its retry button.
        QTest::newRow("error with empty text") << Reply::json(500, R"({"detail":""})") << true << QString();
        QTest::newRow("no rooms, no error") << Reply::json(200, R"({"rooms":[]})") << false << QString();
    }

    void firstLoad()
    {
        QFETCH(Reply, answer);
        QFETCH(bool, errorShown);
        svc->on("GET", u"/group/rooms"_s, answer);
        host = std::make_unique<QmlHost>();
        host->show(QUrl(u"qrc:/Zav/Rooms/RoomsScreen.qml"_s));
        QTRY_VERIFY(!shownNamed(u"roomsSpinner"_s));

        QCOMPARE(shownNamed(u"roomsError"_s), errorShown);
        QCOMPARE(shownNamed(u"retryButton"_s), errorShown);
        QCOMPARE(shownNamed(u"roomsList"_s), !errorShown);
        if (errorShown)
            QTEST(host->items(u"roomsErrorText"_s).value(0)->property("text").toString(), "errorText");
    }

    void retryAfterAnEmptyError()
    {
        svc->on("GET", u"/group/rooms"_s, Reply::json(500, R"({"detail":""})"));
        host = std::make_unique<QmlHost>();
        host->show(QUrl(u"qrc:/Zav/Rooms/RoomsScreen.qml"_s));
        QTRY_VERIFY(shownNamed(u"retryButton"_s));

        svc->on("GET", u"/group/rooms"_s, Reply::json(200, R"({"rooms":[]})"));
        click(host->items(u"retryButton"_s).value(0));
        QTRY_VERIFY(shownNamed(u"roomsList"_s));
        QVERIFY(!shownNamed(u"roomsError"_s));
        QCOMPARE(svc->requests(u"/group/rooms"_s).size(), 2);
    }

    // The press and hover wave is made for the entry under the pointer only, and goes with it: a long
    // list does not hold one for every entry.
    void waveOnlyUnderThePointer()
    {
        svc->on("GET", u"/group/rooms"_s,
            Reply::json(
                200, R"({"rooms":[{"slug":"a","name_ro":"A"},{"slug":"b","name_ro":"B"},{"slug":"c"}]})"));
        host = std::make_unique<QmlHost>();
        QQuickItem *screen = host->show(QUrl(u"qrc:/Zav/Rooms/RoomsScreen.qml"_s));
        QTRY_COMPARE(host->items(u"entry:c"_s).size(), 1);
        QQuickItem *list = host->items(u"roomList"_s).value(0);
        QVERIFY(list);
        // Shown items under `under`, in the item tree (a list's rows have no QObject parent).
        const std::function<int(QQuickItem *)> waves = [&](QQuickItem *under) {
            int n = under->isVisible() && QByteArray(under->metaObject()->className()).contains("Ripple");
            for (QQuickItem *child : under->childItems())
                n += waves(child);
            return n;
        };
        QTest::mouseMove(host->window(), QPoint(0, 0));
        QTRY_COMPARE(waves(list), 0);

        QQuickItem *b = host->items(u"entry:b"_s).value(0);
        // As on a desktop: the offscreen platform turns hover effects off.
        b->setProperty("hoverEnabled", true);
        QTest::mouseMove(host->window(), b->mapToScene(QPointF(b->width() / 2, b->height() / 2)).toPoint());
        QTRY_COMPARE(waves(b), 1);
        QCOMPARE(waves(list), 1);
        QTest::mousePress(host->window(), Qt::LeftButton, {},
            b->mapToScene(QPointF(b->width() / 2, b->height() / 2)).toPoint());
        QTRY_VERIFY(b->property("pressed").toBool());
        QCOMPARE(waves(b), 1);
        QTest::mouseRelease(host->window(), Qt::LeftButton, {},
            b->mapToScene(QPointF(b->width() / 2, b->height() / 2)).toPoint());

        QTest::mouseMove(host->window(), QPoint(screen->width() - 2, screen->height() - 2));
        QTRY_COMPARE(waves(list), 0);
    }

    // A room silenced from its entry's menu (right button or the Menu key) shows the mark and keeps its
    // count; the menu of a muted room turns it back on.
    void muteFromTheEntryMenu()
    {
        svc->on("GET", u"/group/rooms"_s,
            Reply::json(
                200, R"({"rooms":[{"slug":"a","name_ro":"A","pings":2},{"slug":"b","name_ro":"B"}]})"));
        host = std::make_unique<QmlHost>();
        host->show(QUrl(u"qrc:/Zav/Rooms/RoomsScreen.qml"_s));
        QTRY_COMPARE(host->items(u"entry:a"_s).size(), 1);
        QQuickItem *a = host->items(u"entry:a"_s).value(0);
        const auto markShown = [&] { return !QmlHost::shownUnder(a, u"muted"_s).isEmpty(); };
        const auto menuItem = [&](const QString &name) { return host->items(name).value(0); };
        // One menu for the list; a click lands only once its opening transition has ended.
        QObject *menu = host->contentItem()->findChild<QObject *>(u"muteMenu"_s);
        QVERIFY(menu);
        const auto settled = [&](bool open) {
            return menu->property("opened").toBool() == open && menu->property("visible").toBool() == open;
        };
        QVERIFY(!markShown());

        click(a, Qt::RightButton);
        QTRY_VERIFY(settled(true));
        QVERIFY(menuItem(u"mute1h"_s));
        QVERIFY(menuItem(u"mute8h"_s));
        QVERIFY(menuItem(u"muteUntilOn"_s));
        QCOMPARE(menuItem(u"mute1h"_s)->property("text").toString(), u"Fără notificări 1 oră"_s);
        QVERIFY(!menuItem(u"unmute"_s));
        click(menuItem(u"mute1h"_s));
        QTRY_VERIFY(markShown());
        QTRY_VERIFY(settled(false));
        QVERIFY(zav::Mutes::instance().isMuted(u"a"_s));
        QCOMPARE(QmlHost::shownUnder(a, u"unread"_s).value(0)->property("text").toString(), u"2"_s);

        // By keyboard: the focused entry's Menu key.
        a->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(host->window(), Qt::Key_Menu);
        QTRY_VERIFY(settled(true));
        QVERIFY(menuItem(u"unmute"_s));
        QCOMPARE(menuItem(u"unmute"_s)->property("text").toString(), u"Pornește notificările"_s);
        click(menuItem(u"unmute"_s));
        QTRY_VERIFY(!markShown());
        QVERIFY(!zav::Mutes::instance().isMuted(u"a"_s));
    }
};

QTEST_MAIN(RoomsScreenTest)
#include "tst_rooms_screen.moc"
