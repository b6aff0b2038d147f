#include "launcherentry.h"

#include "appid.h"

#include <QDBusMessage>

namespace zav::desktop {

using namespace Qt::StringLiterals;

LauncherEntry::LauncherEntry(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
}

QString LauncherEntry::objectPath()
{
    return appObjectPath() + u"/LauncherEntry"_s;
}

QString LauncherEntry::appUri()
{
    return u"application://"_s + appId() + u".desktop"_s;
}

void LauncherEntry::setCount(qint64 count)
{
    count = std::max<qint64>(count, 0);
    if (m_count == count)
        return;
    m_count = count;
    if (!m_bus.isConnected())
        return;
    auto signal
        = QDBusMessage::createSignal(objectPath(), u"com.canonical.Unity.LauncherEntry"_s, u"Update"_s);
    signal << appUri()
           << QVariantMap { { u"count"_s, QVariant::fromValue(count) }, { u"count-visible"_s, count > 0 } };
    m_bus.send(signal);
}

} // namespace zav::desktop
