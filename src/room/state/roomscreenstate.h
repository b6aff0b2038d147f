#pragma once

#include "composerstate.h"
#include "messagemodel.h"
#include "timelinescroll.h"

#include "recordtypes.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QStringList>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace zav {

struct HistoryPage;

class LiveSocket;

// The mutable state of one open room: its timeline, paging and live connection, and the composer's state
// beside them. Created by RoomScreen.qml with the room's configuration; it starts its work once that is set
// and stops all of it in its destructor. Split by subject: roomtimeline.cpp (history and paging),
// roomlive.cpp (live socket), roomread.cpp (where the user left off).
class RoomScreenState : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    Q_PROPERTY(QString slug READ slug WRITE setSlug NOTIFY slugChanged)
    Q_PROPERTY(QString roomName READ roomName WRITE setRoomName NOTIFY roomNameChanged)
    Q_PROPERTY(QStringList palette READ palette WRITE setPalette NOTIFY paletteChanged)
    // The timeline's list, read and moved through this.
    Q_PROPERTY(zav::TimelineScroll *scroll READ scroll WRITE setScroll NOTIFY scrollChanged)
    Q_PROPERTY(zav::MessageModel *model READ model CONSTANT)
    Q_PROPERTY(zav::ComposerState *composer READ composer CONSTANT)

    // Each with its own signal: a change re-evaluates only the bindings that read it.
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY emptyChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorChanged)
    Q_PROPERTY(bool noMore READ noMore NOTIFY noMoreChanged)
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY loadingMoreChanged)
    Q_PROPERTY(bool reconnecting READ reconnecting NOTIFY reconnectingChanged)
    // The row above which "Mesaje noi" is drawn: the first message newer than where the user left off when
    // the room opened; -1 for none.
    Q_PROPERTY(int dividerRow READ dividerRow NOTIFY dividerRowChanged)

public:
    explicit RoomScreenState(QObject *parent = nullptr);
    ~RoomScreenState() override;

    void classBegin() override;
    void componentComplete() override;

    QString slug() const { return m_slug; }
    void setSlug(const QString &slug);
    QString roomName() const { return m_roomName; }
    void setRoomName(const QString &name);
    QStringList palette() const { return m_palette; }
    void setPalette(const QStringList &palette);
    TimelineScroll *scroll() const { return m_scroll; }
    void setScroll(TimelineScroll *scroll);
    MessageModel *model() { return &_messages; }
    ComposerState *composer() { return &m_composer; }

    bool loading() const { return _loading; }
    bool empty() const { return _messages.isEmpty(); }
    QString error() const { return _error.value_or(QString()); }
    bool hasError() const { return _error.has_value(); }
    bool noMore() const { return _noMore; }
    bool loadingMore() const { return _loadingMore; }
    bool reconnecting() const { return _reconnecting; }
    int dividerRow() const { return m_dividerRow; }

    // Looked at by tests: the connection's bookkeeping is otherwise invisible.
    int attempt() const { return _attempt; }
    bool connected() const { return _connected; }
    bool stopped() const { return _stopped; }
    bool listening() const { return !_subscription.isEmpty(); }
    bool retryPending() const { return _retryTimer.isActive(); }
    // The room has opened where the user left off, and what is in view now counts as read.
    bool openedWhereLeft() const { return m_readReady; }

    // Called on every move of the timeline; near the top it asks for an older page.
    void scrolled();
    Q_INVOKABLE void loadMore();
    // The message drawn in `row` becomes the composer's reply target.
    Q_INVOKABLE void chooseReply(int row);
    Q_INVOKABLE void react(int row, const QString &emoji);

    QCoro::Task<> _load();
    QCoro::Task<> _loadMore();
    QCoro::Task<> _connect();
    // After a reopen: the latest page applied to what is shown, keeping older pages (roomlive.cpp).
    QCoro::Task<> _catchUp();
    void _onClosed();
    void _onFrame(const LiveFrame &frame);
    void _incoming(const Message &record);
    void _toBottom();
    // Where the user left off (roomread.cpp): read when the room opens, the divider placed after the first
    // load, and the newest message in view kept from then on.
    QCoro::Task<> _openAtDivider();
    void noteRead();
    void findDivider();

signals:
    void slugChanged();
    void roomNameChanged();
    void paletteChanged();
    void scrollChanged();
    void loadingChanged();
    void emptyChanged();
    void errorChanged();
    void noMoreChanged();
    void loadingMoreChanged();
    void reconnectingChanged();
    void sessionChanged();
    void activity();
    // A message that arrived over the live connection, just before it joins the timeline.
    void liveMessage(const zav::Message &message);
    void notice(const QString &text);
    void focusField();
    void dividerRowChanged();

private:
    // The scroll position of the timeline.
    bool attached() const;
    double offset() const;
    void prependKeepingView(const QList<Message> &records);
    // Puts `records` in place of the timeline; returns the new row of the message that was in `row`, or -1.
    int resetKeeping(const QList<Message> &records, int row);
    void setError(std::optional<QString> error);
    void setLoading(bool loading);
    void setNoMore(bool noMore);
    void setLoadingMore(bool loadingMore);
    void setReconnecting(bool reconnecting);
    void emptinessMayChange();

    QString m_slug;
    QString m_roomName;
    QStringList m_palette;
    QPointer<TimelineScroll> m_scroll;
    QMetaObject::Connection m_scrolled;
    bool m_wasEmpty = true;
    bool m_started = false;
    // While a fresh timeline is put in and sent to its end, the view passes its top: that is no user scroll.
    bool m_settling = false;
    // The smallest id the service has served into this timeline, kept or skipped for its shape: older
    // pages are asked for before it, so a page of bad records does not stop paging.
    std::optional<qint64> m_pagedTo;

    // Where the user had left off when the room opened; the divider's message, once placed.
    std::optional<qint64> m_readAt;
    std::optional<qint64> m_dividerId;
    int m_dividerRow = -1;
    bool m_dividerDecided = false;
    // What is in view counts as read only once the room has opened where it should.
    bool m_readReady = false;

    MessageModel _messages;
    ComposerState m_composer;
    std::unique_ptr<LiveSocket> _socket;
    QList<QMetaObject::Connection> _subscription;
    QTimer _retryTimer;
    int _attempt = 0;
    bool _stopped = false;
    bool _loading = true;
    bool _connected = false;
    bool _reconnecting = false;
    QTimer _graceTimer;
    bool _noMore = false;
    bool _loadingMore = false;
    std::optional<QString> _error;
};

} // namespace zav
