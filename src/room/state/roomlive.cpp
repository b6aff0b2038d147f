// The open room's live socket: connecting, back-off, and applying its frames.
#include "roomscreenstate.h"

#include "api.h"
#include "apierror.h"
#include "durations.h"
#include "inputlimits.h"
#include "livesocket.h"
#include "records.h"

#include <QJsonDocument>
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
            connect(s, &LiveSocket::textFrame, this, &RoomScreenState::_onFrame),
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
    QList<QJsonObject> fresh;
    try {
        fresh = readPage(co_await Api::history(m_slug));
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
    const auto firstId = fresh.isEmpty() ? std::nullopt : records::integer(fresh.first(), "id"_L1);
    std::optional<qint64> lastId;
    for (int i = _messages.count() - 1; i >= 0 && !lastId; --i)
        lastId = _messages.id(i);
    if (!firstId || !lastId || !_messages.containsId(fresh.first().value("id"_L1))) {
        co_await _load();
        co_return;
    }
    QHash<qint64, QJsonValue> shown; // reactions of what the page covers
    for (int i = 0; i < _messages.count(); ++i) {
        const auto id = _messages.id(i);
        if (id && *id >= *firstId)
            shown.insert(*id, _messages.reactions(i));
    }
    QSet<qint64> served;
    for (const auto &m : std::as_const(fresh)) {
        const auto id = records::integer(m, "id"_L1);
        if (!id || (!shown.contains(*id) && *id <= *lastId)) {
            co_await _load();
            co_return;
        }
        served.insert(*id);
    }
    // Deleted while the socket was down: what the page covers but no longer has.
    for (auto it = shown.cbegin(); it != shown.cend(); ++it) {
        if (!served.contains(it.key()))
            _messages.removeById(QJsonValue(it.key()));
    }
    const bool nearEnd = !attached() || m_scroll->nearEnd();
    bool added = false;
    for (auto &m : fresh) {
        const QJsonValue id = m.value("id"_L1);
        const auto known = shown.constFind(records::integer(m, "id"_L1).value_or(0));
        if (known == shown.cend()) {
            if (!_messages.containsId(id)) {
                _messages.append(m);
                added = true;
            }
        } else if (*known != m.value("reactions"_L1)) {
            _messages.setReactions(id, m.value("reactions"_L1).toObject());
        }
    }
    if (added && nearEnd)
        _toBottom();
}

void RoomScreenState::_onFrame(const QString &text)
{
    try {
        QJsonParseError error;
        const auto doc = QJsonDocument::fromJson(text.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            return;
        QJsonObject frame = doc.object();
        // Read as a string (empty for any other type): a QJsonValue compared with a literal builds a JSON
        // value from the literal each time.
        const QString type = frame.value("type"_L1).toString();
        if (type == "message"_L1) {
            if (!records::integer(frame, "id"_L1) || !records::wellFormedMessage(frame))
                return;
            _incoming(std::move(frame));
        } else if (type == "delete"_L1) {
            _messages.removeById(frame.value("id"_L1));
        } else if (type == "reaction"_L1) {
            const QJsonValue reactions = frame.value("reactions"_L1);
            if (!reactions.isObject())
                return;
            // Checked through the message rule so a reaction frame cannot bring what a message may not.
            if (!records::wellFormedMessage(QJsonObject { { "reactions"_L1, reactions } }))
                return;
            _messages.setReactions(frame.value("message_id"_L1), reactions.toObject());
        } else if (type == "banned"_L1) {
            _stopped = true;
            setError(u"Nu mai poți scrie în camere."_s);
        }
    } catch (...) {
        // A frame that cannot be applied changes nothing.
    }
}

void RoomScreenState::_incoming(QJsonObject record)
{
    if (_messages.containsId(record.value("id"_L1)))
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
