#include "startup.h"

#include "api.h"
#include "roomsscreenstate.h"
#include "themefont.h"
#include "zavdesktopappstate.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSslConfiguration>
#include <QSslSocket>

#include <QCoro/QCoroSignal>

#include <cstdio>

namespace zav {

using namespace Qt::StringLiterals;

void traceStartup(const char *phase)
{
    static const bool on = qEnvironmentVariableIsSet("ZAV_TRACE_STARTUP");
    if (!on)
        return;
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    std::fprintf(stderr, "zav-startup %8.2f ms  %s\n", clock.nsecsElapsed() / 1e6, phase);
}

Startup::Startup(QQmlEngine &engine, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
    , m_window(&engine)
{
}

Startup::~Startup()
{
    m_root.reset();
    for (const auto &thread : { m_tlsWarmUp.get(), m_graphicsWarmUp.get() })
        if (thread)
            thread->wait();
}

void Startup::begin()
{
    traceStartup("event loop runs");
    warmUpGraphics();
    // Loaded while the keyring answers over D-Bus; neither waits for the other.
    m_window.loadUrl(QUrl(u"qrc:/Zav/App/ZavDesktopApp.qml"_s), QQmlComponent::Asynchronous);
    run();
}

void Startup::warmUpGraphics()
{
    // The first window asks the GL driver what it can do, and loading the driver is most of that (a fifth of
    // a second for a software renderer). A context made on a thread of its own loads it while this thread
    // reads the session and compiles; the window then finds it loaded.
    // Only where the platform allows a context on another thread (some drivers are known not to). On X11,
    // asking that already loads the driver, so the thread asks; the window is made only once the thread has
    // ended, so the platform's GL set-up is never used from two threads at once.
    if (QQuickWindow::graphicsApi() != QSGRendererInterface::OpenGL)
        return;
    const bool askOnThread = QGuiApplication::platformName() == u"xcb"_s;
    if (!askOnThread && !QOpenGLContext::supportsThreadedOpenGL())
        return;
    m_graphicsWarmUp.reset(QThread::create([askOnThread] {
        if (askOnThread && !QOpenGLContext::supportsThreadedOpenGL())
            return;
        QOpenGLContext context;
        context.create();
        traceStartup("graphics driver loaded");
    }));
    m_graphicsWarmUp->start();
}

QQuickWindow *Startup::window() const
{
    return qobject_cast<QQuickWindow *>(m_root.get());
}

void Startup::warmUpTls()
{
    m_tlsWarmUp.reset(QThread::create([] {
        if (QSslSocket::supportsSsl())
            QSslConfiguration::defaultConfiguration();
    }));
    m_tlsWarmUp->start();
}

QCoro::Task<> Startup::run()
{
    try {
        traceStartup("stored session: read begins");
        co_await Api::load();
        traceStartup("stored session: read");
    } catch (const std::exception &e) {
        emit failed(u"cannot read the stored session: "_s + QString::fromUtf8(e.what()));
        co_return;
    }
    const bool signedIn = Api::token.has_value();
    // The first screen compiles on the loader thread beside the window's QML, while this thread waits.
    QQmlComponent firstScreen(
        &m_engine, ZavDesktopAppState::homeSourceFor(signedIn), QQmlComponent::Asynchronous);
    if (m_window.isLoading())
        co_await qCoro(&m_window, &QQmlComponent::statusChanged);
    traceStartup("window QML compiled");
    // Before any text exists. While this waits for the loader thread, the first screen's compile goes on.
    applyThemeFont(m_engine);
    traceStartup("font applied");
    if (m_graphicsWarmUp)
        m_graphicsWarmUp->wait();
    traceStartup("graphics ready");
    m_root.reset(m_window.isReady() ? m_window.create() : nullptr);
    traceStartup("window created");
    QQuickWindow *shown = window();
    if (!shown) {
        m_root.reset();
        emit failed(m_window.errorString());
        co_return;
    }
    connect(
        shown, &QQuickWindow::frameSwapped, this,
        [this, signedIn] {
            traceStartup("first frame swapped");
            // The rooms screen's first request follows this frame; the TLS library loads beside it.
            if (signedIn)
                warmUpTls();
            for (const QUrl &url :
                { ZavDesktopAppState::homeSourceFor(true), RoomsScreenState::roomScreenSource() })
                m_later.push_back(
                    std::make_unique<QQmlComponent>(&m_engine, url, QQmlComponent::Asynchronous));
        },
        Qt::SingleShotConnection);
    emit windowCreated(shown);
}

} // namespace zav
