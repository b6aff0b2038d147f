// How the service is reached: TLS, headers, one HTTP exchange with its failures mapped, and the live
// socket's handshake.

#include "api.h"
#include "apidetail.h"
#include "durations.h"
#include "inputlimits.h"
#include "livesocket.h"
#include "records.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QWebSocket>

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroSignal>

namespace zav {

namespace {

QList<QSslCertificate> g_extraCas;

// Parent of the managers of requests still open. Each manager runs a network thread; one left when the
// application object is destroyed (a request open at exit) may touch it after it is gone, so they all
// close, and join their threads, before that.
QObject *openRequests()
{
    static QPointer<QObject> parent;
    if (!parent) {
        parent = new QObject;
        qAddPostRoutine([] { delete parent.data(); });
    }
    return parent;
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

QByteArray bearer(const QString &token)
{
    return "Bearer " + token.toUtf8();
}

} // namespace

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

Api::Headers Api::_headers()
{
    Headers h { { "Content-Type", "application/json" } };
    if (token)
        h.append({ "Authorization", bearer(*token) });
    return h;
}

Api::Headers Api::imageHeadersFor(const QUrl &url)
{
    const auto t = apidetail::imageToken();
    if (!t || !apidetail::sameOrigin(url, QUrl(base)))
        return {};
    return { { "Authorization", bearer(*t) } };
}

bool apidetail::sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.isValid() && b.isValid() && a.scheme() == b.scheme() && a.host() == b.host()
        && a.port(443) == b.port(443);
}

QNetworkRequest apidetail::request(const QString &path, const Api::Headers &headers)
{
    QNetworkRequest r(QUrl(Api::base + path, QUrl::StrictMode));
    for (const auto &[name, value] : headers)
        r.setRawHeader(name, value);
    r.setSslConfiguration(Api::sslConfiguration());
    // A redirect is followed only within the service origin, so the Authorization header stays there.
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    r.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    return r;
}

std::optional<QString> apidetail::friendly(const std::optional<QString> &code)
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
    return code;
}

std::optional<QJsonValue> apidetail::decode(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError() || text.trimmed().isEmpty())
        return std::nullopt;
    // Wrapped in an array so that a bare scalar answer ("ok", 3, true) parses like any other JSON text.
    QJsonParseError error;
    const auto doc = QJsonDocument::fromJson(QByteArray("[") + text.toUtf8() + QByteArray("]"), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        return std::nullopt;
    return doc.array().at(0);
}

ApiError apidetail::failure(int status, const std::optional<QJsonValue> &body)
{
    std::optional<QString> detail;
    if (body && body->isObject()) {
        const auto d = body->toObject().value(QLatin1StringView("detail"));
        if (!d.isUndefined() && !d.isNull())
            detail = records::textForm(d);
    }
    if (status == 401)
        return ApiError(QStringLiteral("Sesiunea a expirat. Cere alt cod din telefon."), true);
    if (detail == QLatin1StringView("DESKTOP_SCOPE"))
        return ApiError(QStringLiteral("Asta se face doar din aplicația de telefon."));
    const auto text = friendly(detail);
    if (!text)
        return ApiError(QStringLiteral("Ceva n-a mers (%1).").arg(status));
    return ApiError(*text);
}

QCoro::Task<std::optional<QJsonValue>> Api::_send(const Request &request)
{
    // A manager of its own per request: no connection outlives its answer.
    QPointer<QNetworkAccessManager> nam = new QNetworkAccessManager(openRequests());
    const auto close = qScopeGuard([&nam] { delete nam.data(); });
    QNetworkReply *reply = request(*nam);
    // An answer over the cap is dropped as soon as it says so (Content-Length) or its bytes pass the cap,
    // never read whole first.
    auto tooLarge = std::make_shared<bool>(false);
    QObject::connect(
        reply, &QNetworkReply::downloadProgress, reply, [reply, tooLarge](qint64 got, qint64 total) {
            if (*tooLarge || (got <= limits::bodyBytes && total <= limits::bodyBytes))
                return;
            *tooLarge = true;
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
    if (*tooLarge)
        throw TransportError("answer larger than the body limit");
    const auto error = reply->error();
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (isConnectionFailure(error))
        throw ApiError(QStringLiteral("Fără conexiune la internet."));
    if (!statusAttr.isValid())
        throw TransportError(reply->errorString().toStdString());
    const int status = statusAttr.toInt();
    const QByteArray bytes = reply->readAll();
    delete nam.data();

    const auto body = apidetail::decode(bytes);
    if (status >= 200 && status <= 299)
        co_return body;
    auto failure = apidetail::failure(status, body);
    // A store that cannot be written must not hide the expiry from the caller.
    if (failure.sessionExpired)
        co_await signOut();
    throw failure;
}

QCoro::Task<std::unique_ptr<LiveSocket>> Api::socket(QString slug, QObject *guard)
{
    const auto segment = apidetail::segment(slug);
    if (!segment)
        throw TransportError("unusable room slug");
    QUrl address(base + QStringLiteral("/group/ws") + *segment, QUrl::StrictMode);
    address.setScheme(QStringLiteral("wss"));
    QNetworkRequest request(address);
    if (token)
        request.setRawHeader("Authorization", bearer(*token));
    auto ws = std::make_unique<QWebSocket>();
    ws->setSslConfiguration(sslConfiguration());
    ws->setMaxAllowedIncomingMessageSize(quint64(limits::socketMessageBytes));
    ws->setMaxAllowedIncomingFrameSize(quint64(limits::socketMessageBytes));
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

} // namespace zav
