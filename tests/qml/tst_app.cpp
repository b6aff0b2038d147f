#include "api.h"
#include "quickhelpers.h"
#include "testservice.h"

#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Zav_AppPlugin)
Q_IMPORT_QML_PLUGIN(Zav_LoginPlugin)
Q_IMPORT_QML_PLUGIN(Zav_RoomsPlugin)
Q_IMPORT_QML_PLUGIN(Zav_UiPlugin)

using namespace zav;
using zav::test::click;
using zav::test::findVisual;
using zav::test::Reply;
using zav::test::TestService;

namespace {
const QString kClaim = QStringLiteral("/auth/device/claim");
const QString kRooms = QStringLiteral("/group/rooms");
} // namespace

// The whole window, driven by keys and clicks: pairing, the rooms, signing out, the notice.
class AppTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestService> svc;
    std::shared_ptr<MemoryCredentials> creds;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow *window = nullptr;

    void start()
    {
        engine = std::make_unique<QQmlApplicationEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
        engine->load(QUrl(QStringLiteral("qrc:/Zav/App/ZavDesktopApp.qml")));
        QVERIFY(!engine->rootObjects().isEmpty());
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().constFirst());
        QVERIFY(window);
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
    }

    QQuickItem *home() const { return window->property("home").value<QQuickItem *>(); }
    QString homeKey() const { return home() ? home()->objectName() : QString(); }
    int homeBuilds() const { return window->property("homeBuilds").toInt(); }
    QQuickItem *item(const QString &name) const { return findVisual(window->contentItem(), name); }
    QString noticeText() const
    {
        QQuickItem *n = item(QStringLiteral("notice"));
        return n && n->isVisible() ? item(QStringLiteral("noticeText"))->property("text").toString()
                                   : QString();
    }

    void pair(const QString &code)
    {
        QQuickItem *field = item(QStringLiteral("codeField"));
        QVERIFY(field);
        QTRY_VERIFY(field->hasActiveFocus());
        QCOMPARE(field->property("text").toString(), QString());
        zav::test::typeText(window, code);
        QTest::keyClick(window, Qt::Key_Return);
    }

