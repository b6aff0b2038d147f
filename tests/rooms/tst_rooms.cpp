/*
 * Drives the state behind the rooms screen against a local service with prepared answers, and
 * checks the list, selection, palette, error text and session that result. A test usually prepares
 * the answers, starts a screen with open(), attaches signal spies and waits for a number of
 * loadEnded signals before it compares. Answers must be in place before open(), because starting
 * the screen already sends the first request. The session in Api is shared by all screens, so
 * init() and cleanup() set it up and end it around each run.
 */
#include "api.h"
#include "durations.h"
#include "roomsscreenstate.h"
#include "sessionfixture.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace zav;
using zav::test::Recorded;
using zav::test::Reply;
using zav::test::TestService;
using namespace Qt::Literals::StringLiterals;

// Lets a Reply be a column of the table in failures_data(), whose cells are stored by meta type.
Q_DECLARE_METATYPE(zav::test::Reply)

namespace {
const QString kRooms = u"/group/rooms"_s;

Reply ok(const char *json)
{
    return Reply::json(200, json);
}

// Collects all highlighted rows instead of stopping at the first, so comparing with a one-item
// list also proves that no second row is highlighted.
QStringList selectedRows(RoomsScreenState &s)
{
    QStringList out;
    for (int i = 0; i < s.rooms()->rowCount(); ++i) {
        if (s.rooms()->index(i).data(RoomListModel::SelectedRole).toBool())
            out << s.rooms()->index(i).data(RoomListModel::SlugRole).toString();
    }
    return out;
}
} // namespace

// The rooms screen's state against the loopback service: loads, polls, selection, palette, session.
class RoomsTest : public QObject, zav::test::SessionFixture
{
    Q_OBJECT

    // A screen that has started, as the QML engine starts it.
    std::unique_ptr<RoomsScreenState> open()
    {
        // Spies attached after this returns still catch the first load, because its answer is
        // handled once an event loop runs, as in waitLoads().
        auto s = std::make_unique<RoomsScreenState>();
        s->classBegin();
        s->componentComplete();
        return s;
    }

    static bool waitLoads(QSignalSpy &ended, int count)
    {
        // The count is the total since the spy was made, not the number of further loads. A
        // timeout returns false, so callers wrap the call in QVERIFY.
        return QTest::qWaitFor([&] { return ended.size() >= count; }, 10000);
    }

private slots:
    // QtTest calls this before each test function and again for each row of its table, so every
    // row starts signed in.
    void init() { startSession({ .signedIn = true }); }
    void cleanup() { endSession(); }

    // Each row gives two answers in turn and the slug selected after each. An empty slug means no
    // selection, and an empty "highlighted" means that no row is marked.
    void defaultSelection_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QString>("afterFirst");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<QString>("afterSecond");
        QTest::addColumn<QString>("titleAfterSecond");
        QTest::addColumn<QString>("highlighted");

