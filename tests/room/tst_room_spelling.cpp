#include "api.h"
#include "composerspelling.h"
#include "qmlhost.h"
#include "roomfixture.h"
#include "roomview.h"
#include "spellcheck.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

using namespace zav;
using namespace zav::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// A field with its spelling, as the composer has it.
class Field : public QmlHost
{
public:
    Field()
    {
        root = showInline("import QtQuick\nimport Zav.Room.Composer\n"
                          "TextEdit { id: e; width: 400; height: 100\n"
                          "  property ComposerSpelling spelling: ComposerSpelling {\n"
                          "    document: e.textDocument; cursorPosition: e.cursorPosition } }\n");
        spelling = root->property("spelling").value<ComposerSpelling *>();
    }

    void setText(const QString &text, int cursor = -1)
    {
        root->setProperty("text", text);
        root->setProperty("cursorPosition", cursor < 0 ? int(text.size()) : cursor);
    }

    // The words marked, once the text has been looked at and every verdict has come back.
    QStringList marked()
    {
        if (!QTest::qWaitFor(
                [&] { return !spelling->reviewPending() && SpellService::instance().idle(); }, 30000))
            qWarning("the dictionary never answered");
        QStringList out;
        const QString text = root->property("text").toString();
        for (int i = 0; i < spelling->count(); ++i)
            out << text.mid(spelling->startOf(i), spelling->endOf(i) - spelling->startOf(i));
        return out;
    }

    QQuickItem *root = nullptr;
    ComposerSpelling *spelling = nullptr;
};

} // namespace

class RoomSpellingTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<RoomFixture> fx;
    QTemporaryDir dir;
    QString aff;
    QString dic;

