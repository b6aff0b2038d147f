/*
 * Keeps unsent drafts in memory per user and room, and mirrors their text to one JSON file per
 * user. A user's file is read the first time that user's drafts are asked for; from then on m_held
 * is what gets read and changed. keep() marks a user dirty and starts the delayed save, which ends
 * in writeDirty() and one write() per dirty user.
 */
#include "drafts.h"

#include "api.h"
#include "durations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QPointer>

namespace zav {

using namespace Qt::Literals::StringLiterals;

namespace {

QPointer<Drafts> s_instance;

qint64 currentUser()
{
    return Api::userId.value_or(-1);
}

} // namespace

Drafts &Drafts::instance()
{
    if (!s_instance)
        s_instance = new Drafts(QCoreApplication::instance());
    return *s_instance;
}

Drafts::Drafts(QObject *parent)
    : QObject(parent)
    , m_save(durations::draftSave, DelayedSave::Wait::ForQuiet, [this] { writeDirty(); })
{
}

Drafts::~Drafts()
{
    flush();
}

QString Drafts::directory()
{
    return filestore::location(u"drafts"_s);
}

QString Drafts::fileOf(qint64 userId)
{
    return directory() + u'/' + QString::number(userId) + ".json"_L1;
}

// The result, even an empty one, is cached, so the file is read once until m_held is cleared. The
// reference points into m_held and must not be used after another user is inserted or the hash is
// cleared.
QHash<QString, Drafts::Draft> &Drafts::held(qint64 userId)
{
    auto it = m_held.find(userId);
    if (it != m_held.end())
        return *it;
    QHash<QString, Draft> drafts;
    if (userId >= 0) {
        // A missing or damaged file is no drafts: nothing in it is worth refusing to start over.
        if (const auto content = filestore::read(fileOf(userId))) {
            // Unparsable content gives an empty object, so the loop below adds nothing.
            const QJsonObject stored = QJsonDocument::fromJson(*content).object();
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

void Drafts::keep(const QString &slug, const QString &text, const std::optional<Message> &replyTo)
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
    // Only the text reaches the file, so changing just the reply target updates memory without
    // scheduling a write.
    if (before != text && user >= 0) {
        m_dirty.insert(user);
        m_save.changed();
    }
}

void Drafts::flush()
{
    m_save.flush();
}

void Drafts::writeDirty()
{
    // The set is emptied as it is taken, so a flush with no new changes writes nothing.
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
    // A user whose last text is gone loses the file rather than keeping an empty object. Drafts
    // with only a reply target count as empty here.
    if (stored.isEmpty()) {
        QFile::remove(path);
        return;
    }
    filestore::write(path, QJsonDocument(stored).toJson(QJsonDocument::Compact));
}

void Drafts::forgetAll()
{
    // The pending save is dropped first, so it cannot fire after the files are gone.
    m_save.cancel();
    m_dirty.clear();
    m_held.clear();
    QDir(directory()).removeRecursively();
}

void Drafts::dropHeld()
{
    // Must come before the clear: write() takes the texts from m_held and would delete the file of
    // a dirty user it no longer finds there.
    flush();
    m_held.clear();
}

} // namespace zav
