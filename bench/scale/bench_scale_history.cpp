// History as it grows: the real RoomScreen against a ListView of plain Text rows (bench/room/Baseline.qml)
// fed the same pages from the same TestService, paged back through 1,000, 10,000 and 50,000 messages, and a
// live burst at the end of the room. Every mode and size runs in its own process, so its RSS is its own.
//
// Usage (a Release build without sanitizers; figures are meaningless otherwise):
//   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DZAV_BUILD_TESTS=ON -DZAV_BUILD_BENCH=ON
//   cmake --build build-rel --target bench_scale_history
//   QT_QPA_PLATFORM=offscreen build-rel/bench/scale/bench_scale_history            # the table
//   QT_QPA_PLATFORM=offscreen build-rel/bench/scale/bench_scale_history 10000      # its rows for these sizes
//   QT_QPA_PLATFORM=offscreen build-rel/bench/scale/bench_scale_history room 10000 # one run, raw figures
//
// Each size is set beside the small case (the first page alone) of the same mode: RSS per message held is
// (RSS at N - RSS at the first page) / (N - one page), and the room's cost is that of the room less that of
// the plain list. Targets: the room holds at most 1 KiB a message more than the plain list; a page cycle
// deep in history near that of the first pages; no UI-thread stretch over 16 ms during the burst.
#include "api.h"
#include "benchroom.h"
#include "imageloader.h"
#include "livesocket.h"
#include "plaintimeline.h"
#include "records.h"
#include "roomscreenstate.h"
#include "sessionfixture.h"
#include "testhelpers.h"
#include "testimages.h"
#include "testservice.h"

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
#include <malloc.h>

Q_IMPORT_QML_PLUGIN(Zav_RoomPlugin)
Q_IMPORT_QML_PLUGIN(Zav_UiPlugin)

using namespace zav;
using namespace zav::test;
using namespace zav::bench;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kBurst = 1000;
constexpr int kBurstIntervalMs = 10; // 100 a second
// The page cycle is averaged over this many pages: the first ones for the small case, the last ones for
// the size.
constexpr int kCyclePages = 16;

qint64 statusKiB(const char *field)
{
    QFile f(u"/proc/self/status"_s);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const auto &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    return -1;
}

// RSS with the allocator's free pages given back, so both modes count what they hold, not what they freed.
qint64 heldKiB()
{
    malloc_trim(0);
    return statusKiB("VmRSS:");
}

struct Figures
{
    qint64 smallKiB = 0; // the first page shown
    qint64 heldKiB = 0; // every message paged in
    int held = 0; // messages in the model
    double firstCycleMs = 0; // mean page cycle over the first pages
    double lastCycleMs = 0; // mean page cycle over the last pages
    double longestStretchMs = 0; // longest UI-thread stretch during the burst (0 when not run)
    double longestFrameMs = 0; // longest time between two frames during the burst
};

class Subject
{
public:
    virtual ~Subject() = default;
    virtual QQuickItem *list() = 0;
    virtual QAbstractItemModel *model() = 0;
    virtual void requestOlder() = 0;
    virtual bool done() = 0;
    virtual bool ready() = 0;
};

class Room : public Subject
{
public:
    explicit Room(QQuickView &view)
    {
        auto *component = new QQmlComponent(view.engine(), &view);
        component->setData("import Zav.Room\nRoomScreen {}\n", QUrl(u"qrc:/bench/Host.qml"_s));
        QObject *root = component->createWithInitialProperties({ { u"slug"_s, u"r"_s },
            { u"roomName"_s, u"Bench"_s }, { u"emojiPalette"_s, QVariantList { u"🔥"_s, u"💀"_s } } });
        view.setContent(component->url(), component, root);
        m_state = root->property("roomState").value<RoomScreenState *>();
        m_list = root->findChild<QQuickItem *>(u"timeline"_s);
    }
    QQuickItem *list() override { return m_list; }
    QAbstractItemModel *model() override { return m_state->model(); }
    void requestOlder() override { m_state->loadMore(); }
    bool done() override { return m_state->noMore(); }
    bool ready() override { return m_state->listening() && m_state->model()->rowCount() > kPage; }

private:
    RoomScreenState *m_state = nullptr;
    QQuickItem *m_list = nullptr;
};

