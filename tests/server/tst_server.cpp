/*
 * Drives a loopback TLS server with Qt's own network clients and compares both ends: what the
 * client got and what the service recorded. A test scripts replies on a TestService, sends
 * requests with fetch, raw bytes with exchangeRaw or WebSocket traffic with Client, then reads the
 * service's lists of requests, handshakes and frames. Client and server share one thread, so a
 * wait has to run the event loop; a blocking socket call would stall the server it waits for.
 * Waits on the service's own counters come before checks that depend on the server having seen
 * something.
 */
#include "certificates.h"
#include "httpserver.h"
#include "testservice.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>

#include <algorithm>
#include <memory>
#include <vector>

using zav::test::Reply;
using zav::test::TestService;

namespace {

// Changes a copy of the default configuration, so the process-wide default keeps its own CAs. The
// list is replaced, not extended: a certificate from any CA outside `cas` fails verification.
QSslConfiguration trusting(const QList<QSslCertificate> &cas)
{
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setCaCertificates(cas);
    return ssl;
}

QSslConfiguration trustingTestCa()
{
    return trusting(TestService::caCertificates());
}

// A copy of what the reply held, valid after the reply and its manager are gone. A status of 0
// means that no HTTP response head arrived.
struct Result
{
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QByteArray contentType;
    // Works for any spelling of the name because fetch stores the keys in lower case. A missing
    // header gives an empty array, which is also how contentType shows that none was sent.
    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    QMap<QByteArray, QByteArray> headers;
};

// Runs one request to completion with a client that trusts only the given CAs.
Result fetch(const QUrl &url, const QByteArray &method = "GET", const QByteArray &body = {},
    const QList<QPair<QByteArray, QByteArray>> &headers = {}, int timeoutMs = 0,
    const QSslConfiguration &ssl = trustingTestCa())
{
    // A manager for each call means no connection is reused between calls, so each fetch opens a
    // new one and closes it on return.
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setSslConfiguration(ssl);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    // With 0 no transfer timeout is set, and the ten-second wait below is the only bound. With a
    // value, Qt aborts the transfer itself and the reply finishes with OperationCanceledError.
    if (timeoutMs > 0)
        request.setTransferTimeout(timeoutMs);
    QNetworkReply *reply = manager.sendCustomRequest(request, method, body);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // A wait that runs out is only logged. The result is then filled from whatever the reply
    // holds, with status 0 if no head has come.
    if (!finished.wait(10000))
        qWarning("request did not finish");
    Result result;
    // The attribute is an invalid QVariant until a response head is in, and toInt turns that into
    // 0.
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.error = reply->error();
    // An aborted reply is already closed, and reading a closed device only prints a warning, so
    // the body is left empty instead.
    if (reply->isOpen())
        result.body = reply->readAll();
    // Lower-case keys are what Result::header looks up. If a name were listed twice, the last
    // value would stay.
    for (const auto &[name, value] : reply->rawHeaderPairs())
        result.headers[name.toLower()] = value;
    result.contentType = result.header("content-type");
    delete reply;
    return result;
}

// Speaks raw bytes over TLS, for input no well-behaved client would send. The server shares this
// thread, so only event-loop waits are used here.
QByteArray exchangeRaw(quint16 port, const QByteArray &bytes)
{
    QSslSocket socket;
    socket.setSslConfiguration(trustingTestCa());
    QSignalSpy encrypted(&socket, &QSslSocket::encrypted);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    // The text returned on failure does not start with "HTTP/1.1", so the caller's check of the
    // status line fails and prints the reason.
    if (!encrypted.wait(5000))
        return "no TLS: " + socket.errorString().toUtf8();
    socket.write(bytes);
    QByteArray answer;
    // Each poll drains the socket, and the wait ends only when the server has closed the
    // connection. A server that answered but kept it open would use up the five seconds.
    const bool closed = QTest::qWaitFor(
        [&] {
            answer += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        5000);
    // Whatever is still buffered at the close is added. The "still open after: " prefix makes the
    // caller's status check fail while showing the part that did arrive.
    return closed ? answer + socket.readAll() : "still open after: " + answer;
}

// One WebSocket connection and a record of what it delivered. The socket is declared first because
// the spies are built from its address, and it is destroyed after them. The handlers capture
// `this`, so a Client has to stay where it was built. The spies are never cleared, so use a new
// Client for each connection.
struct Client
{
    QWebSocket socket;
    QStringList texts;
    QList<QByteArray> binaries;
    int pongs = 0;
    QSignalSpy connected { &socket, &QWebSocket::connected };
    QSignalSpy disconnected { &socket, &QWebSocket::disconnected };
    // QWebSocket has both a getter and a signal called error; qOverload picks the signal.
    QSignalSpy errors { &socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error) };

    Client()
    {
        // Has to be set before open, or the handshake would use the default CAs and reject the
        // test certificate.
        socket.setSslConfiguration(trustingTestCa());
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString &t) { texts << t; });
        QObject::connect(
            &socket, &QWebSocket::binaryMessageReceived, [this](const QByteArray &b) { binaries << b; });
        // Only the number of pongs is kept; the payload and round-trip time are dropped.
        QObject::connect(&socket, &QWebSocket::pong, [this] { ++pongs; });
    }

    // True once connected; false on an error or when the handshake takes longer than timeoutMs.
    bool open(const TestService &service, const QString &path = QStringLiteral("/socket"),
        const QByteArray &authorization = {}, int timeoutMs = 5000)
    {
        // The path may carry a query: "/v1/socket?resume=7" goes into the URL as it is, and QUrl
        // splits it at the question mark.
        QNetworkRequest request(QUrl(QStringLiteral("wss://127.0.0.1:%1%2").arg(service.port()).arg(path)));
        if (!authorization.isEmpty())
            request.setRawHeader("Authorization", authorization);
        socket.open(request);
        // An error ends the wait early, so a refused handshake does not cost the full timeout. The
        // second check then tells success from an error.
        return QTest::qWaitFor([&] { return !connected.isEmpty() || !errors.isEmpty(); }, timeoutMs)
            && !connected.isEmpty();
    }
};

} // namespace

