/*
 * Works out what one timeline line shows from its JSON record, using free functions that keep
 * nothing between calls. MentionRule is the exception: it holds an expression compiled for one
 * user name. Missing and null members are treated alike through isAbsent, which sameValue and
 * wellFormed both rest on. wellFormed checks a record's types, while the functions that read
 * names, bodies and replies have their own fallback for an absent member.
 */
#include "messageline.h"

#include "records.h"

#include <QRegularExpression>

namespace zav::line {

using namespace Qt::Literals::StringLiterals;

namespace {

bool isAbsent(const QJsonValue &v)
{
    return v.isUndefined() || v.isNull();
}

// The type test comes in as a pointer to member, so the same helper checks strings and the
// reactions object.
bool absentOr(const QJsonObject &o, QLatin1StringView key, bool (QJsonValue::*is)() const)
{
    const auto v = o.value(key);
    return isAbsent(v) || (v.*is)();
}

} // namespace

MentionRule::MentionRule(const std::optional<QString> &username)
    : m_username(username)
{
    // Without a name the expression stays empty, and an empty pattern matches any text; matches()
    // therefore tests for this same case before using it.
    if (m_username && !m_username->isEmpty()) {
        // \b must use ASCII word characters only, so no UseUnicodePropertiesOption.
        // escape() writes NUL as \0, which swallows a digit after it; NUL goes in as \x{0} instead.
        QStringList pieces = m_username->split(QChar(u'\0'));
        for (QString &piece : pieces)
            piece = QRegularExpression::escape(piece);
        // For the name "ana" the pattern is @ana\b: "@Ana, hai" matches, "@anabela" does not.
        m_expression = QRegularExpression(
            u"@"_s + pieces.join(u"\\x{0}"_s) + u"\\b"_s, QRegularExpression::CaseInsensitiveOption);
        m_expression.optimize();
    }
}

bool MentionRule::matches(const QJsonValue &content) const
{
    if (!m_username || m_username->isEmpty() || !content.isString())
        return false;
    return m_expression.match(content.toString()).hasMatch();
}

bool mentionsMe(const QJsonValue &content, const std::optional<QString> &username)
{
    return MentionRule(username).matches(content);
}

NameColour nameColour(const QJsonObject &message, std::optional<qint64> userId)
{
    // Tested before the ids, so a record flagged is_zav reads as Zav even if its user_id is the
    // user's own.
    if (records::flag(message, "is_zav"_L1))
        return NameColour::Zav;
    const auto author = records::integer(message, "user_id"_L1);
    // Both ids must be known: two missing ids do not make a message the user's own.
    if (userId && author && *author == *userId)
        return NameColour::Own;
    return NameColour::Other;
}

QString authorName(const QJsonObject &message)
{
    if (records::flag(message, "is_zav"_L1))
        return u"Zav"_s;
    return records::text(message, "author"_L1).value_or(u"?"_s);
}

BodyKind bodyKind(const QJsonObject &message)
{
    // An empty string counts as unset, and a sticker wins over a photo when a record has both.
    if (!records::text(message, "sticker"_L1).value_or(QString()).isEmpty())
        return BodyKind::Sticker;
    if (!records::text(message, "image_path"_L1).value_or(QString()).isEmpty())
        return BodyKind::Photo;
    return BodyKind::Text;
}

QString ReactionLabel::text() const
{
    return counted() ? emoji + u' ' + QString::number(count) : emoji;
}

QList<ReactionLabel> reactionLabels(const QJsonObject &message, const QStringList &palette)
{
    const auto reactions = message.value("reactions"_L1).toObject();
    QList<ReactionLabel> labels;
    labels.reserve(palette.size());
    // The palette decides order and length: three emoji give three labels, and reactions outside
    // it are left out. A negative count becomes 0, which counted() reads as no count.
    for (const auto &emoji : palette)
        labels.append({ emoji, std::max<qint64>(0, records::count(reactions.value(emoji))) });
    return labels;
}

QString replyPreview(const QJsonObject &message)
{
    return records::text(message, "reply_author"_L1).value_or(QString()) + u": "_s
        + records::text(message, "reply_preview"_L1).value_or(QString());
}

bool startsGroup(const QJsonObject *previous, const QJsonObject &current)
{
    if (!previous)
        return true;
    // Two records without a user_id count as the same author here, because sameValue holds two
    // absent values equal.
    return !sameValue(previous->value("user_id"_L1), current.value("user_id"_L1))
        || !sameValue(previous->value("is_zav"_L1), current.value("is_zav"_L1));
}

bool sameValue(const QJsonValue &a, const QJsonValue &b)
{
    // QJsonValue's own == tells undefined from null, so absence has to be settled before
    // comparing.
    if (isAbsent(a) || isAbsent(b))
        return isAbsent(a) && isAbsent(b);
    return a == b;
}

bool wellFormed(const QJsonObject &m)
{
    for (const auto key : { "id"_L1, "user_id"_L1 }) {
        const auto v = m.value(key);
        // An absent id passes, so a caller that needs one must check for it separately.
        if (!isAbsent(v) && !records::asInteger(v))
            return false;
    }
    for (const auto key :
        { "author"_L1, "content"_L1, "sticker"_L1, "image_path"_L1, "reply_preview"_L1, "reply_author"_L1 }) {
        if (!absentOr(m, key, &QJsonValue::isString))
            return false;
    }
    if (!absentOr(m, "reactions"_L1, &QJsonValue::isObject))
        return false;
    // Absent reactions give an empty object here, so the loop has nothing to reject.
    const auto reactions = m.value("reactions"_L1).toObject();
    for (auto it = reactions.begin(); it != reactions.end(); ++it) {
        if (!isAbsent(it.value()) && !it.value().isDouble())
            return false;
    }
    return true;
}

} // namespace zav::line
