/*
 * Serves a flat list of entries to a D-Bus host as a com.canonical.dbusmenu tree. The stream
 * operators marshal the interface's structures, DBusMenu holds the entries and their revision, and
 * DBusMenuAdaptor builds its answers from that state at each call. A changed check mark travels
 * from setChecked() through changed() to LayoutUpdated; a click travels the other way, from
 * Event() to triggered(), and changes no state here.
 */
#include "dbusmenu.h"

#include <QDBusMetaType>

namespace zav::desktop {

using namespace Qt::StringLiterals;

QDBusArgument &operator<<(QDBusArgument &arg, const DBusMenuLayout &layout)
{
    arg.beginStructure();
    arg << layout.id << layout.properties;
    // A D-Bus signature cannot describe a type that contains itself, so the elements are declared
    // as variants; the declared type also gives an empty array its signature.
    arg.beginArray(qMetaTypeId<QDBusVariant>());
    for (const auto &child : layout.children)
        arg << QDBusVariant(QVariant::fromValue(child));
    arg.endArray();
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, DBusMenuLayout &layout)
{
    arg.beginStructure();
    arg >> layout.id >> layout.properties;
    layout.children.clear();
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        DBusMenuLayout node;
        // A structure inside a variant arrives still marshalled, so this same operator unpacks it,
        // one call deep per level of the tree.
        child.variant().value<QDBusArgument>() >> node;
        layout.children.append(node);
    }
    arg.endArray();
    arg.endStructure();
    return arg;
}

QDBusArgument &operator<<(QDBusArgument &arg, const DBusMenuItemProperties &item)
{
    arg.beginStructure();
    arg << item.id << item.properties;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, DBusMenuItemProperties &item)
{
    arg.beginStructure();
    arg >> item.id >> item.properties;
    arg.endStructure();
    return arg;
}

QDBusArgument &operator<<(QDBusArgument &arg, const DBusMenuEvent &event)
{
    arg.beginStructure();
    arg << event.id << event.eventId << event.data << event.timestamp;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, DBusMenuEvent &event)
{
    arg.beginStructure();
    arg >> event.id >> event.eventId >> event.data >> event.timestamp;
    arg.endStructure();
    return arg;
}

DBusMenu::DBusMenu(const QList<Entry> &entries, QObject *parent)
    : QObject(parent)
    , m_entries(entries)
{
    // An adaptor is built from a DBusMenu, so the types are registered before any of its slots can
    // run.
    registerTypes();
}

// The pointer leads into m_entries, so it must not be kept across a change to that list.
const DBusMenu::Entry *DBusMenu::entry(int id) const
{
    for (const auto &e : m_entries) {
        if (e.id == id)
            return &e;
    }
    return nullptr;
}

bool DBusMenu::contains(int id) const
{
    return id == 0 || entry(id);
}

bool DBusMenu::isChecked(int id) const
{
    const Entry *e = entry(id);
    return e && e->checked;
}

void DBusMenu::setChecked(int id, bool checked)
{
    for (auto &e : m_entries) {
        // Setting the state an entry already has stays silent. The revision rises before
        // changed(), because the adaptor reads it while handling the signal: the first change
        // announces revision 2.
        if (e.id == id && e.checkable && e.checked != checked) {
            e.checked = checked;
            ++m_revision;
            emit changed();
        }
    }
}

void DBusMenu::registerTypes()
{
    qDBusRegisterMetaType<DBusMenuLayout>();
    qDBusRegisterMetaType<DBusMenuItemProperties>();
    qDBusRegisterMetaType<QList<DBusMenuItemProperties>>();
    qDBusRegisterMetaType<DBusMenuEvent>();
    qDBusRegisterMetaType<QList<DBusMenuEvent>>();
}

