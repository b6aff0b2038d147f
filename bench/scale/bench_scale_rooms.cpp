// Room-list scale benchmark: the real rooms screen with 5, 100 and 1,000 rooms from the TestService, each
// figure beside the 5-room case of the same run. Every start is a process of its own (the service lives
// in the driver), so RSS and start-up are that list's alone, and the sizes take turns.
//
// Usage (a Release build without sanitizers; timings are meaningless otherwise):
//   cmake --build build-rel --target bench_scale_rooms
//   QT_QPA_PLATFORM=offscreen build-rel/bench/scale/bench_scale_rooms      # ZAV_BENCH_RUNS rounds (5)
// Figures per size, medians of the rounds:
//   start   exec to the first frame that shows the whole list's first screen (ms)
//   poll    one room-list poll with a third of the counts changed: the longest the UI thread was busy in
//           one go from the request to the frame that shows it, and the sum of its busy stretches (ms)
//   rss     resident memory with the list shown, after the polls (MiB)
//   key     one keystroke in the room switcher's filter that every room answers: the longest busy stretch
//           until the frame that shows it (ms)
// Goal: no busy stretch over 16 ms; RSS at most 2 MiB more per 1,000 rooms than the 5-room list.
#include "api.h"
#include "qmlhost.h"
#include "roomlistmodel.h"
#include "roomsscreenstate.h"
#include "sessionfixture.h"
#include "testhelpers.h"
#include "testservice.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>
#include <functional>

Q_IMPORT_QML_PLUGIN(Zav_RoomsPlugin)
Q_IMPORT_QML_PLUGIN(Zav_RoomPlugin)
Q_IMPORT_QML_PLUGIN(Zav_UiPlugin)

using namespace zav;
using namespace zav::test;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kSizes[] = { 5, 100, 1000 };
constexpr int kPolls = 7;
constexpr int kKeys = 7;

int rounds()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("ZAV_BENCH_RUNS", &ok);
    return ok && n > 0 ? n : 5;
}

// The list the service answers with on its `generation`-th request: a third of the rooms see their
// online count move on each poll, one room a new mention, every tenth room is locked.
QJsonObject roomList(int count, int generation)
{
    QJsonArray rooms;
    for (int i = 0; i < count; ++i) {
        const int moved = i % 3 == 0 ? generation : 0;
        rooms.append(QJsonObject { { "slug"_L1, u"camera-%1"_s.arg(i) },
            { "name_ro"_L1, u"Camera %1 — discuții și poze"_s.arg(i) }, { "locked"_L1, i % 10 == 9 },
            { "pings"_L1, i == (generation % count) ? generation : i % 4 },
            { "online"_L1, (i + moved) % 17 } });
    }
    return { { "rooms"_L1, rooms }, { "reactions"_L1, QJsonArray { u"🔥"_s, u"💀"_s, u"😂"_s } } };
}

// The UI thread's busy stretches: from waking in the event loop to going back to sleep in it.
class BusyMeter
{
public:
    BusyMeter()
    {
        auto *dispatcher = QAbstractEventDispatcher::instance();
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher, [this] {
            if (m_since < 0)
                m_since = m_clock.nsecsElapsed();
        });
        QObject::connect(
            dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, [this] { close(); });
        m_clock.start();
    }
    void reset()
    {
        m_longest = m_total = 0;
        m_since = m_clock.nsecsElapsed();
    }
    // The stretch still open counts up to now.
    double longestMs()
    {
        close();
        return m_longest / 1e6;
    }
    double totalMs()
    {
        close();
        return m_total / 1e6;
    }

private:
    void close()
    {
        if (m_since < 0)
            return;
        const qint64 stretch = m_clock.nsecsElapsed() - m_since;
        m_longest = std::max(m_longest, stretch);
        m_total += stretch;
        m_since = -1;
    }

    QElapsedTimer m_clock;
    qint64 m_since = -1;
    qint64 m_longest = 0;
    qint64 m_total = 0;
};

qint64 rssKiB()
{
    QFile f(u"/proc/self/status"_s);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const auto &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? -1 : v.at(v.size() / 2);
}

struct Figures
{
    double startMs = -1;
    double pollLongestMs = -1;
    double pollTotalMs = -1;
    double rssMiB = -1;
    double keyLongestMs = -1;
    double keyTotalMs = -1;
};