class Baseline : public Subject
{
public:
    explicit Baseline(QQuickView &view)
        : m_plain(view)
    {
        m_plain.listen();
    }
    QQuickItem *list() override { return m_plain.list(); }
    QAbstractItemModel *model() override { return m_plain.model(); }
    void requestOlder() override { m_plain.requestOlder(); }
    bool done() override { return m_plain.done(); }
    bool ready() override { return m_plain.listening() && m_plain.model()->rowCount() >= kPage; }

private:
    PlainTimeline m_plain;
};

// One older page: asked for with the view at the top, as a reader scrolling back would, and done once the
// next frame is on screen.
double pageCycle(QQuickView &view, Subject &subject)
{
    QElapsedTimer clock;
    clock.start();
    const int before = subject.model()->rowCount();
    QMetaObject::invokeMethod(subject.list(), "positionViewAtBeginning");
    subject.requestOlder();
    if (!waitFor([&] { return subject.model()->rowCount() > before || subject.done(); }, 20000))
        qWarning("a page timed out");
    QSignalSpy frame(&view, &QQuickWindow::frameSwapped);
    view.update();
    frame.wait(1000);
    return clock.nsecsElapsed() / 1e6;
}

// 1,000 live messages at 100 a second, the view at the end: the longest stretch the UI thread was busy,
// seen as the longest gap between the ticks of a 1-ms timer, and the longest time between two frames.
void burst(QQuickView &view, Subject &subject, TestService &svc, qint64 firstId, Figures &f)
{
    QMetaObject::invokeMethod(subject.list(), "positionViewAtEnd");
    QTest::qWait(200);
    StallMeter stalls;
    LongestGap frames;
    const auto onFrame
        = QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&frames] { frames.tick(); });
    int arrived = 0;
    const auto onArrival = QObject::connect(subject.model(), &QAbstractItemModel::rowsInserted, &view,
        [&](const QModelIndex &, int first, int last) { arrived += last - first + 1; });
    int sent = 0;
    QTimer sender;
    sender.setTimerType(Qt::PreciseTimer);
    QObject::connect(&sender, &QTimer::timeout, &view, [&] {
        QJsonObject m = record(firstId + sent);
        m.insert("type"_L1, u"message"_s);
        svc.pushText(QString::fromUtf8(QJsonDocument(m).toJson(QJsonDocument::Compact)));
        if (++sent == kBurst)
            sender.stop();
    });
    sender.start(kBurstIntervalMs);
    // A frame is asked for all along, so a long gap between frames is the UI thread's doing.
    QTimer animate;
    QObject::connect(&animate, &QTimer::timeout, &view, [&] { view.update(); });
    animate.start(16);
    if (!waitFor([&] { return arrived >= kBurst; }, kBurst * kBurstIntervalMs + 60000))
        qWarning("burst timed out: %d of %d", arrived, kBurst);
    animate.stop();
    stalls.stop();
    f.longestStretchMs = stalls.longestMs();
    f.longestFrameMs = frames.longestMs();
    for (const auto &c : { onFrame, onArrival })
        QObject::disconnect(c);
}

