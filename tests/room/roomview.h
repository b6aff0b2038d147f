#pragma once

#include "imageloader.h"
#include "qmlhost.h"
#include "roomscreenstate.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QWheelEvent>

#include <atomic>
#include <memory>

// A real RoomScreen in a real (offscreen) window, with lookups by objectName for driving it.
namespace zav::test {

// Frames swapped by a window from now on. Under a desktop's threaded render loop they are swapped on the
// render thread, where a QSignalSpy's list would be written while this thread reads it.
class FrameCounter
{
public:
    explicit FrameCounter(QQuickWindow &window)
        : m_connection(QObject::connect(
            &window, &QQuickWindow::frameSwapped, &window, [n = m_count] { ++*n; }, Qt::DirectConnection))
    {
    }
    ~FrameCounter() { QObject::disconnect(m_connection); }
    FrameCounter(const FrameCounter &) = delete;
    FrameCounter &operator=(const FrameCounter &) = delete;

    int count() const { return *m_count; }

private:
    // Shared with the connection: an emission under way on the render thread may outlast the counter.
    std::shared_ptr<std::atomic<int>> m_count = std::make_shared<std::atomic<int>>(0);
    QMetaObject::Connection m_connection;
};

class RoomView : public QmlHost
{
public:
    explicit RoomView(const QString &slug = QStringLiteral("r"), QSize size = { 420, 640 })
    {
        images::installImageLoader(engine());
        // Imported by its module name, as the rooms screen does.
        screen = showInline("import Zav.Room\nRoomScreen {}\n",
            { { QStringLiteral("slug"), slug }, { QStringLiteral("roomName"), QStringLiteral("Camera") },
                { QStringLiteral("emojiPalette"),
                    QVariantList { QStringLiteral("🔥"), QStringLiteral("💀") } } },
            size);
        state = screen->property("roomState").value<RoomScreenState *>();
    }

    // Made the active window: spinners turn only in one, and a focused field blinks only there.
    void activate()
    {
        view.requestActivate();
        if (!QTest::qWaitForWindowActive(&view))
            qWarning("window not active");
    }

    // Found whether shown or not.
    QQuickItem *timeline() const { return screen->findChild<QQuickItem *>(QStringLiteral("timeline")); }

    QQuickItem *item(const QString &name) const { return items(name).value(0); }

    QQuickItem *withText(const QString &name, const QString &text) const
    {
        return items(name, [&](QQuickItem *i) { return i->property("text").toString() == text; }).value(0);
    }

    void click(QQuickItem *item, Qt::MouseButton button = Qt::LeftButton)
    {
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(&view, button, {}, centre.toPoint());
    }

    // How far the timeline's bottom edge is above the end of its content.
    double distanceToEnd() const
    {
        QQuickItem *l = timeline();
        return l->property("originY").toDouble() + l->property("contentHeight").toDouble()
            - l->property("contentY").toDouble() - l->height();
    }

    // The timeline's geometry and the scroll owner's state, for a failure's message.
    QString scrollState() const
    {
        QQuickItem *l = timeline();
        const auto *scroll = state->scroll();
        return QStringLiteral("distance %1, contentY %2, originY %3, contentHeight %4, height %5, moving %6, "
                              "following %7, unseen %8, rows %9")
            .arg(distanceToEnd())
            .arg(l->property("contentY").toDouble())
            .arg(l->property("originY").toDouble())
            .arg(l->property("contentHeight").toDouble())
            .arg(l->height())
            .arg(l->property("moving").toBool())
            .arg(scroll && scroll->following())
            .arg(scroll ? scroll->unseen() : -1)
            .arg(state->model()->count());
    }

    // A mouse wheel turned by `notches` over the timeline, towards older lines when positive; each notch
    // is a short flick of its own, waited out.
    void wheel(int notches)
    {
        for (int i = 0; i < std::abs(notches); ++i) {
            notch(notches > 0 ? 1 : -1);
            QTRY_VERIFY(!timeline()->property("moving").toBool());
        }
    }

