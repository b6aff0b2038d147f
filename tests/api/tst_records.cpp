/*
 * Feeds literal JSON to the readers in records and compares what comes out; no service or session
 * takes part. Messages and live frames are flattened to a line of text by the describe overloads,
 * the one for frames using the one for messages, so a table row shows input and reading side by
 * side. A wrong shape ends differently by reader: records::message gives an empty optional,
 * records::liveFrame an Ignored frame, and records::roomList throws ShapeError.
 */
#include "apierror.h"
#include "inputlimits.h"
#include "records.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace zav;
using namespace Qt::Literals::StringLiterals;

namespace {

// JSON that does not parse, or is no object, gives an empty object without an error, so a typo in
// a literal reads like "{}".
QJsonObject obj(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// Writes emoji and count together in the order of the list, which lets a row check the order too.
// An empty list gives an empty string.
QString reactionsText(const QList<Reaction> &reactions)
{
    QStringList parts;
    for (const auto &r : reactions)
        parts << r.emoji + QString::number(r.count);
    return parts.join(u',');
}

// The dash keeps "no id" apart from every number, 0 included.
QString optionalId(std::optional<qint64> id)
{
    return id ? QString::number(*id) : u"-"_s;
}

// Every member of a message in one line, so that a table row states the whole reading of a record.
QString describe(const Message &m)
{
    // These four parts are written even when absent, so the text is never empty. The messages test
    // relies on that: an empty string there means refused.
    QStringList parts { u"id="_s + optionalId(m.id()), u"user="_s + optionalId(m.userId()) };
    // A null string means absent. An empty one that was sent would print as "author=" with nothing
    // behind it.
    parts << (m.author.isNull() ? u"author=-"_s : u"author="_s + m.author);
    parts << (m.content.isNull() ? u"content=-"_s : u"content="_s + m.content);
    // Stickers and photos share the image member; only body tells which of the two it holds.
    if (m.body == Message::Body::Sticker)
        parts << u"sticker="_s + m.image;
    else if (m.body == Message::Body::Photo)
        parts << u"photo="_s + m.image;
    // The reply's preview and the id it points to are printed independently, as either can be
    // present without the other.
    if (m.hasReply)
        parts << u"reply="_s + (m.replyAuthor.isNull() ? u"-"_s : m.replyAuthor) + u':' + m.replyPreview;
    if (m.replyTo())
        parts << u"to="_s + QString::number(*m.replyTo());
    if (!m.reactions().isEmpty())
        parts << u"reactions="_s + reactionsText(m.reactions());
    const std::pair<const char *, bool> flags[]
        = { { "zav", m.isZav }, { "system", m.isSystem }, { "mod", m.isMod }, { "zavnezeu", m.isZavnezeu } };
    for (const auto &[name, set] : flags)
        if (set)
            parts << QString::fromLatin1(name);
    return parts.join(u' ');
}

QString describe(const LiveFrame &frame)
{
    // One overload for each kind of frame. std::visit does not compile when a kind has none, so a
    // new one has to be added here before the test builds again.
    struct
    {
        QString operator()(const frames::Ignored &) const { return u"ignored"_s; }
        QString operator()(const Message &m) const { return u"message "_s + describe(m); }
        QString operator()(const frames::Deleted &d) const { return u"deleted "_s + optionalId(d.id); }
        QString operator()(const frames::Reacted &r) const
        {
            return u"reacted "_s + optionalId(r.messageId) + u' ' + reactionsText(r.reactions);
        }
        QString operator()(const frames::Banned &) const { return u"banned"_s; }
    } visit;
    return std::visit(visit, frame);
}

} // namespace

// The service's records read into the client's types: the absent, null and flag rules, the shapes
// refused, and what each live frame says.
class RecordsTest : public QObject
{
    Q_OBJECT

private slots:
    void messages_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("read"); // empty: refused for its shape
        QTest::newRow("bare") << QByteArray("{}") << u"id=- user=- author=- content=-"_s;
        QTest::newRow("null reads as absent")
            << QByteArray(R"({"id":null,"user_id":null,"author":null,"content":null,"reactions":null,)"
                          R"("sticker":null,"reply_preview":null})")
            << u"id=- user=- author=- content=-"_s;
        // Counts lose their fraction, 2.9 becoming 2, and a count of 0 stays in the list.
        QTest::newRow("full text message")
            << QByteArray(
                   R"({"id":5,"user_id":7,"author":"ana","content":"salut","reply_preview":"ce?",)"
                   R"("reply_author":"bob","reply_to":4,"reactions":{"💀":0,"🔥":2.9},"type":"message"})")
            << u"id=5 user=7 author=ana content=salut reply=bob:ce? to=4 reactions=💀0,🔥2"_s;
        // The number 1 and the string "true" set no flag, and they do not refuse the record
        // either.
        QTest::newRow("flags only by true")
            << QByteArray(R"({"is_zav":true,"is_system":1,"is_mod":"true","is_zavnezeu":true})")
            << u"id=- user=- author=- content=- zav zavnezeu"_s;
        QTest::newRow("sticker wins over a photo")
            << QByteArray(R"({"sticker":"pisica/1","image_path":"p/1.jpg"})")
            << u"id=- user=- author=- content=- sticker=pisica/1"_s;
        QTest::newRow("empty sticker leaves the photo") << QByteArray(
            R"({"sticker":"","image_path":"p/1.jpg"})") << u"id=- user=- author=- content=- photo=p/1.jpg"_s;
        QTest::newRow("empty photo is text")
            << QByteArray(R"({"image_path":""})") << u"id=- user=- author=- content=-"_s;
        // The preview alone makes a reply, even an empty one. A null preview makes none, as the
        // null row above shows.
        QTest::newRow("reply without its author")
            << QByteArray(R"({"reply_preview":""})") << u"id=- user=- author=- content=- reply=-:"_s;
        // Milder than "id" and "user_id", where a value of the wrong type refuses the whole
        // record.
        QTest::newRow("a reply_to of another type reads as absent")
            << QByteArray(R"({"id":1,"reply_to":"4"})") << u"id=1 user=- author=- content=-"_s;
        QTest::newRow("a null reaction counts 0")
            << QByteArray(R"({"reactions":{"🔥":null}})") << u"id=- user=- author=- content=- reactions=🔥0"_s;
        QTest::newRow("id a string") << QByteArray(R"({"id":"5"})") << QString();
        QTest::newRow("id a fraction") << QByteArray(R"({"id":1.5})") << QString();
        // A double holds every whole number exactly only up to 2^53, so a larger id could not be
        // relied on to be the one sent.
        QTest::newRow("id beyond 2^53") << QByteArray(R"({"id":1e300})") << QString();
        QTest::newRow("user_id a bool") << QByteArray(R"({"user_id":true})") << QString();
        QTest::newRow("content a number") << QByteArray(R"({"content":5})") << QString();
        QTest::newRow("author an object") << QByteArray(R"({"author":{}})") << QString();
        QTest::newRow("reply_author a list") << QByteArray(R"({"reply_author":[]})") << QString();
        QTest::newRow("reactions a list") << QByteArray(R"({"reactions":[1]})") << QString();
        // One bad count refuses the whole message, whereas a null count is read as 0.
        QTest::newRow("a reaction count a string") << QByteArray(R"({"reactions":{"a":"b"}})") << QString();
    }

