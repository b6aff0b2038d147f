#include "api.h"
#include "appid.h"
#include "imageloader.h"
#include "singleinstance.h"
#include "startup.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QLocale>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSslCertificate>
#include <QTimer>

#include <cstdio>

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
    zav::Startup start(engine);
    QObject::connect(&start, &zav::Startup::failed, &app, [](const QString &reason) {
        std::fprintf(stderr, "zav-desktop: %s\n", qPrintable(reason));
        QCoreApplication::exit(1);
    });
    QObject::connect(&instance, &zav::desktop::SingleInstance::activateRequested, &engine,
        [&start] { zav::desktop::SingleInstance::raise(start.window()); });
    // Started from the event loop so that a failed start can end it.
    QTimer::singleShot(0, &start, &zav::Startup::begin);
    return app.exec();
}
