/*
 * Remembers, per user and room, the highest message id reached, in memory and in one JSON file per
 * user. position() and keep() both go through held(), which loads the user's file on first need.
 * An advance marks the user dirty and starts a delayed save that rewrites that user's whole file.
 */
#include "readpositions.h"

#include "api.h"
#include "durations.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

namespace zav {

using namespace Qt::Literals::StringLiterals;

namespace {

QPointer<ReadPositions> s_instance;

} // namespace

ReadPositions &ReadPositions::instance()
{
    if (!s_instance)
        s_instance = new ReadPositions(QCoreApplication::instance());
    return *s_instance;
}

ReadPositions::ReadPositions(QObject *parent)
    : QObject(parent)
    , m_save(durations::readPositionSave, DelayedSave::Wait::FromFirstChange, [this] { writeDirty(); })
{
}

ReadPositions::~ReadPositions()
{
    flush();
}

QString ReadPositions::directory()
{
    return filestore::location(u"read"_s);
}

QString ReadPositions::fileOf(qint64 userId)
{
    return directory() + u'/' + QString::number(userId) + ".json"_L1;
}

QHash<QString, qint64> &ReadPositions::held(qint64 userId)
{
    // A user is cached even when the file gave nothing, so it is not read again until m_held is
    // cleared.
    auto it = m_held.find(userId);
    if (it != m_held.end())
        return *it;
    QHash<QString, qint64> positions;
    // A missing or damaged file only costs the divider: every room opens at its end.
    if (const auto content = filestore::read(fileOf(userId))) {
        const QJsonObject stored = QJsonDocument::fromJson(*content).object();
        for (auto s = stored.begin(); s != stored.end(); ++s) {
            // Keeps whole numbers only: 12 survives the round trip, while 12.5 makes toInteger()
            // return its default 0, differs and is skipped.
            if (s.value().isDouble() && s.value().toDouble() == double(s.value().toInteger()))
                positions.insert(s.key(), s.value().toInteger());
        }
    }
    return *m_held.insert(userId, std::move(positions));
}

std::optional<qint64> ReadPositions::position(const QString &slug)
{
    // Without a known user id there is no file to look in, so nothing is returned, and keep()
    // likewise stores nothing.
    if (!Api::token || !Api::userId)
        return std::nullopt;
    const auto &positions = held(*Api::userId);
    const auto it = positions.constFind(slug);
    if (it == positions.constEnd())
        return std::nullopt;
    return *it;
}

void ReadPositions::keep(const QString &slug, qint64 id)
{
    if (!Api::token || !Api::userId)
        return;
    const qint64 user = *Api::userId;
    auto &positions = held(user);
    const auto it = positions.constFind(slug);
    // A position only moves forward: with 40 held, 35 or 40 changes nothing and schedules no
    // write, while 41 is stored.
    if (it != positions.constEnd() && *it >= id)
        return;
    positions.insert(slug, id);
    m_dirty.insert(user);
    m_save.changed();
}

void ReadPositions::flush()
{
    m_save.flush();
}

void ReadPositions::writeDirty()
{
    // Taking the set empties it, so a flush without new positions touches no file.
    const auto dirty = std::exchange(m_dirty, {});
    for (const qint64 user : dirty)
        write(user);
}

void ReadPositions::write(qint64 userId)
{
    QJsonObject stored;
    const auto &positions = m_held.value(userId);
    for (auto it = positions.begin(); it != positions.end(); ++it)
        stored.insert(it.key(), it.value());
    filestore::write(fileOf(userId), QJsonDocument(stored).toJson(QJsonDocument::Compact));
}

void ReadPositions::forgetAll()
{
    // The waiting save is dropped before the files go, so the timer cannot write afterwards.
    m_save.cancel();
    m_dirty.clear();
    m_held.clear();
    QDir(directory()).removeRecursively();
}

void ReadPositions::dropHeld()
{
    // Unsaved positions must be written before the clear, because write() reads them from m_held.
    flush();
    m_held.clear();
}

} // namespace zav
