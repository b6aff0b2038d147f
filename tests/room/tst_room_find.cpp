#include "roomfind.h"
#include "roomfixture.h"
#include "roomview.h"

#include <QJsonArray>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

using namespace zav;
using namespace zav::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// Records first .. first + count - 1 whose texts are "mesaj <id>", except the ids in `texts`.
QJsonArray recordsWith(qint64 first, int count, const QHash<qint64, QString> &texts = {})
{
    QJsonArray a;
    for (int i = 0; i < count; ++i) {
        const qint64 id = first + i;
        a.append(message(id, 7, texts.value(id, u"mesaj %1"_s.arg(id))));
    }
    return a;
}

// A history of `total` records ending at id 10000, served page by page as the service serves it.
void serveHistory(TestService &svc, int total, const QHash<qint64, QString> &texts)
{
    const qint64 oldest = 10000 - total + 1;
    svc.on("GET", u"/group/r/history"_s, [=](const Recorded &r) {
        qint64 before = 10001;
        if (r.query.startsWith(u"before="_s))
            before = r.query.mid(7).toLongLong();
        const qint64 first = std::max(oldest, before - 60);
        return page(recordsWith(first, int(std::max<qint64>(0, before - first)), texts));
    });
}

QStringList foundIds(RoomFind &f, RoomScreenState &room)
{
    QStringList ids;
    const int start = f.current();
    for (int i = 0; i < f.total(); ++i) {
        ids << QString::number(room.model()->record(f.currentRow() - 1).id().value_or(0));
        f.older();
    }
    while (f.current() > start)
        f.newer();
    return ids;
}

} // namespace

class RoomFindTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<RoomFixture> fx;

    int olderRequests() const
    {
        int n = 0;
        for (const auto &r : fx->svc->requests(u"/group/r/history"_s))
            n += r.query.startsWith(u"before="_s) ? 1 : 0;
        return n;
    }

