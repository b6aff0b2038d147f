#pragma once

#include "apierror.h"
#include "recordtypes.h"
#include "stores.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace zav {

class LiveSocket;

// A history page as the room takes it: the well-formed records, oldest first (at most
// limits::historyRecords, the newest kept), and how many elements the service sent. A record of the wrong
// shape is skipped on its own; whether this was the oldest page is told by `served`, not by what is kept,
// and where the next older page starts by `oldestServed`, the smallest integer id among everything sent.
struct HistoryPage : QList<Message>
{
    qsizetype served = 0;
    std::optional<qint64> oldestServed;
};

// The service client: the session and every call to the service. Static members only.
class Api
{
public:
    Api() = delete;

    using Headers = QList<QPair<QByteArray, QByteArray>>;

    // The service's https origin, without a trailing slash; fixed by the build (tests point it elsewhere).
    static QString base;

    // The session. Readers read these at the moment of use. Code that changes them should go through
    // setSession so that the image loader's thread sees the change too.
    static std::optional<QString> token;
    static std::optional<qint64> userId;
    static std::optional<QString> username;
    static void setSession(
        std::optional<QString> token, std::optional<qint64> userId, std::optional<QString> username);

    // Where the session is kept. Defaults: QSettings and the system keyring.
    static void setStores(
        std::shared_ptr<PreferencesStore> preferences, std::shared_ptr<CredentialStore> credentials);
    static PreferencesStore &preferences();
    static CredentialStore &credentials();

    // CA certificates trusted besides the system ones (the build's extra CA, or a test CA).
    static void trustCertificates(const QList<QSslCertificate> &cas);
    static QSslConfiguration sslConfiguration();

    // Reads the stored session. A credential store that cannot be read (missing, locked) or does not
    // answer within durations::credentialRead starts the program signed out and removes nothing.
    static QCoro::Task<> load();

    // Pairs with a six-digit code. Returns whether the session was stored: false means the user is signed
    // in for this run only, because the credential store refused the token. Shape failures of the answer
    // raise ShapeError and change nothing.
    static QCoro::Task<bool> claimCode(QString code);

    // Clears the session at once and then in the stores. Returns false when the stores could not be
    // cleared; the session is gone from memory all the same. Also the way out on a session expiry.
    static QCoro::Task<bool> signOut();
    // Run (on the GUI thread) each time the session ends, before the stores are touched: what was cached
    // for one account must not be shown to the next.
    static void onSignOut(std::function<void()> hook);

    static QCoro::Task<RoomList> rooms();
    static QCoro::Task<HistoryPage> history(QString slug, std::optional<qint64> before = std::nullopt);
    static QCoro::Task<> post(QString slug, QString text, std::optional<qint64> replyTo = std::nullopt);
    static QCoro::Task<> react(qint64 messageId, QString emoji);
    static QCoro::Task<> markSeen(QString slug);

    // Image addresses under the service origin; an empty url when the value would leave its path
    // (a "..", "." or empty segment).
    static QUrl photoUrl(const QString &imagePath);
    static QUrl stickerUrl(const QString &sticker);

    // Opens the room's live socket (the Authorization header goes with the handshake, when signed in). A
    // failed connection or handshake, or one not done within the request time limit, raises
    // TransportError, never ApiError. When guard is destroyed while the socket is still opening, the
    // attempt is aborted at once (and raises).
    static QCoro::Task<std::unique_ptr<LiveSocket>> socket(QString slug, QObject *guard = nullptr);

    // The headers of every service call but the claim: the content type, and the token while signed in.
    static Headers _headers();
    // Thread-safe: the Authorization header for an image request, only when the url is on the service origin.
    static Headers imageHeadersFor(const QUrl &url);

    // One HTTP exchange under the time limit, its failures mapped to ApiError (see transport.cpp).
    // GCC 12 destroys a lambda written inside a co_await expression twice: callers name the request first.
    using Request = std::function<QNetworkReply *(QNetworkAccessManager &)>;
    static QCoro::Task<std::optional<QJsonValue>> _send(const Request &request);
    // Writes the session in memory to the stores (removes it there when signed out).
    static QCoro::Task<> _save();
};

} // namespace zav
