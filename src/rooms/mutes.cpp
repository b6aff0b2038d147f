/*
 * Keeps each user's mutes and do-not-disturb flag in memory, keyed by user id and backed by a JSON
 * file rewritten whole at each change. Queries and changes fetch the signed-in user's set through
 * held(), which reads the file on first need. Queries compare end times with now() themselves, so
 * a mute is over on time even when the timer runs late. lapse() then erases ended entries, saves,
 * emits changed() and arms the timer for the next end.
 */
#include "mutes.h"

#include "api.h"
#include "filestore.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <algorithm>

namespace zav {

using namespace Qt::StringLiterals;

namespace {

// The lapse timer is re-armed at least this often: a monotonic timer does not count time the machine
// spent asleep, and a mute must end when the wall clock says so.
constexpr qint64 kLongestWaitMs = 60'000;

} // namespace

Mutes &Mutes::instance()
{
    static QPointer<Mutes> mutes;
    // The QPointer goes null when the application object deletes its child, so a later call makes
    // a new set instead of returning a dangling reference.
    if (!mutes)
        mutes = new Mutes(QCoreApplication::instance());
    return *mutes;
}

Mutes::Mutes(QObject *parent)
    : QObject(parent)
{
    m_lapseTimer.setSingleShot(true);
    connect(&m_lapseTimer, &QTimer::timeout, this, &Mutes::lapse);
}

QString Mutes::fileOf(qint64 userId)
{
    return filestore::location("mutes/"_L1 + QString::number(userId) + ".json"_L1);
}

QDateTime Mutes::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

void Mutes::setClock(Clock clock)
{
    m_clock = std::move(clock);
    // The timer was armed by the old clock, so ends are measured again at once.
    lapse();
}

void Mutes::clockMoved()
{
    lapse();
}

void Mutes::dropHeld()
{
    m_held.clear();
    m_lapseTimer.stop();
}

Mutes::Held *Mutes::held()
{
    if (!Api::userId)
        return nullptr;
    const qint64 userId = *Api::userId;
    // The pointer returned leads into m_held and holds only until that hash is changed, so callers
    // use it at once and don't store it.
    if (auto it = m_held.find(userId); it != m_held.end())
        return &*it;
    Held read;
    // Anything but the shape written here (a file edited by hand, cut short) reads as nothing muted.
    if (const auto content = filestore::read(fileOf(userId))) {
        const QJsonObject root = QJsonDocument::fromJson(*content).object();
        read.doNotDisturb = root.value("doNotDisturb"_L1).toBool();
        const QJsonObject rooms = root.value("rooms"_L1).toObject();
        for (auto it = rooms.begin(); it != rooms.end(); ++it) {
            // Null means muted without end and becomes an invalid time; a number is milliseconds
            // since the epoch; other kinds of value are skipped.
            if (it.value().isNull())
                read.rooms.insert(it.key(), QDateTime());
            else if (it.value().isDouble())
                read.rooms.insert(
                    it.key(), QDateTime::fromMSecsSinceEpoch(qint64(it.value().toDouble()), Qt::UTC));
        }
    }
    Held *inserted = &*m_held.insert(userId, std::move(read));
    // Soon rather than now: this may be a read from inside a model's data(), which must not be told of
    // changes. A mute already past its time reads as lapsed meanwhile.
    m_lapseTimer.start(0);
    return inserted;
}

void Mutes::write(qint64 userId, const Held &held)
{
    QJsonObject rooms;
    for (auto it = held.rooms.cbegin(); it != held.rooms.cend(); ++it)
        rooms.insert(it.key(), it->isValid() ? QJsonValue(double(it->toMSecsSinceEpoch())) : QJsonValue());
    const QJsonObject root { { "doNotDisturb"_L1, held.doNotDisturb }, { "rooms"_L1, rooms } };
    filestore::write(fileOf(userId), QJsonDocument(root).toJson(QJsonDocument::Compact));
}

std::optional<QDateTime> Mutes::mutedUntil(const QString &slug)
{
    Held *h = held();
    if (!h)
        return std::nullopt;
    const auto it = h->rooms.constFind(slug);
    // An end equal to now already counts as over, the same test as in lapse(). The entry is left
    // for lapse() to erase, so a query changes no mutes.
    if (it == h->rooms.constEnd() || (it->isValid() && *it <= now()))
        return std::nullopt;
    return *it;
}

bool Mutes::isMuted(const QString &slug)
{
    return mutedUntil(slug).has_value();
}

void Mutes::mute(const QString &slug, std::optional<std::chrono::minutes> duration)
{
    Held *h = held();
    if (!h)
        return;
    // Replaces an earlier mute of the room rather than adding to it: 30 minutes gives now plus
    // 1800 seconds.
    h->rooms.insert(slug, duration ? now().addSecs(std::chrono::seconds(*duration).count()) : QDateTime());
    write(*Api::userId, *h);
    lapse();
    emit changed();
}

void Mutes::unmute(const QString &slug)
{
    Held *h = held();
    // A room with no entry causes no write and no signal.
    if (!h || !h->rooms.remove(slug))
        return;
    write(*Api::userId, *h);
    lapse();
    emit changed();
}

bool Mutes::doNotDisturb()
{
    const Held *h = held();
    return h && h->doNotDisturb;
}

void Mutes::setDoNotDisturb(bool on)
{
    Held *h = held();
    if (!h || h->doNotDisturb == on)
        return;
    h->doNotDisturb = on;
    write(*Api::userId, *h);
    emit changed();
}

void Mutes::lapse()
{
    m_lapseTimer.stop();
    if (!Api::userId)
        return;
    // Looks up without held(), so no file is read here; held() arms the timer itself after loading
    // a set.
    const auto it = m_held.find(*Api::userId);
    if (it == m_held.end())
        return;
    const QDateTime at = now();
    bool lapsed = false;
    std::optional<qint64> nextMs;
    for (auto room = it->rooms.begin(); room != it->rooms.end();) {
        if (room->isValid() && *room <= at) {
            room = it->rooms.erase(room);
            lapsed = true;
            continue;
        }
        if (room->isValid())
            nextMs = std::min(nextMs.value_or(kLongestWaitMs), at.msecsTo(*room));
        ++room;
    }
    if (nextMs)
        m_lapseTimer.start(int(std::clamp<qint64>(*nextMs, 0, kLongestWaitMs)));
    if (lapsed) {
        write(*Api::userId, *it);
        // Comes last, once the set, file and timer agree, since a listener may call back in.
        emit changed();
    }
}

} // namespace zav
