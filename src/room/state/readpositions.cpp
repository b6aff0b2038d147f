#include "readpositions.h"

#include "api.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>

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
{
    m_writeTimer.setSingleShot(true);
    m_writeTimer.setInterval(kWriteDelayMs);
    connect(&m_writeTimer, &QTimer::timeout, this, &ReadPositions::flush);
    if (auto *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &ReadPositions::flush);
}

ReadPositions::~ReadPositions()
{
    flush();
}

QString ReadPositions::directory()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/read"_L1;
}

QString ReadPositions::fileOf(qint64 userId)
{
    return directory() + u'/' + QString::number(userId) + ".json"_L1;
}

QHash<QString, qint64> &ReadPositions::held(qint64 userId)
{
    auto it = m_held.find(userId);
    if (it != m_held.end())
        return *it;
    QHash<QString, qint64> positions;
    QFile file(fileOf(userId));
    // A missing or damaged file only costs the divider: every room opens at its end.
    if (file.open(QIODevice::ReadOnly)) {
        const QJsonObject stored = QJsonDocument::fromJson(file.readAll()).object();
        for (auto s = stored.begin(); s != stored.end(); ++s) {
            if (s.value().isDouble() && s.value().toDouble() == double(s.value().toInteger()))
                positions.insert(s.key(), s.value().toInteger());
        }
    }
    return *m_held.insert(userId, std::move(positions));
}

std::optional<qint64> ReadPositions::position(const QString &slug)
{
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
    if (it != positions.constEnd() && *it >= id)
        return;
    positions.insert(slug, id);
    m_dirty.insert(user);
    if (!m_writeTimer.isActive())
        m_writeTimer.start();
}

void ReadPositions::flush()
{
    m_writeTimer.stop();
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
    // Owner-only folder before any content: not even the temporary file of a write is readable by others.
    QDir().mkpath(directory());
    QFile::setPermissions(directory(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QSaveFile file(fileOf(userId));
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QJsonDocument(stored).toJson(QJsonDocument::Compact));
    if (file.commit())
        QFile::setPermissions(fileOf(userId), QFile::ReadOwner | QFile::WriteOwner);
}

void ReadPositions::forgetAll()
{
    m_writeTimer.stop();
    m_dirty.clear();
    m_held.clear();
    QDir(directory()).removeRecursively();
}

void ReadPositions::dropHeld()
{
    flush();
    m_held.clear();
}

} // namespace zav