Figures run(bool room, int total, bool withBurst)
{
    SessionFixture session;
    session.startSession({ .signedIn = true });
    TestService &svc = *session.svc;
    svc.acceptSockets();
    svc.on("GET", u"/group/r/history"_s, [total](const Recorded &r) {
        const qint64 before = r.query.startsWith(u"before="_s) ? r.query.mid(7).toLongLong() : total + 1;
        return Reply::json(200, QJsonObject { { "messages"_L1, pageBefore(before) } });
    });
    svc.on("GET", u"/group/photo/p.png"_s, image(png(400, 300)));
    svc.on("GET", u"/group/rooms"_s, Reply::json(200, R"({"rooms":[{"slug":"r","name_ro":"Bench"}]})"));

    QQuickView view;
    view.engine()->addImportPath(u"qrc:/"_s);
    images::installImageLoader(view.engine());
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(420, 700);
    std::unique_ptr<Subject> subject;
    if (room)
        subject = std::make_unique<Room>(view);
    else
        subject = std::make_unique<Baseline>(view);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        qWarning("window not exposed");
    if (!waitFor([&] { return subject->ready(); }, 20000))
        qWarning("first page timed out");
    QTest::qWait(300);

    Figures f;
    f.smallKiB = heldKiB();
    QList<double> cycles;
    while (!subject->done())
        cycles << pageCycle(view, *subject);
    QTest::qWait(300);
    // The room's first row is its top indicator.
    f.held = subject->model()->rowCount() - (room ? 1 : 0);
    f.heldKiB = heldKiB();
    const auto mean = [](QList<double> values) {
        double sum = 0;
        for (double v : values)
            sum += v;
        return values.isEmpty() ? 0 : sum / values.size();
    };
    f.firstCycleMs = mean(cycles.mid(0, kCyclePages));
    f.lastCycleMs = mean(cycles.mid(std::max<qsizetype>(0, cycles.size() - kCyclePages)));
    if (withBurst)
        burst(view, *subject, svc, total + 1, f);
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3) {
        QGuiApplication app(argc, argv);
        const Figures f = run(QByteArray(argv[1]) == "room", QByteArray(argv[2]).toInt(),
            argc > 3 && QByteArray(argv[3]) == "burst");
        printf("%lld %lld %d %f %f %f %f\n", f.smallKiB, f.heldKiB, f.held, f.firstCycleMs, f.lastCycleMs,
            f.longestStretchMs, f.longestFrameMs);
        return 0;
    }
    QCoreApplication app(argc, argv);
    const auto measure = [&](const char *mode, int total, bool withBurst) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList args { QString::fromLatin1(mode), QString::number(total) };
        if (withBurst)
            args << u"burst"_s;
        p.start(QCoreApplication::applicationFilePath(), args);
        p.waitForFinished(-1);
        const auto parts = QString::fromUtf8(p.readAllStandardOutput()).trimmed().split(u' ');
        Figures f;
        if (parts.size() == 7)
            f = { parts[0].toLongLong(), parts[1].toLongLong(), parts[2].toInt(), parts[3].toDouble(),
                parts[4].toDouble(), parts[5].toDouble(), parts[6].toDouble() };
        else
            fprintf(stderr, "%s %d gave no figures\n", mode, total);
        return f;
    };
    QFile load(u"/proc/loadavg"_s);
    load.open(QIODevice::ReadOnly);
    printf("load average at start: %s", load.readAll().constData());
    printf("%8s  %-9s %10s %10s %12s %12s %12s\n", "messages", "mode", "RSS KiB", "KiB/msg", "cycle ms",
        "first pages", "ratio");
    QList<int> sizes { 1000, 10000, 50000 };
    if (argc == 2) {
        sizes.clear();
        for (const auto &size : QByteArray(argv[1]).split(','))
            sizes << size.toInt();
    }
    for (const int total : std::as_const(sizes)) {
        // The modes alternate, so the machine's other load falls on both.
        const bool withBurst = total == 1000;
        const Figures base = measure("baseline", total, withBurst);
        const Figures room = measure("room", total, withBurst);
        const auto perMessage = [](const Figures &f) {
            return f.held > kPage ? double(f.heldKiB - f.smallKiB) / (f.held - kPage) : 0;
        };
        for (const auto &[name, f] : { std::pair { "baseline", base }, std::pair { "room", room } })
            printf("%8d  %-9s %10lld %10.3f %12.2f %12.2f %12.2f\n", total, name, f.heldKiB, perMessage(f),
                f.lastCycleMs, f.firstCycleMs, f.firstCycleMs > 0 ? f.lastCycleMs / f.firstCycleMs : 0);
        printf("%8d  room holds %.3f KiB a message more than the plain list (target <= 1); page cycle "
               "%.2fx the list's\n",
            total, perMessage(room) - perMessage(base),
            base.lastCycleMs > 0 ? room.lastCycleMs / base.lastCycleMs : 0);
        if (withBurst)
            printf("burst of %d at 100/s at the end: longest UI-thread stretch %.1f ms (list %.1f), longest "
                   "frame gap %.1f ms (list %.1f); target: no stretch over 16 ms\n",
                kBurst, room.longestStretchMs, base.longestStretchMs, room.longestFrameMs,
                base.longestFrameMs);
        fflush(stdout);
    }
    load.seek(0);
    printf("load average at end: %s", load.readAll().constData());
    return 0;
}
