/*
 * Keeps users, device tokens, pairing codes, rooms, messages, reactions and mention counts in an
 * SQLite database and hands them back as structs or ready-made JSON. Open has to succeed first,
 * since it makes the connection and the tables that the other methods query through run(), which
 * binds values, reports failures on stderr and returns nothing when a statement fails. Messages go
 * in through addMessage and come out through fromRow, so a new message and one read from history
 * have the same JSON shape. Statements commit one by one unless the caller wraps them in begin and
 * commit.
 */
#include "store.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

#include <cstdio>

namespace zav::dev {

namespace {

// Run in this order on every open. SQLite keeps foreign_keys per connection and leaves it off by
// default, and the ON DELETE CASCADE clauses depend on it. IF NOT EXISTS leaves an existing table
// as it is, so a column added here does not reach a database that already has that table.
// AUTOINCREMENT keeps message ids from being reused, which lets page() treat id order as age.
const char *const Schema[] = {
    "PRAGMA journal_mode=WAL",
    "PRAGMA foreign_keys=ON",
    R"(CREATE TABLE IF NOT EXISTS users (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        name TEXT NOT NULL UNIQUE COLLATE NOCASE,
        is_mod INTEGER NOT NULL DEFAULT 0, is_zavnezeu INTEGER NOT NULL DEFAULT 0,
        is_zav INTEGER NOT NULL DEFAULT 0, banned INTEGER NOT NULL DEFAULT 0))",
    R"(CREATE TABLE IF NOT EXISTS tokens (
        hash TEXT PRIMARY KEY, user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE))",
    R"(CREATE TABLE IF NOT EXISTS codes (
        code TEXT PRIMARY KEY, user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        expires_ms INTEGER NOT NULL))",
    R"(CREATE TABLE IF NOT EXISTS rooms (
        slug TEXT PRIMARY KEY, name_ro TEXT NOT NULL, locked INTEGER NOT NULL DEFAULT 0,
        sticker_only INTEGER NOT NULL DEFAULT 0, position INTEGER NOT NULL))",
    R"(CREATE TABLE IF NOT EXISTS messages (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        room TEXT NOT NULL REFERENCES rooms(slug),
        user_id INTEGER, author TEXT, content TEXT NOT NULL DEFAULT '',
        is_zav INTEGER NOT NULL DEFAULT 0, is_system INTEGER NOT NULL DEFAULT 0,
        is_mod INTEGER NOT NULL DEFAULT 0, is_zavnezeu INTEGER NOT NULL DEFAULT 0,
        sticker TEXT, image_path TEXT, reply_to INTEGER, reply_preview TEXT, reply_author TEXT,
        created_ms INTEGER NOT NULL))",
    "CREATE INDEX IF NOT EXISTS messages_by_room ON messages(room, id)",
    R"(CREATE TABLE IF NOT EXISTS reactions (
        message_id INTEGER NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
        user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        emoji TEXT NOT NULL, PRIMARY KEY (message_id, user_id, emoji)))",
    R"(CREATE TABLE IF NOT EXISTS pings (
        user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        room TEXT NOT NULL REFERENCES rooms(slug), count INTEGER NOT NULL,
        PRIMARY KEY (user_id, room)))",
};

// fromRow reads these columns by position, so a change of order here must be made there too.
const char MessageColumns[]
    = "id, user_id, author, content, is_zav, is_system, is_mod, is_zavnezeu, sticker, "
      "image_path, reply_preview, reply_author";

