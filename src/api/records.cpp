/*
 * Turns the service's JSON into the client's own values: messages, rooms, the room list and live
 * frames. Small readers each settle one member, telling an absent or null one from one of the
 * wrong type where that matters, and the larger functions build on them. How bad input ends
 * depends on the level: a malformed room list throws ShapeError, a malformed message or reaction
 * set gives nullopt, and an unusable live frame becomes Ignored. The setters of Message at the top
 * keep its packed ids and sorted reactions consistent. Nothing is remembered between calls.
 */
#include "records.h"

#include "apierror.h"
#include "inputlimits.h"

#include <QJsonDocument>

#include <algorithm>
#include <cmath>

namespace zav {

using namespace Qt::Literals::StringLiterals;

void Message::setId(std::optional<qint64> id)
{
    // The flag alone tells absence: a missing id stores 0 too, so an id of 0 sent by the service
    // stays distinct from none.
    m_hasId = id.has_value();
    m_id = id.value_or(0);
}

void Message::setUserId(std::optional<qint64> id)
{
    m_hasUserId = id.has_value();
    m_userId = id.value_or(0);
}

void Message::setReplyTo(std::optional<qint64> id)
{
    m_hasReplyTo = id.has_value();
    m_replyTo = id.value_or(0);
}

qint64 Message::reactionCount(const QString &emoji) const
{
    // Binary search, valid only because setReactions() sorts with this same comparison; an emoji
    // nobody used counts as 0.
    const auto it = std::lower_bound(m_reactions.cbegin(), m_reactions.cend(), emoji,
        [](const Reaction &r, const QString &e) { return r.emoji < e; });
    return it != m_reactions.cend() && it->emoji == emoji ? it->count : 0;
}

void Message::setReactions(QList<Reaction> reactions)
{
    std::sort(reactions.begin(), reactions.end(),
        [](const Reaction &a, const Reaction &b) { return a.emoji < b.emoji; });
    m_reactions = std::move(reactions);
}

namespace records {

bool absent(const QJsonObject &o, QLatin1StringView key)
{
    const auto v = o.value(key);
    return v.isUndefined() || v.isNull();
}

bool flag(const QJsonObject &o, QLatin1StringView key)
{
    const auto v = o.value(key);
    // Strict on type: the number 1 or the string "true" reads as false, just like a missing
    // member.
    return v.isBool() && v.toBool();
}

std::optional<qint64> asInteger(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // 2^53: beyond it a double no longer tells neighbouring integers apart.
    constexpr double exact = 9007199254740992.0;
    // 12.0 gives 12, while 12.5 gives nothing. The range test also keeps the cast below defined,
    // since converting a double too large for qint64 is undefined behaviour.
    if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > exact)
        return std::nullopt;
    return qint64(d);
}

std::optional<qint64> integer(const QJsonObject &o, QLatin1StringView key)
{
    return asInteger(o.value(key));
}

std::optional<QString> text(const QJsonObject &o, QLatin1StringView key)
{
    const auto v = o.value(key);
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

std::optional<double> number(const QJsonObject &o, QLatin1StringView key)
{
    const auto v = o.value(key);
    if (!v.isDouble() || !std::isfinite(v.toDouble()))
        return std::nullopt;
    return v.toDouble();
}

qint64 count(const QJsonObject &o, QLatin1StringView key)
{
    return count(o.value(key));
}

qint64 count(const QJsonValue &v)
{
    // Unlike integer(), this never refuses: a value that is not a number counts as 0, 2.9 becomes
    // 2, and negative numbers stay negative.
    if (!v.isDouble() || !std::isfinite(v.toDouble()))
        return 0;
    const double n = v.toDouble();
    // Counts beyond what a 64-bit integer holds are nonsense; clamp rather than overflow.
    constexpr double limit = 9.2e18;
    if (n >= limit)
        return qint64(limit);
    if (n <= -limit)
        return -qint64(limit);
    return qint64(std::trunc(n));
}

namespace {

bool isAbsent(const QJsonValue &v)
{
    return v.isUndefined() || v.isNull();
}

// "is_zav" packed for comparing neighbours by the value sent.
quint32 zavValue(const QJsonValue &zav)
{
    // Missing and null share 0, so neighbours that differ only in that compare equal; false is 1
    // and true is 2.
    if (isAbsent(zav))
        return 0;
    if (zav.isBool())
        return zav.toBool() ? 2 : 1;
    // Anything else a service may send compares by type and value; the top bit keeps it apart from the
    // three values above.
    return quint32(qHash(textForm(zav), size_t(zav.type()))) | 0x80000000u;
}

// An absent id, an integer one, or nullopt inside for a value that is neither.
std::optional<std::optional<qint64>> idMember(const QJsonObject &o, QLatin1StringView key)
{
    const QJsonValue v = o.value(key);
    // The inner type is spelled out because a bare std::nullopt here would empty the outer
    // optional and so mean "refused". A null id yields a filled outer with an empty inner; the
    // string "7" yields an empty outer.
    if (isAbsent(v))
        return std::optional<qint64>();
    if (const auto id = asInteger(v))
        return id;
    return std::nullopt;
}

} // namespace

std::optional<QList<Reaction>> reactions(const QJsonValue &v)
{
    if (isAbsent(v))
        return QList<Reaction>();
    if (!v.isObject())
        return std::nullopt;
    const QJsonObject counts = v.toObject();
    QList<Reaction> out;
    out.reserve(counts.size());
    for (auto it = counts.begin(); it != counts.end(); ++it) {
        // A null count is kept as an entry of 0, but a count of any other non-number type refuses
        // the whole set, and message() then refuses the record with it.
        if (!isAbsent(it.value()) && !it.value().isDouble())
            return std::nullopt;
        out.append({ it.key(), count(it.value()) });
    }
    return out;
}

std::optional<Message> message(const QJsonObject &m)
{
    Message out;
    const auto id = idMember(m, "id"_L1);
    const auto userId = idMember(m, "user_id"_L1);
    // Only ids of the wrong type refuse the record here; a missing id passes, and liveFrame()
    // makes its own stricter demand.
    if (!id || !userId)
        return std::nullopt;
    out.setId(*id);
    out.setUserId(*userId);
    QString sticker, imagePath;
    const std::pair<QLatin1StringView, QString *> texts[] = { { "author"_L1, &out.author },
        { "content"_L1, &out.content }, { "sticker"_L1, &sticker }, { "image_path"_L1, &imagePath },
        { "reply_preview"_L1, &out.replyPreview }, { "reply_author"_L1, &out.replyAuthor } };
    // An absent text leaves its field empty, while a number or any other non-string refuses the
    // whole record.
    for (const auto &[key, field] : texts) {
        const QJsonValue v = m.value(key);
        if (v.isString())
            *field = v.toString();
        else if (!isAbsent(v))
            return std::nullopt;
    }
    auto counts = reactions(m.value("reactions"_L1));
    if (!counts)
        return std::nullopt;
    out.setReactions(std::move(*counts));
    // A reply is recognised by its preview being a string, even an empty one. A reply_to of the
    // wrong type merely counts as absent, unlike the two ids above.
    out.hasReply = m.value("reply_preview"_L1).isString();
    out.setReplyTo(integer(m, "reply_to"_L1));
    const QJsonValue zav = m.value("is_zav"_L1);
    out.zavValue = zavValue(zav);
    out.isZav = zav.isBool() && zav.toBool();
    out.isSystem = flag(m, "is_system"_L1);
    out.isMod = flag(m, "is_mod"_L1);
    out.isZavnezeu = flag(m, "is_zavnezeu"_L1);
    // A sticker wins when both are sent, and an empty string counts as not sent; with neither,
    // body keeps its default.
    if (!sticker.isEmpty()) {
        out.body = Message::Body::Sticker;
        out.image = std::move(sticker);
    } else if (!imagePath.isEmpty()) {
        out.body = Message::Body::Photo;
        out.image = std::move(imagePath);
    }
    return out;
}

Room room(const QJsonValue &v)
{
    // A value that is not an object becomes an empty one, so the result is a room with hasSlug
    // false rather than an error.
    const QJsonObject o = v.toObject();
    Room r;
    const auto slug = text(o, "slug"_L1);
    r.hasSlug = slug.has_value();
    r.slug = slug.value_or(QString());
    r.name = absent(o, "name_ro"_L1) ? r.slug : textForm(o.value("name_ro"_L1));
    r.locked = flag(o, "locked"_L1);
    r.pings = count(o, "pings"_L1);
    r.online = count(o, "online"_L1);
    return r;
}

RoomList roomList(const std::optional<QJsonValue> &answer)
{
    if (!answer || !answer->isObject())
        throw ShapeError("room list is not an object");
    const QJsonObject o = answer->toObject();
    const QJsonValue rooms = o.value("rooms"_L1);
    // A missing or null list passes and yields no rooms, since toArray() gives an empty array for
    // it.
    if (!isAbsent(rooms) && !rooms.isArray())
        throw ShapeError("room list without a list of rooms");
    const QJsonValue palette = o.value("reactions"_L1);
    if (!isAbsent(palette) && !palette.isArray())
        throw ShapeError("reactions is not a list");
    RoomList list;
    const QJsonArray all = rooms.toArray();
    list.rooms.reserve(all.size());
    for (const auto &r : all)
        list.rooms.append(room(r));
    // An empty list that was sent is still assigned; a missing or null one leaves the palette as
    // RoomList made it.
    if (palette.isArray()) {
        const QJsonArray emoji = palette.toArray();
        QStringList kept;
        for (qsizetype i = 0; i < emoji.size() && i < limits::paletteEntries; ++i)
            kept.append(textForm(emoji.at(i)));
        list.palette = kept;
    }
    return list;
}

LiveFrame liveFrame(QStringView text)
{
    QJsonParseError error;
    const auto doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return frames::Ignored {};
    const QJsonObject frame = doc.object();
    // Read as a string (empty for any other type): a QJsonValue compared with a literal builds a JSON
    // value from the literal each time.
    const QString type = frame.value("type"_L1).toString();
    if (type == "message"_L1) {
        // A live message must be one the timeline can tell apart from those it shows.
        if (!integer(frame, "id"_L1))
            return frames::Ignored {};
        if (auto m = message(frame))
            return std::move(*m);
    } else if (type == "delete"_L1) {
        // A missing id is passed on as an empty one; an id of the wrong type falls through to
        // Ignored at the end.
        if (const auto id = idMember(frame, "id"_L1))
            return frames::Deleted { *id };
    } else if (type == "reaction"_L1) {
        const QJsonValue counts = frame.value("reactions"_L1);
        const auto id = idMember(frame, "message_id"_L1);
        // The object test comes first because reactions() reads a missing value as an empty set,
        // which would turn a frame without counts into "no reactions left".
        if (!counts.isObject() || !id)
            return frames::Ignored {};
        if (auto r = reactions(counts))
            return frames::Reacted { *id, std::move(*r) };
    } else if (type == "banned"_L1) {
        return frames::Banned {};
    }
    return frames::Ignored {};
}

QString textForm(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const auto i = asInteger(v);
        // 5.0 is written "5"; other numbers get 17 significant digits, enough that two different
        // doubles never share a text.
        return i ? QString::number(*i) : QString::number(v.toDouble(), 'g', 17);
    }
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    default:
        return QStringLiteral("null");
    }
}

} // namespace records

} // namespace zav
