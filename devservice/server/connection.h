#pragma once

#include "framescanner.h"
#include "httpserver.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSslSocket>
#include <QTimer>

namespace zav::server::detail {

QByteArray serialize(const HttpResponse &response, bool headRequest);
// Drops a connection with a TCP reset rather than a FIN.
void resetSocket(QAbstractSocket *socket);

// One client connection: TLS, one request, and for an upgrade the relay to the inner WebSocket server.
// connection.cpp holds the HTTP side, relay.cpp the WebSocket relay, limits.cpp the deadlines and
// back-pressure.
class Connection : public QObject
{
public:
    Connection(HttpServer *server, QSslSocket *socket);
    ~Connection() override;

    const HttpRequest &request() const { return m_request; }
    quint16 relayPort() const { return m_relayPort; }
    QString peerKey() const { return m_peerKey; }

    void send(const HttpResponse &response);
    void reset();
    bool isWaiting() const;
    void attachWebSocket(QWebSocket *socket);

    // limits.cpp: called by the server's periodic sweep.
    void checkLimits();
    // Drops the connection at once (a reset), saying why in the log.
    void drop(const QString &why);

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

    // connection.cpp
    void onReadyRead();
    void onDisconnected();
    void fail(int status, const char *detail);
    void answer(const HttpResponse &response, bool linger);
    void logOutcome(const QString &outcome);
    void parseHead();
    void maybeDispatch();
    void upgrade(qsizetype bodyStart);

    // relay.cpp
    void startRelay(qsizetype bodyStart);
    bool passFrame(bool fromClient, const FrameScanner::Header &header);
    void forwardToInner(const QByteArray &data);
    // Moves bytes both ways as far as the buffers on the far side allow.
    void pump();
    void relayFromInner(QByteArray data);
    void onInnerDisconnected();
    void failWebSocket(quint16 code, const QString &why);
    void finishIfClosed();

    // limits.cpp
    void armDeadline(int ms, const QString &why);
    void closeGracefully();
    qint64 outerBacklog() const;
    qint64 innerBacklog() const;
    qint64 serverSideBacklog() const;
    bool outerBackedUp() const;
    bool innerBackedUp() const;
    void onOuterWritten();
    void leaveHeadPool();
    // Counts the connection against the total cap; false when the cap is reached.
    bool admitPastHead();
    void armBodyDeadline();

    HttpServer *m_server;
    QSslSocket *m_socket;
    QString m_peerKey;
    State m_state = State::Head;
    QByteArray m_buffer;
    HttpRequest m_request;
    qint64 m_bodyLength = 0;
    QElapsedTimer m_clock;
    QTimer m_lingerTimer;
    QElapsedTimer m_lingerClock;
    bool m_counted = false;
    QElapsedTimer m_bodyClock;

    QTimer m_deadline;
    QString m_deadlineWhy;
    QElapsedTimer m_lastProgress; // the client last took relayed bytes
    QElapsedTimer m_lastPing;
    QElapsedTimer m_closeClock; // since the service sent its close frame
    bool m_pongMissing = false;

    QTcpSocket *m_inner = nullptr;
    quint16 m_relayPort = 0;
    QByteArray m_innerPending;
    QByteArray m_early; // client bytes that arrive before the upgrade is answered
    QByteArray m_responseHead;
    bool m_responseHeadSeen = false;
    bool m_upgraded = false;
    bool m_serverSentClose = false;
    bool m_innerClosed = false;
    bool m_violation = false;
    quint16 m_violationCode = 0;
    FrameScanner m_fromClient;
    FrameScanner m_fromServer;
    QPointer<QWebSocket> m_webSocket;
};

} // namespace zav::server::detail
