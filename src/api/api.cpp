/*
 * Carries out the program's exchanges with the service and holds the one session they share. Each
 * call wraps a get or post in a closure, _send runs it on a manager of its own and returns decoded
 * JSON or throws, and the caller then checks the shape it needs. The session sits in static fields
 * changed through setSession, which also refreshes a locked copy for the image thread. load fills
 * it from the stores, claimCode and signOut change it and have _save write the change back. A 401
 * signs out inside _send, before the caller sees the error.
 */
#include "api.h"

#include "completion.h"
#include "durations.h"
#include "inputlimits.h"
#include "livesocket.h"
#include "records.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QWebSocket>

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroSignal>

#include <vector>

#ifndef ZAV_DEFAULT_BASE_URL
// Paths are appended as they are and begin with a slash, so the origin must not end in one. It
// must be https, because socket() swaps that scheme for wss.
#define ZAV_DEFAULT_BASE_URL "https://127.0.0.1:8443"
#endif

namespace zav {

QString Api::base = QStringLiteral(ZAV_DEFAULT_BASE_URL);
// Empty means signed out: requests then go without an Authorization header and _save removes
// instead of writing.
std::optional<QString> Api::token;
std::optional<qint64> Api::userId;
std::optional<QString> Api::username;

namespace {

std::shared_ptr<PreferencesStore> g_preferences;
std::shared_ptr<CredentialStore> g_credentials;
QList<QSslCertificate> g_extraCas;
// Hooks stay registered for the whole run, so whatever one captures must live as long.
std::vector<std::function<void()>> g_signOutHooks;

// The image loader runs on its own thread; it reads the token and origin through this copy.
QMutex g_imageMutex;
std::optional<QString> g_imageToken;

const QString kToken = QStringLiteral("token");
const QString kUserId = QStringLiteral("user_id");
const QString kUsername = QStringLiteral("username");

// Parent of the managers of requests still open. Each manager runs a network thread; one left when the
// application object is destroyed (a request open at exit) may touch it after it is gone, so they all
// close, and join their threads, before that.
QObject *openRequests()
{
    // Goes null once the cleanup routine has deleted the object, so a later application object in
    // the same process gets a fresh parent.
    static QPointer<QObject> parent;
    if (!parent) {
        parent = new QObject;
        qAddPostRoutine([] { delete parent.data(); });
    }
    return parent;
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.isValid() && b.isValid() && a.scheme() == b.scheme() && a.host() == b.host()
        && a.port(443) == b.port(443);
}

// Failures of the connection itself, as opposed to TLS, protocol or content failures.
bool isConnectionFailure(QNetworkReply::NetworkError e)
{
    switch (e) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return true;
    default:
        return false;
    }
}

QByteArray jsonBody(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Shared by load and readToken through a shared_ptr, so the one that ends last still has valid
// memory to use.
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
    } catch (const StoreError &) {
        state->failed = true;
    } catch (...) {
        // load does not await this task, so an exception that escaped would skip finish() and
        // leave load waiting out its time limit.
        state->failed = true;
    }
    state->completion.finish();
}

} // namespace

// Replaces the session in memory only; _save carries it to the stores.
void Api::setSession(std::optional<QString> t, std::optional<qint64> id, std::optional<QString> name)
{
    token = std::move(t);
    userId = id;
    username = std::move(name);
    // The lock covers just the copy, so another thread must go through imageHeadersFor and not
    // read token.
    QMutexLocker lock(&g_imageMutex);
    g_imageToken = token;
}

// A null pointer brings the default store back at its next use.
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

// _save keeps this reference across its waits, so the stores are to be set before a save starts.
CredentialStore &Api::credentials()
{
    if (!g_credentials)
        g_credentials = std::make_shared<KeychainCredentials>();
    return *g_credentials;
}

// Adds to the earlier ones. Requests and sockets pick the list up when they are created, so those
// already open are not affected.
void Api::trustCertificates(const QList<QSslCertificate> &cas)
{
    g_extraCas += cas;
}

QSslConfiguration Api::sslConfiguration()
{
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!g_extraCas.isEmpty())
        conf.addCaCertificates(g_extraCas);
    return conf;
}

// Starts the keyring read, waits a limited time for it, then publishes the result in a single
// setSession. Any store failure or a timeout leads to an empty session and not to an exception.
QCoro::Task<> Api::load()
{
    std::optional<QString> t;
    std::optional<qint64> id;
    std::optional<QString> name;
    // A locked, missing or silent keyring must not keep the program from starting: begin signed out and
    // leave the stores as they are, so a later start with the keyring answering still finds them.
    auto read = std::make_shared<TokenRead>();
    readToken(read);
    // The read may have finished without suspending. Its done signal is then already past, and
    // waiting for it would take the whole time limit.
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
            // The token may already be set when a preference read throws, so all three are cleared
            // and no half session is published.
            t.reset();
            id.reset();
            name.reset();
        }
    }
    setSession(t, id, name);
}

