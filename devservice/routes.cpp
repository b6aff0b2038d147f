// The client's endpoints and the room socket handshake.
#include "service.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrlQuery>

#include <cmath>

namespace zav::dev {

using server::HttpRequest;
using server::HttpResponse;
using server::UpgradeDecision;

namespace {

constexpr int PageSize = 60;
// Compared with QString::size, so it counts UTF-16 units: an emoji outside the basic plane, such
// as 🔥, counts as two.
constexpr int MaxContent = 2000;
// A wrong claim counts against every live code sharing its first digits: after WrongTriesPerPrefix of
// them those codes die, so each code faces at most that many guesses at its neighbourhood, while a
// stranger's typos lock nobody else out. Only a flood reaches the global ceiling.
constexpr int WrongTriesPerPrefix = 5;
// Six-digit codes with a three-digit prefix make 1000 neighbourhoods of 1000 codes each.
constexpr int PrefixLength = 3;
// Counts wrong claims from all clients together, within the sliding window below.
constexpr int WrongCodeCeiling = 100;
constexpr qint64 WrongCodeWindowMs = 60 * 1000;
constexpr int MaxSocketsPerUser = 128;

// The body as a JSON object, or the answer that explains why it is not one.
std::optional<QJsonObject> jsonObject(const HttpRequest &request, Outcome *failure)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(request.body, &error);
    if (error.error != QJsonParseError::NoError) {
        *failure = Outcome::fail(400, QStringLiteral("INVALID_JSON"));
        return std::nullopt;
    }
    // Valid JSON of another shape lands here: the body [1] gives INVALID_BODY, while a truncated
    // {"a": gives INVALID_JSON.
    if (!doc.isObject()) {
        *failure = Outcome::fail(400, QStringLiteral("INVALID_BODY"));
        return std::nullopt;
    }
    return doc.object();
}

// A JSON number that is a whole id; 2^53 keeps it exact in a double.
std::optional<qint64> wholeNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    // Accepts 12 and 12.0, refuses 12.5. The bound also keeps the cast below within the range of
    // qint64.
    if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) > 9007199254740992.0)
        return std::nullopt;
    return qint64(d);
}

// Images returns empty bytes for an unknown name, and that becomes the 404 here.
HttpResponse image(const QByteArray &png)
{
    if (png.isEmpty())
        return HttpResponse::json(404, QJsonObject { { "detail", "IMAGE_NOT_FOUND" } });
    HttpResponse response;
    response.body = png;
    // Clients may keep a picture for a day without asking again, so one redrawn under the same
    // name can stay stale that long. A changed picture is better given a new name.
    response.headers
        = { { "Content-Type", "image/png" }, { "Cache-Control", "private, max-age=86400, immutable" } };
    return response;
}

} // namespace

// A missing header, another scheme, a blank token and an unknown token all give nullopt, so
// callers answer 401 without telling them apart. Both route and upgrade depend on it.
std::optional<User> Service::authenticate(const HttpRequest &request)
{
    const QByteArray header = request.header("authorization");
    if (!header.startsWith("Bearer "))
        return std::nullopt;
    const QByteArray token = header.mid(7).trimmed();
    if (token.isEmpty())
        return std::nullopt;
    return m_store.userForToken(QString::fromLatin1(token));
}

// Status 0 never reaches the client: it only says that raw holds the answer.
void Service::handle(const HttpRequest &request, server::Responder responder)
{
    HttpResponse raw;
    const Outcome outcome = route(request, &raw);
    if (outcome.status == 0)
        responder.send(raw);
    else
        responder.send(HttpResponse::json(outcome.status, outcome.body));
}

