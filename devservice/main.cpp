// zav-devservice: a small, persistent stand-in for the community service, for the demo and the tests.
#include "admin.h"
#include "chatter.h"
#include "service.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

using namespace zav::dev;

namespace {

// The handler writes to [1] and the event loop watches [0]. It is global because a signal handler
// gets no context argument.
int g_signalPipe[2] = { -1, -1 };

// Only writes one byte, because write may be called from a signal handler and
// QCoreApplication::quit may not. The result has nowhere to go, so it is just kept from raising a
// warning.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the event loop normally, so that the run file is removed and sanitizers report.
void quitOnSignals(QCoreApplication &app)
{
    // Without the pair no handler is installed, and both signals keep their default action.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return;
    // The notifier fires inside the event loop, where calling quit is allowed. The byte is never
    // read back, since the first activation already ends the loop.
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] { app.quit(); });
    // Installed last, so that the descriptors exist before a signal can reach onSignal.
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

// Flushes after each line because stdout is fully buffered when it is a pipe or file, and a reader
// waiting for the listening line would otherwise see nothing while serve runs.
void out(const QString &line)
{
    std::fprintf(stdout, "%s\n", qPrintable(line));
    std::fflush(stdout);
}

void err(const QString &line)
{
    std::fprintf(stderr, "zav-devservice: %s\n", qPrintable(line));
}

// Runs until the event loop ends and returns its status, or returns 1 when the port cannot be
// opened.
int serve(const DataDir &dir, Store &store, quint16 port, bool chatter, double timeScale)
{
    Service service(dir, store);
    // Set before listen, so that the scale is in place when the first connection arrives.
    service.setTimeScale(timeScale);
    QString error;
    if (!service.listen(port, &error)) {
        err(QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(port).arg(error));
        return 1;
    }
    // Prints service.port() and not the requested port, which may be 0 and then tells the reader
    // nothing.
    out(QStringLiteral("listening on https://127.0.0.1:%1").arg(service.port()));
    out(QStringLiteral("CA certificate: %1").arg(dir.caFile()));
    // Declared after service and therefore destroyed before it: Chatter holds a reference to the
    // service.
    std::unique_ptr<Chatter> members;
    if (chatter)
        members = std::make_unique<Chatter>(service);
    const int status = QCoreApplication::exec();
    QFile::remove(dir.runFile());
    return status;
}

// Tries the running service first and returns the exit status: 0 when done, 1 when the command
// failed, 2 when no service is running. The code command never gives 2, because it falls back to
// the store.
int runCommand(const DataDir &dir, Store &store, const QString &name, const QJsonObject &arguments)
{
    QJsonObject answer;
    const CommandResult result = sendCommand(dir, name, arguments, &answer);
    if (result == CommandResult::NotRunning && name == QLatin1String("code")) {
        // A code needs no running service: it waits in the database for the claim.
        const Outcome created = createCode(store, arguments.value("user").toString());
        if (created.failed()) {
            err(created.body.toObject().value("detail").toString());
            return 1;
        }
        // From here on the fallback looks like an answer from the service, so the printing below
        // reads the same user and code keys in both cases.
        answer = created.body.toObject();
    } else if (result != CommandResult::Done) {
        err(answer.value("detail").toString());
        return result == CommandResult::NotRunning ? 2 : 1;
    }
    if (name == QLatin1String("code")) {
        out(QStringLiteral("pairing code for %1, valid for 5 minutes:").arg(answer.value("user").toString()));
        // Kept alone on the last line, as the help text promises, so that a script can pick it
        // out.
        out(answer.value("code").toString());
    } else {
        out(QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact)));
    }
    return 0;
}

// A one-shot command ends the process at once, its answer printed: tearing down Qt's network thread and
// the TLS library at exit raced now and then (a double free under ASan right after a service restart), and
// a command holds nothing that needs an orderly end (its database writes are committed).
int command(const DataDir &dir, Store &store, const QString &name, const QJsonObject &arguments)
{
    // This function never returns; the int return type only lets main write "return command(...)".
    const int status = runCommand(dir, store, name, arguments);
    // _Exit runs no destructors and need not flush stdio buffers, so pending output has to be
    // pushed out first.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

} // namespace

