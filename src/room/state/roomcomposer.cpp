// Sending from the composer.
#include "roomscreenstate.h"

#include "api.h"
#include "apierror.h"
#include "records.h"

namespace zav {

using namespace Qt::Literals::StringLiterals;

void RoomScreenState::send()
{
    _send();
}

QCoro::Task<> RoomScreenState::_send()
{
    const QString sentField = _input;
    const QString text = sentField.trimmed();
    if (text.isEmpty() || _sending)
        co_return;
    setSending(true);
    // Read before the wait: a target chosen during the post is not part of it.
    const std::optional<qint64> replyId = _replyTo ? records::integer(*_replyTo, "id"_L1) : std::nullopt;
    const quint64 replyGeneration = m_replyGeneration;
    QPointer<RoomScreenState> self = this;
    try {
        co_await Api::post(m_slug, text, replyId);
        if (!self)
            co_return;
        // Only what was sent leaves the field: text typed or edited during the post stays.
        if (_input.startsWith(sentField)) {
            const QString rest = _input.mid(sentField.size());
            setInput(rest.trimmed().isEmpty() ? QString() : rest);
        }
        if (replyGeneration == m_replyGeneration && _replyTo)
            setReplyTo(std::nullopt);
    } catch (const ApiError &e) {
        if (!self)
            co_return;
        if (e.sessionExpired)
            emit sessionChanged();
        else
            emit notice(e.message);
    } catch (...) {
        if (!self)
            co_return;
        emit notice(u"Nu s-a trimis."_s);
    }
    if (!self)
        co_return;
    setSending(false);
    emit focusField();
}

} // namespace zav
