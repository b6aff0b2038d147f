#include "drafts.h"

#include "api.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>

namespace zav {

using namespace Qt::Literals::StringLiterals;

namespace {

QPointer<Drafts> s_instance;

qint64 currentUser()
{
    return Api::userId.value_or(-1);
}

constexpr QFile::Permissions kOwnerOnlyFile = QFile::ReadOwner | QFile::WriteOwner;

} // namespace

Drafts &Drafts::instance()
{
    if (!s_instance)
        s_instance = new Drafts(QCoreApplication::instance());
    return *s_instance;
}

Drafts::Drafts(QObject *parent)
    : QObject(parent)
{
    m_writeTimer.setSingleShot(true);
    m_writeTimer.setInterval(kWriteDelayMs);
    connect(&m_writeTimer, &QTimer::timeout, this, &Drafts::flush);
    if (auto *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &Drafts::flush);
}

Drafts::~Drafts()
{
    flush();
}

QString Drafts::directory()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/drafts"_L1;
}

QString Drafts::fileOf(qint64 userId)
{
    return directory() + u'/' + QString::number(userId) + ".json"_L1;
}

QHash<QString, Drafts::Draft> &Drafts::held(qint64 userId)
{
    auto it = m_held.find(userId);
    if (it != m_held.end())
        return *it;
    QHash<QString, Draft> drafts;
    if (userId >= 0) {
        QFile file(fileOf(userId));
        // A missing or damaged file is no drafts: nothing in it is worth refusing to start over.
        if (file.open(QIODevice::ReadOnly)) {
            const QJsonObject stored = QJsonDocument::fromJson(file.readAll()).object();
            for (auto s = stored.begin(); s != stored.end(); ++s) {
                if (s.value().isString() && !s.value().toString().isEmpty())
                    drafts.insert(s.key(), Draft { s.value().toString(), std::nullopt });
            }
        }
    }
    return *m_held.insert(userId, std::move(drafts));
}

Drafts::Draft Drafts::draft(const QString &slug)
{
    if (!Api::token)
        return {};
    return held(currentUser()).value(slug);
}

void Drafts::keep(const QString &slug, const QString &text, const std::optional<QJsonObject> &replyTo)
{
    if (!Api::token)
        return;
    const qint64 user = currentUser();
    auto &drafts = held(user);
    const QString before = drafts.value(slug).text;
    if (text.isEmpty() && !replyTo)
        drafts.remove(slug);
    else
        drafts.insert(slug, Draft { text, replyTo });
    if (before != text && user >= 0) {
        m_dirty.insert(user);
        m_writeTimer.start();
    }
}

void Drafts::flush()
{
    m_writeTimer.stop();
    const auto dirty = std::exchange(m_dirty, {});
    for (const qint64 user : dirty)
        write(user);
}

void Drafts::write(qint64 userId)
{
    QJsonObject stored;
    const auto &drafts = m_held.value(userId);
    for (auto it = drafts.begin(); it != drafts.end(); ++it) {
        if (!it->text.isEmpty())
            stored.insert(it.key(), it->text);
    }
    const QString path = fileOf(userId);
    if (stored.isEmpty()) {
        QFile::remove(path);
        return;
    }
    // The folder is the owner's alone before any text goes in, so no draft is ever readable by others,
    // not even the temporary file of a write.
    QDir().mkpath(directory());
    QFile::setPermissions(directory(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QJsonDocument(stored).toJson(QJsonDocument::Compact));
    if (file.commit())
        QFile::setPermissions(path, kOwnerOnlyFile);
}

void Drafts::forgetAll()
{
    m_writeTimer.stop();
    m_dirty.clear();
    m_held.clear();
    QDir(directory()).removeRecursively();
}

void Drafts::dropHeld()
{
    flush();
    m_held.clear();
}

} // namespace zav
