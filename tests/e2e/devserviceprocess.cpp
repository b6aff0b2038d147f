/*
 * Runs the service binary as a child process for the tests and drives it through its command line.
 * start() launches it over the temporary directory and learns the port from its standard output;
 * command() and code() run the same binary as separate short processes on that same directory.
 * stop() and kill() wait for the exit, so start() can follow them and find the earlier data.
 */
#include "devserviceprocess.h"

#include <QDeadlineTimer>
#include <QRegularExpression>

#include <csignal>
#include <sys/prctl.h>

namespace {

constexpr int StartTimeoutMs = 30000; // the first start makes certificates with openssl, under ASan

} // namespace

DevServiceProcess::DevServiceProcess()
{
    m_process.setProgram(QStringLiteral(ZAV_DEVSERVICE));
    // Only standard error is passed through to the test's output: standard output stays captured,
    // because start() reads the port from it.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A test that crashes must not leave its service behind.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

DevServiceProcess::~DevServiceProcess()
{
    stop();
}

bool DevServiceProcess::start(quint16 port, const QStringList &extra)
{
    m_process.setArguments(QStringList { QStringLiteral("serve"), QStringLiteral("--port"),
                               QString::number(port), QStringLiteral("--data"), m_dir.path() }
        + extra);
    m_process.start();
    if (!m_process.waitForStarted()) {
        m_why = m_process.errorString();
        return false;
    }
    static const QRegularExpression listening(
        QStringLiteral("^listening on https://127\\.0\\.0\\.1:(\\d+)$"));
    // One deadline covers the whole wait, so other lines printed first cannot extend it. A child
    // that exits early ends the loop through its state.
    const QDeadlineTimer deadline(StartTimeoutMs);
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        if (!m_process.canReadLine() && !m_process.waitForReadyRead(int(deadline.remainingTime())))
            continue;
        while (m_process.canReadLine()) {
            const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
            const auto match = listening.match(line);
            if (match.hasMatch()) {
                m_port = quint16(match.captured(1).toUInt());
                return true;
            }
        }
    }
    m_why = QStringLiteral("no 'listening on' line (exit code %1)").arg(m_process.exitCode());
    return false;
}

void DevServiceProcess::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished();
}

bool DevServiceProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return true;
    m_process.terminate();
    // True needs a normal exit with code 0 within the limit. A service that ignores SIGTERM is
    // killed and reported as false.
    if (m_process.waitForFinished(StartTimeoutMs))
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    m_process.kill();
    m_process.waitForFinished();
    return false;
}

QList<QSslCertificate> DevServiceProcess::caCertificates() const
{
    return QSslCertificate::fromPath(m_dir.filePath(QStringLiteral("certs/ca.pem")));
}

int DevServiceProcess::command(const QStringList &arguments, QStringList *stdoutLines)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(
        QStringLiteral(ZAV_DEVSERVICE), arguments + QStringList { QStringLiteral("--data"), m_dir.path() });
    // -1 stands for a timeout or a crash, which keeps it apart from an exit code the program chose
    // itself.
    if (!process.waitForFinished(StartTimeoutMs) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    if (stdoutLines)
        *stdoutLines
            = QString::fromUtf8(process.readAllStandardOutput()).split(QChar('\n'), Qt::SkipEmptyParts);
    return process.exitCode();
}

int DevServiceProcess::run(const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStringLiteral(ZAV_DEVSERVICE), arguments);
    if (!process.waitForFinished(StartTimeoutMs) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

QString DevServiceProcess::code(const QString &user)
{
    QStringList lines;
    // The last line is taken because lines printed before it are not the code; empty means the
    // command failed or printed nothing.
    if (command({ QStringLiteral("code"), QStringLiteral("--user"), user }, &lines) != 0 || lines.isEmpty())
        return {};
    return lines.last();
}