// Makes the stores match the session in memory, removing the entries when there is no token.
// Throws StoreError, which signOut and claimCode turn into false.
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
    // Copies, because the static fields can change during the waits below; the values written then
    // still belong to one session.
    const auto t = *token;
    const auto id = userId;
    const auto name = username;
    // The token goes first: if the keyring refuses it, the exception leaves before any preference
    // is written for a session that was not stored.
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

// Clears the memory first, so requests made from here on carry no token and the hooks already see
// a signed-out session. False means only that the stored copy could not be fully removed; the
// program is signed out either way.
QCoro::Task<bool> Api::signOut()
{
    setSession(std::nullopt, std::nullopt, std::nullopt);
    // A hook must not call onSignOut itself, since growing the vector would invalidate this loop.
    for (const auto &hook : g_signOutHooks)
        hook();
    try {
        co_await _save();
    } catch (const StoreError &) {
        co_return false;
    }
    co_return true;
}

// Trades a code for a session. Every field is checked before setSession, so a malformed answer
// changes nothing. True means signed in and stored, false signed in but not stored.
QCoro::Task<bool> Api::claimCode(QString code)
{
    const Request request = [code](QNetworkAccessManager &nam) {
        // Built here and not by _headers(), so that the token of an earlier session is not sent
        // along.
        const Headers headers { { "Content-Type", "application/json" } };
        return nam.post(_request(QStringLiteral("/auth/device/claim"), headers),
            jsonBody(QJsonObject { { QStringLiteral("code"), code } }));
    };
    const auto answer = co_await _send(request);
    // The answer is also empty when the body was blank or not valid JSON.
    if (!answer || !answer->isObject())
        throw ShapeError("claim answer is not an object");
    const QJsonObject o = answer->toObject();
    const auto t = records::text(o, QLatin1StringView("token"));
    if (!t)
        throw ShapeError("claim answer without a token");
    const auto id = records::integer(o, QLatin1StringView("user_id"));
    if (!id)
        throw ShapeError("claim answer without an integer user_id");
    std::optional<QString> name;
    if (!records::absent(o, QLatin1StringView("username"))) {
        name = records::text(o, QLatin1StringView("username"));
        if (!name)
            throw ShapeError("claim answer with a username that is not a string");
    }
    setSession(t, id, name);
    try {
        co_await _save();
    } catch (const StoreError &) {
        // Signed in for this run only; nothing goes anywhere in the clear instead.
        co_return false;
    }
    co_return true;
}

QCoro::Task<QJsonObject> Api::rooms()
{
    const Request request = [](QNetworkAccessManager &nam) {
        return nam.get(_request(QStringLiteral("/group/rooms"), _headers()));
    };
    const auto answer = co_await _send(request);
    if (!answer || !answer->isObject())
        throw ShapeError("room list is not an object");
    QJsonObject rooms = answer->toObject();
    const auto palette = rooms.value(QLatin1StringView("reactions"));
    // A longer palette is cut to its first entries; a value that is not an array passes through
    // for the caller to judge.
    if (palette.isArray() && palette.toArray().size() > limits::paletteEntries) {
        QJsonArray first;
        for (qsizetype i = 0; i < limits::paletteEntries; ++i)
            first.append(palette.toArray().at(i));
        rooms.insert(QLatin1StringView("reactions"), first);
    }
    co_return rooms;
}

// Without before this asks for the latest page. A caller pages back by passing an id, which goes
// into the query.
QCoro::Task<HistoryPage> Api::history(QString slug, std::optional<qint64> before)
{
    const auto segment = _segment(slug);
    if (!segment)
        throw ShapeError("unusable room slug");
    QString path = QStringLiteral("/group") + *segment + QStringLiteral("/history");
    if (before)
        path += QStringLiteral("?before=") + QString::number(*before);
    const Request request
        = [path](QNetworkAccessManager &nam) { return nam.get(_request(path, _headers())); };
    co_return _page(co_await _send(request));
}

