#include "roomlistmodel.h"

#include "mutes.h"
#include "roomsearch.h"

namespace zav {

using namespace Qt::StringLiterals;

RoomListModel::RoomListModel(QObject *parent)
    : QAbstractListModel(parent)
{
    connect(&Mutes::instance(), &Mutes::changed, this, [this] {
        if (!m_entries.isEmpty())
            emit dataChanged(index(0), index(int(m_entries.size()) - 1), { MutedRole });
    });
}

int RoomListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant RoomListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Entry &e = m_entries.at(index.row());
    switch (role) {
    case SlugRole:
        return e.slug;
    case Qt::DisplayRole:
    case NameRole:
        return e.name;
    case LockedRole:
        return e.locked;
    // Decimal text made here: a JavaScript number would turn large counts into exponent notation.
    case UnreadRole:
        return e.pings > 0 ? QString::number(e.pings) : QString();
    case OnlineRole:
        return e.online > 0 ? QString::number(e.online) : QString();
    case SelectedRole:
        return e.hasSlug && m_selected == e.slug;
    case MutedRole:
        return e.hasSlug && Mutes::instance().isMuted(e.slug);
    default:
        return {};
    }
}

QHash<int, QByteArray> RoomListModel::roleNames() const
{
    return { { SlugRole, "slug" }, { NameRole, "name" }, { LockedRole, "locked" }, { UnreadRole, "unread" },
        { OnlineRole, "online" }, { SelectedRole, "selected" }, { MutedRole, "muted" } };
}

void RoomListModel::setRooms(const QList<Room> &rooms)
{
    QList<Entry> next;
    next.reserve(rooms.size());
    for (qsizetype i = 0; i < rooms.size(); ++i) {
        Entry e { rooms.at(i), {} };
        // at(), not []: the entries are shared with the rooms screen, and [] would copy them all.
        const bool sameName = i < m_entries.size() && m_entries.at(i).name == e.name;
        e.folded = sameName ? m_entries.at(i).folded : roomsearch::folded(e.name.simplified());
        next.append(std::move(e));
    }

    bool sameSlugs = next.size() == m_entries.size();
    for (qsizetype i = 0; sameSlugs && i < next.size(); ++i)
        sameSlugs = next.at(i).slug == m_entries.at(i).slug;
    // The usual poll brings the same rooms with new counts: updating rows in place keeps the list's scroll,
    // and only the rows whose values changed are told, so a long list does not rebind every entry.
    if (sameSlugs) {
        std::swap(m_entries, next);
        for (qsizetype i = 0; i < m_entries.size();) {
            if (m_entries.at(i) == next.at(i)) {
                ++i;
                continue;
            }
            const qsizetype first = i;
            while (i < m_entries.size() && m_entries.at(i) != next.at(i))
                ++i;
            emit dataChanged(index(int(first)), index(int(i) - 1));
        }
        return;
    }
    beginResetModel();
    m_entries = next;
    endResetModel();
}

void RoomListModel::setSelected(const std::optional<QString> &slug)
{
    if (slug == m_selected)
        return;
    m_selected = slug;
    if (!m_entries.isEmpty())
        emit dataChanged(index(0), index(int(m_entries.size()) - 1), { SelectedRole });
}

} // namespace zav
