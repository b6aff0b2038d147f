#include "roomfeatures.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Zav_RoomPlugin)
Q_IMPORT_QML_PLUGIN(Zav_UiPlugin)

using namespace zav;
using namespace zav::test;
using namespace Qt::Literals::StringLiterals;

// Where the timeline stands: the jump button, the keys that page and jump, and the end kept while rows grow.
class RoomScrollTest : public QObject, RoomCase
{
    Q_OBJECT

private slots:
    void initTestCase() { initSuite(); }
    void cleanupTestCase() { cleanupSuite(); }
    void init() { initCase(); }
    void cleanup() { cleanupCase(); }

    // The button shows away from the end, counts live messages arriving meanwhile, and goes with its
    // count on a click or on reaching the end by scrolling.
    void jumpToLatest()
    {
        serve(1, 59);
        RoomView rv;
        settled(rv);
        QQuickItem *list = rv.timeline();
        QVERIFY(!rv.item(u"jumpButton"_s));
        push(100, 2);
        QTRY_COMPARE(rv.state->model()->messages().size(), 61);
        QTRY_VERIFY(distanceToEnd(rv) < 2);
        QVERIFY(!rv.item(u"jumpButton"_s));

        rv.home();
        QTRY_VERIFY(rv.item(u"jumpButton"_s));
        QVERIFY(!rv.item(u"jumpCount"_s));
        push(200, 3);
        QTRY_COMPARE(countText(rv), u"3"_s);
        push(300, 97);
        QTRY_COMPARE(countText(rv), u"99+"_s);
        // Still where the user left it.
        QVERIFY(distanceToEnd(rv) > list->height());

        rv.click(rv.item(u"jumpButton"_s));
        QTRY_VERIFY(distanceToEnd(rv) < 2);
        QVERIFY(!rv.item(u"jumpButton"_s));
        QVERIFY(!rv.item(u"jumpCount"_s));

        // Scrolling back down by hand clears the count as well.
        rv.home();
        QTRY_VERIFY(rv.item(u"jumpButton"_s));
        push(400, 2);
        QTRY_COMPARE(countText(rv), u"2"_s);
        rv.drag(-distanceToEnd(rv) - 10, 20);
        QTRY_VERIFY(!rv.item(u"jumpCount"_s));
        QTRY_VERIFY(!rv.item(u"jumpButton"_s));
    }
    // Esc clears the reply target and nothing else; Page Up / Down page the timeline with the focus kept
    // in the field, load older pages at the top, and clear the count at the end.
    void keyboard()
    {
        serve(1001, 60);
        RoomView rv;
        settled(rv);
        QQuickItem *list = rv.timeline();
        typeInto(rv, u"text"_s);
        rv.click(rv.items(u"replyButton"_s).last());
        QTRY_VERIFY(rv.state->composer()->hasReplyTo());
        field(rv)->forceActiveFocus();
        QTest::keyClick(&rv.view, Qt::Key_Escape);
        QVERIFY(!rv.state->composer()->hasReplyTo());
        QCOMPARE(fieldText(rv), u"text"_s);

        const double page = list->height();
        const double before = list->property("contentY").toDouble();
        QTest::keyClick(&rv.view, Qt::Key_PageUp);
        QVERIFY(qAbs(list->property("contentY").toDouble() - (before - page)) < 1);
        QVERIFY(field(rv)->hasActiveFocus());
        QCOMPARE(fieldText(rv), u"text"_s);
        QTest::keyClick(&rv.view, Qt::Key_PageDown);
        QTRY_VERIFY2(distanceToEnd(rv) < 2, qPrintable(u"%1 px from the end"_s.arg(distanceToEnd(rv))));

        // Paging up far enough asks for older history, as scrolling there by hand does: each key moves the
        // view at once, and the top asks at once.
        for (int i = 0; i < 200 && !rv.state->loadingMore() && rv.state->model()->count() == 60; ++i)
            QTest::keyClick(&rv.view, Qt::Key_PageUp);
        QTRY_COMPARE(rv.state->model()->messages().size(), 120);
        QVERIFY(field(rv)->hasActiveFocus());
        QTRY_VERIFY(rv.item(u"jumpButton"_s));
        push(5000, 1);
        QTRY_COMPARE(countText(rv), u"1"_s);
        for (int i = 0; i < 200 && distanceToEnd(rv) >= 2; ++i)
            QTest::keyClick(&rv.view, Qt::Key_PageDown);
        QTRY_VERIFY(!rv.item(u"jumpCount"_s));

        // End in the field keeps moving the caret and leaves the timeline where it is.
        rv.home();
        QTRY_VERIFY(rv.item(u"jumpButton"_s));
        field(rv)->forceActiveFocus();
        field(rv)->setProperty("cursorPosition", 0);
        QTest::keyClick(&rv.view, Qt::Key_End);
        QCOMPARE(field(rv)->property("cursorPosition").toInt(), 4);
        QVERIFY(distanceToEnd(rv) > list->height());
    }
    // As many Page Downs as Page Ups go back to the end and follow it again, also when the rows below were
    // dropped and built anew in between (the list places rows it has not built at a guess of their height,
    // wrong for rows of very different heights, so the end it reports moves as they are built), and when the
    // view grew in between (a reply preview closed, the window resized).
    void pagingBackReachesTheEnd_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("resize");
        QTest::addColumn<bool>("framesBetween");
        QTest::newRow("one page") << 1 << 0 << true;
        QTest::newRow("two pages") << 2 << 0 << true;
        QTest::newRow("one page, the view taller in between") << 1 << 23 << true;
        QTest::newRow("two pages, the view taller in between") << 2 << 23 << true;
        QTest::newRow("two pages, keys faster than frames") << 2 << 0 << false;
        QTest::newRow("three pages, keys faster than frames") << 3 << 0 << false;
    }
    void pagingBackReachesTheEnd()
    {
        QFETCH(int, pages);
        QFETCH(int, resize);
        QFETCH(bool, framesBetween);
        QJsonArray lines;
        for (int i = 0; i < 60; ++i) {
            // Every fourth message runs to many lines, the rest fit in one.
            const QString content = i % 4 == 0 ? u"cuvânt lung "_s.repeated(40) : u"scurt %1"_s.arg(i);
            lines.append(message(2001 + i, 7 + i % 2, content));
        }
        fx->svc->on("GET", u"/group/r/history"_s,
            [lines](const Recorded &r) { return page(r.query.isEmpty() ? lines : QJsonArray()); });
        RoomView rv;
        settled(rv);
        field(rv)->forceActiveFocus();
        // A frame after each key drops the rows the move left behind; a key held down on a busy machine
        // repeats faster than frames are drawn.
        const auto press = [&](Qt::Key key) {
            for (int i = 0; i < pages; ++i) {
                QTest::keyClick(&rv.view, key);
                if (framesBetween || i == pages - 1)
                    rv.frames(1);
            }
        };
        const double atEnd = rv.timeline()->property("contentY").toDouble();
        press(Qt::Key_PageUp);
        // Measured by the move: the distance to the end is the list's guess while rows below are not built.
        QVERIFY2(
            std::abs(atEnd - rv.timeline()->property("contentY").toDouble() - rv.timeline()->height() * pages)
                < 1,
            qPrintable(rv.scrollState()));
        if (resize != 0) {
            const double height = rv.timeline()->height();
            rv.view.resize(rv.view.width(), rv.view.height() + resize);
            QTRY_COMPARE(rv.timeline()->height(), height + resize);
            rv.frames(1);
        }
        press(Qt::Key_PageDown);
        QVERIFY2(std::abs(distanceToEnd(rv)) < 2, qPrintable(rv.scrollState()));
        QVERIFY(!rv.item(u"jumpButton"_s));
        // Following again: a new message is brought into view.
        push(3000, 1);
        QTRY_COMPARE(rv.state->model()->count(), 61);
        rv.frames(2);
        QVERIFY2(std::abs(distanceToEnd(rv)) < 2, qPrintable(u"%1 px from the end"_s.arg(distanceToEnd(rv))));
    }
    // End with the focus on the timeline itself goes to the newest line and clears the count, however the
    // focus came there: a click on a blank part, a click on a message's text (whose row may since have gone),
    // or Tab.
    void endInTheTimeline()
    {
        serve(1, 59);
        RoomView rv;
        settled(rv);
        QQuickItem *list = rv.timeline();
        const auto scrolledBack = [&](int unseen) {
            rv.home();
            QTRY_VERIFY(rv.item(u"jumpButton"_s));
            push(1000 + unseen * 10, unseen);
            QTRY_COMPARE(countText(rv), QString::number(unseen));
        };
        const auto endGoesToTheEnd = [&](const char *how) {
            QVERIFY2(!field(rv)->hasActiveFocus(), how);
            QTest::keyClick(&rv.view, Qt::Key_End);
            QTRY_VERIFY2(distanceToEnd(rv) < 2, how);
            QTRY_VERIFY2(!rv.item(u"jumpCount"_s), how);
            QVERIFY2(!rv.item(u"jumpButton"_s), how);
        };

        // A click beside the text, from the field.
        scrolledBack(1);
        field(rv)->forceActiveFocus();
        QTest::mouseClick(
            &rv.view, Qt::LeftButton, {}, list->mapToScene(QPointF(3, list->height() / 2)).toPoint());
        endGoesToTheEnd("blank click");

        // A click on a message's text; the pointer then leaves, and End takes that row out of the view's
        // reach.
        scrolledBack(2);
        field(rv)->forceActiveFocus();
        const QPointer<QQuickItem> clicked = rv.items(u"bodyText"_s).value(3);
        const QString clickedText = clicked->property("text").toString();
        rv.click(clicked);
        QTest::mouseMove(&rv.view, QPoint(rv.view.width() - 2, 2));
        endGoesToTheEnd("text click");
        // Its row is gone, kept hidden for reuse, or drawing another record.
        QTRY_VERIFY(!clicked || !clicked->isVisible() || clicked->property("text").toString() != clickedText);
        scrolledBack(3);
        endGoesToTheEnd("after the row went");

        // Tab from the field into the timeline.
        scrolledBack(4);
        field(rv)->forceActiveFocus();
        for (int i = 0; i < 5 && !list->hasActiveFocus(); ++i)
            QTest::keyClick(&rv.view, Qt::Key_Tab);
        QVERIFY(list->hasActiveFocus());
        endGoesToTheEnd("tab");
    }
    // Photos at the end decode after the first jump and grow their rows: the view follows them to the end.
    void newestLineStaysInViewWhilePhotosDecode()
    {
        QJsonArray lines = records(1, 20);
        for (int i = 0; i < 3; ++i)
            lines.append(photo(21 + i, u"p%1.png"_s.arg(i)));
        fx->svc->on("GET", u"/group/r/history"_s, page(lines));
        for (int i = 0; i < 3; ++i) {
            Reply slow = image(png(1600, 1200));
            slow.delayMs = 300 + 200 * i;
            fx->svc->on("GET", u"/group/photo/p%1.png"_s.arg(i), slow);
        }
        RoomView rv(u"r"_s, { 800, 600 });
        settled(rv);
        QTRY_COMPARE(rv.items(u"photo"_s).size(), 3);
        for (QQuickItem *p : rv.items(u"photo"_s))
            QTRY_VERIFY(p->property("ready").toBool());
        QTRY_VERIFY(distanceToEnd(rv) < 2);
        rv.frames(2);
        QVERIFY(distanceToEnd(rv) < 2);
    }
    // A room opens at its end and stays there while its photos come in one by one, each row growing from
    // its placeholder to the photo's height. The rows first built at the top ask for their photos and are
    // dropped before those answer: the photos of the rows in view load all the same.
    void photosArrivingLateKeepTheEnd()
    {
        QJsonArray messages;
        for (int id = 1; id <= 30; ++id) {
            QJsonObject m = message(id, 7, u"rândul %1"_s.arg(id));
            if (id % 3 == 0) {
                const QString path = u"p%1.png"_s.arg(id);
                m.insert("image_path"_L1, path);
                Reply late = image(png(300, 600));
                late.delayMs = 100 + id * 20;
                fx->svc->on("GET", u"/group/photo/"_s + path, late);
            }
            messages.append(m);
        }
        fx->svc->on("GET", u"/group/r/history"_s, page(messages));
        RoomView rv;
        QTRY_VERIFY(rv.state->listening());
        // Every photo row in view shows its photo, at the photo's proportions (260 wide, 520 tall).
        const auto loaded = [&rv] {
            const auto photos = rv.items(u"photo"_s);
            return !photos.isEmpty() && rv.items(u"image"_s).size() == photos.size();
        };
        QTRY_VERIFY_WITH_TIMEOUT(loaded(), 10000);
        QCOMPARE(rv.item(u"image"_s)->height(), 520.0);
        QTRY_VERIFY2(distanceToEnd(rv) < 2, qPrintable(QString::number(distanceToEnd(rv))));
        QQuickItem *last = rv.withText(u"bodyText"_s, u"rândul 29"_s);
        QVERIFY(last && last->isVisible());
        QVERIFY(!rv.item(u"jumpButton"_s));
    }
    // At the newest line the view stays there through a resize and a composer growing to four lines; a
    // view scrolled back keeps its first visible message where it was.
    void newestLineStaysInView()
    {
        QJsonArray long_;
        for (int i = 0; i < 40; ++i)
            long_.append(
                message(i + 1, 7, u"un mesaj ceva mai lung, ca să se rupă pe mai multe rânduri %1"_s.arg(i)));
        fx->svc->on("GET", u"/group/r/history"_s, page(long_));
        RoomView rv(u"r"_s, { 1100, 720 });
        settled(rv);
        rv.view.resize(560, 420);
        QTRY_VERIFY(rv.timeline()->width() < 600);
        rv.frames(2);
        QVERIFY(distanceToEnd(rv) < 2);

        const double before = rv.timeline()->height();
        field(rv)->forceActiveFocus();
        QTest::keyClick(&rv.view, 'a');
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(&rv.view, Qt::Key_Return, Qt::ShiftModifier);
            QTest::keyClick(&rv.view, 'b');
        }
        QTRY_VERIFY(rv.timeline()->height() < before - 40);
        rv.frames(2);
        QVERIFY(distanceToEnd(rv) < 2);

        // Scrolled back: the first message in view stays put through a resize.
        QQuickItem *list = rv.timeline();
        rv.drag(600, 20);
        QQuickItem *first = nullptr;
        double firstY = 1e9;
        for (auto *t : rv.items(u"bodyText"_s)) {
            const double y = rv.sceneY(t);
            if (y >= rv.sceneY(list) && y < firstY) {
                firstY = y;
                first = t;
            }
        }
        QVERIFY(first);
        const QString text = first->property("text").toString();
        rv.view.resize(560, 380);
        QTRY_VERIFY(list->height() < 300);
        rv.frames(2);
        QQuickItem *after = rv.withText(u"bodyText"_s, text);
        QVERIFY(after);
        QVERIFY2(qAbs(rv.sceneY(after) - firstY) < 1.0,
            qPrintable(u"%1 -> %2"_s.arg(firstY).arg(rv.sceneY(after))));
        QVERIFY(distanceToEnd(rv) > 100);
    }
};

QTEST_MAIN(RoomScrollTest)
#include "tst_room_scroll.moc"