// Each test function builds its own service, so no state passes from one to the next and they can
// be run singly or in any order. A function ending in _data fills the table for the one of the
// same name.
class TestServer : public QObject
{
    Q_OBJECT

private slots:
    void answersAsScripted_data();
    void answersAsScripted();
    void recordsRequests();
    void queuedRepliesRepeatTheLast();
    void delayedAnswer();
    void neverAnswering();
    void resetDropsTheConnection();
    void oversizedBodyIsRefused();
    void malformedRequests_data();
    void malformedRequests();
    void slowClientDoesNotBlockOthers();
    void waitingHeadsHaveAPoolOfTheirOwn();
    void untrustedCertificateFailsVerification();
    void developmentCertificatesServeAndLogsHideCredentials();
    void upgradeRecordsHandshake();
    void refusedUpgrade();
    void heldUpgradeNeverCompletes();
    void framesBothWays();
    void serverEndsSocket_data();
    void serverEndsSocket();
    void clientCloseIsSeen();
    void pingsCountedAndPongsWithheld();
};

void TestServer::answersAsScripted_data()
{
    // When this is false no route is set up, and the row's reply is an empty filler that only
    // supplies an empty header list to the last loop of the test.
    QTest::addColumn<bool>("routed");
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");

    Reply html { 502, "<html><body>Bad gateway</body></html>", { { "Content-Type", "text/html" } } };
    // The explicit length of 16 keeps the zero byte and all that follows it; built from the bare
    // literal, the array would end after two bytes. No Content-Type is set, and the row expects
    // none to be added.
    Reply binary { 200, QByteArray("\xff\xfe\x00 not utf-8 \xc3\x28", 16), { { "X-Trace", "abc" } } };
    // No type is given and the text starts with spaces, yet the row expects application/json, so
    // leading blanks must not hide the JSON from the service.
    Reply looksJson { 200, "  [1, 2]", {} };
    QTest::newRow("json value") << true << Reply::json(201, QJsonObject { { "id", "r1" } }) << 201
                                << QByteArray(R"({"id":"r1"})") << QByteArray("application/json");
    // This body does not parse as JSON. It has to go out byte for byte, so that client code can be
    // tested against broken answers.
    QTest::newRow("malformed json text") << true << Reply::json(500, "{\"detail\":") << 500
                                         << QByteArray("{\"detail\":") << QByteArray("application/json");
    QTest::newRow("html keeps its type") << true << html << 502 << html.body << QByteArray("text/html");
    QTest::newRow("invalid utf-8 bytes") << true << binary << 200 << binary.body << QByteArray();
    QTest::newRow("json-looking body typed")
        << true << looksJson << 200 << looksJson.body << QByteArray("application/json");
    QTest::newRow("empty body") << true << Reply { 204, {}, {} } << 204 << QByteArray() << QByteArray();
    QTest::newRow("unmatched route") << false << Reply {} << 404 << QByteArray(R"({"detail":"NOT_FOUND"})")
                                     << QByteArray("application/json");
}

