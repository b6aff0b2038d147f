#pragma once

#include "recordtypes.h"

#include <QByteArray>
#include <QObject>
#include <QQueue>
#include <QString>
#include <QTimer>

#include <memory>
#include <variant>

class QWebSocket;

namespace zav {

// An open room socket. Frames that arrive before attach() wait here and are then delivered in order (more
// than limits::heldFrames drop the connection instead); a ping goes out every keep-alive interval, and a
// ping still unanswered at the next one drops the connection. closed() is the end of the stream, for
// whatever reason, and is emitted once. proven() says, once, that the connection is a real one: it
// brought a frame or a pong, or stayed open for durations::provenOpen. Each text frame comes out twice: as
// the text that came, and read into what it says (frame()).
using Frame = std::variant<QString, QByteArray>;

class LiveSocket : public QObject
{
    Q_OBJECT
public:
    // earlier: frames that arrived while the socket was still being handed over, oldest first.
    explicit LiveSocket(
        std::unique_ptr<QWebSocket> socket, QQueue<Frame> earlier = {}, QObject *parent = nullptr);
    ~LiveSocket() override;

    void attach();
    void close();
    bool isOpen() const { return m_open; }

signals:
    void textFrame(const QString &text);
    void frame(const zav::LiveFrame &frame);
    void binaryFrame(const QByteArray &data);
    void closed();
    void proven();

private:
    void deliver(Frame frame);
    // Emits one held or arrived frame; false when a listener closed or deleted this socket meanwhile.
    bool emitFrame(const Frame &frame);
    void keepAlive();
    void finish();
    void prove();

    std::unique_ptr<QWebSocket> m_socket;
    QQueue<Frame> m_held;
    QTimer m_keepAlive;
    QTimer m_proving;
    bool m_proven = false;
    bool m_attached = false;
    bool m_open = true;
    bool m_endPending = false;
    bool m_awaitingPong = false;
};

// The outcome of one opening handshake, as a single signal that a coroutine can wait for. Frames the
// service sends right behind its handshake answer are kept here until the LiveSocket takes over.
class SocketOpening : public QObject
{
    Q_OBJECT
public:
    // deadlineMs: a handshake still unanswered by then is aborted and counts as failed.
    SocketOpening(QWebSocket *socket, QObject *guard, int deadlineMs);
    QQueue<Frame> takeFrames() { return std::exchange(m_frames, {}); }
    bool timedOut() const { return m_timedOut; }

signals:
    void done(bool open);

private:
    bool m_done = false;
    bool m_timedOut = false;
    QQueue<Frame> m_frames;
    QTimer m_deadline;
    void finish(bool open);
    void hold(Frame frame);
};

} // namespace zav
