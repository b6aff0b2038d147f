#include "api.h"
#include "appid.h"
#include "imageloader.h"
#include "singleinstance.h"
#include "themefont.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QLocale>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSslCertificate>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>

#include <cstdio>
#include <memory>

Q_IMPORT_QML_PLUGIN(Zav_AppPlugin)
Q_IMPORT_QML_PLUGIN(Zav_UiPlugin)
Q_IMPORT_QML_PLUGIN(Zav_LoginPlugin)
Q_IMPORT_QML_PLUGIN(Zav_RoomsPlugin)
Q_IMPORT_QML_PLUGIN(Zav_RoomPlugin)
Q_IMPORT_QML_PLUGIN(Zav_DesktopPlugin)

using namespace Qt::StringLiterals;

namespace zav {
extern const QByteArray extraCaPem;
}

namespace {

// The stored session is read before the window exists, so the first screen is already the right one.
// The window's QML compiles meanwhile: the keyring answers over D-Bus and neither waits for the other.
QCoro::Task<> start(QQmlComponent &component, std::unique_ptr<QObject> &window)
{
    try {
        co_await zav::Api::load();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "zav-desktop: cannot read the stored session: %s\n", e.what());
        QCoreApplication::exit(1);
        co_return;
    }
    if (component.isLoading())
        co_await qCoro(&component, &QQmlComponent::statusChanged);
    window.reset(component.isReady() ? component.create() : nullptr);
    if (!qobject_cast<QQuickWindow *>(window.get())) {
        std::fprintf(stderr, "zav-desktop: %s\n", qPrintable(component.errorString()));
        QCoreApplication::exit(1);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    // X11 names the window class's instance after this (the class stays the application name, which also
    // names the stored session): desktops match it with the desktop file's StartupWMClass.
    if (qEnvironmentVariableIsEmpty("RESOURCE_NAME"))
        qputenv("RESOURCE_NAME", zav::desktop::appId().toUtf8());
    QGuiApplication app(argc, argv);
    // Names that give QSettings its per-user file and the keyring entry its owner.
    QCoreApplication::setOrganizationName(u"zav"_s);
    QCoreApplication::setApplicationName(u"zav-desktop"_s);
    QGuiApplication::setApplicationDisplayName(u"Z.A.V. rezi Duri"_s);
    QGuiApplication::setDesktopFileName(zav::desktop::appId());

    // A second launch hands over to the running client before anything reads the credential store.
    zav::desktop::SingleInstance instance(QDBusConnection::sessionBus());
    switch (instance.start()) {
    case zav::desktop::SingleInstance::Outcome::Forwarded:
        return 0;
    case zav::desktop::SingleInstance::Outcome::Unreachable:
        std::fprintf(stderr, "zav-desktop: already running, but it does not answer\n");
        return 1;
    case zav::desktop::SingleInstance::Outcome::First:
    case zav::desktop::SingleInstance::Outcome::NoBus:
        break;
    }
    // Built-in texts of the toolkit stay English; the program's own texts are all Romanian.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QQuickStyle::setStyle(u"Material"_s);

    if (!zav::extraCaPem.trimmed().isEmpty())
        zav::Api::trustCertificates(QSslCertificate::fromData(zav::extraCaPem, QSsl::Pem));

    QQmlEngine engine;
    QObject::connect(&engine, &QQmlEngine::quit, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    zav::images::installImageLoader(&engine);
    engine.addImportPath(u"qrc:/"_s);
    zav::applyThemeFont(engine);
    QQmlComponent component(&engine, QUrl(u"qrc:/Zav/App/ZavDesktopApp.qml"_s), QQmlComponent::Asynchronous);
    std::unique_ptr<QObject> window;
    QObject::connect(&instance, &zav::desktop::SingleInstance::activateRequested, &engine,
        [&window] { zav::desktop::SingleInstance::raise(qobject_cast<QWindow *>(window.get())); });
    // Started from the event loop so that a failed start can end it.
    QTimer::singleShot(0, &engine, [&] { start(component, window); });
    const int status = app.exec();
    window.reset();
    return status;
}
