/*
 * Sets up the data directory, configures the HTTPS server and carries out the chat actions behind
 * it, from posting to revoking tokens. DataDir::prepare has to run before a Service is built on a
 * fresh directory, because the constructor reads the admin secret once and listen refuses to start
 * without it. An action changes the store first and then sends a JSON frame to the open sockets it
 * concerns, so a failed change is not announced. Those sockets live in m_viewers, which adopt
 * fills and the sockets' own signals empty; it also decides who counts as online and who needs a
 * ping for a mention.
 */
#include "service.h"

#include "seed.h"

#include <certificates.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QWebSocket>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <sys/stat.h>

namespace zav::dev {

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 CodeLifetimeMs = 5 * 60 * 1000;
constexpr qsizetype MaxBody = 64 * 1024;
// Applied twice: by the server to each connection, and by sendTo to what a room socket itself has
// queued.
constexpr qint64 MaxBacklog = 1024 * 1024;
constexpr int MaxNameLength = 32;
constexpr qint64 MaxIncomingMessage = 4 * 1024; // the service reads nothing from room sockets
// A ceiling only; setTimeScale goes lower when the process may open fewer descriptors.
constexpr int MaxConnections = 1000;
constexpr int HeadTimeoutMs = 10000; // TLS handshake and request head
constexpr int BodyIdleTimeoutMs = 10000;
// A megabyte body at a crawl takes seconds; half a minute only a client that means to hold the connection.
constexpr int BodyTimeoutMs = 30000;
constexpr int FlushTimeoutMs = 10000;
constexpr int PingIntervalMs = 30000;

// The chain stops at the first failure, so content is not written to a file whose permissions
// could not be narrowed. A short write counts as a failure too. An existing file is emptied first,
// not appended to.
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

// The length counts UTF-16 units, so an emoji outside the basic plane uses up two of the 32. Names
// with outer spaces are refused, not repaired; createCode trims before it asks.
bool isValidUserName(const QString &name)
{
    return !name.isEmpty() && name.size() <= MaxNameLength && name == name.trimmed();
}

QString DataDir::caFile() const
{
    return server::certificateFilesIn(certificates()).caCertificate;
}

// Steps run in order and the first failure ends them with false. Each one keeps what is already
// there, so running it again on a complete directory replaces neither the rooms, the certificates
// nor the admin secret.
bool DataDir::prepare(Store &store, QString *error) const
{
    struct stat existing
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &existing) == 0) {
        // Someone else's directory keeps its mode; one others can write to cannot keep our keys safe.
        if (!S_ISDIR(existing.st_mode)) {
            *error = QStringLiteral("%1 is not a directory").arg(path);
            return false;
        }
        if (existing.st_mode & (S_IWGRP | S_IWOTH)) {
            *error
                = QStringLiteral("%1 is writable by other users; choose a private data directory").arg(path);
            return false;
        }
    } else {
        if (!QDir().mkpath(path)) {
            *error = QStringLiteral("cannot create %1").arg(path);
            return false;
        }
        // mkpath may create several levels, but only the last one is narrowed to its owner. This
        // comes before the database, keys and secret are created inside it.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    if (!store.open(database(), error))
        return false;
    if (!store.hasRooms() && !seed(store, error))
        return false;
    const server::CertificateFiles certs = server::certificateFilesIn(certificates());
    // One missing file is enough to make the whole set again: the server certificate has to match
    // both its key and the CA that signed it.
    if (!QFile::exists(certs.caCertificate) || !QFile::exists(certs.serverCertificate)
        || !QFile::exists(certs.serverKey)) {
        if (!QDir().mkpath(certificates()) || !server::makeDevelopmentCertificates(certificates(), error))
            return false;
    }
    if (!QFile::exists(adminSecret())) {
        // Two 64-bit draws from the system generator, written in hex without padding, so the
        // secret has at most 32 digits and its length may vary.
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
    // A file that cannot be opened leaves the secret empty, which listen reports. Trimming lets a
    // secret saved by hand end in a newline.
    QFile secret(m_dir.adminSecret());
    if (secret.open(QIODevice::ReadOnly))
        m_adminSecret = secret.readAll().trimmed();
    m_server.setMaxBodySize(MaxBody);
    // Besides the times this installs the size and connection limits; without the call the server
    // would run with whatever its Limits default to.
    setTimeScale(1.0);
    m_server.setLogger([](const QString &line) { std::fprintf(stderr, "%s\n", qPrintable(line)); });
    m_server.setHandler([this](const server::HttpRequest &request, server::Responder responder) {
        handle(request, std::move(responder));
    });
    m_server.setUpgradeHandler([this](const server::HttpRequest &request) { return upgrade(request); });
    // The server uses this answer to decide whether a connection leaves the pool of waiting heads
    // and counts against maxConnections.
    m_server.setAuthenticator(
        [this](const server::HttpRequest &request) { return authenticate(request).has_value(); });
    connect(&m_server, &server::HttpServer::webSocketConnected, this, &Service::adopt);
}

// Scales the server's time limits and the wrong-prefix window, not the byte limits; codes from
// createCode also keep their full lifetime. With 0.01 the head timeout goes from 10000 to 100 ms.
// The floor of 1 matters because the server reads 0 as "no limit".
void Service::setTimeScale(double scale)
{
    const auto scaled = [scale](int ms) { return qMax(1, int(ms * scale)); };
    server::Limits limits;
    limits.headMs = scaled(HeadTimeoutMs);
    limits.bodyIdleMs = scaled(BodyIdleTimeoutMs);
    limits.bodyMs = scaled(BodyTimeoutMs);
    limits.flushMs = scaled(FlushTimeoutMs);
    limits.pingIntervalMs = scaled(PingIntervalMs);
    limits.maxBacklog = MaxBacklog;
    limits.maxIncomingMessage = MaxIncomingMessage;
    // A WebSocket costs three descriptors (client, relay and its inner end) and a connection waiting for its
    // head one, with half as many heads as connections: 3.5 per connection, and some kept for the rest.
    rlimit files {};
    const qint64 descriptors = ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
        ? qint64(files.rlim_cur)
        : 1024;
    // With 1024 descriptors, 64 are set aside and 960 * 2 / 7 gives 274 connections, hence 137
    // pending heads: 274 * 3 + 137 = 959, just within the 960. The cap of 1000 is reached at 3564
    // descriptors; below 120 the floor of 16 applies.
    limits.maxConnections = int(qBound(qint64(16), (descriptors - 64) * 2 / 7, qint64(MaxConnections)));
    limits.maxPendingHeads = qMax(8, limits.maxConnections / 2);
    m_server.setLimits(limits);
    m_wrongPrefixWindowMs = scaled(int(CodeLifetimeMs));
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
    // Written after listen has succeeded, so the file names a port that is really open, taken from
    // the server and not from the argument.
    const QJsonObject run { { "port", m_server.port() }, { "pid", QCoreApplication::applicationPid() } };
    return writePrivateFile(m_dir.runFile(), QJsonDocument(run).toJson(QJsonDocument::Compact), error);
}

Outcome createCode(Store &store, const QString &userName)
{
    const QString name = userName.trimmed();
    if (!isValidUserName(name))
        return Outcome::fail(400, QStringLiteral("INVALID_NAME"));
    const User user = store.ensureUser(name);
    // A collision with a live code fails the insert; another draw almost surely succeeds.
    for (int attempt = 0; attempt < 20; ++attempt) {
        // The draw is from 0 to 999999 and is padded with zeros to six digits, so 42 becomes
        // "000042".
        const QString code
            = QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000000), 6, 10, QChar('0'));
        if (store.addCode(code, user.id, now() + CodeLifetimeMs))
            return Outcome::ok(QJsonObject { { "code", code }, { "user", user.name } });
    }
    return Outcome::fail(500, QStringLiteral("NO_FREE_CODE"));
}