// Issuing and looking up a token both go through this function, so a change to the hash or its hex
// form would make the stored tokens unfindable.
QString tokenHash(const QString &token)
{
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

User userFromRow(const QSqlQuery &q)
{
    // Expects the columns id, name, is_mod, is_zavnezeu, is_zav, banned, in the order of User's
    // fields. Swapping two flags in a SELECT would still compile and give users the wrong rights.
    return User { q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toBool(), q.value(3).toBool(),
        q.value(4).toBool(), q.value(5).toBool() };
}

Room roomFromRow(const QSqlQuery &q)
{
    // Relies on the SELECT order slug, name_ro, locked, sticker_only, as Room declares its fields.
    return Room { q.value(0).toString(), q.value(1).toString(), q.value(2).toBool(), q.value(3).toBool() };
}

QJsonValue nullable(const QVariant &value)
{
    // SQL NULL becomes JSON null, so the key stays in the object instead of disappearing or
    // turning into an empty string.
    return value.isNull() ? QJsonValue() : QJsonValue(value.toString());
}

// A one-line quote of the replied message, as the phone app shows it.
QString previewOf(const QJsonObject &m)
{
    // A sticker wins over an image and both win over text, so the caption of a quoted picture is
    // not shown.
    if (!m.value("sticker").toString().isEmpty())
        return QStringLiteral("Sticker");
    if (!m.value("image_path").toString().isEmpty())
        return QStringLiteral("Poză");
    // simplified() also turns line breaks into single spaces, which keeps the quote on one line. A
    // text of 80 characters stays whole; one of 81 becomes 79 plus the ellipsis, 80 again.
    QString text = m.value("content").toString().simplified();
    if (text.size() > 80)
        text = text.left(79) + QChar(0x2026);
    return text;
}

} // namespace

// Qt registers connections by name for the whole process, so a random name lets several stores
// exist side by side without replacing each other's connection.
Store::Store()
    : m_connection(QStringLiteral("zav-devservice-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

Store::~Store()
{
    m_db.close();
    // The member must let go of the connection before removeDatabase, which otherwise warns that
    // it is still in use.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connection);
}

bool Store::open(const QString &file, QString *error)
{
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    m_db.setDatabaseName(file);
    // A statement that meets another process's lock waits up to 5000 ms before it fails.
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!m_db.open()) {
        *error = m_db.lastError().text();
        return false;
    }
    // The first failing statement ends the open, and those before it keep their effect. Because
    // they can be repeated, a later open simply starts from the top.
    for (const char *statement : Schema) {
        QSqlQuery q(m_db);
        if (!q.exec(QString::fromLatin1(statement))) {
            *error = q.lastError().text();
            return false;
        }
    }
    return true;
}

// A result means only that the statement ran; it may hold no rows. The query stands before its
// first row, so callers test both the optional and next().
std::optional<QSqlQuery> Store::run(const QString &sql, const QVariantList &values)
{
    QSqlQuery q(m_db);
    // Has to be set before exec. Rows are read once from first to last, so Qt need not cache them
    // for going back.
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        std::fprintf(stderr, "store: %s\n", qPrintable(q.lastError().text()));
        return std::nullopt;
    }
    // Values fill the question marks from left to right, so each list must follow the order in its
    // SQL.
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        std::fprintf(stderr, "store: %s\n", qPrintable(q.lastError().text()));
        return std::nullopt;
    }
    return q;
}

bool Store::begin()
{
    return m_db.transaction();
}

bool Store::commit()
{
    return m_db.commit();
}

void Store::rollback()
{
    m_db.rollback();
}

bool Store::hasRooms()
{
    auto q = run(QStringLiteral("SELECT 1 FROM rooms LIMIT 1"));
    // An empty table and a failed query both give false.
    return q && q->next();
}

std::optional<User> Store::userById(qint64 id)
{
    auto q
        = run(QStringLiteral("SELECT id, name, is_mod, is_zavnezeu, is_zav, banned FROM users WHERE id = ?"),
            { id });
    if (q && q->next())
        return userFromRow(*q);
    return std::nullopt;
}

std::optional<User> Store::userByName(const QString &name)
{
    // The name column's NOCASE collation applies to this comparison too, so "ana" finds "Ana".
    auto q = run(
        QStringLiteral("SELECT id, name, is_mod, is_zavnezeu, is_zav, banned FROM users WHERE name = ?"),
        { name });
    if (q && q->next())
        return userFromRow(*q);
    return std::nullopt;
}

