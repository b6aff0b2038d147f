#include "composercompletion.h"
#include "composerspelling.h"
#include "emojitable.h"
#include "messageline.h"
#include "recents.h"
#include "roomfixture.h"
#include "roomview.h"
#include "spellcheck.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Zav_RoomPlugin)
Q_IMPORT_QML_PLUGIN(Zav_UiPlugin)

using namespace zav;
using namespace zav::test;
using namespace Qt::Literals::StringLiterals;

namespace {

QJsonObject said(qint64 id, qint64 userId, const QString &author, const QString &content = u"salut"_s)
{
    return QJsonObject { { u"id"_s, id }, { u"user_id"_s, userId }, { u"author"_s, author },
        { u"content"_s, content } };
}

// The room's members as the history has them, oldest first; the session is "ana" (user 5).
QJsonArray members()
{
    QJsonObject notice = said(5, 12, u"Marius"_s, u"Marius a intrat"_s);
    notice.insert(u"is_system"_s, true);
    QJsonObject zav = said(8, 11, u"altcineva"_s);
    zav.insert(u"is_zav"_s, true);
    // Two names a member chose to be hostile: markup is offered as the text it is, a line break is not.
    return { said(1, 7, u"Tomas"_s), said(2, 8, u"Ana Maria"_s), said(3, 5, u"ana"_s), said(4, 9, u"mara"_s),
        notice, said(6, 10, u"Maria Popescu"_s), said(7, 7, u"Tomas"_s), zav, said(9, 14, u"<i>x</i>"_s),
        said(10, 15, u"rău\nnume"_s) };
}

// Types `text` as keys, one character at a time, whatever its script.
void type(QWindow *window, const QString &text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(
            QTest::Click, window, c == u' ' ? Qt::Key_Space : Qt::Key_unknown, QString(c), Qt::NoModifier);
}

} // namespace

class RoomEmojiTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<RoomFixture> fx;
    std::unique_ptr<RoomView> rv;
    QQuickItem *field = nullptr;
    ComposerCompletion *completion = nullptr;

    QString text() const { return field->property("text").toString(); }

    void openRoom()
    {
        rv = std::make_unique<RoomView>(u"r"_s, QSize(520, 640));
        QTRY_VERIFY(rv->state->listening());
        QTRY_COMPARE(rv->state->model()->count(), int(members().size()));
        field = rv->item(u"field"_s);
        QVERIFY(field);
        completion = field->findChild<ComposerCompletion *>();
        QVERIFY(completion);
        rv->activate();
        field->forceActiveFocus();
        QTRY_VERIFY(field->hasActiveFocus());
    }

    QObject *popup() const { return rv->screen->findChild<QObject *>(u"emojiPicker"_s); }
    // The picker's search field; also while it is closed.
    QQuickItem *picker() const
    {
        return popup() ? popup()->findChild<QQuickItem *>(u"emojiSearch"_s) : nullptr;
    }
    bool pickerOpen() const { return popup() && popup()->property("visible").toBool(); }

    void openPicker()
    {
        QTest::keyClick(&rv->view, Qt::Key_Period, Qt::ControlModifier);
        QTRY_VERIFY(picker() && picker()->hasActiveFocus());
    }

    QObject *pickerModel() const { return popup() ? popup()->property("model").value<QObject *>() : nullptr; }

