#pragma once

#include <QObject>
#include <QQmlComponent>
#include <QThread>

#include <QCoro/QCoroTask>

#include <memory>
#include <vector>

class QQmlEngine;
class QQuickWindow;

namespace zav {

// With ZAV_TRACE_STARTUP set, writes `phase` to stderr with the milliseconds since main() began; nothing
// otherwise. The first call starts the clock.
void traceStartup(const char *phase);

// The way to the first frame: the stored session is read before the window exists, so the first screen
// is already the right one, and only that screen is compiled before it. The window's QML compiles and the
// GL driver loads meanwhile; what the first frame does not need waits until it is shown.
class Startup : public QObject
{
    Q_OBJECT

public:
    explicit Startup(QQmlEngine &engine, QObject *parent = nullptr);
    ~Startup() override;

    // Starts once; ends in windowCreated() or failed().
    void begin();
    QQuickWindow *window() const;

signals:
    // Before its first frame.
    void windowCreated(QQuickWindow *window);
    void failed(const QString &reason);

private:
    QCoro::Task<> run();
    void warmUpTls();
    void warmUpGraphics();

    QQmlEngine &m_engine;
    QQmlComponent m_window;
    std::unique_ptr<QObject> m_root;
    // The TLS library and the system's certificates load off the GUI thread once the first frame is shown,
    // beside a stored session's first request, which would otherwise load them on the GUI thread.
    std::unique_ptr<QThread> m_tlsWarmUp;
    // The GL driver loads on a thread of its own while the session is read.
    std::unique_ptr<QThread> m_graphicsWarmUp;
    // Screens the first one leads to, compiled in the background once the first frame is shown.
    std::vector<std::unique_ptr<QQmlComponent>> m_later;
};

} // namespace zav
