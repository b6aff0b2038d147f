#include "service.h"

#include "seed.h"

#include <certificates.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QWebSocket>

#include <cstdio>

namespace zav::dev {

namespace {

constexpr qint64 CodeLifetimeMs = 5 * 60 * 1000;
constexpr qsizetype MaxBody = 64 * 1024;

bool writePrivateFile(const QString &path, const QByteArray &content, QString *error)
{
    QFile file(path);
    // The permissions are set before anything secret is written.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(content) != content.size()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

QStringList reactionPalette()
{
    return { QStringLiteral("🔥"), QStringLiteral("💀"), QStringLiteral("😂"), QStringLiteral("😈"),
        QStringLiteral("👀") };
}

QString DataDir::caFile() const
{
    return server::certificateFilesIn(certificates()).caCertificate;
}

bool DataDir::prepare(Store &store, QString *error) const
{
    if (!QDir().mkpath(path)) {
        *error = QStringLiteral("cannot create %1").arg(path);
        return false;
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!store.open(database(), error))
        return false;
    if (!store.hasRooms() && !seed(store, error))
        return false;
    const server::CertificateFiles certs = server::certificateFilesIn(certificates());
    if (!QFile::exists(certs.caCertificate) || !QFile::exists(certs.serverCertificate)
        || !QFile::exists(certs.serverKey)) {
        if (!QDir().mkpath(certificates()) || !server::makeDevelopmentCertificates(certificates(), error))
            return false;
    }
    if (!QFile::exists(adminSecret())) {
        const QByteArray secret = QByteArray::number(QRandomGenerator::system()->generate64(), 16)
            + QByteArray::number(QRandomGenerator::system()->generate64(), 16);
        if (!writePrivateFile(adminSecret(), secret, error))
            return false;
    }
    return true;
}

Service::Service(const DataDir &dir, Store &store, QObject *parent)
    : QObject(parent)
    , m_dir(dir)
    , m_store(store)
{
    QFile secret(m_dir.adminSecret());
    if (secret.open(QIODevice::ReadOnly))
        m_adminSecret = secret.readAll().trimmed();
    m_server.setMaxBodySize(MaxBody);
    m_server.setLogger([](const QString &line) { std::fprintf(stderr, "%s\n", qPrintable(line)); });
    m_server.setHandler([this](const server::HttpRequest &request, server::Responder responder) {
        handle(request, std::move(responder));
    });
    m_server.setUpgradeHandler([this](const server::HttpRequest &request) { return upgrade(request); });
    connect(&m_server, &server::HttpServer::webSocketConnected, this, &Service::adopt);
}

bool Service::listen(quint16 port, QString *error)
{
    if (m_adminSecret.isEmpty()) {
        *error = QStringLiteral("no admin secret in %1").arg(m_dir.adminSecret());
        return false;
    }
    const server::CertificateFiles certs = server::certificateFilesIn(m_dir.certificates());
    const auto ssl = server::loadServerConfiguration(certs.serverCertificate, certs.serverKey, error);
    if (!ssl)
        return false;
    m_server.setSslConfiguration(*ssl);
    if (!m_server.listen(port)) {
        *error = m_server.errorString();
        return false;
    }
    const QJsonObject run { { "port", m_server.port() }, { "pid", QCoreApplication::applicationPid() } };
    return writePrivateFile(m_dir.runFile(), QJsonDocument(run).toJson(QJsonDocument::Compact), error);
}

Outcome createCode(Store &store, const QString &userName)
{
    const QString name = userName.trimmed();
    if (name.isEmpty() || name.size() > 32)
        return Outcome::fail(400, QStringLiteral("INVALID_NAME"));
    const User user = store.ensureUser(name);
    // A collision with a live code fails the insert; another draw almost surely succeeds.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const QString code
            = QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000000), 6, 10, QChar('0'));
        if (store.addCode(code, user.id, now() + CodeLifetimeMs))
            return Outcome::ok(QJsonObject { { "code", code }, { "user", user.name } });
    }
    return Outcome::fail(500, QStringLiteral("NO_FREE_CODE"));
}

Outcome Service::publish(const Room &room, const User &author, const QString &content,
    std::optional<qint64> replyTo, const QString &sticker, const QString &imagePath)
{
    const NewMessage m = NewMessage::by(author, room.slug, content, replyTo, sticker, imagePath);
    const auto stored = m_store.addMessage(m, now());
    if (!stored)
        return replyTo ? Outcome::fail(400, QStringLiteral("REPLY_NOT_FOUND"))
                       : Outcome::fail(500, QStringLiteral("STORE_FAILED"));
    QJsonObject frame = *stored;
    frame.insert("type", QStringLiteral("message"));
    broadcast(room.slug, frame);
    raiseMentions(*stored, room.slug, author.id);
    return Outcome::ok(*stored);
}

