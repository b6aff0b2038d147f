#include "windowplacement.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Zav_DesktopPlugin)

using namespace zav::desktop;
using namespace Qt::Literals::StringLiterals;

// The window comes back where and as large as it was, from a state file of its own.
class WindowPlacementTest : public QObject
{
    Q_OBJECT

    QTemporaryDir state;

    // What a closed window leaves behind.
    static void saveWindow(const QRect &geometry, bool maximized)
    {
        QQuickWindow window;
        window.setGeometry(geometry);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        WindowPlacement placement(&window);
        if (maximized)
            window.setWindowStates(Qt::WindowMaximized);
        // The offscreen platform keeps any place it is given, so the off-screen case can be saved.
        placement.save();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(state.isValid());
        qputenv("XDG_STATE_HOME", state.path().toUtf8());
    }

    void init()
    {
        QFile::remove(WindowPlacement::stateFile());
        QSettings().clear();
    }

    void stateFile()
    {
        QCOMPARE(WindowPlacement::stateFile(),
            state.path() + u'/' + QCoreApplication::applicationName() + u"/window.ini"_s);
        qputenv("XDG_STATE_HOME", "relative/state");
        QCOMPARE(WindowPlacement::stateFile(),
            QDir::homePath() + u"/.local/state/"_s + QCoreApplication::applicationName() + u"/window.ini"_s);
        qputenv("XDG_STATE_HOME", state.path().toUtf8());
    }

    void restore_data()
    {
        QTest::addColumn<QRect>("saved");
        QTest::addColumn<bool>("maximized");
        QTest::addColumn<QRect>("expected");

        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect inside(screen.topLeft() + QPoint(40, 30), QSize(500, 400));
        QTest::newRow("on screen") << inside << false << inside;
        QTest::newRow("maximized keeps the normal place") << inside << true << inside;
        QTest::newRow("partly off is moved on") << QRect(screen.right() - 100, screen.top() + 10, 500,
            400) << false << QRect(screen.right() + 1 - 500, screen.top() + 10, 500, 400);
        // The window manager places it; the size the user gave it stays.
        QTest::newRow("off every screen") << QRect(screen.right() + 2000, screen.bottom() + 2000, 500, 400)
                                          << false << QRect(QPoint(), QSize(500, 400));
    }
    void restore()
    {
        QFETCH(QRect, saved);
        QFETCH(bool, maximized);
        QFETCH(QRect, expected);
        saveWindow(saved, maximized);
        QVERIFY(QFile::exists(WindowPlacement::stateFile()));
        // The preferences, which hold the session, are left alone.
        QVERIFY(QSettings().allKeys().isEmpty());

        QQuickWindow restored;
        restored.resize(320, 240);
        WindowPlacement placement(&restored);
        placement.restore();
        // The offscreen platform shows a maximised window as a normal one: only the others are shown.
        if (!maximized) {
            restored.show();
            QVERIFY(QTest::qWaitForWindowExposed(&restored));
        }
        QCOMPARE(restored.size(), expected.size());
        if (!expected.topLeft().isNull())
            QCOMPARE(restored.position(), expected.topLeft());
        QCOMPARE(bool(restored.windowStates() & Qt::WindowMaximized), maximized);
    }

    // What a hand-edited or corrupt file holds comes back fitted to the screen, or not at all.
    void restoreFromFile_data()
    {
        QTest::addColumn<QByteArray>("geometry");
        QTest::addColumn<QSize>("expected");

        const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
        // Written to the file rather than saved from a window of that size, whose 3.6 GB of pixels
        // would be drawn before it is saved.
        QTest::newRow("larger than the screen") << "@Rect(40 30 30000 30000)"_ba << screen;
        QTest::newRow("largest int") << "@Rect(0 0 2147483647 2147483647)"_ba << screen;
        QTest::newRow("edges past int") << "@Rect(2147483647 2147483647 900 900)"_ba << QSize(320, 240);
        QTest::newRow("negative size") << "@Rect(10 10 -500 -400)"_ba << QSize(320, 240);
        QTest::newRow("not a rectangle") << "@Rect(a b c d)"_ba << QSize(320, 240);
    }
    void restoreFromFile()
    {
        QFETCH(QByteArray, geometry);
        QFETCH(QSize, expected);
        QDir().mkpath(QFileInfo(WindowPlacement::stateFile()).path());
        QFile file(WindowPlacement::stateFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[window]\ngeometry=\"" + geometry + "\"\nmaximized=false\n");
        file.close();

        QQuickWindow restored;
        restored.resize(320, 240);
        WindowPlacement placement(&restored);
        placement.restore();
        restored.show();
        QVERIFY(QTest::qWaitForWindowExposed(&restored));
        QCOMPARE(restored.size(), expected);
    }

