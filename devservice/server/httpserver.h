#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>

#include <functional>

class QWebSocket;
class QWebSocketServer;
class QTcpServer;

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
    // One line per request; never contains header values or bodies.
    void setLogger(std::function<void(const QString &line)> logger);
    void setMaxHeaderSize(qsizetype bytes);
    void setMaxBodySize(qsizetype bytes);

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
