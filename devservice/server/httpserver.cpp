#include "httpserver.h"

#include "framescanner.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

#include <optional>

#include <sys/socket.h>

namespace zav::server {

namespace {

constexpr int OpClose = 0x8;
// After an error answer the client may still be sending a body. Closing with unread input would
// turn into a reset that can destroy the answer before the client reads it, so we keep reading
// until the client pauses (or the cap passes) and only then close.
constexpr int LingerIdleMs = 150;
constexpr int LingerMaxMs = 2000;

bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool isToken(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (char c : text) {
        if (!isTokenChar(c))
            return false;
    }
    return true;
}

bool isVisible(QByteArrayView text)
{
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F)
            return false;
    }
    return true;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 101:
        return "Switching Protocols";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 410:
        return "Gone";
    case 411:
        return "Length Required";
    case 413:
        return "Content Too Large";
    case 422:
        return "Unprocessable Content";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Status";
    }
}

QByteArray withoutLineBreaks(QByteArray value)
{
    // A CR or LF in a handler's header value would let it forge further headers.
    value.replace('\r', ' ');
    value.replace('\n', ' ');
    return value;
}

QByteArray serialize(const HttpResponse &response, bool headRequest)
{
    QByteArray out
        = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto &[name, value] : response.headers) {
        const QByteArray lower = name.toLower();
        if (lower == "content-length" || lower == "connection" || lower == "transfer-encoding"
            || !isToken(name))
            continue;
        out += name + ": " + withoutLineBreaks(value) + "\r\n";
    }
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    if (!headRequest)
        out += response.body;
    return out;
}

// SO_LINGER with a zero timeout makes close() send RST instead of FIN, which is what a client
// sees when a server process dies or a middlebox drops the connection.
void resetSocket(QAbstractSocket *socket)
{
    const qintptr fd = socket->socketDescriptor();
    if (fd != -1) {
        const linger hard { 1, 0 };
        ::setsockopt(int(fd), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    socket->abort();
}

class TlsListener : public QTcpServer
{
public:
    using QTcpServer::QTcpServer;
    std::function<void(qintptr)> onIncoming;

protected:
    void incomingConnection(qintptr descriptor) override { onIncoming(descriptor); }
};

} // namespace

QByteArray HttpRequest::header(const QByteArray &name) const
{
    QByteArray joined;
    bool found = false;
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (found)
            joined += ", ";
        joined += value;
        found = true;
    }
    return joined;
}

HttpResponse HttpResponse::json(int status, const QJsonValue &value)
{
    HttpResponse response;
    response.status = status;
    // QJsonDocument only serialises containers; a one-element array carries scalars too.
    const QByteArray wrapped = QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact);
    response.body = wrapped.mid(1, wrapped.size() - 2);
    response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    return response;
}

namespace detail {

class Connection : public QObject
{
public:
    Connection(HttpServer *server, QSslSocket *socket)
        : QObject(server)
        , m_server(server)
        , m_socket(socket)
    {
        m_socket->setParent(this);
        m_clock.start();
        connect(m_socket, &QSslSocket::readyRead, this, &Connection::onReadyRead);
        connect(m_socket, &QSslSocket::disconnected, this, &Connection::onDisconnected);
        connect(m_socket, &QSslSocket::errorOccurred, this, [this] {
            if (m_socket->state() == QAbstractSocket::UnconnectedState)
                onDisconnected();
        });
    }

    const HttpRequest &request() const { return m_request; }
    quint16 relayPort() const { return m_relayPort; }

    void send(const HttpResponse &response)
    {
        if (m_state != State::Waiting || m_socket->state() != QAbstractSocket::ConnectedState)
            return;
        answer(response, false);
    }

    void reset()
    {
        if (m_state != State::Waiting || m_socket->state() != QAbstractSocket::ConnectedState)
            return;
        logOutcome(QStringLiteral("reset"));
        m_state = State::Done;
        resetSocket(m_socket);
    }

    bool isWaiting() const
    {
        return m_state == State::Waiting && m_socket->state() == QAbstractSocket::ConnectedState;
    }

