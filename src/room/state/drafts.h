#pragma once

#include "filestore.h"
#include "recordtypes.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

namespace zav {

// What the signed-in user has typed but not sent, per room. The text and the reply target are kept for
// as long as the program runs; the text also goes to a file of the user's own (keyed by user id, in the
// application's data location, readable by the owner only) a moment after typing stops and when the
// program closes. Never in the credential store: a draft is no secret worth the keyring's prompts, and
// it must not outlive the session, so signing out or an expired session removes every draft.
class Drafts : public QObject
{
    Q_OBJECT

public:
    struct Draft
    {
        QString text;
        std::optional<Message> replyTo;
    };

    // The program's one set of drafts, made on first use and owned by the application object.
    static Drafts &instance();
    ~Drafts() override;

    // The signed-in user's draft for `slug`; empty when there is none or nobody is signed in.
    Draft draft(const QString &slug);
    // Keeps the signed-in user's draft for `slug`; ignored while nobody is signed in.
    void keep(const QString &slug, const QString &text, const std::optional<Message> &replyTo);
    // Writes what is waiting to be written.
    void flush();
    // Deletes every draft of every user, held and written.
    void forgetAll();
    // Forgets what is held, as a restart of the program does; what was written stays. For tests.
    void dropHeld();

    static QString directory();
    static QString fileOf(qint64 userId);

private:
    explicit Drafts(QObject *parent);
    QHash<QString, Draft> &held(qint64 userId);
    void writeDirty();
    void write(qint64 userId);

    // Users without an id (none is known yet) are kept under -1 and never written.
    QHash<qint64, QHash<QString, Draft>> m_held;
    QSet<qint64> m_dirty;
    DelayedSave m_save;
};

} // namespace zav
