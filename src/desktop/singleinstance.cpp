#include "singleinstance.h"

#include "appid.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QLoggingCategory>
#include <QWindow>

Q_LOGGING_CATEGORY(lcInstance, "zav.desktop.instance")

namespace zav::desktop {

using namespace Qt::StringLiterals;

namespace {

// A hung first process must not keep the second launch waiting long.
constexpr int kActivateTimeoutMs = 3000;

// What the launcher handed this process for focus stealing prevention, passed on to the first one.
QVariantMap platformData()
{
    QVariantMap data;
    const QByteArray startupId = qgetenv("DESKTOP_STARTUP_ID");
    if (!startupId.isEmpty())
        data.insert(u"desktop-startup-id"_s, QString::fromUtf8(startupId));
    const QByteArray token = qgetenv("XDG_ACTIVATION_TOKEN");
    if (!token.isEmpty())
        data.insert(u"activation-token"_s, QString::fromUtf8(token));
    return data;
}

} // namespace

SingleInstance::SingleInstance(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
}

SingleInstance::~SingleInstance()
{
    // A later launch already withdrew its object in start() and never held the name, so it has
    // nothing to release.
    if (m_owner) {
        m_bus.unregisterObject(appObjectPath());
        m_bus.unregisterService(appId());
    }
}

SingleInstance::Outcome SingleInstance::start()
{
    if (!m_bus.isConnected() || !m_bus.interface()) {
        qCInfo(lcInstance, "no session bus: running without the one-instance guarantee");
        return Outcome::NoBus;
    }
    // The object is in place before the name is taken, so an activation can never find the name without it.
    new ApplicationAdaptor(this);
    m_bus.registerObject(appObjectPath(), this, QDBusConnection::ExportAdaptors);
    // DontQueueService makes a taken name fail at once; queued, this process would inherit the
    // name later, after it had already handed over. DontAllowReplacement keeps a later launch from
    // taking it away.
    const auto reply = m_bus.interface()->registerService(
        appId(), QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        m_owner = true;
        return Outcome::First;
    }
    m_bus.unregisterObject(appObjectPath());

    auto call = QDBusMessage::createMethodCall(
        appId(), appObjectPath(), u"org.freedesktop.Application"_s, u"Activate"_s);
    call << platformData();
    // Blocks for kActivateTimeoutMs at the longest. An error reply and a timeout both come back as
    // something other than ReplyMessage, and so end as Unreachable.
    const QDBusMessage answer = m_bus.call(call, QDBus::Block, kActivateTimeoutMs);
    if (answer.type() == QDBusMessage::ReplyMessage)
        return Outcome::Forwarded;
    qCWarning(lcInstance) << "the running instance did not answer:" << answer.errorMessage();
    return Outcome::Unreachable;
}

void SingleInstance::raise(QWindow *window, const QString &token)
{
    if (!window)
        return;
    window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    if (token.isEmpty()) {
        window->requestActivate();
        return;
    }
    // Qt's Wayland activation reads the token from the environment and takes it out once used; where
    // nothing reads it, it must not linger for a later activation that the user did not ask for.
    qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
    window->requestActivate();
    qunsetenv("XDG_ACTIVATION_TOKEN");
}

ApplicationAdaptor::ApplicationAdaptor(SingleInstance *parent)
    : QDBusAbstractAdaptor(parent)
    , m_instance(parent)
{
}

void ApplicationAdaptor::Activate(const QVariantMap &platformData)
{
    const QString token = platformData.value(u"activation-token"_s).toString();
    qCInfo(lcInstance, "activation requested%s", token.isEmpty() ? "" : " with a token");
    emit m_instance->activateRequested(token);
}

void ApplicationAdaptor::Open(const QStringList &, const QVariantMap &platformData)
{
    Activate(platformData);
}

void ApplicationAdaptor::ActivateAction(
    const QString &, const QVariantList &, const QVariantMap &platformData)
{
    Activate(platformData);
}

} // namespace zav::desktop
