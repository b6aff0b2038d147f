#include "api.h"
#include "appid.h"
#include "imageloader.h"
#include "singleinstance.h"
#include "startup.h"

#include <QCommandLineParser>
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
#include <optional>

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

// Answers --help, --version and a wrong option before anything needs a display, the session bus or the
// keyring; nullopt lets the client start. A launch without arguments (the desktop file's) skips it.
std::optional<int> answerCommandLine(int &argc, char **argv)
{
    if (argc < 2)
        return std::nullopt;
    const QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    // Qt's own options are written with one dash ("-platform offscreen").
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        u"Z.A.V. rezi Duri: camerele de chat ale comunității Z.A.V., pe desktop."_s);
    const QCommandLineOption help({ u"h"_s, u"help"_s }, u"Arată opțiunile și iese."_s);
    const QCommandLineOption version({ u"v"_s, u"version"_s }, u"Arată versiunea și iese."_s);
    parser.addOption(help);
    parser.addOption(version);
    // Options the toolkit takes out of the arguments itself once the GUI starts: accepted, not listed.
    for (const auto &name : { u"platform"_s, u"platformpluginpath"_s, u"platformtheme"_s, u"plugin"_s,
             u"qwindowgeometry"_s, u"geometry"_s, u"qwindowicon"_s, u"qwindowtitle"_s, u"title"_s,
             u"display"_s, u"session"_s, u"name"_s, u"style"_s }) {
        QCommandLineOption option(name, QString(), u"value"_s);
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const auto &name : { u"reverse"_s, u"nograb"_s, u"dograb"_s }) {
        QCommandLineOption option(name);
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(
            stderr, "zav-desktop: %s\n\n%s", qPrintable(parser.errorText()), qPrintable(parser.helpText()));
        return 2;
    }
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("zav-desktop %s\n", qPrintable(zav::desktop::appVersion()));
        return 0;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char *argv[])
{
    zav::traceStartup("main");
    if (const auto answered = answerCommandLine(argc, argv))
        return *answered;
    // X11 names the window class's instance after this (the class stays the application name, which also
    // names the stored session): desktops match it with the desktop file's StartupWMClass.
    if (qEnvironmentVariableIsEmpty("RESOURCE_NAME"))
        qputenv("RESOURCE_NAME", zav::desktop::appId().toUtf8());
    QGuiApplication app(argc, argv);
    zav::traceStartup("application object");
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
    zav::traceStartup("single instance name");
    // Built-in texts of the toolkit stay English; the program's own texts are all Romanian.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QQuickStyle::setStyle(u"Material"_s);

    if (!zav::extraCaPem.trimmed().isEmpty())
        zav::Api::trustCertificates(QSslCertificate::fromData(zav::extraCaPem, QSsl::Pem));
#ifdef ZAV_SERVICE_FROM_ENVIRONMENT
    // Only the end-to-end tests' build of the client: the service they start picks its port and its CA
    // at run time. The shipped client has both compiled in.
    zav::Api::base = qEnvironmentVariable("ZAV_E2E_ORIGIN");
    zav::Api::trustCertificates(QSslCertificate::fromPath(qEnvironmentVariable("ZAV_E2E_CA")));
#endif

    zav::traceStartup("style chosen");
    QQmlEngine engine;
    zav::traceStartup("engine");
    QObject::connect(&engine, &QQmlEngine::quit, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    zav::images::installImageLoader(&engine);
    engine.addImportPath(u"qrc:/"_s);
    zav::Startup start(engine);
    QObject::connect(&start, &zav::Startup::failed, &app, [](const QString &reason) {
        std::fprintf(stderr, "zav-desktop: %s\n", qPrintable(reason));
        QCoreApplication::exit(1);
    });
    QObject::connect(&instance, &zav::desktop::SingleInstance::activateRequested, &engine,
        [&start](const QString &token) { zav::desktop::SingleInstance::raise(start.window(), token); });
    // Started from the event loop so that a failed start can end it.
    QTimer::singleShot(0, &start, &zav::Startup::begin);
    zav::traceStartup("event loop starts");
    return app.exec();
}
