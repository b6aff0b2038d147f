/*
 * Checks how JSON room records turn into the values a list model exposes, and which signals the
 * model sends when its rooms are replaced. JSON literals go through records::room, the result is
 * handed to setRooms, and the tests read it back through the model's roles. Every test builds its
 * own model, so no state passes between tests and they can run in any order. Within a test the
 * order matters, because each setRooms call is judged against the rooms left by the one before.
 */
#include "records.h"
#include "roomlistmodel.h"

#include <QAbstractItemModelTester>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace zav;
using namespace Qt::Literals::StringLiterals;

namespace {
// Malformed JSON or a top-level value that is not an array gives an empty list without an error,
// so a typo in a literal shows up later as a wrong row count or value.
QList<Room> parse(const char *json)
{
    QList<Room> rooms;
    for (const auto &v : QJsonDocument::fromJson(json).array())
        rooms.append(records::room(v));
    return rooms;
}
} // namespace

// What a sidebar entry shows for a record, and how the list follows new answers.
class RoomListTest : public QObject
{
    Q_OBJECT

private slots:
    void entryValues_data()
    {
        // The column names must match the strings given to QFETCH and QTEST in entryValues, which
        // runs once per row. Both counts are expected as text, with an empty string meaning that
        // no count is shown.
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QString>("unread");
        QTest::addColumn<QString>("online");

        // The fraction is dropped, not rounded: 2.9 gives "2" and 3.99 gives "3".
        QTest::newRow("counts truncated")
            << QByteArray(R"({"slug":"a","pings":2.9,"online":3.99})") << "a" << false << "2"
            << "3";
        QTest::newRow("zero and negative hidden")
            << QByteArray(R"({"slug":"a","pings":0,"online":-4})") << "a" << false << ""
            << "";
        QTest::newRow("no cap") << QByteArray(R"({"slug":"a","pings":150,"online":100000})") << "a" << false
                                << "150"
                                << "100000";
        // A quoted "5" is not converted to 5 and true does not count as 1, so both counts stay
        // empty.
        QTest::newRow("counts that are not numbers")
            << QByteArray(R"({"slug":"a","pings":"5","online":true})") << "a" << false << ""
            << "";
        QTest::newRow("name") << QByteArray(R"({"slug":"a","name_ro":"Cafenea"})") << "Cafenea" << false << ""
                              << "";
        QTest::newRow("name that is not text")
            << QByteArray(R"({"slug":"a","name_ro":12})") << "12" << false << ""
            << "";
        QTest::newRow("null name falls back to the slug")
            << QByteArray(R"({"slug":"a","name_ro":null})") << "a" << false << ""
            << "";
        QTest::newRow("locked") << QByteArray(R"({"slug":"a","locked":true})") << "a" << true << ""
                                << "";
        // Only a JSON true locks the entry, unlike the name, where the number 12 is accepted and
        // turned into text.
        QTest::newRow("locked as text counts as open")
            << QByteArray(R"({"slug":"a","locked":"true"})") << "a" << false << ""
            << "";
        QTest::newRow("locked as number counts as open")
            << QByteArray(R"({"slug":"a","locked":1})") << "a" << false << ""
            << "";
        QTest::newRow("markup stays text")
            << QByteArray(R"({"slug":"a","name_ro":"<b>x</b>"})") << "<b>x</b>" << false << ""
            << "";
    }

    void entryValues()
    {
        QFETCH(QByteArray, record);
        RoomListModel model;
        // Attached before the rooms are set, so the tester also watches the insertion itself and
        // reports a broken model contract as a failure of the current row.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setRooms({ records::room(QJsonDocument::fromJson(record).object()) });
        // Checked before any role is read: with no rows the index would be invalid and yield empty
        // values, which many of the data rows expect.
        QCOMPARE(model.rowCount(), 1);
        const QModelIndex i = model.index(0);
        QTEST(i.data(RoomListModel::NameRole).toString(), "name");
        QTEST(i.data(RoomListModel::LockedRole).toBool(), "locked");
        QTEST(i.data(RoomListModel::UnreadRole).toString(), "unread");
        QTEST(i.data(RoomListModel::OnlineRole).toString(), "online");
    }

    void sameRoomsUpdateInPlaceOthersReset()
    {
        RoomListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setRooms(parse(R"([{"slug":"a"},{"slug":"b","pings":1}])"));
        // The spies start after the first fill, so its signals are not counted.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

        // Same slugs in the same order, so no reset. Both rows change, a from no count to 4 and b
        // from 1 to none, and being adjacent they share one dataChanged.
        model.setRooms(parse(R"([{"slug":"a","pings":4},{"slug":"b"}])"));
        QCOMPARE(resets.size(), 0);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(model.index(0).data(RoomListModel::UnreadRole).toString(), u"4"_s);
        QCOMPARE(model.index(1).data(RoomListModel::UnreadRole).toString(), QString());

        // Only the rows whose values changed are reported, each run of them once; an unchanged poll is
        // silent.
        model.setRooms(parse(R"([{"slug":"a","pings":4},{"slug":"b"},{"slug":"x"}])"));
        // Drops whatever adding x has signalled, so that only the next call is measured.
        changes.clear();
        // Row 0 goes from 4 to 5 and row 2 gains an online count, while row 1 stays equal and
        // splits them into two signals.
        model.setRooms(parse(R"([{"slug":"a","pings":5},{"slug":"b"},{"slug":"x","online":2}])"));
        QCOMPARE(changes.size(), 2);
        // Arguments 0 and 1 are the top left and bottom right index, so equal rows mean a run of
        // one row.
        QCOMPARE(changes[0][0].toModelIndex().row(), 0);
        QCOMPARE(changes[0][1].toModelIndex().row(), 0);
        QCOMPARE(changes[1][0].toModelIndex().row(), 2);
        QCOMPARE(changes[1][1].toModelIndex().row(), 2);
        changes.clear();
        model.setRooms(parse(R"([{"slug":"a","pings":5},{"slug":"b"},{"slug":"x","online":2}])"));
        QCOMPARE(changes.size(), 0);
        // Whether adding x caused a reset is left unchecked; clearing here makes the count below
        // belong to the switch to c alone.
        resets.clear();

        model.setRooms(parse(R"([{"slug":"c"}])"));
        QCOMPARE(resets.size(), 1);
        QCOMPARE(model.rowCount(), 1);
        model.setRooms({});
        QCOMPARE(model.rowCount(), 0);
    }

    void selectionHighlightsOnlyItsSlug()
    {
        RoomListModel model;
        // The third record has a name but no slug, which makes row 2 the case for the empty
        // selection below.
        model.setRooms(parse(R"([{"slug":"a"},{"slug":"b"},{"name_ro":"fără slug"}])"));
        model.setSelected(u"b"_s);
        QCOMPARE(model.index(0).data(RoomListModel::SelectedRole).toBool(), false);
        QCOMPARE(model.index(1).data(RoomListModel::SelectedRole).toBool(), true);
        // A record without a text slug is never the open room, even for an empty selected slug.
        model.setSelected(QString());
        QCOMPARE(model.index(2).data(RoomListModel::SelectedRole).toBool(), false);
    }
};

// Runs with a QCoreApplication only, so code added here must not need widgets or a display.
QTEST_GUILESS_MAIN(RoomListTest)
#include "tst_roomlist.moc"
