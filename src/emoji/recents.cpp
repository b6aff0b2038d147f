#include "recents.h"

#include "emojitable.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>

namespace zav::emoji {

using namespace Qt::Literals::StringLiterals;

Recents::Recents(QString directory)
    : m_directory(std::move(directory))
{
}

Recents &Recents::instance()
{
    static Recents recents(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/emoji"_L1);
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
    QFile file(fileOf(userId));
    // A missing or damaged file is an empty list; an entry that is no emoji of the table, a repeat or one
    // past the limit is dropped rather than shown.
    if (userId >= 0 && file.open(QIODevice::ReadOnly)) {
        const Table &table = Table::instance();
        for (const QJsonValue &v : QJsonDocument::fromJson(file.read(64 * 1024)).array()) {
            const int index = table.indexOf(v.toString());
            if (index < 0 || list.size() >= kMax)
                continue;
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
    QStringList &list = held(userId);
    const QString canonical = table.emoji(index).toString();
    list.removeAll(canonical);
    list.prepend(canonical);
    while (list.size() > kMax)
        list.removeLast();
    if (userId < 0)
        return;
    // The folder is the owner's alone before anything goes in, as the drafts' is.
    QDir().mkpath(m_directory);
    QFile::setPermissions(m_directory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QSaveFile file(fileOf(userId));
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QJsonDocument(QJsonArray::fromStringList(list)).toJson(QJsonDocument::Compact));
    if (file.commit())
        QFile::setPermissions(fileOf(userId), QFile::ReadOwner | QFile::WriteOwner);
}

void Recents::forgetAll()
{
    m_held.clear();
    QDir(m_directory).removeRecursively();
}

} // namespace zav::emoji
