/*
 * Keeps each user's recent emoji in memory and mirrors them to one JSON file per user. held()
 * reads the file on the first request for a user and answers from m_held afterwards; add() changes
 * the held list and writes it out whole. Lists of negative ids are neither read from a file nor
 * written to one.
 */
#include "recents.h"

#include "emojitable.h"
#include "filestore.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

namespace zav::emoji {

using namespace Qt::Literals::StringLiterals;

Recents::Recents(QString directory)
    : m_directory(std::move(directory))
{
}

Recents &Recents::instance()
{
    static Recents recents(filestore::location(u"emoji"_s));
    return recents;
}

QString Recents::fileOf(qint64 userId) const
{
    return m_directory + u'/' + QString::number(userId) + ".json"_L1;
}

QStringList &Recents::held(qint64 userId)
{
    auto it = m_held.find(userId);
    if (it != m_held.end())
        return *it;
    QStringList list;
    // A missing or damaged file is an empty list; an entry that is no emoji of the table, a repeat or one
    // past the limit is dropped rather than shown.
    const std::optional<QByteArray> stored = userId >= 0 ? filestore::read(fileOf(userId)) : std::nullopt;
    if (stored) {
        const Table &table = Table::instance();
        for (const QJsonValue &v : QJsonDocument::fromJson(*stored).array()) {
            const int index = table.indexOf(v.toString());
            if (index < 0 || list.size() >= kMax)
                continue;
            // The table's own form is kept, so two forms that indexOf takes for the same emoji
            // count as a repeat.
            const QString emoji = table.emoji(index).toString();
            if (!list.contains(emoji))
                list.append(emoji);
        }
    }
    return *m_held.insert(userId, list);
}

QStringList Recents::list(qint64 userId)
{
    return held(userId);
}

void Recents::add(qint64 userId, const QString &emoji)
{
    const Table &table = Table::instance();
    const int index = table.indexOf(emoji);
    if (index < 0)
        return;
    // A reference into m_held, so the edits below change the held list itself; another insert into
    // the hash could invalidate it.
    QStringList &list = held(userId);
    const QString canonical = table.emoji(index).toString();
    list.removeAll(canonical);
    list.prepend(canonical);
    while (list.size() > kMax)
        list.removeLast();
    if (userId >= 0)
        filestore::write(
            fileOf(userId), QJsonDocument(QJsonArray::fromStringList(list)).toJson(QJsonDocument::Compact));
}

void Recents::forgetAll()
{
    // Without this, a user's next add() would write the old picks back to disk.
    m_held.clear();
    QDir(m_directory).removeRecursively();
}

} // namespace zav::emoji