    void attachWebSocket(QWebSocket *socket) { m_webSocket = socket; }

private:
    enum class State
    {
        Head,
        Body,
        Waiting,
        Lingering,
        Done,
        Held,
        Relay
    };

    void onReadyRead()
    {
        switch (m_state) {
        case State::Head:
            m_buffer += m_socket->readAll();
            parseHead();
            break;
        case State::Body:
            m_buffer += m_socket->readAll();
            maybeDispatch();
            break;
        case State::Relay:
            forwardToInner(m_socket->readAll());
            break;
        case State::Lingering:
            m_socket->readAll();
            if (m_lingerClock.elapsed() < LingerMaxMs)
                m_lingerTimer.start();
            break;
        default:
            // Pipelined or leftover bytes: one request per connection, the rest is ignored.
            m_socket->readAll();
            break;
        }
    }

    void onDisconnected()
    {
        if (m_state == State::Relay) {
            if (m_inner && m_inner->state() != QAbstractSocket::UnconnectedState)
                m_inner->disconnectFromHost();
            finishIfClosed();
            return;
        }
        if (m_state == State::Waiting)
            logOutcome(QStringLiteral("client left unanswered"));
        else if (m_state == State::Held)
            logOutcome(QStringLiteral("client left during held upgrade"));
        m_state = State::Done;
        deleteLater();
    }

    void fail(int status, const char *detail)
    {
        answer(HttpResponse::json(status, QJsonObject { { "detail", QString::fromLatin1(detail) } }), true);
    }

    void answer(const HttpResponse &response, bool linger)
    {
        m_socket->write(serialize(response, m_request.method == "HEAD"));
        logOutcome(QString::number(response.status));
        if (linger) {
            m_state = State::Lingering;
            m_lingerClock.start();
            m_lingerTimer.setSingleShot(true);
            m_lingerTimer.setInterval(LingerIdleMs);
            connect(&m_lingerTimer, &QTimer::timeout, m_socket, &QSslSocket::disconnectFromHost);
            m_lingerTimer.start();
        } else {
            m_state = State::Done;
            m_socket->disconnectFromHost();
        }
    }

    void logOutcome(const QString &outcome)
    {
        const QString target
            = m_request.method.isEmpty() ? QStringLiteral("-") : QString::fromLatin1(m_request.rawPath);
        m_server->log(
            QStringLiteral("%1 %2 %3 -> %4 (%5 ms)")
                .arg(m_socket->peerAddress().toString(),
                    m_request.method.isEmpty() ? QStringLiteral("-") : QString::fromLatin1(m_request.method),
                    target, outcome, QString::number(m_clock.elapsed())));
    }

    void parseHead()
    {
        const qsizetype lineEnd = m_buffer.indexOf("\r\n");
        if (lineEnd < 0) {
            if (m_buffer.size() > m_server->m_maxHeader)
                fail(431, "HEADERS_TOO_LARGE");
            return;
        }
        if (!m_requestLineParsed) {
            if (!parseRequestLine(QByteArrayView(m_buffer).first(lineEnd)))
                return fail(400, "BAD_REQUEST");
            m_requestLineParsed = true;
        }
        const qsizetype headEnd = m_buffer.indexOf("\r\n\r\n");
        if (headEnd < 0 || headEnd + 4 > m_server->m_maxHeader) {
            if (m_buffer.size() > m_server->m_maxHeader)
                fail(431, "HEADERS_TOO_LARGE");
            return;
        }
        for (qsizetype at = lineEnd + 2; at < headEnd + 2;) {
            const qsizetype end = m_buffer.indexOf("\r\n", at);
            if (!parseHeaderLine(m_buffer.mid(at, end - at)))
                return fail(400, "BAD_REQUEST");
            at = end + 2;
        }
        m_request.peer = m_socket->peerAddress();
        const qsizetype bodyStart = headEnd + 4;

        if (m_request.header("upgrade").toLower().contains("websocket"))
            return upgrade(bodyStart);

        if (!m_request.header("transfer-encoding").isEmpty())
            return fail(411, "LENGTH_REQUIRED");
        qint64 length = 0;
        if (!parseContentLength(&length))
            return fail(400, "BAD_REQUEST");
        if (length > m_server->m_maxBody)
            return fail(413, "TOO_LARGE");
        m_bodyLength = length;
        m_buffer.remove(0, bodyStart);
        m_state = State::Body;
        maybeDispatch();
    }

