#include "roomfeatures.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Zav_RoomPlugin)
Q_IMPORT_QML_PLUGIN(Zav_UiPlugin)

using namespace zav;
using namespace zav::test;
using namespace Qt::Literals::StringLiterals;

// A message's text in the room: links, emoji and the reply preview.
class RoomTextTest : public QObject, RoomCase
{
    Q_OBJECT

private slots:
    void initTestCase() { initSuite(); }
    void cleanupTestCase() { cleanupSuite(); }
    void init() { initCase(); }
    void cleanup() { cleanupCase(); }

    // Only http(s) addresses become anchors; every other character is escaped and stays what it was.
    void linkMarkup_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("markup");
        const QString a = u"\u2066<a href=\"https://ex.ro/a\">https://ex.ro/a</a>\u2069"_s;
        QTest::newRow("no address") << u"salut <b>voi</b> & restul"_s << QString();
        QTest::newRow("at start") << u"https://ex.ro/a e bun"_s << a + u" e bun"_s;
        QTest::newRow("in the middle") << u"vezi https://ex.ro/a azi"_s << u"vezi "_s + a + u" azi"_s;
        QTest::newRow("at end, full stop") << u"vezi https://ex.ro/a."_s << u"vezi "_s + a + u"."_s;
        QTest::newRow("sentence punctuation") << u"(https://ex.ro/a)?!"_s << u"("_s + a + u")?!"_s;
        QTest::newRow("own brackets kept")
            << u"https://ex.ro/W_(x), da"_s
            << u"\u2066<a href=\"https://ex.ro/W_(x)\">https://ex.ro/W_(x)</a>\u2069, da"_s;
        QTest::newRow("plain http, upper case")
            << u"HTTP://ex.ro"_s << u"\u2066<a href=\"HTTP://ex.ro\">HTTP://ex.ro</a>\u2069"_s;
        QTest::newRow("query escaped in href and text")
            << u"http://ex.ro/?a=1&b=2"_s
            << u"\u2066<a href=\"http://ex.ro/?a=1&b=2\">http://ex.ro/?a=1&amp;b=2</a>\u2069"_s;
        QTest::newRow("markup around an address") << u"<b>https://ex.ro/a</b><img src=x>"_s
                                                  << u"&lt;b&gt;"_s + a + u"&lt;/b&gt;&lt;img src=x&gt;"_s;
        QTest::newRow("quote ends the address")
            << u"https://ex.ro/a\"onclick=\"x"_s << a + u"&quot;onclick=&quot;x"_s;
        QTest::newRow("javascript scheme") << u"javascript:alert(1)"_s << QString();
        QTest::newRow("javascript around http") << u"javascript:http://ex.ro"_s << QString();
        QTest::newRow("file scheme") << u"file:///etc/passwd"_s << QString();
        QTest::newRow("glued to a word") << u"xhttps://ex.ro"_s << QString();
        QTest::newRow("scheme alone") << u"https:// nimic"_s << QString();
        QTest::newRow("spaces and lines kept")
            << u"  a  b\nhttps://ex.ro/a"_s << u"&nbsp;&nbsp;a &nbsp;b<br>"_s + a;
        QTest::newRow("two addresses") << u"https://ex.ro/a http://b.ro"_s
                                       << a + u" \u2066<a href=\"http://b.ro\">http://b.ro</a>\u2069"_s;
    }
    void linkMarkup()
    {
        QFETCH(QString, text);
        QFETCH(QString, markup);
        QCOMPARE(links::markup(text), markup);
    }
    // The selectable form's HTML decodes entities in the address, so there it is escaped as well.
    void richLinkMarkup()
    {
        QCOMPARE(links::markup(u"<i> http://ex.ro/?a=1&b=2"_s, links::Format::Rich, QColor(0xC084FC)),
            u"&lt;i&gt; \u2066<a href=\"http://ex.ro/?a=1&amp;b=2\" style=\"color:#c084fc\">http://ex.ro/?a=1&amp;b=2</a>\u2069"_s);
        QCOMPARE(links::markup(u"fără adrese"_s, links::Format::Rich, QColor(0xC084FC)), QString());
    }
    // In a real timeline: a link in a message and in a reply preview opens in the browser on a click,
    // text without an address stays plain, and the right-click menu copies the address.
    void linksInTheTimeline()
    {
        QJsonArray messages;
        messages.append(message(1, 7, u"https://ex.ro/a?x=1&y=2 aici"_s));
        messages.append(message(2, 7, u"<b>bold</b> javascript:alert(1)"_s));
        QJsonObject reply = message(3, 7, u"răspuns"_s);
        reply.insert(u"reply_author"_s, u"bob"_s);
        reply.insert(u"reply_preview"_s, u"http://citat.ro/p ceva"_s);
        messages.append(reply);
        fx->svc->on("GET", u"/group/r/history"_s, page(messages));
        RoomView rv(u"r"_s, { 600, 640 });
        settled(rv);

        QQuickItem *plain = rv.withText(u"bodyText"_s, u"<b>bold</b> javascript:alert(1)"_s);
        QVERIFY(plain);
        QCOMPARE(plain->property("textFormat").toInt(), int(Qt::PlainText));

        QQuickItem *linked = rv.withText(u"bodyText"_s, u"https://ex.ro/a?x=1&y=2 aici"_s);
        QVERIFY(linked);
        QCOMPARE(linked->property("textFormat").toInt(), int(Qt::RichText));
        // Drawn as plain Text until the pointer comes: a click there opens the address.
        QQuickItem *drawn = linked->childItems().value(0);
        const QPoint onLink = linkPoint(drawn, u"https://ex.ro/a?x=1&y=2"_s);
        QVERIFY(!onLink.isNull());
        QCOMPARE(linksIn(drawn), QSet<QString> { u"https://ex.ro/a?x=1&y=2"_s });
        QTest::mouseClick(&rv.view, Qt::LeftButton, {}, onLink);
        QTRY_COMPARE(urls.opened.size(), 1);
        QCOMPARE(urls.opened.at(0), QUrl(u"https://ex.ro/a?x=1&y=2"_s));
        // Hovered, the selectable form is on top: it opens the address too, and shows it.
        QTest::mouseMove(&rv.view, onLink + QPoint(1, 0));
        QTest::mouseMove(&rv.view, onLink);
        QQuickItem *edit = nullptr;
        QTRY_VERIFY((edit = rv.items(u"selectionEdit"_s).value(0)));
        QTRY_COMPARE(edit->property("hoveredLink").toString(), u"https://ex.ro/a?x=1&y=2"_s);
        QTest::mouseClick(&rv.view, Qt::LeftButton, {}, onLink);
        QTRY_COMPARE(urls.opened.size(), 2);
        QCOMPARE(urls.opened.at(1), QUrl(u"https://ex.ro/a?x=1&y=2"_s));

        QTest::mouseClick(&rv.view, Qt::RightButton, {}, onLink);
        QQuickItem *copyLink = nullptr;
        QTRY_VERIFY((copyLink = rv.item(u"copyLinkItem"_s)) && copyLink->height() > 0);
        rv.click(copyLink);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), u"https://ex.ro/a?x=1&y=2"_s);

        QQuickItem *quote = rv.item(u"replyPreview"_s);
        QVERIFY(quote);
        QCOMPARE(quote->property("textFormat").toInt(), int(Qt::RichText));
        const QPoint onQuoted = linkPoint(quote, u"http://citat.ro/p"_s);
        QVERIFY(!onQuoted.isNull());
        QTest::mouseClick(&rv.view, Qt::LeftButton, {}, onQuoted);
        QTRY_COMPARE(urls.opened.size(), 3);
        QCOMPARE(urls.opened.at(2), QUrl(u"http://citat.ro/p"_s));
    }
    // Emoji runs, with what joins or modifies them; the text font's own characters stay outside.
    void emojiRuns_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("runs");
        QTest::newRow("none") << u"salut, ce faceți? — bine…"_s << QStringList();
        QTest::newRow("a face the text font has") << u"inimă ❤️ aici"_s << QStringList { u"❤️"_s };
        QTest::newRow("beside one it lacks") << u"☀️🔥!"_s << QStringList { u"☀️🔥"_s };
        QTest::newRow("presentation selector") << u"❤️ ok"_s << QStringList { u"❤️"_s };
        QTest::newRow("text presentation asked") << u"❤︎ ok"_s << QStringList();
        QTest::newRow("joined family, skin tone")
            << u"a👨‍👩‍👧 b👍🏽"_s << QStringList { u"👨‍👩‍👧"_s, u"👍🏽"_s };
        QTest::newRow("keycap and flag") << u"1️⃣ 🇷🇴 2"_s << QStringList { u"1️⃣"_s, u"🇷🇴"_s };
        QTest::newRow("a lone joiner") << u"a\u200Db"_s << QStringList();
    }
    void emojiRuns()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, runs);
        QStringList found;
        for (const emoji::Run &run : emoji::runs(text))
            found << text.mid(run.start, run.length);
        QCOMPARE(found, runs);
    }
    // In the rich markup the emoji take the colour font, inside text that stays escaped; the styled markup
    // (which cannot name a font) is unchanged, and a text without address or emoji needs no markup at all.
    void emojiMarkup()
    {
        const QString span = u"<span style=\"font-family:'Noto Color Emoji'\">"_s;
        QCOMPARE(links::markup(u"<b>❤️</b> & ☺️"_s, links::Format::Rich),
            u"&lt;b&gt;"_s + span + u"❤️</span>&lt;/b&gt; &amp; "_s + span + u"☺️</span>"_s);
        QCOMPARE(links::markup(u"☀️ https://ex.ro ☀️"_s, links::Format::Rich),
            span + u"☀️</span> \u2066<a href=\"https://ex.ro\">https://ex.ro</a>\u2069 "_s + span
                + u"☀️</span>"_s);
        QCOMPARE(links::markup(u"❤️\n  ❤️"_s, links::Format::Rich),
            span + u"❤️</span><br>&nbsp;&nbsp;"_s + span + u"❤️</span>"_s);
        QCOMPARE(links::markup(u"❤ ☺"_s), QString());
        QCOMPARE(links::markup(u"mesaj simplu"_s, links::Format::Rich), QString());
    }
    // Drawn for real: the emoji the text font has in black and white come out in colour, in a message line
    // and in the composer; a line without emoji stays plain text.
    void colourEmojiOnScreen()
    {
        const QString withEmoji = u"inimă ❤️ și\nsoare ☀️"_s;
        QJsonArray messages;
        messages.append(message(1, 7, withEmoji));
        messages.append(message(2, 7, u"fără nimic\ndoar text"_s));
        fx->svc->on("GET", u"/group/r/history"_s, page(messages));
        RoomView rv(u"r"_s, { 600, 400 });
        settled(rv);

        // Pixels far from grey: the texts' own colours are greys, and the accent is kept out of the way.
        const auto colouredPixels = [&](QQuickItem *item) {
            const QImage shot = rv.view.grabWindow();
            const QRect area = item->mapRectToScene(item->boundingRect()).toAlignedRect() & shot.rect();
            int n = 0;
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x) {
                    const QColor c = shot.pixelColor(x, y);
                    n += std::max({ c.red(), c.green(), c.blue() })
                            - std::min({ c.red(), c.green(), c.blue() })
                        > 100;
                }
            }
            return n;
        };

        QQuickItem *plain = rv.withText(u"bodyText"_s, u"fără nimic\ndoar text"_s);
        QVERIFY(plain);
        QCOMPARE(plain->property("textFormat").toInt(), int(Qt::PlainText));
        QQuickItem *line = rv.withText(u"bodyText"_s, withEmoji);
        QVERIFY(line);
        QCOMPARE(line->property("textFormat").toInt(), int(Qt::RichText));
        QVERIFY2(colouredPixels(line) > 30, qPrintable(QString::number(colouredPixels(line))));
        QCOMPARE(colouredPixels(plain), 0);
        // Spaced as plain lines are, and as its selectable form laid over it on hover.
        QVERIFY2(qAbs(line->height() - plain->height()) < 1,
            qPrintable(u"%1 %2"_s.arg(line->height()).arg(plain->height())));
        QTest::mouseMove(&rv.view, line->mapToScene(QPointF(line->width() - 5, 5)).toPoint());
        QQuickItem *edit = nullptr;
        QTRY_VERIFY((edit = rv.item(u"selectionEdit"_s)));
        QVERIFY2(qAbs(edit->height() - line->height()) < 1,
            qPrintable(u"%1 %2"_s.arg(edit->height()).arg(line->height())));
        QVERIFY(colouredPixels(edit) > 30);
        QTest::mouseMove(&rv.view, QPoint(2, 2));

        field(rv)->setProperty("text", u"și ❤️ aici"_s);
        // The caret (in the accent colour) out of the picture.
        rv.timeline()->forceActiveFocus();
        QVERIFY2(colouredPixels(field(rv)) > 30, qPrintable(QString::number(colouredPixels(field(rv)))));
        QCOMPARE(fieldText(rv), u"și ❤️ aici"_s);
    }
    // A quoted message without a usable author reads from the separator on.
    void replyPreviewWithoutAuthor_data()
    {
        QTest::addColumn<QJsonValue>("author");
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("null") << QJsonValue(QJsonValue::Null);
    }
    void replyPreviewWithoutAuthor()
    {
        QFETCH(QJsonValue, author);
        QJsonObject m = message(1);
        m.insert(u"reply_preview"_s, u"citat"_s);
        if (!author.isUndefined())
            m.insert(u"reply_author"_s, author);
        fx->svc->on("GET", u"/group/r/history"_s, page({ m }));
        RoomView rv;
        QTRY_VERIFY(rv.state->listening());
        QTRY_VERIFY(rv.withText(u"replyPreview"_s, u": citat"_s));
    }
};

QTEST_MAIN(RoomTextTest)
#include "tst_room_text.moc"
