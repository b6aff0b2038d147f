#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The pure rules of one timeline line: who wrote it and how the name is coloured, what the body is,
// whether it mentions the user, which reaction labels it carries, and where a new author group starts.
namespace zav::line {

enum class NameColour
{
    Zav,
    Own,
    Other
};
enum class BodyKind
{
    Sticker,
    Photo,
    Text
};

struct ReactionLabel
{
    QString emoji;
    qint64 count = 0;
    // "🔥 3" when counted, the emoji alone otherwise.
    QString text;
    bool counted() const { return count > 0; }
};

bool mentionsMe(const QJsonValue &content, const std::optional<QString> &username);
NameColour nameColour(const QJsonObject &message, std::optional<qint64> userId);
QString authorName(const QJsonObject &message);
BodyKind bodyKind(const QJsonObject &message);
QList<ReactionLabel> reactionLabels(const QJsonObject &message, const QStringList &palette);
QString replyPreview(const QJsonObject &message);
// Whether `current` starts a new author group after `previous` (nullptr: it is the first line).
bool startsGroup(const QJsonObject *previous, const QJsonObject &current);

// Whether every member this client reads has the type it expects (or is absent; a live message must
// also carry its id): a record that fails
// this is dropped whole rather than half-drawn. Flags are exempt: anything but true reads as unset.
bool wellFormed(const QJsonObject &message);

} // namespace zav::line
