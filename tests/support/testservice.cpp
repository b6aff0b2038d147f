/*
 * Answers the client's HTTPS requests and WebSocket upgrades as the test has scripted, and records
 * what arrives. A request is recorded, announced by requestReceived, matched to a route by method
 * and path, and the route's Reply is then sent, delayed, reset or withheld. An upgrade goes
 * through its own handler, which records the handshake and then holds, refuses or accepts it;
 * accepted sockets reach adopt(), which tracks them until they disconnect. The wait functions spin
 * the same event loop that serves the client, so both sides progress during a wait.
 */
#include "testservice.h"

#include "certificates.h"

#include <QJsonObject>
#include <QTest>
#include <QTimer>
#include <QWebSocket>

using namespace Qt::Literals::StringLiterals;

namespace zav::test {

namespace {

constexpr int OpPing = 0x9;
constexpr int OpPong = 0xA;

Recorded record(const server::HttpRequest &request)
{
    Recorded r { request.method, request.path, request.query, {}, request.body, request.rawPath };
    for (const auto &[name, value] : request.headers) {
        // Lower-casing lets a test look a header up in one spelling, and brings repeats together:
        // "X-A: 1" followed by "x-a: 2" is stored as x-a with "1, 2".
        const QByteArray key = name.toLower();
        r.headers[key] = r.headers.contains(key) ? r.headers[key] + ", " + value : value;
    }
    return r;
}

server::HttpResponse toResponse(const Reply &reply)
{
    server::HttpResponse response { reply.status, reply.headers, reply.body };
    const bool typed = std::any_of(reply.headers.begin(), reply.headers.end(),
        [](const auto &header) { return header.first.compare("content-type", Qt::CaseInsensitive) == 0; });
    // Leading whitespace is skipped, so a body of "\n [1]" still counts as JSON, while "<html>"
    // and an empty body get no type added.
    const QByteArray start = reply.body.trimmed().left(1);
    if (!typed && (start == "{" || start == "["))
        response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    return response;
}

} // namespace

Reply Reply::json(int status, const QJsonValue &value)
{
    Reply reply;
    reply.status = status;
    reply.body = server::HttpResponse::json(status, value).body;
    reply.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    return reply;
}

Reply Reply::raw(int status, const QByteArray &body)
{
    Reply r;
    r.status = status;
    r.body = body;
    return r;
}

Reply Reply::json(int status, const char *jsonText)
{
    Reply reply;
    reply.status = status;
    reply.body = jsonText;
    // Set here because toResponse() judges by the first character only: malformed text such as
    // "oops" would otherwise go out untyped.
    reply.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    return reply;
}

TestService::TestService(Cert cert, QObject *parent)
    : QObject(parent)
    , m_server(new server::HttpServer(this))
{
    // One flag picks both certificate and key, so that the two belong together.
    const bool trusted = cert == Cert::Trusted;
    QString error;
    const auto ssl = server::loadServerConfiguration(
        QString::fromUtf8(trusted ? ZAV_TEST_SERVER_CERT : ZAV_TEST_UNTRUSTED_CERT),
        QString::fromUtf8(trusted ? ZAV_TEST_SERVER_KEY : ZAV_TEST_UNTRUSTED_KEY), &error);
    if (!ssl)
        qFatal("TestService: %s", qPrintable(error));
    m_server->setSslConfiguration(*ssl);
    m_server->setHandler([this](const server::HttpRequest &request, server::Responder responder) {
        handle(request, responder);
    });
    m_server->setUpgradeHandler([this](const server::HttpRequest &request) {
        // Recorded before the decision, so that held and refused attempts show up in handshakes()
        // too. Holding is tested first and therefore outranks refusing.
        m_handshakes.append(record(request));
        if (m_holdSockets)
            return server::UpgradeDecision::hold();
        if (m_socketMode == SocketMode::Refuse)
            return server::UpgradeDecision::refuse(
                server::HttpResponse::json(m_refuseStatus, QJsonObject { { "detail", "REFUSED" } }));
        return server::UpgradeDecision::accept();
    });
    // The result says whether a frame may pass. Only a pong from the server is ever stopped, and
    // only while m_answerPings is false; the client's ping is counted either way, so pingCount()
    // keeps rising during a simulated stall.
    m_server->setFrameFilter([this](QWebSocket *, bool fromClient, int opcode) {
        if (fromClient && opcode == OpPing)
            ++m_pings;
        return fromClient || opcode != OpPong || m_answerPings;
    });
    connect(m_server, &server::HttpServer::webSocketConnected, this, &TestService::adopt);
    // Port 0 lets the system choose a free port, which port() and origin() then report.
    if (!m_server->listen(0))
        qFatal("TestService: cannot listen: %s", qPrintable(m_server->errorString()));
}

TestService::~TestService()
{
    // The server's sockets report their end to us; let that happen while our members still exist.
    delete m_server;
}

quint16 TestService::port() const
{
    return m_server->port();
}

QString TestService::origin() const
{
    return u"https://127.0.0.1:%1"_s.arg(port());
}

QList<QSslCertificate> TestService::caCertificates()
{
    return QSslCertificate::fromPath(QStringLiteral(ZAV_TEST_CA_CERT));
}

void TestService::on(const QByteArray &method, const QString &path, const Reply &reply)
{
    m_routes[{ method, path }] = [reply](const Recorded &) { return reply; };
}

void TestService::on(
    const QByteArray &method, const QString &path, std::function<Reply(const Recorded &)> handler)
{
    m_routes[{ method, path }] = std::move(handler);
}

void TestService::onQueue(const QByteArray &method, const QString &path, QList<Reply> replies)
{
    // The route below calls first(), which needs at least one element.
    if (replies.isEmpty())
        replies.append(Reply::json(404, QJsonObject { { "detail", "NOT_FOUND" } }));
    // Shared, because copies of a std::function must all advance the same queue. Replies A, B, C
    // are served as A, B, C, C: the last one is never taken out.
    auto queue = std::make_shared<QList<Reply>>(std::move(replies));
    m_routes[{ method, path }]
        = [queue](const Recorded &) { return queue->size() > 1 ? queue->takeFirst() : queue->first(); };
}

void TestService::handle(const server::HttpRequest &request, const server::Responder &responder)
{
    const Recorded recorded = record(request);
    m_requests.append(recorded);
    // Emitted before the route is looked up, so a directly connected slot can still install or
    // replace the answer to this very request.
    emit requestReceived(recorded);

    const auto route = m_routes.constFind({ recorded.method, recorded.path });
    const Reply reply = route != m_routes.constEnd()
        ? (*route)(recorded)
        : Reply::json(404, QJsonObject { { "detail", "NOT_FOUND" } });
    if (reply.never)
        return;
    const server::HttpResponse response = toResponse(reply);
    // Captures copies, since a delayed delivery runs after this function has returned. A reset
    // discards the prepared response.
    auto deliver = [responder, response, reset = reply.reset] {
        if (reset)
            responder.reset();
        else
            responder.send(response);
    };
    // With this as context object, a delivery still pending when the service is destroyed is
    // dropped.
    if (reply.delayMs > 0)
        QTimer::singleShot(reply.delayMs, this, deliver);
    else
        deliver();
}

QList<Recorded> TestService::requests() const
{
    return m_requests;
}

QList<Recorded> TestService::requests(const QString &path) const
{
    QList<Recorded> matching;
    for (const Recorded &r : m_requests) {
        if (r.path == path)
            matching.append(r);
    }
    return matching;
}

void TestService::clearRequests()
{
    m_requests.clear();
}

bool TestService::waitForRequests(int count, int timeoutMs)
{
    // Counts everything since the last clearRequests(), so requests that came before the call can
    // satisfy it at once.
    return QTest::qWaitFor([&] { return m_requests.size() >= count; }, timeoutMs);
}

// Undoes refuseSockets() but not holdSockets(true), which has a flag of its own.
void TestService::acceptSockets()
{
    m_socketMode = SocketMode::Accept;
}

void TestService::refuseSockets(int status)
{
    // Concerns later upgrade attempts; sockets already open stay open.
    m_socketMode = SocketMode::Refuse;
    m_refuseStatus = status;
}

void TestService::holdSockets(bool hold)
{
    m_holdSockets = hold;
}

QList<Recorded> TestService::handshakes() const
{
    return m_handshakes;
}

int TestService::openSocketCount() const
{
    return int(m_sockets.size());
}

bool TestService::waitForSockets(int count, int timeoutMs)
{
    return QTest::qWaitFor([&] { return m_sockets.size() >= count; }, timeoutMs);
}

void TestService::pushText(const QString &text)
{
    for (QWebSocket *socket : std::as_const(m_sockets))
        socket->sendTextMessage(text);
}

void TestService::pushBinary(const QByteArray &data)
{
    for (QWebSocket *socket : std::as_const(m_sockets))
        socket->sendBinaryMessage(data);
}

void TestService::closeSockets()
{
    // Iterates over a copy, because each socket that disconnects is removed from m_sockets.
    const auto sockets = m_sockets;
    for (QWebSocket *socket : sockets)
        socket->close();
}

void TestService::abortSockets()
{
    // abort() emits disconnected synchronously, which edits m_sockets.
    const auto sockets = m_sockets;
    for (QWebSocket *socket : sockets)
        socket->abort();
}

QStringList TestService::receivedTexts() const
{
    return m_texts;
}

int TestService::pingCount() const
{
    return m_pings;
}

void TestService::setAnswerPings(bool answer)
{
    m_answerPings = answer;
}

void TestService::adopt(QWebSocket *socket)
{
    m_sockets.append(socket);
    connect(socket, &QWebSocket::textMessageReceived, this,
        [this](const QString &text) { m_texts.append(text); });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        // The check ties socketClosed to an actual removal, so it is emitted once for each tracked
        // socket.
        if (m_sockets.removeOne(socket))
            emit socketClosed();
    });
    // Comes last, so that a slot already finds the socket counted and can push messages to it.
    emit socketOpened();
}

} // namespace zav::test
