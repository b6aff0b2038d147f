/*
 * Tests how Api keeps a session over restarts: the token goes to a credential store, the user id
 * and username to a preferences store. The cases fill in-memory stores or let Api save into them,
 * then play a new program run with restart() and look at what came back. Some swap in a slow,
 * silent or failing keyring, and the last uses the real keyring and settings file. Api's session
 * and stores are shared by the whole process, so every case begins and ends through the fixture,
 * and a case that changes a global such as the duration scale must put it back.
 */
#include "api.h"
#include "awaitsync.h"
#include "durations.h"
#include "sessionfixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <QCoro/QCoroTimer>

using namespace zav;
using zav::test::awaitSync;
using zav::test::MemoryCredentials;

namespace {

// A keyring that takes its time, so that a test can look at the program between the steps of a save.
class SlowCredentials : public MemoryCredentials
{
public:
    QCoro::Task<> remove(const QString &name) override
    {
        // The timer lives in the coroutine's frame, so it survives the suspension. While it runs,
        // control is back with the caller and the entry is still stored.
        QTimer t;
        t.start(20);
        co_await t;
        co_await MemoryCredentials::remove(name);
    }
};

// A Secret Service that never answers: every read waits for good.
class SilentCredentials : public MemoryCredentials
{
public:
    QCoro::Task<std::optional<QString>> read(const QString &name) override
    {
        QTimer never;
        // An hour lies far beyond the limit under test, so the line after the wait is not reached
        // while the case runs.
        never.start(std::chrono::hours(1));
        co_await never;
        co_return values.value(name);
    }
};

} // namespace

class SessionTest : public QObject, zav::test::SessionFixture
{
    Q_OBJECT

    void restart()
    {
        // Empties the session in memory first, so that whatever is there after load() can only
        // have come from the stores.
        Api::setSession(std::nullopt, std::nullopt, std::nullopt);
        awaitSync(Api::load());
    }

private slots:
    void initTestCase()
    {
        // A default QSettings object derives its file from these two names, so the tests get a
        // file of their own.
        QCoreApplication::setOrganizationName(QStringLiteral("zav-tests"));
        QCoreApplication::setApplicationName(QStringLiteral("tst_session"));
    }

    void init() { startSession({ .scriptedService = false }); }
    void cleanup() { endSession(); }

    void firstStartIsSignedOut()
    {
        restart();
        QVERIFY(!Api::token && !Api::userId && !Api::username);
    }

    void sessionSurvivesRestartAndSignOutForgetsIt()
    {
        Api::setSession(QStringLiteral("tok-1"), 42, QStringLiteral("ana"));
        // The save is a coroutine; it has to be finished before the stores are looked at.
        awaitSync(Api::_save());
        QCOMPARE(creds->values.value("token"), QStringLiteral("tok-1"));
        QVERIFY(!prefs->values.contains("token"));

        restart();
        QCOMPARE(Api::token, std::optional<QString>(QStringLiteral("tok-1")));
        QCOMPARE(Api::userId, std::optional<qint64>(42));
        QCOMPARE(Api::username, std::optional<QString>(QStringLiteral("ana")));

        QVERIFY(awaitSync(Api::signOut()));
        // Signing out again, with nothing left to remove, must report success as well.
        QVERIFY(awaitSync(Api::signOut()));
        QVERIFY(creds->values.isEmpty());
        QVERIFY(prefs->values.isEmpty());
        restart();
        QVERIFY(!Api::token && !Api::userId && !Api::username);
    }

    void absentMembersLeaveStoredValues()
    {
        prefs->values.insert("user_id", 7);
        prefs->values.insert("username", "old");
        // Only the token is given. A save must take an empty member as "leave the stored value
        // alone", not as "remove it": 7 and "old" have to stay.
        Api::setSession(QStringLiteral("t"), std::nullopt, std::nullopt);
        awaitSync(Api::_save());
        QCOMPARE(prefs->values.value("user_id").toLongLong(), 7);
        QCOMPARE(prefs->values.value("username").toString(), QStringLiteral("old"));
    }

    void tokenWithoutUserIdGivesSessionWithoutOwnId()
    {
        creds->values.insert("token", "t");
        restart();
        QVERIFY(Api::token);
        QVERIFY(!Api::userId);
    }

    void lockedKeyringAtStartSignsOutAndKeepsStores()
    {
        creds->values.insert("token", "t");
        prefs->values.insert("user_id", 3);
        // The entries exist but the keyring cannot be read. The user id must then stay empty too,
        // although the preferences could still give it, and nothing may be deleted, so that a
        // later start can succeed.
        creds->failReads = true;
        restart();
        QVERIFY(!Api::token && !Api::userId && !Api::username);
        QCOMPARE(creds->values.value("token"), QStringLiteral("t"));
        QCOMPARE(prefs->values.value("user_id").toLongLong(), 3);
    }