    void messages()
    {
        QFETCH(QByteArray, record);
        QFETCH(QString, read);
        const auto m = records::message(QJsonDocument::fromJson(record).object());
        // A refused record becomes an empty string, which is what its row expects.
        QCOMPARE(m ? describe(*m) : QString(), read);
    }

    // Neighbours group by "is_zav" as sent: absent and null are one value, false another, and a value of
    // another type neither of them nor true, but equal to itself.
    void zavValueGroupsByWhatWasSent()
    {
        // Reads the result without checking it, which holds because a value of any type in
        // "is_zav" leaves the record readable.
        const auto zav = [](const char *json) { return records::message(obj(json))->zavValue; };
        QCOMPARE(zav("{}"), zav(R"({"is_zav":null})"));
        QCOMPARE(zav(R"({"is_zav":1})"), zav(R"({"is_zav":1.0})"));
        QCOMPARE(zav(R"({"is_zav":"x"})"), zav(R"({"is_zav":"x"})"));
        // The type counts as well as the text: 1 differs from "1", and true from "true".
        const QList<quint32> distinct { zav("{}"), zav(R"({"is_zav":false})"), zav(R"({"is_zav":true})"),
            zav(R"({"is_zav":1})"), zav(R"({"is_zav":"1"})"), zav(R"({"is_zav":"true"})") };
        // Compares each pair once, 15 pairs for the 6 values. The message names the two positions
        // that clash.
        for (qsizetype i = 0; i < distinct.size(); ++i)
            for (qsizetype j = i + 1; j < distinct.size(); ++j)
                QVERIFY2(distinct.at(i) != distinct.at(j), qPrintable(u"%1 and %2"_s.arg(i).arg(j)));
    }

