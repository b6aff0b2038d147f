// Idle benchmark: the real client window against the TestService, left alone in each state a user leaves
// it in, and a bare Material window beside it. For each state it prints the frames drawn per second, the
// CPU time per second of the whole process (all threads, the service's included) and how often the main
// thread's event loop woke.
//
// Usage (a Release build without sanitizers):
//   cmake --build build-rel --target bench_idle
//   xvfb-run -a build-rel/bench/idle/bench_idle        # under X, where nothing throttles to a display
//   QT_QPA_PLATFORM=offscreen build-rel/bench/idle/bench_idle
// Target: 0 frames per second in every state but the first seconds of a focused field (its cursor blinks,
// 2 per second, until the desktop's blink timeout); CPU per second at the bare window's level.
#include "api.h"
#include "imageloader.h"
#include "qmlhost.h"
#include "sessionfixture.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <sys/resource.h>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(Zav_AppPlugin)
Q_IMPORT_QML_PLUGIN(Zav_UiPlugin)
Q_IMPORT_QML_PLUGIN(Zav_LoginPlugin)
Q_IMPORT_QML_PLUGIN(Zav_RoomsPlugin)
Q_IMPORT_QML_PLUGIN(Zav_RoomPlugin)

using namespace zav;
using namespace zav::test;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kSettleMs = 1500;
constexpr int kMeasureMs = 4000;

double cpuSeconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop for `ms` without polling (QTest::qWait sleeps and wakes every few milliseconds,
// which is exactly what is measured here).
void idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void row(const char *state, QQuickWindow *window)
{
    idle(kSettleMs);
    int frames = 0;
    int wakes = 0;
    const auto onFrame = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { ++frames; });
    const auto onWake = QObject::connect(
        QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, window, [&] { ++wakes; });
    const double cpu0 = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    idle(kMeasureMs);
    const double seconds = clock.nsecsElapsed() / 1e9;
    const double cpu = cpuSeconds() - cpu0;
    QObject::disconnect(onFrame);
    QObject::disconnect(onWake);
    printf("%-44s %10.1f %12.1f %10.1f\n", state, frames / seconds, cpu / seconds * 1000, wakes / seconds);
    fflush(stdout);
}

QJsonArray history()
{
    QJsonArray page;
    // A full page: older history remains, so the timeline's top row carries its spinner.
    for (int id = 1000; id < 1060; ++id)
        page.append(QJsonObject { { "id"_L1, id }, { "user_id"_L1, 3 + id % 3 },
            { "author"_L1, u"membru%1"_s.arg(id % 3) },
            { "content"_L1, u"mesajul %1 "_s.arg(id).repeated(1 + id % 5) } });
    return page;
}

void activate(QQuickWindow *window)
{
    window->requestActivate();
    if (!QTest::qWaitForWindowActive(window))
        qWarning("window not active");
}

constexpr int kWaitMs = 20000;

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setFont(QFont(u"Segoe UI"_s));
    QQuickStyle::setStyle(u"Material"_s);
    printf("platform: %s\n", qPrintable(QGuiApplication::platformName()));
    printf("%-44s %10s %12s %10s\n", "state", "frames/s", "CPU ms/s", "wakes/s");

    {
        QQmlEngine engine;
        QQmlComponent bare(&engine);
        bare.setData("import QtQuick\nimport QtQuick.Controls\nApplicationWindow {\n"
                     "    width: 1100; height: 720; visible: true\n"
                     "    ListView { anchors.fill: parent; model: 20; delegate: Label { text: index } }\n}\n",
            QUrl(u"qrc:/bench/Bare.qml"_s));
        std::unique_ptr<QObject> window(bare.create());
        if (!window)
            qFatal("%s", qPrintable(bare.errorString()));
        activate(qobject_cast<QQuickWindow *>(window.get()));
        row("bare window", qobject_cast<QQuickWindow *>(window.get()));
    }

    SessionFixture fx;
    fx.startSession();
    TestService &svc = *fx.svc;
    svc.acceptSockets();
    svc.on(
        "POST", u"/auth/device/claim"_s, Reply::json(200, R"({"token":"t","user_id":4,"username":"ana"})"));
    svc.on("GET", u"/group/rooms"_s, Reply::json(500, "{}"));
    svc.on("GET", u"/group/r/history"_s, Reply::json(200, QJsonObject { { "messages"_L1, history() } }));
    svc.on("POST", u"/group/r/pings/seen"_s, Reply::json(200, "{}"));

    QmlHost host;
    images::installImageLoader(host.engine());
    QQuickWindow *window = host.showWindow(QUrl(u"qrc:/Zav/App/ZavDesktopApp.qml"_s));
    // The first shown item of that name.
    const auto find = [&](const QString &name) { return host.items(name).value(0); };

    if (!waitFor([&] { return find(u"codeField"_s) && find(u"codeField"_s)->hasActiveFocus(); }, kWaitMs))
        qWarning("the code field never took the focus");
    row("pairing, code field focused (cursor)", window);

    for (const char c : QByteArray("123456"))
        QTest::keyClick(window, c);
    QTest::keyClick(window, Qt::Key_Return);
    if (!waitFor([&] { return find(u"roomsError"_s); }, kWaitMs))
        qWarning("no error view");
    row("room list error view", window);

    svc.on("GET", u"/group/rooms"_s,
        Reply::json(200, R"({"rooms":[{"slug":"r","name_ro":"Bench","online":3}],"reactions":["🔥","💀"]})"));
    QMetaObject::invokeMethod(find(u"retryButton"_s), "clicked");
    if (!waitFor([&] { return find(u"timeline"_s) && find(u"bodyText"_s); }, kWaitMs))
        qWarning("the room did not open");
    QQuickItem *timeline = find(u"timeline"_s);
    if (!waitFor([&] { return timeline->property("atYEnd").toBool(); }, kWaitMs))
        qWarning("the room is not at its end");
    row("room at the newest line", window);

    timeline->setProperty("contentY", timeline->property("contentY").toDouble() - 900);
    row("room scrolled back", window);

    QMetaObject::invokeMethod(timeline, "positionViewAtEnd");
    QQuickItem *field = find(u"field"_s);
    if (field)
        field->forceActiveFocus();
    row("room, composer focused (cursor)", window);
    // The desktop's blink timeout (10 s unless it says otherwise) without typing: the cursor rests.
    idle(10000);
    row("room, composer focused, cursor at rest", window);

    // Another window takes the focus: the client's window is no longer active.
    QQuickWindow other;
    other.resize(200, 100);
    other.show();
    activate(&other);
    if (!waitFor([&] { return !window->isActive(); }, kWaitMs))
        qWarning("the client's window stayed active");
    row("window not active (room, composer focused)", window);
    return 0;
}
