/*
 * Checks the rules for reading, describing and storing room messages without a window or network.
 * JSON literals go through the records functions, and the resulting messages are passed either to
 * the line functions directly or to a MessageModel whose roles are compared with those functions.
 * Live frames and reply choices are tried on a RoomScreenState that is never started. The model
 * has one row more than it has records: row 0 is the top indicator, so the record at index i
 * answers as row i + 1. The signed-in user is process-wide state, which the tests share and have
 * to put back.
 */
#include "api.h"
#include "messageline.h"
#include "messagemodel.h"
#include "records.h"
#include "roomscreenstate.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace zav;
using namespace Qt::Literals::StringLiterals;

namespace {

// Text that does not parse, or whose root is not an object, comes out as an empty object. Since an
// empty object is an acceptable message, a typo in a literal shows up as missing fields and not as
// a parse failure.
QJsonObject obj(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// A record as the timeline takes it from the service.
Message msg(const char *json)
{
    // The QtTest checks return from their caller without a value, so a helper that must return a
    // Message cannot use them. A rejected literal ends the whole program with its text printed.
    const auto m = records::message(obj(json));
    if (!m)
        qFatal("not a message: %s", json);
    return *m;
}

// Every element must be a record that records::message accepts, because the optional is
// dereferenced with no check. Rejected records belong in messageTypesChecked.
QList<Message> msgs(const char *json)
{
    QList<Message> out;
    for (const auto &v : QJsonDocument::fromJson(json).array())
        out << *records::message(v.toObject());
    return out;
}

// Reads by record index, not by model row, so the top indicator is left out. A record without an
// id is written as [null], which keeps its place in the list visible.
QStringList idsOf(const MessageModel &m)
{
    QStringList ids;
    for (int i = 0; i < m.count(); ++i)
        ids << (m.id(i) ? u"[%1]"_s.arg(*m.id(i)) : u"[null]"_s);
    return ids;
}

// QJsonObject keeps its keys sorted, so the text does not depend on the order in which the message
// holds its reactions. A message with none gives {}.
QString reactionsJson(const Message &m)
{
    QJsonObject counts;
    for (const auto &r : m.reactions())
        counts.insert(r.emoji, r.count);
    return QString::fromUtf8(QJsonDocument(counts).toJson(QJsonDocument::Compact));
}

// The order matters: expected counts are matched to these emoji by position.
const QStringList kPalette { u"🔥"_s, u"💀"_s, u"😂"_s };

} // namespace

// QtTest runs each slot by itself, and where a slot has a twin ending in _data it runs once per
// row of that table. A new column therefore needs a matching QFETCH of the same name and type.
class RoomRulesTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs after every test function and every data row, also after a failed one, so a test that
    // signs in cannot leave its user to the next.
    void cleanup() { Api::setSession(std::nullopt, std::nullopt, std::nullopt); }

