// Long runs of an open room against the real development service, for what a test cannot wait for:
//   zav-soak restarts [N]             kill and restart the service N times (default 50), members posting in
//                                     between; after each restart the room must be live and match the
//                                     service's history.
//   zav-soak chatter [SECONDS] [RATE] a room open against `serve --chatter` with members posting RATE
//                                     messages a second besides (default 600 s, 20/s); prints RSS after
//                                     warm-up and at the end, open descriptors, live objects and timers.
// Exit status 0 when every check held.
#include "api.h"
#include "awaitsync.h"
#include "devserviceprocess.h"
#include "durations.h"
#include "roomscreenstate.h"
#include "sessionfixture.h"
#include "testhelpers.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QMutex>
#include <QProcess>
#include <QSet>
#include <QTest>

#include <cstdio>

// Qt's object hooks (what debugging tools use): every QObject made and destroyed passes through them, so
// live objects and their running timers can be counted without knowing who made them.
extern quintptr Q_CORE_EXPORT qtHookData[];

using namespace zav;
using zav::test::awaitSync;
using zav::test::idsOf;
using zav::test::SessionFixture;
using zav::test::waitFor;

namespace {

// Positions in qtHookData that trackObjects() writes to. They have to agree with the layout inside
// Qt; the compiler cannot check that, and a wrong one would overwrite some other entry.
enum HookIndex
{
    AddQObject = 3,
    RemoveQObject = 4,
};

// Guards the set's contents, since QObjects are made and destroyed in other threads too.
QMutex g_objectsMutex;
// Allocated once and never deleted, so hooks that still run while the program shuts down find a
// valid set.
QSet<QObject *> *g_objects = nullptr;

// Runs inside the QObject constructor, in whichever thread makes the object. The object is not
// fully built yet, so only its address is kept. Creating a QObject in here would call the hook
// again and deadlock on the mutex.
void addObject(QObject *o)
{
    QMutexLocker lock(&g_objectsMutex);
    g_objects->insert(o);
}

// Runs during the object's destruction. Because it needs the mutex, an object that census() is
// looking at cannot finish being destroyed until the loop there is over.
void removeObject(QObject *o)
{
    QMutexLocker lock(&g_objectsMutex);
    g_objects->remove(o);
}

void trackObjects()
{
    // The set must exist before the hooks are installed, as they use the pointer without checking
    // it.
    g_objects = new QSet<QObject *>;
    qtHookData[AddQObject] = reinterpret_cast<quintptr>(&addObject);
    qtHookData[RemoveQObject] = reinterpret_cast<quintptr>(&removeObject);
}

// One snapshot of the process; chatter() subtracts two of them to see what grew. An rssKiB of 0
// means the figure could not be read.
struct Census
{
    qint64 rssKiB = 0;
    int fds = 0;
    int objects = 0;
    int timers = 0;
};

Census census()
{
    Census c;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const auto &line : status.readAll().split('\n')) {
            // From a line such as "VmRSS:   123456 kB", mid(6) drops the label, trimmed() the
            // padding, and the first word left is 123456.
            if (line.startsWith("VmRSS:"))
                c.rssKiB = line.mid(6).trimmed().split(' ').first().toLongLong();
        }
    }
    c.fds = int(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
    auto *dispatcher = QAbstractEventDispatcher::instance();
    // Held until the return, so nothing below may create or destroy a QObject in this thread: the
    // hook would wait for this same lock.
    QMutexLocker lock(&g_objectsMutex);
    c.objects = int(g_objects->size());
    for (QObject *o : std::as_const(*g_objects)) {
        // The dispatcher belongs to the calling thread and knows that thread's timers alone. So
        // `timers` covers one thread, while `objects` counts every thread.
        if (o->thread() == QThread::currentThread())
            c.timers += int(dispatcher->registeredTimers(o).size());
    }
    return c;
}

void print(const char *when, const Census &c)
{
    std::printf("%-10s rss %8lld KiB  fds %4d  objects %6d  timers %4d\n", when, c.rssKiB, c.fds, c.objects,
        c.timers);
    // Flushed at once so that progress of a long run shows even when stdout goes to a file or
    // pipe.
    std::fflush(stdout);
}

