#include "roomfeatures.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Zav_RoomPlugin)
Q_IMPORT_QML_PLUGIN(Zav_UiPlugin)

using namespace zav;
using namespace zav::test;
using namespace Qt::Literals::StringLiterals;

// What a room keeps from one opening to the next: drafts, and being marked seen.
class RoomOpeningTest : public QObject, RoomCase
{
    Q_OBJECT

private slots:
    void initTestCase() { initSuite(); }
    void cleanupTestCase() { cleanupSuite(); }
    void init() { initCase(); }
    void cleanup() { cleanupCase(); }

    // The text and the reply target survive a room switch; the text alone survives a restart, for the
    // same user only; a sent message takes its draft away.
    void draftsPerRoom()
    {
        fx->svc->on("GET", u"/group/q/history"_s, page(records(500, 3)));
        fx->svc->on("POST", u"/group/q/pings/seen"_s, Reply::json(200, "{}"));
        serve(1, 5);
        {
            RoomView rv;
            settled(rv);
            typeInto(rv, u"ciorna mea"_s);
            rv.click(rv.items(u"replyButton"_s).last());
            QTRY_VERIFY(rv.state->composer()->hasReplyTo());
        }
        {
            RoomView other(u"q"_s);
            QTRY_VERIFY(!other.state->loading());
            QCOMPARE(fieldText(other), QString());
            typeInto(other, u"alta"_s);
        }
        const QString file = Drafts::fileOf(5);
        {
            RoomView rv;
            QTRY_VERIFY(!rv.state->loading());
            QCOMPARE(fieldText(rv), u"ciorna mea"_s);
            QCOMPARE(field(rv)->property("cursorPosition").toInt(), 10);
            QVERIFY(rv.state->composer()->hasReplyTo());
            QCOMPARE(rv.state->composer()->replyLabel(), u"răspunzi lui bob"_s);
            // Written a moment after typing stops, for the owner's eyes only.
            QTRY_VERIFY(QFile::exists(file));
        }
        // Owner bits only: nothing for the group or others.
        QCOMPARE(int(QFile::permissions(file) & 0x7777), 0x6000 | 0x0600);
        QCOMPARE(int(QFileInfo(Drafts::directory()).permissions() & 0x7777), 0x7000 | 0x0700);

        // A restart: nothing held, the text read back, the reply target gone with the running program.
        Drafts::instance().dropHeld();
        {
            RoomView rv;
            settled(rv);
            QCOMPARE(fieldText(rv), u"ciorna mea"_s);
            QVERIFY(!rv.state->composer()->hasReplyTo());
            QVERIFY(!rv.item(u"replyBar"_s));
        }
        // Another user on this computer sees none of it.
        Api::setSession(u"tok2"_s, 6, u"ion"_s);
        {
            RoomView rv;
            QTRY_VERIFY(!rv.state->loading());
            QCOMPARE(fieldText(rv), QString());
        }
        Api::setSession(u"tok"_s, 5, u"ana"_s);
        {
            fx->svc->on("POST", u"/group/r/post"_s, Reply::json(200, "{}"));
            RoomView rv;
            settled(rv);
            QCOMPARE(fieldText(rv), u"ciorna mea"_s);
            field(rv)->forceActiveFocus();
            QTest::keyClick(&rv.view, Qt::Key_Return);
            QTRY_COMPARE(fieldText(rv), QString());
        }
        QCOMPARE(Drafts::instance().draft(u"r"_s).text, QString());
        QCOMPARE(Drafts::instance().draft(u"q"_s).text, u"alta"_s);
        Drafts::instance().dropHeld();
        QCOMPARE(Drafts::instance().draft(u"r"_s).text, QString());
        QCOMPARE(Drafts::instance().draft(u"q"_s).text, u"alta"_s);
    }
    // The room is marked seen once for each time it is opened: not again when the live connection comes
    // back and the history is loaded again.
    void markSeenOncePerOpening()
    {
        fx->svc->on("GET", u"/group/r/history"_s, page(records(1, 3)));
        const auto seen = [this] { return fx->svc->requests(u"/group/r/pings/seen"_s).size(); };
        const auto loads = [this] { return fx->svc->requests(u"/group/r/history"_s).size(); };
        {
            RoomView rv;
            QTRY_VERIFY(rv.state->listening());
            QTRY_COMPARE(seen(), 1);
            const auto loaded = loads();
            fx->svc->abortSockets();
            QTRY_VERIFY(loads() > loaded);
            QTRY_VERIFY(rv.state->listening());
            QCOMPARE(seen(), 1);
        }
        RoomView again;
        QTRY_COMPARE(seen(), 2);
        QTRY_VERIFY(again.state->listening());
        QCOMPARE(seen(), 2);
    }
};

QTEST_MAIN(RoomOpeningTest)
#include "tst_room_opening.moc"
