/*
 * Sends GET requests through the client to a test service and pins how each kind of answer comes
 * out: as a decoded body, as an ApiError with a message for the user, or as a TransportError. The
 * tests register a canned reply, fetch it with call(), which folds the three results into one
 * comparable record, and then check that record, often together with the session state. A fresh
 * signed-in session precedes each row, so a test can tell whether the answer ended it. The last
 * test leaves this process and watches a child program exit with requests open.
 */
#include "api.h"
#include "apidetail.h"
#include "awaitsync.h"
#include "durations.h"
#include "inputlimits.h"
#include "sessionfixture.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTest>

using namespace zav;
using zav::test::awaitSync;
using zav::test::Reply;
using zav::test::TestService;

Q_DECLARE_METATYPE(std::optional<QJsonValue>)

namespace {

// Not a coroutine itself: it hands back the task of _send. The path is captured by value so that
// the lambda does not depend on the caller's string, and the headers are read when _send runs the
// lambda, not when get() is called.
QCoro::Task<std::optional<QJsonValue>> get(const QString &path)
{
    return Api::_send(
        [path](QNetworkAccessManager &nam) { return nam.get(apidetail::request(path, Api::_headers())); });
}

struct Outcome
{
    QString kind; // "ok", "api", "transport", "other"
    QString message;
    bool expired = false;
    // Absent after a failure, but also after a success whose body was no usable JSON, so kind has
    // to be compared as well.
    std::optional<QJsonValue> body;
};

Outcome call(const QString &path)
{
    try {
        return { QStringLiteral("ok"), {}, false, awaitSync(get(path)) };
    } catch (const ApiError &e) {
        return { QStringLiteral("api"), e.message, e.sessionExpired, {} };
    } catch (const TransportError &e) {
        return { QStringLiteral("transport"), QString::fromStdString(e.what()), false, {} };
    } catch (...) {
        // No row expects this kind, so an unforeseen exception shows up as a failed comparison
        // instead of escaping the test slot.
        return { QStringLiteral("other"), {}, false, {} };
    }
}

} // namespace

class ApiErrorsTest : public QObject, zav::test::SessionFixture
{
    Q_OBJECT

    void signIn()
    {
        // Memory and both stores each need an entry, because errorAnswers compares the emptiness
        // of all three with expired. A store left empty here would look like an ended session.
        Api::setSession(QStringLiteral("tok"), 5, QStringLiteral("ana"));
        creds->values.insert("token", "tok");
        prefs->values.insert("user_id", 5);
    }

private slots:
    // QtTest runs this before each data row, not once per slot, so a 401 row that wipes the
    // session cannot affect the row after it. signIn() writes through creds and prefs and
    // therefore comes second.
    void init()
    {
        startSession();
        signIn();
    }
    // Runs even when a failed QCOMPARE has returned early from the slot, which code at the end of
    // a test would not.
    void cleanup() { endSession(); }

    // The rows fix an order of precedence: a 401 wins over whatever the body says, then a known
    // code is translated, then any other detail is shown as text, and an answer without a usable
    // detail gets the general message with its status number.
    void errorAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("expired");

