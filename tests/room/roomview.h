#pragma once

#include "imageloader.h"
#include "roomscreenstate.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <functional>

// A real RoomScreen in a real (offscreen) window, with lookups by objectName for driving it.
namespace zav::test {

class RoomView
{
public:
    explicit RoomView(const QString &slug = QStringLiteral("r"), QSize size = { 420, 640 })
    {
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        images::installImageLoader(view.engine());
        // Imported by its module name, as the rooms screen does.
        auto *component = new QQmlComponent(view.engine(), &view);
        component->setData("import Zav.Room\nRoomScreen {}\n", QUrl(QStringLiteral("qrc:/host/Host.qml")));
        if (!component->isReady())
            qFatal("RoomScreen did not load: %s", qPrintable(component->errorString()));
        QObject *root = component->createWithInitialProperties({ { QStringLiteral("slug"), slug },
            { QStringLiteral("roomName"), QStringLiteral("Camera") },
            { QStringLiteral("emojiPalette"), QVariantList { QStringLiteral("🔥"), QStringLiteral("💀") } } });
        if (!root)
            qFatal("RoomScreen did not load: %s", qPrintable(component->errorString()));
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setContent(component->url(), component, root);
        view.resize(size);
        view.show();
        if (!QTest::qWaitForWindowExposed(&view))
            qWarning("window not exposed");
        screen = view.rootObject();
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

    // Visible items named `name`, optionally filtered further.
    QList<QQuickItem *> items(const QString &name, std::function<bool(QQuickItem *)> also = {}) const
    {
        QList<QQuickItem *> found;
        collect(view.contentItem(), name, also, found);
        return found;
    }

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

    QQuickView view;
    QQuickItem *screen = nullptr;
    RoomScreenState *state = nullptr;

private:
    static bool shown(QQuickItem *i)
    {
        for (; i; i = i->parentItem())
            if (!i->isVisible())
                return false;
        return true;
    }
    static void collect(QQuickItem *at, const QString &name, const std::function<bool(QQuickItem *)> &also,
        QList<QQuickItem *> &found)
    {
        if (!at)
            return;
        if (at->objectName() == name && shown(at) && (!also || also(at)))
            found << at;
        for (auto *child : at->childItems())
            collect(child, name, also, found);
    }
};

} // namespace zav::test