private slots:
    void init()
    {
        fx = std::make_unique<RoomFixture>();
        emoji::Recents::instance().forgetAll();
        fx->svc->on("GET", u"/group/r/history"_s, page(members()));
        fx->svc->on("POST", u"/group/r/post"_s, Reply::json(200, "{}"));
    }
    void cleanup()
    {
        rv.reset();
        fx.reset();
        emoji::Recents::instance().forgetAll();
    }

    // Typed into the composer, then one key: what the list offered, what the field holds, and whether
    // anything was sent.
    void completionKeys_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("key");
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("openAfter");

        const int none = 0;
        const QStringList joy { u"😂"_s };
        QTest::newRow(":bucur Tab") << u":bucur"_s << int(Qt::Key_Tab) << joy << u"😂"_s << false;
        QTest::newRow(":bucur Enter inserts, sends nothing")
            << u":bucur"_s << int(Qt::Key_Return) << joy << u"😂"_s << false;
        QTest::newRow(":bucur Esc") << u":bucur"_s << int(Qt::Key_Escape) << joy << u":bucur"_s << false;
        QTest::newRow(":bucur space") << u":bucur"_s << int(Qt::Key_Space) << joy << u":bucur "_s << false;
        QTest::newRow("after a word") << u"mă :bucur"_s << int(Qt::Key_Tab) << joy << u"mă 😂"_s << false;
        QTest::newRow("Down keeps it open") << u":bucur"_s << int(Qt::Key_Down) << joy << u":bucur"_s << true;
        QTest::newRow(":) opens nothing") << u":)"_s << none << QStringList() << u":)"_s << false;
        QTest::newRow("10:30 opens nothing")
            << u"la 10:30"_s << none << QStringList() << u"la 10:30"_s << false;
        QTest::newRow("inside a word") << u"ora:bucur"_s << none << QStringList() << u"ora:bucur"_s << false;
        QTest::newRow("one letter") << u":b"_s << none << QStringList() << u":b"_s << false;
        QTest::newRow("nothing matches") << u":qqzx"_s << none << QStringList() << u":qqzx"_s << false;

        // Most recent speakers first, by the start of the name or of any of its words; never "ana" herself,
        // nor the author of a system notice.
        const QStringList ma { u"Maria Popescu"_s, u"mara"_s, u"Ana Maria"_s };
        QTest::newRow("@ma") << u"@ma"_s << none << ma << u"@ma"_s << true;
        QTest::newRow("@MA without regard to case") << u"@MA"_s << none << ma << u"@MA"_s << true;
        QTest::newRow("@ma Tab") << u"@ma"_s << int(Qt::Key_Tab) << ma << u"@Maria Popescu "_s << false;
        QTest::newRow("@ma Enter") << u"salut @ma"_s << int(Qt::Key_Return) << ma
                                   << u"salut @Maria Popescu "_s << false;
        QTest::newRow("@ma Esc") << u"@ma"_s << int(Qt::Key_Escape) << ma << u"@ma"_s << false;
        QTest::newRow("@ alone") << u"@"_s << none
                                 << QStringList { u"<i>x</i>"_s, u"Zav"_s, u"Tomas"_s, u"Maria Popescu"_s,
                                        u"mara"_s, u"Ana Maria"_s }
                                 << u"@"_s << true;
        QTest::newRow("@ a name as markup")
            << u"@x"_s << int(Qt::Key_Tab) << QStringList { u"<i>x</i>"_s } << u"@<i>x</i> "_s << false;
        QTest::newRow("@ in an address") << u"x@ma"_s << none << QStringList() << u"x@ma"_s << false;
        QTest::newRow("@ not a member") << u"@qq"_s << none << QStringList() << u"@qq"_s << false;
    }
    void completionKeys()
    {
        QFETCH(QString, typed);
        QFETCH(int, key);
        QFETCH(QStringList, offered);
        QFETCH(QString, after);
        QFETCH(bool, openAfter);
        openRoom();
        type(&rv->view, typed);
        QCOMPARE(text(), typed);
        if (offered.isEmpty()) {
            QVERIFY(!completion->active());
        } else {
            QVERIFY(completion->active());
            QCOMPARE(completion->items().mid(0, offered.size()), offered);
            QVERIFY(completion->items().size() <= ComposerCompletion::kMaxItems);
            auto *list = rv->screen->findChild<QObject *>(u"completionList"_s);
            QVERIFY(list);
            QTRY_VERIFY(list->property("opened").toBool());
            QVERIFY(field->hasActiveFocus());
        }
        if (key)
            QTest::keyClick(&rv->view, Qt::Key(key));
        QCOMPARE(text(), after);
        QCOMPARE(completion->active(), openAfter);
        QVERIFY(field->hasActiveFocus());
        settle();
        QVERIFY(fx->svc->requests(u"/group/r/post"_s).isEmpty());
        QCOMPARE(rv->state->composer()->input(), after);
    }

    void chooseWithTheArrows()
    {
        openRoom();
        type(&rv->view, u":inim"_s);
        const QStringList items = completion->items();
        QCOMPARE(items.size(), ComposerCompletion::kMaxItems);
        QTest::keyClick(&rv->view, Qt::Key_Down);
        QTest::keyClick(&rv->view, Qt::Key_Down);
        QTest::keyClick(&rv->view, Qt::Key_Up);
        QCOMPARE(completion->current(), 1);
        QTest::keyClick(&rv->view, Qt::Key_Up);
        QTest::keyClick(&rv->view, Qt::Key_Up); // round to the last
        QCOMPARE(completion->current(), items.size() - 1);
        QTest::keyClick(&rv->view, Qt::Key_Tab);
        QCOMPARE(text(), items.last());

        // Esc closes the list for the word being typed; Enter then sends it as it stands.
        type(&rv->view, u" :bucur"_s);
        QTest::keyClick(&rv->view, Qt::Key_Escape);
        type(&rv->view, u"ie"_s);
        QVERIFY(!completion->active());
        QTest::keyClick(&rv->view, Qt::Key_Return);
        QTRY_COMPARE(fx->svc->requests(u"/group/r/post"_s).size(), 1);
        QCOMPARE(QJsonDocument::fromJson(fx->svc->requests(u"/group/r/post"_s).first().body)
                     .object()
                     .value(u"content"_s)
                     .toString(),
            items.last() + u" :bucurie"_s);
    }

    // Both names have "bucurie" as a later word: the one picked last comes first from then on.
    void recentPicksLeadTheCompletion()
    {
        openRoom();
        type(&rv->view, u":bucur"_s);
        QCOMPARE(completion->items(), QStringList({ u"😂"_s, u"😹"_s }));
        QTest::keyClick(&rv->view, Qt::Key_Down);
        QTest::keyClick(&rv->view, Qt::Key_Return);
        QCOMPARE(text(), u"😹"_s);
        type(&rv->view, u" :bucur"_s);
        QCOMPARE(completion->items(), QStringList({ u"😹"_s, u"😂"_s }));
        QCOMPARE(completion->details().value(0), u"pisică cu lacrimi de bucurie"_s);
    }

    // A live message's author is offered first, since the latest to speak.
    void liveAuthorsLeadTheNames()
    {
        openRoom();
        fx->svc->pushText(QString::fromUtf8(frame([] {
            QJsonObject o = said(20, 13, u"Mihai"_s);
            o.insert(u"type"_s, u"message"_s);
            return o;
        }())));
        QTRY_COMPARE(rv->state->model()->count(), int(members().size()) + 1);
        type(&rv->view, u"@m"_s);
        QCOMPARE(
            completion->items(), QStringList({ u"Mihai"_s, u"Maria Popescu"_s, u"mara"_s, u"Ana Maria"_s }));
    }

    // What the completion inserts for a name is what the mention rule finds for that user, and nothing
    // it does not: the names with spaces, dots and diacritics among them.
    void insertedNamesAreMentions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("typed");
        QTest::newRow("two words") << u"Ana Maria"_s << u"@mari"_s;
        QTest::newRow("three words") << u"Ion de la Deal"_s << u"@deal"_s;
        QTest::newRow("a dot") << u"a.b"_s << u"@a.b"_s;
        QTest::newRow("diacritics") << u"Ștefan"_s << u"@stef"_s;
        QTest::newRow("underscore, digits") << u"ion_2"_s << u"@ion"_s;
    }
    void insertedNamesAreMentions()
    {
        QFETCH(QString, name);
        QFETCH(QString, typed);
        fx->svc->on("GET", u"/group/r/history"_s, page({ said(1, 7, name), said(2, 8, u"Anabela"_s) }));
        rv = std::make_unique<RoomView>(u"r"_s, QSize(520, 640));
        QTRY_COMPARE(rv->state->model()->count(), 2);
        field = rv->item(u"field"_s);
        completion = field->findChild<ComposerCompletion *>();
        field->forceActiveFocus();
        type(&rv->view, typed);
        QCOMPARE(completion->items().value(0), name);
        QTest::keyClick(&rv->view, Qt::Key_Tab);
        type(&rv->view, u"vino"_s);
        const QString sent = text();
        QCOMPARE(sent, u"@"_s + name + u" vino"_s);
        QVERIFY2(line::MentionRule(name).matches(sent), qPrintable(sent));
        QVERIFY(!line::MentionRule(u"Anabela"_s).matches(sent));
    }

    // The words of a completed name are never marked as misspelt.
    void completedNamesAreNoMisspellings()
    {
        fx->svc->on("GET", u"/group/r/history"_s, page({ said(1, 7, u"Qwrtz Blorpescu"_s) }));
        rv = std::make_unique<RoomView>(u"r"_s, QSize(520, 640));
        QTRY_COMPARE(rv->state->model()->count(), 1);
        field = rv->item(u"field"_s);
        completion = field->findChild<ComposerCompletion *>();
        auto *spelling = rv->screen->findChild<ComposerSpelling *>(u"spelling"_s);
        QVERIFY(spelling);
        field->forceActiveFocus();
        type(&rv->view, u"@blor"_s);
        QTest::keyClick(&rv->view, Qt::Key_Tab);
        // The word at the caret is left alone while it is typed: the misspelling goes before the end.
        type(&rv->view, u"lumee salut"_s);
        QCOMPARE(text(), u"@Qwrtz Blorpescu lumee salut"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!spelling->reviewPending() && SpellService::instance().idle(), 30000);
        // Only the real misspelling: the dictionary is loaded, and the name's words are skipped.
        QCOMPARE(spelling->count(), 1);
        QCOMPARE(spelling->startOf(0), text().indexOf("lumee"_L1));
    }

    void pickerOpensAndInserts()
    {
        openRoom();
        type(&rv->view, u"ha  ha"_s);
        field->setProperty("cursorPosition", 3);
        QQuickItem *button = rv->item(u"emojiButton"_s);
        QVERIFY(button);
        // Named for screen readers and the pointer alike.
        const auto attached = [&](const char *type) {
            const auto children = button->children();
            const auto it = std::find_if(children.begin(), children.end(),
                [&](QObject *o) { return qstrcmp(o->metaObject()->className(), type) == 0; });
            return it == children.end() ? nullptr : *it;
        };
        QVERIFY(attached("QQuickAccessibleAttached"));
        QCOMPARE(attached("QQuickAccessibleAttached")->property("name").toString(), u"Emoji"_s);
        rv->click(button);
        QTRY_VERIFY(picker() && picker()->hasActiveFocus());
        QCOMPARE(picker()->property("placeholderText").toString(), u"Caută emoji…"_s);
        QObject *model = pickerModel();
        QVERIFY(model);

        // Without a query: the groups, the first emoji selected; the arrows move through the grid.
        QCOMPARE(model->property("selectedName").toString(), emoji::name(u"😀"_s));
        QTest::keyClick(&rv->view, Qt::Key_Right);
        QTest::keyClick(&rv->view, Qt::Key_Down);
        const emoji::Table &table = emoji::Table::instance();
        QCOMPARE(model->property("selected").toInt(), 1 + 9);
        QCOMPARE(model->property("selectedName").toString(), table.name(10).toString());
        QTest::keyClick(&rv->view, Qt::Key_Left);
        QTest::keyClick(&rv->view, Qt::Key_Up);
        QTest::keyClick(&rv->view, Qt::Key_Up); // stays in the first row
        QCOMPARE(model->property("selected").toInt(), 0);

        // Enter puts the selection at the caret and gives the field its focus back.
        type(&rv->view, u"bucurie"_s);
        QCOMPARE(model->property("selectedName").toString(), u"față cu lacrimi de bucurie"_s);
        QTest::keyClick(&rv->view, Qt::Key_Return);
        QTRY_VERIFY(field->hasActiveFocus());
        QTRY_VERIFY(!pickerOpen());
        QCOMPARE(text(), u"ha 😂 ha"_s);
        QCOMPARE(field->property("cursorPosition").toInt(), 3 + 2);
        QVERIFY(fx->svc->requests(u"/group/r/post"_s).isEmpty());

        // Esc closes it, inserts nothing and gives the focus back.
        openPicker();
        QCOMPARE(picker()->property("text").toString(), QString());
        QTest::keyClick(&rv->view, Qt::Key_Escape);
        QTRY_VERIFY(field->hasActiveFocus());
        QTRY_VERIFY(!pickerOpen());
        QCOMPARE(text(), u"ha 😂 ha"_s);
    }

    // The picker's search by Romanian names and keywords, with or without diacritics, and by English names.
    void pickerSearch_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("first");
        QTest::newRow("romanian keyword") << u"bucurie"_s << u"😂"_s;
        QTest::newRow("romanian name, no diacritics") << u"fata cu lacrimi"_s << u"😂"_s;
        QTest::newRow("romanian name, diacritics") << u"inimă roșie"_s << u"❤️"_s;
        QTest::newRow("english name") << u"tears of joy"_s << u"😂"_s;
        QTest::newRow("english, upper case") << u"RED HEART"_s << u"❤️"_s;
        QTest::newRow("a flag") << u"romania"_s << u"🇷🇴"_s;
        QTest::newRow("nothing") << u"qqzx"_s << QString();
    }
    void pickerSearch()
    {
        QFETCH(QString, query);
        QFETCH(QString, first);
        openRoom();
        openPicker();
        type(&rv->view, query);
        QObject *model = pickerModel();
        if (first.isEmpty()) {
            QCOMPARE(model->property("count").toInt(), 0);
            QTRY_COMPARE(rv->item(u"emojiName"_s)->property("text").toString(), u"Niciun emoji găsit"_s);
            QTest::keyClick(&rv->view, Qt::Key_Return); // nothing to insert: it stays open
            QVERIFY(pickerOpen());
            return;
        }
        QCOMPARE(model->property("selectedName").toString(), emoji::name(first));
        QTest::keyClick(&rv->view, Qt::Key_Return);
        QTRY_VERIFY(field->hasActiveFocus());
        QCOMPARE(text(), first);
    }

    // The last picks come first, under "Folosite recent", and are still there after a restart.
    void recentPicksAcrossARestart()
    {
        openRoom();
        for (const QString &query : { u"tears of joy"_s, u"inimă roșie"_s, u"tears of joy"_s }) {
            openPicker();
            type(&rv->view, query);
            QTest::keyClick(&rv->view, Qt::Key_Return);
            QTRY_VERIFY(field->hasActiveFocus());
        }
        QCOMPARE(text(), u"😂❤️😂"_s);

        // As a restart: the held lists go, the screen is built anew.
        rv.reset();
        emoji::Recents::instance().dropHeld();
        openRoom();
        openPicker();
        QQuickItem *grid = rv->item(u"emojiGrid"_s);
        QVERIFY(grid);
        QAbstractItemModel *rows = grid->property("model").value<QAbstractItemModel *>();
        QVERIFY(rows);
        QCOMPARE(rows->index(0, 0).data(Qt::UserRole + 1).toString(), u"Folosite recent"_s);
        QCOMPARE(rows->index(1, 0).data(Qt::UserRole + 2).toStringList(), QStringList({ u"😂"_s, u"❤"_s }));
        QCOMPARE(rows->index(2, 0).data(Qt::UserRole + 1).toString(), u"Fețe și emoții"_s);
        // Enter on the first takes the newest pick.
        QTest::keyClick(&rv->view, Qt::Key_Return);
        QTRY_VERIFY(field->hasActiveFocus());
        QCOMPARE(text(), u"😂❤️😂😂"_s); // after the draft the restart kept

        // Another user has lists of their own.
        QCOMPARE(emoji::Recents::instance().list(6), QStringList());
    }
};

QTEST_MAIN(RoomEmojiTest)
#include "tst_room_emoji.moc"
