/*
 * Ties an open room's timeline, composer, scrolling and live connection together for QML. Once the
 * properties are set, componentComplete() starts the history load and the socket side by side, and
 * both fill the one message model. Two timers serve the connection: one retries it, the other
 * delays the reconnecting notice. Setters signal only real changes, and the destructor notes the
 * read position before it stops the timers and socket.
 */
#include "roomscreenstate.h"

#include "api.h"
#include "emojiimages.h"
#include "livesocket.h"
#include "readpositions.h"

namespace zav {

using namespace Qt::Literals::StringLiterals;

namespace {

// A fire-and-forget coroutine must not let anything escape into the event loop.
QCoro::Task<> markSeenQuietly(QString slug)
{
    try {
        co_await Api::markSeen(slug);
    } catch (...) {
    }
}

// Arguments are taken by value because the coroutine can outlive the caller's string while it
// waits for the post.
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
    // Single shot, since _onClosed() arms one retry per failure with a delay that depends on the
    // attempt count.
    _retryTimer.setSingleShot(true);
    _graceTimer.setSingleShot(true);
    connect(&_retryTimer, &QTimer::timeout, this, [this] { _connect(); });
    // _connect() stops this timer on success, so a drop mended within the grace period never shows
    // as reconnecting.
    connect(&_graceTimer, &QTimer::timeout, this, [this] {
        if (!_connected)
            setReconnecting(true);
    });
    for (const auto signal : { &MessageModel::rowsInserted, &MessageModel::rowsRemoved })
        connect(&_messages, signal, this, &RoomScreenState::emptinessMayChange);
    connect(&_messages, &MessageModel::modelReset, this, &RoomScreenState::emptinessMayChange);
    connect(&m_composer, &ComposerState::notice, this, &RoomScreenState::notice);
    connect(&m_composer, &ComposerState::focusField, this, &RoomScreenState::focusField);
    connect(&m_composer, &ComposerState::sessionChanged, this, &RoomScreenState::sessionChanged);
}

RoomScreenState::~RoomScreenState()
{
    // Leaving the room: what is in view now has been read.
    noteRead();
    _stopped = true;
    _retryTimer.stop();
    _graceTimer.stop();
    // Cut before close(), so that a closed signal cannot reach _onClosed() and start the grace
    // timer again.
    for (const auto &c : std::as_const(_subscription))
        disconnect(c);
    _subscription.clear();
    if (_socket)
        _socket->close();
    // A socket still opening is aborted by Api::socket when this object goes (it is the guard).
}

void RoomScreenState::classBegin()
{
    // Before the screen's rows: an image asked of a provider not yet there stays empty.
    EmojiImages::install(qmlEngine(this));
}

void RoomScreenState::componentComplete()
{
    if (m_started)
        return;
    m_started = true;
    m_composer.start(m_slug);
    // Set before _load(), whose task runs at once up to its first wait and later places the
    // divider from this value.
    m_readAt = ReadPositions::instance().position(m_slug);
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
    emit slugChanged();
}

void RoomScreenState::setRoomName(const QString &name)
{
    if (name == m_roomName)
        return;
    m_roomName = name;
    emit roomNameChanged();
}

void RoomScreenState::setPalette(const QStringList &palette)
{
    if (palette == m_palette)
        return;
    m_palette = palette;
    _messages.setPalette(palette);
    emit paletteChanged();
}

void RoomScreenState::setScroll(TimelineScroll *scroll)
{
    if (scroll == m_scroll)
        return;
    disconnect(m_scrolled);
    m_scroll = scroll;
    if (m_scroll)
        m_scrolled = connect(m_scroll, &TimelineScroll::scrolled, this, &RoomScreenState::scrolled);
    emit scrollChanged();
}

void RoomScreenState::setError(std::optional<QString> error)
{
    // An absent error and an empty one compare as different, which keeps hasError right.
    if (error == _error)
        return;
    _error = std::move(error);
    emit errorChanged();
}

void RoomScreenState::setLoading(bool loading)
{
    if (loading == _loading)
        return;
    _loading = loading;
    emit loadingChanged();
}

void RoomScreenState::setNoMore(bool noMore)
{
    if (noMore == _noMore)
        return;
    _noMore = noMore;
    emit noMoreChanged();
}

void RoomScreenState::setLoadingMore(bool loadingMore)
{
    if (loadingMore == _loadingMore)
        return;
    _loadingMore = loadingMore;
    emit loadingMoreChanged();
}

void RoomScreenState::setReconnecting(bool reconnecting)
{
    if (reconnecting == _reconnecting)
        return;
    _reconnecting = reconnecting;
    emit reconnectingChanged();
}

void RoomScreenState::emptinessMayChange()
{
    // Rows going from 0 to 60 signal once; from 60 to 61 nothing is emitted.
    if (_messages.isEmpty() == m_wasEmpty)
        return;
    m_wasEmpty = _messages.isEmpty();
    emit emptyChanged();
}

void RoomScreenState::chooseReply(int row)
{
    if (const Message *record = _messages.recordAt(row))
        m_composer.chooseReply(*record);
}

void RoomScreenState::react(int row, const QString &emoji)
{
    // Row 0 is the top indicator, so with 60 messages rows 1 to 60 map to model indexes 0 to 59.
    if (row < 1 || row > _messages.count())
        return;
    if (const auto id = _messages.id(row - 1))
        reactQuietly(*id, emoji);
}

bool RoomScreenState::attached() const
{
    return m_scroll && m_scroll->shown() && !_messages.isEmpty();
}

double RoomScreenState::offset() const
{
    // The 0 for a detached list looks like being at the top, so scrolled() checks attached()
    // first.
    return attached() ? m_scroll->offset() : 0;
}

} // namespace zav
