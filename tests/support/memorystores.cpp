/*
 * Keeps preferences and credentials in hash tables and throws StoreError while the matching fail
 * flag is set. Each method tests its flag before touching the table, so a failed write or removal
 * leaves the earlier values as they were. Preference reads return at once, while everything else
 * is a coroutine that finishes without ever suspending.
 */
#include "memorystores.h"

#include "apierror.h"

namespace zav::test {

std::optional<QString> MemoryPreferences::readText(const QString &key)
{
    if (failReads)
        throw StoreError("preferences unavailable");
    if (!values.contains(key))
        return std::nullopt;
    return values.value(key).toString();
}

std::optional<qint64> MemoryPreferences::readInt(const QString &key)
{
    if (failReads)
        throw StoreError("preferences unavailable");
    if (!values.contains(key))
        return std::nullopt;
    // A value stored as text converts too: "12" gives 12, while text that is no number gives 0,
    // not nullopt.
    return values.value(key).toLongLong();
}

QCoro::Task<> MemoryPreferences::writeText(const QString &key, const QString &value)
{
    // Thrown inside a coroutine, so the caller meets it when awaiting the task, not at the call
    // itself as with readText().
    if (failWrites)
        throw StoreError("preferences unavailable");
    values.insert(key, value);
    co_return;
}

QCoro::Task<> MemoryPreferences::writeInt(const QString &key, qint64 value)
{
    if (failWrites)
        throw StoreError("preferences unavailable");
    values.insert(key, value);
    co_return;
}

QCoro::Task<> MemoryPreferences::remove(const QString &key)
{
    if (failWrites)
        throw StoreError("preferences unavailable");
    values.remove(key);
    co_return;
}

QCoro::Task<std::optional<QString>> MemoryCredentials::read(const QString &name)
{
    if (failReads)
        throw StoreError("keyring locked");
    if (!values.contains(name))
        co_return std::nullopt;
    co_return values.value(name);
}

QCoro::Task<> MemoryCredentials::write(const QString &name, const QString &value)
{
    if (failWrites)
        throw StoreError("keyring locked");
    values.insert(name, value);
    co_return;
}

QCoro::Task<> MemoryCredentials::remove(const QString &name)
{
    if (failRemoves)
        throw StoreError("keyring locked");
    values.remove(name);
    co_return;
}

} // namespace zav::test
