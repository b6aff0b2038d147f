#pragma once

#include "recordtypes.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringView>

#include <optional>

namespace zav {

// Reading rules for the service's records: a missing member and a null one are both absent, a flag is set
// only by JSON true. Only this edge reads JSON by key; the rest of the client takes the types above.
namespace records {

bool absent(const QJsonObject &o, QLatin1StringView key);
bool flag(const QJsonObject &o, QLatin1StringView key);

// A JSON number with no fractional part that a 64-bit integer holds exactly; anything else is nullopt.
std::optional<qint64> asInteger(const QJsonValue &v);
std::optional<qint64> integer(const QJsonObject &o, QLatin1StringView key);
// A JSON string; nullopt for absent or any other type.
std::optional<QString> text(const QJsonObject &o, QLatin1StringView key);
// A number's value (integers and fractions), nullopt otherwise.
std::optional<double> number(const QJsonObject &o, QLatin1StringView key);

// The integer part of a count ("pings", "online"); absent or not a number counts as 0.
qint64 count(const QJsonObject &o, QLatin1StringView key);
qint64 count(const QJsonValue &v);

// A message record as the service promises it: "id" and "user_id" absent or integers; "author",
// "content", "sticker", "image_path", "reply_preview" and "reply_author" absent or strings; "reactions"
// absent or an object of absent-or-number counts. Unknown members are allowed, and a "reply_to" that is
// not an integer reads as absent. nullopt for any other shape.
std::optional<Message> message(const QJsonObject &m);
// "reactions" as a message carries it; nullopt when it is neither absent nor an object of numbers.
std::optional<QList<Reaction>> reactions(const QJsonValue &v);

// A room record (anything but an object reads as one with no members).
Room room(const QJsonValue &v);
// The room-list answer; ShapeError when it is not an object or "rooms" or "reactions" is not a list. The
// palette keeps its first limits::paletteEntries entries.
RoomList roomList(const std::optional<QJsonValue> &answer);

// One text frame of the room socket.
LiveFrame liveFrame(QStringView text);

// The text form of any JSON value: a string unchanged, everything else as compact JSON.
QString textForm(const QJsonValue &v);

} // namespace records

} // namespace zav
