#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace zav {

// The per-user key-value store for the session's user id and username. Failures raise StoreError.
class PreferencesStore
{
public:
    virtual ~PreferencesStore() = default;
    virtual std::optional<QString> readText(const QString &key) = 0;
    virtual std::optional<qint64> readInt(const QString &key) = 0;
    virtual QCoro::Task<> writeText(const QString &key, const QString &value) = 0;
    virtual QCoro::Task<> writeInt(const QString &key, qint64 value) = 0;
    virtual QCoro::Task<> remove(const QString &key) = 0;
};

// The operating system's protected store for the token. Failures raise StoreError; nothing is ever
// written in the clear instead.
class CredentialStore
{
public:
    virtual ~CredentialStore() = default;
    virtual QCoro::Task<std::optional<QString>> read(const QString &name) = 0;
    virtual QCoro::Task<> write(const QString &name, const QString &value) = 0;
    virtual QCoro::Task<> remove(const QString &name) = 0;
};

// QSettings in the user's configuration directory.
class SettingsPreferences : public PreferencesStore
{
public:
    std::optional<QString> readText(const QString &key) override;
    std::optional<qint64> readInt(const QString &key) override;
    QCoro::Task<> writeText(const QString &key, const QString &value) override;
    QCoro::Task<> writeInt(const QString &key, qint64 value) override;
    QCoro::Task<> remove(const QString &key) override;
};

// qtkeychain: Secret Service or KWallet, never its plain-text fallback.
class KeychainCredentials : public CredentialStore
{
public:
    explicit KeychainCredentials(QString service = QStringLiteral("zav-desktop"));
    QCoro::Task<std::optional<QString>> read(const QString &name) override;
    QCoro::Task<> write(const QString &name, const QString &value) override;
    QCoro::Task<> remove(const QString &name) override;

private:
    QString m_service;
};

} // namespace zav