// Does by hand what the QML engine does for an element: properties first, then
// componentComplete(). Callers declare the room after the fixture and the service, so it is
// destroyed before them.
std::unique_ptr<RoomScreenState> openRoom()
{
    auto room = std::make_unique<RoomScreenState>();
    room->setSlug(QStringLiteral("general"));
    room->setRoomName(QStringLiteral("General"));
    room->componentComplete();
    return room;
}

// The service must already be running, since its origin, certificates and code are read here. The
// client is pointed at it before the code is claimed.
bool signIn(SessionFixture &fx, DevServiceProcess &service)
{
    fx.startSession({ .scriptedService = false });
    SessionFixture::useService(service.origin(), service.caCertificates());
    return awaitSync(Api::claimCode(service.code()));
}

int restarts(int rounds)
{
    SessionFixture fx;
    DevServiceProcess service;
    if (!service.start() || !signIn(fx, service)) {
        std::fprintf(stderr, "cannot start the service: %s\n", qPrintable(service.why()));
        return 1;
    }
    // Set after sign-in, which therefore runs unscaled, and before the room is created.
    durations::setScaleForTests(0.1);
    auto room = openRoom();
    if (!waitFor([&] { return room->listening() && !room->loading(); }, 30000)) {
        std::fprintf(stderr, "room never went live\n");
        return 1;
    }
    // The client learns the service's address only once, in signIn(), so each restart has to come
    // back on this port.
    const quint16 port = service.port();
    print("start", census());
    QElapsedTimer clock;
    clock.start();
    for (int round = 1; round <= rounds; ++round) {
        service.command({ "say", "general", QStringLiteral("înainte %1").arg(round), "--as", "ioana" });
        service.kill();
        // The room must notice the loss before the service returns; otherwise the wait for
        // connected() below could pass on the old connection.
        if (!waitFor([&] { return !room->connected(); }, 10000) || !service.start(port)) {
            std::fprintf(stderr, "round %d: restart failed: %s\n", round, qPrintable(service.why()));
            return 1;
        }
        service.command({ "say", "general", QStringLiteral("în pauză %1").arg(round), "--as", "maria" });
        QElapsedTimer back;
        back.start();
        if (!waitFor([&] { return room->listening() && room->connected(); }, 60000)) {
            std::fprintf(stderr, "round %d: room not live again\n", round);
            return 1;
        }
        // The check's own request runs under the client's (scaled) time limit: a slow answer is asked again.
        QList<qint64> served;
        // An exception leaves `served` empty, as does an empty answer, and either one leads to
        // another try, five at most.
        for (int tries = 0; tries < 5 && served.isEmpty(); ++tries) {
            try {
                for (const auto &m : awaitSync(Api::history(QStringLiteral("general"))))
                    served << m.id().value_or(0);
            } catch (const std::exception &) {
            }
        }
        if (served.isEmpty()) {
            std::fprintf(stderr, "round %d: the service's history could not be read\n", round);
            return 1;
        }
        const bool matches = waitFor(
            [&] {
                const auto ids = idsOf(*room->model());
                // The room may hold older records than the service returns, so only the tail is
                // compared: with 120 ids and 50 served, mid(70) gives the last 50. With fewer ids
                // than served, the position is negative, mid() returns the whole list, and the
                // sizes differ.
                return ids.mid(ids.size() - served.size()) == served;
            },
            10000);
        const auto ids = idsOf(*room->model());
        // Needed beside is_sorted(), which accepts equal neighbours: 5, 6, 6 is sorted, but its
        // set has two entries against three.
        const bool unique = QSet<qint64>(ids.begin(), ids.end()).size() == ids.size();
        if (!matches || !unique || !std::is_sorted(ids.begin(), ids.end())) {
            std::fprintf(stderr, "round %d: timeline differs from the service (matches %d, unique %d)\n",
                round, matches, unique);
            return 1;
        }
        std::printf("round %2d: live again after %5lld ms, %lld records shown\n", round, back.elapsed(),
            qlonglong(ids.size()));
    }
    print("end", census());
    std::printf("%d restarts in %lld s, every one live again and matching the service\n", rounds,
        clock.elapsed() / 1000);
    return 0;
}