        // Room a is locked, so b is the first that can be opened. The second answer puts c in
        // front, yet b stays: the default is not chosen anew while a room is open.
        QTest::newRow("locked rooms skipped")
            << QByteArray(
                   R"({"rooms":[{"slug":"a","locked":true},{"slug":"b","name_ro":"Bar"},{"slug":"c"}]})")
            << "b" << QByteArray(R"({"rooms":[{"slug":"c"},{"slug":"b","name_ro":"Bar"}]})") << "b"
            << "Bar"
            << "b";
        QTest::newRow("locked as text or number is open")
            << QByteArray(R"({"rooms":[{"slug":"a","locked":"true"},{"slug":"b","locked":1}]})") << "a"
            << QByteArray(R"({"rooms":[{"slug":"a","locked":1}]})") << "a"
            << "a"
            << "a";
        // With nothing to open the selection stays empty, and the next load tries again and finds
        // b.
        QTest::newRow("all locked, then one opens")
            << QByteArray(R"({"rooms":[{"slug":"a","locked":true},{"slug":"b","locked":true}]})") << ""
            << QByteArray(R"({"rooms":[{"slug":"a","locked":true},{"slug":"b","name_ro":"Bee"}]})") << "b"
            << "Bee"
            << "b";
        QTest::newRow("empty list, then rooms")
            << QByteArray(R"({"rooms":[]})") << "" << QByteArray(R"({"rooms":[{"slug":"c"}]})") << "c"
            << "c"
            << "c";
        // A missing entry ends the first load without an error, unlike the number 5 used in
        // failures_data().
        QTest::newRow("no rooms entry")
            << QByteArray(R"({"reactions":[]})") << "" << QByteArray(R"({"rooms":null})") << ""
            << ""
            << "";
        // The selection outlives its record. The title falls back from "Alfa" to the slug "a", and
        // no row is highlighted because none has that slug.
        QTest::newRow("vanished room stays open under its slug")
            << QByteArray(R"({"rooms":[{"slug":"a","name_ro":"Alfa"}]})") << "a"
            << QByteArray(R"({"rooms":[{"slug":"b"}]})") << "a"
            << "a"
            << "";
        // A lock matters when a room is picked, not while it is open: b is unlocked and comes
        // first, but a is kept.
        QTest::newRow("room locked while open stays open")
            << QByteArray(R"({"rooms":[{"slug":"a"}]})") << "a"
            << QByteArray(R"({"rooms":[{"slug":"b"},{"slug":"a","locked":true}]})") << "a"
            << "a"
            << "a";
        // The slug identifies the room, so a new name changes the title without a second
        // selectedChanged.
        QTest::newRow("renamed room keeps its screen")
            << QByteArray(R"({"rooms":[{"slug":"a","name_ro":"Vechi"}]})") << "a"
            << QByteArray(R"({"rooms":[{"slug":"a","name_ro":"Nou"}]})") << "a"
            << "Nou"
            << "a";
    }

    void defaultSelection()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(QString, afterFirst);
        QFETCH(QString, afterSecond);
        svc->onQueue("GET", kRooms, { ok(first.constData()), ok(second.constData()) });

        auto s = open();
        QSignalSpy ended(s.get(), &RoomsScreenState::loadEnded);
        // Attached before the first answer is handled, so the default selection is counted as
        // well.
        QSignalSpy opened(s.get(), &RoomsScreenState::selectedChanged);
        QVERIFY(waitLoads(ended, 1));
        QVERIFY(!s->loading());
        QCOMPARE(s->error(), QString());
        QCOMPARE(s->hasSelection(), !afterFirst.isEmpty());
        QCOMPARE(s->selected(), afterFirst);

        s->reloadQuietly();
        QVERIFY(waitLoads(ended, 2));
        QCOMPARE(s->selected(), afterSecond);
        QTEST(s->selectedName(), "titleAfterSecond");
        // The room screen is recreated only when the selection itself changes.
        QCOMPARE(opened.size(), afterSecond.isEmpty() ? 0 : 1);
        QFETCH(QString, highlighted);
        QCOMPARE(selectedRows(*s), highlighted.isEmpty() ? QStringList() : QStringList { highlighted });
    }

    // The number of answers sets how many loads run; the palette is compared after the last of
    // them.
    void palette_data()
    {
        QTest::addColumn<QList<QByteArray>>("answers");
        QTest::addColumn<QStringList>("palette");

        const QStringList defaults { u"🔥"_s, u"💀"_s, u"😂"_s, u"😈"_s, u"👀"_s };
        QTest::newRow("absent keeps the default") << QList<QByteArray> { R"({"rooms":[]})" } << defaults;
        QTest::newRow("replaced") << QList<QByteArray> { R"({"reactions":["a","b"]})" }
                                  << QStringList { "a", "b" };
        QTest::newRow("absent keeps the last one")
            << QList<QByteArray> { R"({"reactions":["x"]})", R"({"rooms":[]})" } << QStringList { "x" };
        QTest::newRow("null keeps the last one")
            << QList<QByteArray> { R"({"reactions":["x"]})", R"({"reactions":null})" } << QStringList { "x" };
        // An empty array is a real value and clears the palette, whereas null and a missing entry
        // leave it alone.
        QTest::newRow("empty list empties")
            << QList<QByteArray> { R"({"reactions":["x"]})", R"({"reactions":[]})" } << QStringList();
        QTest::newRow("items used as text")
            << QList<QByteArray> { R"({"reactions":[1,"y"]})" } << QStringList { "1", "y" };
    }

    void palette()
    {
        QFETCH(QList<QByteArray>, answers);
        QList<Reply> replies;
        for (const auto &a : answers)
            replies << ok(a.constData());
        svc->onQueue("GET", kRooms, replies);

        auto s = open();
        QSignalSpy ended(s.get(), &RoomsScreenState::loadEnded);
        // Each load must end before the next is asked for, so that the answers are applied in
        // order. Two answers run the body once, for i = 1, and the wait below covers the second; a
        // single answer skips the loop.
        for (int i = 1; i < answers.size(); ++i) {
            QVERIFY(waitLoads(ended, i));
            s->reloadQuietly();
        }
        QVERIFY(waitLoads(ended, int(answers.size())));
        QTEST(s->reactions(), "palette");
    }

    // A loud load reports its failure as text for the user, a quiet one leaves the error empty.
    void failures_data()
    {
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<Reply>("failure");
        QTest::addColumn<QString>("error");

        const Reply limited = Reply::json(429, R"({"detail":"RATE_LIMITED"})");
        // Valid JSON with status 200, so the failure comes from the type of "rooms" and not from
        // the transport.
        const Reply badShape = ok(R"({"rooms":5})");
        Reply dropped;
        dropped.reset = true;
        QTest::newRow("loud service error")
            << false << limited << "Prea multe încercări. Mai așteaptă puțin.";
        QTest::newRow("loud bad answer") << false << badShape << "Ceva n-a mers.";
        QTest::newRow("loud lost connection") << false << dropped << "Fără conexiune la internet.";
        QTest::newRow("quiet service error") << true << limited << "";
        QTest::newRow("quiet bad answer") << true << badShape << "";
    }

    // The first load never answers, so that only the load under test can end the spinner.
    void failures()
    {
        QFETCH(bool, quiet);
        QFETCH(Reply, failure);
        Reply never;
        never.never = true;
        svc->onQueue("GET", kRooms, { never, failure });

        auto s = open();
        QSignalSpy ended(s.get(), &RoomsScreenState::loadEnded);
        // The first request has to reach the service before the second is sent, or the load under
        // test could take the reply that never comes.
        QVERIFY(svc->waitForRequests(1));
        quiet ? s->reloadQuietly() : s->reload();
        QVERIFY(waitLoads(ended, 1));
        QTEST(s->error(), "error");
        // A loud failure ends the spinner. After a quiet one it still turns, because the first
        // load has not been answered.
        QCOMPARE(s->loading(), quiet);
        QCOMPARE(s->roomCount(), 0);
    }

    // Three loads in a row: a failure that shows the error, a loud retry that succeeds, and a
    // quiet failure that must change nothing on the screen.
    void loudRetryKeepsTheErrorViewAndQuietFailuresKeepTheList()
    {
        Reply slow = ok(R"({"rooms":[{"slug":"a"}]})");
        slow.delayMs = 200;
        svc->onQueue("GET", kRooms, { Reply::json(500, "{}"), slow, Reply::json(500, "{}") });
        auto s = open();
        QSignalSpy ended(s.get(), &RoomsScreenState::loadEnded);
        QVERIFY(waitLoads(ended, 1));
        // The body carries no detail to translate, so the general message names the status
        // instead.
        QCOMPARE(s->error(), u"Ceva n-a mers (500)."_s);

        s->reload();
        // No spinner again while the retry runs.
        QVERIFY(!s->loading());
        QVERIFY(waitLoads(ended, 2));
        QCOMPARE(s->error(), QString());
        QCOMPARE(s->roomCount(), 1);

        // This takes the last queued 500. The room from the retry and its selection have to
        // survive it.
        s->reloadQuietly();
        QVERIFY(waitLoads(ended, 3));
        QCOMPARE(s->error(), QString());
        QCOMPARE(s->roomCount(), 1);
        QCOMPARE(s->selected(), u"a"_s);
    }

    void pollTickClearsTheErrorView()
    {
        // Timed waits run at a twentieth of their length. Nothing below asks for a reload, so the
        // second loadEnded has to come from the poll.
        durations::setScaleForTests(0.05);
        svc->onQueue("GET", kRooms, { Reply::json(500, "{}"), ok(R"({"rooms":[{"slug":"a"}]})") });
        auto s = open();
        QSignalSpy ended(s.get(), &RoomsScreenState::loadEnded);
        QVERIFY(waitLoads(ended, 1));
        QVERIFY(!s->error().isEmpty());
        QVERIFY(waitLoads(ended, 2));
        QCOMPARE(s->error(), QString());
        QCOMPARE(s->selected(), u"a"_s);
    }

    void expiredSessionOnPollReturnsToPairing()
    {
        durations::setScaleForTests(0.05);
        svc->onQueue("GET", kRooms, { ok(R"({"rooms":[{"slug":"a"}]})"), Reply::json(401, "{}") });
        auto s = open();
        QSignalSpy ended(s.get(), &RoomsScreenState::loadEnded);
        QSignalSpy session(s.get(), &RoomsScreenState::sessionChanged);
        // The 401 is met by a poll, without any call from the test.
        QVERIFY(QTest::qWaitFor([&] { return session.size() == 1; }, 10000));
        // The signal carries a notice for the user; it is empty here, unlike after a failed
        // keyring removal in signOut().
        QCOMPARE(session.first().first().toString(), QString());
        // The token is dropped for the whole process, while the screen keeps its selection and
        // shows no error.
        QVERIFY(!Api::token);
        QCOMPARE(s->selected(), u"a"_s);
        QCOMPARE(s->error(), QString());
        // The screen is on its way out: no further polls, no second report.
        const auto asked = svc->requests(kRooms).size();
        // The wait keeps the event loop running, so a poll timer that was still active would send
        // another request.
        QTest::qWait(durations::ms(durations::roomListPoll) * 3);
        QCOMPARE(svc->requests(kRooms).size(), asked);
        QCOMPARE(session.size(), 1);
    }

    // A burst of activity must not cause one request per call, yet the list has to end up with
    // data requested after the burst.
    void activityReloadsCoalesce()
    {
        int served = 0;
        svc->on("GET", kRooms, [&served](const Recorded &) {
            // The running number goes out as the unread count, so the value shown tells which
            // answer was applied last.
            ++served;
            Reply r = Reply::json(200,
                QJsonObject {
                    { "rooms", QJsonArray { QJsonObject { { "slug", "a" }, { "pings", served } } } } });
            // The first load answers at once. Later ones take 300 ms, so that the burst falls into
            // a load still under way.
            r.delayMs = served == 1 ? 0 : 300;
            return r;
        });
        auto s = open();
        QSignalSpy ended(s.get(), &RoomsScreenState::loadEnded);
        QVERIFY(waitLoads(ended, 1));

        // Four calls add two loads: the first call starts one, and the other three share a single
        // follow-up. With the opening load that makes 3.
        for (int i = 0; i < 4; ++i)
            s->noteActivity();
        QVERIFY(waitLoads(ended, 2));
        QVERIFY(waitLoads(ended, 3));
        // Longer than the 300 ms an answer takes, so a surplus load would have ended and been
        // counted by now.
        QTest::qWait(500);
        QCOMPARE(ended.size(), 3);
        QCOMPARE(svc->requests(kRooms).size(), 3);
        // The follow-up started after the activity: its answer is the one shown.
        QCOMPARE(s->rooms()->index(0).data(RoomListModel::UnreadRole).toString(), u"3"_s);

        // With nothing under way, a single call is a single request, from 3 to 4.
        s->noteActivity();
        QVERIFY(waitLoads(ended, 4));
        QCOMPARE(svc->requests(kRooms).size(), 4);
    }

    void tapsOnLockedRoomsOnlyExplain()
    {
        svc->on("GET", kRooms, ok(R"({"rooms":[{"slug":"a"},{"slug":"b","locked":true},{"slug":"c"}]})"));
        auto s = open();
        QSignalSpy ended(s.get(), &RoomsScreenState::loadEnded);
        QVERIFY(waitLoads(ended, 1));
        // Made after the first load, so the default selection of a is not counted in "opened".
        QSignalSpy notices(s.get(), &RoomsScreenState::notice);
        QSignalSpy opened(s.get(), &RoomsScreenState::selectedChanged);

        s->tap(u"b"_s);
        // The same tap again must give a second notice; repeats are not swallowed.
        s->tap(u"b"_s);
        QCOMPARE(notices.size(), 2);
        QCOMPARE(
            notices.at(1).first().toString(), u"Camera e blocată. Află de ce din aplicația de telefon."_s);
        // Room a is already open by default, so tapping it sends no selectedChanged.
        s->tap(u"a"_s);
        QCOMPARE(opened.size(), 0);
        s->tap(u"c"_s);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(s->selected(), u"c"_s);
        QCOMPARE(selectedRows(*s), QStringList { "c" });
        // The lock is explained again, and c stays open.
        s->tap(u"b"_s);
        QCOMPARE(s->selected(), u"c"_s);
        QCOMPARE(notices.size(), 3);
    }

    // The notice is the text sessionChanged carries: empty when the stored token was removed, a
    // warning when the keyring refused.
    void signOut_data()
    {
        QTest::addColumn<bool>("keyringFails");
        QTest::addColumn<QString>("notice");
        QTest::newRow("cleared") << false << QString();
        QTest::newRow("keyring refuses")
            << true << u"Sesiunea salvată n-a putut fi ștearsă din portofelul de chei al sistemului."_s;
    }

    void signOut()
    {
        QFETCH(bool, keyringFails);
        // Puts a saved token in the store, so that signing out has something to remove.
        creds->values.insert(u"token"_s, u"tok"_s);
        creds->failRemoves = keyringFails;
        svc->on("GET", kRooms, ok(R"({"rooms":[]})"));
        auto s = open();
        QSignalSpy session(s.get(), &RoomsScreenState::sessionChanged);
        s->signOut();
        QVERIFY(QTest::qWaitFor([&] { return session.size() == 1; }, 5000));
        QTEST(session.first().first().toString(), "notice");
        // Checked for both rows: a keyring that refuses does not keep the user signed in, it just
        // adds the notice.
        QVERIFY(!Api::token);
        QVERIFY(!Api::username);
    }

    void handle()
    {
        svc->on("GET", kRooms, ok(R"({"rooms":[]})"));
        auto s = open();
        QCOMPARE(s->handle(), u"@ana"_s);
        // Replaces the shared session by one without a user name. The screen opened afterwards
        // must show an empty handle, not a bare "@".
        Api::setSession(u"tok"_s, 5, std::nullopt);
        auto t = open();
        QCOMPARE(t->handle(), QString());
    }
};

// Runs without a display; the core application's event loop is enough for the requests and timers.
QTEST_GUILESS_MAIN(RoomsTest)
#include "tst_rooms.moc"
