// Room timeline benchmark: the real RoomScreen against a ListView of plain Text rows fed the same pages
// and frames from the same TestService. Each mode runs in its own process so peak RSS is its own.
//
// Usage (a Release build without sanitizers; timings are meaningless otherwise):
//   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DZAV_BUILD_TESTS=ON -DZAV_BUILD_BENCH=ON
//   cmake --build build-rel --target bench_room
//   QT_QPA_PLATFORM=offscreen build-rel/bench/room/bench_room          # 5 runs of each mode, the medians
//   QT_QPA_PLATFORM=offscreen build-rel/bench/room/bench_room ours     # one mode, raw figures on one line
// Targets: page cycle and live frame at or below the baseline's time, scroll at or above its frame rate,
// no stall over 50 ms, no scroll step undone by the view, RSS within baseline + 40 MiB, only rows near the
// view built. The modes alternate and each figure is the median of its runs, so the machine's other load
// shows less.
#include "api.h"
#include "benchroom.h"
#include "durations.h"
#include "imageloader.h"
#include "livesocket.h"
#include "memorystores.h"
#include "plaintimeline.h"
#include "records.h"
#include "roomscreenstate.h"
#include "roomsscreenstate.h"
#include "testhelpers.h"
#include "testimages.h"
#include "testservice.h"

#include <QAbstractEventDispatcher>
#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cmath>

Q_IMPORT_QML_PLUGIN(Zav_RoomPlugin)
Q_IMPORT_QML_PLUGIN(Zav_UiPlugin)

using namespace zav;
using namespace zav::test;
using namespace zav::bench;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kTotal = 10000;
constexpr int kBurst = 1000;