User Store::ensureUser(const QString &name)
{
    // An existing user comes back unchanged, with the stored spelling, flags and ban.
    if (auto existing = userByName(name))
        return *existing;
    User user;
    user.name = name;
    return addUser(user);
}

User Store::addUser(const User &user)
{
    User added = user;
    auto q = run(QStringLiteral(
                     "INSERT INTO users (name, is_mod, is_zavnezeu, is_zav, banned) VALUES (?, ?, ?, ?, ?)"),
        { user.name, user.isMod, user.isZavnezeu, user.isZav, user.banned });
    // The id passed in is ignored. Generated ids start at 1, so 0 tells the caller that the insert
    // failed, for example on a name already taken.
    added.id = q ? q->lastInsertId().toLongLong() : 0;
    return added;
}

QList<User> Store::users()
{
    QList<User> result;
    auto q
        = run(QStringLiteral("SELECT id, name, is_mod, is_zavnezeu, is_zav, banned FROM users ORDER BY id"));
    while (q && q->next())
        result.append(userFromRow(*q));
    return result;
}

void Store::setBanned(qint64 userId, bool banned)
{
    // Tokens stay in place: userForToken still finds a banned user, with banned set, and the
    // caller has to check it.
    run(QStringLiteral("UPDATE users SET banned = ? WHERE id = ?"), { banned, userId });
}

QString Store::issueToken(qint64 userId)
{
    // Eight 32-bit words from the system generator make 32 bytes, which come to 43 URL-safe Base64
    // characters without padding.
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    const QString token
        = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof words)
                                  .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    run(QStringLiteral("INSERT INTO tokens (hash, user_id) VALUES (?, ?)"), { tokenHash(token), userId });
    // The plain token exists only in this return value and cannot be recovered from the table
    // later.
    return token;
}

std::optional<User> Store::userForToken(const QString &token)
{
    auto q = run(QStringLiteral("SELECT user_id FROM tokens WHERE hash = ?"), { tokenHash(token) });
    if (q && q->next())
        return userById(q->value(0).toLongLong());
    return std::nullopt;
}

int Store::revokeTokens(qint64 userId)
{
    auto q = run(QStringLiteral("DELETE FROM tokens WHERE user_id = ?"), { userId });
    return q ? q->numRowsAffected() : 0;
}

bool Store::addCode(const QString &code, qint64 userId, qint64 expiresAtMs)
{
    // Clearing expired codes first frees their text for reuse, as code is the primary key. A clash
    // with a code that is still live makes the insert fail, and the caller gets false.
    run(QStringLiteral("DELETE FROM codes WHERE expires_ms <= ?"), { QDateTime::currentMSecsSinceEpoch() });
    return run(QStringLiteral("INSERT INTO codes (code, user_id, expires_ms) VALUES (?, ?, ?)"),
        { code, userId, expiresAtMs })
        .has_value();
}

void Store::dropCodesWithPrefix(const QString &prefix)
{
    run(QStringLiteral("DELETE FROM codes WHERE substr(code, 1, ?) = ?"), { prefix.size(), prefix });
}

std::optional<qint64> Store::takeCode(const QString &code, qint64 nowMs)
{
    // The expiry moment itself counts as expired: a code with expires_ms 1000 is gone when nowMs
    // is 1000.
    run(QStringLiteral("DELETE FROM codes WHERE expires_ms <= ?"), { nowMs });
    auto q = run(QStringLiteral("SELECT user_id FROM codes WHERE code = ?"), { code });
    if (!q || !q->next())
        return std::nullopt;
    const qint64 userId = q->value(0).toLongLong();
    // Only the process whose delete removed the row may use the code.
    auto removed = run(QStringLiteral("DELETE FROM codes WHERE code = ?"), { code });
    // Two processes may both have read the row above, but just one delete reports a removed row;
    // the other caller gets nothing.
    if (!removed || removed->numRowsAffected() != 1)
        return std::nullopt;
    return userId;
}

