// The keyboard through the timeline, typed into a real room screen: the reply target walked from the
// composer, the focused message and its keys, and what the other fields keep for themselves.
#include "drafts.h"
#include "readpositions.h"
#include "roomfixture.h"
#include "roomview.h"
#include "testimages.h"
#include "timelinekeys.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QMutex>

#include <QtQml/qqmlextensionplugin.h>
#include <functional>

Q_IMPORT_QML_PLUGIN(Zav_RoomPlugin)
Q_IMPORT_QML_PLUGIN(Zav_UiPlugin)

using namespace zav;
using namespace zav::test;
using namespace Qt::Literals::StringLiterals;

namespace {

QJsonObject notice(qint64 id)
{
    return QJsonObject { { u"id"_s, id }, { u"is_system"_s, true }, { u"content"_s, u"anunț %1"_s.arg(id) } };
}

// 40 messages, ids 1..40; 39 is a system notice and 40 a photo.
QJsonArray history()
{
    QJsonArray a = records(1, 38);
    a.append(notice(39));
    QJsonObject photo = message(40);
    photo.remove(u"content"_s);
    photo.insert(u"image_path"_s, u"p.png"_s);
    a.append(photo);
    return a;
}

// The row of the message with `id` (ids here are their place in the history).
int rowOf(qint64 id)
{
    return int(id);
}

} // namespace

class RoomKeyboardTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<RoomFixture> fx;

    static QQuickItem *field(RoomView &rv) { return rv.item(u"field"_s); }
    static TimelineKeys *keys(RoomView &rv)
    {
        return rv.timeline()->property("keyboard").value<TimelineKeys *>();
    }

    static void settled(RoomView &rv)
    {
        QTRY_VERIFY(rv.state->listening());
        QTRY_VERIFY(rv.timeline()->isVisible());
        rv.activate();
        QTRY_VERIFY(rv.distanceToEnd() < 2);
        rv.frames(2);
        field(rv)->forceActiveFocus();
    }

    static std::optional<qint64> replyId(RoomView &rv)
    {
        const auto &target = rv.state->composer()->replyTo();
        return target ? target->id() : std::nullopt;
    }

    // The row a drawn item stands in.
    static int rowOfItem(QQuickItem *item)
    {
        for (; item; item = item->parentItem()) {
            if (item->property("kind").isValid() && item->property("index").isValid())
                return item->property("index").toInt();
        }
        return -1;
    }

    // Wholly inside the timeline's view.
    static bool inView(RoomView &rv, QQuickItem *item)
    {
        QQuickItem *l = rv.timeline();
        const QRectF box = item->mapRectToItem(l, QRectF(0, 0, item->width(), item->height()));
        return box.top() >= -0.5 && box.bottom() <= l->height() + 0.5;
    }

    // The one drawn mark of `name`, which must stand in `row` and be in view.
    static void shownAt(RoomView &rv, const QString &name, int row)
    {
        QQuickItem *mark = nullptr;
        QTRY_VERIFY((mark = rv.item(name)));
        QTRY_COMPARE(rowOfItem(rv.item(name)), row);
        QTRY_VERIFY2(inView(rv, rv.item(name)), qPrintable(rv.scrollState()));
        QCOMPARE(rv.items(name).size(), 1);
    }

    static void type(RoomView &rv, const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClick(&rv.view, c.toLatin1());
    }

    static void key(RoomView &rv, int k, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::keyClick(&rv.view, Qt::Key(k), modifiers);
    }

