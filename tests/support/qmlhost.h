#pragma once

#include "testhelpers.h"
#include "themefont.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QTest>

#include <functional>
#include <memory>

// The real QML of the program loaded into a real (offscreen) window; testhelpers.h finds and presses its
// items.
namespace zav::test {

using namespace Qt::Literals::StringLiterals;

// One engine that imports the program's modules and uses its font, holding either an Item root in `view` or a
// Window root of its own. A load that fails ends the test program with QML's errors.
class QmlHost
{
public:
    QmlHost()
    {
        view.engine()->addImportPath(u"qrc:/"_s);
        applyThemeFont(*view.engine()); // as the program starts
    }
    ~QmlHost() { appWindow.reset(); }

    QQmlEngine *engine() { return view.engine(); }

    // An Item-rooted file or inline text, with its initial properties, in a window of `size`.
    QQuickItem *show(const QUrl &url, const QVariantMap &initial = {}, QSize size = { 900, 700 })
    {
        auto *component = new QQmlComponent(engine(), url, &view);
        return showComponent(component, initial, size);
    }
    QQuickItem *showInline(const QByteArray &qml, const QVariantMap &initial = {}, QSize size = { 900, 700 })
    {
        auto *component = new QQmlComponent(engine(), &view);
        component->setData(qml, QUrl(u"qrc:/host/Host.qml"_s));
        return showComponent(component, initial, size);
    }

    // A Window-rooted file, as the program opens its main window.
    QQuickWindow *showWindow(const QUrl &url)
    {
        QQmlComponent component(engine(), url);
        appWindow.reset(qobject_cast<QQuickWindow *>(component.create()));
        if (!appWindow)
            qFatal("%s did not load: %s", qPrintable(url.toString()), qPrintable(component.errorString()));
        appWindow->show();
        activate(appWindow.get());
        return appWindow.get();
    }

    QQuickWindow *window() { return appWindow ? appWindow.get() : &view; }
    QQuickItem *contentItem() const { return appWindow ? appWindow->contentItem() : view.contentItem(); }

    // Shown items named `name`, optionally filtered further.
    QList<QQuickItem *> items(const QString &name, std::function<bool(QQuickItem *)> also = {}) const
    {
        QList<QQuickItem *> found;
        collect(contentItem(), name, also, found);
        return found;
    }

    // Shown items named `name` in the subtree of `root`.
    static QList<QQuickItem *> shownUnder(QQuickItem *root, const QString &name)
    {
        QList<QQuickItem *> found;
        collect(root, name, {}, found);
        return found;
    }

    QQuickView view;
    std::unique_ptr<QQuickWindow> appWindow;

private:
    QQuickItem *showComponent(QQmlComponent *component, const QVariantMap &initial, QSize size)
    {
        QObject *root = component->isReady() ? component->createWithInitialProperties(initial) : nullptr;
        if (!root)
            qFatal("%s did not load: %s", qPrintable(component->url().toString()),
                qPrintable(component->errorString()));
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setContent(component->url(), component, root);
        view.resize(size);
        view.show();
        activate(&view);
        return view.rootObject();
    }

    static void activate(QQuickWindow *w)
    {
        w->requestActivate();
        if (!QTest::qWaitForWindowActive(w))
            qWarning("window not active");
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
