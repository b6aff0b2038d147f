#pragma once

#include "composerstate.h"
#include "inputlimits.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace zav {

// The composer field's input rules, kept out of QML so that a keystroke runs no script: the field's text
// goes to the composer's state as it changes, cut to the length limit, and the keys the field would otherwise
// take (the key map's sending, paging, room and reply keys) are taken before it. Shift+Enter and every other
// key reach the field as usual.
class ComposerKeys : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    // The TextArea it serves; its text, cursorPosition and remove() are all it uses.
    Q_PROPERTY(QQuickItem *field READ field WRITE setField NOTIFY fieldChanged)
    Q_PROPERTY(zav::ComposerState *composer READ composer WRITE setComposer NOTIFY composerChanged)

public:
    // The span [start, end) to remove from `text` towards at most `max` characters: what was just put in
    // before `cursor`, never half an emoji; the end when nothing is in front of the cursor (a text set
    // whole). When that span is not enough, the text after its removal overflows again. Empty (start ==
    // end) when the text fits.
    struct Span
    {
        qsizetype start = 0;
        qsizetype end = 0;
        bool operator==(const Span &) const = default;
    };
    static Span overflow(QStringView text, qsizetype cursor, int max = limits::messageCharacters);
    static qsizetype characters(QStringView text);

    explicit ComposerKeys(QObject *parent = nullptr);
    ~ComposerKeys() override;

    QQuickItem *field() const { return m_field; }
    void setField(QQuickItem *field);
    ComposerState *composer() const { return m_composer; }
    void setComposer(ComposerState *composer);

    // The composer's text in the field with the caret at its end; called once the field is complete.
    Q_INVOKABLE void restoreDraft();

signals:
    void fieldChanged();
    void composerChanged();
    // Page Up (-1) / Page Down (1): the timeline scrolls while the focus stays in the field.
    void pageRequested(int direction);
    // Ctrl+K: where the desktop binds it to "delete to the end of the line" the field takes it before any
    // shortcut, so it is passed on from here.
    void switcherRequested();
    // Alt+Up (-1) / Alt+Down (1): the previous / next room.
    void roomStepRequested(int step);
    // Ctrl+Up (-1) / Ctrl+Down (1): the reply target one message older / newer.
    void replyStepRequested(int step);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void takeText();

private:
    void showInput();

    QPointer<QQuickItem> m_field;
    QPointer<ComposerState> m_composer;
    QMetaObject::Connection m_textConnection;
    QMetaObject::Connection m_inputConnection;
};

} // namespace zav
