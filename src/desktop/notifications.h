#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>

#include <optional>

class QDBusPendingCallWatcher;

namespace zav::desktop {

// Desktop notifications over org.freedesktop.Notifications, one per key (a room): a newer one for the same
// key replaces the shown one instead of piling up. Calls never block; a missing server loses nothing but
// the notification.
class Notifications : public QObject
{
    Q_OBJECT

public:
    explicit Notifications(const QDBusConnection &bus, QObject *parent = nullptr);

    void show(const QString &key, const QString &summary, const QString &body);

    // The body as the server expects it: one line, shortened, with markup escaped when the server reads
    // markup (a name or a message must never turn into formatting or a link).
    static QString bodyText(const QString &plain, bool markup);
    static constexpr int kBodyLimit = 200;

signals:
    // The user chose the notification of this key (clicked it or its default action).
    void invoked(const QString &key);

private slots:
    void onActionInvoked(uint id, const QString &action);
    void onClosed(uint id, uint reason);

private:
    struct Slot
    {
        uint id = 0;
        bool inFlight = false;
        std::optional<std::pair<QString, QString>> queued;
    };

    enum class Capabilities
    {
        NotAsked,
        Asking,
        Known
    };

    void askCapabilities();
    void send(const QString &key, const QString &summary, const QString &body);

    QDBusConnection m_bus;
    QHash<QString, Slot> m_slots;
    // Until the server says otherwise it is assumed to read markup: escaping is the safe side.
    bool m_markup = true;
    Capabilities m_capabilities = Capabilities::NotAsked;
};

} // namespace zav::desktop
