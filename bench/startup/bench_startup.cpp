// Start-up benchmark: from exec to the first frame the window draws, for the client signed out and with
// a stored session, against a bare Material window with one list built in the same run. The modes take
// turns, five starts each, and the table gives the medians.
//
// The first frame is read from the scene graph's own timing log ("frame rendered in"), so the programs
// carry no hook of their own. It needs an X server, a private D-Bus session and an unlocked keyring, the
// same as the tests; bench/startup/run.sh provides them:
//   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DZAV_BUILD_TESTS=ON -DZAV_BUILD_BENCH=ON
//   cmake --build build-rel --target zav-desktop bench_startup bench_startup_baseline
//   bench/startup/run.sh build-rel
// Target: the client within 1.1x of the baseline, signed out and with a stored session.
#include "api.h"
#include "awaitsync.h"
#include "stores.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <cstdio>

using namespace zav;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kRuns = 5;
constexpr int kFirstFrameLimitMs = 60000;

// Milliseconds from starting `program` to its first rendered frame, or a negative number on failure.
double firstFrameMs(const QString &program)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_LOGGING_RULES"_s, u"qt.scenegraph.time.renderloop.debug=true"_s);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    p.start(program, {});
    QByteArray seen;
    double ms = -1;
    while (timer.elapsed() < kFirstFrameLimitMs && p.state() != QProcess::NotRunning) {
        p.waitForReadyRead(50);
        seen += p.readAllStandardError();
        if (seen.contains("rendered in")) {
            ms = timer.nsecsElapsed() / 1e6;
            break;
        }
    }
    p.kill();
    p.waitForFinished();
    if (ms < 0)
        std::fprintf(stderr, "%s: no frame; its output:\n%s\n", qPrintable(program), seen.constData());
    return ms;
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

struct Row
{
    const char *name;
    QList<double> baseline;
    QList<double> client;
};

Row measure(const char *name)
{
    Row row { name, {}, {} };
    for (int i = 0; i < kRuns; ++i) {
        row.baseline << firstFrameMs(QStringLiteral(ZAV_BENCH_BASELINE));
        row.client << firstFrameMs(QStringLiteral(ZAV_BENCH_CLIENT));
    }
    return row;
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

    Api::setSession(std::nullopt, std::nullopt, std::nullopt);
    test::awaitSync(Api::_save());
    const Row signedOut = measure("signed out");

    Api::setSession(u"bench-token"_s, 1, u"bench"_s);
    test::awaitSync(Api::_save());
    const Row stored = measure("stored session");

    Api::setSession(std::nullopt, std::nullopt, std::nullopt);
    test::awaitSync(Api::_save());

    bool failed = false;
    std::printf("exec to first frame, median of %d (ms)\n", kRuns);
    std::printf("%-16s %10s %10s %7s\n", "", "baseline", "client", "ratio");
    for (const Row &row : { signedOut, stored }) {
        for (const QList<double> *runs : { &row.baseline, &row.client })
            failed = failed || std::any_of(runs->begin(), runs->end(), [](double v) { return v < 0; });
        const double b = median(row.baseline), c = median(row.client);
        std::printf("%-16s %10.1f %10.1f %7.2f\n", row.name, b, c, c / b);
    }
    std::printf("target: ratio <= 1.10\n");
    return failed ? 1 : 0;
}
