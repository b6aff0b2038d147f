// Requests no client would send: the development service answers each with a status and a detail and
// keeps running.
#include "devserviceprocess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// What a request came back with. status stays 0 when no answer arrived in time, a value no row
// expects, so a timeout fails the comparison.
struct Answer
{
    int status = 0;
    QByteArray body;
};

} // namespace

// The tests share one service and Qt Test runs them in declaration order, which matters: the token
// is claimed first and the flood of wrong codes comes last. Tests that need another time scale or
// data directory start their own process.
class DevServiceBadInput : public QObject
{
    Q_OBJECT

    DevServiceProcess service;
    QByteArray token;

    Answer send(const QByteArray &method, const QString &path, const QByteArray &body,
        const QByteArray &authorization)
    {
        return send(service, method, path, body, authorization);
    }

    // Static and given its target, so that a test can aim it at a service of its own. An empty
    // authorization sends no such header at all, which differs from sending an empty bearer.
    static Answer send(DevServiceProcess &to, const QByteArray &method, const QString &path,
        const QByteArray &body, const QByteArray &authorization)
    {
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(to.origin() + path));
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setCaCertificates(to.caCertificates());
        request.setSslConfiguration(ssl);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        if (!authorization.isEmpty())
            request.setRawHeader("Authorization", authorization);
        std::unique_ptr<QNetworkReply> reply(network.sendCustomRequest(request, method, body));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        if (!finished.wait(15000))
            return {};
        // finished comes for error statuses too, and the body of a 4xx answer can be read like any
        // other.
        return { reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll() };
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(service.start(), qPrintable(service.why()));
        const Answer claimed = send(
            "POST", "/auth/device/claim", QByteArray("{\"code\":\"") + service.code().toLatin1() + "\"}", {});
        QCOMPARE(claimed.status, 200);
        token = QJsonDocument::fromJson(claimed.body).object().value("token").toString().toLatin1();
        QVERIFY(!token.isEmpty());
    }

    void cleanupTestCase() { QVERIFY(service.stop()); }

    void answersWithStatusAndDetail_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("auth"); // "none", "bad" or "good"
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("detail"); // empty: not checked

        // 200 * 1024 letters plus 14 bytes of JSON around them, 204814 bytes in all. The JSON is
        // valid, so only its size can be the reason for the refusal.
        const QByteArray huge = QByteArray("{\"content\":\"") + QByteArray(200 * 1024, 'a') + "\"}";
        QTest::newRow("claim: malformed JSON") << QByteArray("POST") << "/auth/device/claim"
                                               << QByteArray("{\"code\":") << "none" << 400 << "INVALID_JSON";
        QTest::newRow("claim: code is a number")
            << QByteArray("POST") << "/auth/device/claim" << QByteArray("{\"code\":123456}") << "none" << 400
            << "INVALID_BODY";
        QTest::newRow("claim: body is an array") << QByteArray("POST") << "/auth/device/claim"
                                                 << QByteArray("[1]") << "none" << 400 << "INVALID_BODY";
        // No bytes at all fail to parse, hence INVALID_JSON, while the array above parses and
        // fails only on its shape.
        QTest::newRow("claim: empty body")
            << QByteArray("POST") << "/auth/device/claim" << QByteArray() << "none" << 400 << "INVALID_JSON";
        QTest::newRow("rooms: no token")
            << QByteArray("GET") << "/group/rooms" << QByteArray() << "none" << 401 << "";
        QTest::newRow("rooms: unknown token")
            << QByteArray("GET") << "/group/rooms" << QByteArray() << "bad" << 401 << "";
        QTest::newRow("rooms: empty bearer")
            << QByteArray("GET") << "/group/rooms" << QByteArray() << "empty" << 401 << "";
        QTest::newRow("photo: no token")
            << QByteArray("GET") << "/group/photo/apus.png" << QByteArray() << "none" << 401 << "";
        // The room does not exist, but without a token the answer is 401 and not 404. The next row
        // asks the same with a token and gets the 404.
        QTest::newRow("unknown room, no token")
            << QByteArray("GET") << "/group/nu-exista/history" << QByteArray() << "none" << 401 << "";
        QTest::newRow("history: unknown room") << QByteArray("GET") << "/group/nu-exista/history"
                                               << QByteArray() << "good" << 404 << "ROOM_NOT_FOUND";
        QTest::newRow("history: before is not a number")
            << QByteArray("GET") << "/group/general/history?before=abc" << QByteArray() << "good" << 400
            << "INVALID_BEFORE";
        QTest::newRow("history: locked room")
            << QByteArray("GET") << "/group/vip/history" << QByteArray() << "good" << 403 << "ROOM_LOCKED";
        QTest::newRow("post: unknown room")
            << QByteArray("POST") << "/group/nu-exista/post" << QByteArray("{\"content\":\"x\"}") << "good"
            << 404 << "ROOM_NOT_FOUND";
        QTest::newRow("post: malformed JSON") << QByteArray("POST") << "/group/general/post"
                                              << QByteArray("{content") << "good" << 400 << "INVALID_JSON";
        QTest::newRow("post: content is a number")
            << QByteArray("POST") << "/group/general/post" << QByteArray("{\"content\":5}") << "good" << 400
            << "INVALID_BODY";
        QTest::newRow("post: reply_to is text")
            << QByteArray("POST") << "/group/general/post"
            << QByteArray("{\"content\":\"x\",\"reply_to\":\"7\"}") << "good" << 400 << "INVALID_BODY";
        // A JSON number, but not a whole one: a check for the number type alone would let it
        // through.
        QTest::newRow("post: reply_to is fractional")
            << QByteArray("POST") << "/group/general/post"
            << QByteArray("{\"content\":\"x\",\"reply_to\":7.5}") << "good" << 400 << "INVALID_BODY";
        QTest::newRow("post: reply_to unknown")
            << QByteArray("POST") << "/group/general/post"
            << QByteArray("{\"content\":\"x\",\"reply_to\":99999999}") << "good" << 400 << "REPLY_NOT_FOUND";
        QTest::newRow("post: blank content")
            << QByteArray("POST") << "/group/general/post" << QByteArray("{\"content\":\"   \"}") << "good"
            << 400 << "EMPTY_MESSAGE";
        QTest::newRow("post: body over the size cap")
            << QByteArray("POST") << "/group/general/post" << huge << "good" << 413 << "";
        QTest::newRow("react: id is text")
            << QByteArray("POST") << "/group/react" << QByteArray("{\"message_id\":\"1\",\"emoji\":\"🔥\"}")
            << "good" << 400 << "INVALID_BODY";
        QTest::newRow("react: emoji outside the palette")
            << QByteArray("POST") << "/group/react" << QByteArray("{\"message_id\":1,\"emoji\":\"🍕\"}")
            << "good" << 400 << "UNKNOWN_EMOJI";
        QTest::newRow("react: unknown message")
            << QByteArray("POST") << "/group/react" << QByteArray("{\"message_id\":99999999,\"emoji\":\"🔥\"}")
            << "good" << 404 << "MESSAGE_NOT_FOUND";
        QTest::newRow("seen: unknown room") << QByteArray("POST") << "/group/nu-exista/pings/seen"
                                            << QByteArray() << "good" << 404 << "ROOM_NOT_FOUND";
        QTest::newRow("photo: unknown") << QByteArray("GET") << "/group/photo/nu.png" << QByteArray()
                                        << "good" << 404 << "IMAGE_NOT_FOUND";
        // %2E%2E%2F is ../ in percent-encoding. The encoded slash keeps it in one path segment, so
        // the URL still has the shape of a photo request.
        QTest::newRow("photo: path escape")
            << QByteArray("GET") << "/group/photo/%2E%2E%2Fzav.sqlite" << QByteArray() << "good" << 404 << "";
        QTest::newRow("unknown path")
            << QByteArray("GET") << "/group/general/nimic" << QByteArray() << "good" << 404 << "NOT_FOUND";
        QTest::newRow("wrong method") << QByteArray("GET") << "/group/general/post" << QByteArray() << "good"
                                      << 405 << "METHOD_NOT_ALLOWED";
        QTest::newRow("admin without the secret")
            << QByteArray("POST") << "/admin/code" << QByteArray("{}") << "good" << 403 << "FORBIDDEN";
    }

    void answersWithStatusAndDetail()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(QString, auth);
        QFETCH(int, status);
        QFETCH(QString, detail);

        // "none" leaves this empty and send() adds no header; "empty" sends the scheme without a
        // token. "bad" overwrites the first four characters of the real token, so its length and
        // the rest stay plausible.
        QByteArray authorization;
        if (auth == QLatin1String("good"))
            authorization = "Bearer " + token;
        else if (auth == QLatin1String("bad"))
            authorization = "Bearer " + QByteArray(token).replace(0, 4, "XXXX");
        else if (auth == QLatin1String("empty"))
            authorization = "Bearer ";
        const Answer answer = send(method, path, body, authorization);
        QCOMPARE(answer.status, status);
        if (!detail.isEmpty())
            QCOMPARE(QJsonDocument::fromJson(answer.body).object().value("detail").toString(), detail);
        QVERIFY(service.isRunning());
    }

    void stillServesAfterward() { QCOMPARE(send("GET", "/group/rooms", {}, "Bearer " + token).status, 200); }

    void adminCommandsCheckTheirInput_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("id beyond any message") << QStringList { "delete", "general", "9223372036854775807" };
        QTest::newRow("negative id") << QStringList { "delete", "general", "-1" };
        QTest::newRow("author name too long")
            << QStringList { "say", "general", "salut", "--as", QString(33, QChar('x')) };
    }

    void adminCommandsCheckTheirInput()
    {
        QFETCH(QStringList, arguments);
        // 1 is the program's own refusal. command() returns -1 for a crash or timeout, so those
        // cannot pass as one.
        QCOMPARE(service.command(arguments), 1);
        QVERIFY(service.isRunning());
    }

    // A directory others can write to is refused and left as it was; a new one is made private.
    void dataDirectoryModes()
    {
        QTemporaryDir shared;
        QVERIFY(QFile::setPermissions(shared.path(), QFile::Permissions(0x7777)));
        // Read back from the file system for the later comparison, since the flags reported need
        // not equal the ones requested.
        const QFile::Permissions before = QFileInfo(shared.path()).permissions();
        // run() is used because command() would add --data with the service's own directory.
        QCOMPARE(DevServiceProcess::run({ "init", "--data", shared.path() }), 1);
        QCOMPARE(QFileInfo(shared.path()).permissions(), before);
        QVERIFY(QDir(shared.path()).isEmpty());

        // The parent is still open to everyone, which must not prevent a private directory inside
        // it. 0x0077 covers the group and other bits of QFile::Permissions, all of which must be
        // clear.
        const QString fresh = shared.path() + "/own";
        QCOMPARE(DevServiceProcess::run({ "init", "--data", fresh }), 0);
        QCOMPARE(QFileInfo(fresh).permissions() & 0x0077, QFile::Permissions());
    }

    // Wrong claims count against the codes sharing their first three digits, never against everyone.
    void wrongCodesKillOnlyTheirNeighbours()
    {
        const auto claim = [this](const QByteArray &code) {
            return send("POST", "/auth/device/claim", "{\"code\":\"" + code + "\"}", {});
        };
        const auto another = [](const QByteArray &code, bool samePrefix) {
            // A six-digit code that is not `code`, sharing its prefix or not.
            QByteArray other = code;
            // Index 5 keeps the three-digit prefix, index 0 changes it: 123456 becomes 123457 or
            // 223456. A 9 wraps to 0, so the result stays six digits.
            const int at = samePrefix ? 5 : 0;
            other[at] = other[at] == '9' ? '0' : char(other[at] + 1);
            return other;
        };

        // another() gives the same wrong code every time, so all five misses land on one prefix,
        // which is not the stranger's; the stranger's own code must survive them.
        const QByteArray stranger = service.code().toLatin1();
        for (int attempt = 0; attempt < 5; ++attempt)
            QCOMPARE(claim(another(stranger, false)).status, 400);
        QCOMPARE(claim(stranger).status, 200);

        // The same number of misses, now at the target's own prefix: this time the right code must
        // fail. A miss must answer 400 and not 429, or the general limit would be what stopped it.
        const QByteArray target = service.code().toLatin1();
        for (int attempt = 0; attempt < 5; ++attempt) {
            const Answer answer = claim(another(target, true));
            QCOMPARE(answer.status, 400);
            QCOMPARE(
                QJsonDocument::fromJson(answer.body).object().value("detail").toString(), "INVALID_CODE");
        }
        QCOMPARE(claim(target).status, 400); // guessed at five times: it died
    }

    // Wrong claims older than a code's lifetime were made before any live code existed: they no longer
    // count against the codes of their prefix.
    void wrongCodesLapseAfterACodesLifetime()
    {
        // A service of its own, because the time scale is set at start and the misses made here
        // stay out of the shared service's counts.
        DevServiceProcess quick;
        // At a hundredth of the time a code's lifetime of wrong claims passes in three seconds.
        QVERIFY2(quick.start(0, { QStringLiteral("--time-scale"), QStringLiteral("0.01") }),
            qPrintable(quick.why()));
        const auto claim = [&quick](const QByteArray &code) {
            return send(quick, "POST", "/auth/device/claim", "{\"code\":\"" + code + "\"}", {}).status;
        };
        const QByteArray target = quick.code().toLatin1();
        QByteArray neighbour = target;
        neighbour[5] = neighbour[5] == '9' ? '0' : char(neighbour[5] + 1);
        // Four is one short of the five that kill a code in wrongCodesKillOnlyTheirNeighbours().
        for (int attempt = 0; attempt < 4; ++attempt)
            QCOMPARE(claim(neighbour), 400);
        // Three seconds must pass for the four misses to lapse; the extra 200 ms is a margin.
        QTest::qWait(3200);
        // The fifth wrong claim at the prefix, four of them lapsed: the code lives.
        QCOMPARE(claim(neighbour), 400);
        // Had the earlier misses still counted, the one just made would have been the fifth and
        // this would be 400.
        QCOMPARE(claim(target), 200);
        QVERIFY(quick.stop());
    }

    // Last: afterwards no claim succeeds for a minute.
    void aFloodOfWrongCodesHitsTheCeiling()
    {
        const QByteArray good = service.code().toLatin1();
        int limitedAfter = 0;
        for (int attempt = 0; attempt < 200 && limitedAfter == 0; ++attempt) {
            // attempt * 4999 % 900000 is computed before the addition, so the code stays between
            // 100000 and 999999. Attempts 0, 1 and 2 give 100000, 104999 and 109998: the prefix
            // changes at each step and none is tried more than twice in 200 attempts, so the limit
            // per prefix is not what answers.
            QByteArray wrong = QByteArray::number(100000 + attempt * 4999 % 900000);
            // A claim with the real code would succeed and break the check for 400 or 429.
            if (wrong == good)
                continue;
            const Answer answer = send("POST", "/auth/device/claim", "{\"code\":\"" + wrong + "\"}", {});
            QVERIFY(answer.status == 400 || answer.status == 429);
            if (answer.status == 429)
                limitedAfter = attempt;
        }
        // limitedAfter is the index of the first 429. It is still 0 if none came in 200 attempts,
        // so this check fails in that case as well as when the limit sets in too early.
        QVERIFY2(limitedAfter >= 50, qPrintable(QString::number(limitedAfter)));
        const Answer limited = send("POST", "/auth/device/claim", "{\"code\":\"" + good + "\"}", {});
        QCOMPARE(limited.status, 429);
        QCOMPARE(QJsonDocument::fromJson(limited.body).object().value("detail").toString(), "RATE_LIMITED");
    }
};

// A QCoreApplication is enough: the tests need an event loop for the network but no display.
QTEST_GUILESS_MAIN(DevServiceBadInput)
#include "tst_e2e_badinput.moc"
