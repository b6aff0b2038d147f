#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace zav::emoji {

// The emoji a user picked last, newest first, per user. Kept as drafts are: in the file store, a file per
// user id, written at each pick and deleted with everything else at sign-out. A user without an id is
// kept for the run only.
class Recents
{
public:
    static constexpr int kMax = 24;

    explicit Recents(QString directory);

    // The program's one list, in the file store.
    static Recents &instance();

    QStringList list(qint64 userId);
    // Puts `emoji` first (moving it up when it is there already); emoji the table lacks are ignored.
    void add(qint64 userId, const QString &emoji);
    // Deletes every user's list, held and written.
    void forgetAll();
    // Forgets what is held, as a restart of the program does; what was written stays. For tests.
    void dropHeld() { m_held.clear(); }

    QString fileOf(qint64 userId) const;

private:
    QStringList &held(qint64 userId);

    QString m_directory;
    QHash<qint64, QStringList> m_held;
};

} // namespace zav::emoji
