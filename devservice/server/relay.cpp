// The WebSocket side of a connection: TLS ends here and the decrypted stream is relayed over
// loopback to the QWebSocketServer. Going through a relay (rather than handing the socket over)
// lets us see every frame, which is the only way to observe client pings or withhold pongs:
// QWebSocket answers pings itself. It is also where client frames are checked before Qt sees them.
#include "connection.h"

#include <QJsonObject>
#include <QTcpServer>
#include <QWebSocket>

namespace zav::server::detail {

namespace {

constexpr int OpClose = 0x8;
constexpr qint64 Chunk = 64 * 1024;

} // namespace

void Connection::startRelay(qsizetype bodyStart)
{
    m_state = State::Relay;
    m_deadline.stop();
    m_innerPending = m_buffer.first(bodyStart);
    // Frames glued to the handshake wait until the inner socket exists to read them.
    m_early = m_buffer.mid(bodyStart);
    m_buffer.clear();
    // Bounded read buffers make a relay stop taking bytes from one side while the other is backed up.
    m_socket->setReadBufferSize(Chunk);
    m_inner = new QTcpSocket(this);
    m_inner->setReadBufferSize(Chunk);
    connect(m_inner, &QTcpSocket::connected, this, [this] {
        m_inner->write(m_innerPending);
        m_innerPending.clear();
    });
    connect(m_inner, &QTcpSocket::readyRead, this, &Connection::pump);
    connect(m_inner, &QTcpSocket::bytesWritten, this, &Connection::pump);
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
    m_lastProgress.start();
    m_inner->connectToHost(QHostAddress::LocalHost, m_server->m_relayListener->serverPort());
}

void Connection::pump()
{
    if (m_innerClosed && m_state == State::Relay) {
        m_socket->readAll();
        return;
    }
    // Client to service; also held back while the client is not taking what is sent to it, so that
    // a ping flood cannot pile up pongs.
    while (m_state == State::Relay && m_socket->bytesAvailable() > 0 && !innerBackedUp()
        && !(m_upgraded && outerBackedUp()))
        forwardToInner(m_socket->read(Chunk));
    // Service to client.
    while (m_state == State::Relay && m_inner && m_inner->bytesAvailable() > 0
        && !(m_upgraded && outerBackedUp()))
        relayFromInner(m_inner->read(Chunk));
}

bool Connection::passFrame(bool fromClient, const FrameScanner::Header &header)
{
    if (fromClient && !m_violation) {
        // RFC 6455: a server must fail the connection on an unmasked client frame.
        if (!header.masked) {
            m_violation = true;
            m_violationCode = 1002;
        } else if (m_server->m_limits.maxIncomingMessage > 0
            && header.length > quint64(m_server->m_limits.maxIncomingMessage)) {
            m_violation = true;
            m_violationCode = 1009;
        }
    }
    if (m_violation && fromClient)
        return false;
    const bool pass
        = !m_server->m_frameFilter || m_server->m_frameFilter(m_webSocket, fromClient, header.opcode);
    if (!fromClient && header.opcode == OpClose && pass && !m_serverSentClose) {
        m_serverSentClose = true;
        m_closeClock.start();
    }
    return pass;
}

void Connection::forwardToInner(const QByteArray &data)
{
    if (!m_upgraded) {
        m_early += data;
        return;
    }
    if (m_violation)
        return;
    const QByteArray out = m_fromClient.feed(
        data, [this](const FrameScanner::Header &header) { return passFrame(true, header); });
    if (m_violation) {
        failWebSocket(m_violationCode,
            m_violationCode == 1002 ? QStringLiteral("unmasked client frame, closed 1002")
                                    : QStringLiteral("client frame too large, closed 1009"));
        return;
    }
    if (m_inner->state() == QAbstractSocket::ConnectedState)
        m_inner->write(out);
    else
        m_innerPending += out;
}

void Connection::relayFromInner(QByteArray data)
{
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
        if (m_upgraded && !m_early.isEmpty())
            forwardToInner(std::exchange(m_early, {}));
        else
            m_early.clear();
        if (m_state != State::Relay)
            return;
    }
    if (m_upgraded)
        data = m_fromServer.feed(
            data, [this](const FrameScanner::Header &header) { return passFrame(false, header); });
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->write(data);
}

void Connection::failWebSocket(quint16 code, const QString &why)
{
    logOutcome(why);
    m_serverSentClose = true;
    m_closeClock.start();
    // A server's frames are unmasked: FIN + close, two bytes of payload, the status code.
    const char frame[] = { char(0x88), char(0x02), char(code >> 8), char(code & 0xFF) };
    m_socket->write(frame, sizeof frame);
    // The inner socket learns nothing more from this client; its QWebSocket sees a disconnect.
    m_innerClosed = true;
    m_inner->abort();
    closeGracefully();
    finishIfClosed();
}

void Connection::onInnerDisconnected()
{
    if (m_innerClosed)
        return;
    m_innerClosed = true;
    if (m_inner->bytesAvailable() > 0)
        relayFromInner(m_inner->readAll());
    if (m_socket->state() == QAbstractSocket::ConnectedState) {
        if (!m_responseHeadSeen) {
            // The inner server refused the handshake without answering; the client gets a reason.
            m_state = State::Waiting;
            answer(HttpResponse::json(400, QJsonObject { { "detail", "UPGRADE_REJECTED" } }), false);
        } else if (m_upgraded && !m_serverSentClose) {
            // A QWebSocket that went away without a close frame was aborted: pass that on as a
            // reset so the client sees the same thing it would from a real server.
            resetSocket(m_socket);
        } else {
            closeGracefully();
        }
    }
    finishIfClosed();
}

void Connection::finishIfClosed()
{
    const bool innerDone = !m_inner || m_inner->state() == QAbstractSocket::UnconnectedState;
    if (innerDone && m_socket->state() == QAbstractSocket::UnconnectedState)
        deleteLater();
}

void Connection::attachWebSocket(QWebSocket *socket)
{
    m_webSocket = socket;
    if (m_server->m_limits.maxIncomingMessage > 0) {
        socket->setMaxAllowedIncomingMessageSize(quint64(m_server->m_limits.maxIncomingMessage));
        socket->setMaxAllowedIncomingFrameSize(quint64(m_server->m_limits.maxIncomingMessage));
    }
    connect(socket, &QWebSocket::pong, this, [this] { m_pongMissing = false; });
    m_lastPing.start();
}

} // namespace zav::server::detail