// Answers with an Outcome, or with status 0 after filling *raw for answers that are not JSON.
Outcome Service::route(const HttpRequest &request, HttpResponse *raw)
{
    // The path starts with a slash, so the first piece is empty and is dropped:
    // "/group/general/history" becomes group, general, history. A trailing slash adds an empty
    // part, so "/group/rooms/" has three parts and ends in 404.
    const QStringList parts = request.path.split(QChar('/')).mid(1);
    const bool get = request.method == "GET";
    const bool postMethod = request.method == "POST";
    const auto wrongMethod = [] { return Outcome::fail(405, QStringLiteral("METHOD_NOT_ALLOWED")); };

    if (parts.value(0) == QLatin1String("admin") && parts.size() == 2)
        return postMethod ? admin(request, parts[1]) : wrongMethod();
    // Matched ahead of authenticate, because a client has no token until its claim succeeds.
    if (request.path == QLatin1String("/auth/device/claim"))
        return postMethod ? claim(request) : wrongMethod();

    // Paths outside these two families get 404 even without a token. An unknown path under /group
    // gets 401 first, and 404 only once the token is accepted.
    const bool known = (parts.value(0) == QLatin1String("group") && parts.size() >= 2)
        || (parts.value(0) == QLatin1String("stickers") && parts.value(1) == QLatin1String("img")
            && parts.size() == 3);
    if (!known)
        return Outcome::fail(404, QStringLiteral("NOT_FOUND"));
    const auto user = authenticate(request);
    if (!user)
        return Outcome::fail(401, QStringLiteral("NOT_AUTHENTICATED"));

    if (parts[0] == QLatin1String("stickers")) {
        if (!get)
            return wrongMethod();
        *raw = image(m_images.sticker(parts[2]));
        return Outcome { 0, {} };
    }
    // Has to come before the room routes, and so reserves the name: "/group/photo/history" asks
    // for a photo called history, not for the history of a room called photo.
    if (parts[1] == QLatin1String("photo") && parts.size() == 3) {
        if (!get)
            return wrongMethod();
        *raw = image(m_images.photo(parts[2]));
        return Outcome { 0, {} };
    }
    if (parts.size() == 2 && parts[1] == QLatin1String("rooms"))
        return get ? roomList(*user) : wrongMethod();
    if (parts.size() == 2 && parts[1] == QLatin1String("react"))
        return postMethod ? reactRoute(*user, request) : wrongMethod();
    if (parts.size() == 3 && parts[2] == QLatin1String("history"))
        return get ? history(*user, parts[1], request.query) : wrongMethod();
    if (parts.size() == 3 && parts[2] == QLatin1String("post"))
        return postMethod ? post(*user, parts[1], request) : wrongMethod();
    if (parts.size() == 4 && parts[2] == QLatin1String("pings") && parts[3] == QLatin1String("seen"))
        return postMethod ? seen(*user, parts[1]) : wrongMethod();
    return Outcome::fail(404, QStringLiteral("NOT_FOUND"));
}

// Trades a pairing code for a device token. A body that is not an object with a string code is
// refused before anything is counted; a string that is not six digits counts only towards the
// ceiling; six wrong digits count towards the ceiling and their prefix.
Outcome Service::claim(const HttpRequest &request)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Expired entries go first, so the ceiling covers only the last 60 seconds. Refused calls are
    // not added, so a client that keeps trying does not prolong the block.
    m_wrongCodes.removeIf([now](qint64 at) { return now - at >= WrongCodeWindowMs; });
    if (m_wrongCodes.size() >= WrongCodeCeiling)
        return Outcome::fail(429, QStringLiteral("RATE_LIMITED"));

    Outcome failure;
    const auto body = jsonObject(request, &failure);
    if (!body)
        return failure;
    const QJsonValue code = body->value("code");
    if (!code.isString())
        return Outcome::fail(400, QStringLiteral("INVALID_BODY"));
    static const QRegularExpression sixDigits(QStringLiteral("^[0-9]{6}$"));
    // Strings of any other shape never reach the database.
    const auto userId
        = sixDigits.match(code.toString()).hasMatch() ? m_store.takeCode(code.toString(), now) : std::nullopt;
    // A code whose user cannot be found is treated as a wrong code.
    const auto user = userId ? m_store.userById(*userId) : std::nullopt;
    if (!user) {
        m_wrongCodes.append(now);
        if (sixDigits.match(code.toString()).hasMatch()) {
            const qint64 window = m_wrongPrefixWindowMs;
            const auto stale = [now, window](qint64 at) { return now - at >= window; };
            // Sweeps all prefixes, not only the current one, so that prefixes tried once do not
            // pile up in the hash.
            m_wrongByPrefix.removeIf([&stale](QHash<QString, QList<qint64>>::iterator it) {
                it->removeIf(stale);
                return it->isEmpty();
            });
            const QString prefix = code.toString().first(PrefixLength);
            // Creates an empty list for a new prefix. The reference is invalid after the remove
            // below, so it must not be used past that point.
            QList<qint64> &times = m_wrongByPrefix[prefix];
            times.append(now);
            // With 123 as prefix, the fifth wrong claim inside the window drops the live codes
            // starting with 123. The counter goes with them, so the next miss there counts as the
            // first again.
            if (times.size() >= WrongTriesPerPrefix) {
                m_store.dropCodesWithPrefix(prefix);
                m_wrongByPrefix.remove(prefix);
            }
        }
        return Outcome::fail(400, QStringLiteral("INVALID_CODE"));
    }
    return Outcome::ok(QJsonObject {
        { "token", m_store.issueToken(user->id) }, { "user_id", user->id }, { "username", user->name } });
}