    // A mention is the at sign and the name, in either case, with a word boundary after it.
    // Letters, digits and underscore of ASCII count as word characters; nothing is asked of what
    // stands before the at sign.
    void mentions_data()
    {
        QTest::addColumn<QVariant>("username"); // null: absent
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("mentioned");
        QTest::newRow("other case") << QVariant(u"ana"_s) << u"salut @Ana ce faci"_s << true;
        QTest::newRow("followed by !") << QVariant(u"ana"_s) << u"hai @ana!"_s << true;
        QTest::newRow("glued after a word") << QVariant(u"ana"_s) << u"x@ana"_s << true;
        QTest::newRow("longer name") << QVariant(u"ana"_s) << u"@anastasia"_s << false;
        QTest::newRow("underscore continues") << QVariant(u"ana"_s) << u"@ana_"_s << false;
        QTest::newRow("no at sign") << QVariant(u"ana"_s) << u"ana"_s << false;
        // The letter after the name is outside ASCII, so it is no word character and the boundary
        // falls right after "ana".
        QTest::newRow("non-ASCII letter ends the word") << QVariant(u"ana"_s) << u"@anaș"_s << true;
        QTest::newRow("metachar matches itself") << QVariant(u"a.b"_s) << u"@a.b"_s << true;
        QTest::newRow("metachar is not a wildcard") << QVariant(u"a.b"_s) << u"@axb"_s << false;
        // A boundary needs a word character on exactly one side. After a name ending in "!", the
        // "x" provides one, while in the next row "!" and the space are both non-word characters
        // and there is no boundary.
        QTest::newRow("name ending in ! needs a word char after")
            << QVariant(u"ana!"_s) << u"@ana!x"_s << true;
        QTest::newRow("name ending in ! then space") << QVariant(u"ana!"_s) << u"@ana! hei"_s << false;
        // A name may hold a NUL character. It has to match itself and must neither cut the name
        // short nor stand for some other character, as the next row shows with "x" in its place.
        QTest::newRow("NUL in the name, then a digit")
            << QVariant(u"a"_s + QChar(0) + u"1"_s) << u"hei @a"_s + QChar(0) + u"1 da"_s << true;
        QTest::newRow("NUL in the name is no wildcard")
            << QVariant(u"a"_s + QChar(0) + u"1"_s) << u"hei @ax1 da"_s << false;
        // With nothing after the at sign to look for, "@x" would still have a boundary between "@"
        // and "x". An empty name therefore has to be refused before matching.
        QTest::newRow("empty username") << QVariant(u""_s) << u"@ and @x"_s << false;
        QTest::newRow("absent username") << QVariant() << u"@ana"_s << false;
    }
    void mentions()
    {
        QFETCH(QVariant, username);
        QFETCH(QString, content);
        QFETCH(bool, mentioned);
        // Only a variant holding no value becomes nullopt, so an empty username still reaches the
        // rule as a name that is present.
        const std::optional<QString> name
            = username.isNull() ? std::nullopt : std::optional(username.toString());
        QCOMPARE(line::mentionsMe(content, name), mentioned);
    }
    void mentionOfAbsentContent()
    {
        // Absent, null and empty content all mention nobody, the last even when the name is empty
        // too.
        QVERIFY(!line::mentionsMe(msg("{}").content, u"ana"_s));
        QVERIFY(!line::mentionsMe(msg(R"({"content":null})").content, u"ana"_s));
        QVERIFY(!line::mentionsMe(msg(R"({"content":""})").content, u""_s));
    }

