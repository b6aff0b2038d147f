#include "windowplacement.h"

#include <QFile>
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
        const QSize fallback(320, 240);
        QTest::newRow("on screen") << inside << false << inside;
        QTest::newRow("maximized keeps the normal place") << inside << true << inside;
        QTest::newRow("partly off, still reachable") << QRect(screen.right() - 100, screen.top() + 10, 500,
            400) << false << QRect(screen.right() - 100, screen.top() + 10, 500, 400);
        QTest::newRow("off every screen") << QRect(screen.right() + 2000, screen.bottom() + 2000, 500, 400)
                                          << false << QRect(QPoint(), fallback);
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
