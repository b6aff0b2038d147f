#include "appid.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// The real client twice on one session bus: the second launch hands over to the first and leaves.
class SingleInstanceTest : public QObject
{
    Q_OBJECT

    static void prepare(QProcess &p, const QString &home)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QT_LOGGING_RULES"_s, u"zav.desktop.instance.info=true"_s);
        env.insert(u"XDG_CONFIG_HOME"_s, home);
        p.setProcessEnvironment(env);
        p.setProgram(QStringLiteral(ZAV_CLIENT));
        p.setProcessChannelMode(QProcess::SeparateChannels);
    }

    static bool owned()
    {
        return QDBusConnection::sessionBus().interface()->isServiceRegistered(zav::desktop::appId()).value();
    }

private slots:
    void secondLaunchActivatesTheFirst()
    {
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        QVERIFY2(!owned(), "another client already owns the name on this bus");
        QTemporaryDir home;
        QProcess first;
        prepare(first, home.path());
        first.start();
        QVERIFY(first.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(owned() || first.state() != QProcess::Running, 30000);
        QVERIFY2(first.state() == QProcess::Running, first.readAllStandardError().constData());

        for (int launch = 0; launch < 2; ++launch) {
            QProcess second;
            prepare(second, home.path());
            // A launcher on Wayland starts the program with a token for raising its window: the first
            // process needs it, since the second has no window to use it for.
            if (launch == 1) {
                QProcessEnvironment env = second.processEnvironment();
                env.insert(u"XDG_ACTIVATION_TOKEN"_s, u"launcher-token"_s);
                second.setProcessEnvironment(env);
            }
            second.start();
            QVERIFY(second.waitForFinished(20000));
            QCOMPARE(second.exitStatus(), QProcess::NormalExit);
            QCOMPARE(second.exitCode(), 0);
        }
        QByteArray log;
        QTRY_VERIFY_WITH_TIMEOUT(
            (log += first.readAllStandardError()).count("activation requested") == 2, 10000);
        QCOMPARE(log.count("activation requested with a token"), 1);
        QCOMPARE(first.state(), QProcess::Running);

        first.terminate();
        QVERIFY(first.waitForFinished(10000));
        // The name goes with the process: the next launch is a first one again.
        QTRY_VERIFY(!owned());
    }

    void startsWithoutABus()
    {
        QTemporaryDir home;
        QProcess alone;
        prepare(alone, home.path());
        QProcessEnvironment env = alone.processEnvironment();
        env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path=%1/no-bus"_s.arg(home.path()));
        alone.setProcessEnvironment(env);
        alone.start();
        QVERIFY(alone.waitForStarted());
        QByteArray log;
        QTRY_VERIFY_WITH_TIMEOUT((log += alone.readAllStandardError()).contains("no session bus"), 30000);
        // It went on to its window instead of leaving.
        QVERIFY2(!alone.waitForFinished(3000), log.constData());
        alone.terminate();
        QVERIFY(alone.waitForFinished(10000));
    }
};

QTEST_MAIN(SingleInstanceTest)
#include "tst_single_instance.moc"
