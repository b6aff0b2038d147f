/*
 * Runs the client binary as a child process, once per table row, and checks its exit code and what
 * it writes to standard output and standard error. The data method fills columns that the test
 * method fetches by the same names and types. An expected list holds fragments to be found in a
 * stream, and an empty list means the stream must stay empty.
 */
#include "appid.h"

#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

// The real client asked for its help, its version or given a wrong option: it answers and ends at once,
// with no display, no session bus and no keyring to start a window with.
class CommandLineTest : public QObject
{
    Q_OBJECT

private slots:
    void answers_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("out");
        QTest::addColumn<QStringList>("err");

        const QStringList help { u"Usage:"_s, u"-h, --help"_s, u"-v, --version"_s, u"Z.A.V. rezi Duri"_s };
        // The newline is part of the fragment, so extra text after the version on its line fails
        // the row.
        const QStringList version { u"zav-desktop "_s + zav::desktop::appVersion() + u'\n' };
        QTest::newRow("--help") << QStringList { u"--help"_s } << 0 << help << QStringList();
        QTest::newRow("-h") << QStringList { u"-h"_s } << 0 << help << QStringList();
        QTest::newRow("--version") << QStringList { u"--version"_s } << 0 << version << QStringList();
        QTest::newRow("-v") << QStringList { u"-v"_s } << 0 << version << QStringList();
        // With no display set, this passes only if the platform option is neither refused with
        // status 2 nor acted on before the help.
        QTest::newRow("toolkit option beside --help")
            << QStringList { u"-platform"_s, u"xcb"_s, u"--help"_s } << 0 << help << QStringList();
        QTest::newRow("--bogus") << QStringList { u"--bogus"_s } << 2 << QStringList()
                                 << QStringList { u"bogus"_s, u"Usage:"_s, u"--version"_s };
        // The wrong option wins even after --help: status 2, and nothing on standard output.
        QTest::newRow("--bogus beside --help") << QStringList { u"--help"_s, u"--bogus"_s } << 2
                                               << QStringList() << QStringList { u"bogus"_s, u"Usage:"_s };
    }

    void answers()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QStringList, out);
        QFETCH(QStringList, err);

        // This is a copy, so the removals reach the child and not the test's own environment.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Nothing to start a GUI, a bus client or a keyring with: a client that tried would fail or hang.
        for (const auto &name : { u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s,
                 u"DBUS_SESSION_BUS_ADDRESS"_s, u"GNOME_KEYRING_CONTROL"_s })
            env.remove(name);
        QProcess client;
        client.setProcessEnvironment(env);
        client.start(QStringLiteral(ZAV_CLIENT), arguments);
        QVERIFY(client.waitForStarted());
        if (!client.waitForFinished(60000)) {
            client.kill();
            // Waits for the killed child to be gone before QFAIL returns and destroys the
            // QProcess.
            client.waitForFinished();
            QFAIL("the client did not end");
        }
        const QString stdOut = QString::fromUtf8(client.readAllStandardOutput());
        const QString stdErr = QString::fromUtf8(client.readAllStandardError());
        // Comes before the exit code, which means nothing after a crash.
        QCOMPARE(client.exitStatus(), QProcess::NormalExit);
        QCOMPARE(client.exitCode(), status);
        // The loop below would check nothing for an empty list.
        if (out.isEmpty())
            QCOMPARE(stdOut, QString());
        for (const auto &part : out)
            QVERIFY2(stdOut.contains(part), qPrintable(stdOut));
        if (err.isEmpty())
            QCOMPARE(stdErr, QString());
        for (const auto &part : err)
            QVERIFY2(stdErr.contains(part), qPrintable(stdErr));
    }
};

QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_command_line.moc"
