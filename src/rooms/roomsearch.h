#pragma once

#include "roomlistmodel.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace zav {

namespace roomsearch {

// The form names are compared in: case folded and without diacritics, so "meme si poze" finds
// "Meme și poze" (comma and cedilla forms alike).
QString folded(const QString &text);
// Whether a room called `name` answers `query`: every room for an empty query, else a folded substring.
bool matches(const QString &name, const QString &query);

} // namespace roomsearch

// The room switcher's list and the moves to the previous or next room, over the sidebar's entries.
class RoomSearch : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The rooms answering `query`, in the list's order, as {slug, name, locked}. Rooms without a slug
    // cannot be opened and are left out.
    Q_INVOKABLE static QVariantList filter(zav::RoomListModel *rooms, const QString &query);
    // The first unlocked room `step` (1 or -1) away from `slug` in the list's order, or "" when none.
    Q_INVOKABLE static QString neighbour(zav::RoomListModel *rooms, const QString &slug, int step);
};

} // namespace zav