QList<Room> Store::rooms()
{
    QList<Room> result;
    auto q = run(QStringLiteral("SELECT slug, name_ro, locked, sticker_only FROM rooms ORDER BY position"));
    while (q && q->next())
        result.append(roomFromRow(*q));
    return result;
}

std::optional<Room> Store::room(const QString &slug)
{
    auto q = run(
        QStringLiteral("SELECT slug, name_ro, locked, sticker_only FROM rooms WHERE slug = ?"), { slug });
    if (q && q->next())
        return roomFromRow(*q);
    return std::nullopt;
}

void Store::addRoom(const Room &room, int position)
{
    run(QStringLiteral(
            "INSERT INTO rooms (slug, name_ro, locked, sticker_only, position) VALUES (?, ?, ?, ?, ?)"),
        { room.slug, room.name, room.locked, room.stickerOnly, position });
}

std::optional<QJsonObject> Store::addMessage(const NewMessage &m, qint64 createdMs)
{
    // Typed null variants are bound as SQL NULL, so a message that replies to nothing stores NULL
    // in its three reply columns.
    QVariant preview(QMetaType::fromType<QString>());
    QVariant replyAuthor(QMetaType::fromType<QString>());
    QVariant replyTo(QMetaType::fromType<qint64>());
    if (m.replyTo) {
        const auto quoted = message(*m.replyTo);
        // An empty optional also differs from the room, so a target deleted between the two reads
        // is refused as well.
        if (!quoted || roomOfMessage(*m.replyTo) != m.room)
            return std::nullopt;
        // The quote is copied into the new row, so it outlives the deletion of the original
        // message.
        preview = previewOf(*quoted);
        replyAuthor
            = quoted->value("is_zav").toBool() ? QStringLiteral("Zav") : quoted->value("author").toString();
        replyTo = *m.replyTo;
    }
    // Empty text fields are stored as NULL and therefore reach the client as JSON null. Content is
    // different: its column is NOT NULL and Qt binds a null QString as NULL, so that case is
    // replaced by an empty string.
    const auto orNull
        = [](const QString &s) { return s.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : s; };
    const QVariant userId = m.userId ? QVariant(*m.userId) : QVariant(QMetaType::fromType<qint64>());
    auto q = run(
        QStringLiteral("INSERT INTO messages (room, user_id, author, content, is_zav, is_system, is_mod, "
                       "is_zavnezeu, sticker, image_path, reply_to, reply_preview, reply_author, "
                       "created_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        { m.room, userId, orNull(m.author), m.content.isNull() ? QStringLiteral("") : m.content, m.isZav,
            m.isSystem, m.isMod, m.isZavnezeu, orNull(m.sticker), orNull(m.imagePath), replyTo, preview,
            replyAuthor, createdMs });
    if (!q)
        return std::nullopt;
    // Reading the row back gives the caller the generated id and the exact form that later reads
    // will return.
    return message(q->lastInsertId().toLongLong());
}

// The query must already stand on a row selected with MessageColumns.
QJsonObject Store::fromRow(const QSqlQuery &q)
{
    QJsonObject m;
    const qint64 id = q.value(0).toLongLong();
    m.insert("id", id);
    m.insert("user_id", q.value(1).isNull() ? QJsonValue() : QJsonValue(q.value(1).toLongLong()));
    m.insert("author", nullable(q.value(2)));
    m.insert("content", q.value(3).toString());
    m.insert("is_zav", q.value(4).toBool());
    m.insert("is_system", q.value(5).toBool());
    m.insert("is_mod", q.value(6).toBool());
    m.insert("is_zavnezeu", q.value(7).toBool());
    m.insert("sticker", nullable(q.value(8)));
    m.insert("image_path", nullable(q.value(9)));
    m.insert("reply_preview", nullable(q.value(10)));
    m.insert("reply_author", nullable(q.value(11)));
    // Costs one more query per message, so a page of 50 messages runs 51.
    m.insert("reactions", reactionsOf(id));
    return m;
}

