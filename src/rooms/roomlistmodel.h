#pragma once

#include "recordtypes.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace zav {

// One sidebar entry per room record, in the service's order, with the values the entry shows.
class RoomListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the rooms screen")

public:
    enum Role
    {
        SlugRole = Qt::UserRole + 1,
        NameRole,
        LockedRole,
        UnreadRole,
        OnlineRole,
        SelectedRole,
        MutedRole
    };

    struct Entry : Room
    {
        // The name as the room switcher compares it, folded once per name rather than per keystroke.
        QString folded;

        bool operator==(const Entry &) const = default;
    };

    explicit RoomListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setRooms(const QList<Room> &rooms);
    void setSelected(const std::optional<QString> &slug);
    const QList<Entry> &entries() const { return m_entries; }

private:
    QList<Entry> m_entries;
    std::optional<QString> m_selected;
};

} // namespace zav
