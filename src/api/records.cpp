/*
 * Reads JSON members behind explicit type checks, because Qt's own conversions quietly turn a
 * wrong type into an empty string or zero. A missing key arrives as Undefined, so the
 * single-member readers need no separate lookup for it. The integer rule lives in asInteger alone,
 * which the message check and the text form also use.
 */
#include "records.h"

#include <QJsonDocument>

#include <cmath>

namespace zav::records {

bool absent(const QJsonObject &o, QLatin1StringView key)
{
    const auto v = o.value(key);
    return v.isUndefined() || v.isNull();
}

bool flag(const QJsonObject &o, QLatin1StringView key)
{
    const auto v = o.value(key);
    return v.isBool() && v.toBool();
}

std::optional<qint64> asInteger(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // 2^53: beyond it a double no longer tells neighbouring integers apart.
    constexpr double exact = 9007199254740992.0;
    // The range test comes before the cast because converting an out-of-range double to qint64 is
    // undefined. 3.0 gives 3, while 3.5 gives nullopt.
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
    if (!v.isDouble() || !std::isfinite(v.toDouble()))
        return 0;
    const double n = v.toDouble();
    // Counts beyond what a 64-bit integer holds are nonsense; clamp rather than overflow.
    constexpr double limit = 9.2e18;
    // The limit lies just below the qint64 maximum of about 9.22e18, so the casts stay defined:
    // 1e19 becomes 9200000000000000000, and -2.7 becomes -2.
    if (n >= limit)
        return qint64(limit);
    if (n <= -limit)
        return -qint64(limit);
    return qint64(std::trunc(n));
}

bool wellFormedMessage(const QJsonObject &m)
{
    const auto isAbsent = [](const QJsonValue &v) { return v.isUndefined() || v.isNull(); };
    for (const auto key : { QLatin1StringView("id"), QLatin1StringView("user_id") }) {
        const auto v = m.value(key);
        // This tests whether the optional holds a value, not the number in it, so an id of 0
        // passes.
        if (!isAbsent(v) && !asInteger(v))
            return false;
    }
    for (const auto key : { QLatin1StringView("author"), QLatin1StringView("content"),
             QLatin1StringView("sticker"), QLatin1StringView("image_path"),
             QLatin1StringView("reply_preview"), QLatin1StringView("reply_author") }) {
        const auto v = m.value(key);
        if (!isAbsent(v) && !v.isString())
            return false;
    }
    const auto reactions = m.value(QLatin1StringView("reactions"));
    if (isAbsent(reactions))
        return true;
    if (!reactions.isObject())
        return false;
    const auto counts = reactions.toObject();
    for (auto it = counts.begin(); it != counts.end(); ++it) {
        // Fractional counts pass here, since count() drops the fraction when they are read.
        if (!isAbsent(it.value()) && !it.value().isDouble())
            return false;
    }
    return true;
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
        // Whole numbers within asInteger's range print without an exponent, so 1e6 gives 1000000.
        // For the rest, 17 significant digits are enough to restore the same double, though 0.1
        // then prints as 0.10000000000000001.
        return i ? QString::number(*i) : QString::number(v.toDouble(), 'g', 17);
    }
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    // Null and Undefined both end here.
    default:
        return QStringLiteral("null");
    }
}

} // namespace zav::records