// Only a room still listening at the end decides the result; memory, descriptor, timer and object
// figures are printed for the reader to judge.
int chatter(int seconds, int rate)
{
    SessionFixture fx;
    DevServiceProcess service;
    if (!service.start(0, { QStringLiteral("--chatter") }) || !signIn(fx, service)) {
        std::fprintf(stderr, "cannot start the service: %s\n", qPrintable(service.why()));
        return 1;
    }
    auto room = openRoom();
    if (!waitFor([&] { return room->listening() && !room->loading(); }, 30000)) {
        std::fprintf(stderr, "room never went live\n");
        return 1;
    }
    // Members posting at the asked rate besides the service's own chatter: each post is one `say`.
    int posts = 0;
    int running = 0;
    QTimer poster;
    // A rate of 20 gives 50 ms. A rate below 1 counts as 1, and one above 1000 would divide down
    // to 0, so it is held at 1 ms.
    poster.setInterval(std::max(1, 1000 / std::max(1, rate)));
    QObject::connect(&poster, &QTimer::timeout, [&] {
        // A skipped tick is not made up later, so the real rate can be lower than asked; `posts`
        // counts the processes actually started.
        if (running > 8)
            return; // the machine is slower than the rate: do not pile up processes
        auto *p = new QProcess;
        ++running;
        QObject::connect(p, &QProcess::finished, [p, &running] {
            --running;
            // Deleted later because the process object is still emitting this signal.
            p->deleteLater();
        });
        p->start(QStringLiteral(ZAV_DEVSERVICE),
            { QStringLiteral("say"), QStringLiteral("general"), QStringLiteral("soak %1").arg(++posts),
                QStringLiteral("--as"), QStringLiteral("ioana"), QStringLiteral("--data"),
                service.dataDir() });
    });
    poster.start();
    // A tenth of the run but at least 10 s: 600 s gives 60, 50 s gives 10. With 10 s or less,
    // nothing remains to measure and the loop below is skipped.
    const int warmUp = std::max(10, seconds / 10);
    QTest::qWait(warmUp * 1000);
    const Census warm = census();
    print("warm-up", warm);
    QElapsedTimer clock;
    clock.start();
    Census last = warm;
    while (clock.elapsed() < qint64(seconds - warmUp) * 1000) {
        // Waits in slices of up to a minute, with events still handled, and prints after each. The
        // extra millisecond carries the last slice past the end.
        QTest::qWait(std::min<qint64>(60000, qint64(seconds - warmUp) * 1000 - clock.elapsed() + 1));
        last = census();
        print("running", last);
    }
    poster.stop();
    // Lets the last posts finish, so their process objects and pipes do not weigh on the final
    // census.
    waitFor([&] { return running == 0; }, 10000);
    const Census end = census();
    print("end", end);
    // From 200,000 KiB to 210,000 KiB is 5.0 %. An unread first figure gives 0 instead of a
    // division by zero.
    const double growth
        = warm.rssKiB > 0 ? 100.0 * double(end.rssKiB - warm.rssKiB) / double(warm.rssKiB) : 0;
    std::printf("%d posts by `say`, %lld records in the room, live %d; RSS growth after warm-up %.1f %%, fds "
                "%+d, timers %+d, objects %+d\n",
        posts, qlonglong(room->model()->messages().size()), room->listening(), growth, end.fds - warm.fds,
        end.timers - warm.timers, end.objects - warm.objects);
    return room->listening() ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    // Comes before the application object, so that it and all it creates are counted.
    trackObjects();
    QGuiApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        // Debug messages and warnings are dropped, which keeps them out of the figures.
        if (type >= QtCriticalMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    if (mode == QLatin1String("restarts"))
        return restarts(args.value(2, QStringLiteral("50")).toInt());
    if (mode == QLatin1String("chatter"))
        return chatter(
            args.value(2, QStringLiteral("600")).toInt(), args.value(3, QStringLiteral("20")).toInt());
    std::fprintf(stderr, "usage: zav-soak restarts [N] | chatter [SECONDS] [RATE]\n");
    // Differs from the 1 of a failed check, so a script can tell a wrong call from a failed run.
    return 64;
}