// Locked rooms are listed with their flag instead of being left out; history, post, reactRoute and
// upgrade are what refuse them.
Outcome Service::roomList(const User &user)
{
    QJsonArray rooms;
    for (const Room &room : m_store.rooms()) {
        rooms.append(QJsonObject { { "slug", room.slug }, { "name_ro", room.name }, { "locked", room.locked },
            { "pings", m_store.pings(user.id, room.slug) }, { "online", online(room.slug) } });
    }
    return Outcome::ok(
        QJsonObject { { "rooms", rooms }, { "reactions", QJsonArray::fromStringList(reactionPalette()) } });
}

// The user is unnamed because the answer does not depend on it: a banned user can still read.
Outcome Service::history(const User &, const QString &slug, const QString &query)
{
    const auto room = m_store.room(slug);
    if (!room)
        return Outcome::fail(404, QStringLiteral("ROOM_NOT_FOUND"));
    if (room->locked)
        return Outcome::fail(403, QStringLiteral("ROOM_LOCKED"));
    std::optional<qint64> before;
    const QUrlQuery params(query);
    // An absent parameter leaves before unset, but a present and unreadable one is an error:
    // "?before=" and "?before=abc" both give 400.
    if (params.hasQueryItem(QStringLiteral("before"))) {
        bool ok = false;
        const qint64 id = params.queryItemValue(QStringLiteral("before")).toLongLong(&ok);
        if (!ok)
            return Outcome::fail(400, QStringLiteral("INVALID_BEFORE"));
        before = id;
    }
    return Outcome::ok(QJsonObject { { "messages", m_store.page(slug, before, PageSize) } });
}

// The order of checks decides which error a client sees: room, body shape, ban, room rules, then
// the text. A banned user sending a malformed body gets 400, not 403.
Outcome Service::post(const User &user, const QString &slug, const HttpRequest &request)
{
    const auto room = m_store.room(slug);
    if (!room)
        return Outcome::fail(404, QStringLiteral("ROOM_NOT_FOUND"));
    Outcome failure;
    const auto body = jsonObject(request, &failure);
    if (!body)
        return failure;
    const QJsonValue content = body->value("content");
    const QJsonValue replyValue = body->value("reply_to");
    std::optional<qint64> replyTo;
    if (!content.isString())
        return Outcome::fail(400, QStringLiteral("INVALID_BODY"));
    // An explicit null means the same as leaving reply_to out. Whether the id belongs to a message
    // is not checked here.
    if (!replyValue.isUndefined() && !replyValue.isNull()) {
        replyTo = wholeNumber(replyValue);
        if (!replyTo)
            return Outcome::fail(400, QStringLiteral("INVALID_BODY"));
    }
    if (user.banned)
        return Outcome::fail(403, QStringLiteral("BANNED"));
    if (room->locked)
        return Outcome::fail(403, QStringLiteral("ROOM_LOCKED"));
    if (room->stickerOnly)
        return Outcome::fail(403, QStringLiteral("STICKERSHOP_IMAGE_ONLY"));
    // Trimmed before both tests, so a message of spaces is empty and surrounding blanks do not
    // count towards the length. The trimmed text is what gets published.
    const QString text = content.toString().trimmed();
    if (text.isEmpty())
        return Outcome::fail(400, QStringLiteral("EMPTY_MESSAGE"));
    if (text.size() > MaxContent)
        return Outcome::fail(400, QStringLiteral("MESSAGE_TOO_LONG"));
    const Outcome published = publish(*room, user, text, replyTo);
    // Only the id goes back to the sender, whatever else publish put in its body.
    return published.failed() ? published : Outcome::ok(QJsonObject { { "id", published.body["id"] } });
}

