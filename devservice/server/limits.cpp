// Deadlines, connection caps and back-pressure: what keeps slow or hostile clients from holding
// descriptors and memory for ever. Every limit is off unless the server's Limits turn it on.
#include "connection.h"

#include <QWebSocket>

namespace zav::server {

namespace detail {

namespace {

// Relaying pauses at a quarter of the backlog cap, so a client that reads slowly is not cut off.
qint64 pauseAt(const Limits &limits)
{
    return limits.maxBacklog > 0 ? qMax<qint64>(limits.maxBacklog / 4, 16 * 1024) : 256 * 1024;
}

} // namespace

void Connection::armDeadline(int ms, const QString &why)
{
    if (ms <= 0) {
        m_deadline.stop();
        return;
    }
    m_deadlineWhy = why;
    m_deadline.start(ms);
}

bool Connection::admitPastHead()
{
    // Without credentials the connection stays in the pool it came in by, where a newcomer can push it
    // out: a process without a token cannot hold the room of those with one.
    if (m_server->m_authenticator && !m_server->m_authenticator(m_request))
        return true;
    leaveHeadPool();
    const int cap = m_server->m_limits.maxConnections;
    if (cap > 0 && m_server->m_counted >= cap)
        return false;
    m_counted = true;
    ++m_server->m_counted;
    return true;
}

void Connection::armBodyDeadline()
{
    // A pause may last bodyIdleMs, the whole body bodyMs: a client that sends a byte now and then cannot
    // hold the connection for ever.
    const Limits &limits = m_server->m_limits;
    if (limits.bodyMs <= 0)
        return armDeadline(limits.bodyIdleMs, QStringLiteral("body stalled"));
    const qint64 left = limits.bodyMs - m_bodyClock.elapsed();
    if (left <= 0)
        return drop(QStringLiteral("body too slow"));
    if (limits.bodyIdleMs > 0 && limits.bodyIdleMs < left)
        return armDeadline(limits.bodyIdleMs, QStringLiteral("body stalled"));
    armDeadline(int(left), QStringLiteral("body too slow"));
}

void Connection::closeGracefully()
{
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        return;
    m_socket->disconnectFromHost();
    // disconnectFromHost waits for the output to drain, which a client that never reads prevents.
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        armDeadline(m_server->m_limits.flushMs, QStringLiteral("answer not taken in time"));
}

qint64 Connection::outerBacklog() const
{
    // bytesToWrite() leaves out what is already encrypted and waiting for the TCP socket.
    return m_socket->bytesToWrite() + m_socket->encryptedBytesToWrite();
}

qint64 Connection::innerBacklog() const
{
    return (m_inner ? m_inner->bytesToWrite() : 0) + m_innerPending.size() + m_early.size();
}

qint64 Connection::serverSideBacklog() const
{
    return (m_webSocket ? m_webSocket->bytesToWrite() : 0) + (m_inner ? m_inner->bytesAvailable() : 0);
}

bool Connection::outerBackedUp() const
{
    return outerBacklog() >= pauseAt(m_server->m_limits);
}

bool Connection::innerBackedUp() const
{
    return innerBacklog() >= pauseAt(m_server->m_limits);
}

void Connection::onOuterWritten()
{
    m_lastProgress.start();
    if (m_state == State::Relay)
        pump();
}

void Connection::drop(const QString &why)
{
    logOutcome(why);
    leaveHeadPool();
    m_state = State::Done;
    m_deadline.stop();
    if (m_inner) {
        m_innerClosed = true;
        m_inner->abort();
    }
    // A reset: a FIN would wait behind the unsent data of a client that does not read.
    resetSocket(m_socket);
    deleteLater();
}

void Connection::checkLimits()
{
    if (m_state != State::Relay || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    const Limits &limits = m_server->m_limits;
    const qint64 unsent = outerBacklog() + serverSideBacklog();
    if (limits.maxBacklog > 0 && unsent > limits.maxBacklog)
        return drop(QStringLiteral("%1 bytes unsent, client dropped").arg(unsent));
    if (outerBacklog() == 0)
        m_lastProgress.start();
    if (limits.flushMs > 0 && m_lastProgress.hasExpired(limits.flushMs))
        return drop(QStringLiteral("client stopped reading, dropped"));
    if (limits.flushMs > 0 && m_serverSentClose && m_closeClock.hasExpired(limits.flushMs))
        return drop(QStringLiteral("no close from client, dropped"));
    if (limits.pingIntervalMs > 0 && m_webSocket && m_lastPing.hasExpired(limits.pingIntervalMs)) {
        if (m_pongMissing)
            return drop(QStringLiteral("no pong, dropped"));
        m_pongMissing = true;
        m_lastPing.start();
        m_webSocket->ping();
    }
}

} // namespace detail

void HttpServer::setLimits(const Limits &limits)
{
    m_limits = limits;
    int interval = 0;
    for (int ms : { limits.flushMs, limits.pingIntervalMs }) {
        if (ms > 0)
            interval = interval == 0 ? ms : qMin(interval, ms);
    }
    if (interval == 0 && limits.maxBacklog > 0)
        interval = 400;
    if (interval == 0) {
        m_sweeper->stop();
        return;
    }
    m_sweeper->start(qBound(5, interval / 4, 100));
}

void HttpServer::setAuthenticator(std::function<bool(const HttpRequest &)> authenticator)
{
    m_authenticator = std::move(authenticator);
}

// A connection past the total cap still gets an answer that says why (decided once its head is read); the
// pool bounds how many wait for theirs without credentials.
void HttpServer::admit(qintptr descriptor)
{
    auto *socket = new QSslSocket;
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    if (m_limits.maxPendingHeads > 0 && m_heads.size() >= m_limits.maxPendingHeads)
        m_heads.constFirst()->drop(
            QStringLiteral("no authenticated request yet, dropped for a newer connection"));
    socket->setSslConfiguration(m_ssl);
    new detail::Connection(this, socket);
    socket->startServerEncryption();
}

void HttpServer::sweep()
{
    // Checking may drop connections, which leave the set: walk a copy.
    const QList<detail::Connection *> connections = m_connections.values();
    QList<QPointer<detail::Connection>> alive;
    alive.reserve(connections.size());
    for (detail::Connection *connection : connections)
        alive.append(connection);
    for (const auto &connection : alive) {
        if (connection)
            connection->checkLimits();
    }
}

} // namespace zav::server
