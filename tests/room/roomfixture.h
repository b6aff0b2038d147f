#pragma once

#include "api.h"
#include "drafts.h"
#include "durations.h"
#include "roomscreenstate.h"
#include "sessionfixture.h"
#include "testimages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

// What the room tests share: a fresh service per test, a signed-in session, and records to serve.
namespace zav::test {

inline QJsonObject message(qint64 id, qint64 userId = 7, const QString &content = QString())
{
    return QJsonObject { { QStringLiteral("id"), id }, { QStringLiteral("user_id"), userId },
        { QStringLiteral("author"), QStringLiteral("bob") },
        { QStringLiteral("content"), content.isNull() ? QStringLiteral("mesaj %1").arg(id) : content } };
}

// message(id) as the room keeps it.
inline Message typedMessage(qint64 id)
{
    Message m;
    m.setId(id);
    m.setUserId(7);
    m.author = QStringLiteral("bob");
    m.content = QStringLiteral("mesaj %1").arg(id);
    return m;
}

// `count` records with ids first .. first + count - 1, oldest first.
inline QJsonArray records(qint64 first, int count)
{
    QJsonArray a;
    for (int i = 0; i < count; ++i)
        a.append(message(first + i, 7 + (i / 3) % 2));
    return a;
}

inline Reply page(const QJsonArray &messages, int delayMs = 0)
{
    Reply r = Reply::json(200, QJsonObject { { QStringLiteral("messages"), messages } });
    r.delayMs = delayMs;
    return r;
}

inline QByteArray frame(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// A live "message" frame carrying message(id).
inline QString messageFrame(qint64 id)
{
    QJsonObject o = message(id);
    o.insert(QStringLiteral("type"), QStringLiteral("message"));
    return QString::fromUtf8(frame(o));
}

inline QStringList idsOf(const RoomScreenState &room)
{
    QStringList ids;
    const MessageModel *model = const_cast<RoomScreenState &>(room).model();
    for (int i = 0; i < model->count(); ++i)
        ids << QString::number(model->record(i).id().value_or(0));
    return ids;
}

class RoomFixture : public SessionFixture
{
public:
    // Real durations unless a suite asks for less: scaled down, a request's 20-s time-out becomes a second,
    // which a loaded machine can miss, and the case then sees a failed load it did not ask for.
    explicit RoomFixture(double scale = 1.0)
    {
        startSession({ .durationScale = scale, .signedIn = true });
        // Each test starts as a fresh program: no drafts left by the one before.
        Drafts::instance().forgetAll();
        svc->on("POST", QStringLiteral("/group/r/pings/seen"), Reply::json(200, "{}"));
        svc->acceptSockets();
    }

    // The state alone, started as RoomScreen.qml starts it.
    std::unique_ptr<RoomScreenState> open(const QString &slug = QStringLiteral("r"))
    {
        auto room = std::make_unique<RoomScreenState>();
        room->setSlug(slug);
        room->setRoomName(QStringLiteral("Camera"));
        room->setPalette({ QStringLiteral("🔥"), QStringLiteral("💀") });
        room->componentComplete();
        return room;
    }

    // Opened and live: the first load done and the listener attached.
    std::unique_ptr<RoomScreenState> openLive(const QString &slug = QStringLiteral("r"))
    {
        auto room = open(slug);
        if (!svc->waitForSockets(1))
            qWarning("no socket opened");
        if (!QTest::qWaitFor([&] { return room->listening(); }, 5000))
            qWarning("room never went live");
        return room;
    }

    int historyCount() const { return int(svc->requests(QStringLiteral("/group/r/history")).size()); }
};

} // namespace zav::test