// Walks the records twice, once for how far the service has paged and once for what can be shown.
// If ids 9, 10 and 11 arrive and 9 is malformed, the page holds 10 and 11, served is 3 and
// oldestServed is 9.
HistoryPage Api::_page(const std::optional<QJsonValue> &answer)
{
    if (!answer || !answer->isObject())
        throw ShapeError("history answer is not an object");
    const auto messages = answer->toObject().value(QLatin1StringView("messages"));
    HistoryPage page;
    // Missing or null messages count as an empty page, while any other type is an error.
    if (messages.isUndefined() || messages.isNull())
        return page;
    if (!messages.isArray())
        throw ShapeError("history messages is not an array");
    const QJsonArray all = messages.toArray();
    page.served = all.size();
    // Even a record skipped for its shape marks how far the service has paged: with only bad records in
    // a page, paging must still move on past them.
    for (const auto &v : all) {
        if (!v.isObject())
            continue;
        const auto id = records::integer(v.toObject(), QLatin1StringView("id"));
        // Takes the smallest id and not the first, so the result does not depend on the order of
        // the records.
        if (id && (!page.oldestServed || *id < *page.oldestServed))
            page.oldestServed = id;
    }
    // Walked from the newest end so that a page over the cap keeps the records next to what is shown.
    QList<QJsonValue> kept;
    for (qsizetype i = all.size() - 1; i >= 0 && kept.size() < limits::historyRecords; --i) {
        const QJsonValue v = all.at(i);
        if (v.isObject() && records::wellFormedMessage(v.toObject()))
            kept.append(v);
    }
    // kept runs newest first, so it is read backwards to restore the service's order. With a cap
    // of 2 and good records 1, 2, 3 it holds 3, 2 and the page becomes 2, 3.
    for (auto it = kept.crbegin(); it != kept.crend(); ++it)
        page.append(*it);
    return page;
}

QCoro::Task<> Api::post(QString slug, QString text, std::optional<qint64> replyTo)
{
    const auto segment = _segment(slug);
    if (!segment)
        throw ShapeError("unusable room slug");
    // Built by hand to keep "content" ahead of "reply_to": QJsonObject sorts its keys.
    QByteArray body
        = "{\"content\":" + QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact).mid(1);
    // The one-element array has QJsonDocument quote and escape the text. For "hi" it gives ["hi"],
    // mid(1) drops the opening bracket and this the closing one. With a reply to 7 the body ends
    // up as {"content":"hi","reply_to":7}.
    body.chop(1);
    if (replyTo)
        body += ",\"reply_to\":" + QByteArray::number(*replyTo);
    body += '}';
    const QString path = QStringLiteral("/group") + *segment + QStringLiteral("/post");
    const Request request
        = [path, body](QNetworkAccessManager &nam) { return nam.post(_request(path, _headers()), body); };
    co_await _send(request);
}

QCoro::Task<> Api::react(qint64 messageId, QString emoji)
{
    QByteArray body = "{\"message_id\":" + QByteArray::number(messageId)
        + ",\"emoji\":" + QJsonDocument(QJsonArray { emoji }).toJson(QJsonDocument::Compact).mid(1);
    // Drops the array's closing bracket, as in post.
    body.chop(1);
    body += '}';
    const Request request = [body](QNetworkAccessManager &nam) {
        return nam.post(_request(QStringLiteral("/group/react"), _headers()), body);
    };
    co_await _send(request);
}

QCoro::Task<> Api::markSeen(QString slug)
{
    const auto segment = _segment(slug);
    if (!segment)
        co_return;
    const QString path = QStringLiteral("/group") + *segment + QStringLiteral("/pings/seen");
    try {
        const Request request = [path](QNetworkAccessManager &nam) {
            return nam.post(_request(path, _headers()), QByteArray());
        };
        co_await _send(request);
    } catch (...) {
        // Never fails; an expired session was already signed out by _send.
    }
}

// Gives an empty URL when any part of the path is unusable. "a/b c.jpg" becomes
// /group/photo/a/b%20c.jpg under the origin.
QUrl Api::photoUrl(const QString &imagePath)
{
    const auto path = _segments(imagePath);
    if (!path)
        return {};
    return QUrl(base + QStringLiteral("/group/photo") + *path, QUrl::StrictMode);
}

QUrl Api::stickerUrl(const QString &sticker)
{
    const auto path = _segments(sticker);
    if (!path)
        return {};
    return QUrl(base + QStringLiteral("/stickers/img") + *path, QUrl::StrictMode);
}

