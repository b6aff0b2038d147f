#pragma once

#include "messagemodel.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace zav {

// The composer's completion list, for emoji (":" and two or more letters) and member names ("@" and any
// letters), worked out in C++ as the text or the caret moves. While it is open it takes the keys that
// choose (Up, Down), insert (Tab, Enter: no message is sent) and close it (Esc, which leaves the text as
// typed); a space ends the word and so closes it.
class ComposerCompletion : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    // The TextArea it serves; its cursorPosition, selectedText, getText(),
    // remove() and insert() are all it uses.
    Q_PROPERTY(QQuickItem *field READ field WRITE setField NOTIFY fieldChanged)
    // The room's timeline, whose authors are the names offered.
    Q_PROPERTY(zav::MessageModel *members READ members WRITE setMembers NOTIFY membersChanged)
    Q_PROPERTY(bool active READ active NOTIFY itemsChanged)
    // Names rather than emoji.
    Q_PROPERTY(bool names READ names NOTIFY itemsChanged)
    // What each entry inserts: an emoji, or a name without its "@".
    Q_PROPERTY(QStringList items READ items NOTIFY itemsChanged)
    // What each entry says beside it: an emoji's Romanian name; empty for names.
    Q_PROPERTY(QStringList details READ details NOTIFY itemsChanged)
    Q_PROPERTY(int current READ current WRITE setCurrent NOTIFY currentChanged)
    // Where the completed word starts (its ":" or "@"), for placing the list under it.
    Q_PROPERTY(int start READ start NOTIFY itemsChanged)
    Q_PROPERTY(int maxItems READ maxItems CONSTANT)

public:
    static constexpr int kMaxItems = 8;
    static constexpr int kMinEmojiLetters = 2;

    struct Word
    {
        enum Kind
        {
            None,
            Emoji,
            Name
        } kind
            = None;
        qsizetype start = 0; // the ":" or "@"
        QString typed; // what follows it up to the caret
        bool operator==(const Word &) const = default;
    };
    // The word being completed in `text` with the caret at `cursor`, if any.
    static Word wordAt(QStringView text, qsizetype cursor);
    // Whether `name` is offered for `typed`: its start or the start of one of its words, whatever the case
    // and the diacritics.
    static bool nameMatches(QStringView name, QStringView typed);

    explicit ComposerCompletion(QObject *parent = nullptr);
    ~ComposerCompletion() override;

    QQuickItem *field() const { return m_field; }
    void setField(QQuickItem *field);
    MessageModel *members() const { return m_members; }
    void setMembers(MessageModel *members);
    bool active() const { return !m_items.isEmpty(); }
    bool names() const { return m_word.kind == Word::Name; }
    QStringList items() const { return m_items; }
    QStringList details() const { return m_details; }
    int current() const { return m_current; }
    void setCurrent(int current);
    int start() const { return int(m_word.start); }
    int maxItems() const { return kMaxItems; }

    // Puts entry `index` (the current one when -1) in place of the word and closes the list.
    Q_INVOKABLE void accept(int index = -1);
    // Closes the list, leaving the text as it is, until another word is begun.
    Q_INVOKABLE void dismiss();

    // The authors the list offers, most recent first, never the signed-in user.
    QStringList memberNames();

signals:
    void fieldChanged();
    void membersChanged();
    void itemsChanged();
    void currentChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void update();

private:
    void setItems(const Word &word, QStringList items, QStringList details);

    QPointer<QQuickItem> m_field;
    QPointer<MessageModel> m_members;
    QList<QMetaObject::Connection> m_fieldConnections;
    QList<QMetaObject::Connection> m_memberConnections;
    Word m_word;
    // The word Esc closed the list on; it stays closed while that word is edited.
    std::optional<std::pair<Word::Kind, qsizetype>> m_dismissed;
    QStringList m_items;
    QStringList m_details;
    int m_current = 0;
    QStringList m_memberNames;
    bool m_membersStale = true;
};

} // namespace zav