    bool parseRequestLine(QByteArrayView line)
    {
        const QList<QByteArray> parts = line.toByteArray().split(' ');
        if (parts.size() != 3 || !isToken(parts[0]) || !parts[1].startsWith('/') || !isVisible(parts[1])
            || (parts[2] != "HTTP/1.1" && parts[2] != "HTTP/1.0"))
            return false;
        m_request.method = parts[0];
        const qsizetype question = parts[1].indexOf('?');
        m_request.rawPath = question < 0 ? parts[1] : parts[1].first(question);
        m_request.query = question < 0 ? QString() : QString::fromUtf8(parts[1].mid(question + 1));
        m_request.path = QUrl::fromPercentEncoding(m_request.rawPath);
        return true;
    }

    bool parseHeaderLine(const QByteArray &line)
    {
        // Bare CR or LF inside a line: parsers disagree on those, so refuse them.
        if (line.contains('\r') || line.contains('\n'))
            return false;
        // Folded continuation lines are obsolete and a classic smuggling vector.
        if (line.startsWith(' ') || line.startsWith('\t'))
            return false;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || !isToken(QByteArrayView(line).first(colon)))
            return false;
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (value.contains('\0'))
            return false;
        m_request.headers.append({ line.first(colon), value });
        return true;
    }

    bool parseContentLength(qint64 *length) const
    {
        std::optional<qint64> seen;
        for (const auto &[name, value] : m_request.headers) {
            if (name.compare("content-length", Qt::CaseInsensitive) != 0)
                continue;
            bool ok = !value.isEmpty();
            for (char c : value)
                ok = ok && c >= '0' && c <= '9';
            const qint64 parsed = ok ? value.toLongLong(&ok) : -1;
            if (!ok || (seen && *seen != parsed))
                return false;
            seen = parsed;
        }
        *length = seen.value_or(0);
        return true;
    }

    void maybeDispatch()
    {
        if (m_buffer.size() < m_bodyLength)
            return;
        m_request.body = m_buffer.first(m_bodyLength);
        m_buffer.clear();
        m_state = State::Waiting;
        if (!m_server->m_handler)
            return send(HttpResponse::json(404, QJsonObject { { "detail", "NOT_FOUND" } }));
        m_server->m_handler(m_request, Responder(this));
    }

    void upgrade(qsizetype bodyStart)
    {
        if (m_request.method != "GET")
            return fail(400, "BAD_REQUEST");
        const UpgradeDecision decision = m_server->m_upgradeHandler
            ? m_server->m_upgradeHandler(m_request)
            : UpgradeDecision::refuse(HttpResponse::json(404, QJsonObject { { "detail", "NOT_FOUND" } }));
        switch (decision.action) {
        case UpgradeDecision::Action::Refuse:
            m_state = State::Waiting;
            answer(decision.refusal, false);
            return;
        case UpgradeDecision::Action::Hold:
            m_state = State::Held;
            return;
        case UpgradeDecision::Action::Accept:
            break;
        }
        startRelay(bodyStart);
    }

    // TLS ends here; the decrypted stream is relayed over loopback to the QWebSocketServer. Going
    // through a relay (rather than handing this socket over) lets us see every frame, which is
    // the only way to observe client pings or withhold pongs: QWebSocket answers pings itself.
    void startRelay(qsizetype bodyStart)
    {
        m_state = State::Relay;
        m_innerPending = m_buffer.first(bodyStart);
        const QByteArray early = m_buffer.mid(bodyStart);
        m_buffer.clear();
        m_inner = new QTcpSocket(this);
        connect(m_inner, &QTcpSocket::connected, this, [this] {
            m_inner->write(m_innerPending);
            m_innerPending.clear();
        });
        connect(m_inner, &QTcpSocket::readyRead, this, &Connection::onInnerReadyRead);
        connect(m_inner, &QTcpSocket::disconnected, this, &Connection::onInnerDisconnected);
        connect(m_inner, &QTcpSocket::errorOccurred, this, [this] {
            if (m_inner->state() == QAbstractSocket::UnconnectedState)
                onInnerDisconnected();
        });
        // Binding first fixes our port before connecting, so the server side can tell its own
        // relays from strangers by port.
        if (!m_inner->bind(QHostAddress::LocalHost, 0)) {
            resetSocket(m_socket);
            return;
        }
        m_relayPort = m_inner->localPort();
        forwardToInner(early);
        m_inner->connectToHost(QHostAddress::LocalHost, m_server->m_relayListener->serverPort());
    }