private slots:
    void initTestCase()
    {
        // A small dictionary of known words keeps the tests quick and their outcome independent of the
        // installed one.
        aff = dir.filePath(u"mic.aff"_s);
        dic = dir.filePath(u"mic.dic"_s);
        QFile a(aff);
        QVERIFY(a.open(QIODevice::WriteOnly));
        a.write("SET UTF-8\nTRY esianrtolcdugmphbyfvkwzăâîșț\n");
        a.close();
        QFile d(dic);
        QVERIFY(d.open(QIODevice::WriteOnly));
        d.write(u"6\nsalut\nlume\nsfânt\nștiu\nce\nfaci\n"_s.toUtf8());
        d.close();
    }

    void init()
    {
        fx = std::make_unique<RoomFixture>();
        Api::setSession(u"tok"_s, 5, u"Ana Maria"_s);
        QFile::remove(SpellService::personalListPath());
        SpellService::instance().useDictionary(aff, dic);
    }
    void cleanup()
    {
        QFile::remove(SpellService::personalListPath());
        fx.reset();
    }

    // What is a word to check, and what never is.
    void words_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("plain") << u"salut, lume!"_s << QStringList { u"salut"_s, u"lume"_s };
        QTest::newRow("hyphen and apostrophe inside")
            << u"într-o zi n'a -ce- "_s << QStringList { u"într-o"_s, u"zi"_s, u"n'a"_s, u"ce"_s };
        QTest::newRow("web addresses")
            << u"vezi https://ex.ro/gresit și www.altceva.ro"_s << QStringList { u"vezi"_s, u"și"_s };
        QTest::newRow("mentions and e-mail")
            << u"@gigel scrie-mi pe ion@ex.ro"_s << QStringList { u"scrie-mi"_s, u"pe"_s };
        QTest::newRow("digits") << u"abc123 mp3 3d trei"_s << QStringList { u"trei"_s };
        QTest::newRow("emoji and single letters") << u"😂🔥 a e hai😂"_s << QStringList { u"hai"_s };
        QTest::newRow("names in the room") << u"salut Ana și MARIA, ce zice Ion?"_s
                                           << QStringList { u"salut"_s, u"și"_s, u"ce"_s, u"zice"_s };
    }
    void words()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, words);
        QSet<QString> names;
        for (const QString &name : { u"Ana Maria"_s, u"ion"_s })
            for (const QString &w : spelling::nameWords(name))
                names.insert(w);
        QStringList got;
        for (const auto &w : spelling::words(text, names))
            got << text.mid(w.start, w.length);
        QCOMPARE(got, words);
    }

    // Marked once typing rests; the marks follow edits in front of them and go with an edit of their
    // word; the word being typed at the caret waits; the signed-in user's name is never marked.
    void marksFollowTheText()
    {
        Field f;
        f.setText(u"salut lumee ce faaci"_s);
        QCOMPARE(f.marked(), QStringList({ u"lumee"_s }));
        f.setText(u"salut lumee ce faaci"_s, 3);
        QCOMPARE(f.marked(), QStringList({ u"lumee"_s, u"faaci"_s }));
        QVERIFY(SpellService::instance().available());

        auto *doc = f.root->property("textDocument").value<QQuickTextDocument *>()->textDocument();
        QTextCursor c(doc);
        c.insertText(u"Ana "_s); // in front: both marks move along at once, before any review
        QCOMPARE(f.spelling->count(), 2);
        QCOMPARE(f.spelling->startOf(0), 10);
        QCOMPARE(f.spelling->markAt(12).value(u"word"_s).toString(), u"lumee"_s);
        c.setPosition(14);
        c.insertText(u"x"_s); // inside "lumee": that mark goes at once
        QCOMPARE(f.spelling->count(), 1);
        QCOMPARE(f.marked(), QStringList({ u"lumexe"_s, u"faaci"_s }));
        QVERIFY(f.spelling->markAt(0).isEmpty());

        f.spelling->setEnabled(false);
        QCOMPARE(f.spelling->count(), 0);
    }

    // No dictionary: nothing is marked, nothing is suggested, nothing fails.
    void withoutADictionary()
    {
        SpellService::instance().useDictionary(dir.filePath(u"lipsa.aff"_s), dir.filePath(u"lipsa.dic"_s));
        Field f;
        f.setText(u"cuvantgresit altulgresit"_s);
        QCOMPARE(f.marked(), QStringList());
        QVERIFY(!SpellService::instance().available());
        f.spelling->suggest(u"cuvantgresit"_s);
        QTRY_VERIFY(SpellService::instance().idle());
        QCOMPARE(f.spelling->suggestions(), QStringList());
        f.spelling->addToDictionary(u"altulgresit"_s);
        QTRY_VERIFY(SpellService::instance().idle());
        QCOMPARE(f.marked(), QStringList());
    }

    // The service is busy until every answer is in, however many words the personal list it loads holds:
    // whoever waits for it (a review, a test) reads the verdicts only once they are there.
    void busyUntilEveryAnswerIsIn_data()
    {
        QTest::addColumn<QStringList>("personal");
        QTest::newRow("no personal words") << QStringList();
        QTest::newRow("one") << QStringList { u"zavnezeu"_s };
        QTest::newRow("three") << QStringList { u"zavnezeu"_s, u"duri"_s, u"gigel"_s };
    }
    void busyUntilEveryAnswerIsIn()
    {
        QFETCH(QStringList, personal);
        SpellService &service = SpellService::instance();
        for (const QString &word : personal)
            service.addWord(word);
        QTRY_VERIFY(service.idle());
        // A restart loads the list with the dictionary.
        service.useDictionary(aff, dic);
        QVERIFY(service.idle());
        QList<bool> idleAtAnswer;
        QObject context;
        connect(&service, &SpellService::availableChanged, &context, [&] { idleAtAnswer << service.idle(); });
        connect(&service, &SpellService::checked, &context, [&] { idleAtAnswer << service.idle(); });
        service.request({ u"lumee"_s, u"zavnezeu"_s });
        QVERIFY(!service.idle());
        // The load, then the check.
        QTRY_COMPARE(idleAtAnswer.size(), 2);
        QCOMPARE(idleAtAnswer, QList<bool>({ false, true }));
        QVERIFY(service.idle());
        QCOMPARE(service.verdict(u"lumee"_s), std::optional(false));
        QCOMPARE(service.verdict(u"zavnezeu"_s), std::optional(!personal.isEmpty()));
    }

    // Suggestions come for the word asked about; a word added to the personal list is no longer marked,
    // now and after a restart, and the list is the owner's alone.
    void suggestionsAndThePersonalList()
    {
        Field f;
        f.setText(u"salut lumee zavnezeu"_s, 0);
        QCOMPARE(f.marked(), QStringList({ u"lumee"_s, u"zavnezeu"_s }));
        QSignalSpy suggested(f.spelling, &ComposerSpelling::suggestionsChanged);
        f.spelling->suggest(u"lumee"_s);
        QTRY_VERIFY(f.spelling->suggestions().contains(u"lume"_s));
        QCOMPARE(f.spelling->suggestionsFor(), u"lumee"_s);
        QVERIFY(f.spelling->suggestions().size() <= SpellService::kMaxSuggestions);

        f.spelling->addToDictionary(u"zavnezeu"_s);
        QCOMPARE(f.marked(), QStringList({ u"lumee"_s }));
        const QString path = SpellService::personalListPath();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), "zavnezeu\n");
        QCOMPARE(int(QFile::permissions(path) & 0x7777), 0x6000 | 0x0600);
        QCOMPARE(int(QFileInfo(QFileInfo(path).absolutePath()).permissions() & 0x7777), 0x7000 | 0x0700);

        // A restart reads the list back into a freshly loaded dictionary.
        SpellService::instance().useDictionary(aff, dic);
        Field again;
        again.setText(u"Zavnezeu zavnezeu lumee"_s, 0);
        QCOMPARE(again.marked(), QStringList({ u"lumee"_s }));
    }

    // In the composer: the marked word has its wavy line, a right-click on it offers the corrections, and
    // choosing one replaces the word and leaves the caret where it was in the text around it.
    void correctionFromTheComposerMenu()
    {
        fx->svc->on("GET", u"/group/r/history"_s, page(records(1001, 3)));
        RoomView rv;
        QTRY_VERIFY(!rv.state->loading());
        QQuickItem *field = rv.item(u"field"_s);
        auto *spelling = rv.screen->findChild<ComposerSpelling *>(u"spelling"_s);
        QVERIFY(field && spelling);
        field->forceActiveFocus();
        // "bob" wrote in the room: his name is no misspelling.
        field->setProperty("text", u"salut bob lumee ce faci"_s);
        field->setProperty("cursorPosition", 23);
        QTRY_VERIFY_WITH_TIMEOUT(!spelling->reviewPending() && SpellService::instance().idle(), 30000);
        QCOMPARE(spelling->count(), 1);
        QCOMPARE(spelling->startOf(0), 10);
        QTRY_COMPARE(rv.items(u"spellingMark"_s).size(), 1);
        QQuickItem *wave = rv.items(u"spellingMark"_s).first();
        QVERIFY(wave->width() > 10);

        // The corrections are worked out before the right-click: a list that arrives while the menu is open
        // lays the menu out anew under the pointer, which makes where a click lands a race.
        spelling->suggest(u"lumee"_s);
        QTRY_VERIFY_WITH_TIMEOUT(
            SpellService::instance().idle() && spelling->property("suggestionsFor").toString() == u"lumee"_s,
            30000);

        QRectF at;
        QVERIFY(QMetaObject::invokeMethod(
            field, "positionToRectangle", Q_RETURN_ARG(QRectF, at), Q_ARG(int, 12)));
        QTest::mouseClick(&rv.view, Qt::RightButton, {}, field->mapToScene(at.center()).toPoint());
        QTRY_VERIFY(rv.withText(u"suggestionItem"_s, u"lume"_s));
        QVERIFY(rv.item(u"addWordItem"_s)->isVisible());
        // A click lands where the user sees the entry only once the menu has finished opening.
        auto *menu = rv.withText(u"suggestionItem"_s, u"lume"_s)->property("menu").value<QObject *>();
        QVERIFY(menu);
        QTRY_VERIFY(menu->property("opened").toBool());
        rv.click(rv.withText(u"suggestionItem"_s, u"lume"_s));
        QTRY_COMPARE(field->property("text").toString(), u"salut bob lume ce faci"_s);
        QCOMPARE(field->property("cursorPosition").toInt(), 22);
        QCOMPARE(rv.state->composer()->input(), u"salut bob lume ce faci"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!spelling->reviewPending() && SpellService::instance().idle(), 30000);
        QCOMPARE(spelling->count(), 0);

        // Elsewhere the menu is the usual one.
        rv.click(field, Qt::RightButton);
        QTRY_VERIFY(rv.item(u"selectAllItem"_s));
        QVERIFY(!rv.item(u"suggestionItem"_s));
        // With the languages installed to choose from, the one in use checked.
        QStringList languages, checked;
        for (QQuickItem *item : rv.items(u"languageItem"_s)) {
            languages << item->property("text").toString();
            if (item->property("checked").toBool())
                checked << item->property("text").toString();
        }
        languages.sort();
        QCOMPARE(languages,
            QStringList({ u"Fără verificare"_s, u"Verificare: engleză"_s, u"Verificare: română"_s,
                u"Verificare: română și engleză"_s }));
        QCOMPARE(checked, QStringList { u"Verificare: română"_s });
        QVERIFY(!rv.item(u"addWordItem"_s) || !rv.item(u"addWordItem"_s)->isVisible());
    }

    // The system's Romanian dictionary, when installed: diacritics matter, the old cedilla letters are
    // taken as the comma-below ones, and a correction is offered.
    void romanianDictionary()
    {
        if (!QFileInfo::exists(SpellService::systemDicPath()))
            QSKIP("no Romanian dictionary installed");
        SpellService::instance().useDictionary(SpellService::systemAffPath(), SpellService::systemDicPath());
        Field f;
        f.setText(u"O zi sfanta în Bucureşti, într-o dimineață cu cafea."_s);
        QCOMPARE(f.marked(), QStringList({ u"sfanta"_s }));
        f.spelling->suggest(u"sfanta"_s);
        QTRY_VERIFY_WITH_TIMEOUT(f.spelling->suggestions().contains(u"sfântă"_s), 20000);
    }

    // The composer's menu offers the installed languages; the choice decides which dictionaries judge a
    // word (either of two knows it: right), and it is the signed-in user's, kept between runs.
    void languageChoice_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QList<bool>>("verdicts"); // mâine, tomorrow, qxzvwk
        QTest::newRow("română") << u"Verificare: română"_s << QList<bool> { true, false, false };
        QTest::newRow("engleză") << u"Verificare: engleză"_s << QList<bool> { false, true, false };
        QTest::newRow("both") << u"Verificare: română și engleză"_s << QList<bool> { true, true, false };
        QTest::newRow("none") << u"Fără verificare"_s << QList<bool> { true, true, true };
    }
    void languageChoice()
    {
        QFETCH(QString, label);
        QFETCH(QList<bool>, verdicts);
        SpellService &service = SpellService::instance();
        const auto restore = qScopeGuard([&] {
            service.setLanguages(spelling::Languages::Romanian);
            service.useDictionary(aff, dic);
        });
        service.useSystemDictionaries();
        ComposerSpelling composer;
        QCOMPARE(composer.languageChoices(),
            QStringList({ u"Verificare: română"_s, u"Verificare: engleză"_s,
                u"Verificare: română și engleză"_s, u"Fără verificare"_s }));
        QSignalSpy changed(&composer, &ComposerSpelling::languageChanged);
        composer.chooseLanguage(label);
        QCOMPARE(composer.language(), label);
        // Romanian is every user's until they choose.
        QCOMPARE(changed.size(), label == u"Verificare: română"_s ? 0 : 1);
        composer.chooseLanguage(u"Verificare: klingoniană"_s);
        QCOMPARE(composer.language(), label);

        const QStringList words { u"mâine"_s, u"tomorrow"_s, u"qxzvwk"_s };
        service.request(words);
        QTRY_VERIFY_WITH_TIMEOUT(service.idle(), 30000);
        QList<bool> got;
        for (const QString &word : words)
            got.append(service.verdict(word).value_or(true));
        QCOMPARE(got, verdicts);

        // Another user has their own choice (Romanian until they choose); this one's comes back.
        Api::setSession(u"tok"_s, 6, u"Ion"_s);
        QCOMPARE(composer.language(), u"Verificare: română"_s);
        Api::setSession(u"tok"_s, 5, u"Ana Maria"_s);
        QCOMPARE(composer.language(), label);
    }
};

QTEST_MAIN(RoomSpellingTest)
#include "tst_room_spelling.moc"
