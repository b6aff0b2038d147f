#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace zav {

// The rooms the signed-in user has silenced, each until a time or until turned on again, and "Nu
// deranja", which pauses every notification until it is turned off. A muted room still counts its unread
// messages in the sidebar but sends no notification and stays out of the dock badge and the tray count.
// Kept per user id in a file of the user's own store, written at each change; a mute lapses at its time,
// also across restarts.
class Mutes : public QObject
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    // The program's one set, made on first use and owned by the application object.
    static Mutes &instance();

    bool isMuted(const QString &slug);
    // An invalid time: until turned on again. nullopt: not muted.
    std::optional<QDateTime> mutedUntil(const QString &slug);
    // nullopt: until turned on again. Ignored while nobody is signed in.
    void mute(const QString &slug, std::optional<std::chrono::minutes> duration);
    void unmute(const QString &slug);

    bool doNotDisturb();
    void setDoNotDisturb(bool on);

    // The time mutes are measured against; the system clock unless a test sets its own, after which it
    // calls clockMoved() whenever it moves it.
    void setClock(Clock clock);
    void clockMoved();
    // Forgets what is held, as a restart of the program does; the file stays. For tests.
    void dropHeld();

    static QString fileOf(qint64 userId);

signals:
    // Something muted or unmuted, by the user or by a mute's lapse.
    void changed();

private:
    struct Held
    {
        // An invalid time: until turned on again.
        QHash<QString, QDateTime> rooms;
        bool doNotDisturb = false;
    };

    explicit Mutes(QObject *parent);
    QDateTime now() const;
    // The signed-in user's set, read from the file the first time; nullptr while nobody is signed in.
    Held *held();
    void write(qint64 userId, const Held &held);
    // Drops lapsed mutes (telling of them) and sets the timer for the next lapse.
    void lapse();

    Clock m_clock;
    QHash<qint64, Held> m_held;
    QTimer m_lapseTimer;
};

} // namespace zav
