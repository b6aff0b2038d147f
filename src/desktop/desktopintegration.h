#pragma once

#include "roomscreenstate.h"
#include "roomsscreenstate.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace zav::desktop {

class LauncherEntry;
class Notifications;
class StatusNotifierItem;
class WindowPlacement;

// Whether a live message of the open room earns a desktop notification: it mentions the user or answers
// one of the user's own messages (looked up among `loaded`), it is not the user's own nor a system notice,
// and the user is not already looking at it (the window is active).
bool worthNotifying(const Message &message, const QList<Message> &loaded, std::optional<qint64> userId,
    const std::optional<QString> &username, bool windowActive);

// "author: text" of a message as a notification shows it; a sticker or a photo is named in words.
QString notificationLine(const Message &message);

// The body of the notification for a room whose unread mentions and replies grew in the room list.
QString risenLine(qint64 unread);
// The status icon's tooltip text for the unread total.
QString unreadToolTip(qint64 total);

// The client's place on the desktop, made by the root window: notifications for the open room and for the
// rooms whose unread count grows, the unread badge from the room list, the status icon that keeps the
// client running with its window closed, the window remembered between runs. Every part talks over the
// session bus and quietly does nothing without one.
class DesktopIntegration : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow *window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(zav::RoomsScreenState *rooms READ rooms WRITE setRooms NOTIFY roomsChanged)
    Q_PROPERTY(zav::RoomScreenState *room READ room WRITE setRoom NOTIFY roomChanged)
    Q_PROPERTY(qint64 unreadTotal READ unreadTotal NOTIFY unreadTotalChanged)
    // A host draws the status icon: closing the window hides it instead of quitting.
    Q_PROPERTY(bool inTray READ inTray NOTIFY inTrayChanged)

public:
    explicit DesktopIntegration(QObject *parent = nullptr);
    ~DesktopIntegration() override;

    QQuickWindow *window() const { return m_window; }
    void setWindow(QQuickWindow *window);
    RoomsScreenState *rooms() const;
    void setRooms(RoomsScreenState *rooms);
    RoomScreenState *room() const;
    void setRoom(RoomScreenState *room);
    qint64 unreadTotal() const { return m_unread; }

    bool windowActive() const;
    bool inTray() const;
    StatusNotifierItem *tray() const { return m_tray.get(); }

    static QString backgroundNotice();

signals:
    void inTrayChanged();
    void windowChanged();
    void roomsChanged();
    void roomChanged();
    void unreadTotalChanged();
    // "Răspunde" on a notification: the room was asked to open, and its composer answers the message.
    void replyRequested(const QString &slug, qint64 messageId);

protected:
    // Closing the window while the icon is shown only hides it.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onLiveMessage(const Message &message);
    void onUnreadRose(const QString &slug, const QString &name, qint64 unread);
    void onTrayShown();
    void openRoom(const QString &slug, const QString &token);
    // An answer typed into a notification: posted without the window; a failure comes back the same way.
    QCoro::Task<> postReply(QString slug, qint64 messageId, QString text);
    void updateUnread();
    // `roomShown`: called for a room screen just shown rather than for the click.
    void answerPendingReply(bool roomShown);
    // "Nu deranja" is on or the room is muted.
    bool silenced(const QString &slug) const;

    QPointer<QQuickWindow> m_window;
    QPointer<RoomsScreenState> m_rooms;
    QPointer<RoomScreenState> m_room;
    QList<QMetaObject::Connection> m_roomsConnections;
    QMetaObject::Connection m_roomConnection;
    std::unique_ptr<Notifications> m_notifications;
    std::unique_ptr<LauncherEntry> m_launcher;
    std::unique_ptr<WindowPlacement> m_placement;
    std::unique_ptr<StatusNotifierItem> m_tray;
    // The names of the rooms notified about, for the notification that says an answer failed.
    QHash<QString, QString> m_roomNames;
    // The message each room's notification is about, for "Răspunde".
    QHash<QString, Message> m_notified;
    // "Răspunde" chosen: the reply target waits for its room's screen, which the click has asked for.
    std::optional<std::pair<QString, Message>> m_pendingReply;
    qint64 m_unread = 0;
    bool m_quitting = false;
};

} // namespace zav::desktop