QCoro::Task<std::unique_ptr<LiveSocket>> Api::socket(QString slug, QObject *guard)
{
    const auto segment = _segment(slug);
    if (!segment)
        throw TransportError("unusable room slug");
    QString address = base;
    address.replace(address.indexOf(QLatin1StringView("https")), 5, QStringLiteral("wss"));
    QNetworkRequest request(QUrl(address + QStringLiteral("/group/ws") + *segment, QUrl::StrictMode));
    if (token)
        request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    auto ws = std::make_unique<QWebSocket>();
    ws->setSslConfiguration(sslConfiguration());
    // A message can be spread over many frames, so a frame limit alone would not bound its size.
    ws->setMaxAllowedIncomingMessageSize(quint64(limits::socketMessageBytes));
    ws->setMaxAllowedIncomingFrameSize(quint64(limits::socketMessageBytes));
    // Created before open(), so that nothing the socket reports can come ahead of it.
    SocketOpening opening(ws.get(), guard, durations::ms(durations::requestLimit));
    ws->open(request);
    const bool open = co_await qCoro(&opening, &SocketOpening::done);
    if (!open) {
        throw TransportError(opening.timedOut() ? std::string("live socket: no handshake answer in time")
                                                : ("live socket: " + ws->errorString()).toStdString());
    }
    // Opened even if the service has already closed it again: what it sent first (a ban) still counts.
    co_return std::make_unique<LiveSocket>(std::move(ws), opening.takeFrames());
}

Api::Headers Api::_headers()
{
    Headers h { { "Content-Type", "application/json" } };
    if (token)
        h.append({ "Authorization", "Bearer " + token->toUtf8() });
    return h;
}

// Takes no lock and knows no target, so it is for the session's own thread and for URLs of the
// service only.
Api::Headers Api::imageHeaders()
{
    if (!token)
        return {};
    return { { "Authorization", "Bearer " + token->toUtf8() } };
}

// Empty when signed out or when the URL lies outside the service origin, so the token does not go
// to another host. The same host over plain http is refused too, because the scheme differs.
Api::Headers Api::imageHeadersFor(const QUrl &url)
{
    QMutexLocker lock(&g_imageMutex);
    if (!g_imageToken || !sameOrigin(url, QUrl(base)))
        return {};
    return { { "Authorization", "Bearer " + g_imageToken->toUtf8() } };
}

QNetworkRequest Api::_request(const QString &path, const Headers &headers)
{
    // The path must arrive percent-encoded: strict mode makes a malformed URL invalid where the
    // tolerant mode would repair it.
    QNetworkRequest r(QUrl(base + path, QUrl::StrictMode));
    for (const auto &[name, value] : headers)
        r.setRawHeader(name, value);
    r.setSslConfiguration(sslConfiguration());
    // A redirect is followed only within the service origin, so the Authorization header stays there.
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    r.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    return r;
}

