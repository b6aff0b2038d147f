#include "links.h"
#include "messageline.h"
#include "qmlhost.h"
#include "readpositions.h"
#include "roomfixture.h"
#include "roomview.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTextDocument>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Zav_RoomPlugin)
Q_IMPORT_QML_PLUGIN(Zav_UiPlugin)

using namespace zav;
using namespace zav::test;
using namespace Qt::Literals::StringLiterals;

namespace {

quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : data) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray chunk(const QByteArray &type, const QByteArray &data)
{
    QByteArray out;
    const auto be32 = [&out](quint32 v) {
        for (int s = 24; s >= 0; s -= 8)
            out.append(char((v >> s) & 0xFF));
    };
    be32(quint32(data.size()));
    out += type + data;
    be32(crc32(type + data));
    return out;
}

// A tiny file that claims 40000 x 40000 pixels: the classic decompression bomb header.
QByteArray pngBomb()
{
    QByteArray ihdr;
    for (quint32 v : { 40000u, 40000u })
        for (int s = 24; s >= 0; s -= 8)
            ihdr.append(char((v >> s) & 0xFF));
    ihdr += QByteArray("\x08\x02\x00\x00\x00", 5);
    const QByteArray idat = qCompress(QByteArray(4096, '\0')).mid(4); // zlib stream
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", idat) + chunk("IEND", {});
}

// Every item under `root` that is a `className` or derives from one, shown or not.
QList<QQuickItem *> itemsUnder(QQuickItem *root, const char *className)
{
    QList<QQuickItem *> found;
    const std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
        if (item->inherits(className))
            found << item;
        for (QQuickItem *child : item->childItems())
            walk(child);
    };
    walk(root);
    return found;
}

// Spinners under `root` that are turning now.
int turningSpinners(QQuickItem *root)
{
    int n = 0;
    const std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
        n += item->property("turning").toBool() ? 1 : 0;
        for (QQuickItem *child : item->childItems())
            walk(child);
    };
    walk(root);
    return n;
}

} // namespace

class RoomQmlTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<RoomFixture> fx;

    void serve(const QJsonArray &messages) { fx->svc->on("GET", u"/group/r/history"_s, page(messages)); }

    int olderRequests() const
    {
        int n = 0;
        for (const auto &r : fx->svc->requests(u"/group/r/history"_s))
            n += r.query.isEmpty() ? 0 : 1;
        return n;
    }

