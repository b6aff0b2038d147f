#include "livesocket.h"

#include "durations.h"
#include "inputlimits.h"
#include "records.h"

#include <QMetaMethod>
#include <QPointer>
#include <QWebSocket>

namespace zav {

LiveSocket::LiveSocket(std::unique_ptr<QWebSocket> socket, QQueue<Frame> earlier, QObject *parent)
    : QObject(parent)
    , m_socket(std::move(socket))
    , m_held(std::move(earlier))
{
    m_socket->setParent(nullptr);
    connect(m_socket.get(), &QWebSocket::textMessageReceived, this,
        [this](const QString &text) { deliver(text); });
    connect(m_socket.get(), &QWebSocket::binaryMessageReceived, this,
        [this](const QByteArray &data) { deliver(data); });
    connect(m_socket.get(), &QWebSocket::pong, this, [this] {
        m_awaitingPong = false;
        prove();
    });
    connect(m_socket.get(), &QWebSocket::disconnected, this, &LiveSocket::finish);
    connect(&m_keepAlive, &QTimer::timeout, this, &LiveSocket::keepAlive);
    m_keepAlive.start(durations::ms(durations::keepAlive));
    m_proving.setSingleShot(true);
    connect(&m_proving, &QTimer::timeout, this, &LiveSocket::prove);
    m_proving.start(durations::ms(durations::provenOpen));
    if (m_held.size() > limits::heldFrames) {
        m_held.clear();
        m_socket->disconnect(this);
        m_socket->abort();
    }
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        QTimer::singleShot(0, this, &LiveSocket::finish);
}

LiveSocket::~LiveSocket()
{
    m_keepAlive.stop();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

void LiveSocket::attach()
{
    if (m_attached)
        return;
    m_attached = true;
    // A listener may close or delete us from inside a frame handler: re-check after each delivery.
    QPointer<LiveSocket> self(this);
    while (self && m_attached && !m_held.isEmpty()) {
        if (!emitFrame(m_held.dequeue()))
            break;
    }
    if (self && m_endPending) {
        m_endPending = false;
        emit closed();
    }
}

void LiveSocket::prove()
{
    m_proving.stop();
    if (m_proven || !m_open)
        return;
    m_proven = true;
    emit proven();
}

void LiveSocket::deliver(Frame frame)
{
    if (!m_open)
        return;
    if (!m_attached) {
        if (m_held.size() >= limits::heldFrames) {
            // Applying part of a burst would leave a gap the reload after the reconnect cannot see.
            m_held.clear();
            m_socket->disconnect(this);
            m_socket->abort();
            finish();
            return;
        }
        m_held.enqueue(std::move(frame));
        return;
    }
    prove();
    emitFrame(frame);
}

bool LiveSocket::emitFrame(const Frame &frame)
{
    QPointer<LiveSocket> self(this);
    if (const auto *text = std::get_if<QString>(&frame)) {
        emit textFrame(*text);
        // Read only for someone who listens, and not after a listener closed the stream.
        if (self && m_attached && isSignalConnected(QMetaMethod::fromSignal(&LiveSocket::frame)))
            emit this->frame(records::liveFrame(*text));
    } else {
        emit binaryFrame(std::get<QByteArray>(frame));
    }
    return self;
}

void LiveSocket::keepAlive()
{
    if (m_awaitingPong) {
        // The peer stayed silent for a whole interval: the connection is as good as gone.
        m_socket->abort();
        finish();
        return;
    }
    m_awaitingPong = true;
    m_socket->ping();
}

void LiveSocket::close()
{
    if (!m_open)
        return;
    m_open = false;
    m_keepAlive.stop();
    m_proving.stop();
    m_held.clear();
    m_socket->disconnect(this);
    m_socket->close();
}

void LiveSocket::finish()
{
    if (!m_open)
        return;
    m_open = false;
    m_keepAlive.stop();
    m_proving.stop();
    if (m_attached)
        emit closed();
    else
        m_endPending = true;
}

SocketOpening::SocketOpening(QWebSocket *socket, QObject *guard, int deadlineMs)
{
    connect(socket, &QWebSocket::connected, this, [this] { finish(true); });
    connect(socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) { hold(text); });
    connect(socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray &data) { hold(data); });
    connect(socket, &QWebSocket::disconnected, this, [this] { finish(false); });
    connect(
        socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this] { finish(false); });
    if (guard) {
        connect(guard, &QObject::destroyed, this, [this, socket] {
            socket->abort();
            finish(false);
        });
    }
    // Without it a service that accepts the connection and never answers the upgrade holds the room on a
    // timeline that never updates, and a stalled reattempt ends the back-off for good.
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this, socket] {
        if (m_done)
            return;
        m_timedOut = true;
        socket->abort();
        finish(false);
    });
    m_deadline.start(deadlineMs);
}

void SocketOpening::hold(Frame frame)
{
    // One past the cap is kept so that LiveSocket sees the overflow and drops the connection.
    if (m_frames.size() <= limits::heldFrames)
        m_frames.enqueue(std::move(frame));
}

void SocketOpening::finish(bool open)
{
    if (m_done)
        return;
    m_done = true;
    m_deadline.stop();
    emit done(open);
}

} // namespace zav
