#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QSslConfiguration>
#include <QString>

#include <functional>

// Why our own HTTP layer over Qt's sockets and not QHttpServer: in Qt 6.4 it cannot delay, hold or
// reset an answer, which the tests script on purpose. It is also offered under the GPL only.

class QWebSocket;
class QWebSocketServer;
class QTcpServer;
class QTimer;

namespace zav::server {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest
{
    QByteArray method;
    QString path; // percent-decoded, without the query
    QByteArray rawPath;
    QString query; // raw text after '?'
    HeaderList headers;
    QByteArray body;
    QHostAddress peer;

    // Case-insensitive; repeated headers are joined with ", ".
    QByteArray header(const QByteArray &name) const;
};

struct HttpResponse
{
    int status = 200;
    HeaderList headers; // Content-Length and Connection are always set by the server
    QByteArray body;

    static HttpResponse json(int status, const QJsonValue &value);
};

namespace detail {
class Connection;
}

// A handle on one request's connection. Copies refer to the same connection; only the first
// send() or reset() acts, and both are no-ops once the peer has gone or the server is destroyed.
class Responder
{
public:
    Responder() = default;
    void send(const HttpResponse &response) const;
    // Drops the TCP connection with a reset instead of answering.
    void reset() const;
    bool isConnected() const;

private:
    friend class detail::Connection;
    explicit Responder(detail::Connection *connection);
    QPointer<QObject> m_connection;
};

using Handler = std::function<void(const HttpRequest &, Responder)>;

struct UpgradeDecision
{
    enum class Action
    {
        Accept,
        Refuse,
        Hold
    };
    Action action = Action::Accept;
    HttpResponse refusal; // sent when action is Refuse

    static UpgradeDecision accept() { return {}; }
    static UpgradeDecision refuse(HttpResponse response) { return { Action::Refuse, std::move(response) }; }
    // Leaves the handshake unanswered until the client gives up.
    static UpgradeDecision hold() { return { Action::Hold, {} }; }
};

using UpgradeHandler = std::function<UpgradeDecision(const HttpRequest &)>;

// Protection against slow and hostile clients. Zero turns a limit off, and all are off by default so
// that a test service can still hold or delay answers on purpose.
struct Limits
{
    int headMs = 0; // TLS handshake and request head
    int bodyIdleMs = 0; // longest pause inside a request body
    int bodyMs = 0; // a whole request body, however steadily it trickles in
    int flushMs = 0; // an answer, or relayed data, that the client leaves unread this long is dropped
    // Connections past their request head that the authenticator accepted (all of them without one); more
    // are answered 503.
    int maxConnections = 0;
    // Connections still in the TLS handshake or request head, and those past it that did not authenticate,
    // a pool of their own under headMs and bodyMs: when it is full, the oldest is dropped for the newcomer.
    // Keyed on nothing a client picks (any 127.0.0.0/8 address reaches a loopback server), so one process
    // without credentials cannot shut others out for longer than a request takes, and authenticated
    // connections keep their room.
    int maxPendingHeads = 0;
    qint64 maxBacklog = 0; // unsent bytes of one connection, in either direction of a relay
    qint64 maxIncomingMessage = 0; // WebSocket frames and messages from a client
    int pingIntervalMs = 0; // idle WebSockets are pinged; one left without a pong this long is closed
};

// Sees every WebSocket frame header passing through an upgraded connection; returning false drops
// the frame. socket is the server-side QWebSocket. Dropping frames is only meant to simulate
// misbehaving peers (e.g. a server that never answers pings).
using FrameFilter = std::function<bool(QWebSocket *socket, bool fromClient, int opcode)>;

// HTTP/1.1 over TLS on 127.0.0.1, one request per connection, with WebSocket upgrades on the
// same port. Everything runs on the owning thread's event loop.
class HttpServer : public QObject
{
    Q_OBJECT
public:
    explicit HttpServer(QObject *parent = nullptr);
    ~HttpServer() override;

    void setSslConfiguration(const QSslConfiguration &configuration);
    void setHandler(Handler handler);
    // Without an upgrade handler every upgrade is refused with 404.
    void setUpgradeHandler(UpgradeHandler handler);
    void setFrameFilter(FrameFilter filter);
    // Whether a request's head carries credentials the service takes; only such connections count against
    // Limits::maxConnections. Without one every connection past its head counts.
    void setAuthenticator(std::function<bool(const HttpRequest &)> authenticator);
    // One line per request; never contains header values or bodies.
    void setLogger(std::function<void(const QString &line)> logger);
    void setMaxHeaderSize(qsizetype bytes);
    void setMaxBodySize(qsizetype bytes);
    void setLimits(const Limits &limits);
    const Limits &limits() const { return m_limits; }

    // 0 picks a free port.
    bool listen(quint16 port = 0);
    quint16 port() const;
    QString errorString() const;

signals:
    // The server-side socket stays owned by the server; it is deleted after it disconnects.
    void webSocketConnected(QWebSocket *socket, const zav::server::HttpRequest &handshake);

private:
    friend class detail::Connection;
    void log(const QString &line) const;
    detail::Connection *relayFor(quint16 port) const;
    void adoptRelayedSocket();
    void adoptWebSocket();
    // limits.cpp
    void admit(qintptr descriptor);
    void sweep();

    QSet<detail::Connection *> m_connections;
    // Connections that have not sent a complete head or did not authenticate, oldest first.
    QList<detail::Connection *> m_heads;
    // Connections counted against the total cap.
    int m_counted = 0;
    std::function<bool(const HttpRequest &)> m_authenticator;
    QTimer *m_sweeper = nullptr;
    Limits m_limits;

    QTcpServer *m_listener = nullptr;
    QTcpServer *m_relayListener = nullptr;
    QWebSocketServer *m_webSockets = nullptr;
    QSslConfiguration m_ssl;
    Handler m_handler;
    UpgradeHandler m_upgradeHandler;
    FrameFilter m_frameFilter;
    std::function<void(const QString &)> m_logger;
    qsizetype m_maxHeader = 64 * 1024;
    qsizetype m_maxBody = 1024 * 1024;
    QString m_error;
};

} // namespace zav::server
