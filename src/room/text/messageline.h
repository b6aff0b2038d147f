#pragma once

#include "recordtypes.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

// The rules of one timeline line, the ones its row draws from: who wrote it and how the name is coloured,
// what kind of line it is, how it reads in one line, what its quote shows, whether it mentions the user,
// the counts its reaction labels show, and where a new author group starts.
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

// Whether content mentions one user name; the expression is built once per name, not per message.
class MentionRule
{
public:
    explicit MentionRule(const std::optional<QString> &username = std::nullopt);
    // A null content (the record had none) mentions no one.
    bool matches(const QString &content) const;
    const std::optional<QString> &username() const { return m_username; }

private:
    std::optional<QString> m_username;
    QRegularExpression m_expression;
};

bool mentionsMe(const QString &content, const std::optional<QString> &username);
// Whether a message is meant for the user: it mentions them or answers one of their messages (`authorOf`
// gives the author's user id of a loaded message by its id), and it is neither their own nor a notice.
// Desktop notifications and the room's count of mentions and replies both follow this one rule.
bool forMe(const Message &message, const MentionRule &mention,
    const std::function<std::optional<qint64>(qint64 id)> &authorOf, std::optional<qint64> userId);
NameColour nameColour(const Message &message, std::optional<qint64> userId);
// "Zav" for the persona whatever the author, "?" for no author.
QString authorName(const Message &message);
// System, Sticker, Photo or Text: a notice first, then a named sticker, then a photo path.
Kind kind(const Message &message);
// The text an image stands in for: "[sticker]", "[poză]", or "" for the other kinds.
QString placeholder(Kind kind);
// The message in one line, as a notification shows it: a notice's text, otherwise "author: body" with an
// image read as its placeholder.
QString summary(const Message &message);
// What the quote above an answer shows: the quoted author, ": ", the service's preview; "" for no answer.
QString replyQuote(const Message &message);
// The counts of the palette's emoji, in its order, none below 0: what the row's labels show.
QVariantList reactionCounts(const Message &message, const QStringList &palette);
// Whether `current` starts a new author group after `previous` (nullptr: it is the first line): the user
// id and "is_zav" as sent both decide.
bool startsGroup(const Message *previous, const Message &current);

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