// One client start against the driver's service at `origin` with `count` rooms; the figures on stdout.
int client(const QString &origin, int count, const QElapsedTimer &sinceExec)
{
    SessionFixture session;
    session.startSession({ .signedIn = true, .scriptedService = false });
    Api::base = origin;

    BusyMeter busy;
    QmlHost host;
    QQuickWindow &view = *host.window();
    int frames = 0;
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&] { ++frames; });
    const auto nextFrame = [&] {
        const int seen = frames;
        view.update();
        return waitFor([&] { return frames > seen; }, 5000);
    };
    QQuickItem *screen = host.show(QUrl(u"qrc:/Zav/Rooms/RoomsScreen.qml"_s), {}, { 1100, 720 });
    auto *state = screen->property("screenState").value<RoomsScreenState *>();
    auto *list = screen->findChild<QQuickItem *>(u"roomList"_s);
    Figures f;
    if (!waitFor([&] { return list->property("count").toInt() == count; }, 20000) || !nextFrame()) {
        std::fprintf(stderr, "the list of %d rooms never showed\n", count);
        return 1;
    }
    f.startMs = sinceExec.nsecsElapsed() / 1e6;
    // The open room settles (its page, its socket) before the list is measured.
    waitFor([&] { return screen->property("room").value<QQuickItem *>() != nullptr; }, 5000);
    QTest::qWait(300);

    QList<double> longest, total;
    for (int i = 0; i < kPolls; ++i) {
        bool ended = false;
        const auto onEnd
            = QObject::connect(state, &RoomsScreenState::loadEnded, &view, [&] { ended = true; });
        busy.reset();
        QTimer::singleShot(0, state, &RoomsScreenState::reloadQuietly);
        waitFor([&] { return ended; }, 5000);
        nextFrame();
        longest << busy.longestMs();
        total << busy.totalMs();
        QObject::disconnect(onEnd);
    }
    f.pollLongestMs = median(longest);
    f.pollTotalMs = median(total);
    QTest::qWait(200);
    f.rssMiB = rssKiB() / 1024.0;

    QTest::keyClick(&view, Qt::Key_K, Qt::ControlModifier);
    QQuickItem *search = nullptr;
    if (!waitFor(
            [&] {
                search = screen->window()->activeFocusItem();
                return search && search->objectName() == "switcherSearch"_L1;
            },
            5000)) {
        std::fprintf(stderr, "the room switcher did not open\n");
        return 1;
    }
    nextFrame();
    longest.clear();
    total.clear();
    for (int i = 0; i < kKeys; ++i) {
        // The letter every name holds, then taking it back: each keystroke shows the whole list again.
        for (const Qt::Key key : { Qt::Key_A, Qt::Key_Backspace }) {
            busy.reset();
            QTimer::singleShot(0, &view, [&view, key] { QTest::keyClick(&view, key); });
            QTest::qWait(0);
            nextFrame();
            if (key == Qt::Key_A) {
                longest << busy.longestMs();
                total << busy.totalMs();
            }
        }
    }
    f.keyLongestMs = median(longest);
    f.keyTotalMs = median(total);
    std::printf("%.2f %.2f %.2f %.2f %.2f %.2f\n", f.startMs, f.pollLongestMs, f.pollTotalMs, f.rssMiB,
        f.keyLongestMs, f.keyTotalMs);
    return 0;
}

// Starts one client with `count` rooms against a fresh service and reads its figures.
std::optional<Figures> measure(const QString &self, int count)
{
    TestService svc;
    int generation = 0;
    svc.on("GET", u"/group/rooms"_s,
        [&](const Recorded &) { return Reply::json(200, roomList(count, ++generation)); });
    svc.on("GET", u"/group/camera-0/history"_s,
        Reply::json(200, QJsonObject { { "messages"_L1, QJsonArray() } }));
    QProcess p;
    // The plain event dispatcher tells when it wakes and when it goes back to sleep on every pass; the GLib
    // one does not, and the busy stretches could not be seen.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_NO_GLIB"_s, u"1"_s);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(self, { u"client"_s, svc.origin(), QString::number(count) });
    if (!waitFor([&] { return p.state() == QProcess::NotRunning; }, 120000)) {
        p.kill();
        p.waitForFinished();
    }
    const QList<QByteArray> parts = p.readAllStandardOutput().trimmed().split(' ');
    if (p.exitCode() != 0 || parts.size() != 6)
        return std::nullopt;
    Figures f;
    f.startMs = parts[0].toDouble();
    f.pollLongestMs = parts[1].toDouble();
    f.pollTotalMs = parts[2].toDouble();
    f.rssMiB = parts[3].toDouble();
    f.keyLongestMs = parts[4].toDouble();
    f.keyTotalMs = parts[5].toDouble();
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    QElapsedTimer sinceExec;
    sinceExec.start();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 4 && qstrcmp(argv[1], "client") == 0) {
        QGuiApplication app(argc, argv);
        return client(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt(), sinceExec);
    }
    QCoreApplication app(argc, argv);
    const QString self = QCoreApplication::applicationFilePath();
    QMap<int, QList<Figures>> runs;
    bool failed = false;
    for (int r = 0; r < rounds(); ++r) {
        for (const int count : kSizes) {
            const auto f = measure(self, count);
            failed = failed || !f;
            if (f)
                runs[count] << *f;
        }
    }
    const auto med = [&](int count, double Figures::*field) {
        QList<double> v;
        for (const Figures &f : runs.value(count))
            v << f.*field;
        return median(v);
    };
    std::printf(
        "room list, median of %d rounds; in brackets the ratio to 5 rooms (RSS: the difference)\n", rounds());
    std::printf("%-6s %16s %16s %16s %18s %16s %16s\n", "rooms", "start ms", "poll max ms", "poll sum ms",
        "rss MiB", "key max ms", "key sum ms");
    for (const int count : kSizes) {
        std::printf("%-6d", count);
        for (double Figures::*field : { &Figures::startMs, &Figures::pollLongestMs, &Figures::pollTotalMs }) {
            const double v = med(count, field);
            std::printf(" %8.1f (%4.2fx)", v, v / med(kSizes[0], field));
        }
        const double rss = med(count, &Figures::rssMiB);
        std::printf(" %8.1f (%+6.2f)", rss, rss - med(kSizes[0], &Figures::rssMiB));
        for (double Figures::*field : { &Figures::keyLongestMs, &Figures::keyTotalMs }) {
            const double v = med(count, field);
            std::printf(" %8.1f (%4.2fx)", v, v / med(kSizes[0], field));
        }
        std::printf("\n");
    }
    // Past a window's worth of rooms only the records grow; below it, each new row built adds to the figure.
    const double slope = (med(1000, &Figures::rssMiB) - med(100, &Figures::rssMiB)) / 0.9;
    std::printf("RSS from 100 to 1,000 rooms: %+.2f MiB per 1,000 rooms\n", slope);
    std::printf("max: the longest the UI thread was busy in one go (goal <= 16 ms); sum: all its busy time\n"
                "from the request or key to the frame that shows it. RSS goal: <= +2 MiB per 1,000 rooms\n");
    return failed ? 1 : 0;
}