        // Pastes the code in without escaping, so it must not contain quotes or backslashes.
        const auto detail = [](const char *code) { return QByteArray("{\"detail\":\"") + code + "\"}"; };
        // A detail, even an empty one, is the service's own text (the screens show an empty error too).
        QTest::newRow("empty detail") << 422 << detail("") << "" << false;
        QTest::newRow("blank detail") << 500 << detail("  ") << "  " << false;
        QTest::newRow("401 any body")
            << 401 << QByteArray("nope") << "Sesiunea a expirat. Cere alt cod din telefon." << true;
        QTest::newRow("401 over desktop scope")
            << 401 << detail("DESKTOP_SCOPE") << "Sesiunea a expirat. Cere alt cod din telefon." << true;
        QTest::newRow("desktop scope")
            << 403 << detail("DESKTOP_SCOPE") << "Asta se face doar din aplicația de telefon." << false;
        QTest::newRow("invalid code") << 400 << detail("INVALID_CODE") << "Cod greșit sau expirat." << false;
        QTest::newRow("rate limited")
            << 429 << detail("RATE_LIMITED") << "Prea multe încercări. Mai așteaptă puțin." << false;
        QTest::newRow("email") << 403 << detail("EMAIL_NOT_VERIFIED")
                               << "Confirmă-ți emailul din aplicația de telefon." << false;
        QTest::newRow("rules") << 403 << detail("RULES_NOT_ACCEPTED")
                               << "Acceptă regulile camerelor din aplicația de telefon." << false;
        QTest::newRow("zav first") << 403 << detail("TALK_TO_ZAV_FIRST")
                                   << "Scrie-i o dată lui Zav din aplicația de telefon, apoi poți vorbi aici."
                                   << false;
        QTest::newRow("stickers only")
            << 403 << detail("STICKERSHOP_IMAGE_ONLY")
            << "În camera asta se pun doar stickere, din aplicația de telefon." << false;
        QTest::newRow("banned") << 403 << detail("BANNED") << "Nu poți scrie în camere." << false;
        // The lower-case form matches no known code and so falls through to being shown as plain
        // text.
        QTest::newRow("codes are case-sensitive") << 403 << detail("banned") << "banned" << false;
        // Markup and non-ASCII letters come back unchanged: no escaping is done at this level.
        QTest::newRow("unknown detail as it is")
            << 400 << detail("Câmp lipsă <b>") << "Câmp lipsă <b>" << false;
        // A detail that is not a string is shown as its compact JSON text, so the number 12
        // becomes "12".
        QTest::newRow("numeric detail") << 400 << QByteArray("{\"detail\":12}") << "12" << false;
        QTest::newRow("object detail")
            << 400 << QByteArray("{\"detail\":{\"a\":[1]}}") << "{\"a\":[1]}" << false;
        // Null counts as no detail at all, unlike the empty string in the first row, which is
        // kept.
        QTest::newRow("null detail") << 404 << QByteArray("{\"detail\":null}") << "Ceva n-a mers (404)."
                                     << false;
        QTest::newRow("html page") << 500 << QByteArray("<html><body>Bad gateway</body></html>")
                                   << "Ceva n-a mers (500)." << false;
        // The detail is looked for only in a top-level object; the known code inside the array is
        // not found.
        QTest::newRow("array body") << 400 << QByteArray("[{\"detail\":\"BANNED\"}]")
                                    << "Ceva n-a mers (400)." << false;
        // The byte 0xff never occurs in valid UTF-8. The whole body is then unusable, so the code
        // in front of it is not recognised either.
        QTest::newRow("invalid utf-8")
            << 403 << QByteArray("{\"detail\":\"BANNED\xff\"}") << "Ceva n-a mers (403)." << false;
        QTest::newRow("empty body") << 503 << QByteArray() << "Ceva n-a mers (503)." << false;
        // With no location there is nothing to follow, so the error table also has to cope with a
        // status below 400.
        QTest::newRow("redirect without a location")
            << 302 << QByteArray() << "Ceva n-a mers (302)." << false;
    }

    void errorAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        QFETCH(bool, expired);
        svc->on("GET", "/x", Reply::raw(status, body));

        const auto o = call(QStringLiteral("/x"));
        QCOMPARE(o.kind, QStringLiteral("api"));
        QCOMPARE(o.message, message);
        QCOMPARE(o.expired, expired);
        // Only a 401 ends the session, in memory and in the stores.
        QCOMPARE(!Api::token, expired);
        // Works in both directions: a 401 row needs the store emptied, any other row needs the
        // entry from signIn() still there.
        QCOMPARE(creds->values.isEmpty(), expired);
        QCOMPARE(prefs->values.isEmpty(), expired);
    }

    // A 2xx answer stays a success even if its body cannot be decoded; the body is then simply
    // absent.
    void successBodies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>(
            "expected"); // JSON of the decoded body wrapped in an array, or empty for absent

        QTest::newRow("object") << 200 << QByteArray("{\"a\":1}") << QByteArray("[{\"a\":1}]");
        QTest::newRow("scalar") << 201 << QByteArray(" \"ok\" ") << QByteArray("[\"ok\"]");
        QTest::newRow("empty") << 200 << QByteArray() << QByteArray();
        QTest::newRow("no content") << 204 << QByteArray() << QByteArray();
        QTest::newRow("html") << 200 << QByteArray("<!doctype html><p>hi</p>") << QByteArray();
        // 0xc3 opens a two-byte sequence, but 0x28 is no continuation byte.
        QTest::newRow("invalid utf-8") << 200 << QByteArray("{\"a\":\"\xc3\x28\"}") << QByteArray();
        QTest::newRow("two values") << 200 << QByteArray("1 2") << QByteArray();
        // 299 is the top of the 2xx range, so this row also shows that success is not limited to
        // the common codes.
        QTest::newRow("truncated") << 299 << QByteArray("{\"a\":") << QByteArray();
    }

    void successBodies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, expected);
        svc->on("GET", "/x", Reply::raw(status, body));
        const auto o = call(QStringLiteral("/x"));
        QCOMPARE(o.kind, QStringLiteral("ok"));
        if (expected.isEmpty()) {
            QVERIFY(!o.body);
        } else {
            // Guards the dereference below, since QVERIFY leaves the slot on failure. The value is
            // wrapped in an array because a QJsonDocument holds only an object or an array: the
            // scalar "ok" is compared as ["ok"].
            QVERIFY(o.body);
            QCOMPARE(QJsonDocument(QJsonArray { *o.body }).toJson(QJsonDocument::Compact), expected);
        }
    }

    // Bodies over the cap are dropped as they arrive and end outside the error table, like any other
    // answer the client cannot use ("Ceva n-a mers." on the screens), whatever their status.
    void bodyLimit_data()
    {
        QTest::addColumn<int>("status");
        // QtTest insists that a row value has exactly the column's type, so limits::bodyBytes has
        // to remain a qint64.
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("kind");
        // The limit is inclusive: a body of exactly bodyBytes is still accepted.
        QTest::newRow("at the limit") << 200 << limits::bodyBytes << QStringLiteral("ok");
        QTest::newRow("one byte over") << 200 << limits::bodyBytes + 1 << QStringLiteral("transport");
        // Within the limit a 500 would be an "api" outcome; the size decides first.
        QTest::newRow("error page over") << 500 << limits::bodyBytes + 1 << QStringLiteral("transport");
        QTest::newRow("far over") << 200 << 8 * limits::bodyBytes << QStringLiteral("transport");
    }

    void bodyLimit()
    {
        QFETCH(int, status);
        QFETCH(qint64, bytes);
        QFETCH(QString, kind);
        // Spaces alone hold no JSON value, so even the accepted body decodes to nothing and the
        // check for an absent body suits all four rows.
        svc->on("GET", "/big", Reply::raw(status, QByteArray(bytes, ' ')));
        const auto o = call(QStringLiteral("/big"));
        QCOMPARE(o.kind, kind);
        QVERIFY(!o.body);
        QVERIFY(Api::token);
    }

    void connectionFailuresAreNoConnection()
    {
        quint16 closedPort;
        {
            // The inner scope destroys the service before the call, which leaves a port number
            // that was just in use but has no listener.
            TestService gone;
            closedPort = gone.port();
        }
        Api::base = QStringLiteral("https://127.0.0.1:%1").arg(closedPort);
        auto o = call(QStringLiteral("/x"));
        QCOMPARE(o.kind, QStringLiteral("api"));
        QCOMPARE(o.message, QStringLiteral("Fără conexiune la internet."));

        // Back to the live service, so that the second failure comes from the reply and not from a
        // refused connection.
        Api::base = svc->origin();
        Reply reset;
        reset.reset = true;
        svc->on("GET", "/x", reset);
        o = call(QStringLiteral("/x"));
        QCOMPARE(o.kind, QStringLiteral("api"));
        QCOMPARE(o.message, QStringLiteral("Fără conexiune la internet."));
        QVERIFY(Api::token);
    }

    void unverifiedCertificateFailsOutsideTheErrorTable()
    {
        TestService impostor(TestService::Cert::Untrusted);
        // If the certificate were accepted, this reply would turn the outcome into "ok" and the
        // test would fail.
        impostor.on("GET", "/x", Reply::json(200, "{}"));
        Api::base = impostor.origin();
        const auto o = call(QStringLiteral("/x"));
        QCOMPARE(o.kind, QStringLiteral("transport"));
        // The handshake failed before any request could reach the impostor, token and all.
        QVERIFY(impostor.requests().isEmpty());
    }

    void timeLimitCoversTheWholeExchange()
    {
        // 200 ms at a scale of 0.01 means a full limit of 20 seconds. The scale is set before the
        // requests start.
        durations::setScaleForTests(0.01); // 200 ms
        Reply never;
        never.never = true;
        svc->on("GET", "/never", never);
        auto o = call(QStringLiteral("/never"));
        QCOMPARE(o.kind, QStringLiteral("api"));
        QCOMPARE(o.message, QStringLiteral("Serverul nu răspunde. Încearcă din nou."));

        // A 401 that comes after the limit is nobody's business: the session stays.
        Reply late = Reply::raw(401, "{}");
        // Three times the scaled limit, so the client has given up well before this answer is due.
        late.delayMs = 600;
        svc->on("GET", "/late", late);
        o = call(QStringLiteral("/late"));
        QCOMPARE(o.message, QStringLiteral("Serverul nu răspunde. Încearcă din nou."));
        // The call returned after about 200 ms, so this wait reaches roughly 1000 ms, past the 600
        // ms of the late answer. Without it the checks below would run too early to prove
        // anything.
        QTest::qWait(800);
        QVERIFY(Api::token);
        QCOMPARE(creds->values.value("token"), QStringLiteral("tok"));
    }

    void expiryIsReportedEvenWhenTheStoresFail()
    {
        // Neither store can be cleared now, yet the caller must still get the expiry error and the
        // session in memory must still go.
        creds->failRemoves = true;
        prefs->failWrites = true;
        svc->on("GET", "/x", Reply::json(401, "{}"));
        const auto o = call(QStringLiteral("/x"));
        QCOMPARE(o.kind, QStringLiteral("api"));
        QVERIFY(o.expired);
        QVERIFY(!Api::token && !Api::userId && !Api::username);
    }

    void programEndsWithRequestsOpen()
    {
        // A program closed mid-request: every request's network thread is joined while the application
        // object still exists. One left running touches it when its connection closes (a crash at exit).
        QProcess child;
        auto env = QProcessEnvironment::systemEnvironment();
        // The requests that were open never resume, so their frames are not freed; that is no fault here.
        env.insert(QStringLiteral("ASAN_OPTIONS"),
            env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationDirPath() + QStringLiteral("/openrequestatexit"));
        // Also false if the child could not be started, for example because it was not built next
        // to this test.
        QVERIFY(child.waitForFinished(30000));
        // Checked before the exit code, which means nothing after a crash.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        // A clean exit alone would not show that requests were open, so the child's own report is
        // compared too.
        QCOMPARE(child.readAllStandardOutput().trimmed(), QByteArray("open 2 after 0"));
    }
};

// The tests need no GUI, so a QCoreApplication is enough. The moc file has to be included after
// the class because a Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(ApiErrorsTest)
#include "tst_api_errors.moc"
