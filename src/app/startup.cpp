#include "startup.h"

#include "api.h"
#include "roomsscreenstate.h"
#include "themefont.h"
#include "zavdesktopappstate.h"

#include <QQmlEngine>
#include <QQuickWindow>
#include <QSslConfiguration>
#include <QSslSocket>

#include <QCoro/QCoroSignal>

namespace zav {

using namespace Qt::StringLiterals;

Startup::Startup(QQmlEngine &engine, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
    , m_window(&engine)
{
}

Startup::~Startup()
{
    m_root.reset();
    if (m_tlsWarmUp)
        m_tlsWarmUp->wait();
}

void Startup::begin()
{
    // Loaded while the keyring answers over D-Bus; neither waits for the other.
    m_window.loadUrl(QUrl(u"qrc:/Zav/App/ZavDesktopApp.qml"_s), QQmlComponent::Asynchronous);
    run();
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
        co_await Api::load();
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
    // Before any text exists. While this waits for the loader thread, the first screen's compile goes on.
    applyThemeFont(m_engine);
    m_root.reset(m_window.isReady() ? m_window.create() : nullptr);
    QQuickWindow *shown = window();
    if (!shown) {
        m_root.reset();
        emit failed(m_window.errorString());
        co_return;
    }
    connect(
        shown, &QQuickWindow::frameSwapped, this,
        [this, signedIn] {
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
