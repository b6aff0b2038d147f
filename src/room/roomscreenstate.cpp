/*
 * Wires up the state of an open room and holds its small synchronous parts: timers, property
 * setters, reply choice, reactions and scroll readings. Nothing touches the network until
 * componentComplete, which starts the history load, the socket and the seen mark together. From
 * then on the two timers drive reconnection, and the setters emit only on a real change, so QML
 * bindings settle.
 */
#include "roomscreenstate.h"

#include "api.h"
#include "emojiimages.h"
#include "livesocket.h"
#include "records.h"

namespace zav {

using namespace Qt::Literals::StringLiterals;

namespace {

// A fire-and-forget coroutine must not let anything escape into the event loop.
QCoro::Task<> markSeenQuietly(QString slug)
{
    // The slug is held by value in the coroutine frame; no caller awaits this, so a reference
    // could dangle once it suspends.
    try {
        co_await Api::markSeen(slug);
    } catch (...) {
    }
}

QCoro::Task<> reactQuietly(qint64 id, QString emoji)
{
    try {
        co_await Api::react(id, emoji);
    } catch (...) {
    }
}

} // namespace

RoomScreenState::RoomScreenState(QObject *parent)
    : QObject(parent)
{
    _retryTimer.setSingleShot(true);
    _graceTimer.setSingleShot(true);
    // Single shot, because each failed attempt arms the next one itself through _onClosed, with a
    // longer delay up to a cap.
    connect(&_retryTimer, &QTimer::timeout, this, [this] { _connect(); });
    connect(&_graceTimer, &QTimer::timeout, this, [this] {
        if (_connected)
            return;
        _reconnecting = true;
        emit changed();
    });
}

RoomScreenState::~RoomScreenState()
{
    _stopped = true;
    _retryTimer.stop();
    _graceTimer.stop();
    // Disconnected before the close below, so a closed signal cannot run _onClosed and arm the
    // timers again during destruction.
    for (const auto &c : std::as_const(_subscription))
        disconnect(c);
    _subscription.clear();
    if (_socket)
        _socket->close();
    // A socket still opening is aborted by Api::socket when this object goes (it is the guard).
}

void RoomScreenState::componentComplete()
{
    if (m_started)
        return;
    m_started = true;
    EmojiImages::install(qmlEngine(this));
    restoreDraft();
    // Shows history without waiting for the socket; _connect loads it again once open, which picks
    // up messages posted in between.
    _load();
    _connect();
    markSeenQuietly(m_slug);
}

void RoomScreenState::setSlug(const QString &slug)
{
    // The host makes a new screen for another room; a room never switches.
    if (m_started || slug == m_slug)
        return;
    m_slug = slug;
    emit configurationChanged();
}

void RoomScreenState::setRoomName(const QString &name)
{
    if (name == m_roomName)
        return;
    m_roomName = name;
    emit configurationChanged();
}

void RoomScreenState::setPalette(const QStringList &palette)
{
    if (palette == m_palette)
        return;
    m_palette = palette;
    _messages.setPalette(palette);
    emit configurationChanged();
}

void RoomScreenState::setView(QQuickItem *view)
{
    if (view == m_view)
        return;
    m_view = view;
    emit viewChanged();
}

void RoomScreenState::setInput(const QString &text)
{
    if (text == _input)
        return;
    _input = text;
    emit inputChanged();
}

void RoomScreenState::setError(std::optional<QString> error)
{
    _error = std::move(error);
}

QString RoomScreenState::replyLabel() const
{
    if (!_replyTo)
        return {};
    const QString name = records::flag(*_replyTo, "is_zav"_L1)
        ? u"Zav"_s
        : records::text(*_replyTo, "author"_L1).value_or(u"?"_s);
    return u"răspunzi lui "_s + name;
}

void RoomScreenState::chooseReply(int row)
{
    // Row 0 is the top indicator, so row 3 is message 2, and row 0 gives -1 and is refused.
    const int i = row - 1;
    if (i < 0 || i >= _messages.messages().size())
        return;
    _replyTo = _messages.messages().at(i);
    ++m_replyGeneration;
    emit changed();
}

void RoomScreenState::clearReply()
{
    if (!_replyTo)
        return;
    _replyTo.reset();
    ++m_replyGeneration;
    emit changed();
}

void RoomScreenState::react(int row, const QString &emoji)
{
    const int i = row - 1;
    if (i < 0 || i >= _messages.messages().size())
        return;
    const auto id = records::integer(_messages.messages().at(i), "id"_L1);
    // The row is not changed here: new reactions arrive as a frame in _onFrame.
    if (id)
        reactQuietly(*id, emoji);
}

bool RoomScreenState::attached() const
{
    return m_view && m_view->isVisible() && !_messages.isEmpty();
}

double RoomScreenState::offset() const
{
    if (!attached())
        return 0;
    // originY moves as rows are added above, so contentY -300 with originY -500 means 200 from the
    // top.
    return m_view->property("contentY").toDouble() - m_view->property("originY").toDouble();
}

double RoomScreenState::maxExtent() const
{
    if (!attached())
        return 0;
    return std::max(0.0, m_view->property("contentHeight").toDouble() - m_view->height());
}

} // namespace zav
