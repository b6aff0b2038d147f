#include "desktopintegration.h"

#include "api.h"
#include "apierror.h"
#include "launcherentry.h"
#include "messageline.h"
#include "mutes.h"
#include "notifications.h"
#include "roomlistmodel.h"
#include "roomscreenstate.h"
#include "roomsscreenstate.h"
#include "singleinstance.h"
#include "statusnotifieritem.h"
#include "windowplacement.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QEvent>
#include <QGuiApplication>
#include <QSettings>

namespace zav::desktop {

using namespace Qt::StringLiterals;

bool worthNotifying(const Message &message, const QList<Message> &loaded, std::optional<qint64> userId,
    const std::optional<QString> &username, bool windowActive)
{
    if (windowActive)
        return false;
    const auto authorOf = [&loaded](qint64 id) -> std::optional<qint64> {
        for (auto it = loaded.crbegin(); it != loaded.crend(); ++it) {
            if (it->id() == id)
                return it->userId();
        }
        return std::nullopt;
    };
    return line::forMe(message, line::MentionRule(username), authorOf, userId);
}

QString notificationLine(const Message &message)
{
    return line::summary(message);
}

QString risenLine(qint64 unread)
{
    return u"Mențiuni și răspunsuri necitite: %1"_s.arg(unread);
}

QString unreadToolTip(qint64 total)
{
    return total > 0 ? u"Necitite: %1"_s.arg(total) : u"Nimic necitit"_s;
}

namespace {

// Said once per user, the first time closing the window leaves the client running.
const QString kBackgroundNoticeShown = u"window/backgroundNoticeShown"_s;
const QString kBackgroundKey = u"background"_s;

} // namespace

DesktopIntegration::DesktopIntegration(QObject *parent)
    : QObject(parent)
    , m_notifications(std::make_unique<Notifications>(QDBusConnection::sessionBus()))
    , m_launcher(std::make_unique<LauncherEntry>(QDBusConnection::sessionBus()))
    , m_tray(std::make_unique<StatusNotifierItem>(QDBusConnection::sessionBus()))
{
    connect(m_notifications.get(), &Notifications::invoked, this,
        [this](const QString &key, const QString &token) {
            if (key == kBackgroundKey)
                SingleInstance::raise(m_window, token);
            else
                openRoom(key, token);
        });
    connect(m_notifications.get(), &Notifications::replyRequested, this,
        [this](const QString &key, qint64 messageId, const QString &token) {
            openRoom(key, token);
            if (const auto it = m_notified.constFind(key);
                it != m_notified.constEnd() && it->id() == messageId)
                m_pendingReply = std::make_pair(key, *it);
            answerPendingReply(false);
            emit replyRequested(key, messageId);
        });
    connect(m_notifications.get(), &Notifications::replied, this,
        [this](
            const QString &key, qint64 messageId, const QString &text) { postReply(key, messageId, text); });
    connect(m_tray.get(), &StatusNotifierItem::activated, this,
        [this](const QString &token) { SingleInstance::raise(m_window, token); });
    connect(m_tray.get(), &StatusNotifierItem::quitRequested, this, [this] {
        // Quitting closes every window first and stops at one that refuses: this one must not.
        m_quitting = true;
        QCoreApplication::quit();
    });
    connect(m_tray.get(), &StatusNotifierItem::shownChanged, this, &DesktopIntegration::onTrayShown);
    connect(m_tray.get(), &StatusNotifierItem::doNotDisturbToggled, this,
        [] { Mutes::instance().setDoNotDisturb(!Mutes::instance().doNotDisturb()); });
    // A mute set or lapsed changes the badge; a user signed in or out has "Nu deranja" of their own.
    connect(&Mutes::instance(), &Mutes::changed, this, [this] {
        m_tray->setDoNotDisturb(Mutes::instance().doNotDisturb());
        updateUnread();
    });
    m_tray->setToolTipText(unreadToolTip(0));
    // Leaving by quitting rather than closing the window still keeps its place.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (m_placement)
            m_placement->save();
    });
}

DesktopIntegration::~DesktopIntegration()
{
    // A badge left behind would outlive the client on the dock.
    m_launcher->setCount(0);
}

void DesktopIntegration::setWindow(QQuickWindow *window)
{
    if (m_window == window)
        return;
    if (m_window) {
        disconnect(m_window, nullptr, this, nullptr);
        m_window->removeEventFilter(this);
    }
    m_window = window;
    m_placement.reset();
    if (window) {
        // The tray is looked for once the window is on screen: nothing of it shapes the first frame.
        if (window->isExposed())
            m_tray->start();
        else
            connect(window, &QQuickWindow::frameSwapped, m_tray.get(), &StatusNotifierItem::start,
                Qt::SingleShotConnection);
        // Installed before the placement's filter, so that one (run first) still saves the place.
        window->installEventFilter(this);
        m_placement = std::make_unique<WindowPlacement>(window);
        m_placement->restore();
    }
    emit windowChanged();
}

RoomsScreenState *DesktopIntegration::rooms() const
{
    return m_rooms;
}