// Checks the options, prepares the data directory, then picks the command by the first positional
// argument. Bad usage ends with 64; other failures use the statuses of serve and runCommand, or 1
// when preparing fails.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zav-devservice"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Local development service for the Z.A.V. desktop client.\n\n"
        "Commands:\n"
        "  serve [--port N] [--chatter]   run the service (the default; --port 0 picks a free port)\n"
        "  init                           create the data directory, database and certificates; prints the "
        "CA path\n"
        "  code [--user NAME]             print a new pairing code (last line: the six digits)\n"
        "  say ROOM TEXT [--as NAME]      post a message as NAME (default Zav)\n"
        "  system ROOM TEXT               post a system notice\n"
        "  delete ROOM ID                 delete a message\n"
        "  ban NAME                       forbid NAME to write\n"
        "  revoke NAME                    invalidate NAME's device tokens"));
    parser.addHelpOption();
    const QCommandLineOption dataOption(QStringLiteral("data"), QStringLiteral("Data directory."),
        QStringLiteral("DIR"),
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
            + QStringLiteral("/zav-devservice"));
    const QCommandLineOption portOption(QStringLiteral("port"),
        QStringLiteral("Port on 127.0.0.1 (0: any free port)."), QStringLiteral("N"), QStringLiteral("8443"));
    const QCommandLineOption chatterOption(
        QStringLiteral("chatter"), QStringLiteral("Simulated members talk."));
    const QCommandLineOption userOption(QStringLiteral("user"), QStringLiteral("User of the pairing code."),
        QStringLiteral("NAME"), QStringLiteral("demo"));
    const QCommandLineOption asOption(QStringLiteral("as"), QStringLiteral("Author of a message."),
        QStringLiteral("NAME"), QStringLiteral("Zav"));
    // For the tests of the connection deadlines, which would otherwise take tens of seconds.
    QCommandLineOption timeScaleOption(QStringLiteral("time-scale"),
        QStringLiteral("Multiplies the connection deadlines."), QStringLiteral("FACTOR"),
        QStringLiteral("1"));
    timeScaleOption.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOptions({ dataOption, portOption, chatterOption, userOption, asOption, timeScaleOption });
    parser.addPositionalArgument(
        QStringLiteral("command"), QStringLiteral("serve, init, code, say, system, delete, ban, revoke"));
    // Exits the process by itself for --help and for unknown options.
    parser.process(app);

    const QStringList args = parser.positionalArguments();
    const QString name = args.value(0, QStringLiteral("serve"));
    const auto usage = [](const QString &text) {
        err(QStringLiteral("usage: zav-devservice %1").arg(text));
        return 64;
    };
    // The range check protects the cast to quint16 below: 65536 would wrap to 0, which means any
    // free port. It applies to each command, not just serve.
    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port > 65535)
        return usage(QStringLiteral("serve --port N (0 to 65535)"));

    bool scaleOk = false;
    const double timeScale = parser.value(timeScaleOption).toDouble(&scaleOk);
    if (!scaleOk || !(timeScale > 0) || timeScale > 1)
        return usage(QStringLiteral("serve --time-scale FACTOR (above 0, at most 1)"));

    const DataDir dir { QDir(parser.value(dataOption)).absolutePath() };
    Store store;
    QString error;
    // Runs for every command, which is why init below only has to print paths.
    if (!dir.prepare(store, &error)) {
        err(error);
        return 1;
    }

    if (name == QLatin1String("serve")) {
        // Only serve runs an event loop that can react to the notifier; the other commands keep
        // the default signal actions.
        quitOnSignals(app);
        return serve(dir, store, quint16(port), parser.isSet(chatterOption), timeScale);
    }
    if (name == QLatin1String("init")) {
        out(QStringLiteral("data directory: %1").arg(dir.path));
        out(dir.caFile());
        return 0;
    }
    if (name == QLatin1String("code"))
        return command(dir, store, name, { { "user", parser.value(userOption) } });
    if (name == QLatin1String("say") || name == QLatin1String("system")) {
        if (args.size() < 3)
            return usage(name + QStringLiteral(" ROOM TEXT"));
        // Everything after the room is joined with spaces, so the text needs no quotes: "say
        // general hello all" sends "hello all".
        return command(dir, store, name,
            { { "room", args[1] }, { "text", args.mid(2).join(QChar(' ')) },
                { "user", parser.value(asOption) } });
    }
    if (name == QLatin1String("delete")) {
        bool ok = false;
        // A missing argument reads as an empty string, which fails to parse, so this is fine ahead
        // of the size check.
        const qint64 id = args.value(2).toLongLong(&ok);
        if (args.size() != 3 || !ok)
            return usage(QStringLiteral("delete ROOM ID"));
        return command(dir, store, name, { { "room", args[1] }, { "id", id } });
    }
    if (name == QLatin1String("ban") || name == QLatin1String("revoke")) {
        if (args.size() != 2)
            return usage(name + QStringLiteral(" NAME"));
        return command(dir, store, name, { { "user", args[1] } });
    }
    return usage(QStringLiteral("[serve|init|code|say|system|delete|ban|revoke] ... (see --help)"));
}
