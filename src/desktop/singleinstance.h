#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QObject>
#include <QVariantMap>

class QWindow;

namespace zav::desktop {

// One client per user session: the first process owns the application id on the session bus and offers
// org.freedesktop.Application there; a later launch asks it to come forward instead of starting again.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    enum class Outcome
    {
        First, // this process owns the name and answers activations
        Forwarded, // another process owns it and was asked to come forward: exit
        Unreachable, // another process owns it but did not answer
        NoBus // no session bus: run alone, without the guarantee
    };

    explicit SingleInstance(const QDBusConnection &bus, QObject *parent = nullptr);
    ~SingleInstance() override;

    Outcome start();

    // Brings a window forward and gives it the keyboard, unminimising it first. `token`: the activation
    // token of whatever the user acted on (a launcher, a notification, the status icon); Wayland lets a
    // window take the focus only with one.
    static void raise(QWindow *window, const QString &token = {});

signals:
    // `token`: the activation token the later launch was started with, empty when it had none.
    void activateRequested(const QString &token);

private:
    QDBusConnection m_bus;
    bool m_owner = false;
};

// The org.freedesktop.Application interface of the first process: every entry point just comes forward.
class ApplicationAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    explicit ApplicationAdaptor(SingleInstance *parent);

public slots:
    void Activate(const QVariantMap &platformData);
    void Open(const QStringList &uris, const QVariantMap &platformData);
    void ActivateAction(const QString &name, const QVariantList &parameter, const QVariantMap &platformData);

private:
    SingleInstance *m_instance;
};

} // namespace zav::desktop
