/*
 * Keeps session values in two places: preferences through a short-lived QSettings per call, and
 * credentials through one keychain job per call. The preference writers finish without suspending,
 * whereas the credential calls share runJob, which turns a job's finished signal into something a
 * coroutine can await. A missing entry reads as nullopt, and failed writes and keychain errors
 * become StoreError.
 */
#include "stores.h"

#include "apierror.h"

#include <QSettings>
#include <QVariant>

#include <QCoro/QCoroSignal>
#include <qt6keychain/keychain.h>

namespace zav {

namespace {

void checkSettings(QSettings &s)
{
    // setValue() and remove() change only memory at first. Without the sync, a failed write would
    // surface after the status had been checked.
    s.sync();
    if (s.status() != QSettings::NoError)
        throw StoreError("the preferences file could not be written");
}

} // namespace

std::optional<QString> SettingsPreferences::readText(const QString &key)
{
    QSettings s;
    const QVariant v = s.value(key);
    if (!v.isValid())
        return std::nullopt;
    return v.toString();
}

std::optional<qint64> SettingsPreferences::readInt(const QString &key)
{
    QSettings s;
    const QVariant v = s.value(key);
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    // Stored text that parses still counts, so "42" gives 42, while "abc" is treated like a
    // missing key.
    if (!v.isValid() || !ok)
        return std::nullopt;
    return n;
}

QCoro::Task<> SettingsPreferences::writeText(const QString &key, const QString &value)
{
    QSettings s;
    s.setValue(key, value);
    checkSettings(s);
    // Makes this function a coroutine, so a StoreError from the check is kept in the task and
    // rethrown where the caller awaits it.
    co_return;
}

QCoro::Task<> SettingsPreferences::writeInt(const QString &key, qint64 value)
{
    QSettings s;
    s.setValue(key, value);
    checkSettings(s);
    co_return;
}

QCoro::Task<> SettingsPreferences::remove(const QString &key)
{
    QSettings s;
    s.remove(key);
    checkSettings(s);
    co_return;
}

KeychainCredentials::KeychainCredentials(QString service)
    : m_service(std::move(service))
{
}

namespace {

// Runs one keychain job to its end. The job deletes itself after finished().
QCoro::Task<QKeychain::Error> runJob(QKeychain::Job *job, QString *data = nullptr)
{
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    // Null for write and delete jobs, which have no text to hand back.
    auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(job);
    QKeychain::Error error = QKeychain::NoError;
    QString text;
    bool done = false;
    // Connected before start() so that no result is missed. Error and text are copied out here
    // because the job may be gone once the coroutine resumes.
    QObject::connect(job, &QKeychain::Job::finished, job, [&](QKeychain::Job *j) {
        error = j->error();
        if (read && error == QKeychain::NoError)
            text = read->textData();
        done = true;
    });
    job->start();
    // A job that already finished inside start() will not signal again, and waiting for it would
    // never end.
    if (!done)
        co_await qCoro(job, &QKeychain::Job::finished);
    if (data)
        *data = text;
    co_return error;
}

} // namespace

QCoro::Task<std::optional<QString>> KeychainCredentials::read(const QString &name)
{
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(name);
    QString text;
    const auto error = co_await runJob(job, &text);
    // Checked ahead of the general error, since having no stored entry is an ordinary answer.
    if (error == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (error != QKeychain::NoError)
        throw StoreError("the credential store could not be read");
    co_return text;
}

QCoro::Task<> KeychainCredentials::write(const QString &name, const QString &value)
{
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(name);
    job->setTextData(value);
    if (co_await runJob(job) != QKeychain::NoError)
        throw StoreError("the credential store could not be written");
}

QCoro::Task<> KeychainCredentials::remove(const QString &name)
{
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(name);
    const auto error = co_await runJob(job);
    // Removing an entry that does not exist counts as success, so a repeated removal does not
    // fail.
    if (error != QKeychain::NoError && error != QKeychain::EntryNotFound)
        throw StoreError("the credential store could not be changed");
}

} // namespace zav
