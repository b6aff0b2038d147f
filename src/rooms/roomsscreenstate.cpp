#include "roomsscreenstate.h"

#include "api.h"
#include "durations.h"
#include "mutes.h"
#include "records.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <memory>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace zav {

using namespace Qt::StringLiterals;

namespace {

// Rooms from which a list's parse is worth handing back to the system after each load.
constexpr qsizetype kLongList = 200;

} // namespace

RoomsScreenState::RoomsScreenState(QObject *parent)
    : QObject(parent)
    , _reactions { u"🔥"_s, u"💀"_s, u"😂"_s, u"😈"_s, u"👀"_s }
{
}

RoomsScreenState::~RoomsScreenState()
{
    if (_poll)
        _poll->stop();
}

void RoomsScreenState::componentComplete()
{
    // The screen's first frame (its spinner) comes before the first request: the network stack and the TLS
    // library then load while the spinner already shows, not in front of it. A window that draws nothing
    // (hidden, or no window at all) does not hold the load back for longer than a moment.
    QMetaObject::invokeMethod(
        this,
        [this] {
            const auto *item = qobject_cast<QQuickItem *>(parent());
            QQuickWindow *window = item ? item->window() : nullptr;
            if (!window || !window->isExposed()) {
                reload();
                return;
            }
            auto first = std::make_shared<bool>(true);
            const auto once = [this, first] {
                if (std::exchange(*first, false))
                    reload();
            };
            connect(window, &QQuickWindow::frameSwapped, this, once, Qt::SingleShotConnection);
            QTimer::singleShot(durations::ms(durations::firstFrameWait), this, once);
        },
        Qt::QueuedConnection);
    _poll = new QTimer(this);
    _poll->setInterval(durations::ms(durations::roomListPoll));
    connect(_poll, &QTimer::timeout, this, [this] { reloadQuietly(); });
    _poll->start();
}

QString RoomsScreenState::lockedNotice()
{
    return u"Camera e blocată. Află de ce din aplicația de telefon."_s;
}

QString RoomsScreenState::signOutNotice()
{
    return u"Sesiunea salvată n-a putut fi ștearsă din portofelul de chei al sistemului."_s;
}

QString RoomsScreenState::handle() const
{
    return Api::username ? u"@"_s + *Api::username : QString();
}

QUrl RoomsScreenState::roomScreenSource()
{
    return QUrl(u"qrc:/Zav/Room/RoomScreen.qml"_s);
}

QString RoomsScreenState::roomName(const QString &slug) const
{
    // An entry's name is already the slug when its record has no name.
    for (const auto &entry : _rooms) {
        if (entry.hasSlug && entry.slug == slug)
            return entry.name;
    }
    return slug;
}

void RoomsScreenState::reload()
{
    if (!m_leaving)
        _load(false);
}

void RoomsScreenState::reloadQuietly()
{
    if (!m_leaving)
        _load(true);
}

void RoomsScreenState::noteActivity()
{
    if (m_activityInFlight) {
        m_activityAgain = true;
        return;
    }
    activityLoads();
}

QCoro::Task<> RoomsScreenState::activityLoads()
{
    QPointer self = this;
    m_activityInFlight = true;
    do {
        m_activityAgain = false;
        if (m_leaving)
            break;
        co_await _load(true);
        if (!self)
            co_return;
    } while (m_activityAgain);
    m_activityInFlight = false;
}

QCoro::Task<> RoomsScreenState::_load(bool quiet)
{
    QPointer self = this;
    co_await loadOnce(quiet);
#ifdef __GLIBC__
    // A long list's answer is parsed in many small blocks, all freed by now; glibc keeps them for the
    // process unless told, so a list of a thousand rooms would leave its parse resident (about 1.4 MiB).
    // Giving them back walks the heap (a few ms), worth it only for long lists.
    if (self && self->_rooms.size() >= kLongList)
        malloc_trim(0);
#endif
    if (self)
        emit self->loadEnded();
}

