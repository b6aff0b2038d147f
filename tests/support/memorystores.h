/*
 * Gives tests two stores whose contents and failures they steer through public fields. A test can
 * fill values before the client reads them, or inspect them after a write. The flags are looked at
 * on each call, so a store can start or stop failing midway.
 */
#pragma once

#include "stores.h"

#include <QHash>
#include <QString>
#include <QVariant>

// In-memory stores, each able to fail on demand like a locked or missing keyring.
namespace zav::test {

class MemoryPreferences : public PreferencesStore
{
public:
    std::optional<QString> readText(const QString &key) override;
    std::optional<qint64> readInt(const QString &key) override;
    QCoro::Task<> writeText(const QString &key, const QString &value) override;
    QCoro::Task<> writeInt(const QString &key, qint64 value) override;
    QCoro::Task<> remove(const QString &key) override;

    QHash<QString, QVariant> values;
    bool failReads = false;
    // Makes remove() fail as well; MemoryCredentials has failRemoves for that.
    bool failWrites = false;
};

class MemoryCredentials : public CredentialStore
{
public:
    QCoro::Task<std::optional<QString>> read(const QString &name) override;
    QCoro::Task<> write(const QString &name, const QString &value) override;
    QCoro::Task<> remove(const QString &name) override;

    QHash<QString, QString> values;
    bool failReads = false;
    bool failWrites = false;
    bool failRemoves = false;
};

} // namespace zav::test
