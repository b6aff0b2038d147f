/*
 * Accepts TLS clients on the loopback interface, hands their requests to the configured handlers
 * and turns accepted upgrades into QWebSocket objects. Raw descriptors go to admit(), while
 * relayed upgrades come back in as plain TCP through a second, internal listener, where
 * QWebSocketServer performs the handshake. The relay's port number ties such a socket to its
 * connection in m_connections. A certificate and key must be set before listen().
 */
#include "httpserver.h"

#include "connection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslKey>
#include <QTcpServer>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

namespace zav::server {

namespace {

// Passes on the raw descriptor instead of letting QTcpServer build a plain QTcpSocket. onIncoming
// must be set before listening starts, since calling an empty std::function throws.
class TlsListener : public QTcpServer
{
public:
    using QTcpServer::QTcpServer;
    std::function<void(qintptr)> onIncoming;

protected:
    void incomingConnection(qintptr descriptor) override { onIncoming(descriptor); }
};

} // namespace

// Repeated headers are joined in order: Connection lines "keep-alive" and "Upgrade" give
// "keep-alive, Upgrade". A missing header and an empty one both return an empty value.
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
    // Cuts off the array's brackets, so [42] becomes 42.
    response.body = wrapped.mid(1, wrapped.size() - 2);
    response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    return response;
}

Responder::Responder(detail::Connection *connection)
    : m_connection(connection)
{
}

// Handlers may keep a Responder for later: with a null m_connection the call does nothing, and the
// connection itself ignores surplus answers.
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

// Also false once the request has been answered, because isWaiting() requires an outstanding one.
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
    listener->onIncoming = [this](qintptr descriptor) { admit(descriptor); };
    m_listener = listener;

    m_relayListener = new QTcpServer(this);
    connect(m_relayListener, &QTcpServer::newConnection, this, &HttpServer::adoptRelayedSocket);

    m_sweeper = new QTimer(this);
    connect(m_sweeper, &QTimer::timeout, this, &HttpServer::sweep);
}

HttpServer::~HttpServer()
{
    // Sockets first: each owns a relayed TCP socket whose QObject parent is the relay listener.
    const auto sockets = findChildren<QWebSocket *>(Qt::FindDirectChildrenOnly);
    // adoptWebSocket() makes the server their parent, so a search of direct children finds them.
    qDeleteAll(sockets);
    // Connections unregister themselves from members that are gone once ~QObject runs.
    const auto connections = m_connections.values();
    // Works on a copy, because each destructor removes its own entry from m_connections.
    qDeleteAll(connections);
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

// The relay listener is bound first, so upgrades have somewhere to go as soon as clients can
// connect. It takes a port chosen by the system and keeps running if the public port fails, which
// is why a repeated call checks isListening().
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

// Port 0 is what connections without a relay report, so looking it up would match an unrelated
// one.
detail::Connection *HttpServer::relayFor(quint16 port) const
{
    if (port == 0)
        return nullptr;
    for (detail::Connection *connection : m_connections) {
        if (connection->relayPort() == port)
            return connection;
    }
    return nullptr;
}

// Any local process can reach the internal port, so a socket is kept only if its remote port
// belongs to a relay of this server.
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
        // Looked up again because the relay may have gone while the handshake was in progress.
        detail::Connection *relay = relayFor(socket->peerPort());
        if (!relay) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setParent(this);
        // The relay must know its socket before the signal goes out, as receivers may use the
        // socket immediately.
        relay->attachWebSocket(socket);
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        emit webSocketConnected(socket, relay->request());
    }
}

} // namespace zav::server
