/*
 * Checks the emoji table, the name lookup, text folding and search built on it, and the per-user
 * lists of recent picks. The table tests establish that entries are unique and that indexOf()
 * reverses emoji(), which the search tests then use to get from a hit back to its name. Search
 * results are compared as emoji strings in ranked order, with and without recent picks. The
 * recents tests write to temporary folders and call dropHeld() before listing again, to check that
 * what was added is still there.
 */
#include "emojitable.h"
#include "recents.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace zav::emoji;

class TstEmojiTable : public QObject
{
    Q_OBJECT

private:
    // Turns indexes into emoji strings in the same order, so a test can check ranking as well as
    // membership.
    static QStringList emojiOf(const QList<int> &indexes)
    {
        QStringList out;
        for (const int i : indexes)
            out.append(Table::instance().emoji(i).toString());
        return out;
    }

private slots:
    void tableIsWhole()
    {
        const Table &t = Table::instance();
        QVERIFY2(t.size() > 1500, qPrintable(QString::number(t.size())));
        QStringList titles;
        int counted = 0;
        for (const auto &g : t.groups()) {
            titles.append(g.title);
            // Groups must lie end to end: each starts at the sum of the counts before it. Groups
            // of 3 and 5 entries would start at 0 and 3, and the total, 8, would have to be the
            // table's size.
            QCOMPARE(g.first, counted);
            QVERIFY(g.count > 0);
            counted += g.count;
        }
        QCOMPARE(counted, t.size());
        QCOMPARE(titles,
            QStringList({ u"Fețe și emoții"_s, u"Oameni și corp"_s, u"Animale și natură"_s,
                u"Mâncare și băutură"_s, u"Călătorii și locuri"_s, u"Activități"_s, u"Obiecte"_s,
                u"Simboluri"_s, u"Steaguri"_s }));
        // Every entry has a name, and one picker cell each: no skin-tone copies, no repeats.
        QSet<QString> seen;
        for (int i = 0; i < t.size(); ++i) {
            QVERIFY(!t.name(i).isEmpty());
            const QString e = t.emoji(i).toString();
            QVERIFY2(!seen.contains(e), qPrintable(e));
            seen.insert(e);
            // Goes through the five skin-tone modifiers. Each lies outside the 16-bit range, so
            // fromUcs4() builds the surrogate pair to look for.
            for (char32_t tone = 0x1F3FB; tone <= 0x1F3FF; ++tone)
                QVERIFY(!e.contains(QString::fromUcs4(&tone, 1)));
            // The round trip through indexOf() must return to the same entry; searchOrder() relies
            // on it.
            QCOMPARE(t.indexOf(e), i);
        }
    }

    // The rows with and without the variation selector expect the same name, so both spellings
    // must reach one entry. Text that is not in the table, a skin-tone variant included, gives an
    // empty name.
    void names_data()
    {
        QTest::addColumn<QString>("emoji");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << u"😂"_s << u"față cu lacrimi de bucurie"_s;
        QTest::newRow("with selector") << u"❤️"_s << u"inimă roșie"_s;
        QTest::newRow("selector left out") << u"❤"_s << u"inimă roșie"_s;
        QTest::newRow("joined") << u"❤️‍🔥"_s << u"inimă în flăcări"_s;
        QTest::newRow("flag") << u"🇷🇴"_s << u"steag: România"_s;
        QTest::newRow("keycap #, like a comment") << u"#️⃣"_s << u"tastă: #"_s;
        QTest::newRow("not an emoji") << u"a"_s << QString();
        QTest::newRow("skin tone") << u"👍🏽"_s << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void names()
    {
        QFETCH(QString, emoji);
        QFETCH(QString, name);
        QCOMPARE(zav::emoji::name(emoji), name);
    }

    // Comma-below and cedilla letters are different code points, but both must fold to the plain
    // lower-case letter, so that either spelling of a word finds the same names.
    void folding_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("folded");
        QTest::newRow("comma below") << u"Ș ț"_s << u"s t"_s;
        QTest::newRow("cedilla") << u"ŞŢ"_s << u"st"_s;
        QTest::newRow("breve, circumflex") << u"ĂÂÎ"_s << u"aai"_s;
        QTest::newRow("precomposed and decomposed alike") << u"fa\u0163a"_s << u"fata"_s;
        QTest::newRow("emoji untouched") << u"😂"_s << u"😂"_s;
    }
    void folding()
    {
        QFETCH(QString, text);
        QFETCH(QString, folded);
        QCOMPARE(fold(text), folded);
    }

