/*
 * Writes the demo users, rooms, messages, reactions and pings into the store in one transaction,
 * which is committed only when each message was stored. A helper carries the shared state: the
 * users by name, a simulated clock that advances with each message, and a flag that remembers a
 * failed write. Users have to be added first, because messages and reactions look up their author
 * by name. Authors, texts and reactions follow from the loop index, so the conversation comes out
 * the same on each run.
 */
#include "seed.h"

#include "images.h"

#include <QDateTime>
#include <QStringList>

namespace zav::dev {

namespace {

const QStringList Lines = {
    QStringLiteral("Salut tuturor!"),
    QStringLiteral("Cine mai e treaz la ora asta?"),
    QStringLiteral("Am ascultat albumul nou de trei ori azi."),
    QStringLiteral("Băieți, ați văzut ce-a zis Zav aseară?"),
    QStringLiteral("nu pot să cred 😂"),
    QStringLiteral("Mâine e vineri, rezistăm."),
    QStringLiteral("Cafeaua de dimineață e sfântă."),
    QStringLiteral("Vreau și eu stickerul ăla nou din magazin."),
    QStringLiteral("Ploua la Cluj de trei zile, ajunge."),
    QStringLiteral("Cine vine la concert în București?"),
    QStringLiteral("Am terminat sesiunea!!! 🎉"),
    QStringLiteral("Șah-mat, am câștigat în sfârșit un meci."),
    QStringLiteral("Recomandări de seriale? Am terminat tot."),
    QStringLiteral("Pizza cu ananas e ok, schimbați-mi părerea."),
    QStringLiteral("Bună dimineața, camera!"),
    QStringLiteral("Tocmai am văzut un apus superb."),
    QStringLiteral("Cât mai e până la weekend?"),
    QStringLiteral("E cineva care știe să repare o bicicletă?"),
    QStringLiteral("Am făcut sarmale, cine vrea?"),
    QStringLiteral("Noapte bună, ne vedem mâine."),
    QStringLiteral(
        "Un mesaj mai lung, ca să se vadă cum se rupe textul pe mai multe rânduri atunci când cineva "
        "are foarte multe de spus despre ziua lui, despre vreme și despre viață în general."),
};

// The order matters, since the loops pick authors by position: i % 5 leaves out ZAVNEZEU and Zav,
// and i % 6 leaves out only Zav. A name added here must also be added to the users in seed.
const QStringList Members = { QStringLiteral("andrei"), QStringLiteral("ioana"), QStringLiteral("radu"),
    QStringLiteral("elena"), QStringLiteral("mihai"), QStringLiteral("ZAVNEZEU"), QStringLiteral("Zav") };

struct Seeder
{
    Store &store;
    // Read with operator[], which silently creates a default User for an unknown name, so a name
    // must be inserted before it is used.
    QHash<QString, User> users;
    // Milliseconds since the epoch, the time of the latest message.
    qint64 clock = 0;
    // Once false it stays false, and seed then rolls everything back.
    bool ok = true;

    // Stores one message and returns its id, for later replies and reactions, or nullopt when the
    // store refuses it. Photo and sticker messages pass an empty text.
    std::optional<qint64> say(const QString &room, const QString &who, const QString &text,
        std::optional<qint64> replyTo = std::nullopt, const QString &sticker = {}, const QString &image = {})
    {
        const NewMessage m = NewMessage::by(users[who], room, text, replyTo, sticker, image);
        // Moves before the write, so each message is 45 seconds later than the one before and
        // their times never tie.
        clock += 45 * 1000;
        const auto stored = store.addMessage(m, clock);
        ok = ok && stored.has_value();
        return stored ? std::optional(stored->value("id").toInteger()) : std::nullopt;
    }

    void notice(const QString &room, const QString &text)
    {
        // A notice has no author: only the room, the text and the system flag are set.
        NewMessage m;
        m.room = room;
        m.content = text;
        m.isSystem = true;
        clock += 45 * 1000;
        // The call stands left of && on purpose: the other way round, an earlier failure would
        // skip the write.
        ok = store.addMessage(m, clock).has_value() && ok;
    }

