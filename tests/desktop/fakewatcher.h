#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>

// A StatusNotifierWatcher on the test's session bus, as a desktop's panel runs it: it records the items
// that register and says whether a host (something that draws them) is there.
class FakeWatcher : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    // Its own connection, so that the item is called the way another process would call it.
    explicit FakeWatcher(bool host)
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-watcher")))
        , m_host(host)
    {
    }
    ~FakeWatcher() override
    {
        unregister();
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-watcher"));
    }

    bool registerOnBus()
    {
        return m_bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals
                       | QDBusConnection::ExportAllProperties)
            && m_bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    }
    void unregister()
    {
        m_bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
        m_bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    }
    void setHost(bool host)
    {
        m_host = host;
        if (host)
            emit StatusNotifierHostRegistered();
        else
            emit StatusNotifierHostUnregistered();
    }

    QDBusConnection bus() const { return m_bus; }
    bool hostRegistered() const { return m_host; }
    QStringList items() const { return registered; }
    int protocolVersion() const { return 0; }

    // Service names as this process's items gave them.
    QStringList registered;

public slots:
    void RegisterStatusNotifierItem(const QString &service)
    {
        // Other suites' clients share the run's bus and find this watcher too: only this process's count.
        if (message().service() != QDBusConnection::sessionBus().baseService())
            return;
        registered.append(service);
    }
    void RegisterStatusNotifierHost(const QString &) { }

signals:
    void StatusNotifierItemRegistered(const QString &service);
    void StatusNotifierItemUnregistered(const QString &service);
    void StatusNotifierHostRegistered();
    void StatusNotifierHostUnregistered();

private:
    QDBusConnection m_bus;
    bool m_host;
};
