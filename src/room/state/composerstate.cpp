#include "composerstate.h"

#include "api.h"
#include "apierror.h"
#include "drafts.h"
#include "messageline.h"

#include <QPointer>

namespace zav {

using namespace Qt::Literals::StringLiterals;

ComposerState::ComposerState(QObject *parent)
    : QObject(parent)
{
}

void ComposerState::start(const QString &slug)
{
    if (std::exchange(m_started, true))
        return;
    m_slug = slug;
    auto draft = Drafts::instance().draft(m_slug);
    _replyTo = std::move(draft.replyTo);
    emit replyChanged();
    setInput(draft.text);
    // Connected after the restore, which has nothing new to keep.
    connect(this, &ComposerState::inputChanged, this, &ComposerState::keepDraft);
    connect(this, &ComposerState::replyChanged, this, &ComposerState::keepDraft);
}

void ComposerState::keepDraft()
{
    Drafts::instance().keep(m_slug, _input, _replyTo);
}

void ComposerState::setInput(const QString &text)
{
    if (text == _input)
        return;
    _input = text;
    emit inputChanged();
}

void ComposerState::setSending(bool sending)
{
    if (sending == _sending)
        return;
    _sending = sending;
    emit sendingChanged();
}

void ComposerState::setReplyTo(std::optional<Message> target)
{
    // A new choice is a new generation even when it is the same message again.
    _replyTo = std::move(target);
    ++m_replyGeneration;
    emit replyChanged();
}

QString ComposerState::replyLabel() const
{
    return _replyTo ? u"răspunzi lui "_s + line::authorName(*_replyTo) : QString();
}

void ComposerState::chooseReply(const Message &target)
{
    setReplyTo(target);
}

void ComposerState::clearReply()
{
    if (_replyTo)
        setReplyTo(std::nullopt);
}

void ComposerState::send()
{
    _send();
}

QCoro::Task<> ComposerState::_send()
{
    const QString sentField = _input;
    const QString text = sentField.trimmed();
    if (text.isEmpty() || _sending)
        co_return;
    setSending(true);
    // Read before the wait: a target chosen during the post is not part of it.
    const std::optional<qint64> replyId = _replyTo ? _replyTo->id() : std::nullopt;
    const quint64 replyGeneration = m_replyGeneration;
    QPointer<ComposerState> self = this;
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