    // The order of precedence is Zav, then own, then other. The name follows the same first step:
    // a Zav message is named Zav whatever its author says, and a missing or null author becomes
    // "?".
    void nameColours_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QVariant>("userId");
        QTest::addColumn<int>("colour");
        QTest::addColumn<QString>("name");
        const int zav = int(line::NameColour::Zav), own = int(line::NameColour::Own),
                  other = int(line::NameColour::Other);
        QTest::newRow("zav wins over own")
            << R"({"is_zav":true,"user_id":5,"author":"x"})" << QVariant(5) << zav << u"Zav"_s;
        QTest::newRow("own") << R"({"user_id":5,"author":"ana"})" << QVariant(5) << own << u"ana"_s;
        // JSON does not tell 5 from 5.0, so an id written with a zero fraction must still be
        // recognised as the user's own.
        QTest::newRow("own as 5.0") << R"({"user_id":5.0,"author":"ana"})" << QVariant(5) << own << u"ana"_s;
        QTest::newRow("other") << R"({"user_id":6,"author":"bob"})" << QVariant(5) << other << u"bob"_s;
        // The flag counts only as the JSON value true. Text in its place does not make the record
        // invalid; the message is simply an ordinary one.
        QTest::newRow("is_zav not literally true")
            << R"({"is_zav":"true","author":"z"})" << QVariant(5) << other << u"z"_s;
        // Both ids are absent here, and two empty optionals compare equal in C++. A plain
        // comparison would colour the message as the user's own, so absence has to be ruled out
        // first.
        QTest::newRow("no session id, no user_id") << R"({"author":"a"})" << QVariant() << other << u"a"_s;
        QTest::newRow("no session id") << R"({"user_id":5})" << QVariant() << other << u"?"_s;
        QTest::newRow("author null") << R"({"user_id":6,"author":null})" << QVariant(5) << other << u"?"_s;
    }
    void nameColours()
    {
        QFETCH(QString, message);
        QFETCH(QVariant, userId);
        QFETCH(int, colour);
        QFETCH(QString, name);
        const auto m = msg(message.toUtf8());
        const std::optional<qint64> id = userId.isNull() ? std::nullopt : std::optional(userId.toLongLong());
        QCOMPARE(int(line::nameColour(m, id)), colour);
        QCOMPARE(line::authorName(m), name);
    }

    // The kind decides what a row draws; the summary is how the message reads in one line (a notification):
    // a notice's text, otherwise the author and the body, an image named by its placeholder.
    void kinds_data()
    {
        // The kind is chosen in the order notice, sticker, photo, text. An empty or null sticker
        // or image path counts as not there, so the choice moves on to the next kind.
        QTest::addColumn<QString>("message");
        QTest::addColumn<line::Kind>("kind");
        QTest::addColumn<QString>("summary");
        using K = line::Kind;
        QTest::newRow("sticker over photo")
            << R"({"sticker":"s","image_path":"p","content":"c","author":"a"})" << K::Sticker
            << u"a: [sticker]"_s;
        QTest::newRow("empty sticker falls to photo")
            << R"({"sticker":"","image_path":"p"})" << K::Photo << u"?: [poză]"_s;
        QTest::newRow("empty both") << R"({"sticker":"","image_path":"","content":"c"})" << K::Text
                                    << u"?: c"_s;
        QTest::newRow("null sticker") << R"({"sticker":null,"image_path":"p"})" << K::Photo << u"?: [poză]"_s;
        QTest::newRow("nothing") << R"({})" << K::Text << u"?: "_s;
        QTest::newRow("notice over sticker")
            << R"({"is_system":true,"sticker":"s","content":"n"})" << K::System << u"n"_s;
        // The number 1 is not true, so this stays a text message with an author. Its is_zav is a
        // real true, which is why the summary starts with Zav.
        QTest::newRow("notice flag not literally true")
            << R"({"is_system":1,"content":"n","is_zav":true})" << K::Text << u"Zav: n"_s;
    }
    void kinds()
    {
        QFETCH(QString, message);
        QFETCH(line::Kind, kind);
        QFETCH(QString, summary);
        QCOMPARE(line::kind(msg(message.toUtf8())), kind);
        QCOMPARE(line::summary(msg(message.toUtf8())), summary);
        // Text has no placeholder, as its own content goes into the summary.
        QCOMPARE(line::placeholder(line::Kind::Text), QString());
    }

    // What the row's labels show: the palette's emoji in its order, each with its count, none below 0.
    void reactionCounts_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("palette");
        QTest::addColumn<QVariantList>("counts");
        // The palette is fire, skull, laugh: fire has 3, skull is not in the record and gives 0,
        // laugh has 1. The key "x" is outside the palette and gets no place in the list.
        QTest::newRow("palette order, outside keys dropped")
            << R"({"reactions":{"😂":1,"x":5,"🔥":3}})" << kPalette << QVariantList { 3, 0, 1 };
        // Zero stays 0, -2 is raised to 0 and a null count reads as 0; none of them makes the
        // message invalid.
        QTest::newRow("zero and negative counts")
            << R"({"reactions":{"🔥":0,"💀":-2,"😂":null}})" << kPalette << QVariantList { 0, 0, 0 };
        QTest::newRow("only foreign keys")
            << R"({"reactions":{"👍":9}})" << kPalette << QVariantList { 0, 0, 0 };
        QTest::newRow("absent reactions") << R"({})" << kPalette << QVariantList { 0, 0, 0 };
        // The fraction is cut off, not rounded: 2.7 gives 2.
        QTest::newRow("fraction") << R"({"reactions":{"🔥":2.7}})" << QStringList { u"🔥"_s }
                                  << QVariantList { 2 };
        QTest::newRow("empty palette") << R"({"reactions":{"🔥":1}})" << QStringList {} << QVariantList {};
    }
    void reactionCounts()
    {
        QFETCH(QString, message);
        QFETCH(QStringList, palette);
        QFETCH(QVariantList, counts);
        const QVariantList got = line::reactionCounts(msg(message.toUtf8()), palette);
        // The sizes are compared first because a failed check leaves the function, which keeps the
        // loop from reading past the end of the expected list.
        QCOMPARE(got.size(), counts.size());
        for (qsizetype i = 0; i < got.size(); ++i)
            QCOMPARE(got.at(i).toLongLong(), counts.at(i).toLongLong());
    }

    // A record shows its header when its user_id or is_zav differs from the record just before it,
    // and the first one has no predecessor and shows it too. The expected list holds one value per
    // record.
    void grouping_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QList<bool>>("headers");
        QTest::newRow("same author three times, then zav flag differs")
            << R"([{"user_id":1,"is_zav":false},{"user_id":1,"is_zav":false},{"user_id":1,"is_zav":false},
                   {"user_id":1,"is_zav":true}])"
            << QList<bool> { true, false, false, true };
        // An absent flag and false are told apart here, although neither makes the author Zav.
        QTest::newRow("absent is_zav differs from false")
            << R"([{"user_id":1,"is_zav":false},{"user_id":1}])" << QList<bool> { true, true };
        QTest::newRow("both lack user_id")
            << R"([{"is_zav":true},{"is_zav":true}])" << QList<bool> { true, false };
        QTest::newRow("null and missing are both absent")
            << R"([{"user_id":null},{}])" << QList<bool> { true, false };
        QTest::newRow("numbers by value")
            << R"([{"user_id":2},{"user_id":2.0}])" << QList<bool> { true, false };
        // A notice is compared like any other record: it has user 3 as the line above it, so it
        // gets no header, and user 4 after it starts a new group.
        QTest::newRow("system notices do not matter")
            << R"([{"user_id":3},{"user_id":3,"is_system":true},{"user_id":4}])"
            << QList<bool> { true, false, true };
    }
    void grouping()
    {
        QFETCH(QString, page);
        QFETCH(QList<bool>, headers);
        MessageModel model;
        model.reset(msgs(page.toUtf8()));
        QList<bool> got;
        // Starts at 1 to pass over the top indicator, which would add a value that belongs to no
        // record.
        for (int row = 1; row < model.rowCount(); ++row)
            got << model.data(model.index(row), MessageModel::ShowHeaderRole).toBool();
        QCOMPARE(got, headers);
    }

    // Prepending and deleting change the neighbours of a row; the model must say so.
    void modelKeepsHeadersRightAcrossChanges()
    {
        // The tester follows the model's signals and fails the test when rows are inserted,
        // removed or changed without being announced properly. It must be attached before the
        // first change.
        MessageModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.reset(msgs(R"([{"id":3,"user_id":1},{"id":4,"user_id":2}])"));
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.data(model.index(0), MessageModel::KindRole).toInt(), int(line::Kind::Top));
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // Record 3 was the first line and had a header. With record 2 of the same user now before
        // it, at row 3 it must lose the header, and since its own data did not change, only
        // dataChanged can tell the view.
        model.prepend(msgs(R"([{"id":1,"user_id":1},{"id":2,"user_id":1}])"));
        QCOMPARE(idsOf(model), (QStringList { u"[1]"_s, u"[2]"_s, u"[3]"_s, u"[4]"_s }));
        QVERIFY(!model.data(model.index(3), MessageModel::ShowHeaderRole).toBool());
        QVERIFY(!changed.isEmpty());
        // The return value is the number of records removed, so an unknown id gives 0.
        QCOMPARE(model.removeById(2), 1);
        QCOMPARE(model.removeById(9), 0);
        // Every record here has an id: none goes for a deletion without one.
        QCOMPARE(model.removeById(std::nullopt), 0);
        QCOMPARE(idsOf(model), (QStringList { u"[1]"_s, u"[3]"_s, u"[4]"_s }));
        // The first line goes: the next one now starts the timeline, and a group.
        QVERIFY(!model.data(model.index(2), MessageModel::ShowHeaderRole).toBool());
        // Record 3 moves up to row 1 and has no record before it any more, so it takes back the
        // header it lost when record 1 was put in front.
        QCOMPARE(model.removeById(1), 1);
        QVERIFY(model.data(model.index(1), MessageModel::ShowHeaderRole).toBool());
        QVERIFY(model.containsId(3));
        QVERIFY(!model.containsId(1));
        QVERIFY(!model.containsId(std::nullopt));
        // Records arriving again are counted again, and removed together.
        model.append(msg(R"({"id":3,"user_id":2})"));
        // Both the record 3 that came with the reset and the one just appended go. Were ids
        // tracked only as seen or not seen, containsId could go wrong once one id stands for two
        // records.
        QCOMPARE(model.removeById(3), 2);
        QVERIFY(!model.containsId(3));
        QCOMPARE(idsOf(model), (QStringList { u"[4]"_s }));
    }

    // Every role comes from what was worked out when the record came in; a change to a record or to the
    // palette must reach it.
    void modelAnswersRolesFromEachLine()
    {
        // Signed in before the model is filled, because the own colour and the mention in row 1
        // depend on this user id and name.
        Api::setSession(u"t"_s, 5, u"ana"_s);
        MessageModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setPalette({ u"🔥"_s, u"💀"_s });
        // One record for each case: own text with a mention, a Zav sticker with a reply, another
        // user's photo with a longer name that is no mention, and a text with an address.
        model.reset({ msg(R"({"id":1,"user_id":5,"author":"ana","content":"hei @ANA!","reactions":{"🔥":3}})"),
            msg(R"({"id":2,"is_zav":true,"sticker":"s","reply_preview":"p","reply_author":"q"})"),
            msg(R"({"id":3,"user_id":6,"image_path":"x.png","content":"@anastasia"})"),
            // Built, not written as JSON text: moc reads the address's "//" as a comment.
            *records::message(QJsonObject {
                { "id"_L1, 4 }, { "user_id"_L1, 6 }, { "content"_L1, u"vezi https://a.ro … 🔥"_s } }) });
        const auto role = [&](int row, int r) { return model.data(model.index(row), r); };
        // The helper below captures this list by reference to pair each count with its emoji, so
        // it has to be changed together with the model's palette.
        QStringList palette { u"🔥"_s, u"💀"_s };
        const auto reactions = [&](int row) {
            QStringList out;
            const auto counts = role(row, MessageModel::ReactionCountsRole).toList();
            for (int i = 0; i < counts.size(); ++i)
                out << palette.at(i) + counts.at(i).toString();
            return out.join(u' ');
        };

        QCOMPARE(role(1, MessageModel::NameColourRole).toInt(), int(line::NameColour::Own));
        QCOMPARE(role(2, MessageModel::NameColourRole).toInt(), int(line::NameColour::Zav));
        QCOMPARE(role(3, MessageModel::NameColourRole).toInt(), int(line::NameColour::Other));
        QCOMPARE(role(2, MessageModel::AuthorNameRole).toString(), u"Zav"_s);
        QVERIFY(role(1, MessageModel::MentionedRole).toBool());
        QVERIFY(!role(3, MessageModel::MentionedRole).toBool());
        QCOMPARE(role(1, MessageModel::KindRole).toInt(), int(line::Kind::Text));
        QCOMPARE(role(2, MessageModel::KindRole).toInt(), int(line::Kind::Sticker));
        QCOMPARE(role(3, MessageModel::KindRole).toInt(), int(line::Kind::Photo));
        // record() takes the record index, so record(0) is the message that role() reads at row 1.
        QCOMPARE(line::summary(model.record(0)), u"ana: hei @ANA!"_s);
        QCOMPARE(line::summary(model.record(1)), u"Zav: [sticker]"_s);
        QCOMPARE(line::summary(model.record(2)), u"?: [poză]"_s);
        QCOMPARE(role(2, MessageModel::ImageUrlRole).toUrl(), Api::stickerUrl(u"s"_s));
        QCOMPARE(role(3, MessageModel::ImageUrlRole).toUrl(), Api::photoUrl(u"x.png"_s));
        QVERIFY(!role(1, MessageModel::HasReplyRole).toBool());
        QVERIFY(role(2, MessageModel::HasReplyRole).toBool());
        QCOMPARE(role(2, MessageModel::ReplyTextRole).toString(), u"q: p"_s);
        QCOMPARE(reactions(1), u"🔥3 💀0"_s);
        QCOMPARE(role(1, MessageModel::ReactionCountsRole).toList(), (QVariantList { 3, 0 }));
        // Whether a text body needs rich text is worked out with the record: here for its address. This
        // program has no GUI application, so no font says what draws in colour, and no emoji counts.
        QVERIFY(!role(1, MessageModel::RichBodyRole).toBool());
        QVERIFY(role(4, MessageModel::RichBodyRole).toBool());
        QVERIFY(!role(2, MessageModel::RichBodyRole).toBool());

        // The top indicator is no record and answers neutral values.
        QCOMPARE(role(0, MessageModel::KindRole).toInt(), int(line::Kind::Top));
        QCOMPARE(role(0, MessageModel::AuthorNameRole).toString(), QString());
        QVERIFY(!role(0, MessageModel::ShowHeaderRole).toBool());
        QCOMPARE(reactions(0), QString());
        // recordAt() takes a model row and gives a null pointer where there is no record: row 0 is
        // the indicator, and row 5 lies past the end, since four records and the indicator take
        // rows 0 to 4.
        QVERIFY(!model.recordAt(0));
        QVERIFY(!model.recordAt(5));
        // Each row draws the rules above, applied to its record, and nothing of its own.
        for (int row = 1; row < model.rowCount(); ++row) {
            const Message &m = *model.recordAt(row);
            QCOMPARE(role(row, MessageModel::KindRole).toInt(), int(line::kind(m)));
            QCOMPARE(role(row, MessageModel::AuthorNameRole).toString(), line::authorName(m));
            QCOMPARE(role(row, MessageModel::NameColourRole).toInt(), int(line::nameColour(m, Api::userId)));
            QCOMPARE(role(row, MessageModel::ReplyTextRole).toString(), line::replyQuote(m));
            QCOMPARE(role(row, MessageModel::ReactionCountsRole).toList(), line::reactionCounts(m, palette));
            QCOMPARE(
                role(row, MessageModel::MentionedRole).toBool(), line::mentionsMe(m.content, Api::username));
            // The first record is given nullptr as its predecessor, because the row above it is
            // the indicator and not a message.
            QCOMPARE(role(row, MessageModel::ShowHeaderRole).toBool(),
                line::startsGroup(row > 1 ? model.recordAt(row - 1) : nullptr, m));
        }
        QCOMPARE(model.recordAt(3)->id(), 3);
        // A record is kept as it was read, and given back so.
        const Message &second = model.record(1);
        QVERIFY(second.isZav);
        // The sticker's name is kept in the same image member that the record reader fills; the
        // kind tells which sort of picture it is.
        QCOMPARE(second.image, u"s"_s);
        QVERIFY(second.reactions().isEmpty());
        QCOMPARE(model.record(0).reactionCount(u"🔥"_s), 3);
        QCOMPARE(model.record(0).content, u"hei @ANA!"_s);
        QCOMPARE(model.oldestId(), std::optional<qint64>(1));

        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // 1e300 does not fit a 64-bit integer, so the count is capped at 9200000000000000000, just
        // under the type's maximum. The skull is given first, yet the labels follow the palette
        // and show fire first.
        QVERIFY(model.setReactions(2, *records::reactions(QJsonObject { { u"💀"_s, 2 }, { u"🔥"_s, 1e300 } })));
        QCOMPARE(reactions(2), u"🔥9200000000000000000 💀2"_s);
        // A change of reactions announces one row, the one holding id 2, and not the whole list.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 2);
        QVERIFY(!model.setReactions(9, {}));
        // The skull moves from second place to first. Row 2 still shows its 2, so the counts are
        // worked out again from the reactions the record keeps.
        palette = QStringList { u"💀"_s };
        model.setPalette(palette);
        QCOMPARE(reactions(1), u"💀0"_s);
        QCOMPARE(reactions(2), u"💀2"_s);
    }

    // A member that is absent or null is accepted, but a single member of the wrong type rejects
    // the whole record, and nothing is converted: "1" is not an id, and neither is 1.5.
    void messageTypesChecked_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("ok");
        // is_zav is the number 1 here and the record still passes: a flag that is not true reads
        // as not set and is no type error.
        QTest::newRow("complete") << R"({"id":1,"user_id":2,"author":"a","content":"c","is_zav":1,
            "sticker":"s","image_path":"p","reply_preview":"r","reply_author":"q","reactions":{"🔥":1}})"
                                  << true;
        QTest::newRow("nulls are absent") << R"({"id":1,"author":null,"reactions":null})" << true;
        QTest::newRow("id as text") << R"({"id":"1"})" << false;
        QTest::newRow("id fractional") << R"({"id":1.5})" << false;
        QTest::newRow("user_id as text") << R"({"id":1,"user_id":"2"})" << false;
        QTest::newRow("content as object") << R"({"id":1,"content":{"a":1}})" << false;
        QTest::newRow("author as number") << R"({"id":1,"author":3})" << false;
        QTest::newRow("sticker as array") << R"({"id":1,"sticker":[]})" << false;
        QTest::newRow("reactions as array") << R"({"id":1,"reactions":[1]})" << false;
        QTest::newRow("reaction count as text") << R"({"id":1,"reactions":{"🔥":"2"}})" << false;
    }
    void messageTypesChecked()
    {
        QFETCH(QString, message);
        QFETCH(bool, ok);
        QCOMPARE(records::message(obj(message.toUtf8())).has_value(), ok);
    }

    // Each row gives the state expected after one frame, starting from messages 1 and 2: the ids
    // left, how often activity was signalled, the reactions of message 2, and whether the room has
    // stopped. A frame that cannot be used must leave all of it as it was.
    void frames_data()
    {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<int>("activity");
        QTest::addColumn<QString>("reactionsOf2");
        QTest::addColumn<bool>("banned");
        const QStringList before { u"[1]"_s, u"[2]"_s };
        const QString noReactions = u"{}"_s;
        QTest::newRow("message") << R"({"type":"message","id":3,"content":"x"})"
                                 << QStringList { u"[1]"_s, u"[2]"_s, u"[3]"_s } << 1 << noReactions << false;
        // An id already in the list is not added again and signals no activity, so a message that
        // arrives twice is announced once.
        QTest::newRow("duplicate") << R"({"type":"message","id":2,"content":"x"})" << before << 0
                                   << noReactions << false;
        // A record without an id can be read and can stand in a loaded page, but a live frame
        // without one is dropped.
        QTest::newRow("message without id")
            << R"({"type":"message","content":"x"})" << before << 0 << noReactions << false;
        QTest::newRow("message, wrong-typed member")
            << R"({"type":"message","id":3,"author":[]})" << before << 0 << noReactions << false;
        QTest::newRow("delete") << R"({"type":"delete","id":1})" << QStringList { u"[2]"_s } << 0
                                << noReactions << false;
        QTest::newRow("delete unknown")
            << R"({"type":"delete","id":9})" << before << 0 << noReactions << false;
        QTest::newRow("delete id as text")
            << R"({"type":"delete","id":"1"})" << before << 0 << noReactions << false;
        QTest::newRow("reaction") << R"({"type":"reaction","message_id":2,"reactions":{"🔥":3}})" << before
                                  << 0 << u"{\"🔥\":3}"_s << false;
        QTest::newRow("reaction unknown message")
            << R"({"type":"reaction","message_id":7,"reactions":{"🔥":3}})" << before << 0 << noReactions
            << false;
        QTest::newRow("reaction without reactions")
            << R"({"type":"reaction","message_id":2})" << before << 0 << noReactions << false;
        QTest::newRow("reaction with a list")
            << R"({"type":"reaction","message_id":2,"reactions":[1]})" << before << 0 << noReactions << false;
        QTest::newRow("reaction with text counts")
            << R"({"type":"reaction","message_id":2,"reactions":{"🔥":"3"}})" << before << 0 << noReactions
            << false;
        QTest::newRow("banned") << R"({"type":"banned"})" << before << 0 << noReactions << true;
        QTest::newRow("unknown type") << R"({"type":"typing","id":1})" << before << 0 << noReactions << false;
        QTest::newRow("type not text") << R"({"type":1,"id":1})" << before << 0 << noReactions << false;
        QTest::newRow("no type") << R"({"id":1})" << before << 0 << noReactions << false;
        // The object inside would be a valid deletion, so message 1 staying in the list shows that
        // a frame wrapped in an array is not unpacked.
        QTest::newRow("array") << R"([{"type":"delete","id":1}])" << before << 0 << noReactions << false;
        // The closing brace is missing on purpose: a frame cut short must not be acted on, even
        // though its type and id can be made out.
        QTest::newRow("invalid JSON") << R"({"type":"delete","id":1)" << before << 0 << noReactions << false;
        QTest::newRow("scalar") << R"("delete")" << before << 0 << noReactions << false;
        QTest::newRow("empty") << "" << before << 0 << noReactions << false;
    }
    void frames()
    {
        QFETCH(QString, frame);
        QFETCH(QStringList, ids);
        QFETCH(int, activity);
        QFETCH(QString, reactionsOf2);
        QFETCH(bool, banned);
        // Never started (no component completion): no network, only the frame handling.
        RoomScreenState room;
        room.model()->reset(msgs(R"([{"id":1,"content":"a"},{"id":2,"content":"b","reactions":{}}])"));
        // Attached after the reset, so that it counts only what the frame causes.
        QSignalSpy activitySpy(&room, &RoomScreenState::activity);
        // The frame takes both steps in turn, from text to a parsed frame and from there to the
        // room, so a row may be turned away at either one.
        room._onFrame(records::liveFrame(frame));
        QCOMPARE(idsOf(*room.model()), ids);
        QCOMPARE(activitySpy.size(), activity);
        const MessageModel &model = *room.model();
        for (int row = 1; row < model.rowCount(); ++row) {
            // Message 2 is in every expected id list, and the ids were compared above, so the
            // reaction check below is reached for each row of the table.
            if (model.recordAt(row)->id() != 2)
                continue;
            QCOMPARE(reactionsJson(*model.recordAt(row)), reactionsOf2);
        }
        // A ban both stops the room and sets the error text. For the other frames, even unreadable
        // ones, the error has to stay empty.
        QCOMPARE(room.stopped(), banned);
        QCOMPARE(room.error(), banned ? u"Nu mai poți scrie în camere."_s : QString());
    }

    void replyLabelNamesTheTarget()
    {
        RoomScreenState room;
        room.model()->reset(
            msgs(R"([{"id":1,"author":"bob"},{"id":2,"author":"x","is_zav":true},{"id":3}])"));
        // The argument is a model row, which matches the ids here only because they count up from
        // 1. The label uses the author name rule: Zav for row 2 in spite of its author "x", and
        // "?" for row 3, which has none.
        room.chooseReply(1);
        QCOMPARE(room.composer()->replyLabel(), u"răspunzi lui bob"_s);
        room.chooseReply(2);
        QCOMPARE(room.composer()->replyLabel(), u"răspunzi lui Zav"_s);
        room.chooseReply(3);
        QCOMPARE(room.composer()->replyLabel(), u"răspunzi lui ?"_s);
        // The reply is cleared before row 0 is tried; otherwise the target chosen from row 3 would
        // still be set and would hide whether row 0 was refused.
        room.composer()->clearReply();
        QVERIFY(!room.composer()->hasReplyTo());
        room.chooseReply(0); // the top indicator is not a message
        QVERIFY(!room.composer()->hasReplyTo());
    }
};

// Creates a core application without the GUI part. The rich body checks rely on that: with fonts
// present, the emoji in row 4 could make its body rich by itself, and the row would no longer
// prove anything about the address.
QTEST_GUILESS_MAIN(RoomRulesTest)
#include "tst_room_rules.moc"
