/*
 * Shows RoomsScreen in a window, fed with scripted service replies, and examines it as assistive
 * technology would: by the names and roles in the accessibility tree, by presses through its
 * action interfaces, by keyboard focus, and from a second process over the accessibility bus.
 * init() builds the same three rooms and five messages for every case, and the expected Romanian
 * names are worked out from that data, so the two must be changed together. Cases look up controls
 * by spoken name with find(), which walks the tree afresh on each call because the tree changes as
 * the screen does. One table-driven case checks the wording of counts without using the screen.
 */
#include "api.h"
#include "imageloader.h"
#include "qmlhost.h"
#include "readpositions.h"
#include "roomscreenstate.h"
#include "roomsscreenstate.h"
#include "sessionfixture.h"
#include "spoken.h"

#include <QAccessible>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QProcess>
#include <QQuickItem>
#include <QTest>

using namespace zav;
using namespace Qt::StringLiterals;
using zav::test::Reply;

namespace {

// One entry of a walk. The name and role are copies, but both pointers are borrowed from Qt and
// last only as long as the item they describe, so take a new tree() after the screen has changed
// instead of keeping nodes.
struct Node
{
    QString name;
    QAccessible::Role role;
    QObject *object;
    QAccessibleInterface *iface;
};

// Every node of the accessibility tree under `iface`, depth first, as a screen reader walks it.
void walk(QAccessibleInterface *iface, QList<Node> &out)
{
    // A child may be null, or its object may already be gone; either ends this branch without an
    // entry.
    if (!iface || !iface->isValid())
        return;
    // The parent goes in before its children, so "first" in find() means first in reading order,
    // with a container ahead of what it holds.
    out.append({ iface->text(QAccessible::Name), iface->role(), iface->object(), iface });
    for (int i = 0; i < iface->childCount(); ++i)
        walk(iface->child(i), out);
}

QByteArray json(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace

// The real rooms screen through the accessibility interfaces a screen reader uses: every control has a
// Romanian name and a role, lines read as "author: text", and the keyboard reaches and works everything.
class AccessibilityTest : public QObject, zav::test::SessionFixture
{
    Q_OBJECT

    std::unique_ptr<zav::test::QmlHost> host;
    // Taken from the root item in init() and usable only while host lives.
    RoomsScreenState *rooms = nullptr;

    QQuickWindow *view() const { return host->window(); }

    QList<Node> tree() const
    {
        QList<Node> nodes;
        walk(QAccessible::queryAccessibleInterface(view()), nodes);
        return nodes;
    }

    // The first node of that name a user can see (lines built just outside the view are in the tree too).
    std::optional<Node> find(const QString &name) const
    {
        for (const Node &n : tree()) {
            if (n.name == name && !n.iface->state().invisible)
                return n;
        }
        return std::nullopt;
    }

    RoomScreenState *room() const
    {
        // Looked up on every call, because choosing another room can change what the property
        // holds. Gives null while no room is shown, which the wait in init() allows for.
        auto *item = host->view.rootObject()->property("room").value<QQuickItem *>();
        return item ? item->property("roomState").value<RoomScreenState *>() : nullptr;
    }

private slots:
    // Accessibility is normally switched on when an assistive client appears. The test does it
    // itself, before the first window exists.
    void initTestCase() { QAccessible::setActive(true); }

    void init()
    {
        // The replies below must be in place before the screen is shown, since it asks for the
        // rooms and the history as it opens.
        startSession({ .signedIn = true });
        // The rooms differ in the parts their spoken names are made of: General has unread
        // messages and several people, Meme has neither, and VIP is locked with one person, which
        // needs the singular.
        const QJsonArray list {
            QJsonObject { { u"slug"_s, u"general"_s }, { u"name_ro"_s, u"General"_s }, { u"online"_s, 3 },
                { u"pings"_s, 2 } },
            QJsonObject { { u"slug"_s, u"meme"_s }, { u"name_ro"_s, u"Meme"_s } },
            QJsonObject { { u"slug"_s, u"vip"_s }, { u"name_ro"_s, u"VIP"_s }, { u"online"_s, 1 },
                { u"locked"_s, true } },
        };
        svc->on("GET", u"/group/rooms"_s, Reply::json(200, json({ { u"rooms"_s, list } }).constData()));
        // One message for each kind of spoken line: notice, text, photo, reply and sticker. They
        // also cover a moderator, a second tag, markup, a line break and a reaction whose count is
        // 0.
        const QJsonArray history {
            QJsonObject {
                { u"id"_s, 1 }, { u"is_system"_s, true }, { u"content"_s, u"Camera s-a deschis"_s } },
            QJsonObject { { u"id"_s, 2 }, { u"user_id"_s, 7 }, { u"author"_s, u"Dan"_s },
                { u"content"_s, u"salut @ana"_s }, { u"reactions"_s, QJsonObject { { u"🔥"_s, 2 } } } },
            QJsonObject { { u"id"_s, 3 }, { u"user_id"_s, 8 }, { u"author"_s, u"Ion"_s },
                { u"image_path"_s, u"/p/1.jpg"_s } },
            QJsonObject { { u"id"_s, 4 }, { u"user_id"_s, 9 }, { u"author"_s, u"Ana"_s },
                { u"is_mod"_s, true }, { u"content"_s, u"<b>da</b>, la\nopt"_s },
                { u"reply_author"_s, u"Dan"_s }, { u"reply_preview"_s, u"salut @ana"_s },
                { u"reactions"_s, QJsonObject { { u"😂"_s, 3 }, { u"🔥"_s, 1 }, { u"💀"_s, 0 } } } },
            QJsonObject { { u"id"_s, 5 }, { u"user_id"_s, 10 }, { u"author"_s, u"Zav"_s },
                { u"is_zavnezeu"_s, true }, { u"sticker"_s, u"pisica"_s } },
        };
        svc->on("GET", u"/group/general/history"_s,
            Reply::json(200, json({ { u"messages"_s, history } }).constData()));
        svc->on("GET", u"/group/meme/history"_s,
            Reply::json(200, json({ { u"messages"_s, QJsonArray() } }).constData()));
        svc->acceptSockets();

        // The user had read up to Ion's photo: the two messages after it are new.
        ReadPositions::instance().keep(u"general"_s, 3);
        host = std::make_unique<zav::test::QmlHost>();
        // The loader goes on the engine before the QML is loaded, so it is there when the first
        // image is asked for.
        images::installImageLoader(host->engine());
        QQuickItem *root = host->showInline("import Zav.Rooms\nRoomsScreen {}\n", {}, { 900, 640 });
        // Key presses and activeFocusItem() depend on an active window, so a window that did not
        // become active is reported here and not as a puzzling focus failure later.
        QVERIFY(view()->isActive());
        rooms = root->property("screenState").value<RoomsScreenState *>();
        QVERIFY(rooms);
        // Waits for the full history; before that the tree holds only some of the lines, or none.
        QTRY_VERIFY(room() && !room()->loading() && room()->model()->messages().size() == 5);
    }

    void cleanup()
    {
        // The screen goes first, while the session and service it uses are still there.
        host.reset();
        endSession();
        // ReadPositions is a single instance that outlives the case, so positions kept here would
        // otherwise reach the next one.
        ReadPositions::instance().forgetAll();
    }

    void namesAndRoles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QList<QAccessible::Role>>("roles");
        const QList<QAccessible::Role> button { QAccessible::Button };
        // A room entry may report either role; namesAndRoles() accepts any role in the row's list.
        const QList<QAccessible::Role> entry { QAccessible::ListItem, QAccessible::Button };
        const QList<QAccessible::Role> line { QAccessible::ListItem };

        QTest::newRow("sign out") << u"Deconectează-te"_s << button;
        // From the room's data: pings 2 gives "2 mesaje necitite" and online 3 gives "3 persoane
        // online", joined in that order after the name.
        QTest::newRow("room with people and unread")
            << u"General, 2 mesaje necitite, 3 persoane online"_s << entry;
        QTest::newRow("quiet room") << u"Meme"_s << entry;
        QTest::newRow("locked room") << u"VIP, blocată, 1 persoană online"_s << entry;
        QTest::newRow("system notice") << u"anunț: Camera s-a deschis"_s << line;
        QTest::newRow("text with reactions") << u"Dan, salut @ana, foc 2"_s << line;
        QTest::newRow("photo") << u"Ion, fotografie"_s << line;
        // Markup is read as the characters sent, a line break as a space; uncounted reactions are left out.
        QTest::newRow("reply by a moderator") << u"Ana, MOD, răspuns pentru Dan: salut @ana, <b>da</b>, la "
                                                 u"opt, foc 1, față cu lacrimi de bucurie 3, "
                                                 u"mesaj nou"_s
                                              << line;
        // The read position was kept at message 3, so only messages 4 and 5 end in "mesaj nou".
        QTest::newRow("sticker with a tag, below the new-messages line")
            << u"Zav, ZAVNEZEU, sticker, mesaj nou"_s << line;
        // Dan wrote just one message, so this name stands for a single button. Other cases press
        // it by the same name.
        QTest::newRow("reply action") << u"Răspunde lui Dan"_s << button;
        QTest::newRow("reaction with count") << u"Reacționează cu 🔥 2"_s << button;
        QTest::newRow("reaction without count") << u"Reacționează cu 💀"_s << button;
        QTest::newRow("message field")
            << u"Mesaj"_s << QList<QAccessible::Role> { QAccessible::EditableText };
        QTest::newRow("send") << u"Trimite"_s << button;
    }

    void namesAndRoles()
    {
        QFETCH(QString, name);
        QFETCH(QList<QAccessible::Role>, roles);
        const auto node = find(name);
        if (!node) {
            QStringList names;
            // Lists the whole tree, including nodes find() passes over as invisible. A name that
            // shows up in this message and still was not found belongs to a hidden item.
            for (const Node &n : tree())
                if (!n.name.isEmpty())
                    names << n.name;
            QFAIL(qPrintable(
                u"no accessible named \"%1\"; the tree has: %2"_s.arg(name, names.join(u" | "_s))));
        }
        QVERIFY2(roles.contains(node->role), qPrintable(u"role %1"_s.arg(int(node->role))));
    }

    // From outside the process, as a screen reader reads it over AT-SPI: the timeline is a list whose
    // last item is the newest message, and each message is one item with its whole name.
    void readOverTheAccessibilityBus()
    {
        if (QGuiApplication::platformName() == u"offscreen")
            QSKIP("the offscreen platform has no AT-SPI bridge: the suite's X11 run reads the window");
        QProcess reader;
        // Standard output is parsed as JSON below, so warnings on standard error must not be mixed
        // into it.
        reader.setProcessChannelMode(QProcess::SeparateChannels);
        reader.start(
            u"/usr/bin/python3"_s, { QStringLiteral(ZAV_ATSPI_SCRIPT), QCoreApplication::applicationName() });
        QVERIFY(reader.waitForStarted());
        // The reader asks this process over the bus: the event loop must run while it reads.
        QTRY_VERIFY_WITH_TIMEOUT(reader.state() == QProcess::NotRunning, 60000);
        // Checked before the output is parsed, so that a reader that broke off shows its own error
        // text and not a JSON error.
        QVERIFY2(reader.exitStatus() == QProcess::NormalExit && reader.exitCode() == 0,
            reader.readAllStandardError().constData());
        QJsonParseError error;
        const QJsonObject out = QJsonDocument::fromJson(reader.readAllStandardOutput(), &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        // Top to bottom as shown: the room list left of the timeline.
        QList<QJsonObject> items;
        // The tree also holds lines outside the visible part; only items the reader reports as
        // showing can be compared with what is on screen.
        for (const QJsonValue &item : out.value(u"items"_s).toArray()) {
            if (item[u"showing"_s].toBool())
                items << item.toObject();
        }
        // Sorts both lists together by height. The split below keeps that order, so each list
        // comes out from top to bottom.
        std::sort(items.begin(), items.end(),
            [](const QJsonObject &a, const QJsonObject &b) { return a[u"y"_s].toInt() < b[u"y"_s].toInt(); });
        // The reader's positions are compared in screen coordinates, so the timeline's left edge,
        // at 260 in the window, is mapped to the screen. With the window at x 100 the border is
        // 360: an item at 110 is a room entry, one at 370 a message.
        const int timelineLeft = int(view()->mapToGlobal(QPoint(260, 0)).x());
        QStringList timeline;
        QStringList roomList;
        for (const QJsonObject &item : items)
            (item[u"x"_s].toInt() >= timelineLeft ? timeline : roomList) << item[u"name"_s].toString();
        QVERIFY2(!timeline.isEmpty(), qPrintable(QJsonDocument(out).toJson()));
        // The newest message is the last one down the timeline.
        QCOMPARE(timeline.last(), u"Zav, ZAVNEZEU, sticker, mesaj nou"_s);
        for (const QString &name : { u"Ion, fotografie"_s, u"Dan, salut @ana, foc 2"_s,
                 u"Ana, MOD, răspuns pentru Dan: salut @ana, <b>da</b>, la opt, foc 1, față cu lacrimi de "
                 u"bucurie 3, "
                 u"mesaj nou"_s })
            QVERIFY2(timeline.contains(name), qPrintable(timeline.join(u" | "_s)));
        // The room list has to match exactly, in order and with nothing extra, while the timeline
        // was only asked to contain certain lines.
        QCOMPARE(roomList,
            QStringList({ u"General, 2 mesaje necitite, 3 persoane online"_s, u"Meme"_s,
                u"VIP, blocată, 1 persoană online"_s }));
    }

    // Romanian puts "de" between a number and its noun when the last two digits are 00 or 20 to
    // 99, and leaves it out for 01 to 19. So 101 ends in 01 and goes without, while 100 and 120
    // take it. The number 1 alone uses the singular.
    void countsInWords_data()
    {
        QTest::addColumn<QString>("digits");
        QTest::addColumn<QString>("words");
        QTest::newRow("one") << u"1"_s << u"1 mesaj necitit"_s;
        QTest::newRow("few") << u"2"_s << u"2 mesaje necitite"_s;
        QTest::newRow("nineteen") << u"19"_s << u"19 mesaje necitite"_s;
        QTest::newRow("twenty takes de") << u"20"_s << u"20 de mesaje necitite"_s;
        QTest::newRow("a hundred takes de") << u"100"_s << u"100 de mesaje necitite"_s;
        QTest::newRow("a hundred and one") << u"101"_s << u"101 mesaje necitite"_s;
        QTest::newRow("a hundred and twenty") << u"120"_s << u"120 de mesaje necitite"_s;
        // These 21 digits do not fit a 64-bit integer either. The count must stay text throughout:
        // it comes back digit for digit, and its ending 20 asks for "de".
        QTest::newRow("beyond a JavaScript number")
            << u"123456789012345678920"_s << u"123456789012345678920 de mesaje necitite"_s;
    }

    void countsInWords()
    {
        QFETCH(QString, digits);
        QFETCH(QString, words);
        QCOMPARE(spoken::counted(digits, u"mesaj necitit", u"mesaje necitite"), words);
    }

    void actionsWorkThroughTheTree()
    {
        // A screen reader's press on the reply action chooses the reply; the bar's close takes it back.
        const auto reply = find(u"Răspunde lui Dan"_s);
        QVERIFY(reply && reply->iface->actionInterface());
        // Goes through the interface's own action, with no mouse or key event, so it fails if the
        // control is only clickable and offers no press to a screen reader.
        reply->iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_VERIFY(room()->composer()->hasReplyTo());
        // Looked up only now, because the close button belongs to the bar that appears once a
        // reply is chosen.
        const auto close = find(u"Renunță la răspuns"_s);
        QVERIFY(close);
        QCOMPARE(close->role, QAccessible::Button);
        close->iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_VERIFY(!room()->composer()->hasReplyTo());
    }

    // What the reader says as the focus lands: the field says whom a reply answers, the find field how
    // many it found, the switcher's field what it is for.
    void focusedFieldsSayWhatTheyAre()
    {
        // Asks for the focused item anew on each call and gives an empty string when there is
        // none, so the QTRY checks can poll it while the focus is still moving.
        const auto said = [this](QAccessible::Text what) {
            QQuickItem *focus = view()->activeFocusItem();
            QAccessibleInterface *iface = focus ? QAccessible::queryAccessibleInterface(focus) : nullptr;
            return iface ? iface->text(what) : QString();
        };
        const auto reply = find(u"Răspunde lui Dan"_s);
        QVERIFY(reply);
        reply->iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_VERIFY(room()->composer()->hasReplyTo());
        const auto bar = find(u"răspunzi lui Dan"_s);
        QVERIFY(bar);
        QQuickItem *field = zav::test::findVisual(view()->contentItem(), u"field"_s);
        QVERIFY(field);
        field->forceActiveFocus();
        QTRY_COMPARE(said(QAccessible::Name), u"Mesaj"_s);
        // The same words as the bar's name, now as the field's description: someone who lands in
        // the field hears whom the reply answers without having to go to the bar.
        QCOMPARE(said(QAccessible::Description), u"răspunzi lui Dan"_s);

        QTest::keyClick(view(), Qt::Key_F, Qt::ControlModifier);
        QTRY_COMPARE(said(QAccessible::Name), u"Caută în cameră"_s);
        zav::test::typeText(view(), u"salut"_s);
        // The description is filled in after the typed text has been searched for, so this waits.
        // It checks that something is said, not the exact wording.
        QTRY_VERIFY(!said(QAccessible::Description).isEmpty());
        QTest::keyClick(view(), Qt::Key_Escape);

        QTest::keyClick(view(), Qt::Key_K, Qt::ControlModifier);
        QTRY_COMPARE(said(QAccessible::Name), u"Caută o cameră"_s);
        QVERIFY(said(QAccessible::Description).startsWith(u"Schimbă camera"_s));
        QTest::keyClick(view(), Qt::Key_Escape);
        // The chosen reply would stay with the room's draft for the next case.
        room()->composer()->clearReply();
    }

    void keyboardReachesEverything()
    {
        // Tab from the window's start: sidebar, then the timeline's actions, then the composer.
        QStringList order;
        // Records names until the first one comes round again, which means the focus has gone full
        // circle. The limit of 40 ends the loop if the focus is caught somewhere and never returns
        // to the start.
        for (int i = 0; i < 40; ++i) {
            QTest::keyClick(view(), Qt::Key_Tab);
            QQuickItem *focus = view()->activeFocusItem();
            QVERIFY(focus);
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(focus);
            const QString name = iface ? iface->text(QAccessible::Name) : QString();
            if (!order.isEmpty() && name == order.first())
                break;
            order << name;
        }
        // Gives the first position of a name, or -1 for one that was never reached; hence the
        // separate check that the sign-out button was found before its place is compared.
        const auto at = [&](const QString &n) { return order.indexOf(n); };
        QVERIFY2(at(u"Deconectează-te"_s) >= 0, qPrintable(order.join(u" | "_s)));
        QVERIFY2(at(u"Deconectează-te"_s) < at(u"General, 2 mesaje necitite, 3 persoane online"_s),
            qPrintable(order.join(u" | "_s)));
        QVERIFY2(at(u"Meme"_s) < at(u"Răspunde lui Dan"_s), qPrintable(order.join(u" | "_s)));
        QVERIFY2(at(u"Răspunde lui Dan"_s) < at(u"Mesaj"_s), qPrintable(order.join(u" | "_s)));
        QVERIFY2(at(u"Mesaj"_s) < at(u"Trimite"_s), qPrintable(order.join(u" | "_s)));

        // The focused control shows its ring.
        while (QAccessible::queryAccessibleInterface(view()->activeFocusItem())->text(QAccessible::Name)
            != u"Trimite"_s)
            QTest::keyClick(view(), Qt::Key_Tab);
        // Takes any visible child with a border property for the ring, so the test does not depend
        // on an object name. A ring that exists but is hidden does not count.
        bool ring = false;
        for (QQuickItem *child : view()->activeFocusItem()->childItems())
            ring = ring || (child->isVisible() && child->property("border").isValid());
        QVERIFY(ring);

        // Enter on the reply action chooses it; Space on a room entry opens that room.
        while (QAccessible::queryAccessibleInterface(view()->activeFocusItem())->text(QAccessible::Name)
            != u"Răspunde lui Dan"_s)
            QTest::keyClick(view(), Qt::Key_Tab);
        // The loop above reaches the button from wherever the focus was, because Tab wraps round
        // at the end of the window.
        QTest::keyClick(view(), Qt::Key_Return);
        QTRY_VERIFY(room()->composer()->hasReplyTo());
        while (QAccessible::queryAccessibleInterface(view()->activeFocusItem())->text(QAccessible::Name)
            != u"Meme"_s)
            QTest::keyClick(view(), Qt::Key_Tab);
        QTest::keyClick(view(), Qt::Key_Space);
        QTRY_COMPARE(rooms->selected(), u"meme"_s);
        // The focus is still on the Meme entry after Space. One step back is General, the entry
        // before it, and Return there shows that both keys open a room.
        QTest::keyClick(view(), Qt::Key_Tab, Qt::ShiftModifier);
        QTest::keyClick(view(), Qt::Key_Return);
        QTRY_COMPARE(rooms->selected(), u"general"_s);
    }
};

// Windows, focus and key events need a GUI application, which this main function creates.
QTEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