    void silentKeyringAtStartSignsOutInTimeAndKeepsStores()
    {
        auto silent = std::make_shared<SilentCredentials>();
        silent->values.insert("token", "t");
        prefs->values.insert("user_id", 3);
        Api::setStores(prefs, silent);
        // The silent read never ends by itself, so load() returns only once the credentialRead
        // limit has passed. Scaled by 0.05 that is a twentieth of the real limit; the bound below
        // is half of the real limit, ten times as much, which leaves room for a slow machine and
        // still fails if the scale is not applied.
        durations::setScaleForTests(0.05);
        QElapsedTimer clock;
        clock.start();
        restart();
        const auto took = clock.elapsed();
        // Put back before the checks: a failing QVERIFY2 returns at once and would leave the short
        // durations to the cases that follow.
        durations::setScaleForTests(1.0);
        QVERIFY2(took < durations::credentialRead.count() / 2, QByteArray::number(took).constData());
        QVERIFY(!Api::token && !Api::userId && !Api::username);
        QCOMPARE(silent->values.value("token"), QStringLiteral("t"));
        QCOMPARE(prefs->values.value("user_id").toLongLong(), 3);
        // A later start with a store that answers finds the session again.
        creds->values.insert("token", "t");
        Api::setStores(prefs, creds);
        restart();
        QCOMPARE(Api::token, std::optional<QString>(QStringLiteral("t")));
        QCOMPARE(Api::userId, std::optional<qint64>(3));
    }

    void signOutWithStuckKeyringStillSignsOut()
    {
        Api::setSession(QStringLiteral("t"), 3, QStringLiteral("ana"));
        awaitSync(Api::_save());
        creds->failRemoves = true;
        // The result says whether the stores were cleared, not whether the user is signed out:
        // here it is false while the session in memory is gone all the same.
        QVERIFY(!awaitSync(Api::signOut()));
        QVERIFY(!Api::token && !Api::userId && !Api::username);
        // What could be removed is gone; only the keyring entry stayed behind.
        QVERIFY(prefs->values.isEmpty());
        QCOMPARE(creds->values.value("token"), QStringLiteral("t"));
    }

    void callsStartedDuringSignOutCarryNoToken()
    {
        auto slow = std::make_shared<SlowCredentials>();
        Api::setStores(prefs, slow);
        Api::setSession(QStringLiteral("t"), 1, std::nullopt);
        // A QCoro task starts running when it is called, so signOut() gets as far as the slow
        // removal and then hands control back with the task unfinished.
        auto task = Api::signOut();
        // The removal is still pending here.
        QCOMPARE(Api::_headers().size(), 1);
        QVERIFY(Api::imageHeadersFor(QUrl(Api::base + QStringLiteral("/group/photo/a.png"))).isEmpty());
        // A task can only be moved, not copied. Waiting for it lets the removal end inside this
        // case.
        QVERIFY(awaitSync(std::move(task)));
    }

    void durationsAreTheRealOnesUnlessScaled()
    {
        // Checked first, because a scale left behind by another case would explain any wrong
        // number below.
        QCOMPARE(durations::scale(), 1.0);
        QCOMPARE(durations::ms(durations::requestLimit), 20000);
        QCOMPARE(durations::ms(durations::roomListPoll), 20000);
        QCOMPARE(durations::ms(durations::reconnectGrace), 3000);
        QCOMPARE(durations::ms(durations::keepAlive), 45000);
        QCOMPARE(durations::ms(durations::backoff.front()), 1000);
        QCOMPARE(durations::ms(durations::backoffLongest), 16000);
        QCOMPARE(durations::ms(durations::notice), 4000);
        QCOMPARE(durations::ms(durations::firstFrameWait), 100);
        QCOMPARE(durations::ms(durations::draftSave), 600);
        QCOMPARE(durations::ms(durations::readPositionSave), 1000);
        QCOMPARE(durations::ms(durations::spellingSettle), 300);
        QCOMPARE(durations::ms(durations::findSlice), 4);
    }

    // The real keyring (gnome-keyring under the test run's private D-Bus session) and the real
    // preferences file together: the token lives only in the keyring.
    void realKeyringAndPreferencesFile()
    {
        QTemporaryDir config;
        QVERIFY(config.isValid());
        // Has to come before the QSettings objects of this case are made, since a changed path
        // does not affect existing ones.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
        QVERIFY2(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"),
            "run the tests through scripts/test.sh, which provides the keyring");

        // The process id makes the token differ from that of an earlier run, so an entry left in
        // the keyring cannot make this case pass.
        const QString secret = QStringLiteral("tok-") + QString::number(QCoreApplication::applicationPid());
        Api::setStores(std::make_shared<SettingsPreferences>(),
            std::make_shared<KeychainCredentials>(QStringLiteral("zav-desktop-test")));
        Api::setSession(secret, 99, QStringLiteral("ana"));
        awaitSync(Api::_save());

        const QString file = QSettings().fileName();
        QFile f(file);
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(file));
        const QByteArray stored = f.readAll();
        // Finding the user id shows that this is the file the save wrote; only then does the
        // missing token below mean anything.
        QVERIFY(stored.contains("99"));
        QVERIFY(!stored.contains(secret.toUtf8()));

        // A new run: fresh store objects read what the last one wrote.
        Api::setStores(std::make_shared<SettingsPreferences>(),
            std::make_shared<KeychainCredentials>(QStringLiteral("zav-desktop-test")));
        restart();
        QCOMPARE(Api::token, std::optional<QString>(secret));
        QCOMPARE(Api::userId, std::optional<qint64>(99));

        QVERIFY(awaitSync(Api::signOut()));
        // Asks the keyring directly, past Api, to see that the entry itself is gone and not merely
        // the session in memory.
        KeychainCredentials keychain(QStringLiteral("zav-desktop-test"));
        QCOMPARE(awaitSync(keychain.read(QStringLiteral("token"))), std::optional<QString>());
        restart();
        QVERIFY(!Api::token && !Api::userId && !Api::username);
    }
};

// No window is needed, only the event loop that the timers and D-Bus replies run on.
QTEST_GUILESS_MAIN(SessionTest)
#include "tst_session.moc"