// Stores, broadcasts, then raises pings. When the insert fails, the error depends on whether a
// reply target was given: 400 with one, 500 without.
Outcome Service::publish(const Room &room, const User &author, const QString &content,
    std::optional<qint64> replyTo, const QString &sticker, const QString &imagePath)
{
    const NewMessage m = NewMessage::by(author, room.slug, content, replyTo, sticker, imagePath);
    const auto stored = m_store.addMessage(m, now());
    if (!stored)
        return replyTo ? Outcome::fail(400, QStringLiteral("REPLY_NOT_FOUND"))
                       : Outcome::fail(500, QStringLiteral("STORE_FAILED"));
    // A copy, so that "type" appears in the broadcast frame but not in the answer to the author.
    QJsonObject frame = *stored;
    frame.insert("type", QStringLiteral("message"));
    broadcast(room.slug, frame);
    raiseMentions(*stored, room.slug, author.id);
    return Outcome::ok(*stored);
}

// The room comes from the stored message, not from the caller. Sending the same emoji again goes
// through the same toggle, and the frame carries the resulting counts, so clients can replace
// theirs instead of adding up.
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
    // An unknown message yields an empty optional, which never equals a slug. Both that and a
    // message from another room stop here with 404, before deleteMessage is reached.
    if (m_store.roomOfMessage(messageId) != slug || !m_store.deleteMessage(messageId))
        return Outcome::fail(404, QStringLiteral("MESSAGE_NOT_FOUND"));
    broadcast(slug, QJsonObject { { "type", "delete" }, { "id", messageId } });
    return Outcome::ok(QJsonObject { { "deleted", messageId } });
}

