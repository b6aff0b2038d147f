// Zoom benchmark: the room of bench/room paged back to all of its 10,000 messages, then
//  - a zoom step (every step up from 80 to 200 % and back down), while the room follows its end: the time
//    from the change until the next frame is on screen, against the room made narrower and back
//    (each visible row re-wraps: one relayout of the rows in view, the cost a step is meant to have);
//  - scrolling the timeline one step per frame at 200 % against 100 %: the mean time between frames.
//
// Usage (a Release build without sanitizers):
//   cmake --build build-rel --target bench_zoom
//   QT_QPA_PLATFORM=offscreen build-rel/bench/zoom/bench_zoom
//   xvfb-run -a build-rel/bench/zoom/bench_zoom
// Target: a step <= 100 ms of UI-thread work; scrolling at 200 % within 1.2x the frame time at 100 %.
#include "api.h"
#include "benchroom.h"
#include "imageloader.h"
#include "memorystores.h"
#include "roomscreenstate.h"
#include "testhelpers.h"
#include "testservice.h"
#include "zoom.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>
#include <functional>

Q_IMPORT_QML_PLUGIN(Zav_RoomPlugin)
Q_IMPORT_QML_PLUGIN(Zav_UiPlugin)

using namespace zav;
using namespace zav::test;
using namespace zav::bench;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qint64 kTotal = 10000;
constexpr int kScrollSteps = 300;

// From `change` until the next frame has been swapped. The offscreen platform lays out and draws on this
// thread, so this bounds the UI thread's work for the change from above (drawing included).
double untilFrame(QQuickView &view, const std::function<void()> &change)
{
    QSignalSpy frame(&view, &QQuickWindow::frameSwapped);
    QElapsedTimer clock;
    clock.start();
    change();
    view.update();
    if (!frame.wait(5000))
        qWarning("no frame");
    return clock.nsecsElapsed() / 1e6;
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

// A drag down the timeline, as a reader leaves its end: the room stops following it.
void leaveTheEnd(QQuickView &view, QQuickItem *list)
{
    QPoint at = list->mapToScene(QPointF(3, list->height() / 4)).toPoint();
    QTest::mousePress(&view, Qt::LeftButton, {}, at);
    for (int i = 0; i < 20; ++i) {
        at += QPoint(0, 4);
        QTest::mouseMove(&view, at, 5);
    }
    QTest::mouseRelease(&view, Qt::LeftButton, {}, at, 300);
    QTest::qWait(100);
}

// Mean time between frames while the timeline scrolls one step a frame from its top.
double scrollFrameMs(QQuickView &view, QQuickItem *list)
{
    leaveTheEnd(view, list);
    QMetaObject::invokeMethod(list, "positionViewAtBeginning");
    QTest::qWait(200);
    QElapsedTimer clock;
    clock.start();
    int frames = 0;
    for (int i = 0; i < kScrollSteps && !list->property("atYEnd").toBool(); ++i) {
        list->setProperty("contentY", list->property("contentY").toDouble() + 120);
        QSignalSpy frame(&view, &QQuickWindow::frameSwapped);
        view.update();
        if (!frame.wait(1000))
            break;
        ++frames;
    }
    return clock.nsecsElapsed() / 1e6 / std::max(1, frames);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    TestService svc;
    Api::base = svc.origin();
    Api::trustCertificates(TestService::caCertificates());
    Api::setStores(std::make_shared<MemoryPreferences>(), std::make_shared<MemoryCredentials>());
    Api::setSession(u"tok"_s, 5, u"membru1"_s);
    serveRoom(svc, kTotal);

    QQuickView view;
    view.engine()->addImportPath(u"qrc:/"_s);
    images::installImageLoader(view.engine());
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(800, 600);
    auto *component = new QQmlComponent(view.engine(), &view);
    component->setData("import Zav.Room\nRoomScreen {}\n", QUrl(u"qrc:/bench/Host.qml"_s));
    QObject *root = component->createWithInitialProperties({ { u"slug"_s, u"r"_s },
        { u"roomName"_s, u"Bench"_s }, { u"emojiPalette"_s, QVariantList { u"🔥"_s, u"💀"_s } } });
    view.setContent(component->url(), component, root);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        qWarning("window not exposed");
    auto *state = root->property("roomState").value<RoomScreenState *>();
    auto *list = root->findChild<QQuickItem *>(u"timeline"_s);
    auto *zoom = view.engine()->singletonInstance<Zoom *>(qmlTypeId("Zav.Ui", 1, 0, "Zoom"));
    if (!state || !list || !zoom)
        qFatal("the room did not load");
    if (!waitFor([&] { return state->model()->count() >= kPage; }, 20000))
        qWarning("timed out");

    // The whole history in the model, as after a long read back.
    while (!state->noMore()) {
        const int before = state->model()->count();
        QMetaObject::invokeMethod(list, "positionViewAtBeginning");
        state->loadMore();
        if (!waitFor([&] { return state->model()->count() > before || state->noMore(); }, 20000))
            break;
        QTest::qWait(0);
    }
    printf("platform: %s, messages in the room: %d\n", qPrintable(QGuiApplication::platformName()),
        state->model()->count());
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    QTest::qWait(300);

    // Baseline: the room made narrower and back, each visible row re-wrapping.
    QList<double> relayouts;
    for (int i = 0; i < 7; ++i) {
        relayouts << untilFrame(view, [&] { view.rootObject()->setWidth(640); });
        relayouts << untilFrame(view, [&] { view.rootObject()->setWidth(800); });
    }
    QList<double> steps;
    double longest = 0;
    for (const int percent : { 90, 100, 110, 125, 150, 175, 200, 175, 150, 125, 110, 100, 90, 80, 100 }) {
        const double ms = untilFrame(view, [&] { zoom->restore(percent); });
        steps << ms;
        longest = std::max(longest, ms);
    }
    printf("%-40s %10s %10s %8s  %s\n", "", "relayout", "zoom", "ratio", "target");
    printf("%-40s %10.2f %10.2f %8.2f  %s\n", "step to frame (ms, median)", median(relayouts), median(steps),
        median(relayouts) > 0 ? median(steps) / median(relayouts) : 0, "zoom <= 100 ms");
    printf("%-40s %10.2f %10.2f %8s\n", "step to frame (ms, longest)",
        *std::max_element(relayouts.begin(), relayouts.end()), longest, "");

    QList<double> at100, at200;
    for (int round = 0; round < 3; ++round) {
        zoom->restore(100);
        at100 << scrollFrameMs(view, list);
        zoom->restore(200);
        at200 << scrollFrameMs(view, list);
    }
    printf("%-40s %10s %10s %8s  %s\n", "", "100 %", "200 %", "ratio", "target");
    printf("%-40s %10.2f %10.2f %8.2f  %s\n", "scroll, time per frame (ms, median)", median(at100),
        median(at200), median(at100) > 0 ? median(at200) / median(at100) : 0, "<= 1.20");
    return 0;
}