private slots:
    void init() { fx = std::make_unique<RoomFixture>(); }
    void cleanup() { fx.reset(); }

    // Case and diacritics fold away on both sides, and a match is reported where it stands in the
    // original text, surrogate pairs and combining marks included.
    void folding_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QList<int>>("bounds");
        QTest::newRow("case") << u"Cafeaua e rece"_s << u"cafea"_s << QList<int> { 0, 5 };
        QTest::newRow("diacritics in the text") << u"o zi sfântă"_s << u"sfanta"_s << QList<int> { 5, 11 };
        QTest::newRow("diacritics in the query")
            << u"Stiu ca SFANTA"_s << u"sfântă"_s << QList<int> { 8, 14 };
        QTest::newRow("cedilla and comma below")
            << u"ŞTIU şi știu"_s << u"știu"_s << QList<int> { 0, 4, 8, 12 };
        QTest::newRow("decomposed marks") << u"s\u0326i t\u0326"_s << u"si t"_s << QList<int> { 0, 6 };
        QTest::newRow("after an emoji") << u"😂 Sfântă"_s << u"sfanta"_s << QList<int> { 3, 9 };
        QTest::newRow("every occurrence") << u"ha ha HA"_s << u"ha"_s << QList<int> { 0, 2, 3, 5, 6, 8 };
        QTest::newRow("none") << u"nimic aici"_s << u"cafea"_s << QList<int> {};
    }
    void folding()
    {
        QFETCH(QString, text);
        QFETCH(QString, query);
        QFETCH(QList<int>, bounds);
        QList<int> got;
        for (const auto &[start, end] : find::occurrences(text, find::fold(query).text))
            got << int(start) << int(end);
        QCOMPARE(got, bounds);
    }

    // Newest first, through texts and reply previews; the count follows live messages while the current
    // match stays the one shown.
    void loadedMatchesNewestFirst()
    {
        QJsonArray first = recordsWith(
            9941, 60, { { 9950, u"Cafeaua de dimineață"_s }, { 9990, u"fără <b>cafea</b> & azi"_s } });
        QJsonObject reply = message(9970, 7, u"da"_s);
        reply.insert(u"reply_to"_s, 9001);
        reply.insert(u"reply_author"_s, u"ion"_s);
        reply.insert(u"reply_preview"_s, u"o CAFEA?"_s);
        first.replace(9970 - 9941, reply);
        // An older page, if one is asked for, is older records as the service would send, not the latest page
        // again: those would be a second copy of every match.
        fx->svc->on("GET", u"/group/r/history"_s, [first](const Recorded &r) {
            return page(r.query.startsWith(u"before="_s) ? recordsWith(9881, 60) : first);
        });
        auto room = fx->openLive();
        QTRY_VERIFY(!room->loading());

        RoomFind f;
        f.setRoom(room.get());
        f.setQuery(u"cafea"_s);
        QTRY_VERIFY(!f.busy());
        QCOMPARE(f.total(), 3);
        QCOMPARE(f.status(), u"1 din 3"_s);
        QCOMPARE(foundIds(f, *room), QStringList({ u"9990"_s, u"9970"_s, u"9950"_s }));
        QCOMPARE(f.rangesIn(f.currentRow()),
            QVariantList({ QVariantMap { { u"start"_s, 8 }, { u"end"_s, 13 } } }));
        // The line of the current match is drawn from this: the member's text stays text.
        QCOMPARE(f.markedText(f.currentRow(), QColor(0xc0, 0x84, 0xfc), QColor(0x0d, 0x0d, 0x14)),
            u"fără &lt;b&gt;<span style=\"background-color:#c084fc;color:#0d0d14\">cafea</span>&lt;/b&gt; &amp; azi"_s);

        f.older();
        QCOMPARE(f.status(), u"2 din 3"_s);
        // A new matching message is newer than all: the same match stays current, one place further.
        const qint64 currentId = room->model()->record(f.currentRow() - 1).id().value_or(0);
        QJsonObject live = message(10001, 8, u"cafea!"_s);
        live.insert(u"type"_s, u"message"_s);
        fx->svc->pushText(QString::fromUtf8(frame(live)));
        QTRY_COMPARE(f.total(), 4);
        QCOMPARE(f.status(), u"3 din 4"_s);
        QCOMPARE(room->model()->record(f.currentRow() - 1).id().value_or(0), currentId);
        f.newer();
        f.newer();
        f.newer();
        QCOMPARE(f.status(), u"1 din 4"_s);
        QCOMPARE(room->model()->record(f.currentRow() - 1).id().value_or(0), 10001);

        // A new query starts over; a query nothing matches in a history without more pages says so.
        f.setQuery(u"ceai"_s);
        QTRY_VERIFY(!f.busy());
        QCOMPARE(f.total(), 0);
        QCOMPARE(f.currentRow(), -1);
        QCOMPARE(f.status(), u"Caută mai departe"_s);
    }

    // Past the oldest loaded match, older pages come through the room's own paging, at most a fixed
    // number per step; the bar then offers to go on, and the next step picks up where it stopped.
    void olderPagesAreFetchedInBoundedSteps()
    {
        // 25 pages of history; the only match is in the oldest.
        serveHistory(*fx->svc, 25 * 60, { { 10000 - 25 * 60 + 5, u"Ceva sfânt"_s } });
        auto room = fx->openLive();
        QTRY_VERIFY(!room->loading());
        RoomFind f;
        f.setRoom(room.get());
        f.setQuery(u"SFANT"_s);
        QTRY_VERIFY(!f.busy());
        QCOMPARE(f.status(), u"Caută mai departe"_s);
        QCOMPARE(olderRequests(), 0); // typing alone never fetches

        f.older();
        QTRY_VERIFY_WITH_TIMEOUT(!f.busy(), 30000);
        QCOMPARE(olderRequests(), RoomFind::kPagesPerStep);
        QCOMPARE(f.total(), 0);
        QCOMPARE(f.status(), u"Caută mai departe"_s);
        QCOMPARE(room->model()->count(), 60 * (1 + RoomFind::kPagesPerStep));

        f.older();
        QTRY_VERIFY_WITH_TIMEOUT(f.total() == 1 && !f.busy(), 30000);
        QCOMPARE(f.status(), u"1 din 1"_s);
        QCOMPARE(room->model()->record(f.currentRow() - 1).content, u"Ceva sfânt"_s);
        // It stopped at the page that held the match.
        QCOMPARE(olderRequests(), 24);
        QVERIFY(!room->noMore());
    }

    // Nothing anywhere: the whole history is fetched, then "Niciun rezultat".
    void noMatchInTheWholeHistory()
    {
        serveHistory(*fx->svc, 150, {});
        auto room = fx->openLive();
        QTRY_VERIFY(!room->loading());
        RoomFind f;
        f.setRoom(room.get());
        f.setQuery(u"inexistent"_s);
        QTRY_VERIFY(!f.busy());
        f.older();
        QTRY_VERIFY(room->noMore());
        QTRY_VERIFY(!f.busy());
        QCOMPARE(f.status(), u"Niciun rezultat"_s);
        QCOMPARE(room->model()->count(), 150);

        f.setQuery(u"mesaj 9999"_s);
        QTRY_VERIFY(!f.busy());
        QCOMPARE(f.status(), u"1 din 1"_s);
    }

    void failedPageOffersAnotherTry()
    {
        fx->svc->on("GET", u"/group/r/history"_s, [](const Recorded &r) {
            if (r.query.isEmpty())
                return page(recordsWith(9941, 60));
            return Reply::json(500, "{}");
        });
        auto room = fx->openLive();
        QTRY_VERIFY(!room->loading());
        RoomFind f;
        f.setRoom(room.get());
        f.setQuery(u"cafea"_s);
        QTRY_VERIFY(!f.busy());
        f.older();
        QTRY_COMPARE(olderRequests(), 1);
        QTRY_VERIFY(!f.busy());
        QCOMPARE(f.status(), u"Caută mai departe"_s);
        f.older();
        QTRY_COMPARE(olderRequests(), 2);
        QTRY_VERIFY(!f.busy());
    }

    // Pages fetched by a search keep what is on screen where it was, as the older paging does.
    void pagesKeepTheViewInPlace()
    {
        // The only match is the oldest message.
        serveHistory(*fx->svc, 4 * 60, { { 10000 - 4 * 60 + 1, u"găsit aici"_s } });
        RoomView rv;
        QTRY_VERIFY(!rv.state->loading());
        QTRY_COMPARE(rv.state->model()->count(), 60);
        QQuickItem *list = rv.timeline();
        QVERIFY(list);
        // The topmost message text in view, once the view has stopped moving (rows built with the first
        // frames may still settle at their heights). Rows above the view's top edge do not count: the list
        // builds and drops rows there, hidden under the header, on its own time.
        QQuickItem *anchor = nullptr;
        double anchorY = 1e9;
        const auto settledAnchor = [&] {
            const QQuickItem *before = anchor;
            const double beforeY = anchorY;
            rv.frames(1);
            anchor = nullptr;
            anchorY = 1e9;
            for (auto *t : rv.items(u"bodyText"_s)) {
                const double y = rv.sceneY(t);
                if (y >= rv.sceneY(list) && y < anchorY) {
                    anchorY = y;
                    anchor = t;
                }
            }
            return anchor && anchor == before && anchorY == beforeY;
        };
        QTRY_VERIFY(settledAnchor());
        const QString anchorText = anchor->property("text").toString();

        RoomFind f;
        f.setRoom(rv.state);
        f.setQuery(u"gasit"_s);
        QTRY_VERIFY(!f.busy());
        f.older();
        QTRY_VERIFY_WITH_TIMEOUT(f.total() == 1, 15000);
        QCOMPARE(olderRequests(), 3);
        QCOMPARE(rv.state->model()->count(), 240);
        QCOMPARE(f.currentRow(), 1);
        rv.frames(1);
        QQuickItem *after = rv.withText(u"bodyText"_s, anchorText);
        QVERIFY(after);
        QVERIFY2(qAbs(rv.sceneY(after) - anchorY) < 1.0,
            qPrintable(u"%1 moved from %2 to %3"_s.arg(anchorText).arg(anchorY).arg(rv.sceneY(after))));
    }

    // The bar in the room: Ctrl+F from the composer opens it; typing finds, Enter and F3 go older,
    // Shift+Enter newer; the current match is in view with its words marked; Esc gives the typing back.
    void findBarInTheRoom()
    {
        serveHistory(*fx->svc, 60, { { 9950, u"prima cafea"_s }, { 9990, u"a doua Cafea"_s } });
        RoomView rv;
        rv.activate();
        QTRY_VERIFY(!rv.state->loading());
        QQuickItem *composerField = rv.item(u"field"_s);
        composerField->forceActiveFocus();
        QTest::keyClick(&rv.view, Qt::Key_F, Qt::ControlModifier);
        QQuickItem *field = nullptr;
        QTRY_VERIFY((field = rv.item(u"findField"_s)) && field->hasActiveFocus());
        QCOMPARE(field->property("placeholderText").toString(), u"Caută în cameră…"_s);

        typeText(&rv.view, u"cafea"_s);
        QTRY_COMPARE(rv.item(u"findStatus"_s)->property("text").toString(), u"1 din 2"_s);
        const auto foundShown = [&](const QString &text) {
            for (QQuickItem *t : rv.items(u"foundText"_s)) {
                const double y = rv.sceneY(t) - rv.sceneY(rv.timeline());
                if (t->property("text").toString().contains(text) && y >= 0 && y < rv.timeline()->height())
                    return true;
            }
            return false;
        };
        QTRY_VERIFY(foundShown(u">Cafea</span>"_s));

        QTest::keyClick(&rv.view, Qt::Key_Return);
        QTRY_COMPARE(rv.item(u"findStatus"_s)->property("text").toString(), u"2 din 2"_s);
        QTRY_VERIFY(foundShown(u">cafea</span>"_s));
        QCOMPARE(rv.items(u"foundText"_s).size(), 1);
        QTest::keyClick(&rv.view, Qt::Key_Return, Qt::ShiftModifier);
        QTRY_COMPARE(rv.item(u"findStatus"_s)->property("text").toString(), u"1 din 2"_s);
        QTest::keyClick(&rv.view, Qt::Key_F3);
        QTRY_COMPARE(rv.item(u"findStatus"_s)->property("text").toString(), u"2 din 2"_s);

        QTest::keyClick(&rv.view, Qt::Key_Escape);
        QTRY_VERIFY(!rv.item(u"findBar"_s));
        QTRY_VERIFY(composerField->hasActiveFocus());
        QTRY_VERIFY(rv.items(u"foundText"_s).isEmpty());
    }
};

QTEST_MAIN(RoomFindTest)
#include "tst_room_find.moc"