private slots:
    // Real durations: a request's 20-s time-out scaled down would end a history load that a loaded
    // machine is slow to answer. Cases that wait for a delay scale it themselves.
    // Each case opens the room as never read: a read position kept by an earlier case would open it at its
    // first new message instead of the end.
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

    void headerAndEmptyBodies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("empty room") << 200 << u"Nimic pe aici încă."_s << QColor(0xFF8A8A9E);
        QTest::newRow("failed load") << 500 << u"Ceva n-a mers (500)."_s << QColor(0xFFFF5252);
    }
    void headerAndEmptyBodies()
    {
        QFETCH(int, status);
        QFETCH(QString, text);
        QFETCH(QColor, colour);
        fx->svc->holdSockets(true);
        fx->svc->on("GET", u"/group/r/history"_s, status == 200 ? page({}) : Reply::json(status, "{}"));
        RoomView rv;
        // Before any socket has opened the header already says live, in green.
        QCOMPARE(rv.item(u"liveWord"_s)->property("text").toString(), u"live"_s);
        QCOMPARE(rv.item(u"liveDot"_s)->property("color").value<QColor>(), QColor(0xFF69F0AE));
        QCOMPARE(rv.item(u"liveDot"_s)->width(), 7.0);
        QCOMPARE(rv.item(u"title"_s)->property("text").toString(), u"Camera"_s);
        QTRY_VERIFY(rv.item(u"bodyText"_s));
        QQuickItem *body = rv.item(u"bodyText"_s);
        QCOMPARE(body->property("text").toString(), text);
        QCOMPARE(body->property("color").value<QColor>(), colour);
        QVERIFY(!rv.timeline()->isVisible());
        // A new name from the host shows at once; nothing else restarts.
        rv.screen->setProperty("roomName", u"Alt nume"_s);
        QCOMPARE(rv.item(u"title"_s)->property("text").toString(), u"Alt nume"_s);
    }

    void headerTurnsWhenTheConnectionStaysLost()
    {
        // The 3-s grace in a tenth of the time.
        durations::setScaleForTests(0.1);
        serve(records(1, 3));
        RoomView rv;
        QTRY_VERIFY(rv.state->listening());
        fx->svc->refuseSockets(503);
        fx->svc->closeSockets();
        QTRY_COMPARE(rv.item(u"liveWord"_s)->property("text").toString(), u"reconectare…"_s);
        QCOMPARE(rv.item(u"liveDot"_s)->property("color").value<QColor>(), QColor(0xFFFFAB40));
    }

    void topIndicator_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("spinner");
        QTest::newRow("59") << 59 << false;
        QTest::newRow("60") << 60 << true;
    }
    void topIndicator()
    {
        QFETCH(int, size);
        QFETCH(bool, spinner);
        fx->svc->on("GET", u"/group/r/history"_s, [](const Recorded &r) {
            // Older pages never come back, so the spinner stays while one is awaited.
            Reply reply = page(records(1, 60));
            reply.never = !r.query.isEmpty();
            return reply;
        });
        if (size == 59)
            serve(records(1, 59));
        RoomView rv;
        QTRY_VERIFY(rv.state->listening());
        QTRY_VERIFY(rv.timeline()->isVisible());
        rv.home();
        QTRY_COMPARE(bool(rv.item(u"topSpinner"_s)), spinner);
    }

    void textIsShownAsPlainTextAndLoadsNothing()
    {
        const QString html
            = u"<b>gros</b> <img src=\"%1/evil.png\"> &amp; <a href=\"x\">link</a>"_s.arg(fx->svc->origin());
        QJsonObject replied = message(3, 7, html);
        replied.insert("reply_preview"_L1, html);
        replied.insert("reply_author"_L1, u"<u>cine</u>"_s);
        replied.insert("author"_L1, u"<s>autor</s>"_s);
        replied.insert("is_mod"_L1, true);
        serve({ message(1, 7, html),
            QJsonObject { { "id"_L1, 2 }, { "is_system"_L1, true }, { "content"_L1, u"<i>x</i>"_s } },
            replied });
        RoomView rv;
        QTRY_VERIFY(rv.withText(u"bodyText"_s, html));
        QQuickItem *body = rv.withText(u"bodyText"_s, html);
        // The pointer over a text lays its selectable form over it: that one is checked as well. The
        // address inside the quotes becomes a link; every other tag from the service stays visible text.
        QTest::mouseMove(&rv.view, body->mapToScene(QPointF(4, 4)).toPoint());
        QTRY_VERIFY(!itemsUnder(rv.timeline(), "QQuickTextEdit").isEmpty());
        const auto texts
            = itemsUnder(rv.timeline(), "QQuickText") + itemsUnder(rv.timeline(), "QQuickTextEdit");
        const QString linked = u"<a href=\"%1/evil.png\""_s.arg(fx->svc->origin());
        QVERIFY(std::count_if(texts.begin(), texts.end(), [&](QQuickItem *t) {
            return t->property("text").toString().contains(linked);
        }) >= 1);
        for (QQuickItem *t : texts) {
            if (t->property("textFormat").toInt() == Qt::PlainText)
                continue;
            const QString shown = t->property("text").toString();
            for (const QString &tag :
                { u"<b>"_s, u"<img"_s, u"<a href=\"x\""_s, u"<u>"_s, u"<s>"_s, u"<i>"_s })
                QVERIFY2(!shown.contains(tag),
                    qPrintable(u"%1 honours the service's %2"_s.arg(
                        QString::fromLatin1(t->metaObject()->className()), tag)));
        }
        // The quote reads its markup as text too (without the isolates kept around its link).
        QTextDocument quote;
        quote.setHtml(rv.item(u"replyPreview"_s)->property("text").toString());
        QVERIFY2(
            quote.toPlainText().remove(QChar(0x2066)).startsWith(u"<u>cine</u>: <b>gros</b> <img src=\""_s),
            qPrintable(quote.toPlainText()));
        QVERIFY(rv.withText(u"authorName"_s, u"<s>autor</s>"_s));
        // The right-click menu selects all of it and copies exactly the text as sent.
        rv.click(body, Qt::RightButton);
        QTRY_VERIFY(rv.item(u"selectAllItem"_s));
        rv.click(rv.item(u"selectAllItem"_s));
        QTRY_COMPARE(body->property("selectedText").toString(), html);
        QVERIFY(rv.withText(u"systemText"_s, u"<i>x</i>"_s));
        // That nothing is fetched: an image request would reach the local service well within this.
        QTest::qWait(200);
        QVERIFY(fx->svc->requests(u"/evil.png"_s).isEmpty());
    }

    void mentionAndNameColours()
    {
        QJsonObject own = message(1, 5, u"eu"_s);
        own.insert("author"_L1, u"ana"_s);
        QJsonObject zav = message(2, 5, u"@Ana salut"_s);
        zav.insert("is_zav"_L1, true);
        QJsonObject other = message(3, 9, u"x"_s);
        other.insert("is_mod"_L1, true);
        other.insert("is_zavnezeu"_L1, true);
        serve({ own, zav, other });
        RoomView rv;
        QTRY_COMPARE(rv.items(u"authorName"_s).size(), 3);
        QCOMPARE(
            rv.withText(u"authorName"_s, u"ana"_s)->property("color").value<QColor>(), QColor(0xFFE8E8F0));
        QCOMPARE(
            rv.withText(u"authorName"_s, u"Zav"_s)->property("color").value<QColor>(), QColor(0xFFC084FC));
        QCOMPARE(
            rv.withText(u"authorName"_s, u"bob"_s)->property("color").value<QColor>(), QColor(0xFF9AA0FF));
        QCOMPARE(rv.items(u"mentionHighlight"_s).size(), 1);
    }

    // A header handed another message's tags (as a reused row is) places each shown tag right after the
    // name or the tag before it, and is as wide as what it shows: no room is kept for a tag now gone.
    void headerTagsFollowTheName_data()
    {
        QTest::addColumn<bool>("mod");
        QTest::addColumn<bool>("zavnezeu");
        QTest::newRow("both") << true << true;
        QTest::newRow("ZAVNEZEU alone") << false << true;
        QTest::newRow("MOD alone") << true << false;
        QTest::newRow("neither") << false << false;
    }
    void headerTagsFollowTheName()
    {
        QFETCH(bool, mod);
        QFETCH(bool, zavnezeu);
        QmlHost host;
        QQuickItem *header = host.showInline("import Zav.Room.Timeline\nLineHeader { name: \"bob\" }\n",
            { { u"isMod"_s, true }, { u"isZavnezeu"_s, true } });
        QVERIFY(header);
        QTRY_VERIFY(!QmlHost::shownUnder(header, u"zavnezeuTag"_s).isEmpty());
        header->setProperty("isMod", mod);
        header->setProperty("isZavnezeu", zavnezeu);
        QQuickItem *name = QmlHost::shownUnder(header, u"authorName"_s).value(0);
        QVERIFY(name);
        double end = name->width();
        for (const auto &[shown, tagName] :
            { std::pair { mod, u"modTag"_s }, { zavnezeu, u"zavnezeuTag"_s } }) {
            QQuickItem *tag = QmlHost::shownUnder(header, tagName).value(0);
            QCOMPARE(bool(tag), shown);
            if (!tag)
                continue;
            const double x = tag->mapToItem(header, QPointF(0, 0)).x();
            // One small gap between neighbours, never the width of another tag.
            QVERIFY2(
                x > end && x - end < 12, qPrintable(u"%1 at %2, after %3"_s.arg(tagName).arg(x).arg(end)));
            end = x + tag->width();
        }
        QCOMPARE(header->implicitWidth(), end);
    }

    // Opens a room whose composer takes posts, and puts the focus in its field by a click.
    QQuickItem *focusedField(RoomView &rv)
    {
        if (!QTest::qWaitFor([&] { return rv.state->listening(); }, 5000))
            return nullptr;
        QQuickItem *field = rv.item(u"field"_s);
        // The field does not take the focus by itself.
        if (!field || field->hasActiveFocus())
            return nullptr;
        rv.click(field);
        return QTest::qWaitFor([&] { return field->hasActiveFocus(); }, 5000) ? field : nullptr;
    }

    void composerSendsOnEnterOnce()
    {
        serve(records(1, 3));
        fx->svc->on("POST", u"/group/r/post"_s, Reply::json(200, "{}"));
        RoomView rv;
        QQuickItem *field = focusedField(rv);
        QVERIFY(field);
        typeText(&rv.view, u"salut"_s);
        QTest::keyClick(&rv.view, Qt::Key_Return, Qt::ShiftModifier);
        typeText(&rv.view, u"lume"_s);
        QCOMPARE(field->property("text").toString(), u"salut\nlume"_s);
        // Enter twice quickly: one post.
        QTest::keyClick(&rv.view, Qt::Key_Return);
        QTest::keyClick(&rv.view, Qt::Key_Return);
        QTRY_VERIFY(!rv.state->composer()->sending());
        QTRY_COMPARE(fx->svc->requests(u"/group/r/post"_s).size(), 1);
        QCOMPARE(
            fx->svc->requests(u"/group/r/post"_s).first().body, QByteArray(R"({"content":"salut\nlume"})"));
        QTRY_COMPARE(field->property("text").toString(), QString());
        QVERIFY(field->hasActiveFocus());
    }

    void composerGrowsToFourLinesThenScrolls()
    {
        serve(records(1, 3));
        RoomView rv;
        QQuickItem *field = focusedField(rv);
        QVERIFY(field);
        QQuickItem *scroller = field->parentItem()->parentItem();
        const double oneLine = scroller->height();
        QList<double> heights;
        for (int i = 0; i < 6; ++i) {
            typeText(&rv.view, u"r"_s);
            QTest::keyClick(&rv.view, Qt::Key_Return, Qt::ShiftModifier);
            // The layout settles at the next polish, before the frame.
            rv.frames(1);
            heights << scroller->height();
        }
        QVERIFY(heights[0] > oneLine);
        QVERIFY(heights[2] > heights[1]);
        QCOMPARE(heights[4], heights[3]);
        QCOMPARE(heights[5], heights[3]);
    }

    void composerTakesAtMost500Characters()
    {
        serve(records(1, 3));
        RoomView rv;
        QQuickItem *field = focusedField(rv);
        QVERIFY(field);
        field->setProperty("text", QString(498, u'a'));
        QTest::keyClick(&rv.view, Qt::Key_End, Qt::ControlModifier);
        typeText(&rv.view, u"bcdef"_s);
        QCOMPARE(field->property("text").toString(), QString(498, u'a') + u"bc"_s);

        // Characters, not UTF-16 units: an emoji counts once and is never cut in half.
        const auto paste = [&](const QString &base, const QString &pasted) {
            field->setProperty("text", base);
            field->setProperty("cursorPosition", int(base.size()));
            QMetaObject::invokeMethod(field, "insert", Q_ARG(int, int(base.size())), Q_ARG(QString, pasted));
            return field->property("text").toString();
        };
        const QString smile = u"😀"_s;
        QCOMPARE(paste(QString(499, u'a'), smile), QString(499, u'a') + smile);
        QCOMPARE(paste(QString(500, u'a'), smile), QString(500, u'a'));
        QCOMPARE(paste(QString(498, u'a'), smile + smile + smile), QString(498, u'a') + smile + smile);
        QCOMPARE(rv.state->composer()->property("input").toString(), QString(498, u'a') + smile + smile);
    }

    void composerEditMenu()
    {
        serve(records(1, 3));
        RoomView rv;
        QQuickItem *field = focusedField(rv);
        QVERIFY(field);
        // Select All, Cut, then Paste puts it back.
        field->setProperty("text", u"de mutat"_s);
        rv.click(field, Qt::RightButton);
        QTRY_VERIFY(rv.item(u"selectAllItem"_s));
        rv.click(rv.item(u"selectAllItem"_s));
        QTRY_COMPARE(field->property("selectedText").toString(), u"de mutat"_s);
        rv.click(field, Qt::RightButton);
        QTRY_VERIFY(rv.item(u"cutItem"_s) && rv.item(u"cutItem"_s)->isVisible());
        rv.click(rv.item(u"cutItem"_s));
        QTRY_COMPARE(field->property("text").toString(), QString());
        rv.click(field, Qt::RightButton);
        QTRY_VERIFY(rv.item(u"pasteItem"_s) && rv.item(u"pasteItem"_s)->isVisible());
        rv.click(rv.item(u"pasteItem"_s));
        QTRY_COMPARE(field->property("text").toString(), u"de mutat"_s);
    }

    // Nothing is drawn while nothing changes: a settled room with older history and an unfocused
    // composer swaps no frame, and no spinner turns anywhere in it.
    void settledRoomDrawsNothing_data()
    {
        QTest::addColumn<double>("scrolledBack");
        QTest::newRow("at the newest line") << 0.0;
        QTest::newRow("scrolled back") << 800.0;
    }
    void settledRoomDrawsNothing()
    {
        QFETCH(double, scrolledBack);
        serve(records(1, 60));
        RoomView rv;
        rv.activate();
        QTRY_VERIFY(rv.state->listening());
        QVERIFY(!rv.state->noMore());
        QQuickItem *list = rv.timeline();
        QTRY_VERIFY(list->property("atYEnd").toBool());
        if (scrolledBack > 0) {
            rv.drag(scrolledBack, 20);
            // The pointer leaves the window, as a hand that has scrolled goes elsewhere.
            QTest::mouseMove(&rv.view, QPoint(rv.view.width() - 2, 2));
            QVERIFY(!list->property("atYEnd").toBool());
            rv.view.contentItem()->forceActiveFocus();
        }
        QVERIFY(!rv.item(u"field"_s)->hasActiveFocus());
        // The scroll bar shown by the user's scroll fades out first: it waits 2.45 s without drawing, then
        // fades over a few frames, so a quiet second alone does not say it is over.
        QQuickItem *bar = list->findChild<QQuickItem *>(u"scrollBar"_s);
        QVERIFY(bar);
        QTRY_VERIFY_WITH_TIMEOUT(!bar->property("active").toBool()
                && bar->property("contentItem").value<QQuickItem *>()->opacity() == 0,
            10000);
        // Then the load's last frames pass.
        QSignalSpy frames(&rv.view, &QQuickWindow::frameSwapped);
        QVERIFY(QTest::qWaitFor(
            [&] {
                const auto before = frames.size();
                QTest::qWait(1000);
                return frames.size() == before;
            },
            10000));
        QCOMPARE(turningSpinners(rv.view.contentItem()), 0);
        frames.clear();
        // That nothing draws: longer than the quiet second above, so something that draws now and then
        // (a timer's tick, a caret's blink) shows.
        QTest::qWait(2000);
        QCOMPARE(frames.size(), 0);
        QCOMPARE(olderRequests(), 0);
    }

    // The top spinner turns while an older page is on its way, and not before.
    void topSpinnerTurnsWhileFetching()
    {
        // Unscaled, so the client's own request timeout does not end the wait for the older page.
        durations::setScaleForTests(1.0);
        fx->svc->on("GET", u"/group/r/history"_s, [](const Recorded &r) {
            // Older pages never come back, so the spinner stays while one is awaited.
            Reply reply = page(records(1, 60));
            reply.never = !r.query.isEmpty();
            return reply;
        });
        RoomView rv;
        rv.activate();
        QTRY_VERIFY(rv.state->listening());
        QQuickItem *list = rv.timeline();
        QQuickItem *spinner = nullptr;
        const auto topSpinner = [&] {
            spinner = rv.item(u"topSpinner"_s) ? rv.item(u"topSpinner"_s)->childItems().value(0) : nullptr;
            return spinner;
        };
        // At the newest line the top row may exist (ListView keeps its current item) but does not turn.
        QTRY_VERIFY(list->property("atYEnd").toBool());
        if (topSpinner())
            QVERIFY(!spinner->property("turning").toBool());

        rv.home();
        QTRY_COMPARE(olderRequests(), 1);
        QTRY_VERIFY(topSpinner() && spinner->property("turning").toBool());
        // It turns by itself: frames keep coming with nothing else asking for them.
        QSignalSpy frames(&rv.view, &QQuickWindow::frameSwapped);
        QTRY_VERIFY2(frames.size() >= 5, qPrintable(QString::number(frames.size())));
        QCOMPARE(spinner->width(), 15.0);

        QVERIFY(rv.state->loadingMore());
    }

    // A view the user scrolls up from the end stays where it was left, whether moved by a wheel notch, a
    // touchpad, a drag or the Page Up key, also when the move comes right after the view changed size: the
    // move is made as soon as the list has its new height, before the frames that re-lay its rows out (at
    // most two frames after the resize, within 50 ms on a 60 Hz screen). A live message meanwhile does not
    // pull it back either.
    void scrollingAwayFromTheEndStays_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("resized");
        for (const QString &how : { u"wheel"_s, u"touchpad"_s, u"drag"_s, u"page key"_s }) {
            QTest::addRow("%s", qPrintable(how)) << how << false;
            QTest::addRow("%s right after a resize", qPrintable(how)) << how << true;
        }
    }
    void scrollingAwayFromTheEndStays()
    {
        QFETCH(QString, how);
        QFETCH(bool, resized);
        serve(records(1, 59));
        RoomView rv;
        rv.activate();
        QTRY_VERIFY(rv.state->listening());
        QQuickItem *list = rv.timeline();
        QTRY_VERIFY(list->isVisible() && rv.distanceToEnd() < 2);
        QQuickItem *field = rv.item(u"field"_s);
        field->forceActiveFocus();

        // The first event of the move; the rest of it, if any, follows below.
        const QPoint dragFrom = list->mapToScene(QPointF(3, list->height() / 3)).toPoint();
        const auto begin = [&] {
            if (how == u"wheel"_s)
                rv.notch(1);
            else if (how == u"touchpad"_s)
                rv.touchpad(150, true);
            else if (how == u"drag"_s)
                // On the blank left edge: a press on a message's text starts a selection, not a drag.
                QTest::mousePress(&rv.view, Qt::LeftButton, {}, dragFrom);
            else
                QTest::keyClick(&rv.view, Qt::Key_PageUp);
        };
        if (resized) {
            // Sent from the event loop's next pass after the list took its new height, so nothing of the
            // user's stands between the resize and the move.
            const FrameCounter swapped(rv.view);
            qsizetype framesBetween = -1;
            const auto onResized = std::make_shared<QMetaObject::Connection>();
            *onResized = connect(
                list, &QQuickItem::heightChanged, this,
                [&, onResized] {
                    disconnect(*onResized);
                    framesBetween = swapped.count();
                    begin();
                },
                Qt::QueuedConnection);
            rv.view.resize(rv.view.width() - 60, rv.view.height() - 40);
            QTRY_VERIFY(framesBetween >= 0);
            QVERIFY2(framesBetween <= 2, qPrintable(QString::number(framesBetween)));
        } else {
            begin();
        }
        if (how == u"wheel"_s) {
            QTRY_VERIFY(!list->property("moving").toBool());
            rv.wheel(2);
        } else if (how == u"drag"_s) {
            for (int i = 1; i <= 15; ++i)
                QTest::mouseMove(&rv.view, dragFrom + QPoint(0, 20 * i), 20);
            QTest::mouseRelease(&rv.view, Qt::LeftButton, {}, dragFrom + QPoint(0, 300), 300);
            QTRY_VERIFY(!list->property("moving").toBool());
            field->forceActiveFocus();
        }
        QVERIFY2(rv.distanceToEnd() > 100, qPrintable(QString::number(rv.distanceToEnd())));
        QVERIFY(!rv.state->scroll()->following());
        const double left = list->property("contentY").toDouble();
        rv.frames(3);
        QCOMPARE(list->property("contentY").toDouble(), left);
        fx->svc->pushText(messageFrame(500));
        QTRY_COMPARE(rv.state->model()->count(), 60);
        rv.frames(3);
        QCOMPARE(list->property("contentY").toDouble(), left);
        QVERIFY(rv.distanceToEnd() > 100);
        QVERIFY(!rv.state->scroll()->following());
        QCOMPARE(rv.state->scroll()->unseen(), 1);
        QVERIFY(field->hasActiveFocus());
    }

    // The wheel decides following both ways, a touchpad's pixel steps as a mouse's notches: turned away from
    // the end the view stays put when a message comes; turned back to the end it follows the next one.
    void wheelDecidesFollowing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("notches") << u"notches"_s;
        QTest::newRow("touchpad under X11") << u"x11"_s;
        QTest::newRow("touchpad under Wayland") << u"wayland"_s;
    }
    void wheelDecidesFollowing()
    {
        QFETCH(QString, how);
        serve(records(1, 59));
        RoomView rv;
        rv.activate();
        QTRY_VERIFY(rv.state->listening());
        QQuickItem *list = rv.timeline();
        QTRY_VERIFY(list->isVisible() && rv.distanceToEnd() < 2);
        const auto turn = [&](int direction) {
            if (how == u"notches"_s)
                rv.wheel(direction * 2);
            else
                rv.touchpad(direction * 200, how == u"wayland"_s);
        };

        turn(1);
        QVERIFY2(rv.distanceToEnd() > 100, qPrintable(QString::number(rv.distanceToEnd())));
        QVERIFY(!rv.state->scroll()->following());
        const double left = list->property("contentY").toDouble();
        fx->svc->pushText(messageFrame(500));
        QTRY_COMPARE(rv.state->scroll()->unseen(), 1);
        rv.frames(2);
        QCOMPARE(list->property("contentY").toDouble(), left);

        // Back down, as far as it goes.
        for (int i = 0; i < 10 && rv.distanceToEnd() >= 1; ++i)
            turn(-1);
        QVERIFY2(rv.distanceToEnd() < 1, qPrintable(QString::number(rv.distanceToEnd())));
        QVERIFY(rv.state->scroll()->following());
        QCOMPARE(rv.state->scroll()->unseen(), 0);
        fx->svc->pushText(messageFrame(501));
        QTRY_COMPARE(rv.state->model()->count(), 61);
        rv.frames(2);
        QVERIFY2(rv.distanceToEnd() < 1, qPrintable(QString::number(rv.distanceToEnd())));
        QVERIFY(rv.withText(u"bodyText"_s, u"mesaj 501"_s));
    }

    // The timeline's rule for live messages: the view follows one that arrives while it is within 80 px of
    // the end, and stays where it is when further up.
    void liveMessageFollowsNearTheEnd_data()
    {
        QTest::addColumn<double>("above");
        QTest::addColumn<bool>("follows");
        QTest::newRow("40 px above the end") << 40.0 << true;
        QTest::newRow("120 px above the end") << 120.0 << false;
    }
    void liveMessageFollowsNearTheEnd()
    {
        QFETCH(double, above);
        QFETCH(bool, follows);
        serve(records(1, 59));
        RoomView rv;
        rv.activate();
        QTRY_VERIFY(rv.state->listening());
        QQuickItem *list = rv.timeline();
        QTRY_VERIFY(list->isVisible() && rv.distanceToEnd() < 2);
        rv.drag(above);
        QVERIFY2(qAbs(rv.distanceToEnd() - above) < 1, qPrintable(QString::number(rv.distanceToEnd())));
        QVERIFY(!rv.state->scroll()->following());
        const double left = list->property("contentY").toDouble();

        fx->svc->pushText(messageFrame(500));
        QTRY_COMPARE(rv.state->model()->count(), 60);
        rv.frames(2);
        if (follows) {
            QVERIFY2(rv.distanceToEnd() < 1, qPrintable(QString::number(rv.distanceToEnd())));
            QVERIFY(rv.state->scroll()->following());
            QVERIFY(rv.withText(u"bodyText"_s, u"mesaj 500"_s));
        } else {
            QCOMPARE(list->property("contentY").toDouble(), left);
            QVERIFY(rv.distanceToEnd() > above);
            QCOMPARE(rv.state->scroll()->unseen(), 1);
        }
    }

    // At the newest line, the view's own changes of size keep the newest line wholly in view in every frame
    // drawn, not only once the view has caught up: the composer growing by three lines (Shift+Enter), the
    // window made shorter, and made narrower so that the long lines wrap onto more rows.
    void newestLineInViewInEveryFrame_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("composer grows by three lines") << u"composer"_s;
        QTest::newRow("window shorter") << u"shorter"_s;
        QTest::newRow("window narrower") << u"narrower"_s;
    }
    void newestLineInViewInEveryFrame()
    {
        QFETCH(QString, change);
        QJsonArray lines;
        for (int i = 1; i <= 40; ++i)
            lines.append(message(i, 7, u"un mesaj ceva mai lung, ca să se rupă pe rânduri %1"_s.arg(i)));
        serve(lines);
        RoomView rv;
        rv.activate();
        QTRY_VERIFY(rv.state->listening());
        QQuickItem *list = rv.timeline();
        QTRY_VERIFY(list->isVisible() && rv.distanceToEnd() < 2);
        QQuickItem *field = focusedField(rv);
        QVERIFY(field);
        rv.frames(2);

        const QString newest = u"un mesaj ceva mai lung, ca să se rupă pe rânduri 40"_s;
        QStringList bad;
        int drawn = 0;
        // Read as each frame takes the items' state: the scene graph is synchronised with the items while
        // this thread is stopped (a threaded render loop, as on a desktop) or on it (the basic one), and the
        // frame then draws what was read here.
        const auto check = connect(
            &rv.view, &QQuickWindow::afterSynchronizing, this,
            [&] {
                ++drawn;
                // The whole row, its padding below the text included: a correction a frame late leaves
                // the text in view but not the row.
                QQuickItem *row = rv.withText(u"bodyText"_s, newest);
                while (row && row->parentItem() != list->property("contentItem").value<QQuickItem *>())
                    row = row->parentItem();
                const double bottom = row ? rv.sceneY(row) + row->height() : -1;
                const double listBottom = rv.sceneY(list) + list->height();
                if (!row || bottom > listBottom + 0.5 || rv.sceneY(row) < rv.sceneY(list))
                    bad << u"frame %1: row bottom %2, view bottom %3"_s.arg(drawn).arg(bottom).arg(
                        listBottom);
            },
            Qt::DirectConnection);
        const QSizeF before = list->size();
        const double contentBefore = list->property("contentHeight").toDouble();
        if (change == u"composer"_s) {
            typeText(&rv.view, u"a"_s);
            for (int i = 0; i < 3; ++i) {
                QTest::keyClick(&rv.view, Qt::Key_Return, Qt::ShiftModifier);
                typeText(&rv.view, u"b"_s);
                rv.frames(1);
            }
            QTRY_VERIFY(list->height() < before.height() - 40);
        } else if (change == u"shorter"_s) {
            // In steps, as a window edge dragged by hand.
            for (int i = 1; i <= 4; ++i) {
                rv.view.resize(rv.view.width(), rv.view.height() - 30);
                QTRY_COMPARE(list->height(), before.height() - 30 * i);
                rv.frames(1);
            }
        } else {
            for (int i = 1; i <= 4; ++i) {
                rv.view.resize(rv.view.width() - 40, rv.view.height());
                QTRY_COMPARE(list->width(), before.width() - 40 * i);
                rv.frames(1);
            }
            QTRY_VERIFY(list->property("contentHeight").toDouble() > contentBefore + 40);
        }
        rv.frames(2);
        disconnect(check);
        QVERIFY(drawn >= 5);
        QVERIFY2(bad.isEmpty(), qPrintable(bad.join(u"; "_s)));
        QVERIFY(rv.state->scroll()->following());
        QVERIFY2(rv.distanceToEnd() < 1, qPrintable(rv.scrollState()));
    }

    // The jump button takes a click anywhere on it, the count bubble above its circle included.
    void countBubbleTakesTheClick()
    {
        serve(records(1, 59));
        RoomView rv;
        rv.activate();
        QTRY_VERIFY(rv.state->listening());
        QTRY_VERIFY2(rv.timeline()->isVisible() && rv.distanceToEnd() < 2, qPrintable(rv.scrollState()));
        rv.home();
        QTRY_VERIFY2(rv.item(u"jumpButton"_s), qPrintable(rv.scrollState()));
        fx->svc->pushText(messageFrame(500));
        fx->svc->pushText(messageFrame(501));
        QTRY_VERIFY2(rv.item(u"jumpCount"_s), qPrintable(rv.scrollState()));
        QCOMPARE(rv.item(u"jumpCountText"_s)->property("text").toString(), u"2"_s);
        QQuickItem *bubble = rv.item(u"jumpCount"_s);
        // Its top edge: above the round button.
        QTest::mouseClick(
            &rv.view, Qt::LeftButton, {}, bubble->mapToScene(QPointF(bubble->width() / 2, 2)).toPoint());
        QTRY_VERIFY(rv.distanceToEnd() < 2);
        QVERIFY(rv.withText(u"bodyText"_s, u"mesaj 501"_s));
        QVERIFY(!rv.item(u"jumpButton"_s));
        QVERIFY(!rv.item(u"jumpCount"_s));
        QVERIFY(rv.state->scroll()->following());
    }

    void replyAndReactByMouse()
    {
        QJsonObject first = message(11, 7, u"primul"_s);
        first.insert("reactions"_L1, QJsonObject { { u"🔥"_s, 2 }, { u"👍"_s, 4 } });
        serve({ first });
        fx->svc->on("POST", u"/group/react"_s, Reply::json(200, "{}"));
        fx->svc->on("POST", u"/group/r/post"_s, Reply::json(200, "{}"));
        RoomView rv;
        QTRY_VERIFY(rv.state->listening());
        QTRY_VERIFY(rv.withText(u"reaction"_s, u"🔥 2"_s));
        // The count is data, not taken apart from the label's text.
        QCOMPARE(rv.withText(u"reaction"_s, u"🔥 2"_s)->property("count").toInt(), 2);
        QCOMPARE(rv.withText(u"reaction"_s, u"💀"_s)->property("count").toInt(), 0);
        QVERIFY(rv.withText(u"reaction"_s, u"💀"_s));
        QCOMPARE(rv.items(u"reaction"_s).size(), 2);

        rv.click(rv.withText(u"reaction"_s, u"💀"_s));
        QTRY_COMPARE(fx->svc->requests(u"/group/react"_s).size(), 1);
        QCOMPARE(fx->svc->requests(u"/group/react"_s).first().body,
            QByteArray(R"({"message_id":11,"emoji":")") + u"💀"_s.toUtf8() + QByteArray(R"("})"));

        QVERIFY(!rv.item(u"replyBar"_s));
        rv.click(rv.item(u"replyButton"_s));
        QTRY_VERIFY(rv.item(u"replyBar"_s));
        QCOMPARE(rv.item(u"replyLabel"_s)->property("text").toString(), u"răspunzi lui bob"_s);
        QVERIFY(!rv.item(u"field"_s)->hasActiveFocus());
        rv.click(rv.item(u"field"_s));
        typeText(&rv.view, u"da"_s);
        rv.click(rv.item(u"sendButton"_s));
        QTRY_COMPARE(fx->svc->requests(u"/group/r/post"_s).size(), 1);
        QCOMPARE(fx->svc->requests(u"/group/r/post"_s).first().body,
            QByteArray(R"({"content":"da","reply_to":11})"));
        QTRY_VERIFY(!rv.item(u"replyBar"_s));

        // A reaction frame redraws the counts.
        fx->svc->pushText(u"{\"type\":\"reaction\",\"message_id\":11,\"reactions\":{\"💀\":1}}"_s);
        QTRY_VERIFY(rv.withText(u"reaction"_s, u"💀 1"_s));
        QVERIFY(rv.withText(u"reaction"_s, u"🔥"_s));
    }

    // The reply action is compact: a click just beside the word is not a click on it, while the other
    // text buttons keep their few pixels of reach around a short word or glyph.
    void replyButtonReachesOnlyItsText()
    {
        serve({ message(11, 7, u"primul"_s) });
        RoomView rv;
        QTRY_VERIFY(rv.state->listening());
        QTRY_VERIFY(rv.item(u"replyButton"_s));
        const auto besideRight = [&](QQuickItem *item) {
            return item->mapToScene(QPointF(item->width() + 2, item->height() / 2)).toPoint();
        };

        QTest::mouseClick(&rv.view, Qt::LeftButton, {}, besideRight(rv.item(u"replyButton"_s)));
        QVERIFY(!rv.state->composer()->hasReplyTo());
        rv.click(rv.item(u"replyButton"_s));
        QTRY_VERIFY(rv.state->composer()->hasReplyTo());
        // The bar laid out: its label fills the room left of the close mark.
        QQuickItem *label = rv.item(u"replyLabel"_s);
        QTRY_VERIFY(
            label && label->width() > 0 && rv.item(u"replyClose"_s)->x() >= label->x() + label->width());

        QTest::mouseClick(&rv.view, Qt::LeftButton, {}, besideRight(rv.item(u"replyClose"_s)));
        QTRY_VERIFY(!rv.state->composer()->hasReplyTo());
    }

    // Rows scrolled out of reach are reused for the rows coming in: every row shown draws its own record,
    // whatever it drew before (text, photo, sticker, reply, reactions, a mention, a system notice).
    void reusedRowsDrawTheirOwnRecord()
    {
        // 200 records, served 60 at a time as the view pages up through them.
        QList<QJsonObject> all;
        for (int i = 1; i <= 200; ++i) {
            QJsonObject m = message(i, 7 + i % 2, u"text %1"_s.arg(i));
            // Mostly pictures, photos and stickers in turn, so rows change from one kind to the other.
            if (i % 7 == 3) {
            } else if (i % 2 == 0)
                m.insert("image_path"_L1, u"p.png"_s);
            else
                m.insert("sticker"_L1, u"s"_s);
            if (i % 3 == 0) {
                m.insert("reply_preview"_L1, u"citat %1"_s.arg(i));
                m.insert("reply_author"_L1, u"ana"_s);
            }
            if (i % 4 == 0)
                m.insert("reactions"_L1, QJsonObject { { u"🔥"_s, i }, { u"💀"_s, 1 } });
            if (i % 7 == 0)
                m.insert("content"_L1, u"salut @ana %1"_s.arg(i));
            if (i % 11 == 0)
                m = QJsonObject { { "id"_L1, i }, { "is_system"_L1, true },
                    { "content"_L1, u"anunț %1"_s.arg(i) } };
            all.append(m);
        }
        fx->svc->on("GET", u"/group/r/history"_s, [all](const Recorded &r) {
            const qint64 before = r.query.startsWith(u"before="_s) ? r.query.mid(7).toLongLong() : 201;
            QJsonArray messages;
            for (qint64 id = std::max<qint64>(1, before - 60); id < before; ++id)
                messages.append(all.at(id - 1));
            return page(messages);
        });
        fx->svc->on("GET", u"/group/photo/p.png"_s, image(png(40, 30)));
        fx->svc->on("GET", u"/stickers/img/s"_s, image(png(30, 30)));
        RoomView rv(u"r"_s, { 420, 300 });
        QTRY_VERIFY(rv.state->listening());
        QQuickItem *list = rv.timeline();
        const MessageModel *model = rv.state->model();

        const auto shownUnder = &QmlHost::shownUnder;
        // The first row shown that does not draw its record, or an empty string. A row that has just come
        // into view may still be building its parts (they are built asynchronously), so callers wait a
        // little.
        QSet<int> seen;
        const auto wrongRow = [&]() -> QString {
            for (QQuickItem *row : list->property("contentItem").value<QQuickItem *>()->childItems()) {
                const int index = row->property("index").toInt();
                if (!row->isVisible() || index < 1)
                    continue;
                const Message &m = *model->recordAt(index);
                const auto wrong = [&](const char *what) {
                    return u"row %1 (record %2): %3"_s.arg(index)
                        .arg(m.id().value_or(0))
                        .arg(QLatin1StringView(what));
                };
                const bool system = m.isSystem;
                const auto texts = shownUnder(row, system ? u"systemText"_s : u"bodyText"_s);
                const bool photo = !system && m.body == Message::Body::Photo;
                const bool sticker = !system && m.body == Message::Body::Sticker;
                if ((photo || sticker) ? !texts.isEmpty()
                                       : texts.size() != 1 || texts[0]->property("text") != m.content)
                    return wrong("text");
                const auto photos = shownUnder(row, u"photo"_s), stickers = shownUnder(row, u"sticker"_s);
                if (photos.size() != int(photo) || stickers.size() != int(sticker))
                    return wrong("image kind");
                for (QQuickItem *box : photos + stickers) {
                    if (box->property("boxWidth").toInt() != (photo ? 260 : 110)
                        || box->property("viewable").toBool() != photo)
                        return wrong("image box");
                }
                // What the name and the quote show are the line rules' output for the record.
                const auto replies = shownUnder(row, u"replyPreview"_s);
                if (replies.size() != int(!system && m.hasReply)
                    || (!replies.isEmpty()
                        && !replies[0]->property("text").toString().contains(line::replyQuote(m))))
                    return wrong("reply preview");
                const auto names = shownUnder(row, u"authorName"_s);
                if (!names.isEmpty() && names[0]->property("text").toString() != line::authorName(m))
                    return wrong("author name");
                const auto reactions = shownUnder(row, u"reaction"_s);
                const QString fire = m.reactionCount(u"🔥"_s) > 0 ? u"🔥 %1"_s.arg(m.id().value_or(0)) : u"🔥"_s;
                if (system ? !reactions.isEmpty()
                           : reactions.size() != 2 || reactions[0]->property("text") != fire)
                    return wrong("reactions");
                for (QQuickItem *reaction : reactions) {
                    // The emoji is an image drawn by the room's provider.
                    const auto parts = reaction->childItems();
                    if (parts.isEmpty() || parts[0]->property("status").toInt() != 1) // Image.Ready
                        return wrong("reaction emoji");
                }
                if (shownUnder(row, u"mentionHighlight"_s).size()
                    != int(!system && m.content.contains(u"@ana"_s)))
                    return wrong("mention");
                seen.insert(index);
            }
            return {};
        };

        QTRY_COMPARE_WITH_TIMEOUT(wrongRow(), QString(), 2000);
        // Up to the top a page at a time, each older page waited for, then down again: rows change hands at
        // every step.
        rv.item(u"field"_s)->forceActiveFocus();
        for (int step = 0; step < 400 && !(list->property("atYBeginning").toBool() && rv.state->noMore());
             ++step) {
            QTest::keyClick(&rv.view, Qt::Key_PageUp);
            QTRY_COMPARE_WITH_TIMEOUT(wrongRow(), QString(), 2000);
            if (list->property("atYBeginning").toBool())
                QTRY_VERIFY(!list->property("atYBeginning").toBool() || rv.state->noMore());
        }
        QVERIFY(rv.state->noMore());
        for (int step = 0; step < 400 && !list->property("atYEnd").toBool(); ++step) {
            QTest::keyClick(&rv.view, Qt::Key_PageDown);
            QTRY_COMPARE_WITH_TIMEOUT(wrongRow(), QString(), 2000);
        }
        // Every record was checked, most of them in rows that had drawn others before.
        QCOMPARE(seen.size(), model->rowCount() - 1);
    }

    void imagesWithTheirFallbacks()
    {
        auto photo = [](qint64 id, const QString &path) {
            QJsonObject m = message(id);
            m.insert("image_path"_L1, path);
            return m;
        };
        QJsonObject sticker = message(5);
        sticker.insert("sticker"_L1, u"missing"_s);
        serve({ photo(1, u"ok.png"_s), photo(2, u"bomb.png"_s), photo(3, u"thin.png"_s), sticker });
        fx->svc->on("GET", u"/group/photo/ok.png"_s, image(png(520, 390)));
        fx->svc->on("GET", u"/group/photo/bomb.png"_s, image(pngBomb()));
        // Thin enough that scaling it to the box's width would take gigabytes.
        fx->svc->on("GET", u"/group/photo/thin.png"_s, image(png(2, 4000)));
        fx->svc->on("GET", u"/stickers/img/missing"_s, Reply::json(404, "{}"));
        RoomView rv;
        QTRY_VERIFY(rv.state->listening());
        QTRY_COMPARE_WITH_TIMEOUT(rv.items(u"fallback"_s).size(), 3, 10000);
        QVERIFY(rv.withText(u"fallback"_s, u"[sticker]"_s));
        QCOMPARE(rv.items(u"fallback"_s,
                       [](QQuickItem *i) { return i->property("text").toString() == u"[poză]"_s; })
                     .size(),
            2);
        // The good photo decodes on the image thread, perhaps after the failures are in.
        QTRY_VERIFY_WITH_TIMEOUT(rv.item(u"image"_s), 10000);
        QQuickItem *shown = rv.item(u"image"_s);
        QCOMPARE(shown->width(), 260.0);
        QCOMPARE(shown->height(), 195.0);
        // Decoded for the screen's pixels (one per point here), not at the file's size: a decoded photo stays
        // in the pixmap cache after it scrolls away.
        QCOMPARE(shown->window()->devicePixelRatio(), 1.0);
        QCOMPARE(shown->implicitWidth(), 260.0);
        QCOMPARE(shown->implicitHeight(), 195.0);
        // The service origin gets the session; the request carried it.
        const auto got = fx->svc->requests(u"/group/photo/ok.png"_s);
        QVERIFY(!got.isEmpty());
        QCOMPARE(got.first().headers.value("authorization"), QByteArray("Bearer tok"));
    }
};

QTEST_MAIN(RoomQmlTest)
#include "tst_room_qml.moc"
