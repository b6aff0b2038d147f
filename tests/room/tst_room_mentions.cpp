// The "@" button of an open room: the messages meant for the user that they have not seen, counted as
// they arrive below or stay above the view, taken to one at a time, and gone once they come into view.
#include "drafts.h"
#include "readpositions.h"
#include "roomfixture.h"
#include "roomview.h"

#include <QJsonArray>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Zav_RoomPlugin)
Q_IMPORT_QML_PLUGIN(Zav_UiPlugin)

using namespace zav;
using namespace zav::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// The signed-in user of the fixture.
constexpr qint64 kMe = 5;

QString live(QJsonObject m)
{
    m.insert(u"type"_s, u"message"_s);
    return QString::fromUtf8(frame(m));
}

QJsonObject answer(qint64 id, qint64 to)
{
    QJsonObject m = message(id, 7, u"de acord"_s);
    m.insert(u"reply_to"_s, to);
    m.insert(u"reply_preview"_s, u"…"_s);
    return m;
}

} // namespace

class RoomMentionsTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<RoomFixture> fx;

    static QQuickItem *button(RoomView &rv) { return rv.item(u"mentionsButton"_s); }

    static int shownCount(RoomView &rv)
    {
        QQuickItem *b = button(rv);
        if (!b || !b->isVisible())
            return 0;
        return rv.item(u"mentionsCountText"_s)->property("text").toInt();
    }

    // The row of the message with `id`, drawn, is at least partly in the view.
    static bool inView(RoomView &rv, qint64 id)
    {
        QQuickItem *l = rv.timeline();
        for (QQuickItem *row : rv.items(u"bodyText"_s)) {
            QQuickItem *line = row;
            while (line && !line->property("kind").isValid())
                line = line->parentItem();
            if (!line || line->property("index").toInt() != int(id) - 1000)
                continue;
            const QRectF box = line->mapRectToItem(l, QRectF(0, 0, line->width(), line->height()));
            return box.bottom() > 0 && box.top() < l->height();
        }
        return false;
    }

private slots:
    void init()
    {
        fx = std::make_unique<RoomFixture>();
        Drafts::instance().forgetAll();
        ReadPositions::instance().forgetAll();
        // 1001..1060; 1002 is the user's own.
        QJsonArray h = records(1001, 60);
        h[1] = message(1002, kMe, u"al meu"_s);
        // Nothing older: the view can go to its top without paging.
        fx->svc->on("GET", u"/group/r/history"_s,
            [h](const Recorded &r) { return r.query.isEmpty() ? page(h) : page({}); });
    }
    void cleanup()
    {
        Drafts::instance().forgetAll();
        ReadPositions::instance().forgetAll();
        fx.reset();
    }

    // Scrolled up, mentions and answers to the user arrive below the view and are counted, others not;
    // the jump to the end leaves them above, still counted; each press shows the oldest and counts it
    // seen; scrolling over the rest takes the count to zero and the button away.
    void countAsTheyArrive()
    {
        RoomView rv;
        QTRY_VERIFY(rv.state->listening());
        QTRY_VERIFY(rv.timeline()->isVisible());
        rv.activate();
        QTRY_VERIFY(rv.distanceToEnd() < 2);
        QVERIFY(!button(rv));

        // At the end a mention is in view as it comes: nothing to count.
        fx->svc->pushText(live(message(1061, 7, u"salut @ana"_s)));
        QTRY_COMPARE(rv.state->model()->count(), 61);
        rv.frames(2);
        QCOMPARE(shownCount(rv), 0);

        rv.home();
        QTRY_VERIFY(rv.distanceToEnd() > rv.timeline()->height());
        // Chatter, among it (far apart, more than a view between them) what is meant for the user and what
        // only looks like it.
        const QHash<qint64, QJsonObject> special = {
            { 1062, message(1062, 7, u"@Ana vezi asta"_s) }, // a mention
            { 1063, message(1063, 7, u"@anastasia nu"_s) }, // someone else
            { 1064, answer(1064, 1003) }, // an answer to someone else's message
            { 1065, message(1065, kMe, u"eu, @ana"_s) }, // the user's own
            { 1090, answer(1090, 1002) }, // an answer to the user's message
            { 1115, message(1115, 7, u"tot @ana"_s) }, { 1140, message(1140, 7, u"@ana?"_s) }, // the newest
        };
        for (qint64 id = 1062; id <= 1140; ++id)
            fx->svc->pushText(live(special.value(id, message(id))));
        QTRY_COMPARE(rv.state->model()->count(), 140);
        QTRY_COMPARE(shownCount(rv), 4);
        QVERIFY(!inView(rv, 1062));

        // The jump to the end passes over the first three, above the view now; the newest comes into view.
        rv.click(rv.item(u"jumpButton"_s));
        QTRY_VERIFY(rv.distanceToEnd() < 2);
        QTRY_VERIFY(inView(rv, 1140));
        QVERIFY(!inView(rv, 1115));
        QTRY_COMPARE(shownCount(rv), 3);

        // Oldest first, one a press.
        for (const qint64 id : { 1062, 1090, 1115 }) {
            const int before = shownCount(rv);
            rv.click(button(rv));
            QTRY_VERIFY(inView(rv, id));
            QTRY_COMPARE(shownCount(rv), before - 1);
        }
        QVERIFY(!button(rv));
        QCOMPARE(rv.state->model()->count(), 140);
    }

    // Scrolling by hand over an unseen mention counts it seen without a press.
    void scrollingOverCounts()
    {
        RoomView rv;
        QTRY_VERIFY(rv.state->listening());
        QTRY_VERIFY(rv.timeline()->isVisible());
        rv.activate();
        rv.home();
        QTRY_VERIFY(rv.distanceToEnd() > rv.timeline()->height());
        fx->svc->pushText(live(message(1061, 7, u"@ana"_s)));
        QTRY_COMPARE(shownCount(rv), 1);
        for (int i = 0; i < 200 && !inView(rv, 1061); ++i)
            rv.wheel(-1);
        QVERIFY(inView(rv, 1061));
        QTRY_VERIFY(!button(rv));
    }
};

QTEST_MAIN(RoomMentionsTest)
#include "tst_room_mentions.moc"
