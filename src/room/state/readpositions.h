#pragma once

#include "filestore.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

namespace zav {

// Where the signed-in user left off in each room: the id of the newest message they have had in view.
// Kept like the drafts, in a folder beside theirs: a file of the user's own (keyed by user id, in the
// application's data location, readable by the owner only), written atomically a moment after a change and
// when the program closes, and removed with the session. The service knows nothing of it.
class ReadPositions : public QObject
{
    Q_OBJECT

public:
    // The program's one store, made on first use and owned by the application object.
    static ReadPositions &instance();
    ~ReadPositions() override;

    // The newest id seen in `slug`; absent for a room never opened, or while nobody is signed in.
    std::optional<qint64> position(const QString &slug);
    // Records that `id` has been in view in `slug`. Only moves forward: scrolling back up to read older
    // messages does not make the newer ones unread again.
    void keep(const QString &slug, qint64 id);
    void flush();
    // Deletes every position of every user, held and written.
    void forgetAll();
    // Forgets what is held, as a restart of the program does; what was written stays. For tests.
    void dropHeld();

    static QString directory();
    static QString fileOf(qint64 userId);

private:
    explicit ReadPositions(QObject *parent);
    QHash<QString, qint64> &held(qint64 userId);
    void writeDirty();
    void write(qint64 userId);

    QHash<qint64, QHash<QString, qint64>> m_held;
    QSet<qint64> m_dirty;
    DelayedSave m_save;
};

} // namespace zav