void TestServer::answersAsScripted()
{
    QFETCH(bool, routed);
    QFETCH(Reply, reply);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    TestService service;
    if (routed)
        service.on("GET", QStringLiteral("/thing"), reply);

    const Result result = fetch(QUrl(service.origin() + QStringLiteral("/thing")));
    QCOMPARE(result.status, status);
    QCOMPARE(result.body, body);
    QCOMPARE(result.contentType, contentType);
    // Holds for every row, the 204 included, where the expected value is "0".
    QCOMPARE(result.header("content-length"), QByteArray::number(body.size()));
    // Headers set in the script have to arrive unchanged, next to those the server adds itself.
    for (const auto &[name, value] : reply.headers)
        QCOMPARE(result.header(name), value);
}

void TestServer::recordsRequests()
{
    TestService service;
    QSignalSpy received(&service, &TestService::requestReceived);
    // Six bytes with a zero and a byte that is not valid UTF-8, to show that the body is recorded
    // raw and not passed through a string.
    const QByteArray body("\x00\xff{raw", 6);
    const Result result = fetch(QUrl(service.origin() + QStringLiteral("/rooms/a%20b?since=5&x=%C3%A9")),
        "PUT", body, { { "Authorization", "Bearer s3cret" }, { "X-Mixed-Case", "v" } });
    // No route is set, so the answer is 404, but the request is still recorded. Tests can
    // therefore check calls they did not script.
    QCOMPARE(result.status, 404);

    QCOMPARE(service.requests().size(), 1);
    QCOMPARE(received.size(), 1);
    const auto recorded = service.requests().first();
    QCOMPARE(recorded.method, QByteArray("PUT"));
    // The path is recorded percent-decoded, "a%20b" as "a b", while the query keeps its encoding,
    // so "%C3%A9" stays as sent.
    QCOMPARE(recorded.path, QStringLiteral("/rooms/a b"));
    QCOMPARE(recorded.query, QStringLiteral("since=5&x=%C3%A9"));
    QCOMPARE(recorded.body, body);
    // Header names are looked up in lower case whatever the client sent; values keep their case.
    QCOMPARE(recorded.headers.value("authorization"), QByteArray("Bearer s3cret"));
    QCOMPARE(recorded.headers.value("x-mixed-case"), QByteArray("v"));
    QCOMPARE(service.requests(QStringLiteral("/rooms/a b")).size(), 1);
    // The filter compares the whole path: "/rooms" does not match "/rooms/a b", although it is a
    // prefix of it.
    QVERIFY(service.requests(QStringLiteral("/rooms")).isEmpty());

    service.clearRequests();
    QVERIFY(service.requests().isEmpty());
}

void TestServer::queuedRepliesRepeatTheLast()
{
    TestService service;
    service.onQueue("POST", QStringLiteral("/send"),
        { Reply::json(500, "{}"), Reply::json(503, "{}"), Reply::json(200, "{\"ok\":true}") });
    QList<int> statuses;
    // One request more than there are replies: the first three take 500, 503 and 200 in turn, and
    // the fourth gets the 200 again.
    for (int i = 0; i < 4; ++i)
        statuses << fetch(QUrl(service.origin() + QStringLiteral("/send")), "POST", "{}").status;
    QCOMPARE(statuses, (QList<int> { 500, 503, 200, 200 }));
    // A later route replaces the queue.
    service.on("POST", QStringLiteral("/send"), Reply::json(409, "{}"));
    QCOMPARE(fetch(QUrl(service.origin() + QStringLiteral("/send")), "POST", "{}").status, 409);
}

