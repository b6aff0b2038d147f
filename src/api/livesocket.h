#pragma once

#include <QByteArray>
#include <QObject>
#include <QQueue>
#include <QString>
#include <QTimer>

#include <memory>
#include <variant>

class QWebSocket;

namespace zav {

// An open room socket. Frames that arrive before attach() wait here and are then delivered in order;
// a ping goes out every keep-alive interval, and a ping still unanswered at the next one drops the
// connection. closed() is the end of the stream, for whatever reason, and is emitted once.
class LiveSocket : public QObject
{
    Q_OBJECT
public:
    explicit LiveSocket(std::unique_ptr<QWebSocket> socket, QObject *parent = nullptr);
    ~LiveSocket() override;

    void attach();
    void close();
    bool isOpen() const { return m_open; }

signals:
    void textFrame(const QString &text);
    void binaryFrame(const QByteArray &data);
    void closed();

private:
    void deliver(std::variant<QString, QByteArray> frame);
    void keepAlive();
    void finish();

    std::unique_ptr<QWebSocket> m_socket;
    QQueue<std::variant<QString, QByteArray>> m_held;
    QTimer m_keepAlive;
    bool m_attached = false;
    bool m_open = true;
    bool m_endPending = false;
    bool m_awaitingPong = false;
};

// The outcome of one opening handshake, as a single signal that a coroutine can wait for.
class SocketOpening : public QObject
{
    Q_OBJECT
public:
    SocketOpening(QWebSocket *socket, QObject *guard);

signals:
    void done(bool open);

private:
    bool m_done = false;
    void finish(bool open);
};

} // namespace zav
