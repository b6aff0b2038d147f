#pragma once

#include "messagemodel.h"
#include "spellcheck.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QTextDocument;

namespace zav {

// The misspelt words of the composer's field, for the wavy lines drawn under them. The field's text is
// looked at a moment after typing stops, never on the keystroke itself; until then the marks already shown
// follow the edits (a word typed in front of a mark moves it along, a mark whose word is edited goes). The
// word the caret is in is not marked while it is being typed.
class ComposerSpelling : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument *document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(int cursorPosition READ cursorPosition WRITE setCursorPosition NOTIFY cursorPositionChanged)
    // The room's timeline: its authors' names are never marked, nor the signed-in user's.
    Q_PROPERTY(zav::MessageModel *members READ members WRITE setMembers NOTIFY membersChanged)
    // How many marks there are; the marks change in place, and `revision` says when.
    Q_PROPERTY(int count READ count NOTIFY marksChanged)
    Q_PROPERTY(int revision READ revision NOTIFY marksChanged)
    // Corrections of the word last asked about with suggest(), once they have come back.
    Q_PROPERTY(QStringList suggestions READ suggestions NOTIFY suggestionsChanged)
    Q_PROPERTY(QString suggestionsFor READ suggestionsFor NOTIFY suggestionsChanged)
    // The menu's language entries: those whose dictionaries are installed, and the one in use.
    Q_PROPERTY(QStringList languageChoices READ languageChoices CONSTANT)
    Q_PROPERTY(QString language READ language NOTIFY languageChanged)

public:
    explicit ComposerSpelling(QObject *parent = nullptr);
    ~ComposerSpelling() override;

    QQuickTextDocument *document() const { return m_document; }
    void setDocument(QQuickTextDocument *document);
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    int cursorPosition() const { return m_cursor; }
    void setCursorPosition(int position);
    MessageModel *members() const { return m_members; }
    void setMembers(MessageModel *members);
    int count() const { return int(m_marks.size()); }
    int revision() const { return m_revision; }
    QStringList suggestions() const { return m_suggestions; }
    QString suggestionsFor() const { return m_suggestionsFor; }

    // The text has changed since it was last looked at.
    bool reviewPending() const { return m_settle.isActive(); }

    Q_INVOKABLE int startOf(int mark) const;
    Q_INVOKABLE int endOf(int mark) const;
    // The marked word at `position` (a character offset in the field) as {start, end, word}; empty when
    // the position is in no marked word.
    Q_INVOKABLE QVariantMap markAt(int position) const;
    Q_INVOKABLE void suggest(const QString &word);
    Q_INVOKABLE void addToDictionary(const QString &word);
    QStringList languageChoices() const;
    QString language() const;
    // One of languageChoices; kept for the signed-in user.
    Q_INVOKABLE void chooseLanguage(const QString &label);

signals:
    void documentChanged();
    void enabledChanged();
    void cursorPositionChanged();
    void membersChanged();
    void marksChanged();
    void suggestionsChanged();
    void languageChanged();

private:
    struct Mark
    {
        int start = 0;
        int end = 0;
    };

    void onContentsChange(int position, int removed, int added);
    // Looks at the whole text: asks for the verdicts not known yet and marks the words known misspelt.
    void review();
    void setMarks(QList<Mark> marks);
    const QSet<QString> &skipped();

    QPointer<QQuickTextDocument> m_document;
    QPointer<QTextDocument> m_text;
    QPointer<MessageModel> m_members;
    QList<QMetaObject::Connection> m_connections;
    QList<QMetaObject::Connection> m_memberConnections;
    QTimer m_settle;
    QList<Mark> m_marks;
    QSet<QString> m_skip;
    bool m_skipStale = true;
    bool m_enabled = true;
    int m_cursor = -1;
    int m_revision = 0;
    QStringList m_suggestions;
    QString m_suggestionsFor;
};

} // namespace zav