void TestServer::delayedAnswer()
{
    TestService service;
    Reply slow = Reply::json(200, "{}");
    slow.delayMs = 400;
    service.on("GET", QStringLiteral("/slow"), slow);
    service.on("GET", QStringLiteral("/fast"), Reply::json(200, "{}"));

    // The delayed answer must not hold up other connections.
    QNetworkAccessManager manager;
    QNetworkRequest slowRequest(QUrl(service.origin() + QStringLiteral("/slow")));
    slowRequest.setSslConfiguration(trustingTestCa());
    QElapsedTimer clock;
    clock.start();
    // Sent without fetch, which would not return before the slow answer and so leave no time for
    // the second request.
    QNetworkReply *slowReply = manager.get(slowRequest);
    QSignalSpy slowDone(slowReply, &QNetworkReply::finished);
    // The slow request has to be at the server before the fast one starts; otherwise the fast one
    // could win without showing anything about blocking.
    QVERIFY(service.waitForRequests(1));
    QCOMPARE(fetch(QUrl(service.origin() + QStringLiteral("/fast"))).status, 200);
    // Still empty, so the fast answer came while the slow one was being held back.
    QVERIFY(slowDone.isEmpty());
    QVERIFY(slowDone.wait(5000));
    // The clock started before the request was sent, so the time covers connecting as well as the
    // 400 ms delay.
    QVERIFY(clock.elapsed() >= 400);
    QCOMPARE(slowReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    delete slowReply;
}

void TestServer::neverAnswering()
{
    TestService service;
    Reply never;
    never.never = true;
    service.on("GET", QStringLiteral("/hang"), never);
    QElapsedTimer clock;
    clock.start();
    const Result result = fetch(QUrl(service.origin() + QStringLiteral("/hang")), "GET", {}, {}, 500);
    // The client's own 500 ms limit ends the exchange. No head was received, so the status stays
    // 0.
    QCOMPARE(result.error, QNetworkReply::OperationCanceledError);
    QCOMPARE(result.status, 0);
    QVERIFY(clock.elapsed() >= 450); // coarse timers may fire up to 5% early
    QCOMPARE(service.requests().size(), 1);
}

void TestServer::resetDropsTheConnection()
{
    TestService service;
    Reply reset;
    reset.reset = true;
    reset.delayMs = 50;
    service.on("GET", QStringLiteral("/drop"), reset);
    const Result result = fetch(QUrl(service.origin() + QStringLiteral("/drop")));
    QCOMPARE(result.status, 0);
    // Either error can stand for a connection dropped without an answer, so both pass; the message
    // prints the number that was actually seen.
    QVERIFY2(result.error == QNetworkReply::RemoteHostClosedError
            || result.error == QNetworkReply::UnknownNetworkError,
        qPrintable(QString::number(result.error)));
}

void TestServer::oversizedBodyIsRefused()
{
    TestService service;
    service.on("POST", QStringLiteral("/upload"), Reply::json(200, "{}"));
    const Result result
        = fetch(QUrl(service.origin() + QStringLiteral("/upload")), "POST", QByteArray(2 * 1024 * 1024, 'x'));
    // The client has to be able to read the refusal, so the status and the detail are checked and
    // a mere connection error would fail.
    QCOMPARE(result.status, 413);
    QCOMPARE(QJsonDocument::fromJson(result.body).object().value("detail").toString(),
        QStringLiteral("TOO_LARGE"));
    // A refused upload is not recorded. The body sent was 2,097,152 bytes; the one accepted below
    // is 1,048,576.
    QVERIFY(service.requests().isEmpty());
    // Exactly at the limit is still fine.
    QCOMPARE(fetch(QUrl(service.origin() + QStringLiteral("/upload")), "POST", QByteArray(1024 * 1024, 'x'))
                 .status,
        200);
}

void TestServer::malformedRequests_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("status");
    QTest::newRow("garbage line") << QByteArray("HELLO THERE\r\n\r\n") << 400;
    // The length of 8 is given because the literal starts with a zero byte and would otherwise
    // make an empty array.
    QTest::newRow("binary junk") << QByteArray("\x00\x01\xff\xfe\r\n\r\n", 8) << 400;
    QTest::newRow("target without slash") << QByteArray("GET thing HTTP/1.1\r\n\r\n") << 400;
    QTest::newRow("unknown version") << QByteArray("GET / HTTP/2.0\r\n\r\n") << 400;
    QTest::newRow("header without colon") << QByteArray("GET / HTTP/1.1\r\nHost 1\r\n\r\n") << 400;
    QTest::newRow("folded header") << QByteArray("GET / HTTP/1.1\r\nA: b\r\n  c\r\n\r\n") << 400;
    QTest::newRow("bad content-length") << QByteArray("POST / HTTP/1.1\r\nContent-Length: 1x\r\n\r\n") << 400;
    // The two lengths disagree, so the end of the body is ambiguous. The request is refused rather
    // than one of them being picked.
    QTest::newRow("conflicting lengths")
        << QByteArray("POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab") << 400;
    QTest::newRow("chunked body") << QByteArray(
        "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n")
                                  << 411;
    QTest::newRow("header too large") << "GET / HTTP/1.1\r\nX: " + QByteArray(70 * 1024, 'a') + "\r\n\r\n"
                                      << 431;
    // There is no line end in these 71,680 bytes, so the refusal has to come from the size; a
    // server waiting for the line to finish would never answer.
    QTest::newRow("endless request line") << QByteArray(70 * 1024, 'G') << 431;
}

