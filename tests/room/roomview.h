#pragma once

#include "imageloader.h"
#include "qmlhost.h"
#include "roomscreenstate.h"

// A real RoomScreen in a real (offscreen) window, with lookups by objectName for driving it.
namespace zav::test {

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

    // Where `item` is drawn, in window coordinates.
    double sceneY(QQuickItem *item) const { return item->mapToScene(QPointF(0, 0)).y(); }

    QQuickItem *screen = nullptr;
    RoomScreenState *state = nullptr;
};

} // namespace zav::test
