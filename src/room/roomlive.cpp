// The open room's live socket: connecting, back-off, and applying its frames.
#include "roomscreenstate.h"

#include "api.h"
#include "durations.h"
#include "livesocket.h"
#include "messageline.h"
#include "records.h"

#include <QJsonDocument>

#include <algorithm>

namespace zav {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kAttemptCap = 5;
// A new message follows the view to the end only when it was this close to it.
constexpr double kNearEnd = 80;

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
        _attempt = 0;
        _graceTimer.stop();
        _connected = true;
        setReconnecting(false);

        co_await _load();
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
    const auto delay = std::min(durations::backoffFirst * (1 << (_attempt - 1)), durations::backoffLongest);
    _retryTimer.start(durations::ms(delay));
}

void RoomScreenState::_onFrame(const QString &text)
{
    try {
        QJsonParseError error;
        const auto doc = QJsonDocument::fromJson(text.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            return;
        QJsonObject frame = doc.object();
        const QJsonValue type = frame.value("type"_L1);
        if (type == "message"_L1) {
            if (!records::integer(frame, "id"_L1) || !line::wellFormed(frame))
                return;
            _incoming(std::move(frame));
        } else if (type == "delete"_L1) {
            _messages.removeById(frame.value("id"_L1));
        } else if (type == "reaction"_L1) {
            const QJsonValue reactions = frame.value("reactions"_L1);
            if (!reactions.isObject())
                return;
            // Checked through the message rule so a reaction frame cannot bring what a message may not.
            if (!line::wellFormed(QJsonObject { { "reactions"_L1, reactions } }))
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
    const bool nearEnd = !attached() || m_bottomPending || offset() >= maxExtent() - kNearEnd;
    emit liveMessage(record);
    _messages.append(record);
    if (nearEnd)
        _toBottom();
    emit activity();
}

} // namespace zav