// Takes the same path as publish but has no author and raises no mentions, so an '@' in a notice
// pings nobody.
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
    // The sockets are told but not closed. Someone who connects while banned gets the same frame
    // from adopt.
    sendToUser(user->id, QJsonObject { { "type", "banned" } });
    return Outcome::ok(QJsonObject { { "banned", user->name } });
}

Outcome Service::revoke(const QString &userName)
{
    const auto user = m_store.userByName(userName);
    if (!user)
        return Outcome::fail(404, QStringLiteral("USER_NOT_FOUND"));
    // Revoking precedes closing; the other way round, a quick client could reconnect with a token
    // that still works.
    const int revoked = m_store.revokeTokens(user->id);
    // Open sockets were authorised by the revoked tokens; the reconnect that follows is refused.
    for (const QPointer<QWebSocket> &socket : socketsOf(user->id)) {
        if (socket)
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("revoked"));
    }
    return Outcome::ok(QJsonObject { { "revoked", revoked }, { "user", user->name } });
}

// Counts people, not sockets: a user with two tabs in the room is one.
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
    // What follows the prefix is the slug: "/group/ws/lobby" gives "lobby".
    const QString slug = handshake.path.mid(QStringLiteral("/group/ws/").size());
    if (!user) {
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
        return;
    }
    m_viewers.insert(socket, Viewer { user->id, slug });
    // Either signal may come first; removing twice is harmless.
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { m_viewers.remove(socket); });
    // By now the QWebSocket part is already destroyed, so the pointer serves only as a key and
    // must not be dereferenced.
    connect(socket, &QObject::destroyed, this, [this, socket] { m_viewers.remove(socket); });
    if (user->banned)
        socket->sendTextMessage(QStringLiteral(R"({"type":"banned"})"));
}

