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

// Absent (missing or null) compares equal only to absent; numbers compare by value.
bool sameRaw(const QJsonValue &a, const QJsonValue &b)
{
    if (isAbsent(a) || isAbsent(b))
        return isAbsent(a) && isAbsent(b);
    return a == b;
}

bool absentOr(const QJsonObject &o, QLatin1StringView key, bool (QJsonValue::*is)() const)
{
    const auto v = o.value(key);
    return isAbsent(v) || (v.*is)();
}

} // namespace

bool mentionsMe(const QJsonValue &content, const std::optional<QString> &username)
{
    if (!username || username->isEmpty() || !content.isString())
        return false;
    // \b must use ASCII word characters only, so no UseUnicodePropertiesOption.
    const QRegularExpression re(
        u"@"_s + QRegularExpression::escape(*username) + u"\\b"_s, QRegularExpression::CaseInsensitiveOption);
    return re.match(content.toString()).hasMatch();
}

NameColour nameColour(const QJsonObject &message, std::optional<qint64> userId)
{
    if (records::flag(message, "is_zav"_L1))
        return NameColour::Zav;
    const auto author = records::integer(message, "user_id"_L1);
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
    if (!records::text(message, "sticker"_L1).value_or(QString()).isEmpty())
        return BodyKind::Sticker;
    if (!records::text(message, "image_path"_L1).value_or(QString()).isEmpty())
        return BodyKind::Photo;
    return BodyKind::Text;
}

QList<ReactionLabel> reactionLabels(const QJsonObject &message, const QStringList &palette)
{
    const auto reactions = message.value("reactions"_L1).toObject();
    QList<ReactionLabel> labels;
    labels.reserve(palette.size());
    for (const auto &emoji : palette) {
        ReactionLabel label { emoji, 0, emoji };
        const auto v = reactions.value(emoji);
        if (v.isDouble()) {
            const double d = v.toDouble();
            // Counts beyond what a 64-bit integer holds are nonsense; clamp rather than overflow.
            label.count = d >= 9.2e18 ? qint64(9.2e18) : (d > 0 ? qint64(d) : 0);
        }
        if (label.counted())
            label.text = emoji + u' ' + QString::number(label.count);
        labels.append(label);
    }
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
    return !sameRaw(previous->value("user_id"_L1), current.value("user_id"_L1))
        || !sameRaw(previous->value("is_zav"_L1), current.value("is_zav"_L1));
}

bool wellFormed(const QJsonObject &m)
{
    for (const auto key : { "id"_L1, "user_id"_L1 }) {
        const auto v = m.value(key);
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
    const auto reactions = m.value("reactions"_L1).toObject();
    for (auto it = reactions.begin(); it != reactions.end(); ++it) {
        if (!isAbsent(it.value()) && !it.value().isDouble())
            return false;
    }
    return true;
}

} // namespace zav::line