    void reactionsAreLookedUpByEmoji()
    {
        const auto m = records::message(obj(R"({"reactions":{"😂":1,"🔥":3,"a":7,"💀":2}})"));
        QVERIFY(m);
        QCOMPARE(m->reactionCount(u"🔥"_s), 3);
        QCOMPARE(m->reactionCount(u"💀"_s), 2);
        QCOMPARE(m->reactionCount(u"a"_s), 7);
        QCOMPARE(m->reactionCount(u"👀"_s), 0);
        // Works on a copy and passes the reactions unsorted, "z" before "b": lookup must not
        // depend on the caller's order.
        Message changed = *m;
        changed.setReactions({ { u"z"_s, 1 }, { u"🔥"_s, 9 }, { u"b"_s, 4 } });
        QCOMPARE(changed.reactionCount(u"🔥"_s), 9);
        QCOMPARE(changed.reactionCount(u"b"_s), 4);
        // The new list replaces the old one. "a" had 7 before and now counts 0, like an emoji
        // nobody used.
        QCOMPARE(changed.reactionCount(u"a"_s), 0);
    }

    void liveFrames_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("read");
        QTest::newRow("message") << uR"({"type":"message","id":9,"author":"ana","content":"hei"})"_s
                                 << u"message id=9 user=- author=ana content=hei"_s;
        // A live message needs an id, though records::message accepts a record without one.
        QTest::newRow("message without an id") << uR"({"type":"message","content":"hei"})"_s << u"ignored"_s;
        QTest::newRow("message with a string id") << uR"({"type":"message","id":"9"})"_s << u"ignored"_s;
        QTest::newRow("message of the wrong shape")
            << uR"({"type":"message","id":9,"content":[]})"_s << u"ignored"_s;
        QTest::newRow("delete") << uR"({"type":"delete","id":9})"_s << u"deleted 9"_s;
        // A delete without an id is still a delete, with no id in it; an id of the wrong type
        // makes the frame ignored.
        QTest::newRow("delete without an id") << uR"({"type":"delete"})"_s << u"deleted -"_s;
        QTest::newRow("delete of a string id") << uR"({"type":"delete","id":"9"})"_s << u"ignored"_s;
        // Sent with 🔥 first but read with 💀 first: the order comes from the keys, not from the
        // text of the frame.
        QTest::newRow("reaction") << uR"({"type":"reaction","message_id":9,"reactions":{"🔥":2,"💀":1.5}})"_s
                                  << u"reacted 9 💀1,🔥2"_s;
        // An empty object is a valid reading: no reactions are left. Absent or null counts, in the
        // rows below, make the frame ignored. The expected text ends in a space because the list
        // after it is empty.
        QTest::newRow("reaction emptied")
            << uR"({"type":"reaction","message_id":9,"reactions":{}})"_s << u"reacted 9 "_s;
        QTest::newRow("reaction without counts")
            << uR"({"type":"reaction","message_id":9})"_s << u"ignored"_s;
        QTest::newRow("reaction with null counts")
            << uR"({"type":"reaction","message_id":9,"reactions":null})"_s << u"ignored"_s;
        QTest::newRow("reaction with a bad count")
            << uR"({"type":"reaction","message_id":9,"reactions":{"🔥":"2"}})"_s << u"ignored"_s;
        QTest::newRow("reaction to a string id")
            << uR"({"type":"reaction","message_id":"9","reactions":{}})"_s << u"ignored"_s;
        QTest::newRow("banned") << uR"({"type":"banned"})"_s << u"banned"_s;
        QTest::newRow("unknown type") << uR"({"type":"typing","id":9})"_s << u"ignored"_s;
        QTest::newRow("type not a string") << uR"({"type":1})"_s << u"ignored"_s;
        QTest::newRow("not an object") << uR"(["message"])"_s << u"ignored"_s;
        // The closing brace is missing, as in a frame cut short.
        QTest::newRow("not JSON") << u"{\"type\":\"banned\""_s << u"ignored"_s;
        QTest::newRow("empty") << QString() << u"ignored"_s;
    }

    void liveFrames()
    {
        QFETCH(QString, text);
        // Compares with the "read" column of the current row, so it needs no fetch of its own.
        QTEST(describe(records::liveFrame(text)), "read");
    }

    void rooms_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("slug"); // "-": none
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<qint64>("pings");
        QTest::addColumn<qint64>("online");
        QTest::newRow("full") << QByteArray(
            R"({"slug":"a","name_ro":"Ăla","locked":true,"pings":3,"online":2})")
                              << u"a"_s << u"Ăla"_s << true << qint64(3) << qint64(2);
        QTest::newRow("name absent shows the slug") << QByteArray(R"({"slug":"a","name_ro":null})") << u"a"_s
                                                    << u"a"_s << false << qint64(0) << qint64(0);
        // A name that is not a string is shown as its compact JSON, not refused.
        QTest::newRow("name of another type in its text form")
            << QByteArray(R"({"slug":"a","name_ro":[1,"x"]})") << u"a"_s << uR"([1,"x"])"_s << false
            << qint64(0) << qint64(0);
        // 2.7 becomes 2, but "5" is a string and counts as 0.
        QTest::newRow("counts keep their integer part")
            << QByteArray(R"({"slug":"a","pings":2.7,"online":"5"})") << u"a"_s << u"a"_s << false
            << qint64(2) << qint64(0);
        QTest::newRow("locked only by true") << QByteArray(R"({"slug":"a","locked":"true"})") << u"a"_s
                                             << u"a"_s << false << qint64(0) << qint64(0);
        // Without a usable slug the room is still read, name included; hasSlug marks it.
        QTest::newRow("slug not a string") << QByteArray(R"({"slug":5,"name_ro":"x"})") << u"-"_s << u"x"_s
                                           << false << qint64(0) << qint64(0);
    }

    void rooms()
    {
        QFETCH(QByteArray, record);
        const Room r = records::room(QJsonDocument::fromJson(record).object());
        // Goes by hasSlug and not by the text, so a room without a slug gives the dash that the
        // row expects.
        QTEST(r.hasSlug ? r.slug : u"-"_s, "slug");
        QTEST(r.name, "name");
        QTEST(r.locked, "locked");
        QTEST(r.pings, "pings");
        QTEST(r.online, "online");
    }

    void roomListShapes()
    {
        const auto list
            = [](const char *json) { return records::roomList(QJsonDocument::fromJson(json).object()); };
        QVERIFY(list("{}").rooms.isEmpty());
        // Absent and null leave the palette unset, while an empty list sent by the service is a
        // palette with nothing in it.
        QVERIFY(!list("{}").palette);
        QVERIFY(!list(R"({"rooms":null,"reactions":null})").palette);
        QCOMPARE(list(R"({"reactions":[]})").palette, std::optional(QStringList()));
        // Entries that are not strings are kept in their text form, so the palette keeps its
        // length.
        QCOMPARE(list(R"({"reactions":["🔥",1,null]})").palette,
            std::optional(QStringList { u"🔥"_s, u"1"_s, u"null"_s }));
        // An element that is no object is an entry that cannot be opened, in its place.
        const auto rooms = list(R"({"rooms":[{"slug":"a"},7,{"slug":"b"}]})").rooms;
        // The 7 in the middle still takes a place, so the rooms behind it keep their positions.
        QCOMPARE(rooms.size(), 3);
        QVERIFY(!rooms.at(1).hasSlug);
        QCOMPARE(rooms.at(2).slug, u"b"_s);

        for (const char *bad : { R"({"rooms":{}})", R"({"rooms":"a"})", R"({"reactions":"🔥"})" })
            QVERIFY_THROWS_EXCEPTION(ShapeError, list(bad));
        // Called directly because the lambda turns whatever it parses into an object, which would
        // hide an array or a missing answer.
        QVERIFY_THROWS_EXCEPTION(ShapeError, records::roomList(QJsonValue(QJsonArray())));
        QVERIFY_THROWS_EXCEPTION(ShapeError, records::roomList(std::nullopt));

        QJsonArray many;
        for (int i = 0; i < limits::paletteEntries + 5; ++i)
            many.append(QString::number(i));
        const auto capped = records::roomList(QJsonObject { { "reactions", many } }).palette;
        QCOMPARE(capped->size(), limits::paletteEntries);
        // Five entries too many are sent and the last five go: entries count from 0, so the last
        // one kept is the cap minus 1.
        QCOMPARE(capped->last(), QString::number(limits::paletteEntries - 1));
    }
};

QTEST_GUILESS_MAIN(RecordsTest)
#include "tst_records.moc"
