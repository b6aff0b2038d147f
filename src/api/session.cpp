// The session: its three values in memory, the stores behind them, reading them at start and writing
// them back whenever the session changes.

#include "api.h"
#include "apidetail.h"
#include "completion.h"
#include "durations.h"

#include <QMutex>

#include <QCoro/QCoroSignal>

#include <vector>

#ifndef ZAV_DEFAULT_BASE_URL
#define ZAV_DEFAULT_BASE_URL "https://127.0.0.1:8443"
#endif

namespace zav {

QString Api::base = QStringLiteral(ZAV_DEFAULT_BASE_URL);
std::optional<QString> Api::token;
std::optional<qint64> Api::userId;
std::optional<QString> Api::username;

namespace {

std::shared_ptr<PreferencesStore> g_preferences;
std::shared_ptr<CredentialStore> g_credentials;
std::vector<std::function<void()>> g_signOutHooks;

// The image loader runs on its own thread; it reads the token through this copy.
QMutex g_imageMutex;
std::optional<QString> g_imageToken;

const QString kToken = QStringLiteral("token");
const QString kUserId = QStringLiteral("user_id");
const QString kUsername = QStringLiteral("username");

struct TokenRead
{
    Completion completion;
    std::optional<QString> token;
    bool failed = false;
};

// Runs apart from Api::load so that load can stop waiting; a late answer lands here and is dropped.
QCoro::Task<> readToken(std::shared_ptr<TokenRead> state)
{
    try {
        state->token = co_await Api::credentials().read(kToken);
    } catch (...) {
        state->failed = true;
    }
    state->completion.finish();
}

} // namespace

std::optional<QString> apidetail::imageToken()
{
    QMutexLocker lock(&g_imageMutex);
    return g_imageToken;
}

void Api::setSession(std::optional<QString> t, std::optional<qint64> id, std::optional<QString> name)
{
    token = std::move(t);
    userId = id;
    username = std::move(name);
    QMutexLocker lock(&g_imageMutex);
    g_imageToken = token;
}

void Api::setStores(std::shared_ptr<PreferencesStore> p, std::shared_ptr<CredentialStore> c)
{
    g_preferences = std::move(p);
    g_credentials = std::move(c);
}

PreferencesStore &Api::preferences()
{
    if (!g_preferences)
        g_preferences = std::make_shared<SettingsPreferences>();
    return *g_preferences;
}

CredentialStore &Api::credentials()
{
    if (!g_credentials)
        g_credentials = std::make_shared<KeychainCredentials>();
    return *g_credentials;
}

QCoro::Task<> Api::load()
{
    std::optional<QString> t;
    std::optional<qint64> id;
    std::optional<QString> name;
    // A locked, missing or silent keyring must not keep the program from starting: begin signed out and
    // leave the stores as they are, so a later start with the keyring answering still finds them.
    auto read = std::make_shared<TokenRead>();
    readToken(read);
    if (!read->completion.isDone()) {
        const auto answered = co_await qCoro(&read->completion, &Completion::done,
            std::chrono::milliseconds(durations::ms(durations::credentialRead)));
        if (!answered)
            read->failed = true;
    }
    if (!read->failed) {
        try {
            auto &prefs = preferences();
            t = read->token;
            id = prefs.readInt(kUserId);
            name = prefs.readText(kUsername);
        } catch (const StoreError &) {
            t.reset();
            id.reset();
            name.reset();
        }
    }
    setSession(t, id, name);
}

QCoro::Task<> Api::_save()
{
    auto &prefs = preferences();
    auto &creds = credentials();
    if (!token) {
        // Every removal is tried even when one fails, so that as little as possible of the old session
        // remains.
        bool failed = false;
        try {
            co_await creds.remove(kToken);
        } catch (const StoreError &) {
            failed = true;
        }
        for (const auto &key : { kUserId, kUsername }) {
            try {
                co_await prefs.remove(key);
            } catch (const StoreError &) {
                failed = true;
            }
        }
        if (failed)
            throw StoreError("the stored session could not be removed");
        co_return;
    }
    const auto t = *token;
    const auto id = userId;
    const auto name = username;
    co_await creds.write(kToken, t);
    if (id)
        co_await prefs.writeInt(kUserId, *id);
    if (name)
        co_await prefs.writeText(kUsername, *name);
}

void Api::onSignOut(std::function<void()> hook)
{
    g_signOutHooks.push_back(std::move(hook));
}

QCoro::Task<bool> Api::signOut()
{
    setSession(std::nullopt, std::nullopt, std::nullopt);
    for (const auto &hook : g_signOutHooks)
        hook();
    try {
        co_await _save();
    } catch (const StoreError &) {
        co_return false;
    }
    co_return true;
}

} // namespace zav
