/*
 * Runs DesktopSettings against a settings portal that the test itself serves on the session bus,
 * then checks both the values read and their effect on the spinner, menu, zoom and text cursor.
 * The portal is created once, in initTestCase, before the process-wide reader is asked for. Tests
 * of live behaviour push changes through set(), which reach that reader as bus signals, while the
 * table-driven portal test swaps the stored values silently and makes a reader of its own. Qt Test
 * runs the slots in declaration order and pushed values stay in the portal, so a new test inherits
 * what earlier ones left there.
 */
#include "desktopsettings.h"
#include "qmlhost.h"
#include "zoom.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// Pulls the statically linked QML module into the executable; without it the inline QML below
// could not import Zav.Ui.
Q_IMPORT_QML_PLUGIN(Zav_UiPlugin)

using namespace zav;
using namespace Qt::StringLiterals;

using Groups = QMap<QString, QVariantMap>;
// Maps group to key to value, which travels over D-Bus as a{sa{sv}}. The alias also keeps the
// comma between the template arguments out of the macro, which would take it as a second argument.
Q_DECLARE_METATYPE(Groups)

namespace {

const QString kGnome = u"org.gnome.desktop.interface"_s;
const QString kAppearance = u"org.freedesktop.appearance"_s;

} // namespace

// The desktop's settings portal on the test's own bus, answering from values the test sets, over a
// connection of its own so that its answers and signals travel the bus as another process's would.
class StandInPortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    StandInPortal()
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"stand-in-portal"_s))
    {
    }
    ~StandInPortal() override
    {
        // The name and object are given up while the connection is still open. The connection
        // itself closes only when its last QDBusConnection handle, m_bus, is gone.
        leave();
        QDBusConnection::disconnectFromBus(u"stand-in-portal"_s);
    }

    bool join()
    {
        // The object goes up before the name, so whoever sees the name appear can call ReadAll at
        // once. If registering the object fails, the name is not claimed; a name that already has
        // an owner also gives false.
        return m_bus.registerObject(u"/org/freedesktop/portal/desktop"_s, this,
                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)
            && m_bus.registerService(u"org.freedesktop.portal.Desktop"_s);
    }
    void leave()
    {
        m_bus.unregisterService(u"org.freedesktop.portal.Desktop"_s);
        m_bus.unregisterObject(u"/org/freedesktop/portal/desktop"_s);
    }

    // Changes a value as the desktop would, telling every reader.
    void set(const QString &group, const QString &key, const QVariant &value)
    {
        // Stored before the signal goes out, so a reader that answers the signal with a fresh
        // ReadAll gets the new value.
        values[group][key] = value;
        emit SettingChanged(group, key, QDBusVariant(value));
    }

    // Public so that a test can replace the values without a signal; readers already running don't
    // learn of such a change.
    Groups values;

public slots:
    // Answers the portal's method call. Group names are matched whole, and a group without values
    // is left out of the reply rather than reported as an error.
    Groups ReadAll(const QStringList &groups)
    {
        Groups out;
        for (const QString &g : groups) {
            if (values.contains(g))
                out.insert(g, values.value(g));
        }
        return out;
    }

signals:
    void SettingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    QDBusConnection m_bus;
};

// The desktop's settings read as a desktop gives them: through a stand-in portal, or GSettings where there
// is no portal, and what the client does with them (reduced motion, the cursor's blinking, the zoom's
// default).
class DesktopSettingsTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<StandInPortal> portal;

    // Spins the event loop, since the reader's answer arrives over the bus. A timeout returns
    // false instead of failing the test here, which lets callers put the portal back in order
    // before they check.
    static bool waitReady(DesktopSettings &s)
    {
        return QTest::qWaitFor([&] { return s.ready(); }, 10000);
    }