    // Two screens side by side: a window goes back on the one that holds most of it, or, where the client
    // cannot place windows (Wayland), only its size comes back, bounded by the screen it opens on.
    void fitted_data()
    {
        QTest::addColumn<QRect>("saved");
        QTest::addColumn<bool>("placeable");
        QTest::addColumn<bool>("restored");
        QTest::addColumn<QRect>("expected"); // a null position: none chosen

        QTest::newRow("on the second screen")
            << QRect(2000, 100, 800, 600) << true << true << QRect(2000, 100, 800, 600);
        QTest::newRow("across both, mostly the second")
            << QRect(1800, 100, 800, 600) << true << true << QRect(1920, 100, 800, 600);
        QTest::newRow("wider than the second")
            << QRect(2000, 100, 3000, 600) << true << true << QRect(1920, 100, 1280, 600);
        QTest::newRow("taller than the first, below the panel")
            << QRect(10, -50, 800, 5000) << true << true << QRect(10, 30, 800, 1050);
        QTest::newRow("a sliver on a screen is off it")
            << QRect(-790, 100, 800, 600) << true << true << QRect(0, 0, 800, 600);
        QTest::newRow("off both, larger than the first")
            << QRect(9000, 9000, 2500, 600) << true << true << QRect(0, 0, 1920, 600);
        QTest::newRow("Wayland: size only")
            << QRect(2000, 100, 800, 600) << false << true << QRect(0, 0, 800, 600);
        QTest::newRow("Wayland: bounded by the first screen")
            << QRect(2000, 100, 4000, 4000) << false << true << QRect(0, 0, 1920, 1050);
        QTest::newRow("empty") << QRect() << true << false << QRect();
        QTest::newRow("inverted") << QRect(QPoint(500, 500), QPoint(100, 100)) << true << false << QRect();
    }
    void fitted()
    {
        QFETCH(QRect, saved);
        QFETCH(bool, placeable);
        QFETCH(bool, restored);
        QFETCH(QRect, expected);
        const QList<QRect> screens { QRect(0, 30, 1920, 1050), QRect(1920, 0, 1280, 1024) };
        const auto fitted = WindowPlacement::fitted(saved, screens, placeable);
        QCOMPARE(fitted.has_value(), restored);
        if (!fitted)
            return;
        QCOMPARE(fitted->size, expected.size());
        QCOMPARE(fitted->position.has_value(), !expected.topLeft().isNull());
        if (fitted->position)
            QCOMPARE(*fitted->position, expected.topLeft());
    }

    // The root window sizes itself by bindings, which QML may evaluate after the desktop part has restored
    // the place: the restored size must still be the one shown.
    void restoredOverSizeBindings()
    {
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect saved(screen.topLeft() + QPoint(50, 40), QSize(610, 455));
        saveWindow(saved, false);

        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQuick
            import Zav.Desktop
            Window {
                id: root
                property int preferred: 320
                width: preferred
                height: preferred * 3 / 4
                visible: true
                DesktopIntegration { window: root }
            })",
            QUrl(u"placement.qml"_s));
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        auto *window = qobject_cast<QQuickWindow *>(root.get());
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->size(), saved.size());
        QCOMPARE(window->position(), saved.topLeft());

        // And what the user makes of it is what the next start finds.
        window->resize(700, 500);
        window->close();
        QCOMPARE(QSettings(WindowPlacement::stateFile(), QSettings::IniFormat)
                     .value(u"window/geometry"_s)
                     .toRect()
                     .size(),
            QSize(700, 500));
    }
};

QTEST_MAIN(WindowPlacementTest)
#include "tst_window_placement.moc"