void TestServer::malformedRequests()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, status);
    TestService service;
    service.on("GET", QStringLiteral("/ok"), Reply::json(200, "{}"));

    // Returns an answer only if the server closed the connection, so the status check below also
    // covers the close after bad input.
    const QByteArray answer = exchangeRaw(service.port(), bytes);
    QVERIFY2(answer.startsWith("HTTP/1.1 " + QByteArray::number(status) + ' '), answer.left(200).constData());
    QVERIFY(answer.contains("Content-Length: "));
    QVERIFY(service.requests().isEmpty());
    // A bad request ends only its own connection: a new client is served as usual.
    QCOMPARE(fetch(QUrl(service.origin() + QStringLiteral("/ok"))).status, 200);
}

void TestServer::slowClientDoesNotBlockOthers()
{
    TestService service;
    service.on("GET", QStringLiteral("/ok"), Reply::json(200, "{}"));
    QSslSocket slow;
    slow.setSslConfiguration(trustingTestCa());
    QSignalSpy encrypted(&slow, &QSslSocket::encrypted);
    slow.connectToHostEncrypted(QStringLiteral("127.0.0.1"), service.port());
    QVERIFY(encrypted.wait(5000));
    // Stops in the middle of "HTTP/1.1", so the server holds an incomplete request line when the
    // other client arrives.
    slow.write("GET /ok HT");
    // Runs the event loop so that the fragment is encrypted, sent and read before the next request
    // starts.
    QTest::qWait(50);
    QCOMPARE(fetch(QUrl(service.origin() + QStringLiteral("/ok"))).status, 200);
    // Only the complete request counts; the half-sent one is not recorded yet.
    QCOMPARE(service.requests().size(), 1);
    // The slow one still completes once it finishes its request.
    slow.write("TP/1.1\r\n\r\n");
    QByteArray answer;
    // The predicate collects as it polls and stops at the blank line that ends the head. The body
    // may still be on its way, so only the status line is checked.
    QVERIFY(QTest::qWaitFor([&] { return (answer += slow.readAll()).contains("\r\n\r\n"); }, 5000));
    QVERIFY(answer.startsWith("HTTP/1.1 200 "));
}

