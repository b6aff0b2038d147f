#pragma once

#include "testimages.h"
#include "testservice.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

// The room both room benchmarks open: `total` messages of mixed kinds, paged back 60 at a time.
namespace zav::bench {

using namespace Qt::Literals::StringLiterals;

inline constexpr int kPage = 60;

inline QJsonObject record(qint64 id)
{
    QJsonObject m { { "id"_L1, id }, { "user_id"_L1, 3 + id % 4 },
        { "author"_L1, u"membru%1"_s.arg(id % 4) } };
    m.insert("content"_L1, QString(u"mesajul %1 "_s.arg(id)).repeated(1 + int(id % 9)));
    // Every fifth message carries a web address, drawn as a link.
    if (id % 5 == 0)
        m.insert("content"_L1, m.value("content"_L1).toString() + u"https://exemplu.ro/pagina/%1"_s.arg(id));
    if (id % 7 == 0) {
        m.insert("reply_preview"_L1, u"un răspuns mai vechi"_s);
        m.insert("reply_author"_L1, u"altcineva"_s);
    }
    if (id % 3 == 0)
        m.insert("reactions"_L1, QJsonObject { { u"🔥"_s, int(id % 5) }, { u"💀"_s, 1 } });
    if (id % 200 == 0)
        m.insert("image_path"_L1, u"p.png"_s);
    return m;
}

// The page of messages older than `before`, oldest first.
inline QJsonArray pageBefore(qint64 before)
{
    QJsonArray a;
    for (qint64 id = std::max<qint64>(1, before - kPage); id < before; ++id)
        a.append(record(id));
    return a;
}

// Room "r" on the scripted service: its history of `total` messages, its photo and the live socket.
inline void serveRoom(zav::test::TestService &svc, qint64 total)
{
    svc.acceptSockets();
    svc.on("GET", u"/group/r/history"_s, [total](const zav::test::Recorded &r) {
        const qint64 before = r.query.startsWith(u"before="_s) ? r.query.mid(7).toLongLong() : total + 1;
        return zav::test::Reply::json(200, QJsonObject { { "messages"_L1, pageBefore(before) } });
    });
    svc.on("GET", u"/group/photo/p.png"_s, zav::test::image(zav::test::png(400, 300)));
    svc.on("POST", u"/group/r/pings/seen"_s, zav::test::Reply::json(200, "{}"));
}

} // namespace zav::bench