void DesktopIntegration::setRooms(RoomsScreenState *rooms)
{
    if (m_rooms == rooms)
        return;
    for (const auto &c : std::as_const(m_roomsConnections))
        disconnect(c);
    m_roomsConnections.clear();
    m_rooms = rooms;
    if (rooms) {
        RoomListModel *model = rooms->rooms();
        const auto recount = [this] { updateUnread(); };
        m_roomsConnections = {
            connect(model, &QAbstractItemModel::modelReset, this, recount),
            connect(model, &QAbstractItemModel::dataChanged, this, recount),
            connect(model, &QAbstractItemModel::rowsInserted, this, recount),
            connect(model, &QAbstractItemModel::rowsRemoved, this, recount),
            connect(rooms, &QObject::destroyed, this, recount),
            connect(rooms, &RoomsScreenState::unreadRose, this, &DesktopIntegration::onUnreadRose),
        };
    }
    updateUnread();
    emit roomsChanged();
}

RoomScreenState *DesktopIntegration::room() const
{
    return m_room;
}

void DesktopIntegration::setRoom(RoomScreenState *room)
{
    if (m_room == room)
        return;
    disconnect(m_roomConnection);
    m_room = room;
    if (room)
        m_roomConnection
            = connect(room, &RoomScreenState::liveMessage, this, &DesktopIntegration::onLiveMessage);
    answerPendingReply(true);
    emit roomChanged();
}

bool DesktopIntegration::windowActive() const
{
    return m_window && m_window->isActive();
}

void DesktopIntegration::onLiveMessage(const Message &message)
{
    if (!m_room)
        return;
    // Of the loaded records only the one replied to matters: the rest are not copied.
    QList<Message> loaded;
    if (const auto target = message.replyTo())
        if (const Message *record = m_room->model()->recordById(*target))
            loaded.append(*record);
    if (!worthNotifying(message, loaded, Api::userId, Api::username, windowActive())
        || silenced(m_room->slug()))
        return;
    m_roomNames.insert(m_room->slug(), m_room->roomName());
    m_notified.insert(m_room->slug(), message);
    m_notifications->show(m_room->slug(), m_room->roomName(), notificationLine(message), message.id());
    if (m_window)
        m_window->alert(0);
}

void DesktopIntegration::onUnreadRose(const QString &slug, const QString &name, qint64 unread)
{
    if (windowActive() || silenced(slug))
        return;
    m_notifications->show(slug, name, risenLine(unread));
}

bool DesktopIntegration::inTray() const
{
    return m_tray->shown();
}

QString DesktopIntegration::backgroundNotice()
{
    return u"Z.A.V. rulează în continuare în fundal."_s;
}

bool DesktopIntegration::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window || event->type() != QEvent::Close || !m_tray->shown() || m_quitting)
        return false;
    event->ignore();
    m_window->hide();
    QSettings settings;
    if (!settings.value(kBackgroundNoticeShown).toBool()) {
        settings.setValue(kBackgroundNoticeShown, true);
        m_notifications->show(kBackgroundKey, QGuiApplication::applicationDisplayName(), backgroundNotice());
    }
    return true;
}

void DesktopIntegration::onTrayShown()
{
    // Without the icon a hidden window could never be reached again.
    if (!m_tray->shown() && m_window && !m_window->isVisible())
        SingleInstance::raise(m_window);
    emit inTrayChanged();
}

QCoro::Task<> DesktopIntegration::postReply(QString slug, qint64 messageId, QString text)
{
    QPointer<DesktopIntegration> self = this;
    QString failure;
    try {
        co_await Api::post(slug, text.trimmed(), messageId);
        co_return;
    } catch (const ApiError &e) {
        failure = e.message;
    } catch (...) {
        failure = u"Nu s-a trimis."_s;
    }
    if (self)
        m_notifications->show(slug, m_roomNames.value(slug, slug), failure);
}

void DesktopIntegration::answerPendingReply(bool roomShown)
{
    if (!m_pendingReply || !m_room)
        return;
    if (m_room->slug() != m_pendingReply->first) {
        // Another room's screen came first: the user went elsewhere, and does not want the answer there
        // whenever they come back.
        if (roomShown)
            m_pendingReply.reset();
        return;
    }
    ComposerState *composer = m_room->composer();
    composer->chooseReply(std::exchange(m_pendingReply, std::nullopt)->second);
    // The room's screen gives its field the keyboard on this, as after a send.
    emit composer->focusField();
}

bool DesktopIntegration::silenced(const QString &slug) const
{
    return Mutes::instance().doNotDisturb() || Mutes::instance().isMuted(slug);
}

void DesktopIntegration::openRoom(const QString &slug, const QString &token)
{
    SingleInstance::raise(m_window, token);
    if (m_rooms)
        m_rooms->tap(slug);
}

void DesktopIntegration::updateUnread()
{
    m_tray->setDoNotDisturb(Mutes::instance().doNotDisturb());
    qint64 total = 0;
    // The sidebar shows a count only when it is above zero; the badge adds up exactly those, but for the
    // rooms the user silenced.
    if (m_rooms) {
        for (const auto &entry : m_rooms->rooms()->entries()) {
            if (!Mutes::instance().isMuted(entry.slug))
                total += std::max<qint64>(entry.pings, 0);
        }
    }
    m_launcher->setCount(total);
    m_tray->setToolTipText(unreadToolTip(total));
    if (total != m_unread) {
        m_unread = total;
        emit unreadTotalChanged();
    }
}

} // namespace zav::desktop