// Connections that never send a head, from any loopback address, cannot shut a new client out, and those
// past their head keep their room.
void TestServer::waitingHeadsHaveAPoolOfTheirOwn()
{
    TestService service;
    // The limits are set on the HttpServer itself, which is found as a child object of the
    // service.
    auto *server = service.findChild<zav::server::HttpServer *>();
    QVERIFY(server);
    zav::server::Limits limits;
    // Small limits keep the numbers in reach: eight silent connections against room for four, and
    // three connections in all past their head.
    limits.maxPendingHeads = 4;
    limits.maxConnections = 3;
    server->setLimits(limits);
    Reply never;
    never.never = true;
    service.on("GET", QStringLiteral("/held"), never);
    service.on("GET", QStringLiteral("/ok"), Reply::json(200, "{}"));

    // The sockets are kept for the whole test, because destroying one would close it and free its
    // place.
    std::vector<std::unique_ptr<QSslSocket>> held;
    for (int i = 0; i < 2; ++i) {
        auto socket = std::make_unique<QSslSocket>();
        socket->setSslConfiguration(trustingTestCa());
        QSignalSpy encrypted(socket.get(), &QSslSocket::encrypted);
        socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), service.port());
        QVERIFY(encrypted.wait(5000));
        socket->write("GET /held HTTP/1.1\r\nHost: x\r\n\r\n");
        held.push_back(std::move(socket));
    }
    // Both requests have to be past their head before the silent connections come, or they would
    // still count among the waiting ones.
    QTRY_COMPARE(service.requests(QStringLiteral("/held")).size(), 2);

    // More silent connections than the pool holds, each from an address of its own.
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    for (int i = 0; i < 8; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        QVERIFY(socket->bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(10 + i))));
        QSignalSpy connected(socket.get(), &QTcpSocket::connected);
        socket->connectToHost(QStringLiteral("127.0.0.1"), service.port());
        QVERIFY(connected.wait(5000));
        silent.push_back(std::move(socket));
    }
    // The oldest made room for the newer ones.
    QTRY_VERIFY(std::count_if(silent.begin(), silent.end(), [](const auto &socket) {
        return socket->state() == QAbstractSocket::UnconnectedState;
    }) >= 4);

    // The new client gets in although silent connections fill the pool, and with two held requests
    // it is the third of three past the head.
    QCOMPARE(fetch(QUrl(service.origin() + QStringLiteral("/ok"))).status, 200);
    for (const auto &socket : held)
        QCOMPARE(socket->state(), QAbstractSocket::ConnectedState);

    // Past the head, the total cap holds: with a third held request, a fourth is told why.
    QSslSocket third;
    third.setSslConfiguration(trustingTestCa());
    QSignalSpy encrypted(&third, &QSslSocket::encrypted);
    third.connectToHostEncrypted(QStringLiteral("127.0.0.1"), service.port());
    QVERIFY(encrypted.wait(5000));
    third.write("GET /held HTTP/1.1\r\nHost: x\r\n\r\n");
    // Now three held requests take up the total. The earlier fetch no longer counts, since its
    // connection went with its manager.
    QTRY_COMPARE(service.requests(QStringLiteral("/held")).size(), 3);
    const Result refused = fetch(QUrl(service.origin() + QStringLiteral("/ok")));
    QCOMPARE(refused.status, 503);
    QVERIFY(refused.body.contains("TOO_MANY_CONNECTIONS"));
}

void TestServer::untrustedCertificateFailsVerification()
{
    TestService service(TestService::Cert::Untrusted);
    service.on("GET", QStringLiteral("/ok"), Reply::json(200, "{}"));
    const Result result = fetch(QUrl(service.origin() + QStringLiteral("/ok")));
    // Verification fails during the TLS handshake, so no HTTP request is sent and the service has
    // nothing to record.
    QCOMPARE(result.error, QNetworkReply::SslHandshakeFailedError);
    QVERIFY(service.requests().isEmpty());
}