Outcome Service::react(const User &user, qint64 messageId, const QString &emoji)
{
    if (!reactionPalette().contains(emoji))
        return Outcome::fail(400, QStringLiteral("UNKNOWN_EMOJI"));
    const auto slug = m_store.roomOfMessage(messageId);
    if (!slug)
        return Outcome::fail(404, QStringLiteral("MESSAGE_NOT_FOUND"));
    const QJsonObject counts = m_store.toggleReaction(messageId, user.id, emoji);
    broadcast(
        *slug, QJsonObject { { "type", "reaction" }, { "message_id", messageId }, { "reactions", counts } });
    return Outcome::ok(QJsonObject { { "message_id", messageId }, { "reactions", counts } });
}

Outcome Service::remove(const QString &slug, qint64 messageId)
{
    if (m_store.roomOfMessage(messageId) != slug || !m_store.deleteMessage(messageId))
        return Outcome::fail(404, QStringLiteral("MESSAGE_NOT_FOUND"));
    broadcast(slug, QJsonObject { { "type", "delete" }, { "id", messageId } });
    return Outcome::ok(QJsonObject { { "deleted", messageId } });
}

Outcome Service::notice(const QString &slug, const QString &text)
{
    if (!m_store.room(slug))
        return Outcome::fail(404, QStringLiteral("ROOM_NOT_FOUND"));
    NewMessage m;
    m.room = slug;
    m.content = text;
    m.isSystem = true;
    const auto stored = m_store.addMessage(m, now());
    if (!stored)
        return Outcome::fail(500, QStringLiteral("STORE_FAILED"));
    QJsonObject frame = *stored;
    frame.insert("type", QStringLiteral("message"));
    broadcast(slug, frame);
    return Outcome::ok(*stored);
}

Outcome Service::ban(const QString &userName)
{
    const auto user = m_store.userByName(userName);
    if (!user)
        return Outcome::fail(404, QStringLiteral("USER_NOT_FOUND"));
    m_store.setBanned(user->id, true);
    sendToUser(user->id, QJsonObject { { "type", "banned" } });
    return Outcome::ok(QJsonObject { { "banned", user->name } });
}

Outcome Service::revoke(const QString &userName)
{
    const auto user = m_store.userByName(userName);
    if (!user)
        return Outcome::fail(404, QStringLiteral("USER_NOT_FOUND"));
    const int revoked = m_store.revokeTokens(user->id);
    // Open sockets were authorised by the revoked tokens; the reconnect that follows is refused.
    for (auto it = m_viewers.cbegin(); it != m_viewers.cend(); ++it) {
        if (it.value().userId == user->id)
            it.key()->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("revoked"));
    }
    return Outcome::ok(QJsonObject { { "revoked", revoked }, { "user", user->name } });
}

int Service::online(const QString &slug) const
{
    QSet<qint64> users;
    for (const Viewer &viewer : m_viewers) {
        if (viewer.slug == slug)
            users.insert(viewer.userId);
    }
    return int(users.size());
}

bool Service::isLooking(qint64 userId, const QString &slug) const
{
    for (const Viewer &viewer : m_viewers) {
        if (viewer.userId == userId && viewer.slug == slug)
            return true;
    }
    return false;
}

void Service::adopt(QWebSocket *socket, const server::HttpRequest &handshake)
{
    const auto user = authenticate(handshake);
    const QString slug = handshake.path.mid(QStringLiteral("/group/ws/").size());
    if (!user) {
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
        return;
    }
    m_viewers.insert(socket, Viewer { user->id, slug });
    // Either signal may come first; removing twice is harmless.
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { m_viewers.remove(socket); });
    connect(socket, &QObject::destroyed, this, [this, socket] { m_viewers.remove(socket); });
    if (user->banned)
        socket->sendTextMessage(QStringLiteral(R"({"type":"banned"})"));
}

void Service::broadcast(const QString &slug, const QJsonObject &frame)
{
    const QString text = QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact));
    for (auto it = m_viewers.cbegin(); it != m_viewers.cend(); ++it) {
        if (it.value().slug == slug)
            it.key()->sendTextMessage(text);
    }
}

void Service::sendToUser(qint64 userId, const QJsonObject &frame)
{
    const QString text = QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact));
    for (auto it = m_viewers.cbegin(); it != m_viewers.cend(); ++it) {
        if (it.value().userId == userId)
            it.key()->sendTextMessage(text);
    }
}

void Service::raiseMentions(const QJsonObject &message, const QString &slug, qint64 authorId)
{
    const QString content = message.value("content").toString();
    if (!content.contains(QChar('@')))
        return;
    for (const User &user : m_store.users()) {
        if (user.id == authorId || isLooking(user.id, slug))
            continue;
        const QRegularExpression mention(
            QStringLiteral("(?<![\\w@])@%1\\b").arg(QRegularExpression::escape(user.name)),
            QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
        if (mention.match(content).hasMatch())
            m_store.addPing(user.id, slug);
    }
}

} // namespace zav::dev