QCoro::Task<> RoomsScreenState::loadOnce(bool quiet)
{
    QPointer self = this;
    std::optional<QString> failure;
    try {
        const RoomList answer = co_await Api::rooms();
        if (!self)
            co_return;
        apply(answer);
        co_return;
    } catch (const ApiError &e) {
        if (e.sessionExpired) {
            if (self)
                self->leave(QString());
            co_return;
        }
        failure = e.message;
    } catch (...) {
        failure = u"Ceva n-a mers."_s;
    }
    if (!self || quiet)
        co_return;
    const Shown before = shown();
    _error = failure;
    _loading = false;
    announce(before);
}

void RoomsScreenState::apply(const RoomList &answer)
{
    const Shown before = shown();
    // Only the entries are kept, shared with the model.
    m_model.setRooms(answer.rooms);
    _rooms = m_model.entries();
    if (answer.palette)
        _reactions = *answer.palette;
    _loading = false;
    _error.reset();
    const bool pick = !_selected.has_value();
    if (pick) {
        for (const auto &e : std::as_const(_rooms)) {
            if (e.hasSlug && !e.locked) {
                _selected = e.slug;
                break;
            }
        }
    }
    m_model.setSelected(_selected);
    announce(before);
    noteUnread();
}

void RoomsScreenState::noteUnread()
{
    const bool first = !m_unread.has_value();
    const QHash<QString, qint64> previous = m_unread.value_or(QHash<QString, qint64>());
    QHash<QString, qint64> counts;
    QList<RoomListModel::Entry> risen;
    for (const auto &entry : m_model.entries()) {
        if (!entry.hasSlug || counts.contains(entry.slug))
            continue;
        const qint64 unread = std::max<qint64>(entry.pings, 0);
        counts.insert(entry.slug, unread);
        // A locked room cannot be opened, so a notification could lead nowhere.
        if (!first && !entry.locked && entry.slug != _selected && unread > previous.value(entry.slug, 0))
            risen.append(entry);
    }
    m_unread = counts;
    QPointer self = this;
    for (const auto &entry : std::as_const(risen)) {
        if (!self)
            return;
        emit unreadRose(entry.slug, entry.name, std::max<qint64>(entry.pings, 0));
    }
}

void RoomsScreenState::tap(const QString &slug)
{
    for (const auto &entry : m_model.entries()) {
        if (!entry.hasSlug || entry.slug != slug)
            continue;
        if (entry.locked) {
            emit notice(lockedNotice());
            return;
        }
        if (_selected == slug)
            return;
        const Shown before = shown();
        _selected = slug;
        m_model.setSelected(_selected);
        announce(before);
        return;
    }
}

RoomsScreenState::Shown RoomsScreenState::shown() const
{
    return { roomCount(), _reactions, _loading, _error, _selected, selectedName() };
}

void RoomsScreenState::announce(const Shown &before)
{
    if (before.roomCount != roomCount())
        emit roomCountChanged();
    if (before.reactions != _reactions)
        emit reactionsChanged();
    if (before.loading != _loading)
        emit loadingChanged();
    if (before.error != _error)
        emit errorChanged();
    if (before.selected != _selected)
        emit selectedChanged();
    if (before.selectedName != selectedName())
        emit selectedNameChanged();
}

void RoomsScreenState::signOut()
{
    if (!m_leaving)
        signOutTask();
}

QCoro::Task<> RoomsScreenState::signOutTask()
{
    QPointer self = this;
    m_leaving = true;
    bool cleared = false;
    try {
        cleared = co_await Api::signOut();
    } catch (...) {
        cleared = false;
    }
    if (self)
        self->leave(cleared ? QString() : signOutNotice());
}

void RoomsScreenState::leave(const QString &notice)
{
    m_leaving = true;
    if (m_reported)
        return;
    m_reported = true;
    if (_poll)
        _poll->stop();
    emit sessionChanged(notice);
}

void RoomsScreenState::muteRoom(const QString &slug, int minutes)
{
    Mutes::instance().mute(slug, minutes > 0 ? std::optional(std::chrono::minutes(minutes)) : std::nullopt);
}

void RoomsScreenState::unmuteRoom(const QString &slug)
{
    Mutes::instance().unmute(slug);
}

} // namespace zav