    void react(qint64 messageId, const QStringList &who, const QString &emoji)
    {
        for (const QString &name : who)
            store.toggleReaction(messageId, users[name].id, emoji);
    }
};

} // namespace

// Returns false with *error set when the transaction cannot start or the data cannot be written;
// error must not be null.
bool seed(Store &store, QString *error)
{
    if (!store.begin()) {
        *error = QStringLiteral("cannot start the seed transaction");
        return false;
    }
    // Starts seven days back. The 390 messages below, at 45 seconds each, span just under five
    // hours, so all their times lie in the past.
    Seeder s { store, {}, QDateTime::currentMSecsSinceEpoch() - 7LL * 24 * 3600 * 1000 };
    // The hash keeps the User that addUser returns, not the one passed in, whose id is 0.
    s.users.insert(QStringLiteral("demo"), store.addUser(User { 0, QStringLiteral("demo") }));
    s.users.insert(QStringLiteral("andrei"), store.addUser(User { 0, QStringLiteral("andrei") }));
    s.users.insert(QStringLiteral("ioana"), store.addUser(User { 0, QStringLiteral("ioana") }));
    s.users.insert(QStringLiteral("radu"), store.addUser(User { 0, QStringLiteral("radu") }));
    s.users.insert(QStringLiteral("elena"), store.addUser(User { 0, QStringLiteral("elena") }));
    s.users.insert(QStringLiteral("mihai"), store.addUser(User { 0, QStringLiteral("mihai"), true }));
    s.users.insert(
        QStringLiteral("ZAVNEZEU"), store.addUser(User { 0, QStringLiteral("ZAVNEZEU"), false, true }));
    s.users.insert(
        QStringLiteral("Zav"), store.addUser(User { 0, QStringLiteral("Zav"), false, false, true }));

    store.addRoom(Room { QStringLiteral("general"), QStringLiteral("General") }, 0);
    store.addRoom(Room { QStringLiteral("meme"), QStringLiteral("Meme și poze") }, 1);
    store.addRoom(Room { QStringLiteral("stickershop"), QStringLiteral("Stickershop"), false, true }, 2);
    store.addRoom(Room { QStringLiteral("anunturi"), QStringLiteral("Anunțuri"), true }, 3);
    store.addRoom(Room { QStringLiteral("vip"), QStringLiteral("Camera VIP"), true }, 4);

    // general: long enough that the client pages through it several times.
    s.notice(QStringLiteral("general"),
        QStringLiteral("Bun venit în camera General! Fiți drăguți unii cu alții."));
    std::optional<qint64> previous;
    for (int i = 0; i < 340; ++i) {
        // i / 7 shifts the order by one after each seven messages, so the same sequence of authors
        // does not repeat at once: i = 0 picks index 0 and i = 7 picks index 1.
        const QString &who = Members[(i * 5 + i / 7) % Members.size()];
        // Each fiftieth entry (i = 49, 99, ...) is a notice. The continue leaves previous alone,
        // so a notice is never replied to.
        if (i % 50 == 49) {
            s.notice(QStringLiteral("general"), QStringLiteral("%1 a intrat în cameră.").arg(Members[i % 5]));
            continue;
        }
        QString text = QStringLiteral("#%1 ").arg(i + 1) + Lines[(i * 7) % Lines.size()];
        if (who == QLatin1String("Zav"))
            text = QStringLiteral("Sunt Zav. Vorbiți frumos între voi, eu citesc tot. (#%1)").arg(i + 1);
        // Replies go to the message just before: i = 4 answers the message of i = 3. The test of
        // previous covers the case where that one was not stored.
        const bool reply = previous && i % 9 == 4;
        const auto id = s.say(QStringLiteral("general"), who, text, reply ? previous : std::nullopt);
        // These hit even i and the test below hits odd i, so no message gets both kinds of
        // reaction.
        if (id && i % 6 == 0)
            s.react(*id, { QStringLiteral("andrei"), QStringLiteral("ioana") }, QStringLiteral("🔥"));
        if (id && i % 10 == 3)
            s.react(*id, { QStringLiteral("radu") }, QStringLiteral("😂"));
        previous = id;
    }
    const auto question = s.say(QStringLiteral("general"), QStringLiteral("ioana"),
        QStringLiteral("@demo, tu ce zici, vii diseară?"));
    // say does not look for mentions in the text, so the ping is recorded by a call of its own.
    store.addPing(s.users[QStringLiteral("demo")].id, QStringLiteral("general"));
    s.say(QStringLiteral("general"), QStringLiteral("mihai"),
        QStringLiteral("Vă rog fără spam în cameră. Mulțumesc!"), question);
    s.say(QStringLiteral("general"), QStringLiteral("ZAVNEZEU"),
        QStringLiteral("Am ajuns la nivelul ZAVNEZEU 😈"));

    // meme: photos, replies to photos, reactions of every kind.
    const QStringList photos = Images::photoNames();
    // Every fourth message is a photo, with i / 4 stepping through the three names: i = 0, 4 and 8
    // show each once, and 12 starts over. Reactions and the reply need the photo's id, so they
    // follow only when it was stored.
    for (int i = 0; i < 24; ++i) {
        const QString &who = Members[i % 5];
        if (i % 4 == 0) {
            const auto id = s.say(QStringLiteral("meme"), who, QString(), std::nullopt, QString(),
                photos[(i / 4) % photos.size()]);
            if (id) {
                s.react(*id, { QStringLiteral("andrei"), QStringLiteral("elena") }, QStringLiteral("😂"));
                s.react(*id, { QStringLiteral("radu") }, QStringLiteral("💀"));
                s.say(QStringLiteral("meme"), QStringLiteral("elena"), QStringLiteral("hahaha, unde e asta?"),
                    id);
            }
        } else {
            s.say(QStringLiteral("meme"), who, Lines[(i * 3) % Lines.size()]);
        }
    }
    s.say(QStringLiteral("meme"), QStringLiteral("radu"), QStringLiteral("@DEMO uite poza asta 👀"));
    store.addPing(s.users[QStringLiteral("demo")].id, QStringLiteral("meme"));

    // stickershop: stickers only; the service refuses text there.
    s.notice(QStringLiteral("stickershop"),
        QStringLiteral("Aici se pun doar stickere, din aplicația de telefon."));
    const QStringList stickers = Images::stickerNames();
    // Twelve messages over four stickers show each one three times.
    for (int i = 0; i < 12; ++i)
        s.say(QStringLiteral("stickershop"), Members[i % 6], QString(), std::nullopt,
            stickers[i % stickers.size()]);

    // The seed writes straight to the store, past the checks in Service::post, so rooms that
    // refuse posts can still have content.
    s.notice(QStringLiteral("anunturi"),
        QStringLiteral("Camera de anunțuri se citește din aplicația de telefon."));
    s.say(QStringLiteral("vip"), QStringLiteral("Zav"), QStringLiteral("Bine ați venit în camera VIP."));

    // The flag is tested first, so a seed with a failed message is never committed. A failed
    // commit takes the same path, and the rollback covers users and rooms as well.
    if (!s.ok || !store.commit()) {
        store.rollback();
        *error = QStringLiteral("cannot write the seed");
        return false;
    }
    return true;
}

} // namespace zav::dev
