// The open room's live socket: connecting, back-off, and applying its frames.
#include "roomscreenstate.h"

#include "api.h"
#include "apierror.h"
#include "durations.h"
#include "inputlimits.h"
#include "livesocket.h"

#include <QSet>

#include <algorithm>

namespace zav {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kAttemptCap = int(durations::backoff.size());

} // namespace

QCoro::Task<> RoomScreenState::_connect()
{
    if (_stopped)
        co_return;
    QPointer<RoomScreenState> self = this;
    try {
        // `this` is the guard: disposal aborts a socket that is still opening.
        auto socket = co_await Api::socket(m_slug, this);
        if (!self)
            co_return;
        if (_stopped) {
            socket->close();
            co_return;
        }
        _socket = std::move(socket);
        // A bare handshake proves nothing (a service may accept and drop at once): the back-off starts
        // over only once the connection has shown it is real.
        connect(_socket.get(), &LiveSocket::proven, this, [this] { _attempt = 0; });
        _graceTimer.stop();
        _connected = true;
        setReconnecting(false);

        co_await _catchUp();
        if (!self || !_socket)
            co_return;
        LiveSocket *s = _socket.get();
        _subscription = {
            connect(s, &LiveSocket::frame, this, &RoomScreenState::_onFrame),
            connect(s, &LiveSocket::closed, this, &RoomScreenState::_onClosed),
        };
        // Frames held while the history was read come out here, in order.
        s->attach();
    } catch (...) {
        if (!self)
            co_return;
        _onClosed();
    }
}

void RoomScreenState::_onClosed()
{
    for (const auto &c : std::as_const(_subscription))
        disconnect(c);
    _subscription.clear();
    // Called from the socket's own signal: it may not be destroyed under its feet.
    if (_socket)
        _socket.release()->deleteLater();
    _connected = false;

    _graceTimer.start(durations::ms(durations::reconnectGrace));
    if (_stopped)
        return;
    _attempt = std::min(_attempt + 1, kAttemptCap);
    _retryTimer.start(durations::ms(durations::backoffDelay(_attempt)));
}

QCoro::Task<> RoomScreenState::_catchUp()
{
    // Nothing shown yet, or only a failure: the plain first load.
    if (_messages.isEmpty() || _error) {
        co_await _load();
        co_return;
    }
    QPointer<RoomScreenState> self = this;
    HistoryPage fresh;
    try {
        fresh = co_await Api::history(m_slug);
    } catch (const ApiError &e) {
        if (!self)
            co_return;
        if (e.sessionExpired) {
            emit sessionChanged();
            co_return;
        }
        setError(e.message);
        co_return;
    } catch (...) {
        if (!self)
            co_return;
        setError(u"Ceva n-a mers."_s);
        co_return;
    }
    if (!self)
        co_return;
    // The older pages the user loaded stay when the latest page joins on to what is shown: only what
    // changed meanwhile is applied. A page that does not join on (a gap, an id out of order) is a real
    // reload.
    const auto firstId = fresh.isEmpty() ? std::nullopt : fresh.first().id();
    std::optional<qint64> lastId;
    for (int i = _messages.count() - 1; i >= 0 && !lastId; --i)
        lastId = _messages.id(i);
    if (!firstId || !lastId || !_messages.containsId(firstId)) {
        co_await _load();
        co_return;
    }
    QHash<qint64, QList<Reaction>> shown; // reactions of what the page covers
    for (int i = 0; i < _messages.count(); ++i) {
        const auto id = _messages.id(i);
        if (id && *id >= *firstId)
            shown.insert(*id, _messages.record(i).reactions());
    }
    QSet<qint64> served;
    for (const auto &m : std::as_const(fresh)) {
        const auto id = m.id();
        if (!id || (!shown.contains(*id) && *id <= *lastId)) {
            co_await _load();
            co_return;
        }
        served.insert(*id);
    }
    // Deleted while the socket was down: what the page covers but no longer has.
    for (auto it = shown.cbegin(); it != shown.cend(); ++it) {
        if (!served.contains(it.key()))
            _messages.removeById(it.key());
    }
    const bool nearEnd = !attached() || m_scroll->nearEnd();
    bool added = false;
    for (const auto &m : std::as_const(fresh)) {
        const auto known = shown.constFind(*m.id());
        if (known == shown.cend()) {
            if (!_messages.containsId(m.id())) {
                _messages.append(m);
                added = true;
            }
        } else if (*known != m.reactions()) {
            _messages.setReactions(m.id(), m.reactions());
        }
    }
    if (added && nearEnd)
        _toBottom();
}

void RoomScreenState::_onFrame(const LiveFrame &frame)
{
    struct
    {
        RoomScreenState *room;
        void operator()(const frames::Ignored &) const { }
        void operator()(const Message &m) const { room->_incoming(m); }
        void operator()(const frames::Deleted &d) const { room->_messages.removeById(d.id); }
        void operator()(const frames::Reacted &r) const
        {
            room->_messages.setReactions(r.messageId, r.reactions);
        }
        void operator()(const frames::Banned &) const
        {
            room->_stopped = true;
            room->setError(u"Nu mai poți scrie în camere."_s);
        }
    } apply { this };
    try {
        std::visit(apply, frame);
    } catch (...) {
        // A frame that cannot be applied changes nothing.
    }
}

void RoomScreenState::_incoming(const Message &record)
{
    if (_messages.containsId(record.id()))
        return;
    const bool nearEnd = !attached() || m_scroll->nearEnd();
    emit liveMessage(record);
    _messages.append(record);
    if (nearEnd && _messages.count() > limits::liveRecords) {
        // Open for days at the end: memory stays flat, and the dropped history can be paged in again.
        _messages.dropOldest(_messages.count() - limits::liveRecords);
        m_pagedTo.reset();
        setNoMore(false);
    }
    if (nearEnd)
        _toBottom();
    emit activity();
}

} // namespace zav