// Encodes a value as exactly one path step: "a/b?c" becomes "/a%2Fb%3Fc". Dots are left alone by
// the encoding, so "." and ".." would still act as path steps and are refused, as is an empty
// value.
std::optional<QString> Api::_segment(const QString &value)
{
    if (value.isEmpty() || value == QLatin1StringView(".") || value == QLatin1StringView(".."))
        return std::nullopt;
    return QStringLiteral("/") + QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// Splits first, so slashes stay separators while each part is encoded. One bad part refuses the
// whole path: "/a", "a//b", "a/" and "../a" all give nothing.
std::optional<QString> Api::_segments(const QString &value)
{
    QString out;
    for (const auto &part : value.split(QLatin1Char('/'))) {
        const auto s = _segment(part);
        if (!s)
            return std::nullopt;
        out += *s;
    }
    return out;
}

std::optional<QString> Api::_friendly(const std::optional<QString> &code)
{
    if (!code)
        return std::nullopt;
    static const QList<QPair<QString, QString>> texts {
        { QStringLiteral("INVALID_CODE"), QStringLiteral("Cod greșit sau expirat.") },
        { QStringLiteral("RATE_LIMITED"), QStringLiteral("Prea multe încercări. Mai așteaptă puțin.") },
        { QStringLiteral("EMAIL_NOT_VERIFIED"),
            QStringLiteral("Confirmă-ți emailul din aplicația de telefon.") },
        { QStringLiteral("RULES_NOT_ACCEPTED"),
            QStringLiteral("Acceptă regulile camerelor din aplicația de telefon.") },
        { QStringLiteral("TALK_TO_ZAV_FIRST"),
            QStringLiteral("Scrie-i o dată lui Zav din aplicația de telefon, apoi poți vorbi aici.") },
        { QStringLiteral("STICKERSHOP_IMAGE_ONLY"),
            QStringLiteral("În camera asta se pun doar stickere, din aplicația de telefon.") },
        { QStringLiteral("BANNED"), QStringLiteral("Nu poți scrie în camere.") },
    };
    for (const auto &[c, text] : texts) {
        if (c == *code)
            return text;
    }
    // An unknown code is shown as the service sent it. Only a missing one leads to the general
    // text in _failure.
    return code;
}

std::optional<QJsonValue> Api::_decode(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    // decode() works lazily, when its result is converted to a QString. With auto here, hasError()
    // would be asked before anything was decoded.
    const QString text = decoder.decode(bytes);
    if (decoder.hasError() || text.trimmed().isEmpty())
        return std::nullopt;
    // Wrapped in an array so that a bare scalar answer ("ok", 3, true) parses like any other JSON text.
    QJsonParseError error;
    const auto doc = QJsonDocument::fromJson(QByteArray("[") + text.toUtf8() + QByteArray("]"), &error);
    // The size check refuses a body such as 1,2, which is not JSON by itself but becomes a valid
    // array once wrapped.
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        return std::nullopt;
    return doc.array().at(0);
}

// Chooses the user's text in order: expired session, phone-only action, known or unknown detail,
// then a general text with the status, such as "Ceva n-a mers (500)."
ApiError Api::_failure(int status, const std::optional<QJsonValue> &body)
{
    std::optional<QString> detail;
    if (body && body->isObject()) {
        const auto d = body->toObject().value(QLatin1StringView("detail"));
        if (!d.isUndefined() && !d.isNull())
            detail = records::textForm(d);
    }
    // Comes before any look at the detail, so a 401 is reported as expired whatever the body says.
    // The flag makes _send sign out.
    if (status == 401)
        return ApiError(QStringLiteral("Sesiunea a expirat. Cere alt cod din telefon."), true);
    if (detail == QLatin1StringView("DESKTOP_SCOPE"))
        return ApiError(QStringLiteral("Asta se face doar din aplicația de telefon."));
    const auto friendly = _friendly(detail);
    if (!friendly)
        return ApiError(QStringLiteral("Ceva n-a mers (%1).").arg(status));
    return ApiError(*friendly);
}

// Returns the decoded body of a 2xx answer, empty if it could not be decoded. Timeouts, connection
// failures and other statuses throw ApiError with text for the user; an oversized answer or one
// without a status throws TransportError.
QCoro::Task<std::optional<QJsonValue>> Api::_send(const Request &request)
{
    // A manager of its own per request: no connection outlives its answer.
    QPointer<QNetworkAccessManager> nam = new QNetworkAccessManager(openRequests());
    // Covers every way out. The pointer is null if the manager was already deleted, below or at
    // application exit, and deleting null does nothing.
    const auto close = qScopeGuard([&nam] { delete nam.data(); });
    QNetworkReply *reply = request(*nam);
    // An answer over the cap is dropped as soon as it says so (Content-Length) or its bytes pass the cap,
    // never read whole first.
    auto tooLarge = std::make_shared<bool>(false);
    QObject::connect(
        reply, &QNetworkReply::downloadProgress, reply, [reply, tooLarge](qint64 got, qint64 total) {
            // total is -1 while the length is unknown; that passes the test, and the bytes
            // received decide.
            if (*tooLarge || (got <= limits::bodyBytes && total <= limits::bodyBytes))
                return;
            *tooLarge = true;
            // The flag is set first because abort() emits signals before it returns, and the code
            // they resume reads it.
            reply->abort();
        });
    const bool finished = co_await qCoro(reply).waitForFinished(
        std::chrono::milliseconds(durations::ms(durations::requestLimit)));
    if (!finished) {
        // Whatever the exchange would still bring is of no interest any more, a late 401 included.
        reply->disconnect();
        reply->abort();
        throw ApiError(QStringLiteral("Serverul nu răspunde. Încearcă din nou."));
    }
    // Asked before the reply's error, which after our own abort would only say that the operation
    // was cancelled.
    if (*tooLarge)
        throw TransportError("answer larger than the body limit");
    const auto error = reply->error();
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Checked ahead of the status, so a connection lost midway through a 200 answer is not taken
    // for a complete one.
    if (isConnectionFailure(error))
        throw ApiError(QStringLiteral("Fără conexiune la internet."));
    // No status means no HTTP answer came, as after a failed TLS handshake.
    if (!statusAttr.isValid())
        throw TransportError(reply->errorString().toStdString());
    const int status = statusAttr.toInt();
    const QByteArray bytes = reply->readAll();
    // Deletes the reply along with its manager, so the status, error and bytes had to be taken
    // before. The connection is closed by the time signOut waits on the stores.
    delete nam.data();

    const auto body = _decode(bytes);
    if (status >= 200 && status <= 299)
        co_return body;
    auto failure = _failure(status, body);
    // A store that cannot be written must not hide the expiry from the caller.
    if (failure.sessionExpired)
        co_await signOut();
    throw failure;
}

} // namespace zav
