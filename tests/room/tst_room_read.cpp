#include "readpositions.h"
#include "roomfixture.h"
#include "roomview.h"
#include "timelinescroll.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace zav;
using namespace zav::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// A history of `total` records ending at id 10000, page by page as the service serves it.
void serveHistory(TestService &svc, int total)
{
    const qint64 oldest = 10000 - total + 1;
    svc.on("GET", u"/group/r/history"_s, [=](const Recorded &r) {
        qint64 before = 10001;
        if (r.query.startsWith(u"before="_s))
            before = r.query.mid(7).toLongLong();
        const qint64 first = std::max(oldest, before - 60);
        return page(records(first, int(std::max<qint64>(0, before - first))));
    });
}

// The drawn row of model row `row`, or nullptr when the list has not built it.
QQuickItem *rowItem(const RoomView &rv, int row)
{
    auto *content = rv.timeline()->property("contentItem").value<QQuickItem *>();
    for (QQuickItem *item : content->childItems()) {
        if (item->isVisible() && item->property("index").toInt() == row)
            return item;
    }
    return nullptr;
}

int rowOf(const RoomScreenState &room, qint64 id)
{
    const MessageModel *model = const_cast<RoomScreenState &>(room).model();
    for (int i = 0; i < model->count(); ++i) {
        if (model->id(i) == id)
            return i + 1;
    }
    return -1;
}

} // namespace

class RoomReadTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<RoomFixture> fx;

