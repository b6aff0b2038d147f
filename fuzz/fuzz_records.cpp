// The record readers over any JSON the service might send.
#include "fuzzsupport.h"
#include "records.h"

#include <QJsonDocument>

#include <cmath>

using namespace zav;

namespace {

// Runs the record readers on each key of the object and on three fixed names, so that looking up a
// key the object lacks is tried too.
void readAll(const QJsonObject &o)
{
    QList<QString> keys = o.keys();
    keys << QStringLiteral("id") << QStringLiteral("content") << QStringLiteral("reactions");
    for (const auto &k : std::as_const(keys)) {
        // The view only points into these bytes, so they must outlive it.
        const QByteArray latin = k.toLatin1();
        const QLatin1StringView key(latin);
        const QJsonValue v = o.value(key);
        records::absent(o, key);
        records::flag(o, key);
        records::text(o, key);
        records::count(o, key);
        if (const auto n = records::number(o, key))
            fuzz::require(std::isfinite(*n));
        // An integer read back is the very number that came.
        if (const auto i = records::integer(o, key))
            fuzz::require(double(*i) == v.toDouble());
        // Only a string may come back as a null text.
        fuzz::require(!records::textForm(v).isNull() || v.isString());
    }
    if (records::wellFormedMessage(o)) {
        const auto id = o.value(QLatin1StringView("id"));
        // A message may lack an id or carry null, but any other id it was accepted with must read
        // as an integer.
        fuzz::require(id.isUndefined() || id.isNull() || records::asInteger(id).has_value());
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto doc = QJsonDocument::fromJson(fuzz::bytes(data, size));
    if (doc.isObject())
        readAll(doc.object());
    // When the input is an object or failed to parse, array() is empty and the loop does nothing.
    for (const auto &v : doc.array()) {
        records::asInteger(v);
        records::textForm(v);
        if (v.isObject())
            readAll(v.toObject());
    }
    return 0;
}
