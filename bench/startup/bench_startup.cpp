// Start-up benchmark: from exec to the first frame the window draws, for the client signed out and with
// a stored session, against a bare Material window with one list built in the same run. The modes take
// turns, five starts each after one unmeasured start of each, and the table gives the medians.
//
// Both marks are read from the scene graph's own timing log, so the programs carry no hook of their own:
// "up" when the render loop first runs (the GUI thread has done all it does before a frame), "shown" when
// the first frame has been drawn and handed to the window system (it adds the drawing of what the window
// holds; on a software renderer that is the larger and noisier part). It needs an X server, a private D-Bus
// session and an unlocked keyring, the same as the tests; bench/startup/run.sh provides them:
//   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DZAV_BUILD_TESTS=ON -DZAV_BUILD_BENCH=ON
//   cmake --build build-rel --target zav-desktop bench_startup bench_startup_baseline
//   bench/startup/run.sh build-rel
//   ZAV_BENCH_TRACE=1 bench/startup/run.sh build-rel    # one start of each, its phases stamped from exec
//   ZAV_BENCH_OTHER=$PWD/build-rel/bench/startup/bench_startup_baseline bench/startup/run.sh build-rel
//       # the baseline raced against itself: the spread of the per-run ratios on this machine
// Target: the client within 1.1x of the baseline, signed out and with a stored session.
#include "api.h"
#include "awaitsync.h"
#include "stores.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>

using namespace zav;
using namespace Qt::Literals::StringLiterals;

namespace {

// Five starts per program and mode, or ZAV_BENCH_RUNS when set (more to compare two builds on a busy
// machine).
int runs()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("ZAV_BENCH_RUNS", &ok);
    return ok && n > 0 ? n : 5;
}
constexpr int kFirstFrameLimitMs = 60000;

struct Start
{
    double up = -1; // the render loop's first pass: everything the GUI thread does before a frame is done
    double shown = -1; // the first frame drawn and handed to the window system
};

// Milliseconds from starting `program` to its first frame; negative numbers on failure.
//
// The threaded render loop logs a first pass ("rendered in 0ms") when the window is exposed, before any
// item is synchronised; the frame itself ends when the GUI thread, which waits for the whole of the
// first frame, logs "Frame prepared". The basic loop logs each frame from the GUI thread.
Start firstFrame(const QString &program)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_LOGGING_RULES"_s, u"qt.scenegraph.time.renderloop.debug=true"_s);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.setStandardOutputFile(QProcess::nullDevice());
    // waitForReadyRead() waits on the read channel only: left on stdout (discarded), every wait would run to
    // its timeout and the figures would come in steps of it.
    p.setReadChannel(QProcess::StandardError);
    QElapsedTimer timer;
    timer.start();
    p.start(program, {});
    QByteArray seen;
    Start start;
    while (timer.elapsed() < kFirstFrameLimitMs && p.state() != QProcess::NotRunning) {
        p.waitForReadyRead(5);
        seen += p.readAllStandardError();
        const double now = timer.nsecsElapsed() / 1e6;
        if (start.up < 0 && seen.contains("rendered in"))
            start.up = now;
        if (seen.contains("Frame prepared") || seen.contains("[gui thread] syncAndRender: frame rendered")) {
            start.shown = now;
            break;
        }
    }
    p.kill();
    p.waitForFinished();
    if (start.shown < 0)
        std::fprintf(stderr, "%s: no frame; its output:\n%s\n", qPrintable(program), seen.constData());
    return start;
}

// One start of `program` with its phases traced (ZAV_TRACE_STARTUP) beside the scene graph's log, each
// line stamped with the milliseconds since exec, and a moment after the first frame to see what follows.
void trace(const QString &program)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_LOGGING_RULES"_s, u"qt.scenegraph.time.renderloop.debug=true"_s);
    env.insert(u"ZAV_TRACE_STARTUP"_s, u"1"_s);
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setReadChannel(QProcess::StandardError);
    QElapsedTimer timer;
    timer.start();
    p.start(program, {});
    qint64 shownAt = -1;
    while (timer.elapsed() < kFirstFrameLimitMs && p.state() != QProcess::NotRunning
        && (shownAt < 0 || timer.elapsed() < shownAt + 1000)) {
        p.waitForReadyRead(5);
        while (p.canReadLine()) {
            const QByteArray line = p.readLine().trimmed();
            std::printf("%9.2f  %s\n", timer.nsecsElapsed() / 1e6, line.constData());
            if (shownAt < 0 && (line.contains("Frame prepared") || line.contains("frame rendered")))
                shownAt = timer.elapsed();
        }
    }
    p.kill();
    p.waitForFinished();
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

struct Row
{
    const char *name;
    QList<Start> baseline;
    QList<Start> client;
    QList<Start> other; // ZAV_BENCH_OTHER's starts, when set
    Start coldBaseline, coldClient; // the unmeasured first starts
};

// ZAV_BENCH_OTHER names another build of the client (an older one, say), started in the same rounds right
// after this one, so that two builds meet the same load.
QString other()
{
    return qEnvironmentVariable("ZAV_BENCH_OTHER");
}

Row measure(const char *name)
{
    Row row { name, {}, {}, {}, {}, {} };
    // One start of each before the measured ones, as a desktop starts a program it has run before: the first
    // start in a fresh HOME fills the caches the next ones read (Mesa's and Qt's compiled shaders, the
    // fonts), and the client, which draws more kinds of things, has more to fill. Shown apart, not dropped.
    row.coldBaseline = firstFrame(QStringLiteral(ZAV_BENCH_BASELINE));
    row.coldClient = firstFrame(QStringLiteral(ZAV_BENCH_CLIENT));
    if (!other().isEmpty())
        firstFrame(other());
    for (int i = 0, n = runs(); i < n; ++i) {
        row.baseline << firstFrame(QStringLiteral(ZAV_BENCH_BASELINE));
        row.client << firstFrame(QStringLiteral(ZAV_BENCH_CLIENT));
        if (!other().isEmpty())
            row.other << firstFrame(other());
    }
    return row;
}

