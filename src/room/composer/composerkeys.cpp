/*
 * Keeps a text field and the composer's state in step and turns certain key presses into a send, a
 * dropped reply or a signal. An edit arrives in takeText(), which either cuts an overlong text or
 * hands the text to the state; a change of the state's input comes back through showInput(). Key
 * presses pass through eventFilter() before the field sees them. Field and state are set
 * independently and may go away on their own, so the paths between them check for both first.
 */
#include "composerkeys.h"

#include "keymap.h"

#include <QKeyEvent>

namespace zav {

using namespace Qt::Literals::StringLiterals;

// A surrogate pair counts once and a lone surrogate counts as one: an "a", an emoji stored as a
// pair and a "b" are four code units but three characters.
qsizetype ComposerKeys::characters(QStringView text)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!(text[i].isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate()))
            ++n;
    }
    return n;
}

// With max 5, "abcdefg" and the cursor at 4, the excess is 2 and the span is 2 to 4, "cd". With
// the cursor at 1 only "a" can go; the six characters left overflow again, now with nothing before
// the cursor, and lose their last one.
ComposerKeys::Span ComposerKeys::overflow(QStringView text, qsizetype cursor, int max)
{
    qsizetype excess = characters(text) - max;
    if (excess <= 0)
        return {};
    const qsizetype end = std::clamp<qsizetype>(cursor, 0, text.size());
    qsizetype start = end;
    for (; excess > 0 && start > 0; --excess) {
        --start;
        if (text[start].isLowSurrogate() && start > 0 && text[start - 1].isHighSurrogate())
            --start;
    }
    if (start < end)
        return { start, end };
    // Nothing in front of the cursor (the text was set whole): the end goes.
    qsizetype kept = 0;
    qsizetype i = 0;
    for (; i < text.size() && kept < max; ++kept)
        i += (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2 : 1;
    return { i, text.size() };
}

ComposerKeys::ComposerKeys(QObject *parent)
    : QObject(parent)
{
}

ComposerKeys::~ComposerKeys()
{
    if (m_field)
        m_field->removeEventFilter(this);
}

void ComposerKeys::setField(QQuickItem *field)
{
    if (m_field == field)
        return;
    if (m_field) {
        m_field->removeEventFilter(this);
        disconnect(m_textConnection);
    }
    m_field = field;
    if (m_field) {
        m_field->installEventFilter(this);
        // Connected by name because textChanged belongs to the field's own class, not to
        // QQuickItem; takeText() has to stay a slot for this.
        m_textConnection = connect(m_field, SIGNAL(textChanged()), this, SLOT(takeText()));
    }
    emit fieldChanged();
}

void ComposerKeys::setComposer(ComposerState *composer)
{
    if (m_composer == composer)
        return;
    disconnect(m_inputConnection);
    // No text moves here: the field keeps what it shows until inputChanged fires or restoreDraft()
    // is called.
    m_composer = composer;
    if (m_composer)
        m_inputConnection = connect(m_composer, &ComposerState::inputChanged, this, &ComposerKeys::showInput);
    emit composerChanged();
}

void ComposerKeys::restoreDraft()
{
    if (!m_field || !m_composer)
        return;
    showInput();
    m_field->setProperty("cursorPosition", m_field->property("length"));
}

void ComposerKeys::showInput()
{
    // The comparison ends the round trip: when setInput() leads back here the texts are equal, and
    // the field and its caret are left alone.
    if (m_field && m_composer && m_field->property("text").toString() != m_composer->input())
        m_field->setProperty("text", m_composer->input());
}

void ComposerKeys::takeText()
{
    if (!m_field || !m_composer)
        return;
    const QString text = m_field->property("text").toString();
    const Span cut = overflow(text, m_field->property("cursorPosition").toInt());
    if (cut.start != cut.end) {
        // The field changes again and comes back here with text that fits.
        QMetaObject::invokeMethod(m_field, "remove", Q_ARG(int, int(cut.start)), Q_ARG(int, int(cut.end)));
        return;
    }
    m_composer->setInput(text);
}

bool ComposerKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_field || event->type() != QEvent::KeyPress || !m_composer)
        return false;
    const auto &key = *static_cast<QKeyEvent *>(event);
    // Enter alone is always taken, also when nothing is sent; with a modifier it reaches the field.
    if (KeyMap::matches(u"composer.send"_s, key)) {
        m_composer->send();
        return true;
    }
    if (KeyMap::matches(u"composer.cancelReply"_s, key)) {
        // Without a reply to cancel, the key goes on to the field.
        if (!m_composer->hasReplyTo())
            return false;
        m_composer->clearReply();
        return true;
    }
    if (KeyMap::matches(u"rooms.switcher"_s, key)) {
        emit switcherRequested();
        return true;
    }
    for (const int step : { -1, 1 }) {
        if (KeyMap::matches(step < 0 ? u"composer.replyOlder"_s : u"composer.replyNewer"_s, key)) {
            emit replyStepRequested(step);
            return true;
        }
        if (KeyMap::matches(step < 0 ? u"rooms.previous"_s : u"rooms.next"_s, key)) {
            emit roomStepRequested(step);
            return true;
        }
        if (KeyMap::matches(step < 0 ? u"timeline.pageUp"_s : u"timeline.pageDown"_s, key)) {
            emit pageRequested(step);
            return true;
        }
    }
    return false;
}

} // namespace zav
