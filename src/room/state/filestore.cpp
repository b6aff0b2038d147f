/*
 * Reads and writes small owner-only files under the application's data location, and delays saves
 * so that a burst of changes costs few writes. DelayedSave holds one single-shot timer; its
 * timeout, the application's aboutToQuit and direct calls all end in flush(), which runs the
 * callback.
 */
#include "filestore.h"

#include "durations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace zav {

namespace filestore {

QString location(const QString &relativePath)
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + u'/' + relativePath;
}

std::optional<QByteArray> read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

bool write(const QString &path, const QByteArray &content)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)
        || !QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return false;
    // The content goes to a temporary file that commit() renames over the target; leaving early
    // discards it.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        return false;
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace filestore

DelayedSave::DelayedSave(std::chrono::milliseconds delay, Wait wait, std::function<void()> save)
    : m_delay(delay)
    , m_wait(wait)
    , m_save(std::move(save))
    , m_timer(this)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &DelayedSave::flush);
    if (auto *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &DelayedSave::flush);
}

void DelayedSave::changed()
{
    // With a delay of 1000 ms and changes at 0 and 300 ms, ForQuiet saves at 1300 ms and
    // FromFirstChange at 1000 ms.
    if (m_wait == Wait::ForQuiet || !m_timer.isActive())
        m_timer.start(durations::ms(m_delay));
}

void DelayedSave::flush()
{
    // Stopping the timer keeps a direct flush from being followed by a second save for the same
    // changes.
    m_timer.stop();
    m_save();
}

void DelayedSave::cancel()
{
    m_timer.stop();
}

} // namespace zav