private slots:
    void initTestCase()
    {
        // Has to come before the first ReadAll, because Qt D-Bus can only marshal a custom map
        // type once it is registered.
        qDBusRegisterMetaType<Groups>();
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "the test runs on a bus of its own");
        portal = std::make_unique<StandInPortal>();
        // The process's own reader starts on a desktop that stops blinking after one second.
        portal->values[kGnome] = { { u"cursor-blink-timeout"_s, 1 }, { u"cursor-blink-time"_s, 1000 } };
        QVERIFY(portal->join());
        QVERIFY(waitReady(*DesktopSettings::instance()));
    }

    void cleanupTestCase() { portal.reset(); }

    void readsThePortal_data()
    {
        // The first column is what the portal holds; the others are what the reader, and a Zoom
        // built on it, must report.
        QTest::addColumn<Groups>("values");
        QTest::addColumn<double>("textScaling");
        QTest::addColumn<bool>("reducedMotion");
        QTest::addColumn<bool>("blink");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<int>("zoomDefault");

        QTest::newRow("nothing said: GNOME's defaults") << Groups {} << 1.0 << false << true << 10000 << 100;
        QTest::newRow("large text") << Groups { { kGnome, { { u"text-scaling-factor"_s, 1.25 } } } } << 1.25
                                    << false << true << 10000 << 125;
        // The zoom's default falls back to a step: 1.6 would be 160 %, and 150 is expected, while
        // the scaling factor itself stays exact.
        QTest::newRow("text size between steps")
            << Groups { { kGnome, { { u"text-scaling-factor"_s, 1.6 } } } } << 1.6 << false << true << 10000
            << 150;
        QTest::newRow("animations off") << Groups { { kGnome, { { u"enable-animations"_s, false } } } } << 1.0
                                        << true << true << 10000 << 100;
        QTest::newRow("reduced motion asked") << Groups { { kAppearance, { { u"reduced-motion"_s, 1u } } } }
                                              << 1.0 << true << true << 10000 << 100;
        QTest::newRow("no preference, animations on") << Groups {
            { kAppearance, { { u"reduced-motion"_s, 0u } } }, { kGnome, { { u"enable-animations"_s, true } } }
        } << 1.0 << false << true << 10000 << 100;
        // The timeout is reported even with blinking off: 3 seconds become 3000 ms.
        QTest::newRow("no blinking, short timeout")
            << Groups { { kGnome, { { u"cursor-blink"_s, false }, { u"cursor-blink-timeout"_s, 3 } } } }
            << 1.0 << false << false << 3000 << 100;
        // A factor of 40 is held to 3.0 and a timeout of -7 to one second. The zoom has a lower
        // ceiling of its own, so the default is 200 rather than 300.
        QTest::newRow("out of range: clamped") << Groups {
            { kGnome, { { u"text-scaling-factor"_s, 40.0 }, { u"cursor-blink-timeout"_s, -7 } } }
        } << 3.0 << false << true << 1000 << 200;
        // Even an integer 0 is not taken as false for cursor-blink, so each setting keeps its
        // default.
        QTest::newRow("wrong types: ignored") << Groups { { kGnome,
            { { u"text-scaling-factor"_s, u"huge"_s }, { u"enable-animations"_s, u"no"_s },
                { u"cursor-blink"_s, 0 } } } } << 1.0
                                              << false << true << 10000 << 100;
    }

    void readsThePortal()
    {
        QFETCH(Groups, values);
        QFETCH(double, textScaling);
        QFETCH(bool, reducedMotion);
        QFETCH(bool, blink);
        QFETCH(int, timeoutMs);
        QFETCH(int, zoomDefault);
        // Swapped in without a signal, so the process-wide reader keeps the values it has.
        const Groups kept = std::exchange(portal->values, values);
        DesktopSettings settings(DesktopSettings::kPortal);
        const bool ready = waitReady(settings);
        // Restored before the checks, because a failing QVERIFY returns from the function and
        // would leave this row's values to later tests.
        portal->values = kept;
        QVERIFY(ready);
        QCOMPARE(settings.textScalingFactor(), textScaling);
        QCOMPARE(settings.reducedMotion(), reducedMotion);
        QCOMPARE(settings.cursorBlink(), blink);
        QCOMPARE(settings.cursorBlinkTimeoutMs(), timeoutMs);
        const Zoom zoom(&settings);
        QCOMPARE(zoom.percent(), zoomDefault);
    }

    // A change on the desktop reaches an open window: the spinner stops turning (and turns again), the
    // text size follows until the user picks one.
    void followsChanges()
    {
        zav::test::QmlHost host;
        // The aliases make the items reachable from C++ as properties of the root. The inset shows
        // the zoom at work: 16 at 100 %.
        QQuickItem *root = host.showInline("import QtQuick\nimport Zav.Ui\nItem {\n"
                                           "    property alias spinner: spinner\n"
                                           "    property alias menu: menu\n"
                                           "    readonly property int inset: Theme.roomInset\n"
                                           "    Spinner { id: spinner }\n"
                                           "    EditMenu { id: menu }\n}\n");
        QObject *spinner = root->property("spinner").value<QObject *>();
        QObject *menu = root->property("menu").value<QObject *>();
        // A menu opens and closes at once rather than growing and fading.
        const auto menuMoves = [menu] {
            // These are the popup's transitions, and a disabled Transition does not run.
            return menu->property("enter").value<QObject *>()->property("enabled").toBool()
                && menu->property("exit").value<QObject *>()->property("enabled").toBool();
        };
        QTRY_VERIFY(spinner->property("turning").toBool());
        QVERIFY(menuMoves());
        QCOMPARE(root->property("inset").toInt(), 16);

        portal->set(kAppearance, u"reduced-motion"_s, 1u);
        QTRY_VERIFY(!spinner->property("turning").toBool());
        QVERIFY(!menuMoves());
        portal->set(kAppearance, u"reduced-motion"_s, 0u);
        QTRY_VERIFY(spinner->property("turning").toBool());
        QVERIFY(menuMoves());
        // With reduced-motion back at 0, enable-animations is shown to stop the spinner by itself.
        portal->set(kGnome, u"enable-animations"_s, false);
        QTRY_VERIFY(!spinner->property("turning").toBool());
        portal->set(kGnome, u"enable-animations"_s, true);
        QTRY_VERIFY(spinner->property("turning").toBool());

        portal->set(kGnome, u"text-scaling-factor"_s, 1.5);
        // 16 at 150 % is 24.
        QTRY_COMPARE(root->property("inset").toInt(), 24);
        // The engine's own singleton, the one the QML sees, so a pick made here shows in the
        // inset.
        auto *zoom = host.engine()->singletonInstance<Zoom *>(qmlTypeId("Zav.Ui", 1, 0, "Zoom"));
        QVERIFY(zoom);
        zoom->zoomOut();
        QCOMPARE(root->property("inset").toInt(), 20); // 125 %
        portal->set(kGnome, u"text-scaling-factor"_s, 1.0);
        QTest::qWait(0);
        QCOMPARE(zoom->percent(), 125); // the user's pick stands
        // Drops the pick, and the zoom returns to the default, by now 100 % since the factor went
        // back to 1.0.
        zoom->reset();
        QTRY_COMPARE(root->property("inset").toInt(), 16);
    }

    // The cursor stops blinking, solid, once nobody has typed for the desktop's timeout; typing and a new
    // focus start it again, and a desktop that says no blinking gets a solid cursor at once.
    void cursorRestsAfterTheTimeout()
    {
        zav::test::QmlHost host;
        QQuickItem *root = host.showInline(
            "import QtQuick\nimport QtQuick.Controls\nColumn {\n"
            "    property alias first: first\n    property alias second: second\n"
            "    TextField { id: first; width: 200 }\n    TextField { id: second; width: 200 }\n}\n");
        auto *first = root->property("first").value<QQuickItem *>();
        auto *second = root->property("second").value<QQuickItem *>();
        QStyleHints *hints = QGuiApplication::styleHints();
        first->forceActiveFocus();
        QTRY_VERIFY(first->hasActiveFocus());
        QVERIFY(hints->cursorFlashTime() > 0);
        // A flash time of 0 is Qt's way of saying the cursor does not blink. The portal's
        // one-second timeout should bring it about well within the limit.
        QTRY_COMPARE_WITH_TIMEOUT(hints->cursorFlashTime(), 0, 10000);
        // The style's cursor stands drawn, and its blink timer stopped.
        QQuickItem *cursor = nullptr;
        // The delegate has no id to reach it by. Only the start of the class name is compared, as
        // QML adds a generated suffix to it.
        for (QQuickItem *child : first->childItems()) {
            if (QByteArray(child->metaObject()->className()).startsWith("CursorDelegate"))
                cursor = child;
        }
        QVERIFY(cursor);
        QCOMPARE(cursor->opacity(), 1.0);
        QVERIFY(cursor->isVisible());

        QTest::keyClick(host.window(), Qt::Key_A);
        QCOMPARE(first->property("text").toString(), u"a"_s);
        // The 1000 is the cursor-blink-time given to the portal in initTestCase. It is compared
        // without waiting, so the key press itself has to restart the blinking.
        QCOMPARE(hints->cursorFlashTime(), 1000);
        QTRY_COMPARE_WITH_TIMEOUT(hints->cursorFlashTime(), 0, 10000);
        second->forceActiveFocus();
        QCOMPARE(hints->cursorFlashTime(), 1000);

        portal->set(kGnome, u"cursor-blink"_s, false);
        QTRY_COMPARE(hints->cursorFlashTime(), 0);
        // While the desktop says no blinking, typing must not start it again.
        QTest::keyClick(host.window(), Qt::Key_B);
        QCOMPARE(hints->cursorFlashTime(), 0);
        portal->set(kGnome, u"cursor-blink"_s, true);
        QTRY_COMPARE(hints->cursorFlashTime(), 1000);
    }

    // Without a portal, GSettings is read once; here its key file back-end, which the test writes.
    void readsGSettingsWithoutAPortal()
    {
        QTemporaryDir config;
        QVERIFY(QDir().mkpath(config.filePath(u"glib-2.0/settings"_s)));
        QFile keyfile(config.filePath(u"glib-2.0/settings/keyfile"_s));
        QVERIFY(keyfile.open(QIODevice::WriteOnly));
        // The key file back-end names a group by the settings path without its outer slashes. All
        // three values differ from the defaults, so the checks below can't pass on defaults alone.
        keyfile.write("[org/gnome/desktop/interface]\nenable-animations=false\ntext-scaling-factor=1.75\n"
                      "cursor-blink-timeout=4\n");
        keyfile.close();
        // Both variables are set before the reader is made, pointing GSettings at the file just
        // written.
        qputenv("GSETTINGS_BACKEND", "keyfile");
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        // Giving up the name leaves the new reader without a portal to ask. The portal joins again
        // before the result is checked, so a reader that never got ready doesn't leave it off the
        // bus.
        portal->leave();
        DesktopSettings settings(DesktopSettings::kPortal);
        const bool ready = waitReady(settings);
        QVERIFY(portal->join());
        QVERIFY(ready);
        QCOMPARE(settings.textScalingFactor(), 1.75);
        QVERIFY(settings.reducedMotion());
        QCOMPARE(settings.cursorBlinkTimeoutMs(), 4000);
    }

    void gsettingsValues_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("double") << u"1.25"_s << QVariant(1.25);
        QTest::newRow("int") << u"10"_s << QVariant(10);
        // The type word in front of the number is dropped.
        QTest::newRow("typed uint") << u"uint32 1"_s << QVariant(1);
        QTest::newRow("true") << u"true"_s << QVariant(true);
        QTest::newRow("string") << u"'Cantarell 11'"_s << QVariant(u"Cantarell 11"_s);
        // Text that isn't a plain value gives an invalid QVariant.
        QTest::newRow("array: not read") << u"['a', 'b']"_s << QVariant();
        QTest::newRow("empty") << u""_s << QVariant();
    }

    void gsettingsValues()
    {
        QFETCH(QString, text);
        QFETCH(QVariant, value);
        QCOMPARE(detail::parseGSettingsValue(text), value);
    }
};

// Creates the GUI application that the windows and style hints need, then runs the slots.
QTEST_MAIN(DesktopSettingsTest)
#include "tst_desktop_settings.moc"
