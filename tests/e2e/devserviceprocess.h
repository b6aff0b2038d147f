#pragma once

#include <QProcess>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The real zav-devservice binary, serving on a free port of 127.0.0.1 from a temporary data directory.
class DevServiceProcess
{
public:
    DevServiceProcess();
    ~DevServiceProcess();

    // Starts `serve --port N` (0: a free port) and waits for the line that names the port. False (with
    // why()) on failure. extra: more arguments for serve (e.g. --chatter).
    bool start(quint16 port = 0, const QStringList &extra = {});
    // Ends it at once with SIGKILL, as a crash or an out-of-memory kill would.
    void kill();
    quint16 port() const { return m_port; }
    qint64 pid() const { return m_process.processId(); }
    // Stops with SIGTERM, as a user's Ctrl-C would, and waits for the exit.
    bool stop();
    bool isRunning() const { return m_process.state() == QProcess::Running; }

    QString origin() const { return QStringLiteral("https://127.0.0.1:%1").arg(m_port); }
    QString dataDir() const { return m_dir.path(); }
    QList<QSslCertificate> caCertificates() const;
    QString why() const { return m_why; }

    // Runs a command against the same data directory; returns its exit code and fills *stdoutLines.
    int command(const QStringList &arguments, QStringList *stdoutLines = nullptr);
    // Runs the binary with exactly these arguments (no --data added); returns its exit code.
    static int run(const QStringList &arguments);
    // A fresh pairing code from `code --user NAME`: the last line of its output.
    QString code(const QString &user = QStringLiteral("demo"));

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_why;
};
