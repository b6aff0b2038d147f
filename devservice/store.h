#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <optional>

class QSqlQuery;

namespace zav::dev {

struct User
{
    qint64 id = 0;
    QString name;
    bool isMod = false;
    bool isZavnezeu = false;
    bool isZav = false;
    bool banned = false;
};

struct Room
{
    QString slug;
    QString name;
    bool locked = false;
    bool stickerOnly = false;
};

// A message as it is written; the store fills in id and the reply preview.
struct NewMessage
{
    QString room;
    std::optional<qint64> userId;
    QString author;
    QString content;
    bool isSystem = false;
    bool isZav = false;
    bool isMod = false;
    bool isZavnezeu = false;
    QString sticker;
    QString imagePath;
    std::optional<qint64> replyTo;

    // A member's message: Zav's messages carry Zav's name whatever the account is called.
    static NewMessage by(const User &author, const QString &room, const QString &content,
        std::optional<qint64> replyTo = std::nullopt, const QString &sticker = {},
        const QString &imagePath = {})
    {
        NewMessage m;
        m.room = room;
        m.userId = author.id;
        m.author = author.isZav ? QStringLiteral("Zav") : author.name;
        m.content = content;
        m.isZav = author.isZav;
        m.isMod = author.isMod;
        m.isZavnezeu = author.isZavnezeu;
        m.sticker = sticker;
        m.imagePath = imagePath;
        m.replyTo = replyTo;
        return m;
    }
};

// Everything the service keeps, in one SQLite file. Two processes may open it at once (the service and
// a command run beside it), so writes wait for each other instead of failing.
class Store
{
public:
    Store();
    ~Store();
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    bool open(const QString &file, QString *error);
    bool hasRooms();
    bool begin();
    bool commit();
    void rollback();

    // Users. Names are unique regardless of letter case.
    std::optional<User> userById(qint64 id);
    std::optional<User> userByName(const QString &name);
    User ensureUser(const QString &name);
    User addUser(const User &user);
    QList<User> users();
    void setBanned(qint64 userId, bool banned);

    // Device tokens; only their hashes are stored.
    QString issueToken(qint64 userId);
    std::optional<User> userForToken(const QString &token);
    int revokeTokens(qint64 userId);

    // Pairing codes, one use each.
    bool addCode(const QString &code, qint64 userId, qint64 expiresAtMs);
    std::optional<qint64> takeCode(const QString &code, qint64 nowMs);
    // prefix: digits only.
    void dropCodesWithPrefix(const QString &prefix);

    QList<Room> rooms();
    std::optional<Room> room(const QString &slug);
    void addRoom(const Room &room, int position);

    // Returns the stored message as the service sends it, or nothing when the reply target is not in the
    // same room.
    std::optional<QJsonObject> addMessage(const NewMessage &message, qint64 createdMs);
    std::optional<QJsonObject> message(qint64 id);
    std::optional<QString> roomOfMessage(qint64 id);
    // Up to limit messages of the room, before the given id when set, oldest first.
    QJsonArray page(const QString &room, std::optional<qint64> before, int limit);
    int messageCount(const QString &room);
    bool deleteMessage(qint64 id);

    // Adds the user's reaction, or takes it back when it was there; returns the new counts.
    QJsonObject toggleReaction(qint64 messageId, qint64 userId, const QString &emoji);

    void addPing(qint64 userId, const QString &room);
    int pings(qint64 userId, const QString &room);
    void clearPings(qint64 userId, const QString &room);

private:
    std::optional<QSqlQuery> run(const QString &sql, const QVariantList &values = {});
    QJsonObject reactionsOf(qint64 messageId);
    QJsonObject fromRow(const QSqlQuery &query);

    QString m_connection;
    QSqlDatabase m_db;
};

} // namespace zav::dev