private slots:
    void init()
    {
        fx = std::make_unique<RoomFixture>();
        Drafts::instance().forgetAll();
        ReadPositions::instance().forgetAll();
        fx->svc->on("GET", u"/group/r/history"_s, page(history()));
        fx->svc->on("GET", u"/group/photo/p.png"_s, image(png(40, 30)));
    }
    void cleanup()
    {
        Drafts::instance().forgetAll();
        ReadPositions::instance().forgetAll();
        fx.reset();
    }

    // Ctrl+Up from the composer walks the reply target back through the messages (past the notice), each
    // marked and brought into view; Ctrl+Down comes back and past the newest drops it, as Esc does.
    void replyByKeyboard()
    {
        RoomView rv;
        settled(rv);
        QVERIFY(!rv.item(u"replyMark"_s));

        key(rv, Qt::Key_Up, Qt::ControlModifier);
        QCOMPARE(replyId(rv), 40);
        QTRY_VERIFY(rv.item(u"replyBar"_s)->isVisible());
        shownAt(rv, u"replyMark"_s, rowOf(40));
        key(rv, Qt::Key_Up, Qt::ControlModifier);
        QCOMPARE(replyId(rv), 38);
        shownAt(rv, u"replyMark"_s, rowOf(38));
        key(rv, Qt::Key_Up, Qt::ControlModifier);
        QCOMPARE(replyId(rv), 37);
        shownAt(rv, u"replyMark"_s, rowOf(37));
        QVERIFY(field(rv)->hasActiveFocus());
        key(rv, Qt::Key_Escape);
        QVERIFY(!rv.state->composer()->hasReplyTo());
        QTRY_VERIFY(!rv.item(u"replyMark"_s));

        // Far above the view: each step is brought into view, the oldest stays the oldest.
        for (int i = 0; i < 45; ++i)
            key(rv, Qt::Key_Up, Qt::ControlModifier);
        QCOMPARE(replyId(rv), 1);
        shownAt(rv, u"replyMark"_s, rowOf(1));
        key(rv, Qt::Key_Down, Qt::ControlModifier);
        QCOMPARE(replyId(rv), 2);
        shownAt(rv, u"replyMark"_s, rowOf(2));

        // A target chosen with the mouse is where the walk goes on from.
        rv.state->chooseReply(rowOf(38));
        key(rv, Qt::Key_Down, Qt::ControlModifier);
        QCOMPARE(replyId(rv), 40);
        key(rv, Qt::Key_Down, Qt::ControlModifier);
        QVERIFY(!rv.state->composer()->hasReplyTo());
        QVERIFY(field(rv)->hasActiveFocus());
        QCOMPARE(field(rv)->property("text").toString(), QString());
    }

    // Shift+Tab puts the focus on the newest message; the arrows, Home and End move the ring and the view
    // follows; R answers the focused message from the composer; Esc goes back without a target.
    void focusedMessage()
    {
        RoomView rv;
        settled(rv);
        QVERIFY(!rv.item(u"messageFocus"_s));

        key(rv, Qt::Key_Backtab, Qt::ShiftModifier);
        QTRY_VERIFY(rv.timeline()->hasActiveFocus());
        QCOMPARE(keys(rv)->current(), rowOf(40));
        shownAt(rv, u"messageFocus"_s, rowOf(40));
        key(rv, Qt::Key_Down);
        QCOMPARE(keys(rv)->current(), rowOf(40));
        key(rv, Qt::Key_Up);
        shownAt(rv, u"messageFocus"_s, rowOf(39));

        // Up past the top of the view: the view follows the ring.
        for (int i = 0; i < 20; ++i)
            key(rv, Qt::Key_Up);
        shownAt(rv, u"messageFocus"_s, rowOf(19));
        QVERIFY(rv.distanceToEnd() > rv.timeline()->height());
        key(rv, Qt::Key_Home);
        shownAt(rv, u"messageFocus"_s, 1);
        key(rv, Qt::Key_End);
        shownAt(rv, u"messageFocus"_s, rowOf(40));
        QTRY_VERIFY(rv.distanceToEnd() < 2);

        // R on a notice answers nothing; on a message it sets the target and the composer takes the keys.
        key(rv, Qt::Key_Up);
        key(rv, Qt::Key_R);
        QVERIFY(!rv.state->composer()->hasReplyTo());
        QVERIFY(rv.timeline()->hasActiveFocus());
        key(rv, Qt::Key_Up);
        key(rv, Qt::Key_R);
        QCOMPARE(replyId(rv), 38);
        QTRY_VERIFY(field(rv)->hasActiveFocus());
        QTRY_VERIFY(!rv.item(u"messageFocus"_s));
        type(rv, u"da"_s);
        QCOMPARE(field(rv)->property("text").toString(), u"da"_s);

        // Back in, and Esc returns to the composer with the target and the text as they were.
        key(rv, Qt::Key_Backtab, Qt::ShiftModifier);
        QTRY_VERIFY(rv.timeline()->hasActiveFocus());
        key(rv, Qt::Key_Escape);
        QTRY_VERIFY(field(rv)->hasActiveFocus());
        QCOMPARE(replyId(rv), 38);
        QCOMPARE(field(rv)->property("text").toString(), u"da"_s);
    }

    // A digit toggles the palette's emoji at that place on the focused message, through the service and
    // back over the live connection; a digit past the palette sends nothing.
    void digitReacts()
    {
        QMutex lock;
        QSet<QString> mine;
        fx->svc->on("POST", u"/group/react"_s, [&](const Recorded &r) {
            const QJsonObject body = QJsonDocument::fromJson(r.body).object();
            const QString emoji = body.value(u"emoji"_s).toString();
            const qint64 id = body.value(u"message_id"_s).toInteger();
            QJsonObject counts;
            {
                const QMutexLocker locked(&lock);
                const QString key = u"%1 %2"_s.arg(id).arg(emoji);
                if (!mine.remove(key))
                    mine.insert(key);
                counts.insert(emoji, mine.contains(key) ? 1 : 0);
            }
            fx->svc->pushText(QString::fromUtf8(frame(QJsonObject {
                { u"type"_s, u"reaction"_s }, { u"message_id"_s, id }, { u"reactions"_s, counts } })));
            return Reply::json(200, "{}");
        });
        RoomView rv;
        settled(rv);
        key(rv, Qt::Key_Backtab, Qt::ShiftModifier);
        QTRY_VERIFY(rv.timeline()->hasActiveFocus());
        key(rv, Qt::Key_Up);
        key(rv, Qt::Key_Up);

        // The labels of the focused row, message 38.
        const auto label = [&] {
            for (QQuickItem *i : rv.items(u"reaction"_s)) {
                if (rowOfItem(i) == rowOf(38))
                    return i->property("text").toString();
            }
            return QString();
        };
        QCOMPARE(label(), u"🔥"_s);
        key(rv, Qt::Key_1);
        QTRY_COMPARE(label(), u"🔥 1"_s);
        key(rv, Qt::Key_1);
        QTRY_COMPARE(label(), u"🔥"_s);
        const auto sent = fx->svc->requests(u"/group/react"_s);
        QCOMPARE(sent.size(), 2);
        for (const Recorded &r : sent) {
            const QJsonObject body = QJsonDocument::fromJson(r.body).object();
            QCOMPARE(body.value(u"message_id"_s).toInteger(), 38);
            QCOMPARE(body.value(u"emoji"_s).toString(), u"🔥"_s);
        }
        key(rv, Qt::Key_2);
        QTRY_COMPARE(fx->svc->requests(u"/group/react"_s).size(), 3);
        QCOMPARE(QJsonDocument::fromJson(fx->svc->requests(u"/group/react"_s).last().body)
                     .object()
                     .value(u"emoji"_s)
                     .toString(),
            u"💀"_s);
        // Past the palette of two, and on a notice: nothing goes out.
        key(rv, Qt::Key_3);
        key(rv, Qt::Key_Down);
        key(rv, Qt::Key_1);
        rv.frames(3);
        QCOMPARE(fx->svc->requests(u"/group/react"_s).size(), 3);
    }

    // C copies the focused message's text as sent; Enter on a photo opens the viewer, on text nothing.
    void copyAndOpen()
    {
        QJsonArray h = history();
        QJsonObject hostile = message(38, 7, u"<b>x</b> \u202Ehttps://a.example/ &amp;"_s);
        h[37] = hostile;
        fx->svc->on("GET", u"/group/r/history"_s, page(h));
        RoomView rv;
        settled(rv);
        QGuiApplication::clipboard()->setText(u"before"_s);
        key(rv, Qt::Key_Backtab, Qt::ShiftModifier);
        QTRY_VERIFY(rv.timeline()->hasActiveFocus());

        // A photo has no text to copy; Enter opens it.
        key(rv, Qt::Key_C);
        QCOMPARE(QGuiApplication::clipboard()->text(), u"before"_s);
        key(rv, Qt::Key_Return);
        QTRY_VERIFY(rv.item(u"viewerClose"_s));
        key(rv, Qt::Key_Escape);
        QTRY_VERIFY(!rv.item(u"viewerClose"_s));

        rv.timeline()->forceActiveFocus(Qt::TabFocusReason);
        key(rv, Qt::Key_Up);
        key(rv, Qt::Key_Up);
        key(rv, Qt::Key_C);
        QCOMPARE(QGuiApplication::clipboard()->text(), hostile.value(u"content"_s).toString());
        key(rv, Qt::Key_Return);
        rv.frames(2);
        QVERIFY(!rv.item(u"viewerClose"_s));
    }

    // The composer, the find field and a row's own button keep their keys: letters and digits typed there
    // are text or presses, not the timeline's commands.
    void othersKeepTheirKeys()
    {
        fx->svc->on("POST", u"/group/react"_s, Reply::json(200, "{}"));
        RoomView rv;
        settled(rv);
        type(rv, u"r1c"_s);
        QCOMPARE(field(rv)->property("text").toString(), u"r1c"_s);
        key(rv, Qt::Key_Up);
        key(rv, Qt::Key_Home);
        QVERIFY(!rv.state->composer()->hasReplyTo());

        key(rv, Qt::Key_F, Qt::ControlModifier);
        QQuickItem *find = nullptr;
        QTRY_VERIFY((find = rv.item(u"findField"_s)) && find->hasActiveFocus());
        type(rv, u"r1"_s);
        QCOMPARE(find->property("text").toString(), u"r1"_s);
        key(rv, Qt::Key_Escape);
        QTRY_VERIFY(field(rv)->hasActiveFocus());

        // The reply button of a row has the focus: R and digits are not the list's.
        QQuickItem *button = rv.items(u"replyButton"_s).last();
        button->forceActiveFocus(Qt::TabFocusReason);
        key(rv, Qt::Key_R);
        key(rv, Qt::Key_1);
        rv.frames(2);
        QVERIFY(!rv.state->composer()->hasReplyTo());
        QVERIFY(fx->svc->requests(u"/group/react"_s).isEmpty());
    }

    // Ctrl+/ and F1 open the sheet over the room, also from the composer; it lists the key map's entries
    // in words, the timeline's among them; Esc closes it and the field has the keys again.
    void shortcutSheet()
    {
        QmlHost host;
        images::installImageLoader(host.engine());
        QQuickItem *screen
            = host.showInline("import QtQuick\nimport Zav.Ui\nimport Zav.Room\nItem {\n"
                              "  RoomScreen { anchors.fill: parent; slug: \"r\"; roomName: \"Camera\" }\n"
                              "  ShortcutSheet {}\n}\n",
                {}, { 600, 700 });
        // Drawn items of `name` anywhere in the window, the overlay the sheet opens in included.
        const auto drawn = [&](const QString &name) {
            QList<QQuickItem *> found;
            std::function<void(QQuickItem *, bool)> walk = [&](QQuickItem *item, bool shown) {
                shown = shown && item->isVisible() && item->opacity() > 0;
                if (shown && item->objectName() == name)
                    found << item;
                for (QQuickItem *child : item->childItems())
                    walk(child, shown);
            };
            walk(host.view.contentItem(), true);
            return found;
        };
        const auto sheetShown = [&] { return drawn(u"shortcutEntry"_s).size(); };
        QQuickItem *field = nullptr;
        QTRY_VERIFY((field = screen->findChild<QQuickItem *>(u"field"_s)));
        host.view.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&host.view));
        field->forceActiveFocus();
        for (const auto &[k, modifiers] :
            { std::pair { Qt::Key_Slash, Qt::ControlModifier }, std::pair { Qt::Key_F1, Qt::NoModifier } }) {
            QTest::keyClick(&host.view, k, modifiers);
            QTRY_VERIFY(sheetShown() > 5);
            QStringList described;
            for (QQuickItem *i : drawn(u"shortcutDescription"_s))
                described << i->property("text").toString();
            QVERIFY2(described.contains(u"Răspunde la mesaj"_s), qPrintable(described.join(u" | "_s)));
            QTest::keyClick(&host.view, Qt::Key_Escape);
            QTRY_COMPARE(sheetShown(), 0);
            QTRY_VERIFY(field->hasActiveFocus());
        }
        QTest::keyClick(&host.view, 'x');
        QCOMPARE(field->property("text").toString(), u"x"_s);
    }
};

QTEST_MAIN(RoomKeyboardTest)
#include "tst_room_keyboard.moc"
