#include "readpositions.h"
#include "roomfixture.h"
#include "roomview.h"

#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Zav_RoomPlugin)
Q_IMPORT_QML_PLUGIN(Zav_UiPlugin)

using namespace zav;
using namespace zav::test;
using namespace Qt::Literals::StringLiterals;

class RoomPagingTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<RoomFixture> fx;

    QList<Recorded> olderRequests() const
    {
        QList<Recorded> older;
        for (const auto &r : fx->svc->requests(u"/group/r/history"_s))
            if (!r.query.isEmpty())
                older << r;
        return older;
    }

private slots:
    // Real durations: a request's 20-s time-out scaled down would end an older page that a loaded machine
    // is slow to answer, and the view's keep-in-place would be checked against pages asked for again.
    // Each case opens the room as never read, at its end.
    void init()
    {
        fx = std::make_unique<RoomFixture>(1.0);
        ReadPositions::instance().forgetAll();
    }
    void cleanup()
    {
        ReadPositions::instance().forgetAll();
        fx.reset();
    }

    void pageSizeDecidesWhetherOlderHistoryRemains_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("noMore");
        QTest::newRow("59 is the last page") << 59 << true;
        QTest::newRow("60 may not be") << 60 << false;
    }
    void pageSizeDecidesWhetherOlderHistoryRemains()
    {
        QFETCH(int, size);
        QFETCH(bool, noMore);
        fx->svc->on("GET", u"/group/r/history"_s, page(records(1001, size)));
        auto room = fx->openLive();
        QTRY_VERIFY(!room->loading());
        QCOMPARE(room->noMore(), noMore);
        QCOMPARE(room->model()->count(), size);
        room->loadMore();
        if (noMore) {
            // That no request goes out: one would reach the local service well within this.
            QTest::qWait(100);
            QVERIFY(olderRequests().isEmpty());
        } else {
            QTRY_COMPARE(olderRequests().size(), 1);
            QCOMPARE(olderRequests().first().query, u"before=1001"_s);
        }
    }

    void olderPages_data()
    {
        QTest::addColumn<int>("olderSize");
        QTest::addColumn<bool>("noMore");
        QTest::newRow("empty") << 0 << true;
        QTest::newRow("short") << 10 << true;
        QTest::newRow("full") << 60 << false;
    }
    void olderPages()
    {
        QFETCH(int, olderSize);
        QFETCH(bool, noMore);
        fx->svc->on("GET", u"/group/r/history"_s, [olderSize](const Recorded &r) {
            return r.query.isEmpty() ? page(records(1001, 60)) : page(records(1001 - olderSize, olderSize));
        });
        auto room = fx->openLive();
        QTRY_VERIFY(!room->loading());
        room->loadMore();
        QTRY_COMPARE(olderRequests().size(), 1);
        QTRY_VERIFY(!room->loadingMore());
        QCOMPARE(room->noMore(), noMore);
        QCOMPARE(room->model()->count(), 60 + olderSize);
        QCOMPARE(room->model()->record(0).id().value_or(0), 1001 - (olderSize ? olderSize : 0));
        room->loadMore();
        if (noMore) {
            // That no request goes out: one would reach the local service well within this.
            QTest::qWait(100);
            QCOMPARE(olderRequests().size(), 1);
        } else {
            QTRY_COMPARE(olderRequests().size(), 2);
        }
    }

    // Records of the wrong shape are skipped, and paging still moves on past them: the next older page is
    // asked for before the oldest id the service sent, not before the oldest record kept.
    void pagingMovesPastRecordsOfTheWrongShape_data()
    {
        QTest::addColumn<int>("latestBad");
        QTest::addColumn<int>("olderBad");
        QTest::newRow("older page all bad") << 0 << 60;
        QTest::newRow("older page's oldest bad") << 0 << 10;
        QTest::newRow("latest page all bad") << 60 << 0;
    }
    void pagingMovesPastRecordsOfTheWrongShape()
    {
        QFETCH(int, latestBad);
        QFETCH(int, olderBad);
        // The oldest `bad` records of a page get a number for their text.
        const auto spoilt = [](QJsonArray records, int bad) {
            for (int i = 0; i < bad; ++i) {
                QJsonObject o = records.at(i).toObject();
                o.insert(u"content"_s, 5);
                records.replace(i, o);
            }
            return records;
        };
        fx->svc->on("GET", u"/group/r/history"_s, [&](const Recorded &r) {
            if (r.query.isEmpty())
                return page(spoilt(records(1001, 60), latestBad));
            if (r.query == u"before=1001"_s)
                return page(spoilt(records(941, 60), olderBad));
            return page(QJsonArray());
        });
        auto room = fx->openLive();
        QTRY_VERIFY(!room->loading());
        QCOMPARE(room->model()->count(), 60 - latestBad);
        room->loadMore();
        QTRY_COMPARE(olderRequests().size(), 1);
        QTRY_VERIFY(!room->loadingMore());
        QCOMPARE(room->model()->count(), 120 - latestBad - olderBad);
        QVERIFY(!room->noMore());
        room->loadMore();
        QTRY_COMPARE(olderRequests().size(), 2);
        QTRY_VERIFY(room->noMore());
        QStringList queries;
        for (const auto &r : olderRequests())
            queries << r.query;
        QCOMPARE(queries, QStringList({ u"before=1001"_s, u"before=941"_s }));
    }

    void oneOlderRequestAtATime()
    {
        fx->svc->on("GET", u"/group/r/history"_s, [](const Recorded &r) {
            return r.query.isEmpty() ? page(records(1001, 60)) : page(records(941, 60), 300);
        });
        auto room = fx->openLive();
        QTRY_VERIFY(!room->loading());
        for (int i = 0; i < 5; ++i)
            room->loadMore();
        QTRY_VERIFY_WITH_TIMEOUT(!room->loadingMore(), 5000);
        QCOMPARE(olderRequests().size(), 1);
    }

    void failuresOfOlderPagesAreQuiet_data()
    {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("expired") << QByteArray("401") << QByteArray("{}");
        QTest::newRow("server error") << QByteArray("500") << QByteArray("{}");
    }
    void failuresOfOlderPagesAreQuiet()
    {
        QFETCH(QByteArray, status);
        QFETCH(QByteArray, body);
        fx->svc->on("GET", u"/group/r/history"_s, [status, body](const Recorded &r) {
            return r.query.isEmpty() ? page(records(1001, 60))
                                     : Reply::json(status.toInt(), body.constData());
        });
        auto room = fx->open();
        QSignalSpy session(room.get(), &RoomScreenState::sessionChanged);
        QTRY_VERIFY(room->listening());
        room->loadMore();
        QTRY_COMPARE(olderRequests().size(), 1);
        QTRY_VERIFY(!room->loadingMore());
        QCOMPARE(room->model()->count(), 60);
        QVERIFY(!room->noMore());
        QVERIFY(!room->hasError());
        QCOMPARE(session.size(), 0);
    }

    void firstLoadFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        QTest::newRow("refusal") << 403 << QByteArray(R"({"detail":"BANNED"})")
                                 << u"Nu poți scrie în camere."_s;
        // A record of the wrong shape is no failure of the page: tst_room_live shows the others.
        QTest::newRow("answer not an object") << 200 << QByteArray(R"(["x"])") << u"Ceva n-a mers."_s;
    }
    void firstLoadFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        fx->svc->refuseSockets(503);
        fx->svc->on("GET", u"/group/r/history"_s, Reply::json(status, body.constData()));
        auto room = fx->open();
        QTRY_VERIFY(!room->loading());
        QCOMPARE(room->error(), error);
        QVERIFY(room->empty());
        // A live message then replaces the text with a timeline.
        room->_onFrame(typedMessage(3));
        QVERIFY(!room->empty());
    }

    void expiredFirstLoadHandsBackTheSession()
    {
        fx->svc->refuseSockets(503);
        fx->svc->on("GET", u"/group/r/history"_s, Reply::json(401, "{}"));
        auto room = fx->open();
        QSignalSpy session(room.get(), &RoomScreenState::sessionChanged);
        QTRY_COMPARE(session.size(), 1);
        QVERIFY(room->loading());
        QVERIFY(!Api::token);
    }

    void answerAfterDisposalDoesNothing()
    {
        fx->svc->on("GET", u"/group/r/history"_s, [](const Recorded &r) {
            return r.query.isEmpty() ? page(records(1001, 60)) : page(records(941, 60), 300);
        });
        auto room = fx->open();
        QTRY_VERIFY(room->listening());
        room->loadMore();
        QTRY_COMPARE(olderRequests().size(), 1);
        room.reset();
        // The answer, held 300 ms by the service, lands on a dead state within this wait; under ASan any
        // touch of it would fail here. Nothing of the room is left to wait on.
        QTest::qWait(500);
        QCOMPARE(olderRequests().size(), 1);
    }

    // On the real ListView: the message at the top of the view stays where it was on screen when an older
    // page is put in front, whether or not the top indicator (row 0) was in view.
    void visibleMessageStaysPutAfterPrepend_data()
    {
        QTest::addColumn<double>("offset");
        QTest::newRow("top indicator in view") << 0.0;
        QTest::newRow("top indicator out of view") << 60.0;
    }
    void visibleMessageStaysPutAfterPrepend()
    {
        QFETCH(double, offset);
        fx->svc->on("GET", u"/group/r/history"_s, [](const Recorded &r) {
            return r.query.isEmpty() ? page(records(1001, 60)) : page(records(941, 60), 200);
        });
        RoomView rv;
        QTRY_VERIFY(rv.state->listening());
        QQuickItem *list = rv.timeline();
        QVERIFY(list->isVisible());
        // The view starts at the end.
        QTRY_VERIFY(list->property("atYEnd").toBool());
        QCOMPARE(olderRequests().size(), 0);

        // To the top as the user goes there, and down by `offset` with a drag.
        rv.home();
        if (offset > 0)
            rv.drag(-offset);
        // The older page may already be in, the view kept in place below it.
        QVERIFY(list->property("contentY").toDouble() - list->property("originY").toDouble() >= offset - 1);
        // The message drawn at the top of the view before the page comes. Rows the list built during the move
        // are placed at its next layout, before any frame shows them: laid out first, so that none is read at
        // the place it had before.
        QMetaObject::invokeMethod(list, "forceLayout");
        QQuickItem *anchor = nullptr;
        double anchorY = 1e9;
        for (auto *t : rv.items(u"bodyText"_s)) {
            const double y = rv.sceneY(t);
            if (y >= rv.sceneY(list) && y < anchorY) {
                anchorY = y;
                anchor = t;
            }
        }
        QVERIFY(anchor);
        const QString anchorText = anchor->property("text").toString();
        QTRY_COMPARE(olderRequests().size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(rv.state->model()->count(), 120, 15000);
        rv.frames(2);
        QQuickItem *after = rv.withText(u"bodyText"_s, anchorText);
        QVERIFY2(after,
            qPrintable(u"%1 at %2 gone; contentY %3 originY %4"_s.arg(anchorText)
                           .arg(anchorY)
                           .arg(list->property("contentY").toDouble())
                           .arg(list->property("originY").toDouble())));
        QVERIFY2(qAbs(rv.sceneY(after) - anchorY) < 1.0,
            qPrintable(u"%1 moved from %2 to %3"_s.arg(anchorText).arg(anchorY).arg(rv.sceneY(after))));
        QCOMPARE(olderRequests().size(), 1);
    }
};

QTEST_MAIN(RoomPagingTest)
#include "tst_room_paging.moc"