    // One notch of a mouse wheel over the timeline, sent and left to run.
    void notch(int direction)
    {
        // Apart in time as a hand's notches are: the list reads close ones as one gesture.
        sendWheel({}, { 0, direction * 120 }, Qt::NoScrollPhase, 1000);
    }

    // Two fingers on a touchpad over the timeline, moving the content by about `pixels` (towards older
    // lines when positive) in steps of 10 pixels, as the desktop reports them: under X11 as small wheel
    // turns that carry their pixels; under Wayland as pixel steps between a begin and an end, marked as
    // made by the system.
    void touchpad(int pixels, bool phased)
    {
        const int sign = pixels > 0 ? 1 : -1;
        const Qt::MouseEventSource source
            = phased ? Qt::MouseEventSynthesizedBySystem : Qt::MouseEventNotSynthesized;
        if (phased)
            sendWheel({}, {}, Qt::ScrollBegin, 16, source);
        for (int done = 0; done < std::abs(pixels); done += 10)
            sendWheel({ 0, sign * 10 }, { 0, sign * 12 }, phased ? Qt::ScrollUpdate : Qt::NoScrollPhase, 16,
                source);
        if (phased)
            sendWheel({}, {}, Qt::ScrollEnd, 16, source);
        QTRY_VERIFY(!timeline()->property("moving").toBool());
    }

    // Drags on the timeline's blank left edge by about `pixels` (towards older lines when positive), in
    // steps of `step`, stopping once the view has moved that far or come to its bound; a stroke that
    // reaches the list's edge lets go and starts again. Each is held still before the release, so it ends
    // without a flick.
    void drag(double pixels, int step = 1)
    {
        QQuickItem *l = timeline();
        const double y0 = l->property("contentY").toDouble();
        const int sign = pixels > 0 ? 1 : -1;
        const char *bound = sign > 0 ? "atYBeginning" : "atYEnd";
        const auto more = [&] {
            return std::abs(l->property("contentY").toDouble() - y0) < std::abs(pixels) - 0.5
                && !l->property(bound).toBool();
        };
        for (int stroke = 0; stroke < 50 && more(); ++stroke) {
            const QPoint from = l->mapToScene(QPointF(3, sign > 0 ? 10 : l->height() - 10)).toPoint();
            QTest::mousePress(&view, Qt::LeftButton, {}, from);
            QPoint at = from;
            while (more() && l->contains(l->mapFromScene(at + QPoint(0, sign * step)))) {
                at += QPoint(0, sign * step);
                QTest::mouseMove(&view, at, 5);
            }
            QTest::mouseRelease(&view, Qt::LeftButton, {}, at, 300);
            QTRY_VERIFY(!l->property("moving").toBool());
        }
    }

    // `n` more frames drawn, each asked for: an idle window draws nothing by itself.
    void frames(int n)
    {
        const FrameCounter swapped(view);
        for (int i = 1; i <= n; ++i) {
            view.update();
            QTRY_VERIFY(swapped.count() >= i);
        }
    }

    // Home with the focus on the timeline, given by a click on its blank left edge.
    void home()
    {
        QQuickItem *l = timeline();
        QTest::mouseClick(&view, Qt::LeftButton, {}, l->mapToScene(QPointF(3, l->height() / 2)).toPoint());
        QTest::keyClick(&view, Qt::Key_Home);
    }

    // Where `item` is drawn, in window coordinates.
    double sceneY(QQuickItem *item) const { return item->mapToScene(QPointF(0, 0)).y(); }

    QQuickItem *screen = nullptr;
    RoomScreenState *state = nullptr;

private:
    void sendWheel(QPoint pixels, QPoint angle, Qt::ScrollPhase phase, ulong gapMs,
        Qt::MouseEventSource source = Qt::MouseEventNotSynthesized)
    {
        QQuickItem *l = timeline();
        const QPointF at = l->mapToScene(QPointF(l->width() / 2, l->height() / 2));
        QWheelEvent event(
            at, view.mapToGlobal(at), pixels, angle, Qt::NoButton, Qt::NoModifier, phase, false, source);
        event.setTimestamp(stamp += gapMs);
        QGuiApplication::sendEvent(&view, &event);
    }

    static inline ulong stamp = 0;
};

} // namespace zav::test
