#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// The service's records as the client keeps them, read from JSON once where they arrive (records.h).
namespace zav {

// One reaction of a message: the emoji and the integer part of its count (0 for an absent one).
struct Reaction
{
    QString emoji;
    qint64 count = 0;
    bool operator==(const Reaction &) const = default;
};

// A message record, read once where it arrives. A text the record has not is a null string, which holds
// no memory; the ids are packed beside their flags, since a room holds thousands of these.
struct Message
{
    // What the body is when the record is not a system notice: a named sticker wins over a photo path.
    enum class Body : quint8
    {
        Text,
        Sticker,
        Photo
    };

    std::optional<qint64> id() const { return m_hasId ? std::optional(m_id) : std::nullopt; }
    std::optional<qint64> userId() const { return m_hasUserId ? std::optional(m_userId) : std::nullopt; }
    // The message this one answers ("reply_to"), when the service said.
    std::optional<qint64> replyTo() const { return m_hasReplyTo ? std::optional(m_replyTo) : std::nullopt; }
    void setId(std::optional<qint64> id);
    void setUserId(std::optional<qint64> id);
    void setReplyTo(std::optional<qint64> id);

    // The count given for `emoji`; 0 when it has none.
    qint64 reactionCount(const QString &emoji) const;
    // The counts, sorted by emoji so that a lookup need not walk them.
    const QList<Reaction> &reactions() const { return m_reactions; }
    void setReactions(QList<Reaction> reactions);

    QString author;
    QString content;
    // The sticker's name or the photo's path, as `body` says.
    QString image;
    // Present for an answer to another message: the service's quote of it and that message's author.
    QString replyPreview;
    QString replyAuthor;
    // "is_zav" as sent, for grouping neighbours, where absent and false differ: 0 absent, 1 false, 2 true,
    // anything else a hash of its type and value with the top bit set.
    quint32 zavValue = 0;
    Body body = Body::Text;
    bool isZav = false;
    bool isSystem = false;
    bool isMod = false;
    bool isZavnezeu = false;
    bool hasReply = false;

    bool operator==(const Message &) const = default;

private:
    // The flags first, in the padding after those above.
    bool m_hasId = false;
    bool m_hasUserId = false;
    bool m_hasReplyTo = false;
    QList<Reaction> m_reactions;
    qint64 m_id = 0;
    qint64 m_userId = 0;
    qint64 m_replyTo = 0;
};

// A room of the room list, read once where it arrives.
struct Room
{
    QString slug;
    bool hasSlug = false; // a record without a text slug is listed but cannot be opened
    // "name_ro" in its text form, the slug when absent.
    QString name;
    bool locked = false;
    qint64 pings = 0;
    qint64 online = 0;
    bool operator==(const Room &) const = default;
};

// The room-list answer: the rooms in the service's order, and the reaction palette when it sent one.
struct RoomList
{
    QList<Room> rooms;
    std::optional<QStringList> palette;
};

// What a live frame says. A frame that says nothing this client reads (not JSON, another type, a message
// without an integer id, members of the wrong type) is Ignored.
namespace frames {

struct Ignored
{
};
// Every shown message with this id goes; an absent id means the messages that have none.
struct Deleted
{
    std::optional<qint64> id;
};
// The first shown message with this id (absent: the first without one) now has exactly these counts.
struct Reacted
{
    std::optional<qint64> messageId;
    QList<Reaction> reactions;
};
struct Banned
{
};

} // namespace frames

using LiveFrame = std::variant<frames::Ignored, Message, frames::Deleted, frames::Reacted, frames::Banned>;

} // namespace zav