void TestServer::developmentCertificatesServeAndLogsHideCredentials()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString error;
    QVERIFY2(zav::server::makeDevelopmentCertificates(dir.path(), &error), qPrintable(error));
    const auto files = zav::server::certificateFilesIn(dir.path());
    const auto ssl = zav::server::loadServerConfiguration(files.serverCertificate, files.serverKey, &error);
    QVERIFY2(ssl.has_value(), qPrintable(error));
    const QList<QSslCertificate> ca = QSslCertificate::fromPath(files.caCertificate);
    // Exactly one certificate is expected, so trusting(ca) below rests on this CA alone.
    QCOMPARE(ca.size(), 1);
    // Nobody can mint another certificate with this CA: its key is gone, and it may sign neither
    // other CAs nor other names.
    QVERIFY(!QFile::exists(files.caKey));
    const QString caText = ca.first().toText();
    QVERIFY2(caText.contains(QStringLiteral("pathlen:0")), qPrintable(caText));
    QVERIFY2(caText.contains(QStringLiteral("Name Constraints: critical"))
            && caText.contains(QStringLiteral("DNS:localhost"))
            && caText.contains(QStringLiteral("IP:127.0.0.1/255.255.255.255")),
        qPrintable(caText));

    zav::server::HttpServer server;
    QStringList log;
    server.setSslConfiguration(*ssl);
    server.setLogger([&](const QString &line) { log << line; });
    // Echoes the credential so the test can see that it reached the handler. The client sends
    // "Authorization" and the lookup uses capitals, so it also checks that case does not matter.
    server.setHandler([](const zav::server::HttpRequest &request, zav::server::Responder responder) {
        responder.send(
            zav::server::HttpResponse::json(200, QString::fromLatin1(request.header("AUTHORIZATION"))));
    });
    // Port 0 lets the system pick a free port; server.port() tells which.
    QVERIFY2(server.listen(0), qPrintable(server.errorString()));

    // The client checks the certificate against the host in the URL, so it has to be valid for
    // both the address and the name.
    for (const QString &host : { QStringLiteral("127.0.0.1"), QStringLiteral("localhost") }) {
        const QUrl url(QStringLiteral("https://%1:%2/me").arg(host).arg(server.port()));
        const Result result
            = fetch(url, "GET", {}, { { "Authorization", "Bearer s3cret" } }, 0, trusting(ca));
        QCOMPARE(result.status, 200);
        // The quotes belong to the body, which is a JSON string. With the credential known to have
        // arrived, its absence from the log below means something.
        QCOMPARE(result.body, QByteArray("\"Bearer s3cret\""));
    }
    // One line for each of the two requests.
    QCOMPARE(log.size(), 2);
    QVERIFY2(log.first().contains("GET /me -> 200"), qPrintable(log.first()));
    QVERIFY(!log.join('\n').contains("s3cret"));

    // A client trusting only the test CA must not accept this independent CA's certificate.
    const Result foreign = fetch(QUrl(QStringLiteral("https://127.0.0.1:%1/me").arg(server.port())));
    QCOMPARE(foreign.error, QNetworkReply::SslHandshakeFailedError);
}

void TestServer::upgradeRecordsHandshake()
{
    TestService service;
    QSignalSpy opened(&service, &TestService::socketOpened);
    Client client;
    QVERIFY(client.open(service, QStringLiteral("/v1/socket?resume=7"), "Bearer tok"));
    // The client and the service learn of the open socket in separate events, so the service's
    // side is waited for before it is counted.
    QVERIFY(service.waitForSockets(1));
    QCOMPARE(service.openSocketCount(), 1);
    QCOMPARE(opened.size(), 1);
    QCOMPARE(service.handshakes().size(), 1);
    const auto handshake = service.handshakes().first();
    QCOMPARE(handshake.method, QByteArray("GET"));
    QCOMPARE(handshake.path, QStringLiteral("/v1/socket"));
    QCOMPARE(handshake.query, QStringLiteral("resume=7"));
    QCOMPARE(handshake.headers.value("authorization"), QByteArray("Bearer tok"));
    // Upgrades go into the handshake list only and do not disturb counts of ordinary requests.
    QVERIFY(service.requests().isEmpty());
}

void TestServer::refusedUpgrade()
{
    TestService service;
    service.refuseSockets(403);
    Client client;
    QVERIFY(!client.open(service));
    QVERIFY(!client.errors.isEmpty());
    // The handshake is recorded even though it was refused, while no socket is counted as open.
    QCOMPARE(service.handshakes().size(), 1);
    QCOMPARE(service.openSocketCount(), 0);

    service.acceptSockets();
    Client again;
    QVERIFY(again.open(service));
    QVERIFY(service.waitForSockets(1));
}

void TestServer::heldUpgradeNeverCompletes()
{
    TestService service;
    service.holdSockets(true);
    Client client;
    // Fails by running out of its 700 ms, not by an error; the check of the error spy below tells
    // the two apart.
    QVERIFY(!client.open(service, QStringLiteral("/socket"), {}, 700));
    QCOMPARE(service.handshakes().size(), 1);
    QCOMPARE(service.openSocketCount(), 0);
    // The TCP connection stays up; only the handshake answer is missing.
    QCOMPARE(client.socket.state(), QAbstractSocket::ConnectingState);
    QVERIFY(client.errors.isEmpty());
    client.socket.abort();
}

