// The record readers over any JSON the service might send.
#include "apierror.h"
#include "fuzzsupport.h"
#include "inputlimits.h"
#include "records.h"

#include <QJsonDocument>

#include <cmath>

using namespace zav;

namespace {

void readAll(const QJsonObject &o)
{
    QList<QString> keys = o.keys();
    keys << QStringLiteral("id") << QStringLiteral("content") << QStringLiteral("reactions");
    for (const auto &k : std::as_const(keys)) {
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
        fuzz::require(!records::textForm(v).isNull() || v.isString());
    }
    if (const auto m = records::message(o)) {
        // The typed message says what the record said: its id, its texts, its counts.
        fuzz::require(m->id() == records::integer(o, QLatin1StringView("id")));
        fuzz::require(m->content == records::text(o, QLatin1StringView("content")).value_or(QString()));
        fuzz::require(m->isZav == records::flag(o, QLatin1StringView("is_zav")));
        fuzz::require(m->hasReply == records::text(o, QLatin1StringView("reply_preview")).has_value());
        const auto counts = o.value(QLatin1StringView("reactions")).toObject();
        fuzz::require(m->reactions().size() == counts.size());
        for (auto it = counts.begin(); it != counts.end(); ++it)
            fuzz::require(m->reactionCount(it.key()) == records::count(it.value()));
    }
    records::room(o);
    try {
        const auto list = records::roomList(QJsonValue(o));
        fuzz::require(!list.palette || list.palette->size() <= limits::paletteEntries);
    } catch (const ShapeError &) {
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
    const QByteArray bytes = fuzz::bytes(data, size);
    // The same bytes as a live frame: whatever it says, it is read without a crash.
    records::liveFrame(QString::fromUtf8(bytes));
    const auto doc = QJsonDocument::fromJson(bytes);
    if (doc.isObject())
        readAll(doc.object());
    for (const auto &v : doc.array()) {
        records::asInteger(v);
        records::textForm(v);
        if (v.isObject())
            readAll(v.toObject());
    }
    return 0;
}
