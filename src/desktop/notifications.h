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

    // `replyTo`: the message the notification is about, which the user may answer from it.
    void show(const QString &key, const QString &summary, const QString &body,
        std::optional<qint64> replyTo = std::nullopt);

    // The body as the server expects it: one line, shortened, with markup escaped when the server reads
    // markup (a name or a message must never turn into formatting or a link).
    static QString bodyText(const QString &plain, bool markup);
    static constexpr int kBodyLimit = 200;

    // The name the sound is asked for by: the server plays it (or, in do-not-disturb, does not).
    static QString soundName();

signals:
    // The user chose the notification of this key (clicked it or its default action). `token`: the
    // server's activation token for raising the window, empty when it sent none.
    void invoked(const QString &key, const QString &token);
    // "Răspunde" on a server that cannot take the text itself: the window is to open at the message.
    void replyRequested(const QString &key, qint64 messageId, const QString &token);
    // Text typed into the notification on a server that takes inline replies.
    void replied(const QString &key, qint64 messageId, const QString &text);

private slots:
    void onActionInvoked(uint id, const QString &action);
    void onActivationToken(uint id, const QString &token);
    void onReplied(uint id, const QString &text);
    void onClosed(uint id, uint reason);

private:
    struct Content
    {
        QString summary;
        QString body;
        std::optional<qint64> replyTo;
    };

    struct Slot
    {
        uint id = 0;
        bool inFlight = false;
        // What the shown notification is about.
        std::optional<qint64> replyTo;
        std::optional<Content> queued;
    };

    enum class Capabilities
    {
        NotAsked,
        Asking,
        Known
    };

    void askCapabilities();
    void send(const QString &key, const Content &content);
    // The slot whose shown notification has this id.
    const QString *keyOf(uint id) const;

    QDBusConnection m_bus;
    QHash<QString, Slot> m_slots;
    // Until the server says otherwise it is assumed to read markup: escaping is the safe side.
    bool m_markup = true;
    bool m_inlineReply = false;
    // Sent just before the action it belongs to, for that notification's id.
    QHash<uint, QString> m_tokens;
    Capabilities m_capabilities = Capabilities::NotAsked;
};

} // namespace zav::desktop