void TestServer::framesBothWays()
{
    TestService service;
    Client first;
    Client second;
    QVERIFY(first.open(service));
    QVERIFY(second.open(service));
    // Both sockets have to be open on the service's side before it pushes, since each client is
    // expected to get all three messages.
    QVERIFY(service.waitForSockets(2));

    const QString text = QStringLiteral("{\"type\":\"message\",\"body\":\"h\u00e9llo \u2713\"}");
    const QByteArray big(300 * 1024, 'b'); // longer than one TLS record and a 64-bit length frame
    const QByteArray binary("\x00\xff\x10", 3);
    service.pushText(text);
    service.pushBinary(binary);
    service.pushBinary(big);
    for (Client *client : { &first, &second }) {
        // The text was pushed before the two binaries and a WebSocket keeps the order, so once
        // both are in, the text has arrived too.
        QVERIFY(QTest::qWaitFor([&] { return client->binaries.size() == 2; }, 5000));
        QCOMPARE(client->texts, QStringList { text });
        QCOMPARE(client->binaries.first(), binary);
        QCOMPARE(client->binaries.last(), big);
    }
    first.socket.sendTextMessage(QStringLiteral("subscribe"));
    QVERIFY(QTest::qWaitFor([&] { return !service.receivedTexts().isEmpty(); }, 5000));
    QCOMPARE(service.receivedTexts(), QStringList { QStringLiteral("subscribe") });
}

void TestServer::serverEndsSocket_data()
{
    QTest::addColumn<bool>("clean");
    QTest::newRow("close") << true;
    QTest::newRow("abort") << false;
}

void TestServer::serverEndsSocket()
{
    QFETCH(bool, clean);
    TestService service;
    QSignalSpy closed(&service, &TestService::socketClosed);
    Client client;
    QVERIFY(client.open(service));
    QVERIFY(service.waitForSockets(1));

    if (clean)
        service.closeSockets();
    else
        service.abortSockets();
    // The wait sees only signals sent after it starts; the second check accepts one that came
    // before.
    QVERIFY(client.disconnected.wait(5000) || !client.disconnected.isEmpty());
    QVERIFY(QTest::qWaitFor([&] { return service.openSocketCount() == 0; }, 5000));
    // Either way of ending has to be reported exactly once.
    QCOMPARE(closed.size(), 1);
    if (clean) {
        QCOMPARE(client.socket.closeCode(), QWebSocketProtocol::CloseCodeNormal);
        QVERIFY(client.errors.isEmpty());
    } else {
        // No close frame arrives; the client only learns from the transport.
        QCOMPARE(client.errors.size(), 1);
        // The first argument of the first recorded signal.
        QCOMPARE(client.errors.first().first().value<QAbstractSocket::SocketError>(),
            QAbstractSocket::RemoteHostClosedError);
    }
}

void TestServer::clientCloseIsSeen()
{
    TestService service;
    QSignalSpy closed(&service, &TestService::socketClosed);
    Client client;
    QVERIFY(client.open(service));
    QVERIFY(service.waitForSockets(1));
    client.socket.close();
    // Calling close only starts the closing handshake; the service notices once the event loop has
    // carried the frames.
    QVERIFY(closed.wait(5000));
    QCOMPARE(service.openSocketCount(), 0);
    // The size is checked first here, so a signal that has already come does not cost a
    // five-second wait.
    QVERIFY(client.disconnected.size() == 1 || client.disconnected.wait(5000));
}

void TestServer::pingsCountedAndPongsWithheld()
{
    TestService service;
    Client client;
    QVERIFY(client.open(service));
    client.socket.ping("1");
    QVERIFY(QTest::qWaitFor([&] { return client.pongs == 1; }, 5000));
    QCOMPARE(service.pingCount(), 1);

    service.setAnswerPings(false);
    client.socket.ping("2");
    // A ping is counted even when it gets no answer, which shows that it did arrive.
    QVERIFY(QTest::qWaitFor([&] { return service.pingCount() == 2; }, 5000));
    // That a pong does not come can only be shown by leaving it time to arrive.
    QTest::qWait(300);
    QCOMPARE(client.pongs, 1);
    // The stream must still be intact after a dropped frame.
    service.pushText(QStringLiteral("still here"));
    QVERIFY(QTest::qWaitFor([&] { return client.texts.size() == 1; }, 5000));

    service.setAnswerPings(true);
    client.socket.ping("3");
    // The count goes from 1 to 2 for the third ping; the second one stays unanswered.
    QVERIFY(QTest::qWaitFor([&] { return client.pongs == 2; }, 5000));
}

// The tests need an event loop and networking but no windows, so a QCoreApplication is enough and
// no display is required.
QTEST_GUILESS_MAIN(TestServer)
#include "tst_server.moc"