std::optional<QJsonObject> Store::message(qint64 id)
{
    auto q = run(
        QStringLiteral("SELECT %1 FROM messages WHERE id = ?").arg(QLatin1String(MessageColumns)), { id });
    if (q && q->next())
        return fromRow(*q);
    return std::nullopt;
}

std::optional<QString> Store::roomOfMessage(qint64 id)
{
    auto q = run(QStringLiteral("SELECT room FROM messages WHERE id = ?"), { id });
    if (q && q->next())
        return q->value(0).toString();
    return std::nullopt;
}

QJsonArray Store::page(const QString &room, std::optional<qint64> before, int limit)
{
    // The inner query takes the newest rows below the limit id and the outer one turns them oldest
    // first. With ids 1 to 10, before 8 and limit 3, it picks 7, 6, 5 and returns 5, 6, 7; passing
    // 5 as before then gives 2, 3, 4.
    const QString sql
        = QStringLiteral("SELECT %1 FROM (SELECT * FROM messages WHERE room = ? %2 ORDER BY id DESC "
                         "LIMIT ?) ORDER BY id")
              .arg(QLatin1String(MessageColumns), before ? QStringLiteral("AND id < ?") : QString());
    QVariantList values { room };
    // Bound between room and limit, because its placeholder appears only when before is set.
    if (before)
        values.append(*before);
    values.append(limit);
    QJsonArray result;
    auto q = run(sql, values);
    while (q && q->next())
        result.append(fromRow(*q));
    return result;
}

int Store::messageCount(const QString &room)
{
    auto q = run(QStringLiteral("SELECT COUNT(*) FROM messages WHERE room = ?"), { room });
    return q && q->next() ? q->value(0).toInt() : 0;
}

bool Store::deleteMessage(qint64 id)
{
    auto q = run(QStringLiteral("DELETE FROM messages WHERE id = ?"), { id });
    // False when no such message existed. Its reactions go with it through the cascade.
    return q && q->numRowsAffected() == 1;
}

QJsonObject Store::reactionsOf(qint64 messageId)
{
    QJsonObject counts;
    auto q = run(QStringLiteral("SELECT emoji, COUNT(*) FROM reactions WHERE message_id = ? GROUP BY emoji"),
        { messageId });
    // An emoji nobody uses has no key, so a message without reactions gives an empty object.
    while (q && q->next())
        counts.insert(q->value(0).toString(), q->value(1).toInt());
    return counts;
}

QJsonObject Store::toggleReaction(qint64 messageId, qint64 userId, const QString &emoji)
{
    auto removed
        = run(QStringLiteral("DELETE FROM reactions WHERE message_id = ? AND user_id = ? AND emoji = ?"),
            { messageId, userId, emoji });
    // Zero removed rows means the reaction was not there, so it is added; a failed delete adds
    // nothing. The emoji is part of the key, so one user can hold several different reactions on a
    // message.
    if (removed && removed->numRowsAffected() == 0)
        run(QStringLiteral("INSERT INTO reactions (message_id, user_id, emoji) VALUES (?, ?, ?)"),
            { messageId, userId, emoji });
    return reactionsOf(messageId);
}

void Store::addPing(qint64 userId, const QString &room)
{
    // One statement both creates and increments the row, so two processes adding at once do not
    // lose a count.
    run(QStringLiteral("INSERT INTO pings (user_id, room, count) VALUES (?, ?, 1) "
                       "ON CONFLICT (user_id, room) DO UPDATE SET count = count + 1"),
        { userId, room });
}

int Store::pings(qint64 userId, const QString &room)
{
    auto q = run(QStringLiteral("SELECT count FROM pings WHERE user_id = ? AND room = ?"), { userId, room });
    return q && q->next() ? q->value(0).toInt() : 0;
}

void Store::clearPings(qint64 userId, const QString &room)
{
    // Removing the row reads as 0 in pings(), and the next addPing starts again at 1.
    run(QStringLiteral("DELETE FROM pings WHERE user_id = ? AND room = ?"), { userId, room });
}

} // namespace zav::dev
