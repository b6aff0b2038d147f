#pragma once

#include "testimages.h"
#include "testservice.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>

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

// The longest time between two calls of tick(): between frames, the longest the screen waited for one.
class LongestGap
{
public:
    LongestGap() { m_clock.start(); }
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        if (m_last >= 0)
            m_longestMs = std::max(m_longestMs, (now - m_last) / 1e6);
        m_last = now;
    }
    double longestMs() const { return m_longestMs; }

private:
    QElapsedTimer m_clock;
    qint64 m_last = -1;
    double m_longestMs = 0;
};

// From its making until stop(), the longest the UI thread was busy in one go: the longest gap between the
// ticks of a 1-ms timer.
class StallMeter
{
public:
    StallMeter()
    {
        m_ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_ticker, &QTimer::timeout, &m_ticker, [this] { m_gap.tick(); });
        m_ticker.start(1);
    }
    void stop() { m_ticker.stop(); }
    double longestMs() const { return m_gap.longestMs(); }

private:
    QTimer m_ticker;
    LongestGap m_gap;
};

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