    bool passFrame(bool fromClient, int opcode)
    {
        const bool pass
            = !m_server->m_frameFilter || m_server->m_frameFilter(m_webSocket, fromClient, opcode);
        if (!fromClient && opcode == OpClose)
            m_serverSentClose = true;
        return pass;
    }

    void forwardToInner(const QByteArray &data)
    {
        const QByteArray out = m_fromClient.feed(data, [this](int op) { return passFrame(true, op); });
        if (m_inner->state() == QAbstractSocket::ConnectedState)
            m_inner->write(out);
        else
            m_innerPending += out;
    }

    void onInnerReadyRead()
    {
        QByteArray data = m_inner->readAll();
        if (!m_responseHeadSeen) {
            m_responseHead += data;
            const qsizetype end = m_responseHead.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            m_responseHeadSeen = true;
            m_upgraded = m_responseHead.startsWith("HTTP/1.1 101");
            const qsizetype statusEnd = m_responseHead.indexOf(' ', 9);
            logOutcome(QString::fromLatin1(m_responseHead.mid(9, statusEnd < 0 ? 3 : statusEnd - 9)));
            m_socket->write(m_responseHead.first(end + 4));
            data = m_responseHead.mid(end + 4);
            m_responseHead.clear();
        }
        if (m_upgraded)
            data = m_fromServer.feed(data, [this](int op) { return passFrame(false, op); });
        if (m_socket->state() == QAbstractSocket::ConnectedState)
            m_socket->write(data);
    }

    void onInnerDisconnected()
    {
        if (m_innerClosed)
            return;
        m_innerClosed = true;
        if (m_inner->bytesAvailable() > 0)
            onInnerReadyRead();
        if (m_socket->state() == QAbstractSocket::ConnectedState) {
            // A QWebSocket that went away without a close frame was aborted: pass that on as a
            // reset so the client sees the same thing it would from a real server.
            if (m_upgraded && !m_serverSentClose)
                resetSocket(m_socket);
            else
                m_socket->disconnectFromHost();
        }
        finishIfClosed();
    }

    void finishIfClosed()
    {
        const bool innerDone = !m_inner || m_inner->state() == QAbstractSocket::UnconnectedState;
        if (innerDone && m_socket->state() == QAbstractSocket::UnconnectedState)
            deleteLater();
    }

    HttpServer *m_server;
    QSslSocket *m_socket;
    State m_state = State::Head;
    QByteArray m_buffer;
    HttpRequest m_request;
    bool m_requestLineParsed = false;
    qint64 m_bodyLength = 0;
    QElapsedTimer m_clock;
    QTimer m_lingerTimer;
    QElapsedTimer m_lingerClock;

    QTcpSocket *m_inner = nullptr;
    quint16 m_relayPort = 0;
    QByteArray m_innerPending;
    QByteArray m_responseHead;
    bool m_responseHeadSeen = false;
    bool m_upgraded = false;
    bool m_serverSentClose = false;
    bool m_innerClosed = false;
    FrameScanner m_fromClient;
    FrameScanner m_fromServer;
    QPointer<QWebSocket> m_webSocket;
};

} // namespace detail

Responder::Responder(detail::Connection *connection)
    : m_connection(connection)
{
}

void Responder::send(const HttpResponse &response) const
{
    if (auto *connection = static_cast<detail::Connection *>(m_connection.data()))
        connection->send(response);
}

