#pragma once

#include <QDBusConnection>
#include <QObject>

#include <optional>

namespace zav::desktop {

// The unread count on the dock: the com.canonical.Unity.LauncherEntry "Update" signal, which Plasma's task
// manager and the GNOME docks (Dash to Dock, Ubuntu Dock) read. Zero hides the badge.
class LauncherEntry : public QObject
{
    Q_OBJECT

public:
    explicit LauncherEntry(const QDBusConnection &bus, QObject *parent = nullptr);

    void setCount(qint64 count);
    qint64 count() const { return m_count.value_or(0); }

    static QString objectPath();
    static QString appUri();

private:
    QDBusConnection m_bus;
    std::optional<qint64> m_count;
};

} // namespace zav::desktop