    // The picker's and the completion's matching: Romanian names and keywords, English names, from the
    // start of a word, whatever the case and diacritics.
    void search_data()
    {
        // An empty "found" means that the row checks only the absence of "notFound". For instance,
        // "ucurie" occurs inside "bucurie" but must not bring up 😂.
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("found");
        QTest::addColumn<QString>("notFound");
        QTest::newRow("romanian keyword") << u"bucurie"_s << u"😂"_s << u"😀"_s;
        QTest::newRow("without diacritics") << u"fata"_s << u"😀"_s << u"🍎"_s;
        QTest::newRow("upper case, diacritics") << u"FAȚĂ"_s << u"😀"_s << u"🍎"_s;
        QTest::newRow("word in a name") << u"lacrimi"_s << u"😂"_s << u"🐶"_s;
        QTest::newRow("english name") << u"tears of joy"_s << u"😂"_s << u"😀"_s;
        QTest::newRow("english word") << u"joy"_s << u"😂"_s << u"🐶"_s;
        QTest::newRow("not inside a word") << u"ucurie"_s << QString() << u"😂"_s;
        QTest::newRow("english keyword is not searched") << u"laugh"_s << QString() << u"😂"_s;
        QTest::newRow("spaces around") << u"  inimă roșie "_s << u"❤️"_s << u"😂"_s;
        QTest::newRow("country") << u"romania"_s << u"🇷🇴"_s << u"🇲🇩"_s;
    }
    void search()
    {
        QFETCH(QString, query);
        QFETCH(QString, found);
        QFETCH(QString, notFound);
        const QStringList hits = emojiOf(Table::instance().search(query));
        if (!found.isEmpty())
            QVERIFY2(hits.contains(found), qPrintable(hits.mid(0, 20).join(u' ')));
        // Only the first 20 hits are printed on failure, as a short query can match many entries.
        QVERIFY2(!hits.contains(notFound), qPrintable(hits.mid(0, 20).join(u' ')));
    }

    void searchOrder()
    {
        const Table &t = Table::instance();
        // "inim": names starting with "inimă" lead; 😍 ("față zâmbitoare cu ochi în formă de inimă") has it as
        // a later word, and comes after all of them.
        const QStringList hits = emojiOf(t.search(u"inim"_s));
        QVERIFY(hits.size() > 10);
        QCOMPARE(hits.first(), u"💘"_s); // the first "inimă …" in the table's order
        QVERIFY(hits.indexOf(u"😍"_s) > hits.indexOf(u"❤️"_s));
        // At the first hit whose name doesn't start with the query, every hit from there on is
        // checked to be without the prefix too. An order such as prefix, other, prefix would fail.
        for (int i = 0; i < hits.size(); ++i) {
            const bool prefix = fold(t.name(t.indexOf(hits.at(i)))).startsWith("inim"_L1);
            if (!prefix) {
                for (int j = i; j < hits.size(); ++j)
                    QVERIFY2(
                        !fold(t.name(t.indexOf(hits.at(j)))).startsWith("inim"_L1), qPrintable(hits.at(j)));
                break;
            }
        }
        // Recent picks lead within their tier, newest first, and never jump a better tier.
        const QStringList recent { u"😍"_s, u"🖤"_s, u"❤️"_s };
        const QStringList ranked = emojiOf(t.search(u"inim"_s, recent));
        QCOMPARE(ranked.mid(0, 2), QStringList({ u"🖤"_s, u"❤️"_s }));
        QVERIFY(ranked.indexOf(u"😍"_s) > ranked.indexOf(u"💘"_s));
        // The limit must cut the ranked list; applied before ranking, it could lose a recent pick.
        QCOMPARE(emojiOf(t.search(u"inim"_s, recent, 3)), ranked.mid(0, 3));
        // A blank query finds nothing; it doesn't list the whole table.
        QVERIFY(t.search(QString()).isEmpty());
        QVERIFY(t.search(u"   "_s).isEmpty());
        QVERIFY(t.search(u"zzzzqx"_s).isEmpty());
    }