void Responder::reset() const
{
    if (auto *connection = static_cast<detail::Connection *>(m_connection.data()))
        connection->reset();
}

bool Responder::isConnected() const
{
    const auto *connection = static_cast<const detail::Connection *>(m_connection.data());
    return connection && connection->isWaiting();
}

HttpServer::HttpServer(QObject *parent)
    : QObject(parent)
{
    // Created before the relay listener so that, as children, the QWebSockets (which own their
    // relayed TCP sockets) are destroyed before the listener that parents those sockets.
    m_webSockets = new QWebSocketServer(QStringLiteral("zav"), QWebSocketServer::NonSecureMode, this);
    connect(m_webSockets, &QWebSocketServer::newConnection, this, &HttpServer::adoptWebSocket);

    auto *listener = new TlsListener(this);
    listener->onIncoming = [this](qintptr descriptor) {
        auto *socket = new QSslSocket;
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setSslConfiguration(m_ssl);
        new detail::Connection(this, socket);
        socket->startServerEncryption();
    };
    m_listener = listener;

    m_relayListener = new QTcpServer(this);
    connect(m_relayListener, &QTcpServer::newConnection, this, &HttpServer::adoptRelayedSocket);
}

HttpServer::~HttpServer()
{
    // Sockets first: each owns a relayed TCP socket whose QObject parent is the relay listener.
    const auto sockets = findChildren<QWebSocket *>(Qt::FindDirectChildrenOnly);
    qDeleteAll(sockets);
}

void HttpServer::setSslConfiguration(const QSslConfiguration &configuration)
{
    m_ssl = configuration;
    // Clients never present certificates here; asking for one would only produce noise.
    m_ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
}

void HttpServer::setHandler(Handler handler)
{
    m_handler = std::move(handler);
}

void HttpServer::setUpgradeHandler(UpgradeHandler handler)
{
    m_upgradeHandler = std::move(handler);
}

void HttpServer::setFrameFilter(FrameFilter filter)
{
    m_frameFilter = std::move(filter);
}

void HttpServer::setLogger(std::function<void(const QString &)> logger)
{
    m_logger = std::move(logger);
}

void HttpServer::setMaxHeaderSize(qsizetype bytes)
{
    m_maxHeader = bytes;
}

void HttpServer::setMaxBodySize(qsizetype bytes)
{
    m_maxBody = bytes;
}

bool HttpServer::listen(quint16 port)
{
    if (m_ssl.localCertificate().isNull() || m_ssl.privateKey().isNull()) {
        m_error = QStringLiteral("no certificate or private key configured");
        return false;
    }
    if (!m_relayListener->isListening() && !m_relayListener->listen(QHostAddress::LocalHost, 0)) {
        m_error = m_relayListener->errorString();
        return false;
    }
    if (!m_listener->listen(QHostAddress::LocalHost, port)) {
        m_error = m_listener->errorString();
        return false;
    }
    return true;
}

quint16 HttpServer::port() const
{
    return m_listener->serverPort();
}

QString HttpServer::errorString() const
{
    return m_error;
}

void HttpServer::log(const QString &line) const
{
    if (m_logger)
        m_logger(line);
}

detail::Connection *HttpServer::relayFor(quint16 port) const
{
    if (port == 0)
        return nullptr;
    for (QObject *child : children()) {
        auto *connection = dynamic_cast<detail::Connection *>(child);
        if (connection && connection->relayPort() == port)
            return connection;
    }
    return nullptr;
}

void HttpServer::adoptRelayedSocket()
{
    while (QTcpSocket *socket = m_relayListener->nextPendingConnection()) {
        if (!socket->peerAddress().isLoopback() || !relayFor(socket->peerPort())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_webSockets->handleConnection(socket);
    }
}

void HttpServer::adoptWebSocket()
{
    while (QWebSocket *socket = m_webSockets->nextPendingConnection()) {
        detail::Connection *relay = relayFor(socket->peerPort());
        if (!relay) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setParent(this);
        relay->attachWebSocket(socket);
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        emit webSocketConnected(socket, relay->request());
    }
}

} // namespace zav::server