// Closing or aborting a socket removes it from m_viewers at once (its disconnected handler runs
// synchronously), which reshuffles the hash under a running iteration and skips entries. Every loop
// that may close sockets therefore collects its targets first.
QList<QPointer<QWebSocket>> Service::socketsWhere(const std::function<bool(const Viewer &)> &wanted) const
{
    // QPointers, because a socket may be deleted between being collected here and being used by
    // the caller.
    QList<QPointer<QWebSocket>> sockets;
    for (auto it = m_viewers.cbegin(); it != m_viewers.cend(); ++it) {
        if (wanted(it.value()))
            sockets.append(it.key());
    }
    return sockets;
}

QList<QPointer<QWebSocket>> Service::socketsOf(qint64 userId) const
{
    return socketsWhere([userId](const Viewer &viewer) { return viewer.userId == userId; });
}

void Service::sendTo(const QList<QPointer<QWebSocket>> &sockets, const QJsonObject &frame)
{
    const QString text = QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact));
    for (const QPointer<QWebSocket> &socket : sockets) {
        if (!socket)
            continue;
        // A member who stopped reading is dropped before the queue for them grows without end.
        if (socket->bytesToWrite() > MaxBacklog) {
            std::fprintf(stderr, "room socket with %lld bytes unsent, dropped\n",
                static_cast<long long>(socket->bytesToWrite()));
            // Aborting discards the queue; a close frame would have to wait behind the very data
            // the client is not reading.
            socket->abort();
            continue;
        }
        socket->sendTextMessage(text);
    }
}

void Service::broadcast(const QString &slug, const QJsonObject &frame)
{
    sendTo(socketsWhere([&slug](const Viewer &viewer) { return viewer.slug == slug; }), frame);
}

void Service::sendToUser(qint64 userId, const QJsonObject &frame)
{
    sendTo(socketsOf(userId), frame);
}

// Pings the users named after an '@', except the author and those with a socket open in the room.
// An '@' that follows a word character or another '@' does not count, so "ann@example" names
// nobody.
void Service::raiseMentions(const QJsonObject &message, const QString &slug, qint64 authorId)
{
    const QString content = message.value("content").toString();
    if (!content.contains(QChar('@')))
        return;
    // The words after each '@', found once; a user is only compared where one could start their name.
    static const QRegularExpression mentioned(
        u"(?<![\\w@])@(\\w+)"_s, QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression firstWord(u"^\\w+"_s, QRegularExpression::UseUnicodePropertiesOption);
    QHash<QString, QList<qsizetype>> starts;
    for (auto it = mentioned.globalMatch(content); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // The offset is that of the name, past the '@': "hi @Ann Lee!" stores 4 under "ann".
        starts[match.captured(1).toLower()].append(match.capturedStart(1));
    }
    if (starts.isEmpty())
        return;
    const auto isWordChar = [](QChar c) { return c.isLetterOrNumber() || c.isMark() || c == QChar('_'); };
    for (const User &user : m_store.users()) {
        // Looks up the first word of the name, "ann" for "Ann Lee". A name that begins with a
        // non-word character gives an empty key, which is never in the hash, so it cannot be
        // mentioned.
        const auto candidates = starts.constFind(firstWord.match(user.name).captured().toLower());
        if (candidates == starts.cend() || user.id == authorId || isLooking(user.id, slug))
            continue;
        // Compares the full name, spaces included, and requires that no word goes on after it. For
        // "Ann Lee" at 4 the end is 11: "hi @Ann Lee!" has '!' there and matches, "hi @Ann Leeds"
        // has 'd' and does not. The bounds check comes first, since content.at must not go past
        // the end.
        const bool named = std::any_of(candidates->cbegin(), candidates->cend(), [&](qsizetype at) {
            const qsizetype end = at + user.name.size();
            return end <= content.size()
                && QStringView(content).mid(at, user.name.size()).compare(user.name, Qt::CaseInsensitive) == 0
                && (end == content.size() || !isWordChar(content.at(end)));
        });
        // Reached once per user, so naming someone twice in a message adds one ping.
        if (named)
            m_store.addPing(user.id, slug);
    }
}

} // namespace zav::dev
