#include "livesocket.h"
#include "roomfixture.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>

using namespace zav;
using namespace zav::test;
using namespace Qt::Literals::StringLiterals;

class RoomLiveTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<RoomFixture> fx;

private slots:
    void init()
    {
        fx = std::make_unique<RoomFixture>(0.05);
        fx->svc->on("GET", u"/group/r/history"_s, page(records(1, 3)));
    }
    void cleanup() { fx.reset(); }

    void lossAndRegainWithinGraceNeverShowsReconnecting()
    {
        auto room = fx->openLive();
        bool everReconnecting = false;
        connect(room.get(), &RoomScreenState::reconnectingChanged, this,
            [&] { everReconnecting = everReconnecting || room->reconnecting(); });
        fx->svc->closeSockets();
        QTRY_VERIFY(!room->connected());
        QTRY_VERIFY(room->listening());
        QCOMPARE(room->attempt(), 0);
        // Well past the grace period that the loss started.
        QTest::qWait(durations::ms(durations::reconnectGrace) * 2);
        QVERIFY(!everReconnecting);
        QVERIFY(!room->reconnecting());
    }

    void backoffAndHeaderWhileEveryAttemptFails()
    {
        // A failed attempt takes a TLS handshake (a good 100 ms under the sanitizers): the unit must dwarf
        // it.
        durations::setScaleForTests(0.5);
        auto room = fx->openLive();
        fx->svc->refuseSockets(503);
        // Attempts as the service sees them, sampled often enough for the scaled delays.
        QElapsedTimer clock;
        QList<qint64> attempts;
        qint64 turned = -1;
        QTimer sampler;
        connect(&sampler, &QTimer::timeout, this, [&] {
            while (attempts.size() + 1 < fx->svc->handshakes().size())
                attempts << clock.elapsed();
            if (room->reconnecting() && turned < 0)
                turned = clock.elapsed();
        });
        sampler.start(2);
        clock.start();
        fx->svc->closeSockets();
        QVERIFY(QTest::qWaitFor([&] { return attempts.size() >= 7; }, 90000));
        // After the loss at 0: attempts at 1, 3, 7, 15, 31, 47, 63 units, each delay counted from the failure
        // of the previous attempt, so the gaps are 2, 4, 8, 16, 16, 16 units plus one handshake each.
        QList<double> gaps { double(attempts[0]) };
        for (int i = 1; i < attempts.size(); ++i)
            gaps << double(attempts[i] - attempts[i - 1]);
        QStringList shown;
        for (double g : gaps)
            shown << QString::number(g);
        const QByteArray all = shown.join(u',').toUtf8();
        for (int i = 0; i < 4; ++i)
            QVERIFY2(gaps[i + 1] > gaps[i] * 1.3, all.constData());
        QVERIFY2(gaps[5] > gaps[4] * 0.7 && gaps[5] < gaps[4] * 1.3, all.constData());
        QVERIFY2(gaps[6] > gaps[4] * 0.7 && gaps[6] < gaps[4] * 1.3, all.constData());
        // The header turns 3 units after the failure of the attempt at 3, before the attempt at 7.
        QVERIFY2(turned > attempts[1] && turned < attempts[2],
            qPrintable(QString::number(turned) + u' ' + shown.join(u',')));
        QVERIFY(room->reconnecting());
    }

    void reopenReloadsAndResetsTheBackoff()
    {
        auto room = fx->openLive();
        fx->svc->refuseSockets(503);
        fx->svc->closeSockets();
        QTRY_VERIFY_WITH_TIMEOUT(room->attempt() >= 3, 10000);
        const int loadsBefore = fx->historyCount();
        fx->svc->acceptSockets();
        QTRY_VERIFY_WITH_TIMEOUT(room->listening(), 10000);
        QCOMPARE(room->attempt(), 0);
        QVERIFY(!room->reconnecting());
        QVERIFY(fx->historyCount() > loadsBefore);
        fx->svc->closeSockets();
        QTRY_VERIFY(!room->connected());
        QCOMPARE(room->attempt(), 1);
    }

    void framePushedDuringTheReloadArrivesAfterItOnce()
    {
        // First load quick, the reload after the socket opens slow and bringing message 4.
        fx->svc->onQueue("GET", u"/group/r/history"_s, { page(records(1, 3)), page(records(1, 4), 400) });
        auto room = fx->open();
        QSignalSpy activity(room.get(), &RoomScreenState::activity);
        QVERIFY(fx->svc->waitForSockets(1));
        QVERIFY(fx->svc->waitForRequests(3)); // seen + two history loads
        QTRY_COMPARE(fx->historyCount(), 2);
        fx->svc->pushText(messageFrame(4));
        fx->svc->pushText(
            QString::fromUtf8(frame(QJsonObject { { "type"_L1, "message"_L1 }, { "id"_L1, 5 } })));
        QTRY_VERIFY(room->listening());
        QTRY_COMPARE(idsOf(*room), (QStringList { u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s }));
        QCOMPARE(activity.size(), 1);
    }

    void liveFramesEndToEnd()
    {
        auto room = fx->openLive();
        QSignalSpy activity(room.get(), &RoomScreenState::activity);
        fx->svc->pushBinary(QByteArray(R"({"type":"delete","id":1})"));
        fx->svc->pushText(u"{\"type\":\"delete\",\"id\":2}"_s);
        QTRY_COMPARE(idsOf(*room), (QStringList { u"1"_s, u"3"_s }));
        fx->svc->pushText(messageFrame(9));
        QTRY_COMPARE(activity.size(), 1);
        QCOMPARE(idsOf(*room), (QStringList { u"1"_s, u"3"_s, u"9"_s }));
    }

    void bannedStopsReconnectingAndSaysSoInAnEmptyRoom()
    {
        fx->svc->on("GET", u"/group/r/history"_s, page({}));
        auto room = fx->openLive();
        fx->svc->pushText(u"{\"type\":\"banned\"}"_s);
        QTRY_COMPARE(room->error(), u"Nu mai poți scrie în camere."_s);
        QVERIFY(room->empty());
        const auto handshakes = fx->svc->handshakes().size();
        fx->svc->closeSockets();
        QTRY_VERIFY(!room->connected());
        QVERIFY(!room->retryPending());
        QTRY_VERIFY(room->reconnecting());
        QTest::qWait(durations::ms(durations::backoffLongest));
        QCOMPARE(fx->svc->handshakes().size(), handshakes);
    }

    void disposalWhileTheSocketOpensClosesItAndLeavesNoTimer()
    {
        fx->svc->holdSockets(true);
        auto room = fx->open();
        QTRY_COMPARE(fx->svc->handshakes().size(), 1);
        room.reset();
        fx->svc->holdSockets(false);
        QTest::qWait(durations::ms(durations::backoffLongest));
        QCOMPARE(fx->svc->openSocketCount(), 0);
        QCOMPARE(fx->svc->handshakes().size(), 1);
    }
};

QTEST_MAIN(RoomLiveTest)
#include "tst_room_live.moc"
