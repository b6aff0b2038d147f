/*
 * Keeps a service busy with made-up activity, so that clients have something to show. A
 * single-shot timer calls act(), which picks a random user and room, performs at most one action
 * through the service and starts the timer again. The turn counter decides the kind of action,
 * while the random generator fills in the details.
 */
#include "chatter.h"

#include "service.h"

#include <QRandomGenerator>

namespace zav::dev {

namespace {

const QStringList Names = { QStringLiteral("andrei"), QStringLiteral("ioana"), QStringLiteral("radu"),
    QStringLiteral("elena"), QStringLiteral("mihai") };

const QStringList Lines = {
    QStringLiteral("Ce faceți, oameni buni?"),
    QStringLiteral("Tocmai am ajuns acasă."),
    QStringLiteral("Cine a mai văzut asta? 😂"),
    QStringLiteral("Eu zic că da."),
    QStringLiteral("Nu-s de acord, dar respect."),
    QStringLiteral("Hai că se poate!"),
    QStringLiteral("Mi-e foame, comand ceva."),
    QStringLiteral("Zav, ești aici?"),
};

} // namespace

Chatter::Chatter(Service &service, QObject *parent)
    : QObject(parent)
    , m_service(service)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &Chatter::act);
    m_timer.start(3000);
}

void Chatter::act()
{
    auto *random = QRandomGenerator::global();
    Store &store = m_service.store();
    const User who = store.ensureUser(Names[random->bounded(int(Names.size()))]);
    const QString slug = random->bounded(3) == 0 ? QStringLiteral("meme") : QStringLiteral("general");
    const auto room = store.room(slug);
    const QJsonArray recent = store.page(slug, std::nullopt, 10);
    // Gives no id when the room has no recent records, so a reaction is skipped and a reply
    // becomes a plain message.
    const auto pick = [&]() -> std::optional<qint64> {
        if (recent.isEmpty())
            return std::nullopt;
        return recent[random->bounded(int(recent.size()))].toObject().value("id").toInteger();
    };
    ++m_turn;

    // The order settles turns that fit several rules: 35 posts a sticker rather than a mention,
    // and 15 a mention rather than a reaction.
    if (room && m_turn % 7 == 0) {
        const QStringList stickers = Images::stickerNames();
        if (const auto shop = store.room(QStringLiteral("stickershop")))
            m_service.publish(
                *shop, who, QString(), std::nullopt, stickers[random->bounded(int(stickers.size()))]);
    } else if (room && m_turn % 5 == 0) {
        m_service.publish(*room, who, QStringLiteral("@demo ce părere ai?"), std::nullopt);
    } else if (m_turn % 3 == 0) {
        const QStringList palette = reactionPalette();
        if (const auto id = pick())
            m_service.react(who, *id, palette[random->bounded(int(palette.size()))]);
    } else if (room) {
        const bool reply = random->bounded(4) == 0;
        m_service.publish(
            *room, who, Lines[random->bounded(int(Lines.size()))], reply ? pick() : std::nullopt);
    }
    // Waits 3000 to 5999 ms. Because the timer is single-shot, a return before this line would end
    // the chatter.
    m_timer.start(3000 + random->bounded(3000));
}

} // namespace zav::dev