private slots:
    void init()
    {
        fx = std::make_unique<RoomFixture>();
        ReadPositions::instance().forgetAll();
    }
    void cleanup()
    {
        ReadPositions::instance().forgetAll();
        fx.reset();
    }

    // Per user and room, only forward, written for the owner's eyes and read back after a restart;
    // nothing kept while nobody is signed in; all of it gone when forgotten.
    void positionsAreKeptLikeDrafts()
    {
        ReadPositions &read = ReadPositions::instance();
        QCOMPARE(read.position(u"r"_s), std::nullopt);
        read.keep(u"r"_s, 120);
        read.keep(u"r"_s, 90); // scrolled back up to read older messages
        read.keep(u"q"_s, 7);
        QCOMPARE(read.position(u"r"_s), 120);
        const QString file = ReadPositions::fileOf(5);
        QTRY_VERIFY(QFile::exists(file));
        QCOMPARE(int(QFile::permissions(file) & 0x7777), 0x6000 | 0x0600);
        QCOMPARE(int(QFileInfo(ReadPositions::directory()).permissions() & 0x7777), 0x7000 | 0x0700);

        read.dropHeld();
        QCOMPARE(read.position(u"r"_s), 120);
        QCOMPARE(read.position(u"q"_s), 7);

        Api::setSession(u"tok2"_s, 6, u"ion"_s);
        QCOMPARE(read.position(u"r"_s), std::nullopt);
        read.keep(u"r"_s, 3);
        read.flush();
        Api::setSession(u"tok"_s, 5, u"ana"_s);
        QCOMPARE(read.position(u"r"_s), 120);

        // A damaged file costs only the positions.
        read.dropHeld();
        QFile damaged(file);
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write("{\"r\": \"x\", \"q\": 1.5, \"s\": 44");
        damaged.close();
        QCOMPARE(read.position(u"r"_s), std::nullopt);
        read.dropHeld();
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write("{\"r\": \"x\", \"q\": 1.5, \"s\": 44}");
        damaged.close();
        QCOMPARE(read.position(u"q"_s), std::nullopt);
        QCOMPARE(read.position(u"s"_s), 44);

        Api::setSession(std::nullopt, std::nullopt, std::nullopt);
        QCOMPARE(read.position(u"s"_s), std::nullopt);
        read.keep(u"s"_s, 100);
        Api::setSession(u"tok"_s, 5, u"ana"_s);
        QCOMPARE(read.position(u"s"_s), 44);

        read.forgetAll();
        QVERIFY(!QFile::exists(file));
        QVERIFY(!QFile::exists(ReadPositions::fileOf(6)));
        QCOMPARE(read.position(u"s"_s), std::nullopt);
    }

    // Where a room opens, by where the user had left off.
    void openingPlace_data()
    {
        QTest::addColumn<qint64>("readAt"); // -1: never opened
        QTest::addColumn<qint64>("dividerId"); // -1: no divider
        QTest::addColumn<bool>("atEnd");
        QTest::addColumn<int>("olderPages");
        QTest::newRow("never opened") << qint64(-1) << qint64(-1) << true << 0;
        QTest::newRow("nothing new") << qint64(10000) << qint64(-1) << true << 0;
        QTest::newRow("a few new, all in view") << qint64(9997) << qint64(9998) << true << 0;
        QTest::newRow("more new than the view holds") << qint64(9950) << qint64(9951) << false << 0;
        QTest::newRow("more new than a page") << qint64(9900) << qint64(9901) << false << 1;
        QTest::newRow("more new than the history") << qint64(5) << qint64(9851) << false << 2;
    }
    void openingPlace()
    {
        QFETCH(qint64, readAt);
        QFETCH(qint64, dividerId);
        QFETCH(bool, atEnd);
        QFETCH(int, olderPages);
        serveHistory(*fx->svc, 150);
        if (readAt >= 0)
            ReadPositions::instance().keep(u"r"_s, readAt);
        RoomView rv;
        rv.activate();
        QTRY_VERIFY(!rv.state->loading());
        auto *scroll = rv.timeline()->property("scroll").value<TimelineScroll *>();
        QVERIFY(scroll);
        const auto olderRequests = [&] {
            int n = 0;
            for (const auto &r : fx->svc->requests(u"/group/r/history"_s))
                n += r.query.startsWith(u"before="_s) ? 1 : 0;
            return n;
        };
        // Settled: the room has opened where it should and counts what is in view as read.
        QTRY_VERIFY_WITH_TIMEOUT(rv.state->openedWhereLeft(), 15000);
        QCOMPARE(olderRequests(), olderPages);
        const int row = rv.state->dividerRow();
        if (dividerId < 0) {
            QCOMPARE(row, -1);
            QVERIFY(!rv.item(u"newMessages"_s));
        } else {
            QVERIFY(row > 0);
            QCOMPARE(rv.state->model()->record(row - 1).id().value_or(0), dividerId);
            QTRY_VERIFY(rv.item(u"newMessages"_s));
        }
        QCOMPARE(scroll->following(), atEnd);
        if (atEnd) {
            QTRY_VERIFY(scroll->distance() < 1);
            QTRY_COMPARE(ReadPositions::instance().position(u"r"_s), 10000);
        } else {
            // The divider near the top of the view, the jump button counting what lies below.
            const double y = rv.sceneY(rv.item(u"newMessages"_s)) - rv.sceneY(rv.timeline());
            QVERIFY2(y >= 0 && y <= TimelineScroll::kAboveNearTop + 30, qPrintable(QString::number(y)));
            QVERIFY(scroll->unseen() > 0);
            const qint64 read = ReadPositions::instance().position(u"r"_s).value_or(-1);
            QVERIFY2(read > dividerId && read < 10000, qPrintable(QString::number(read)));
        }

        // The divider stays on its message while the room is open: older pages and live messages move
        // its row, not its place.
        if (dividerId >= 0) {
            QTRY_VERIFY(rv.state->listening());
            fx->svc->pushText(messageFrame(10001));
            QTRY_COMPARE(rv.state->model()->record(rv.state->model()->count() - 1).id().value_or(0), 10001);
            QCOMPARE(rv.state->model()->record(rv.state->dividerRow() - 1).id().value_or(0), dividerId);
        }
    }

    // A full reload of a room already open keeps the user's place: the end when following, otherwise the
    // message in view where it was on screen. Only opening goes to the divider. Reached by a reconnect whose
    // latest page does not join on to what is shown, and by the two first loads overlapping (the socket
    // opened while the first page was on its way, so its catch-up loaded the room a second time).
    void reloadKeepsThePlace_data()
    {
        QTest::addColumn<bool>("overlap"); // else a reconnect
        QTest::addColumn<bool>("following");
        QTest::newRow("reconnect, at the end") << false << true;
        QTest::newRow("reconnect, scrolled back") << false << false;
        QTest::newRow("overlapping first loads, at the end") << true << true;
        QTest::newRow("overlapping first loads, scrolled back") << true << false;
    }
    void reloadKeepsThePlace()
    {
        QFETCH(bool, overlap);
        QFETCH(bool, following);
        // The latest page, 9941 to 10000; until the reload it lacks 9990, which a reconnect's page then has
        // (out of order, so it cannot join on). The second of overlapping loads is answered late enough for
        // the user to have moved after the room opened.
        bool complete = false;
        int latestAsked = 0;
        fx->svc->on("GET", u"/group/r/history"_s, [&](const Recorded &r) {
            if (!r.query.isEmpty())
                return page(records(9881, 60));
            ++latestAsked;
            QJsonArray messages;
            for (qint64 id = 9941; id <= 10000; ++id) {
                if (id != 9990 || complete)
                    messages.append(message(id, 7 + (id / 3) % 2));
            }
            return page(messages, overlap ? (latestAsked == 1 ? 300 : 4000) : 0);
        });
        // Far enough back that the room opens at the divider, away from the end.
        ReadPositions::instance().keep(u"r"_s, 9950);
        RoomView rv;
        QSignalSpy resets(rv.state ? rv.state->model() : nullptr, &QAbstractItemModel::modelReset);
        rv.activate();
        auto *scroll = rv.timeline()->property("scroll").value<TimelineScroll *>();
        QVERIFY(scroll);
        QTRY_VERIFY_WITH_TIMEOUT(rv.state->openedWhereLeft(), 15000);
        QVERIFY(!scroll->following());
        const int dividerRow = rv.state->dividerRow();
        QCOMPARE(rv.state->model()->record(dividerRow - 1).id(), 9951);

        // The user reads on: to the end, or a page and a half down from the divider.
        if (following) {
            scroll->toEnd();
            QTRY_VERIFY(scroll->distance() < 1);
        } else {
            scroll->page(1);
            scroll->page(1);
            QTRY_VERIFY(scroll->lastRowInView() > dividerRow + 5);
            QVERIFY(!scroll->following());
        }
        rv.frames(2);
        const qint64 anchorId = *rv.state->model()->id(scroll->lastRowInView() - 1);
        QQuickItem *anchor = rowItem(rv, rowOf(*rv.state, anchorId));
        QVERIFY(anchor);
        const double anchorY = rv.sceneY(anchor);

        if (overlap) {
            QCOMPARE(resets.size(), 1);
            QTRY_COMPARE_WITH_TIMEOUT(resets.size(), 2, 10000);
        } else {
            QTRY_VERIFY(rv.state->listening());
            complete = true;
            fx->svc->closeSockets();
            QTRY_COMPARE_WITH_TIMEOUT(rowOf(*rv.state, 9990), 50, 10000);
            QCOMPARE(resets.size(), 2);
        }
        rv.frames(2);
        QCOMPARE(scroll->following(), following);
        if (following) {
            QTRY_VERIFY(scroll->distance() < 1);
        } else {
            QQuickItem *again = rowItem(rv, rowOf(*rv.state, anchorId));
            QVERIFY(again);
            QVERIFY2(std::abs(rv.sceneY(again) - anchorY) < 2,
                qPrintable(u"%1 -> %2"_s.arg(anchorY).arg(rv.sceneY(again))));
        }
        // The divider still marks where the user had left off when the room opened.
        QCOMPARE(rv.state->model()->record(rv.state->dividerRow() - 1).id(), 9951);
    }
};

QTEST_MAIN(RoomReadTest)
#include "tst_room_read.moc"