Outcome Service::reactRoute(const User &user, const HttpRequest &request)
{
    Outcome failure;
    const auto body = jsonObject(request, &failure);
    if (!body)
        return failure;
    // A missing message_id is undefined, not a number, so it also becomes nullopt and ends in the
    // 400 below.
    const auto messageId = wholeNumber(body->value("message_id"));
    const QJsonValue emoji = body->value("emoji");
    if (!messageId || !emoji.isString())
        return Outcome::fail(400, QStringLiteral("INVALID_BODY"));
    if (user.banned)
        return Outcome::fail(403, QStringLiteral("BANNED"));
    // The request names only the message, so its room is looked up for the lock check. A missing
    // message and a missing room give the same 404.
    const auto slug = m_store.roomOfMessage(*messageId);
    const auto room = slug ? m_store.room(*slug) : std::nullopt;
    if (!room)
        return Outcome::fail(404, QStringLiteral("MESSAGE_NOT_FOUND"));
    if (room->locked)
        return Outcome::fail(403, QStringLiteral("ROOM_LOCKED"));
    return react(user, *messageId, emoji.toString());
}

// Needs only an existing room: neither a ban nor a lock stops a user from clearing their pings.
Outcome Service::seen(const User &user, const QString &slug)
{
    if (!m_store.room(slug))
        return Outcome::fail(404, QStringLiteral("ROOM_NOT_FOUND"));
    m_store.clearPings(user.id, slug);
    return Outcome::ok();
}

// Decides on "/group/ws/SLUG" before a socket is opened. These requests do not pass through route,
// so the path split and the token check are repeated. A ban is not looked at, because it concerns
// writing and not listening.
UpgradeDecision Service::upgrade(const HttpRequest &request)
{
    const QStringList parts = request.path.split(QChar('/')).mid(1);
    if (parts.size() != 3 || parts[0] != QLatin1String("group") || parts[1] != QLatin1String("ws"))
        return UpgradeDecision::refuse(HttpResponse::json(404, QJsonObject { { "detail", "NOT_FOUND" } }));
    const auto user = authenticate(request);
    if (!user)
        return UpgradeDecision::refuse(
            HttpResponse::json(401, QJsonObject { { "detail", "NOT_AUTHENTICATED" } }));
    // Counted per user across rooms and checked before the room: with 128 sockets open, the next
    // attempt gets 429 even for an unknown slug.
    if (socketsOf(user->id).size() >= MaxSocketsPerUser)
        return UpgradeDecision::refuse(
            HttpResponse::json(429, QJsonObject { { "detail", "TOO_MANY_SOCKETS" } }));
    const auto room = m_store.room(parts[2]);
    if (!room)
        return UpgradeDecision::refuse(
            HttpResponse::json(404, QJsonObject { { "detail", "ROOM_NOT_FOUND" } }));
    if (room->locked)
        return UpgradeDecision::refuse(HttpResponse::json(403, QJsonObject { { "detail", "ROOM_LOCKED" } }));
    return UpgradeDecision::accept();
}

} // namespace zav::dev