private slots:
    void initTestCase() { Api::trustCertificates(TestService::caCertificates()); }

    void init()
    {
        svc = std::make_unique<TestService>();
        Api::base = svc->origin();
        creds = std::make_shared<MemoryCredentials>();
        Api::setStores(std::make_shared<MemoryPreferences>(), creds);
        Api::setSession(std::nullopt, std::nullopt, std::nullopt);
    }

    void cleanup()
    {
        engine.reset();
        svc.reset();
    }

    void windowAndTheme()
    {
        start();
        QCOMPARE(window->title(), QStringLiteral("Z.A.V. rezi Duri"));
        QCOMPARE(window->color(), QColor(0xFF0D0D14));
        QCOMPARE(window->property("font").value<QFont>().family(), QStringLiteral("Segoe UI"));
    }

    void pairSignOutPair()
    {
        svc->on("POST", kClaim, Reply::json(200, R"({"token":"t","user_id":1,"username":"ana"})"));
        svc->on("GET", kRooms, Reply::json(200, R"({"rooms":[{"slug":"a","name_ro":"Alfa"}]})"));
        start();
        QCOMPARE(homeKey(), QStringLiteral("login0"));

        pair(QStringLiteral("123456"));
        QTRY_COMPARE(homeKey(), QStringLiteral("rooms1"));
        QTRY_VERIFY(item(QStringLiteral("room")));
        QCOMPARE(item(QStringLiteral("room"))->property("roomName").toString(), QStringLiteral("Alfa"));
        QCOMPARE(item(QStringLiteral("handle"))->property("text").toString(), QStringLiteral("@ana"));

        click(item(QStringLiteral("signOutButton")));
        QTRY_COMPARE(homeKey(), QStringLiteral("login2"));
        QVERIFY(!Api::token);
        QCOMPARE(noticeText(), QString());

        pair(QStringLiteral("654321"));
        QTRY_COMPARE(homeKey(), QStringLiteral("rooms3"));
        QCOMPARE(homeBuilds(), 4);
        QCOMPARE(svc->requests(kClaim).size(), 2);
    }

    void twoChangesBeforeAFrameBuildOnce()
    {
        start();
        QObject *appState = window->property("appState").value<QObject *>();
        QQuickItem *first = home();
        QMetaObject::invokeMethod(appState, "_sessionChanged", Q_ARG(QString, QString()));
        QMetaObject::invokeMethod(appState, "_sessionChanged", Q_ARG(QString, QString()));
        QCOMPARE(home(), first);
        QTRY_COMPARE(homeKey(), QStringLiteral("login2"));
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
        pair(QStringLiteral("123456"));
        QTRY_COMPARE(homeKey(), QStringLiteral("rooms1"));
        QCOMPARE(noticeText(), QStringLiteral("Sesiunea nu va fi ținută minte după ce închizi programul."));
        // No username: no handle line.
        QTRY_VERIFY(
            item(QStringLiteral("signOutButton")) && item(QStringLiteral("signOutButton"))->isVisible());
        QVERIFY(!item(QStringLiteral("handle"))->isVisible());

        click(item(QStringLiteral("signOutButton")));
        QTRY_COMPARE(homeKey(), QStringLiteral("login2"));
        QCOMPARE(noticeText(),
            QStringLiteral("Sesiunea salvată n-a putut fi ștearsă din portofelul de chei al sistemului."));
        QVERIFY(!Api::token);
    }

    void sidebarEntriesAndLockedTaps()
    {
        Api::setSession(QStringLiteral("t"), 1, QStringLiteral("ana"));
        svc->on("GET", kRooms, Reply::json(200, R"({"rooms":[
                    {"slug":"lock","name_ro":"Închisă","locked":true,"pings":3},
                    {"slug":"a","name_ro":"<i>Alfa</i>","pings":2.9,"online":150},
                    {"slug":"b","pings":0,"online":-1}]})"));
        start();
        QCOMPARE(homeKey(), QStringLiteral("rooms0"));
        QTRY_VERIFY(item(QStringLiteral("room")));
        QCOMPARE(item(QStringLiteral("room"))->property("slug").toString(), QStringLiteral("a"));

        QQuickItem *a = item(QStringLiteral("entry:a"));
        QQuickItem *b = item(QStringLiteral("entry:b"));
        QQuickItem *locked = item(QStringLiteral("entry:lock"));
        QVERIFY(a && b && locked);
        QCOMPARE(findVisual(a, QStringLiteral("name"))->property("text").toString(),
            QStringLiteral("<i>Alfa</i>"));
        QCOMPARE(findVisual(a, QStringLiteral("name"))->property("textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(findVisual(a, QStringLiteral("online"))->property("text").toString(), QStringLiteral("150"));
        QVERIFY(findVisual(a, QStringLiteral("unread"))->isVisible());
        QVERIFY(!findVisual(a, QStringLiteral("lock"))->isVisible());
        QCOMPARE(findVisual(b, QStringLiteral("name"))->property("text").toString(), QStringLiteral("b"));
        QVERIFY(!findVisual(b, QStringLiteral("online"))->isVisible());
        QVERIFY(!findVisual(b, QStringLiteral("unread"))->isVisible());
        QVERIFY(findVisual(locked, QStringLiteral("lock"))->isVisible());
        QCOMPARE(
            findVisual(a, QStringLiteral("name"))->property("color").value<QColor>(), QColor(0xFFC084FC));
        QCOMPARE(findVisual(locked, QStringLiteral("name"))->property("color").value<QColor>(),
            QColor(0xFF8A8A9E));

        QQmlComponent probe(engine.get());
        probe.setData(
            "import QtQuick\nimport Zav.Ui\nQtObject { property QtObject notices: Notices }", QUrl());
        std::unique_ptr<QObject> holder(probe.create());
        QVERIFY2(holder, qPrintable(probe.errorString()));
        QObject *notices = holder->property("notices").value<QObject *>();
        QVERIFY(notices);
        QSignalSpy requested(notices, SIGNAL(requested(QString)));
        QQuickItem *room = item(QStringLiteral("room"));
        click(locked);
        click(locked);
        QCOMPARE(requested.size(), 2);
        QCOMPARE(noticeText(), QStringLiteral("Camera e blocată. Află de ce din aplicația de telefon."));
        QCOMPARE(item(QStringLiteral("room")), room);

        // Another room: a fresh room screen under the new slug.
        click(b);
        QTRY_COMPARE(item(QStringLiteral("room"))->property("slug").toString(), QStringLiteral("b"));
        QCOMPARE(item(QStringLiteral("room"))->property("roomName").toString(), QStringLiteral("b"));
        QCOMPARE(
            findVisual(b, QStringLiteral("name"))->property("color").value<QColor>(), QColor(0xFFC084FC));
        QCOMPARE(
            findVisual(a, QStringLiteral("name"))->property("color").value<QColor>(), QColor(0xFFE8E8F0));
    }

    void storedSessionThatExpiredFallsBackToPairing()
    {
        Api::setSession(QStringLiteral("old"), 1, QStringLiteral("ana"));
        svc->on("GET", kRooms, Reply::json(401, "{}"));
        start();
        QCOMPARE(homeKey(), QStringLiteral("rooms0"));
        QTRY_COMPARE(homeKey(), QStringLiteral("login1"));
        QVERIFY(!Api::token);
        QCOMPARE(noticeText(), QString());
        QTRY_VERIFY(item(QStringLiteral("codeField"))->hasActiveFocus());
    }

    void errorViewAndRetry()
    {
        Api::setSession(QStringLiteral("t"), 1, std::nullopt);
        svc->onQueue("GET", kRooms,
            { Reply::json(429, R"({"detail":"RATE_LIMITED"})"), Reply::json(200, R"({"rooms":[]})") });
        start();
        QTRY_VERIFY(item(QStringLiteral("roomsError")) && item(QStringLiteral("roomsError"))->isVisible());
        QCOMPARE(item(QStringLiteral("roomsErrorText"))->property("text").toString(),
            QStringLiteral("Prea multe încercări. Mai așteaptă puțin."));
        click(item(QStringLiteral("retryButton")));
        QTRY_VERIFY(item(QStringLiteral("roomsList"))->isVisible());
        QVERIFY(!item(QStringLiteral("roomsError"))->isVisible());
        QVERIFY(!item(QStringLiteral("room")));
    }
};

QTEST_MAIN(AppTest)
#include "tst_app.moc"
