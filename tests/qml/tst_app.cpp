/*
 * Drives the complete application window against scripted service replies and a credential store
 * that can be told to fail, then checks what the user would see: the current screen, its texts,
 * colours and notices. A test sets its replies, and its session if it wants one, before the window
 * is loaded, because the first screen follows from them. Input goes in as real keys and clicks,
 * and results are read back by object name from the visual tree. The key of the home item ends in
 * a number that grows with each rebuild, which tells a new screen from a kept one.
 */
#include "api.h"
#include "awaitsync.h"
#include "qmlhost.h"
#include "sessionfixture.h"
#include "startup.h"

#include <QMutex>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// Statically linked QML modules need their plugin classes referenced from the executable. Without
// these lines the engine may not find the modules when the window's QML is loaded.
Q_IMPORT_QML_PLUGIN(Zav_AppPlugin)
Q_IMPORT_QML_PLUGIN(Zav_LoginPlugin)
Q_IMPORT_QML_PLUGIN(Zav_RoomsPlugin)
Q_IMPORT_QML_PLUGIN(Zav_UiPlugin)

using namespace zav;
using zav::test::click;
using zav::test::findVisual;
using zav::test::Reply;
using namespace Qt::Literals::StringLiterals;

namespace {
const QString kClaim = u"/auth/device/claim"_s;
const QString kRooms = u"/group/rooms"_s;
} // namespace

// The whole window, driven by keys and clicks: pairing, the rooms, signing out, the notice.
class AppTest : public QObject, zav::test::SessionFixture
{
    Q_OBJECT

    std::unique_ptr<zav::test::QmlHost> host;
    // Set by start() and read unchecked by the helpers below, so they can be used only after
    // start() has run in the same test.
    QQuickWindow *window = nullptr;

    void start()
    {
        host = std::make_unique<zav::test::QmlHost>();
        window = host->showWindow(QUrl(u"qrc:/Zav/App/ZavDesktopApp.qml"_s));
    }

    QQuickItem *home() const { return window->property("home").value<QQuickItem *>(); }
    // An empty key stands for no screen at all, so a QTRY_COMPARE can keep polling without
    // touching a null item.
    QString homeKey() const { return home() ? home()->objectName() : QString(); }
    int homeBuilds() const { return window->property("homeBuilds").toInt(); }
    // Returns the first match, depth first. Names that repeat in every sidebar entry, such as
    // "name" or "lock", have to be searched from the entry instead.
    QQuickItem *item(const QString &name) const { return findVisual(window->contentItem(), name); }
    // A hidden notice counts as empty text, even if its text item still holds an earlier message.
    QString noticeText() const
    {
        QQuickItem *n = item(u"notice"_s);
        return n && n->isVisible() ? item(u"noticeText"_s)->property("text").toString() : QString();
    }

    void pair(const QString &code)
    {
        QQuickItem *field = item(u"codeField"_s);
        QVERIFY(field);
        // The keys go to whichever item has the focus, so typing has to wait for the field. The
        // field must also be empty, or the code would be appended to old text.
        QTRY_VERIFY(field->hasActiveFocus());
        QCOMPARE(field->property("text").toString(), QString());
        zav::test::typeText(window, code);
        QTest::keyClick(window, Qt::Key_Return);
    }

private slots:
    void init() { startSession(); }

    void cleanup()
    {
        // The window and its engine go first, so that no screen is left to react while the fixture
        // ends the session.
        host.reset();
        endSession();
    }

    void windowAndTheme()
    {
        start();
        QCOMPARE(window->title(), u"Z.A.V. rezi Duri"_s);
        QCOMPARE(window->color(), QColor(0xFF0D0D14));
        QCOMPARE(window->property("font").value<QFont>().family(), u"Segoe UI"_s);
    }

