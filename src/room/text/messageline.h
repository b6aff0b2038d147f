#pragma once

#include <QColor>
#include <QFont>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The pure rules of one timeline line: who wrote it and how the name is coloured, what kind of line it is,
// how it reads in one line, whether it mentions the user, which reaction labels it carries, and where a
// new author group starts.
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

// What a timeline row draws. Every rule that differs between them (which parts a row builds, an image's
// box, the text standing in for it) follows from this one value.
enum class Kind
{
    Top, // the indicator of older history above the first record
    System,
    Text,
    Sticker,
    Photo
};
Q_ENUM_NS(Kind)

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
// System, Sticker, Photo or Text: a notice first, then a named sticker, then a photo path.
Kind kind(const QJsonObject &message);
// The text an image stands in for: "[sticker]", "[poză]", or "" for the other kinds.
QString placeholder(Kind kind);
// The message in one line, "author: body", an image read as its placeholder: for notifications and the
// row's accessible name.
QString summary(const QJsonObject &message);
QList<ReactionLabel> reactionLabels(const QJsonObject &message, const QStringList &palette);

// Who a line's author group belongs to: the user id and the "is_zav" member as sent (absent equals only
// absent, other values compare by value), packed so that a timeline keeps it without the record.
struct GroupKey
{
    std::optional<qint64> userId;
    quint32 zav = 0;
    bool operator==(const GroupKey &) const = default;
};
GroupKey groupKey(const QJsonObject &message);
// Whether `current` starts a new author group after `previous` (nullptr: it is the first line).
bool startsGroup(const QJsonObject *previous, const QJsonObject &current);
// Absent (missing or null) equals only absent; numbers compare by value.
bool sameValue(const QJsonValue &a, const QJsonValue &b);

// `text` as one line of rich markup no wider than `width` in `font`: line breaks read as spaces, web
// addresses are links (their colour `linkColour`) and emoji take the colour font, as the message body has
// them. Rich text cannot elide, so a line too wide comes cut at a character boundary and ends in "…"; a
// link cut there keeps its whole target. The markup comes from the one escaping path (links::alwaysMarkup).
QString oneLineMarkup(const QString &text, const QFont &font, qreal width, const QColor &linkColour);

// The rules above that QML reads, as LineRules.placeholder(Line.Photo) and so on.
class LineRules : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE static QString placeholder(int kind) { return line::placeholder(Kind(kind)); }
    Q_INVOKABLE static QString oneLineMarkup(
        const QString &text, const QFont &font, qreal width, const QColor &linkColour)
    {
        return line::oneLineMarkup(text, font, width, linkColour);
    }
};

} // namespace zav::line
