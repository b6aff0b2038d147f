#include "inputlimits.h"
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
        // The grace must dwarf a reconnect (a delay plus a TLS handshake under the sanitizers on a busy
        // machine).
        durations::setScaleForTests(0.5);
        auto room = fx->openLive();
        bool everReconnecting = false;
        connect(room.get(), &RoomScreenState::reconnectingChanged, this,
            [&] { everReconnecting = everReconnecting || room->reconnecting(); });
        QElapsedTimer sinceLoss;
        sinceLoss.start();
        fx->svc->closeSockets();
        QTRY_VERIFY(!room->connected());
        QTRY_VERIFY(room->listening());
        // The reopened connection has not proved itself yet.
        QCOMPARE(room->attempt(), 1);
        // That the header never turns: until well past the end of the grace period that the loss started.
        QTest::qWait(
            std::max<int>(0, durations::ms(durations::reconnectGrace) * 3 / 2 - int(sinceLoss.elapsed())));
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
        // Each delay is counted from the failure of the previous attempt and read from the one table the
        // client reads (1, 2, 4, 8, 16, then 16 units): gap i is delay i plus one handshake, so consecutive
        // gaps stand in about the ratio of their delays.
        QList<double> gaps { double(attempts[0]) };
        for (int i = 1; i < attempts.size(); ++i)
            gaps << double(attempts[i] - attempts[i - 1]);
        QStringList shown;
        for (double g : gaps)
            shown << QString::number(g);
        const QByteArray all = shown.join(u',').toUtf8();
        for (int i = 1; i + 1 < gaps.size(); ++i) {
            const double ratio
                = double(durations::backoffDelay(i + 2).count()) / durations::backoffDelay(i + 1).count();
            const double seen = gaps[i + 1] / gaps[i];
            if (ratio > 1)
                QVERIFY2(seen > 1 + (ratio - 1) * 0.3 && seen < ratio * 1.3, all.constData());
            else
                QVERIFY2(seen > 0.7 && seen < 1.3, all.constData());
        }
        // The header turns 3 units after the failure of the attempt at 3, before the attempt at 7.
        // Sampled every 2 ms, or less often on a loaded machine: the attempt and the turn may be seen in
        // the same sample.
        QVERIFY2(turned >= attempts[1] && turned < attempts[2],
            qPrintable(QString::number(turned) + u' ' + shown.join(u',')));
        QVERIFY(room->reconnecting());
    }

    void backoffTableSteps_data()
    {
        QTest::addColumn<int>("attempt");
        QTest::addColumn<int>("seconds");
        const int expected[] = { 1, 1, 2, 4, 8, 16, 16, 16 };
        for (int attempt = 0; attempt < 8; ++attempt)
            QTest::addRow("attempt %d", attempt) << attempt << expected[attempt];
    }
    void backoffTableSteps()
    {
        QFETCH(int, attempt);
        QFETCH(int, seconds);
        QCOMPARE(durations::backoffDelay(attempt), std::chrono::milliseconds(seconds * 1000));
    }

    // The back-off starts over only once the reopened connection proved itself, by each of the ways it can.
    void reopenReloadsAndResetsTheBackoffOnceProven_data()
    {
        QTest::addColumn<QString>("proof");
        QTest::newRow("a frame") << u"frame"_s;
        QTest::newRow("time open") << u"time"_s;
    }
    void reopenReloadsAndResetsTheBackoffOnceProven()
    {
        QFETCH(QString, proof);
        auto room = fx->openLive();
        fx->svc->refuseSockets(503);
        fx->svc->closeSockets();
        QTRY_VERIFY_WITH_TIMEOUT(room->attempt() >= 3, 10000);
        const int loadsBefore = fx->historyCount();
        fx->svc->acceptSockets();
        QTRY_VERIFY_WITH_TIMEOUT(room->listening(), 10000);
        QVERIFY(!room->reconnecting());
        QVERIFY(fx->historyCount() > loadsBefore);
        QVERIFY(room->attempt() >= 3);
        if (proof == u"frame"_s)
            fx->svc->pushText(messageFrame(50));
        // Time alone takes longer than a frame, and less than the first ping's keep-alive interval.
        QTRY_COMPARE_WITH_TIMEOUT(room->attempt(), 0, durations::ms(durations::provenOpen) * 3);
        fx->svc->closeSockets();
        QTRY_VERIFY(!room->connected());
        QCOMPARE(room->attempt(), 1);
    }

    // A service that completes the handshake and drops the socket at once (overload, a proxy's idle kill)
    // is asked on the back-off schedule, with one reload per reopen, and the older pages stay.
    void acceptThenCloseIsAskedOnTheBackoffSchedule()
    {
        durations::setScaleForTests(0.1);
        fx->svc->on("GET", u"/group/r/history"_s, [](const Recorded &r) {
            return r.query.isEmpty() ? page(records(101, 60)) : page(records(41, 60));
        });
        auto room = fx->openLive();
        room->loadMore();
        QTRY_COMPARE(room->model()->messages().size(), 120);
        const auto dropAtOnce = connect(fx->svc.get(), &TestService::socketOpened, this,
            [this] { QTimer::singleShot(0, fx->svc.get(), [this] { fx->svc->closeSockets(); }); });
        const auto handshakesBefore = fx->svc->handshakes().size();
        const int loadsBefore = fx->historyCount();
        QElapsedTimer sinceLoss;
        sinceLoss.start();
        fx->svc->closeSockets();
        // The fourth reopen comes after delays of 1, 2, 4 and 8 units (100 ms each here), 1.5 s in all; were
        // the counter reset by each handshake, it would come after four single units and four handshakes.
        QTRY_VERIFY_WITH_TIMEOUT(fx->svc->handshakes().size() - handshakesBefore >= 4, 20000);
        const qint64 took = sinceLoss.elapsed();
        disconnect(dropAtOnce);
        // Timers may fire a little early, never much.
        QVERIFY2(took >= 1300, QByteArray::number(took).constData());
        const auto attempts = fx->svc->handshakes().size() - handshakesBefore;
        QVERIFY(room->attempt() >= 4);
        QVERIFY(fx->historyCount() - loadsBefore <= attempts);
        // Nothing was thrown away to fetch the same latest page again.
        QCOMPARE(room->model()->messages().size(), 120);
        QCOMPARE(idsOf(*room).first(), u"41"_s);
    }

    // After a reopen the latest page is laid over what is shown: what came meanwhile is added, what was
    // deleted meanwhile goes, changed reactions are taken, and the older pages stay.
    void reopenAppliesWhatChangedAndKeepsOlderPages()
    {
        QJsonArray latest = records(101, 60);
        fx->svc->on("GET", u"/group/r/history"_s, [&latest](const Recorded &r) {
            return r.query.isEmpty() ? page(latest) : page(records(41, 60));
        });
        auto room = fx->openLive();
        room->loadMore();
        QTRY_COMPARE(room->model()->messages().size(), 120);
        fx->svc->refuseSockets(503);
        fx->svc->closeSockets();
        QTRY_VERIFY(!room->connected());
        // Meanwhile: 110 deleted, 105 got a reaction, 161 and 162 posted; the page slides by two.
        QJsonArray next;
        for (qint64 id = 103; id <= 162; ++id) {
            if (id == 110)
                continue;
            QJsonObject m = message(id);
            if (id == 105)
                m.insert(u"reactions"_s, QJsonObject { { u"🔥"_s, 2 } });
            next.append(m);
        }
        latest = next;
        fx->svc->acceptSockets();
        QTRY_VERIFY_WITH_TIMEOUT(room->listening(), 10000);
        QStringList expected;
        for (qint64 id = 41; id <= 162; ++id) {
            if (id != 110)
                expected << QString::number(id);
        }
        QTRY_COMPARE(idsOf(*room), expected);
        const auto &ms = room->model()->messages();
        const auto reacted
            = std::find_if(ms.begin(), ms.end(), [](const Message &m) { return m.id() == 105; });
        QCOMPARE(reacted->reactionCount(u"🔥"_s), 2);
        QVERIFY(!room->hasError());
    }

    // A reopen after a gap longer than the latest page cannot be joined on: the timeline is reloaded.
    void reopenAfterAGapReloads()
    {
        QJsonArray latest = records(101, 60);
        fx->svc->on("GET", u"/group/r/history"_s, [&latest](const Recorded &) { return page(latest); });
        auto room = fx->openLive();
        QTRY_COMPARE(room->model()->messages().size(), 60);
        fx->svc->refuseSockets(503);
        fx->svc->closeSockets();
        QTRY_VERIFY(!room->connected());
        latest = records(301, 60);
        fx->svc->acceptSockets();
        QTRY_VERIFY_WITH_TIMEOUT(room->listening(), 10000);
        QTRY_COMPARE(idsOf(*room).first(), u"301"_s);
        QCOMPARE(room->model()->messages().size(), 60);
    }

    // The handshake has the request time limit: one the service never answers is a failed attempt, on the
    // back-off like any other, the header turns, and the room comes back once the service answers again.
    void heldHandshakeTimesOutAndTheBackoffGoesOn_data()
    {
        QTest::addColumn<bool>("fromTheStart");
        QTest::newRow("room opened while handshakes stall") << true;
        QTest::newRow("reattempt after a loss stalls") << false;
    }
    void heldHandshakeTimesOutAndTheBackoffGoesOn()
    {
        QFETCH(bool, fromTheStart);
        std::unique_ptr<RoomScreenState> room;
        if (fromTheStart) {
            fx->svc->holdSockets(true);
            room = fx->open();
        } else {
            room = fx->openLive();
            fx->svc->holdSockets(true);
            fx->svc->closeSockets();
        }
        const auto before = fx->svc->handshakes().size();
        QTRY_VERIFY_WITH_TIMEOUT(room->reconnecting(), durations::ms(durations::requestLimit) * 3);
        QTRY_VERIFY_WITH_TIMEOUT(
            fx->svc->handshakes().size() >= before + 3, durations::ms(durations::requestLimit) * 6);
        QVERIFY(room->attempt() >= 2);
        QVERIFY(!room->connected());
        // The room's history is there all the same; only the live part waits.
        QTRY_VERIFY(!room->loading());
        fx->svc->holdSockets(false);
        QTRY_VERIFY_WITH_TIMEOUT(room->listening(), durations::ms(durations::requestLimit) * 4);
        QVERIFY(!room->reconnecting());
    }

    // The 45-s keep-alive: a service that stops answering pings has its socket closed and reopened.
    void withheldPongsCloseAndReopenTheSocket()
    {
        auto room = fx->openLive();
        fx->svc->setAnswerPings(false);
        const auto before = fx->svc->handshakes().size();
        QSignalSpy closed(fx->svc.get(), &TestService::socketClosed);
        QTRY_VERIFY_WITH_TIMEOUT(closed.size() >= 1, durations::ms(durations::keepAlive) * 4);
        QVERIFY(fx->svc->pingCount() >= 1);
        fx->svc->setAnswerPings(true);
        QTRY_VERIFY_WITH_TIMEOUT(fx->svc->handshakes().size() > before, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(room->listening(), 10000);
    }

    // A socket message over the limit closes the socket, changes nothing, and the reconnect follows; one
    // just under the limit is an ordinary message.
    void socketMessageLimit_data()
    {
        QTest::addColumn<int>("extra"); // bytes of content beyond the frame's other text
        QTest::addColumn<bool>("binary");
        QTest::addColumn<bool>("kept");
        QTest::newRow("text under the limit") << 900 * 1024 << false << true;
        QTest::newRow("text over the limit") << 1024 * 1024 << false << false;
        QTest::newRow("binary over the limit") << 1024 * 1024 << true << false;
        QTest::newRow("text far over the limit") << 8 * 1024 * 1024 << false << false;
    }
    void socketMessageLimit()
    {
        QFETCH(int, extra);
        QFETCH(bool, binary);
        QFETCH(bool, kept);
        auto room = fx->openLive();
        const auto before = fx->svc->handshakes().size();
        QJsonObject o = message(77, 7, QString(extra, u'a'));
        o.insert(u"type"_s, u"message"_s);
        if (binary)
            fx->svc->pushBinary(frame(o));
        else
            fx->svc->pushText(QString::fromUtf8(frame(o)));
        if (kept) {
            QTRY_COMPARE_WITH_TIMEOUT(idsOf(*room).size(), 4, 10000);
            QCOMPARE(fx->svc->handshakes().size(), before);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(fx->svc->handshakes().size() > before, 10000);
            QTRY_VERIFY_WITH_TIMEOUT(room->listening(), 10000);
            QCOMPARE(idsOf(*room), (QStringList { u"1"_s, u"2"_s, u"3"_s }));
        }
    }

    // Frames that pile up while the room reads its history are capped: past the cap the connection is
    // dropped whole (nothing half-applied) and the reconnect's reload brings the room up to date.
    void heldFramesOverflowDropTheConnection()
    {
        // The reload after the open is held 1.5 s: the request's time-out must outlast it, or the reload
        // fails first and lets the frames through.
        durations::setScaleForTests(0.5);
        fx->svc->onQueue("GET", u"/group/r/history"_s,
            { page(records(1, 3)), page(records(1, 3), 1500), page(records(1, 3)), page(records(1, 3)) });
        auto room = fx->open();
        QVERIFY(fx->svc->waitForSockets(1));
        QTRY_COMPARE(fx->historyCount(), 2);
        for (int i = 0; i < limits::heldFrames + 5; ++i)
            fx->svc->pushText(messageFrame(1000 + i));
        QTRY_VERIFY_WITH_TIMEOUT(fx->svc->handshakes().size() >= 2, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(room->listening(), 10000);
        QCOMPARE(idsOf(*room), (QStringList { u"1"_s, u"2"_s, u"3"_s }));
    }

    // One record of the wrong shape costs that record only, in the latest page and in an older one.
    void pageWithOneWrongTypedRecordShowsTheOthers_data()
    {
        QTest::addColumn<bool>("older");
        QTest::addColumn<QString>("member");
        QTest::addColumn<QJsonValue>("value");
        QTest::newRow("latest: content a number") << false << u"content"_s << QJsonValue(5);
        QTest::newRow("latest: id a string") << false << u"id"_s << QJsonValue(u"x"_s);
        QTest::newRow("older: reactions a list") << true << u"reactions"_s << QJsonValue(QJsonArray { 1 });
        QTest::newRow("older: author an object") << true << u"author"_s << QJsonValue(QJsonObject {});
    }
    void pageWithOneWrongTypedRecordShowsTheOthers()
    {
        QFETCH(bool, older);
        QFETCH(QString, member);
        QFETCH(QJsonValue, value);
        QJsonArray latest = records(101, 60);
        QJsonArray before = records(41, 60);
        QJsonArray &spoilt = older ? before : latest;
        QJsonObject bad = spoilt.at(30).toObject();
        bad.insert(member, value);
        spoilt.replace(30, bad);
        fx->svc->on("GET", u"/group/r/history"_s,
            [&](const Recorded &r) { return r.query.isEmpty() ? page(latest) : page(before); });
        auto room = fx->openLive();
        QTRY_VERIFY(!room->loading());
        QVERIFY(!room->hasError());
        if (older) {
            room->loadMore();
            QTRY_COMPARE(room->model()->messages().size(), 119);
        } else {
            QCOMPARE(room->model()->messages().size(), 59);
        }
        QVERIFY(!idsOf(*room).contains(older ? u"71"_s : u"131"_s));
        QVERIFY(!room->hasError());
        // The service sent a full page: paging goes on.
        QVERIFY(!room->noMore());
    }

    // A room followed at its end keeps a bounded history: the oldest records leave from the top, and the
    // history that was complete becomes pageable again.
    void liveRoomAtTheEndKeepsABoundedHistory()
    {
        auto room = fx->openLive();
        QVERIFY(room->noMore());
        for (int i = 0; i < limits::liveRecords; ++i)
            fx->svc->pushText(messageFrame(1000 + i));
        QTRY_VERIFY_WITH_TIMEOUT(
            idsOf(*room).constLast() == QString::number(1000 + limits::liveRecords - 1), 30000);
        QCOMPARE(room->model()->count(), limits::liveRecords);
        QCOMPARE(idsOf(*room).constFirst(), u"1000"_s);
        QVERIFY(!room->noMore());
    }

    // An answer body over the cap is dropped as it arrives and the room shows its usual failure.
    void oversizedHistoryBodyIsTheUsualFailure()
    {
        // Unscaled time limits: the cap, not the clock, must end this exchange on a busy machine.
        fx.reset();
        fx = std::make_unique<RoomFixture>(1.0);
        fx->svc->on("GET", u"/group/r/history"_s,
            Reply::raw(200, "{\"messages\":[],\"pad\":\"" + QByteArray(limits::bodyBytes + 10, 'a') + "\"}"));
        auto room = fx->open();
        QTRY_VERIFY_WITH_TIMEOUT(room->hasError(), 15000);
        QCOMPARE(room->error(), u"Ceva n-a mers."_s);
        QVERIFY(room->empty());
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
        // That no attempt starts: the longest delay between two would have passed.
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
        // That no attempt starts: the longest delay between two would have passed.
        QTest::qWait(durations::ms(durations::backoffLongest));
        QCOMPARE(fx->svc->openSocketCount(), 0);
        QCOMPARE(fx->svc->handshakes().size(), 1);
    }
};

QTEST_MAIN(RoomLiveTest)
#include "tst_room_live.moc"