qint64 peakRssKiB()
{
    QFile f(u"/proc/self/status"_s);
    f.open(QIODevice::ReadOnly);
    for (const auto &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

// The user drags the list a little towards older lines, on its blank left edge, and lets go without a flick.
// The room's list then stops following its end, as the baseline never does, so the moves that the run makes
// by code afterwards (to the top for each page, the scroll steps) are left standing by both lists.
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

struct Figures
{
    double pageMs = 0; // UI-thread busy time from the insert to the end of the next layout, mean
    double pageCycleMs = 0; // request to next frame, mean
    // Of the cycle: from the request to the insert (the move to the top included), mean.
    double pageFetchMs = 0;
    double pageDrawMs = 0; // of the cycle: frames synchronised and drawn on the UI thread, mean
    double frameMs = 0; // per live message in a burst
    double stallMs = 0; // longest gap of a 1-ms timer during the burst
    double fps = 0; // while scrolling the whole timeline
    int builtRows = 0; // delegates alive at the end
    qint64 rssKiB = 0;
    int roomListLoads = 0; // room list reloads the burst started (the room side only)
    int undone = 0; // scroll steps the view moved back from before the next frame
};

// The one thing that differs between the modes.
class Subject
{
public:
    virtual ~Subject() = default;
    virtual QQuickItem *list() = 0;
    virtual QAbstractItemModel *model() = 0;
    virtual void requestOlder() = 0;
    virtual bool done() = 0;
};

class Ours : public Subject
{
public:
    explicit Ours(QQuickView &view)
    {
        auto *component = new QQmlComponent(view.engine(), &view);
        component->setData("import Zav.Room\nRoomScreen {}\n", QUrl(u"qrc:/bench/Host.qml"_s));
        QObject *root = component->createWithInitialProperties({ { u"slug"_s, u"r"_s },
            { u"roomName"_s, u"Bench"_s }, { u"emojiPalette"_s, QVariantList { u"🔥"_s, u"💀"_s } } });
        view.setContent(component->url(), component, root);
        state = root->property("roomState").value<RoomScreenState *>();
        m_list = root->findChild<QQuickItem *>(u"timeline"_s);
        // As in the program: every live message asks the room list to reload quietly.
        QObject::connect(root, SIGNAL(activity()), &rooms, SLOT(noteActivity()));
    }
    QQuickItem *list() override { return m_list; }
    QAbstractItemModel *model() override { return state->model(); }
    void requestOlder() override { state->loadMore(); }
    bool done() override { return state->noMore(); }
    RoomScreenState *state = nullptr;
    QQuickItem *m_list = nullptr;
    RoomsScreenState rooms;
};

class Baseline : public Subject
{
public:
    explicit Baseline(QQuickView &view)
        : m_plain(view)
    {
    }
    QQuickItem *list() override { return m_plain.list(); }
    QAbstractItemModel *model() override { return m_plain.model(); }
    void requestOlder() override { m_plain.requestOlder(); }
    bool done() override { return m_plain.done(); }
    QCoro::Task<> listen() { return m_plain.listen(); }

private:
    PlainTimeline m_plain;
};

Figures run(bool ours)
{
    TestService svc;
    Api::base = svc.origin();
    Api::trustCertificates(TestService::caCertificates());
    Api::setStores(std::make_shared<MemoryPreferences>(), std::make_shared<MemoryCredentials>());
    Api::setSession(u"tok"_s, 5, u"membru1"_s);
    svc.acceptSockets();
    svc.on("GET", u"/group/r/history"_s, [](const Recorded &r) {
        const qint64 before = r.query.startsWith(u"before="_s) ? r.query.mid(7).toLongLong() : kTotal + 1;
        return Reply::json(200, QJsonObject { { "messages"_L1, pageBefore(before) } });
    });
    svc.on("GET", u"/group/photo/p.png"_s, image(png(400, 300)));
    svc.on("GET", u"/group/rooms"_s,
        Reply::json(200,
            R"({"rooms":[{"slug":"r","name_ro":"Bench","online":3},{"slug":"s"}],)"
            R"("reactions":["🔥","💀"]})"));

    QQuickView view;
    view.engine()->addImportPath(u"qrc:/"_s);
    images::installImageLoader(view.engine());
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(420, 700);
    std::unique_ptr<Subject> subject;
    Baseline *baseline = nullptr;
    if (ours) {
        subject = std::make_unique<Ours>(view);
    } else {
        auto b = std::make_unique<Baseline>(view);
        baseline = b.get();
        subject = std::move(b);
    }
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        qWarning("window not exposed");
    QAbstractItemModel *model = subject->model();
    if (!waitFor([&] { return model->rowCount() >= kPage; }, 20000))
        qWarning("timed out");
    if (ours) {
        if (!waitFor([&] { return static_cast<Ours *>(subject.get())->state->listening(); }, 20000))
            qWarning("timed out");
    } else {
        baseline->listen();
    }
    QTest::qWait(200);

    Figures f;
    // Paging: the whole history, one older page at a time, with the view at the top as a reader would be.
    QElapsedTimer clock;
    double applyTotal = 0, cycleTotal = 0;
    int pages = 0;
    // A page's cost on the UI thread is the insert itself plus the layout of the next frame (the room
    // lays out at once to keep the view in place; a plain ListView waits for the frame's polish). Time
    // spent waiting in the event loop in between is left out, so neither side pays for the frame timer.
    qint64 insertStart = -1;
    qint64 cycleStart = -1;
    double fetchTotal = 0;
    qint64 blockedSince = -1;
    qint64 blocked = 0;
    auto *dispatcher = QAbstractEventDispatcher::instance();
    const auto onBlock = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &view, [&] {
        if (insertStart >= 0)
            blockedSince = clock.nsecsElapsed();
    });
    const auto onAwake = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, &view, [&] {
        if (insertStart >= 0 && blockedSince >= 0)
            blocked += clock.nsecsElapsed() - blockedSince;
        blockedSince = -1;
    });
    QObject::connect(model, &QAbstractItemModel::rowsAboutToBeInserted, &view, [&] {
        insertStart = clock.nsecsElapsed();
        if (cycleStart >= 0)
            fetchTotal += (insertStart - cycleStart) / 1e6;
        cycleStart = -1;
        blocked = 0;
        blockedSince = -1;
    });
    // After the frame's polish: the layout of the inserted rows is done.
    const auto onPolished = QObject::connect(&view, &QQuickWindow::afterAnimating, &view, [&] {
        if (insertStart < 0)
            return;
        applyTotal += (clock.nsecsElapsed() - insertStart - blocked) / 1e6;
        insertStart = -1;
    });
    // Where the rest of a cycle goes: the frames drawn in it, from their synchronisation to their swap (the
    // offscreen loop draws on this thread).
    double drawTotal = 0;
    qint64 frameStart = -1;
    const auto onSync = QObject::connect(
        &view, &QQuickWindow::beforeSynchronizing, &view, [&] { frameStart = clock.nsecsElapsed(); },
        Qt::DirectConnection);
    const auto onSwap = QObject::connect(
        &view, &QQuickWindow::frameSwapped, &view,
        [&] {
            if (frameStart >= 0)
                drawTotal += (clock.nsecsElapsed() - frameStart) / 1e6;
            frameStart = -1;
        },
        Qt::DirectConnection);
    clock.start();
    QQuickItem *list = subject->list();
    leaveTheEnd(view, list);
    drawTotal = 0;
    while (!subject->done()) {
        const int before = model->rowCount();
        const qint64 t0 = clock.nsecsElapsed();
        cycleStart = t0;
        QMetaObject::invokeMethod(list, "positionViewAtBeginning");
        subject->requestOlder();
        if (!waitFor([&] { return model->rowCount() > before || subject->done(); }, 20000))
            break;
        QSignalSpy frame(&view, &QQuickWindow::frameSwapped);
        view.update();
        frame.wait(1000);
        cycleTotal += (clock.nsecsElapsed() - t0) / 1e6;
        ++pages;
    }
    QObject::disconnect(onSync);
    QObject::disconnect(onSwap);
    QTest::qWait(100);
    f.pageMs = applyTotal / std::max(1, pages);
    f.pageCycleMs = cycleTotal / std::max(1, pages);
    f.pageFetchMs = fetchTotal / std::max(1, pages);
    f.pageDrawMs = drawTotal / std::max(1, pages);
    QObject::disconnect(model, &QAbstractItemModel::rowsAboutToBeInserted, &view, nullptr);
    QObject::disconnect(onBlock);
    QObject::disconnect(onAwake);
    QObject::disconnect(onPolished);
    insertStart = -1;

    // Live burst at the end of the timeline.
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    QTest::qWait(100);
    // Arrivals are counted as they go in: a room followed at its end lets its oldest rows go as new ones
    // come, so the row count alone would never grow by the whole burst.
    int arrived = 0;
    const auto onArrival = QObject::connect(model, &QAbstractItemModel::rowsInserted, &view,
        [&](const QModelIndex &, int first, int last) { arrived += last - first + 1; });
    StallMeter stalls;
    std::optional<QSignalSpy> loadsEnded;
    if (ours)
        loadsEnded.emplace(&static_cast<Ours *>(subject.get())->rooms, &RoomsScreenState::loadEnded);
    const qint64 b0 = clock.nsecsElapsed();
    for (int i = 0; i < kBurst; ++i) {
        QJsonObject m = record(kTotal + 1 + i);
        m.insert("type"_L1, u"message"_s);
        svc.pushText(QString::fromUtf8(QJsonDocument(m).toJson(QJsonDocument::Compact)));
    }
    if (!waitFor([&] { return arrived >= kBurst; }, 60000))
        qWarning("timed out");
    QObject::disconnect(onArrival);
    // The room list reloads that the burst started finish inside the measured time.
    if (ours) {
        auto &rooms = static_cast<Ours *>(subject.get())->rooms;
        if (!waitFor([&] { return !loadsEnded->isEmpty() && !rooms.activityReloading(); }, 20000))
            qWarning("room list reloads still running");
    }
    f.frameMs = (clock.nsecsElapsed() - b0) / 1e6 / kBurst;
    f.roomListLoads = svc.requests(u"/group/rooms"_s).size();
    stalls.stop();
    f.stallMs = stalls.longestMs();

    // Scrolling the whole timeline, top to bottom, one step per frame.
    leaveTheEnd(view, list);
    QMetaObject::invokeMethod(list, "positionViewAtBeginning");
    QTest::qWait(100);
    int frames = 0;
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&] { ++frames; });
    const qint64 s0 = clock.nsecsElapsed();
    while (!list->property("atYEnd").toBool()) {
        const double to = list->property("contentY").toDouble() + 400;
        list->setProperty("contentY", to);
        QSignalSpy frame(&view, &QQuickWindow::frameSwapped);
        view.update();
        if (!frame.wait(1000))
            break;
        // A view that fights the scroll shows here, not as a slow frame: it moved back up or down on its
        // own. The last step may stop short at the end.
        if (std::abs(list->property("contentY").toDouble() - to) > 1 && !list->property("atYEnd").toBool())
            ++f.undone;
        if ((clock.nsecsElapsed() - s0) > 120e9)
            break;
    }
    f.fps = frames / ((clock.nsecsElapsed() - s0) / 1e9);
    f.builtRows = int(list->property("contentItem").value<QQuickItem *>()->childItems().size());
    f.rssKiB = peakRssKiB();
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2) {
        QGuiApplication app(argc, argv);
        const Figures f = run(QByteArray(argv[1]) == "ours");
        printf("%f %f %f %f %f %d %lld %d %d %f %f\n", f.pageMs, f.pageCycleMs, f.frameMs, f.stallMs, f.fps,
            f.builtRows, f.rssKiB, f.roomListLoads, f.undone, f.pageFetchMs, f.pageDrawMs);
        return 0;
    }
    QCoreApplication app(argc, argv);
    auto measure = [&](const char *mode) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QCoreApplication::applicationFilePath(), { QString::fromLatin1(mode) });
        p.waitForFinished(-1);
        const auto parts = QString::fromUtf8(p.readAllStandardOutput()).trimmed().split(u' ');
        Figures f;
        if (parts.size() == 11) {
            f.pageMs = parts[0].toDouble();
            f.pageCycleMs = parts[1].toDouble();
            f.frameMs = parts[2].toDouble();
            f.stallMs = parts[3].toDouble();
            f.fps = parts[4].toDouble();
            f.builtRows = parts[5].toInt();
            f.rssKiB = parts[6].toLongLong();
            f.roomListLoads = parts[7].toInt();
            f.undone = parts[8].toInt();
            f.pageFetchMs = parts[9].toDouble();
            f.pageDrawMs = parts[10].toDouble();
        } else {
            fprintf(stderr, "%s run gave no figures\n", mode);
        }
        return f;
    };
    constexpr int kRuns = 5;
    QList<Figures> bases, ourses;
    for (int i = 0; i < kRuns; ++i) {
        bases << measure("baseline");
        ourses << measure("ours");
        fprintf(stderr, "run %d of %d done\n", i + 1, kRuns);
    }
    const auto median = [](const QList<Figures> &runs, auto field) {
        QList<double> values;
        for (const auto &f : runs)
            values << double(f.*field);
        std::sort(values.begin(), values.end());
        return values.at(values.size() / 2);
    };
    printf("median of %d runs each\n", kRuns);
    printf("%-28s %12s %12s %8s  %s\n", "", "baseline", "room", "ratio", "target");
    const auto row = [&](const char *name, auto field, const char *target) {
        const double b = median(bases, field), o = median(ourses, field);
        printf("%-28s %12.3f %12.3f %8.2f  %s\n", name, b, o, b > 0 ? o / b : 0, target);
    };
    // Insert + layout on the UI thread, not the JSON decode.
    row("page apply (ms, UI thread)", &Figures::pageMs, "");
    row("page cycle (ms)", &Figures::pageCycleMs, "<= 1.00");
    row("  of it: request to insert", &Figures::pageFetchMs, "");
    row("  of it: frames drawn", &Figures::pageDrawMs, "");
    row("live frame in burst (ms)", &Figures::frameMs, "<= 1.00");
    row("longest stall (ms)", &Figures::stallMs, "room < 50 ms");
    row("scroll fps", &Figures::fps, ">= 1.00");
    row("scroll steps undone", &Figures::undone, "0");
    row("items under the list", &Figures::builtRows, "near the view only");
    row("peak RSS (KiB)", &Figures::rssKiB, "room <= baseline + 40 MiB");
    printf("RSS over baseline: %.1f MiB (target <= 40)\n",
        (median(ourses, &Figures::rssKiB) - median(bases, &Figures::rssKiB)) / 1024.0);
    printf("room list reloads during the room's burst: %.0f (coalesced; the baseline has none)\n",
        median(ourses, &Figures::roomListLoads));
    return 0;
}
