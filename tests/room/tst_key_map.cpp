/*
 * Checks the table of keyboard actions behind KeyMap, first as C++ data and then as QML sees it.
 * Two tests walk the entries KeyMap::all() returns, looking for malformed rows and for keys
 * claimed twice where both claims could apply. A data-driven test feeds single key events to
 * KeyMap::matches. The last one loads a small QML object and compares what it reads with the C++
 * side, so the two views cannot drift apart unnoticed.
 */
#include "keymap.h"

#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSet>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Zav_UiPlugin)

using namespace zav;
using namespace Qt::Literals::StringLiterals;

namespace {

// Window and Room entries are the ones noKeyIsTakenTwice compares against every other entry,
// whatever the other's scope. A new scope that also works as a shortcut has to be added here, or
// its clashes go undetected.
bool isShortcut(KeyMap::Scope scope)
{
    return scope == KeyMap::Scope::Window || scope == KeyMap::Scope::Room;
}

} // namespace

class KeyMapTest : public QObject
{
    Q_OBJECT

private slots:
    // Every action named once, each with keys of one chord that Qt reads and words that say what it does.
    void entriesAreWellFormed()
    {
        QSet<QString> actions;
        for (const KeyMap::Entry &e : KeyMap::all()) {
            QVERIFY2(!actions.contains(e.action), qPrintable(e.action));
            actions.insert(e.action);
            QVERIFY2(!e.keys.isEmpty(), qPrintable(e.action));
            QVERIFY2(!e.description.trimmed().isEmpty(), qPrintable(e.action));
            QVERIFY(!KeyMap::whereText(e.scope).isEmpty());
            for (const QKeySequence &k : e.keys) {
                // The count is tested first, so k[0] is read only when the sequence holds exactly
                // one chord.
                QVERIFY2(k.count() == 1 && k[0].key() != Qt::Key_unknown, qPrintable(e.action));
            }
        }
    }

    // A shortcut wins over the focused item, so a key that is both a shortcut and some field's key would
    // never reach the field; and one key means one thing in one place.
    void noKeyIsTakenTwice()
    {
        const auto &all = KeyMap::all();
        for (qsizetype i = 0; i < all.size(); ++i) {
            // Starting at i + 1 visits each pair once and skips comparing an entry with itself:
            // three entries give (0,1), (0,2) and (1,2).
            for (qsizetype j = i + 1; j < all.size(); ++j) {
                const KeyMap::Entry &a = all[i];
                const KeyMap::Entry &b = all[j];
                // A pair is skipped only when the scopes differ and neither is a shortcut, so two
                // different fields may use the same key.
                if (a.scope != b.scope && !isShortcut(a.scope) && !isShortcut(b.scope))
                    continue;
                for (const QKeySequence &k : a.keys) {
                    QVERIFY2(!b.keys.contains(k),
                        qPrintable(a.action + u" and "_s + b.action + u" share "_s + k.toString()));
                }
            }
        }
    }

    void matching_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("matches");
        const int none = Qt::NoModifier;
        QTest::newRow("Enter sends") << u"composer.send"_s << int(Qt::Key_Return) << none << true;
        // The keypad's key has its own code and brings KeypadModifier along, so a plain comparison
        // with Return and no modifier would miss it.
        QTest::newRow("the keypad's Enter sends")
            << u"composer.send"_s << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true;
        QTest::newRow("Shift+Enter does not send")
            << u"composer.send"_s << int(Qt::Key_Return) << int(Qt::ShiftModifier) << false;
        QTest::newRow("Ctrl+Enter does not send")
            << u"composer.send"_s << int(Qt::Key_Return) << int(Qt::ControlModifier) << false;
        QTest::newRow("Ctrl+K") << u"rooms.switcher"_s << int(Qt::Key_K) << int(Qt::ControlModifier) << true;
        QTest::newRow("K alone") << u"rooms.switcher"_s << int(Qt::Key_K) << none << false;
        QTest::newRow("Ctrl+Shift+K")
            << u"rooms.switcher"_s << int(Qt::Key_K) << int(Qt::ControlModifier | Qt::ShiftModifier) << false;
        QTest::newRow("F3") << u"find.older"_s << int(Qt::Key_F3) << none << true;
        QTest::newRow("Shift+F3 is not older")
            << u"find.older"_s << int(Qt::Key_F3) << int(Qt::ShiftModifier) << false;
        QTest::newRow("Shift+F3 is newer")
            << u"find.newer"_s << int(Qt::Key_F3) << int(Qt::ShiftModifier) << true;
        // Shift is tolerated here but not for composer.send above, so matching cannot simply
        // ignore or demand Shift for the whole table.
        QTest::newRow("Shift+Page Up pages")
            << u"timeline.pageUp"_s << int(Qt::Key_PageUp) << int(Qt::ShiftModifier) << true;
        QTest::newRow("Page Down is not up")
            << u"timeline.pageUp"_s << int(Qt::Key_PageDown) << none << false;
        QTest::newRow("no such action") << u"nothing"_s << int(Qt::Key_Return) << none << false;
    }
    void matching()
    {
        QFETCH(QString, action);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, matches);
        const QKeyEvent event(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(KeyMap::matches(action, event), matches);
    }

    // What QML reads: the sequences a Shortcut takes, the matching a Keys handler asks for and the
    // entries a sheet would list.
    void qmlReadsTheMap()
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQuick
            import Zav.Ui
            QtObject {
                property var find: KeyMap.sequences("find.open")
                property bool sends: KeyMap.matches("composer.send", Qt.Key_Return, Qt.NoModifier)
                property bool shiftSends: KeyMap.matches("composer.send", Qt.Key_Return, Qt.ShiftModifier)
                property var entries: KeyMap.entries
            })",
            QUrl(u"qrc:/keymap.qml"_s));
        // create() returns null when the QML fails to load, and errorString() then says why.
        // Declared after the engine, the root is destroyed before it.
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        QCOMPARE(root->property("find").toStringList(), QStringList { u"Ctrl+F"_s });
        QVERIFY(root->property("sends").toBool());
        QVERIFY(!root->property("shiftSends").toBool());

        const QVariantList entries = root->property("entries").toList();
        QCOMPARE(entries.size(), KeyMap::all().size());
        // Looked up by action, so reordering the table does not break the test.
        const auto findOpen = std::find_if(entries.begin(), entries.end(),
            [](const QVariant &e) { return e.toMap().value(u"action"_s) == u"find.open"_s; });
        QVERIFY(findOpen != entries.end());
        const QVariantMap shown = findOpen->toMap();
        QCOMPARE(shown.value(u"description"_s).toString(), u"Caută în cameră"_s);
        QCOMPARE(shown.value(u"where"_s).toString(), u"În cameră"_s);
        // The listed keys are in the platform's native spelling, while sequences() above gives the
        // portable "Ctrl+F"; the expected text is therefore computed, not written out.
        QCOMPARE(shown.value(u"keys"_s).toStringList(),
            QStringList { QKeySequence(u"Ctrl+F"_s).toString(QKeySequence::NativeText) });
    }
};

QTEST_MAIN(KeyMapTest)
#include "tst_key_map.moc"
