#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusVariant>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace zav::desktop {

// One node of a com.canonical.dbusmenu layout, (ia{sv}av): the children travel as variants of nodes.
struct DBusMenuLayout
{
    int id = 0;
    QVariantMap properties;
    QList<DBusMenuLayout> children;
};

// One entry of a property group, (ia{sv}).
struct DBusMenuItemProperties
{
    int id = 0;
    QVariantMap properties;
};

// One event of EventGroup, (isvu).
struct DBusMenuEvent
{
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};

QDBusArgument &operator<<(QDBusArgument &arg, const DBusMenuLayout &layout);
const QDBusArgument &operator>>(const QDBusArgument &arg, DBusMenuLayout &layout);
QDBusArgument &operator<<(QDBusArgument &arg, const DBusMenuItemProperties &item);
const QDBusArgument &operator>>(const QDBusArgument &arg, DBusMenuItemProperties &item);
QDBusArgument &operator<<(QDBusArgument &arg, const DBusMenuEvent &event);
const QDBusArgument &operator>>(const QDBusArgument &arg, DBusMenuEvent &event);

// A flat menu of plain and check entries, as the status icon's host reads it over com.canonical.dbusmenu.
// Ids are the entries' own, above 0 (0 is the root); an entry's "clicked" event comes out as
// triggered(id). The host draws a check entry's mark; a click only reports it, and the owner sets the
// new state.
class DBusMenu : public QObject
{
    Q_OBJECT

public:
    struct Entry
    {
        int id = 0;
        QString label;
        bool checkable = false;
        bool checked = false;
    };

    explicit DBusMenu(const QList<Entry> &entries, QObject *parent = nullptr);

    static void registerTypes();

    DBusMenuLayout layout() const;
    QVariantMap properties(int id) const;
    bool contains(int id) const;
    bool isChecked(int id) const;
    void setChecked(int id, bool checked);
    // Counted up at each change, so that a host knows its copy of the layout is old.
    uint revision() const { return m_revision; }

signals:
    void triggered(int id);
    void changed();

private:
    const Entry *entry(int id) const;

    QList<Entry> m_entries;
    uint m_revision = 1;
};

class DBusMenuAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version CONSTANT)
    Q_PROPERTY(QString TextDirection READ textDirection CONSTANT)
    Q_PROPERTY(QString Status READ status CONSTANT)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath CONSTANT)

public:
    explicit DBusMenuAdaptor(DBusMenu *menu);

    uint version() const { return 3; }
    QString textDirection() const { return QStringLiteral("ltr"); }
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

public slots:
    uint GetLayout(int parentId, int recursionDepth, const QStringList &propertyNames,
        zav::desktop::DBusMenuLayout &layout);
    QList<zav::desktop::DBusMenuItemProperties> GetGroupProperties(
        const QList<int> &ids, const QStringList &propertyNames);
    QDBusVariant GetProperty(int id, const QString &name);
    void Event(int id, const QString &eventId, const QDBusVariant &data, uint timestamp);
    QList<int> EventGroup(const QList<zav::desktop::DBusMenuEvent> &events);
    bool AboutToShow(int id);
    QList<int> AboutToShowGroup(const QList<int> &ids, QList<int> &idErrors);

signals:
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

private:
    DBusMenu *m_menu;
};

} // namespace zav::desktop

Q_DECLARE_METATYPE(zav::desktop::DBusMenuLayout)
Q_DECLARE_METATYPE(zav::desktop::DBusMenuItemProperties)
Q_DECLARE_METATYPE(zav::desktop::DBusMenuEvent)