    // What the loader folded is what the query's folding gives: a table generated with one folding and read
    // with another would find nothing for some names.
    void searchTextIsTheQueryFolding()
    {
        const Table &t = Table::instance();
        for (int i = 0; i < t.size(); ++i) {
            const QString name = fold(t.name(i));
            // Including the line break in the comparison makes sure that the whole folded name is
            // there, not just the start of a longer one.
            QVERIFY2(t.searchText(i).startsWith(name + u'\n'), qPrintable(t.name(i).toString()));
            QVERIFY(t.search(t.name(i)).contains(i));
        }
    }

    void recentsPerUserAcrossARestart()
    {
        QTemporaryDir dir;
        const QString folder = dir.path() + "/emoji"_L1;
        Recents recents(folder);
        recents.add(7, u"😂"_s);
        recents.add(7, u"❤"_s); // stored in its written form
        recents.add(7, u"😂"_s);
        recents.add(7, u"not an emoji"_s);
        recents.add(8, u"🐶"_s);
        recents.add(-1, u"🐱"_s);
        // The second 😂 moves to the front and isn't listed twice, the bare heart comes back with
        // its selector, and the text that is no emoji was ignored.
        QCOMPARE(recents.list(7), QStringList({ u"😂"_s, u"❤️"_s }));

        recents.dropHeld();
        QCOMPARE(recents.list(7), QStringList({ u"😂"_s, u"❤️"_s }));
        QCOMPARE(recents.list(8), QStringList({ u"🐶"_s }));
        // A negative user id keeps no list, and the folder listing below shows that it leaves no
        // file either.
        QVERIFY(recents.list(-1).isEmpty());
        // The mask 0x0077 selects the group and other bits of QFile::Permissions, so folder and
        // files must be accessible to their owner alone.
        QCOMPARE(QFileInfo(folder).permissions() & 0x0077, QFile::Permissions());
        QCOMPARE(QFile(recents.fileOf(7)).permissions() & 0x0077, QFile::Permissions());
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList({ u"7.json"_s, u"8.json"_s }));

        recents.forgetAll();
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(recents.list(7).isEmpty());
    }

    void recentsKeepTheLastPicks()
    {
        QTemporaryDir dir;
        Recents recents(dir.path());
        const Table &t = Table::instance();
        // Adds six picks more than the list holds, so entries 0 to 5 fall out. With a limit of 10,
        // entries 0 to 15 would be added and 15 down to 6 kept, newest first.
        for (int i = 0; i < Recents::kMax + 6; ++i)
            recents.add(1, t.emoji(i).toString());
        recents.dropHeld();
        const QStringList list = recents.list(1);
        QCOMPARE(list.size(), Recents::kMax);
        QCOMPARE(list.first(), t.emoji(Recents::kMax + 5).toString());
        QCOMPARE(list.last(), t.emoji(6).toString());
    }

    void damagedRecentsFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("list");
        QTest::newRow("not json") << "\xff{]"_ba << QStringList();
        QTest::newRow("object") << R"({"a":"😂"})"_ba << QStringList();
        // The number, the null, the markup and the skin-tone variant are skipped, the second 😂 is
        // dropped and the heart gains its selector. The remaining two keep the file's order.
        QTest::newRow("strangers and repeats")
            << R"(["😂", 3, null, "<b>x</b>", "😂", "❤", "👍🏽"])"_ba
            << QStringList({ u"😂"_s, u"❤️"_s });
    }
    void damagedRecentsFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, list);
        QTemporaryDir dir;
        Recents recents(dir.path());
        // The damaged bytes are written before the first list(3), so that call is the one that
        // meets them.
        QFile file(recents.fileOf(3));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        QCOMPARE(recents.list(3), list);
        // A damaged file must not block later picks: the new one is accepted and leads the list.
        recents.add(3, u"🐶"_s);
        QCOMPARE(recents.list(3).first(), u"🐶"_s);
    }
};

// The table and the recents need no window system, so the test runs on a plain QCoreApplication.
QTEST_GUILESS_MAIN(TstEmojiTable)
#include "tst_emoji_table.moc"