double median(const QList<Start> &runs, double Start::*field)
{
    QList<double> v;
    for (const Start &s : runs)
        v << s.*field;
    return median(v);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The client's own names, so that the session written here is the one it finds.
    QCoreApplication::setOrganizationName(u"zav"_s);
    QCoreApplication::setApplicationName(u"zav-desktop"_s);
    if (!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS") || !qEnvironmentVariableIsSet("DISPLAY")) {
        std::fprintf(stderr, "run through bench/startup/run.sh: it needs X, D-Bus and a keyring\n");
        return 2;
    }
    Api::setStores(std::make_shared<SettingsPreferences>(), std::make_shared<KeychainCredentials>());

    // ZAV_BENCH_TRACE: one traced start of each program and mode instead of the table.
    const bool tracing = qEnvironmentVariableIsSet("ZAV_BENCH_TRACE");
    Api::setSession(std::nullopt, std::nullopt, std::nullopt);
    test::awaitSync(Api::_save());
    if (tracing) {
        std::printf("== baseline\n");
        trace(QStringLiteral(ZAV_BENCH_BASELINE));
        std::printf("== client, signed out\n");
        trace(QStringLiteral(ZAV_BENCH_CLIENT));
    }
    const Row signedOut = tracing ? Row {} : measure("signed out");

    Api::setSession(u"bench-token"_s, 1, u"bench"_s);
    test::awaitSync(Api::_save());
    if (tracing) {
        std::printf("== client, stored session\n");
        trace(QStringLiteral(ZAV_BENCH_CLIENT));
    }
    const Row stored = tracing ? Row {} : measure("stored session");

    Api::setSession(std::nullopt, std::nullopt, std::nullopt);
    test::awaitSync(Api::_save());

    if (tracing)
        return 0;
    bool failed = false;
    std::printf("exec to first frame, median of %d (ms)\n", runs());
    std::printf("%-16s %10s %10s %7s   %10s %10s %7s\n", "", "up: base", "client", "ratio", "shown: base",
        "client", "ratio");
    for (const Row &row : { signedOut, stored }) {
        failed = failed || row.coldBaseline.shown < 0 || row.coldClient.shown < 0;
        for (const QList<Start> *list : { &row.baseline, &row.client, &row.other })
            failed = failed
                || std::any_of(list->begin(), list->end(), [](const Start &s) { return s.shown < 0; });
        const double bu = median(row.baseline, &Start::up), cu = median(row.client, &Start::up);
        const double bs = median(row.baseline, &Start::shown), cs = median(row.client, &Start::shown);
        std::printf(
            "%-16s %10.1f %10.1f %7.2f   %10.1f %10.1f %7.2f\n", row.name, bu, cu, cu / bu, bs, cs, cs / bs);
    }
    // Each start beside the baseline's start just before it: the goal holds for every pair, not only the
    // median, and a busy machine shows as a spread here.
    std::printf("\nper run, client / baseline of the same pair\n%-6s %9s %9s   %9s %9s\n", "run", "out:up",
        "out:shown", "kept:up", "kept:shown");
    // The four ratios of each pair: signed out up and shown, stored session up and shown.
    const auto ratiosOf = [&](QList<Start> Row::*client, bool print) {
        std::array<QList<double>, 4> ratios;
        for (qsizetype i = 0; i < (signedOut.*client).size(); ++i) {
            const Start &o = (signedOut.*client)[i], &k = (stored.*client)[i];
            const double r[4] = { o.up / signedOut.baseline[i].up, o.shown / signedOut.baseline[i].shown,
                k.up / stored.baseline[i].up, k.shown / stored.baseline[i].shown };
            for (int j = 0; j < 4; ++j)
                ratios[j] << r[j];
            if (print)
                std::printf("%-6lld %9.2f %9.2f   %9.2f %9.2f\n", static_cast<long long>(i + 1), r[0], r[1],
                    r[2], r[3]);
        }
        return ratios;
    };
    const auto summary = [](const std::array<QList<double>, 4> &ratios) {
        const auto row = [&](const char *name, const std::function<double(const QList<double> &)> &of) {
            std::printf("%-6s", name);
            for (int k = 0; k < 4; ++k)
                std::printf(k == 2 ? "   %9.2f" : " %9.2f", of(ratios[k]));
            std::printf("\n");
        };
        row("min", [](const QList<double> &v) { return *std::min_element(v.begin(), v.end()); });
        row("median", [](const QList<double> &v) { return median(v); });
        row("worst", [](const QList<double> &v) { return *std::max_element(v.begin(), v.end()); });
    };
    summary(ratiosOf(&Row::client, true));
    if (!other().isEmpty()) {
        std::printf("\n%s / baseline of the same pair\n", qPrintable(other()));
        summary(ratiosOf(&Row::other, false));
    }
    std::printf("\nthe unmeasured first start of each (caches filled by it), client / baseline\n");
    for (const Row &row : { signedOut, stored })
        std::printf("%-16s up %.2f  shown %.2f\n", row.name, row.coldClient.up / row.coldBaseline.up,
            row.coldClient.shown / row.coldBaseline.shown);
    std::printf("up: the render loop's first pass; shown: the first frame drawn. target: ratio <= 1.10\n");
    return failed ? 1 : 0;
}