QVariantMap DBusMenu::properties(int id) const
{
    if (id == 0)
        return { { u"children-display"_s, u"submenu"_s } };
    const Entry *e = entry(id);
    if (!e)
        return {};
    // dbusmenu reads an underscore as the access key's mark; none of the labels has one to give.
    QString label = e->label;
    label.replace(u'_', u"__"_s);
    QVariantMap properties { { u"label"_s, label }, { u"enabled"_s, true }, { u"visible"_s, true } };
    if (e->checkable) {
        properties.insert(u"toggle-type"_s, u"checkmark"_s);
        // The protocol wants an integer here, not a boolean.
        properties.insert(u"toggle-state"_s, e->checked ? 1 : 0);
    }
    return properties;
}

DBusMenuLayout DBusMenu::layout() const
{
    DBusMenuLayout root { 0, properties(0), {} };
    for (const auto &e : m_entries)
        root.children.append({ e.id, properties(e.id), {} });
    return root;
}

namespace {

QVariantMap only(const QVariantMap &all, const QStringList &names)
{
    if (names.isEmpty())
        return all;
    QVariantMap some;
    for (const auto &name : names) {
        // A missing name is left out, since an invalid QVariant cannot be marshalled.
        if (all.contains(name))
            some.insert(name, all.value(name));
    }
    return some;
}

} // namespace

DBusMenuAdaptor::DBusMenuAdaptor(DBusMenu *menu)
    : QDBusAbstractAdaptor(menu)
    , m_menu(menu)
{
    // Parent 0 tells the host that the layout is stale from the root down.
    connect(menu, &DBusMenu::changed, this, [this] { emit LayoutUpdated(m_menu->revision(), 0); });
}

uint DBusMenuAdaptor::GetLayout(
    int parentId, int recursionDepth, const QStringList &propertyNames, DBusMenuLayout &layout)
{
    const DBusMenuLayout whole = m_menu->layout();
    if (parentId == 0) {
        layout = whole;
        // The tree is one level deep, so every depth but 0, including -1 for no limit, gives the
        // same children.
        if (recursionDepth == 0)
            layout.children.clear();
    } else {
        // Entries are leaves, so the depth does not matter; an unknown id comes back with no
        // properties.
        layout = { parentId, m_menu->contains(parentId) ? m_menu->properties(parentId) : QVariantMap(), {} };
    }
    layout.properties = only(layout.properties, propertyNames);
    for (auto &child : layout.children)
        child.properties = only(child.properties, propertyNames);
    return m_menu->revision();
}

QList<DBusMenuItemProperties> DBusMenuAdaptor::GetGroupProperties(
    const QList<int> &ids, const QStringList &propertyNames)
{
    QList<DBusMenuItemProperties> items;
    for (int id : ids) {
        if (m_menu->contains(id))
            items.append({ id, only(m_menu->properties(id), propertyNames) });
    }
    return items;
}

QDBusVariant DBusMenuAdaptor::GetProperty(int id, const QString &name)
{
    return QDBusVariant(m_menu->properties(id).value(name));
}

void DBusMenuAdaptor::Event(int id, const QString &eventId, const QDBusVariant &, uint)
{
    // contains() accepts the root, which cannot be clicked, hence the check above 0. Events other
    // than a click are dropped.
    if (id > 0 && m_menu->contains(id) && eventId == "clicked"_L1)
        emit m_menu->triggered(id);
}

QList<int> DBusMenuAdaptor::EventGroup(const QList<DBusMenuEvent> &events)
{
    QList<int> unknown;
    // With entries 1 and 2, events for 0, 2 and 99 return only 99: the root is known, though its
    // event does nothing.
    for (const auto &event : events) {
        if (m_menu->contains(event.id))
            Event(event.id, event.eventId, event.data, event.timestamp);
        else
            unknown.append(event.id);
    }
    return unknown;
}

bool DBusMenuAdaptor::AboutToShow(int)
{
    // No update is needed before showing, as the layout does not depend on the menu being opened.
    return false;
}

QList<int> DBusMenuAdaptor::AboutToShowGroup(const QList<int> &ids, QList<int> &idErrors)
{
    // Unknown ids go out through idErrors; the returned list, of menus needing an update, stays
    // empty.
    for (int id : ids) {
        if (!m_menu->contains(id))
            idErrors.append(id);
    }
    return {};
}

} // namespace zav::desktop