    // The program's own start: the session is read before the window exists, so the very first frame
    // already shows the screen that the stored session calls for, built once.
    void firstFrameShowsTheStoredSessionsScreen_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("keyringFails");
        QTest::addColumn<QString>("firstKey");
        QTest::newRow("stored session") << true << false << u"rooms0"_s;
        QTest::newRow("no session") << false << false << u"login0"_s;
        // A session is stored in this row too, so login0 comes from the failed read and not from
        // an empty store.
        QTest::newRow("keyring does not answer") << true << true << u"login0"_s;
    }

    void firstFrameShowsTheStoredSessionsScreen()
    {
        QFETCH(bool, stored);
        QFETCH(bool, keyringFails);
        if (stored) {
            // Once the save has finished, the session in memory is cleared. The stored copy is
            // then the only source, and a rooms screen proves that the program read it back.
            Api::setSession(u"t"_s, 1, u"ana"_s);
            zav::test::awaitSync(Api::_save());
            Api::setSession(std::nullopt, std::nullopt, std::nullopt);
        }
        creds->failReads = keyringFails;
        svc->on("GET", kRooms, Reply::json(200, R"({"rooms":[{"slug":"a","name_ro":"Alfa"}]})"));
        // Startup makes the window in this test, so start() is not used and the host only supplies
        // the engine.
        host = std::make_unique<zav::test::QmlHost>();
        Startup start(*host->engine());

        // Read as the first frame is synchronised (the GUI thread waits meanwhile).
        QMutex mutex;
        QString keyAtFirstFrame;
        int buildsAtFirstFrame = -1;
        // The frame hook needs a window to attach to, yet must be there before the first frame.
        // Connecting it after begin() could miss that frame.
        connect(&start, &Startup::windowCreated, this, [&](QQuickWindow *w) {
            connect(
                w, &QQuickWindow::beforeSynchronizing, w,
                [&, w] {
                    // With a threaded render loop this runs on the render thread, so the mutex
                    // guards both results against framed() on the GUI thread.
                    QMutexLocker lock(&mutex);
                    // -1 means that no frame has been seen, as 0 could be a real build count.
                    // Later frames leave the first result alone.
                    if (buildsAtFirstFrame >= 0)
                        return;
                    auto *shown = w->property("home").value<QQuickItem *>();
                    keyAtFirstFrame = shown ? shown->objectName() : u"(none)"_s;
                    buildsAtFirstFrame = w->property("homeBuilds").toInt();
                },
                Qt::DirectConnection);
        });
        QSignalSpy failed(&start, &Startup::failed);
        start.begin();
        // Takes the lock anew for each poll. Holding it through the wait would block the frame
        // hook that the wait depends on.
        const auto framed = [&] {
            QMutexLocker lock(&mutex);
            return buildsAtFirstFrame >= 0;
        };
        QTRY_VERIFY(framed());
        QVERIFY(failed.isEmpty());
        QVERIFY(start.window() && start.window()->isVisible());
        QMutexLocker lock(&mutex);
        QTEST(keyAtFirstFrame, "firstKey");
        // A pairing screen built first and then replaced by the rooms would give 2 here.
        QCOMPARE(buildsAtFirstFrame, 1);
        QCOMPARE(Api::token.has_value(), stored && !keyringFails);
    }

    void pairSignOutPair()
    {
        svc->on("POST", kClaim, Reply::json(200, R"({"token":"t","user_id":1,"username":"ana"})"));
        svc->on("GET", kRooms, Reply::json(200, R"({"rooms":[{"slug":"a","name_ro":"Alfa"}]})"));
        start();
        QCOMPARE(homeKey(), u"login0"_s);

        pair(u"123456"_s);
        QTRY_COMPARE(homeKey(), u"rooms1"_s);
        QTRY_VERIFY(item(u"room"_s));
        QCOMPARE(item(u"room"_s)->property("roomName").toString(), u"Alfa"_s);
        QCOMPARE(item(u"handle"_s)->property("text").toString(), u"@ana"_s);

        click(item(u"signOutButton"_s));
        QTRY_COMPARE(homeKey(), u"login2"_s);
        QVERIFY(!Api::token);
        QCOMPARE(noticeText(), QString());

        pair(u"654321"_s);
        QTRY_COMPARE(homeKey(), u"rooms3"_s);
        // The keys ran login0, rooms1, login2, rooms3: four builds for one start and three session
        // changes, with none built twice.
        QCOMPARE(homeBuilds(), 4);
        QCOMPARE(svc->requests(kClaim).size(), 2);
    }

    void twoChangesBeforeAFrameBuildOnce()
    {
        start();
        QObject *appState = window->property("appState").value<QObject *>();
        QQuickItem *first = home();
        // Both calls run before control returns to the event loop, so the first screen is still in
        // place after them. The generation goes from 0 to 2 and only login2 gets built; with
        // login0 that makes two builds.
        QMetaObject::invokeMethod(appState, "rebuild", Q_ARG(QString, QString()));
        QMetaObject::invokeMethod(appState, "rebuild", Q_ARG(QString, QString()));
        QCOMPARE(home(), first);
        QTRY_COMPARE(homeKey(), u"login2"_s);
        // Gives a surplus queued build the chance to happen before the count is read.
        zav::test::settle();
        QCOMPARE(homeBuilds(), 2);
        QCOMPARE(appState->property("generation").toInt(), 2);
    }

    void keyringFailuresAreToldOnTheNextScreen()
    {
        creds->failWrites = true;
        creds->failRemoves = true;
        svc->on("POST", kClaim, Reply::json(200, R"({"token":"t","user_id":1})"));
        svc->on("GET", kRooms, Reply::json(200, R"({"rooms":[]})"));
        start();
        pair(u"123456"_s);
        QTRY_COMPARE(homeKey(), u"rooms1"_s);
        // Pairing succeeds although the write failed: the session lives in memory, and the notice
        // appears on the screen that was built after it.
        QCOMPARE(noticeText(), u"Sesiunea nu va fi ținută minte după ce închizi programul."_s);
        // No username: no handle line.
        QTRY_VERIFY(item(u"signOutButton"_s) && item(u"signOutButton"_s)->isVisible());
        QVERIFY(!item(u"handle"_s)->isVisible());

        click(item(u"signOutButton"_s));
        QTRY_COMPARE(homeKey(), u"login2"_s);
        QCOMPARE(
            noticeText(), u"Sesiunea salvată n-a putut fi ștearsă din portofelul de chei al sistemului."_s);
        // The failed removal concerns the stored copy only; the session in memory is gone all the
        // same.
        QVERIFY(!Api::token);
    }

    void sidebarEntriesAndLockedTaps()
    {
        Api::setSession(u"t"_s, 1, u"ana"_s);
        // The locked room comes first, so opening "a" shows that locked rooms are passed over.
        // Room "b" has no name and falls back to its slug, and its 0 pings and -1 online hide both
        // marks.
        svc->on("GET", kRooms, Reply::json(200, R"({"rooms":[
                    {"slug":"lock","name_ro":"Închisă","locked":true,"pings":3},
                    {"slug":"a","name_ro":"<i>Alfa</i>","pings":2.9,"online":150},
                    {"slug":"b","pings":0,"online":-1}]})"));
        start();
        QCOMPARE(homeKey(), u"rooms0"_s);
        QTRY_VERIFY(item(u"room"_s));
        QCOMPARE(item(u"room"_s)->property("slug").toString(), u"a"_s);

        QQuickItem *a = item(u"entry:a"_s);
        QQuickItem *b = item(u"entry:b"_s);
        QQuickItem *locked = item(u"entry:lock"_s);
        QVERIFY(a && b && locked);
        // Markup in a room name is shown literally, as the plain text format keeps the tags from
        // being interpreted.
        QCOMPARE(findVisual(a, u"name"_s)->property("text").toString(), u"<i>Alfa</i>"_s);
        QCOMPARE(findVisual(a, u"name"_s)->property("textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(findVisual(a, u"online"_s)->property("text").toString(), u"150"_s);
        QVERIFY(findVisual(a, u"unread"_s)->isVisible());
        QVERIFY(!findVisual(a, u"lock"_s)->isVisible());
        QCOMPARE(findVisual(b, u"name"_s)->property("text").toString(), u"b"_s);
        QVERIFY(!findVisual(b, u"online"_s)->isVisible());
        QVERIFY(!findVisual(b, u"unread"_s)->isVisible());
        QVERIFY(findVisual(locked, u"lock"_s)->isVisible());
        QCOMPARE(findVisual(a, u"name"_s)->property("color").value<QColor>(), QColor(0xFFC084FC));
        QCOMPARE(findVisual(locked, u"name"_s)->property("color").value<QColor>(), QColor(0xFF8A8A9E));

        // QML singletons exist once per engine, so a small object created in the window's own
        // engine reaches the same Notices that the window uses.
        QQmlComponent probe(host->engine());
        probe.setData(
            "import QtQuick\nimport Zav.Ui\nQtObject { property QtObject notices: Notices }", QUrl());
        std::unique_ptr<QObject> holder(probe.create());
        QVERIFY2(holder, qPrintable(probe.errorString()));
        QObject *notices = holder->property("notices").value<QObject *>();
        QVERIFY(notices);
        QSignalSpy requested(notices, SIGNAL(requested(QString)));
        QQuickItem *room = item(u"room"_s);
        click(locked);
        click(locked);
        // Both taps give the same text, so only the signal count shows that the second one asked
        // for the notice again.
        QCOMPARE(requested.size(), 2);
        QCOMPARE(noticeText(), u"Camera e blocată. Află de ce din aplicația de telefon."_s);
        QCOMPARE(item(u"room"_s), room);

        // Another room: a fresh room screen under the new slug.
        click(b);
        // The item is looked up on each poll because the room screen is replaced; the pointer
        // taken before the click belongs to the old one.
        QTRY_COMPARE(item(u"room"_s)->property("slug").toString(), u"b"_s);
        QCOMPARE(item(u"room"_s)->property("roomName").toString(), u"b"_s);
        QCOMPARE(findVisual(b, u"name"_s)->property("color").value<QColor>(), QColor(0xFFC084FC));
        QCOMPARE(findVisual(a, u"name"_s)->property("color").value<QColor>(), QColor(0xFFE8E8F0));
    }

    // A later room list renames the open room and brings another palette: the same room screen takes both.
    void openRoomFollowsTheRoomList()
    {
        Api::setSession(u"t"_s, 1, u"ana"_s);
        // The first reply serves the start and the second the reload below.
        svc->onQueue("GET", kRooms,
            { Reply::json(200, R"({"rooms":[{"slug":"a","name_ro":"Alfa"}],"reactions":["🔥"]})"),
                Reply::json(
                    200, R"({"rooms":[{"slug":"a","name_ro":"Alfa nouă"}],"reactions":["👀","😂"]})") });
        start();
        QTRY_VERIFY(item(u"room"_s));
        QQuickItem *room = item(u"room"_s);
        QCOMPARE(room->property("roomName").toString(), u"Alfa"_s);
        QCOMPARE(room->property("emojiPalette").toStringList(), QStringList { u"🔥"_s });

        QObject *rooms = home()->property("screenState").value<QObject *>();
        QVERIFY(QMetaObject::invokeMethod(rooms, "reloadQuietly"));
        QTRY_COMPARE(room->property("roomName").toString(), u"Alfa nouă"_s);
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments; the one-element list above needs none.
        QCOMPARE(room->property("emojiPalette").toStringList(), (QStringList { u"👀"_s, u"😂"_s }));
        // The same pointer proves that the room screen was updated in place, not rebuilt.
        QCOMPARE(item(u"room"_s), room);
    }

    void storedSessionThatExpiredFallsBackToPairing()
    {
        Api::setSession(u"old"_s, 1, u"ana"_s);
        svc->on("GET", kRooms, Reply::json(401, "{}"));
        start();
        // Read without waiting: the token alone selects the rooms screen, and the 401 reply then
        // moves the window on to login1.
        QCOMPARE(homeKey(), u"rooms0"_s);
        QTRY_COMPARE(homeKey(), u"login1"_s);
        QVERIFY(!Api::token);
        QCOMPARE(noticeText(), QString());
        QTRY_VERIFY(item(u"codeField"_s)->hasActiveFocus());
    }

    void errorViewAndRetry()
    {
        Api::setSession(u"t"_s, 1, std::nullopt);
        // The first request is refused with 429 and the retry gets the empty list, so the error
        // view has to give way to a list with no room open.
        svc->onQueue("GET", kRooms,
            { Reply::json(429, R"({"detail":"RATE_LIMITED"})"), Reply::json(200, R"({"rooms":[]})") });
        start();
        QTRY_VERIFY(item(u"roomsError"_s) && item(u"roomsError"_s)->isVisible());
        QCOMPARE(item(u"roomsErrorText"_s)->property("text").toString(),
            u"Prea multe încercări. Mai așteaptă puțin."_s);
        click(item(u"retryButton"_s));
        QTRY_VERIFY(item(u"roomsList"_s)->isVisible());
        QVERIFY(!item(u"roomsError"_s)->isVisible());
        QVERIFY(!item(u"room"_s));
    }
};

QTEST_MAIN(AppTest)
#include "tst_app.moc"
