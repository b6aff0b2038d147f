#pragma once

#include "messagemodel.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QStringList>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace zav {

class LiveSocket;

// The mutable state of one open room: its timeline, paging, live connection and composer. Created by
// RoomScreen.qml with the room's configuration; it starts its work once that is set and stops all of it in
// its destructor. Split by subject: roomtimeline.cpp (history and paging), roomlive.cpp (live socket),
// roomcomposer.cpp (sending).
class RoomScreenState : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    Q_PROPERTY(QString slug READ slug WRITE setSlug NOTIFY configurationChanged)
    Q_PROPERTY(QString roomName READ roomName WRITE setRoomName NOTIFY configurationChanged)
    Q_PROPERTY(QStringList palette READ palette WRITE setPalette NOTIFY configurationChanged)
    // The timeline ListView; its scroll position is read and moved through it.
    Q_PROPERTY(QQuickItem *view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(zav::MessageModel *model READ model CONSTANT)

    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(bool noMore READ noMore NOTIFY changed)
    Q_PROPERTY(bool reconnecting READ reconnecting NOTIFY changed)
    Q_PROPERTY(bool sending READ sending NOTIFY changed)
    Q_PROPERTY(bool hasReplyTo READ hasReplyTo NOTIFY changed)
    Q_PROPERTY(QString replyLabel READ replyLabel NOTIFY changed)
    Q_PROPERTY(QString input READ input WRITE setInput NOTIFY inputChanged)

public:
    explicit RoomScreenState(QObject *parent = nullptr);
    ~RoomScreenState() override;

    void classBegin() override { }
    void componentComplete() override;

    QString slug() const { return m_slug; }
    void setSlug(const QString &slug);
    QString roomName() const { return m_roomName; }
    void setRoomName(const QString &name);
    QStringList palette() const { return m_palette; }
    void setPalette(const QStringList &palette);
    QQuickItem *view() const { return m_view; }
    void setView(QQuickItem *view);
    MessageModel *model() { return &_messages; }

    bool loading() const { return _loading; }
    bool empty() const { return _messages.isEmpty(); }
    QString error() const { return _error.value_or(QString()); }
    bool hasError() const { return _error.has_value(); }
    bool noMore() const { return _noMore; }
    bool reconnecting() const { return _reconnecting; }
    bool sending() const { return _sending; }
    bool hasReplyTo() const { return _replyTo.has_value(); }
    QString replyLabel() const;
    QString input() const { return _input; }
    void setInput(const QString &text);

    // Looked at by tests: the connection's bookkeeping is otherwise invisible.
    int attempt() const { return _attempt; }
    bool connected() const { return _connected; }
    bool stopped() const { return _stopped; }
    bool loadingMore() const { return _loadingMore; }
    bool listening() const { return !_subscription.isEmpty(); }
    bool retryPending() const { return _retryTimer.isActive(); }
    std::optional<QJsonObject> replyTo() const { return _replyTo; }

    // The timeline list calls this on every scroll; near the top it asks for an older page.
    Q_INVOKABLE void scrolled();
    Q_INVOKABLE void loadMore();
    Q_INVOKABLE void send();
    Q_INVOKABLE void chooseReply(int row);
    Q_INVOKABLE void clearReply();
    Q_INVOKABLE void react(int row, const QString &emoji);

    QCoro::Task<> _load();
    QCoro::Task<> _loadMore();
    QCoro::Task<> _connect();
    // After a reopen: the latest page applied to what is shown, keeping older pages (roomlive.cpp).
    QCoro::Task<> _catchUp();
    QCoro::Task<> _send();
    void _onClosed();
    void _onFrame(const QString &frame);
    void _incoming(QJsonObject record);
    void _toBottom();

    // A page as records, or ShapeError when an element is not an object or a member has the wrong type.
    static QList<QJsonObject> readPage(const QJsonArray &page);

signals:
    void configurationChanged();
    void viewChanged();
    void changed();
    void inputChanged();
    void sessionChanged();
    void activity();
    void notice(const QString &text);
    void focusField();

private:
    // The scroll position of the timeline list, read through its QML properties.
    bool attached() const;
    double offset() const;
    double maxExtent() const;
    void prependKeepingView(QList<QJsonObject> records);
    void setError(std::optional<QString> error);

    QString m_slug;
    QString m_roomName;
    QStringList m_palette;
    QPointer<QQuickItem> m_view;
    bool m_started = false;
    // While a fresh timeline is put in and sent to its end, the view passes its top: that is no user scroll.
    bool m_settling = false;
    // A jump to the end is waiting for the next frame; messages arriving meanwhile follow it.
    bool m_bottomPending = false;

    MessageModel _messages;
    QString _input;
    std::unique_ptr<LiveSocket> _socket;
    QList<QMetaObject::Connection> _subscription;
    QTimer _retryTimer;
    int _attempt = 0;
    bool _stopped = false;
    bool _loading = true;
    bool _connected = false;
    bool _reconnecting = false;
    QTimer _graceTimer;
    bool _sending = false;
    bool _noMore = false;
    bool _loadingMore = false;
    std::optional<QString> _error;
    std::optional<QJsonObject> _replyTo;
    // Bumped whenever the reply target is chosen or cleared, so a finished post can tell whether the
    // target it sent is still the current one.
    quint64 m_replyGeneration = 0;
};

} // namespace zav
