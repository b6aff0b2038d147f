#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>

#include <functional>

// What tests and benchmarks do to the program's items and the event loop, written once.
namespace zav::test {

// Waits in the event loop until `done` holds, checking after every event. QTest::qWaitFor sleeps 10 ms
// between its passes, and the test service answers on this same thread: in a benchmark each hop of a
// request would wait out such a sleep, and the figures would measure the sleeps.
inline bool waitFor(const std::function<bool()> &done, int timeoutMs = 5000)
{
    QElapsedTimer clock;
    clock.start();
    QTimer wake; // the event that ends the wait when nothing else comes
    wake.start(timeoutMs);
    while (!done()) {
        if (clock.elapsed() >= timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The ids of a message model's rows, top to bottom (a MessageModel; a template so that suites without the
// room library can include this header).
template<typename Model>
QList<qint64> idsOf(const Model &model)
{
    QList<qint64> ids;
    for (int i = 0; i < model.count(); ++i)
        ids << model.record(i).id().value_or(0);
    return ids;
}

inline QQuickItem *findItem(QObject *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return qobject_cast<QQuickItem *>(root);
    return root->findChild<QQuickItem *>(name);
}

// Looks through the visual tree as well: Loader items and delegates are not QObject children of the root.
inline QQuickItem *findVisual(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = findVisual(child, name))
            return found;
    }
    return nullptr;
}

// Shown when it and every item above it is visible.
inline bool shown(QQuickItem *i)
{
    for (; i; i = i->parentItem())
        if (!i->isVisible())
            return false;
    return true;
}

inline void click(QQuickItem *item, Qt::MouseButton button = Qt::LeftButton)
{
    QVERIFY(item);
    QVERIFY(item->isVisible());
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(item->window(), button, {}, centre.toPoint());
}

// Types ASCII text key by key into the window's focus item.
inline void typeText(QWindow *window, const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

// Gives `field` the focus, then types into it.
inline void typeInto(QQuickItem *field, const QString &text)
{
    QVERIFY(field);
    field->forceActiveFocus();
    QVERIFY(field->hasActiveFocus());
    typeText(field->window(), text);
}

// Everything that the test service answered and the event loop queued, handled.
inline void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

} // namespace zav::test
