#include "api.h"
#include "drafts.h"
#include "qmlhost.h"
#include "sessionfixture.h"
#include "zoom.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Zav_AppPlugin)
Q_IMPORT_QML_PLUGIN(Zav_LoginPlugin)
Q_IMPORT_QML_PLUGIN(Zav_RoomsPlugin)
Q_IMPORT_QML_PLUGIN(Zav_RoomPlugin)
Q_IMPORT_QML_PLUGIN(Zav_UiPlugin)

using namespace zav;
using namespace Qt::Literals::StringLiterals;
using zav::test::findVisual;
using zav::test::Reply;

namespace {

// One way of asking for a size: a key with its modifiers, or a turn of the wheel (in eighths of a degree).
struct Gesture
{
    Qt::Key key = Qt::Key_unknown;
    Qt::KeyboardModifiers modifiers;
    QList<int> wheel;
};

Gesture key(Qt::Key k, Qt::KeyboardModifiers modifiers)
{
    return { k, modifiers, {} };
}

Gesture wheel(Qt::KeyboardModifiers modifiers, const QList<int> &deltas)
{
    return { Qt::Key_unknown, modifiers, deltas };
}

} // namespace

Q_DECLARE_METATYPE(Gesture)

// The zoom of the whole window, through the keys and the wheel a user presses in the real window, kept
// across a restart, and the timeline keeping its place through a step.
class ZoomTest : public QObject, zav::test::SessionFixture
{
    Q_OBJECT

    QTemporaryDir state;
    std::unique_ptr<zav::test::QmlHost> host;
    QQuickWindow *window = nullptr;

    void start()
    {
        host = std::make_unique<zav::test::QmlHost>();
        window = host->showWindow(QUrl(u"qrc:/Zav/App/ZavDesktopApp.qml"_s));
        QVERIFY(window->isActive());
        QTRY_VERIFY(item(u"timeline"_s) && item(u"handle"_s) && item(u"field"_s));
    }

    Zoom *zoom() const
    {
        return host->engine()->singletonInstance<Zoom *>(qmlTypeId("Zav.Ui", 1, 0, "Zoom"));
    }
    QQuickItem *item(const QString &name) const { return findVisual(window->contentItem(), name); }

    // The composer's padding and the handle's text size, as shown: the zoom reaches what the user sees.
    void verifyShownAt(int percent) const
    {
        QCOMPARE(zoom()->percent(), percent);
        QTRY_COMPARE(item(u"field"_s)->property("leftPadding").toReal(), qRound(12 * percent / 100.0));
        QCOMPARE(item(u"handle"_s)->property("font").value<QFont>().pointSizeF(), 9.0 * percent / 100);
    }

