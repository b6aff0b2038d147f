// The moderators' side: the service's admin endpoint and the commands that call it.
#include "admin.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>

#include <cmath>

namespace zav::dev {

namespace {

constexpr int CommandTimeoutMs = 10000;
constexpr double MaxExactId = 9007199254740992.0; // 2^53: ids above it do not survive JSON anyway

// Equal length and content, without returning at the first differing byte.
bool sameSecret(const QByteArray &a, const QByteArray &b)
{
    // Two empty values are refused as well: a request without the header must not match a secret
    // that is empty.
    if (a.size() != b.size() || a.isEmpty())
        return false;
    // Each differing byte leaves bits set that later bytes cannot clear: 'a' ^ 'c' is 2, so the
    // result stays nonzero whatever follows.
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

} // namespace

// Checks the caller before looking at the body, then picks the action by command name. A body that
// is not a JSON object yields empty arguments, which the branches or the methods they call have to
// deal with.
Outcome Service::admin(const server::HttpRequest &request, const QString &command)
{
    if (!request.peer.isLoopback() || !sameSecret(request.header("x-zav-admin"), m_adminSecret))
        return Outcome::fail(403, QStringLiteral("FORBIDDEN"));
    const QJsonObject args = QJsonDocument::fromJson(request.body).object();
    const QString room = args.value("room").toString();
    const QString text = args.value("text").toString();
    const QString user = args.value("user").toString();

    if (command == QLatin1String("code"))
        return newCode(user);
    if (command == QLatin1String("ban"))
        return ban(user);
    if (command == QLatin1String("revoke"))
        return revoke(user);
    if (command == QLatin1String("system"))
        return text.trimmed().isEmpty() ? Outcome::fail(400, QStringLiteral("EMPTY_MESSAGE"))
                                        : notice(room, text);
    if (command == QLatin1String("delete")) {
        // Checked as a double before converting: out of qint64's range the conversion is undefined.
        const QJsonValue value = args.value("id");
        // A missing id or one sent as a string becomes -1 and is refused below, as is 12.5, whose
        // floor is 12.
        const double id = value.isDouble() ? value.toDouble() : -1;
        if (!std::isfinite(id) || id < 0 || id > MaxExactId || std::floor(id) != id)
            return Outcome::fail(400, QStringLiteral("INVALID_ID"));
        return remove(room, qint64(id));
    }
    if (command == QLatin1String("say")) {
        // The room is looked up before the text is checked, so an unknown room answers 404 even
        // when the text is blank.
        const auto target = m_store.room(room);
        if (!target)
            return Outcome::fail(404, QStringLiteral("ROOM_NOT_FOUND"));
        if (text.trimmed().isEmpty())
            return Outcome::fail(400, QStringLiteral("EMPTY_MESSAGE"));
        // A blank user posts as Zav. The name is validated before ensureUser() is called, so a
        // refused name never reaches the store.
        const QString as = user.trimmed().isEmpty() ? QStringLiteral("Zav") : user.trimmed();
        if (!isValidUserName(as))
            return Outcome::fail(400, QStringLiteral("INVALID_NAME"));
        // Moderators may write anywhere, locked and sticker rooms included.
        return publish(*target, m_store.ensureUser(as), text.trimmed(), std::nullopt);
    }
    return Outcome::fail(404, QStringLiteral("UNKNOWN_COMMAND"));
}

// Blocks until the answer arrives or the request fails, running a local event loop meanwhile.
// NotRunning covers each failure before an HTTP status is received, including unreadable local
// files; Refused means the service answered with a status outside 200 to 299.
CommandResult sendCommand(
    const DataDir &dir, const QString &command, const QJsonObject &arguments, QJsonObject *answer)
{
    const auto fail = [answer](const QString &why) {
        *answer = QJsonObject { { "detail", why } };
        return CommandResult::NotRunning;
    };
    QFile runFile(dir.runFile());
    if (!runFile.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("the service is not running on %1").arg(dir.path));
    // Unparsable content or a missing port gives 0, which the next check rejects.
    const int port = QJsonDocument::fromJson(runFile.readAll()).object().value("port").toInt();
    QFile secretFile(dir.adminSecret());
    if (port <= 0 || !secretFile.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read the service's state in %1").arg(dir.path));
    const auto cas = QSslCertificate::fromPath(dir.caFile());
    if (cas.isEmpty())
        return fail(QStringLiteral("no CA certificate at %1").arg(dir.caFile()));

    QNetworkRequest request(QUrl(QStringLiteral("https://127.0.0.1:%1/admin/%2").arg(port).arg(command)));
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    // Replaces the default authorities, so only a certificate that chains to this data directory's
    // CA is accepted.
    ssl.setCaCertificates(cas);
    request.setSslConfiguration(ssl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    // Trimmed because a trailing newline in the file would not belong in a header value and would
    // break the exact comparison.
    request.setRawHeader("X-Zav-Admin", secretFile.readAll().trimmed());
    request.setTransferTimeout(CommandTimeoutMs);

    QNetworkAccessManager network;
    QNetworkReply *reply = network.post(request, QJsonDocument(arguments).toJson(QJsonDocument::Compact));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // Deletion waits for an event loop, so the reply can still be read below.
    reply->deleteLater();
    // The status, not the reply's error, decides: a 403 also sets an error but carries an answer
    // worth returning. Zero means no HTTP response came, as after a refused connection, a TLS
    // failure or a timeout.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 0)
        return fail(
            QStringLiteral("cannot reach the service on port %1: %2").arg(port).arg(reply->errorString()));
    *answer = QJsonDocument::fromJson(reply->readAll()).object();
    return status >= 200 && status < 300 ? CommandResult::Done : CommandResult::Refused;
}

} // namespace zav::dev
