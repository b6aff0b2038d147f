#include "api.h"
#include "appid.h"
#include "imageloader.h"
#include "singleinstance.h"

#include <QDBusConnection>
#include <QFont>
#include <QGuiApplication>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>
#include <QSslCertificate>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#ifdef ZAV_SCREENSHOT_HOOK
#include <QQuickWindow>
#endif

#include <QCoro/QCoroTask>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(Zav_AppPlugin)
Q_IMPORT_QML_PLUGIN(Zav_UiPlugin)
Q_IMPORT_QML_PLUGIN(Zav_LoginPlugin)
Q_IMPORT_QML_PLUGIN(Zav_RoomsPlugin)
Q_IMPORT_QML_PLUGIN(Zav_RoomPlugin)
Q_IMPORT_QML_PLUGIN(Zav_DesktopPlugin)

namespace zav {
extern const QByteArray extraCaPem;
}

namespace {

#ifdef ZAV_SCREENSHOT_HOOK
// Test builds only: once the window has drawn for a while, save it to $ZAV_SCREENSHOT and quit.
void screenshotLater(QQmlApplicationEngine &engine)
{
    const QString path = qEnvironmentVariable("ZAV_SCREENSHOT");
    if (path.isEmpty() || engine.rootObjects().isEmpty())
        return;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    QTimer::singleShot(
        qEnvironmentVariableIntValue("ZAV_SCREENSHOT_DELAY_MS") + 1500, window, [window, path] {
            window->grabWindow().save(path);
            QCoreApplication::quit();
        });
}
#endif

// The stored session is read before the window exists, so the first screen is already the right one.
QCoro::Task<> start(QQmlApplicationEngine &engine)
{
    try {
        co_await zav::Api::load();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "zav-desktop: cannot read the stored session: %s\n", e.what());
        QCoreApplication::exit(1);
        co_return;
    }
    engine.load(QUrl(QStringLiteral("qrc:/Zav/App/ZavDesktopApp.qml")));
    if (engine.rootObjects().isEmpty()) {
        QCoreApplication::exit(1);
        co_return;
    }
#ifdef ZAV_SCREENSHOT_HOOK
    screenshotLater(engine);
#endif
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
    QCoreApplication::setOrganizationName(QStringLiteral("zav"));
    QCoreApplication::setApplicationName(QStringLiteral("zav-desktop"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Z.A.V. rezi Duri"));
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
    QGuiApplication::setFont(QFont(QStringLiteral("Segoe UI")));
    QQuickStyle::setStyle(QStringLiteral("Material"));

    if (!zav::extraCaPem.trimmed().isEmpty())
        zav::Api::trustCertificates(QSslCertificate::fromData(zav::extraCaPem, QSsl::Pem));

    QQmlApplicationEngine engine;
    zav::images::installImageLoader(&engine);
    engine.addImportPath(QStringLiteral("qrc:/"));
    QObject::connect(&instance, &zav::desktop::SingleInstance::activateRequested, &engine, [&engine] {
        if (!engine.rootObjects().isEmpty())
            zav::desktop::SingleInstance::raise(qobject_cast<QWindow *>(engine.rootObjects().constFirst()));
    });
    // Started from the event loop so that a failed start can end it.
    QTimer::singleShot(0, &engine, [&engine] { start(engine); });
    return app.exec();
}