    void perform(const Gesture &g) const
    {
        if (g.key != Qt::Key_unknown)
            QTest::keyClick(window, g.key, g.modifiers);
        const QPointF at(window->width() / 2.0, window->height() / 2.0);
        for (const int delta : g.wheel) {
            QWheelEvent wheel(at, window->mapToGlobal(at), {}, { 0, delta }, Qt::NoButton, g.modifiers,
                Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(window, &wheel);
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(state.isValid());
        qputenv("XDG_STATE_HOME", state.path().toUtf8());
    }

    void init()
    {
        QFile::remove(state.filePath(u"tst_zoom/window.ini"_s));
        Drafts::instance().forgetAll();
        startSession({ .signedIn = true });
        svc->on(
            "GET", u"/group/rooms"_s, Reply::json(200, R"({"rooms":[{"slug":"g","name_ro":"General"}]})"));
        QJsonArray page;
        for (int id = 1; id <= 60; ++id)
            page.append(QJsonObject { { u"id"_s, id }, { u"user_id"_s, 7 }, { u"author"_s, u"Dan"_s },
                { u"content"_s, u"mesajul %1 "_s.arg(id).repeated(1 + id % 4) } });
        svc->on("GET", u"/group/g/history"_s, Reply::json(200, QJsonObject { { u"messages"_s, page } }));
        svc->on("POST", u"/group/g/pings/seen"_s, Reply::json(200, "{}"));
        svc->acceptSockets();
    }

    void cleanup()
    {
        host.reset();
        endSession();
        Drafts::instance().forgetAll();
    }

    void keysAndWheel_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<Gesture>("gesture");
        QTest::addColumn<int>("to");
        const auto ctrl = Qt::ControlModifier;
        const auto shift = Qt::ShiftModifier;
        const auto keypad = Qt::KeypadModifier;

        QTest::newRow("= (US layout)") << 100 << key(Qt::Key_Equal, ctrl) << 110;
        QTest::newRow("+ with Shift (US layout)") << 100 << key(Qt::Key_Plus, ctrl | shift) << 110;
        QTest::newRow("+ (German layout)") << 100 << key(Qt::Key_Plus, ctrl) << 110;
        QTest::newRow("= with Shift (German layout)") << 100 << key(Qt::Key_Equal, ctrl | shift) << 110;
        QTest::newRow("keypad +") << 110 << key(Qt::Key_Plus, ctrl | keypad) << 125;
        QTest::newRow("-") << 100 << key(Qt::Key_Minus, ctrl) << 90;
        QTest::newRow("keypad -") << 125 << key(Qt::Key_Minus, ctrl | keypad) << 110;
        QTest::newRow("at 200 % it stays") << 200 << key(Qt::Key_Equal, ctrl) << 200;
        QTest::newRow("at 80 % it stays") << 80 << key(Qt::Key_Minus, ctrl) << 80;
        QTest::newRow("0: back to the desktop's size") << 175 << key(Qt::Key_0, ctrl) << 100;
        QTest::newRow("keypad 0") << 80 << key(Qt::Key_0, ctrl | keypad) << 100;
        QTest::newRow("without Ctrl it is typed") << 100 << key(Qt::Key_Equal, {}) << 100;
        QTest::newRow("Ctrl+Alt is another key") << 100 << key(Qt::Key_Equal, ctrl | Qt::AltModifier) << 100;
        QTest::newRow("wheel up a notch") << 100 << wheel(ctrl, { 120 }) << 110;
        QTest::newRow("wheel down two notches") << 150 << wheel(ctrl, { -120, -120 }) << 110;
        QTest::newRow("touchpad halves add up") << 100 << wheel(ctrl, { 60, 30, 30 }) << 110;
        QTest::newRow("touchpad: less than a notch") << 100 << wheel(ctrl, { 90 }) << 100;
        QTest::newRow("wheel without Ctrl scrolls") << 100 << Gesture { Qt::Key_unknown, {}, { 120 } } << 100;
    }

    void keysAndWheel()
    {
        QFETCH(int, from);
        QFETCH(Gesture, gesture);
        QFETCH(int, to);
        start();
        if (from != 100)
            zoom()->restore(from);
        verifyShownAt(from);
        // The keys reach the window also while the composer has the focus.
        QQuickItem *field = nullptr;
        QTRY_VERIFY((field = item(u"field"_s)));
        field->forceActiveFocus();
        QTRY_VERIFY(field->hasActiveFocus());

        perform(gesture);
        verifyShownAt(to);
        const bool zoomGesture = gesture.modifiers == Qt::ControlModifier
            || (gesture.modifiers & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == Qt::ControlModifier;
        if (zoomGesture && !(gesture.wheel.size() == 1 && std::abs(gesture.wheel.front()) < 120)) {
            QTRY_VERIFY(item(u"noticeText"_s));
            QCOMPARE(item(u"noticeText"_s)->property("text").toString(), u"Mărime: %1 %"_s.arg(to));
            QCOMPARE(field->property("text").toString(), QString());
        }
    }

    // The user's size is kept with the window's state; going back to the desktop's size forgets it.
    void survivesARestart()
    {
        start();
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(window, Qt::Key_Plus, Qt::ControlModifier);
        verifyShownAt(150);
        host.reset();

        start();
        verifyShownAt(150);
        QVERIFY(zoom()->chosen());
        QTest::keyClick(window, Qt::Key_0, Qt::ControlModifier);
        verifyShownAt(100);
        host.reset();

        start();
        verifyShownAt(100);
        QVERIFY(!zoom()->chosen());
    }

    // The row of the timeline at the top of its view (the first whose bottom is below the view's top).
    static int topRow(QQuickItem *timeline)
    {
        const auto *content = timeline->property("contentItem").value<QQuickItem *>();
        int best = -1;
        qreal bestY = 0;
        for (QQuickItem *row : content->childItems()) {
            if (!row->isVisible() || !row->property("index").isValid())
                continue;
            const qreal y = row->mapToItem(timeline, QPointF(0, 0)).y();
            if (y + row->height() > 0 && (best < 0 || y < bestY)) {
                best = row->property("index").toInt();
                bestY = y;
            }
        }
        return best;
    }

    // While following, the newest line stays in view through every step, larger and smaller; scrolled
    // back, the message at the top of the view stays at the top.
    void timelineKeepsItsPlace()
    {
        start();
        QQuickItem *timeline = item(u"timeline"_s);
        QTRY_COMPARE(timeline->property("count").toInt(), 61); // the top indicator and the page
        QTRY_VERIFY(timeline->property("atYEnd").toBool());
        for (const int percent : { 200, 80, 125 }) {
            zoom()->restore(percent);
            QTRY_VERIFY(timeline->property("atYEnd").toBool());
        }

        // Back by a good few rows, dragged down as a hand does: the view no longer follows the end.
        QPoint at = timeline->mapToScene(QPointF(timeline->width() / 2, timeline->height() / 4)).toPoint();
        QTest::mousePress(window, Qt::LeftButton, {}, at);
        for (int i = 0; i < 25; ++i) {
            at += QPoint(0, 16);
            QTest::mouseMove(window, at, 5);
        }
        QTest::mouseRelease(window, Qt::LeftButton, {}, at, 300);
        QTRY_VERIFY(!timeline->property("moving").toBool());
        QVERIFY(!timeline->property("scroll").value<QObject *>()->property("following").toBool());
        QVERIFY(!timeline->property("atYEnd").toBool());
        const int anchor = topRow(timeline);
        QVERIFY(anchor > 1);
        for (const int percent : { 200, 80, 100 }) {
            zoom()->restore(percent);
            QTRY_COMPARE(topRow(timeline), anchor);
            QVERIFY(!timeline->property("atYEnd").toBool());
        }
    }
};

QTEST_MAIN(ZoomTest)
#include "tst_zoom.moc"
