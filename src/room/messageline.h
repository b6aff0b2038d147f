#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The pure rules of one timeline line: who wrote it and how the name is coloured, what the body is,
// whether it mentions the user, which reaction labels it carries, and where a new author group starts.
namespace zav::line {

Q_NAMESPACE
// Read in QML as Line.Zav, Line.Text and so on.
QML_NAMED_ELEMENT(Line)

enum class NameColour
{
    Zav,
    Own,
    Other
};
Q_ENUM_NS(NameColour)

enum class BodyKind
{
    Sticker,
    Photo,
    Text
};
Q_ENUM_NS(BodyKind)

struct ReactionLabel
{
    QString emoji;
    qint64 count = 0;
    bool counted() const { return count > 0; }
    // "🔥 3" when counted, the emoji alone otherwise: how the label reads.
    QString text() const;
};

// Whether content mentions one user name; the expression is built once per name, not per message.
class MentionRule
{
public:
    explicit MentionRule(const std::optional<QString> &username = std::nullopt);
    bool matches(const QJsonValue &content) const;
    const std::optional<QString> &username() const { return m_username; }

private:
    std::optional<QString> m_username;
    QRegularExpression m_expression;
};

bool mentionsMe(const QJsonValue &content, const std::optional<QString> &username);
NameColour nameColour(const QJsonObject &message, std::optional<qint64> userId);
QString authorName(const QJsonObject &message);
BodyKind bodyKind(const QJsonObject &message);
QList<ReactionLabel> reactionLabels(const QJsonObject &message, const QStringList &palette);
QString replyPreview(const QJsonObject &message);
// Whether `current` starts a new author group after `previous` (nullptr: it is the first line).
bool startsGroup(const QJsonObject *previous, const QJsonObject &current);
// Absent (missing or null) equals only absent; numbers compare by value.
bool sameValue(const QJsonValue &a, const QJsonValue &b);

// Whether every member this client reads has the type it expects (or is absent; a live message must
// also carry its id): a record that fails
// this is dropped whole rather than half-drawn. Flags are exempt: anything but true reads as unset.
bool wellFormed(const QJsonObject &message);

} // namespace zav::line
