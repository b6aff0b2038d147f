#include "drafts.h"
#include "emojitext.h"
#include "links.h"
#include "readpositions.h"
#include "roomfixture.h"
#include "roomview.h"

#include <QBuffer>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Zav_RoomPlugin)
Q_IMPORT_QML_PLUGIN(Zav_UiPlugin)

using namespace zav;
using namespace zav::test;
using namespace Qt::Literals::StringLiterals;

// Catches what Qt.openUrlExternally hands to the system, so a click on a link opens nothing for real.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};

namespace {

// Text.StyledText, which Qt::TextFormat does not name.
constexpr int kStyledText = 4;

QJsonObject photo(qint64 id, const QString &path)
{
    QJsonObject m = message(id);
    m.remove(u"content"_s);
    m.insert(u"image_path"_s, path);
    return m;
}

} // namespace

class RoomFeaturesTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<RoomFixture> fx;
    UrlCatcher urls;

    // Pages of `count` records; a request for older history gets the 60 before `first`, down to id 1.
    void serve(qint64 first, int count)
    {
        fx->svc->on("GET", u"/group/r/history"_s, [first, count](const Recorded &r) {
            if (r.query.isEmpty())
                return page(records(first, count));
            const qint64 before = r.query.section(u"before="_s, 1).section(u'&', 0, 0).toLongLong();
            const qint64 from = std::max<qint64>(1, before - 60);
            return page(records(from, int(before - from)));
        });
    }

    static QQuickItem *field(RoomView &rv) { return rv.item(u"field"_s); }

    // The view has settled at its end after the first load (the jump is repeated after the first frame).
    static void settled(RoomView &rv)
    {
        QTRY_VERIFY(rv.state->listening());
        QTRY_VERIFY(rv.timeline()->isVisible());
        rv.view.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&rv.view));
        QTRY_VERIFY(distanceToEnd(rv) < 2);
        // Through the frames after it, which lay out the rows' real heights, the end is kept.
        rv.frames(2);
        QTRY_VERIFY(distanceToEnd(rv) < 2);
    }

    static double distanceToEnd(RoomView &rv)
    {
        QQuickItem *l = rv.timeline();
        return l->property("originY").toDouble() + l->property("contentHeight").toDouble()
            - l->property("contentY").toDouble() - l->height();
    }

    // Every link under any point of `text` (a Text item).
    static QSet<QString> linksIn(QQuickItem *text)
    {
        QSet<QString> found;
        for (double y = 2; y < text->height(); y += 4) {
            for (double x = 1; x < text->width(); x += 3) {
                QString link;
                QMetaObject::invokeMethod(
                    text, "linkAt", Q_RETURN_ARG(QString, link), Q_ARG(qreal, x), Q_ARG(qreal, y));
                if (!link.isEmpty())
                    found.insert(link);
            }
        }
        return found;
    }

    // A point of `text` (a Text item) over a link to `address`, in window coordinates; null when none is.
    static QPoint linkPoint(QQuickItem *text, const QString &address)
    {
        for (double y = 4; y < text->height(); y += 6) {
            for (double x = 1; x < text->width(); x += 3) {
                QString link;
                QMetaObject::invokeMethod(
                    text, "linkAt", Q_RETURN_ARG(QString, link), Q_ARG(qreal, x), Q_ARG(qreal, y));
                if (link == address)
                    return text->mapToScene(QPointF(x, y)).toPoint();
            }
        }
        return {};
    }

    static QString fieldText(RoomView &rv) { return field(rv)->property("text").toString(); }

    static QString countText(RoomView &rv)
    {
        QQuickItem *count = rv.item(u"jumpCountText"_s);
        return count ? count->property("text").toString() : QString();
    }

    void push(qint64 first, int n)
    {
        for (int i = 0; i < n; ++i)
            fx->svc->pushText(messageFrame(first + i));
    }

    void typeInto(RoomView &rv, const QString &text)
    {
        QQuickItem *f = field(rv);
        f->forceActiveFocus();
        for (const QChar c : text)
            QTest::keyClick(&rv.view, c.toLatin1());
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QDesktopServices::setUrlHandler(u"http"_s, &urls, "open");
        QDesktopServices::setUrlHandler(u"https"_s, &urls, "open");
    }
    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(u"http"_s);
        QDesktopServices::unsetUrlHandler(u"https"_s);
    }
    void init()
    {
        fx = std::make_unique<RoomFixture>();
        // Every case opens its rooms as never opened before: a position kept by an earlier case would open
        // them at a "new messages" line and page back to it.
        Drafts::instance().forgetAll();
        ReadPositions::instance().forgetAll();
        urls.opened.clear();
    }
    void cleanup()
    {
        Drafts::instance().forgetAll();
        ReadPositions::instance().forgetAll();
        fx.reset();
    }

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

    // The text and the reply target survive a room switch; the text alone survives a restart, for the
    // same user only; a sent message takes its draft away.
    void draftsPerRoom()
    {
        fx->svc->on("GET", u"/group/q/history"_s, page(records(500, 3)));
        fx->svc->on("POST", u"/group/q/pings/seen"_s, Reply::json(200, "{}"));
        serve(1, 5);
        {
            RoomView rv;
            settled(rv);
            typeInto(rv, u"ciorna mea"_s);
            rv.click(rv.items(u"replyButton"_s).last());
            QTRY_VERIFY(rv.state->composer()->hasReplyTo());
        }
        {
            RoomView other(u"q"_s);
            QTRY_VERIFY(!other.state->loading());
            QCOMPARE(fieldText(other), QString());
            typeInto(other, u"alta"_s);
        }
        const QString file = Drafts::fileOf(5);
        {
            RoomView rv;
            QTRY_VERIFY(!rv.state->loading());
            QCOMPARE(fieldText(rv), u"ciorna mea"_s);
            QCOMPARE(field(rv)->property("cursorPosition").toInt(), 10);
            QVERIFY(rv.state->composer()->hasReplyTo());
            QCOMPARE(rv.state->composer()->replyLabel(), u"răspunzi lui bob"_s);
            // Written a moment after typing stops, for the owner's eyes only.
            QTRY_VERIFY(QFile::exists(file));
        }
        // Owner bits only: nothing for the group or others.
        QCOMPARE(int(QFile::permissions(file) & 0x7777), 0x6000 | 0x0600);
        QCOMPARE(int(QFileInfo(Drafts::directory()).permissions() & 0x7777), 0x7000 | 0x0700);

        // A restart: nothing held, the text read back, the reply target gone with the running program.
        Drafts::instance().dropHeld();
        {
            RoomView rv;
            settled(rv);
            QCOMPARE(fieldText(rv), u"ciorna mea"_s);
            QVERIFY(!rv.state->composer()->hasReplyTo());
            QVERIFY(!rv.item(u"replyBar"_s));
        }
        // Another user on this computer sees none of it.
        Api::setSession(u"tok2"_s, 6, u"ion"_s);
        {
            RoomView rv;
            QTRY_VERIFY(!rv.state->loading());
            QCOMPARE(fieldText(rv), QString());
        }
        Api::setSession(u"tok"_s, 5, u"ana"_s);
        {
            fx->svc->on("POST", u"/group/r/post"_s, Reply::json(200, "{}"));
            RoomView rv;
            settled(rv);
            QCOMPARE(fieldText(rv), u"ciorna mea"_s);
            field(rv)->forceActiveFocus();
            QTest::keyClick(&rv.view, Qt::Key_Return);
            QTRY_COMPARE(fieldText(rv), QString());
        }
        QCOMPARE(Drafts::instance().draft(u"r"_s).text, QString());
        QCOMPARE(Drafts::instance().draft(u"q"_s).text, u"alta"_s);
        Drafts::instance().dropHeld();
        QCOMPARE(Drafts::instance().draft(u"r"_s).text, QString());
        QCOMPARE(Drafts::instance().draft(u"q"_s).text, u"alta"_s);
    }

    // The button shows away from the end, counts live messages arriving meanwhile, and goes with its
    // count on a click or on reaching the end by scrolling.
    void jumpToLatest()
    {
        serve(1, 59);
        RoomView rv;
        settled(rv);
        QQuickItem *list = rv.timeline();
        QVERIFY(!rv.item(u"jumpButton"_s));
        push(100, 2);
        QTRY_COMPARE(rv.state->model()->messages().size(), 61);
        QTRY_VERIFY(distanceToEnd(rv) < 2);
        QVERIFY(!rv.item(u"jumpButton"_s));

        rv.home();
        QTRY_VERIFY(rv.item(u"jumpButton"_s));
        QVERIFY(!rv.item(u"jumpCount"_s));
        push(200, 3);
        QTRY_COMPARE(countText(rv), u"3"_s);
        push(300, 97);
        QTRY_COMPARE(countText(rv), u"99+"_s);
        // Still where the user left it.
        QVERIFY(distanceToEnd(rv) > list->height());

        rv.click(rv.item(u"jumpButton"_s));
        QTRY_VERIFY(distanceToEnd(rv) < 2);
        QVERIFY(!rv.item(u"jumpButton"_s));
        QVERIFY(!rv.item(u"jumpCount"_s));

        // Scrolling back down by hand clears the count as well.
        rv.home();
        QTRY_VERIFY(rv.item(u"jumpButton"_s));
        push(400, 2);
        QTRY_COMPARE(countText(rv), u"2"_s);
        rv.drag(-distanceToEnd(rv) - 10, 20);
        QTRY_VERIFY(!rv.item(u"jumpCount"_s));
        QTRY_VERIFY(!rv.item(u"jumpButton"_s));
    }

    // Esc clears the reply target and nothing else; Page Up / Down page the timeline with the focus kept
    // in the field, load older pages at the top, and clear the count at the end.
    void keyboard()
    {
        serve(1001, 60);
        RoomView rv;
        settled(rv);
        QQuickItem *list = rv.timeline();
        typeInto(rv, u"text"_s);
        rv.click(rv.items(u"replyButton"_s).last());
        QTRY_VERIFY(rv.state->composer()->hasReplyTo());
        field(rv)->forceActiveFocus();
        QTest::keyClick(&rv.view, Qt::Key_Escape);
        QVERIFY(!rv.state->composer()->hasReplyTo());
        QCOMPARE(fieldText(rv), u"text"_s);

        const double page = list->height();
        const double before = list->property("contentY").toDouble();
        QTest::keyClick(&rv.view, Qt::Key_PageUp);
        QVERIFY(qAbs(list->property("contentY").toDouble() - (before - page)) < 1);
        QVERIFY(field(rv)->hasActiveFocus());
        QCOMPARE(fieldText(rv), u"text"_s);
        QTest::keyClick(&rv.view, Qt::Key_PageDown);
        QTRY_VERIFY2(distanceToEnd(rv) < 2, qPrintable(u"%1 px from the end"_s.arg(distanceToEnd(rv))));

        // Paging up far enough asks for older history, as scrolling there by hand does: each key moves the
        // view at once, and the top asks at once.
        for (int i = 0; i < 200 && !rv.state->loadingMore() && rv.state->model()->count() == 60; ++i)
            QTest::keyClick(&rv.view, Qt::Key_PageUp);
        QTRY_COMPARE(rv.state->model()->messages().size(), 120);
        QVERIFY(field(rv)->hasActiveFocus());
        QTRY_VERIFY(rv.item(u"jumpButton"_s));
        push(5000, 1);
        QTRY_COMPARE(countText(rv), u"1"_s);
        for (int i = 0; i < 200 && distanceToEnd(rv) >= 2; ++i)
            QTest::keyClick(&rv.view, Qt::Key_PageDown);
        QTRY_VERIFY(!rv.item(u"jumpCount"_s));

        // End in the field keeps moving the caret and leaves the timeline where it is.
        rv.home();
        QTRY_VERIFY(rv.item(u"jumpButton"_s));
        field(rv)->forceActiveFocus();
        field(rv)->setProperty("cursorPosition", 0);
        QTest::keyClick(&rv.view, Qt::Key_End);
        QCOMPARE(field(rv)->property("cursorPosition").toInt(), 4);
        QVERIFY(distanceToEnd(rv) > list->height());
    }

    // As many Page Downs as Page Ups go back to the end and follow it again, also when the rows below were
    // dropped and built anew in between (the list places rows it has not built at a guess of their height,
    // wrong for rows of very different heights, so the end it reports moves as they are built), and when the
    // view grew in between (a reply preview closed, the window resized).
    void pagingBackReachesTheEnd_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("resize");
        QTest::addColumn<bool>("framesBetween");
        QTest::newRow("one page") << 1 << 0 << true;
        QTest::newRow("two pages") << 2 << 0 << true;
        QTest::newRow("one page, the view taller in between") << 1 << 23 << true;
        QTest::newRow("two pages, the view taller in between") << 2 << 23 << true;
        QTest::newRow("two pages, keys faster than frames") << 2 << 0 << false;
        QTest::newRow("three pages, keys faster than frames") << 3 << 0 << false;
    }
    void pagingBackReachesTheEnd()
    {
        QFETCH(int, pages);
        QFETCH(int, resize);
        QFETCH(bool, framesBetween);
        QJsonArray lines;
        for (int i = 0; i < 60; ++i) {
            // Every fourth message runs to many lines, the rest fit in one.
            const QString content = i % 4 == 0 ? u"cuvânt lung "_s.repeated(40) : u"scurt %1"_s.arg(i);
            lines.append(message(2001 + i, 7 + i % 2, content));
        }
        fx->svc->on("GET", u"/group/r/history"_s,
            [lines](const Recorded &r) { return page(r.query.isEmpty() ? lines : QJsonArray()); });
        RoomView rv;
        settled(rv);
        field(rv)->forceActiveFocus();
        // A frame after each key drops the rows the move left behind; a key held down on a busy machine
        // repeats faster than frames are drawn.
        const auto press = [&](Qt::Key key) {
            for (int i = 0; i < pages; ++i) {
                QTest::keyClick(&rv.view, key);
                if (framesBetween || i == pages - 1)
                    rv.frames(1);
            }
        };
        const double atEnd = rv.timeline()->property("contentY").toDouble();
        press(Qt::Key_PageUp);
        // Measured by the move: the distance to the end is the list's guess while rows below are not built.
        QVERIFY2(
            std::abs(atEnd - rv.timeline()->property("contentY").toDouble() - rv.timeline()->height() * pages)
                < 1,
            qPrintable(rv.scrollState()));
        if (resize != 0) {
            const double height = rv.timeline()->height();
            rv.view.resize(rv.view.width(), rv.view.height() + resize);
            QTRY_COMPARE(rv.timeline()->height(), height + resize);
            rv.frames(1);
        }
        press(Qt::Key_PageDown);
        QVERIFY2(std::abs(distanceToEnd(rv)) < 2, qPrintable(rv.scrollState()));
        QVERIFY(!rv.item(u"jumpButton"_s));
        // Following again: a new message is brought into view.
        push(3000, 1);
        QTRY_COMPARE(rv.state->model()->count(), 61);
        rv.frames(2);
        QVERIFY2(std::abs(distanceToEnd(rv)) < 2, qPrintable(u"%1 px from the end"_s.arg(distanceToEnd(rv))));
    }

    // End with the focus on the timeline itself goes to the newest line and clears the count, however the
    // focus came there: a click on a blank part, a click on a message's text (whose row may since have gone),
    // or Tab.
    void endInTheTimeline()
    {
        serve(1, 59);
        RoomView rv;
        settled(rv);
        QQuickItem *list = rv.timeline();
        const auto scrolledBack = [&](int unseen) {
            rv.home();
            QTRY_VERIFY(rv.item(u"jumpButton"_s));
            push(1000 + unseen * 10, unseen);
            QTRY_COMPARE(countText(rv), QString::number(unseen));
        };
        const auto endGoesToTheEnd = [&](const char *how) {
            QVERIFY2(!field(rv)->hasActiveFocus(), how);
            QTest::keyClick(&rv.view, Qt::Key_End);
            QTRY_VERIFY2(distanceToEnd(rv) < 2, how);
            QTRY_VERIFY2(!rv.item(u"jumpCount"_s), how);
            QVERIFY2(!rv.item(u"jumpButton"_s), how);
        };

        // A click beside the text, from the field.
        scrolledBack(1);
        field(rv)->forceActiveFocus();
        QTest::mouseClick(
            &rv.view, Qt::LeftButton, {}, list->mapToScene(QPointF(3, list->height() / 2)).toPoint());
        endGoesToTheEnd("blank click");

        // A click on a message's text; the pointer then leaves, and End takes that row out of the view's
        // reach.
        scrolledBack(2);
        field(rv)->forceActiveFocus();
        const QPointer<QQuickItem> clicked = rv.items(u"bodyText"_s).value(3);
        const QString clickedText = clicked->property("text").toString();
        rv.click(clicked);
        QTest::mouseMove(&rv.view, QPoint(rv.view.width() - 2, 2));
        endGoesToTheEnd("text click");
        // Its row is gone, kept hidden for reuse, or drawing another record.
        QTRY_VERIFY(!clicked || !clicked->isVisible() || clicked->property("text").toString() != clickedText);
        scrolledBack(3);
        endGoesToTheEnd("after the row went");

        // Tab from the field into the timeline.
        scrolledBack(4);
        field(rv)->forceActiveFocus();
        for (int i = 0; i < 5 && !list->hasActiveFocus(); ++i)
            QTest::keyClick(&rv.view, Qt::Key_Tab);
        QVERIFY(list->hasActiveFocus());
        endGoesToTheEnd("tab");
    }

    // A click on a photo opens it over the window, fitted; Esc, a click beside it and the close button
    // close it; a photo that cannot be shown gets the line's fallback; the menu copies and saves the bytes.
    void photoViewer()
    {
        QImage big(1600, 1200, QImage::Format_RGB32);
        big.fill(Qt::darkCyan);
        QByteArray bytes;
        {
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            big.save(&buffer, "JPEG", 93);
        }
        fx->svc->on("GET", u"/group/r/history"_s, page({ photo(1, u"a.jpg"_s), photo(2, u"thin.png"_s) }));
        fx->svc->on("GET", u"/group/photo/a.jpg"_s, image(bytes));
        fx->svc->on("GET", u"/group/photo/thin.png"_s, image(png(2, 4000)));
        RoomView rv(u"r"_s, { 800, 600 });
        settled(rv);
        QQuickItem *line = nullptr;
        QTRY_VERIFY((line = rv.items(u"photo"_s).value(0)) && line->property("ready").toBool());

        // The viewer is open while its close button is shown.
        const auto viewer = [&] { return rv.item(u"viewerClose"_s) != nullptr; };
        const auto open = [&](QQuickItem *photoItem) {
            rv.click(photoItem);
            QTRY_VERIFY(viewer());
        };

        // Fitted into the window, proportions kept.
        open(line);
        QQuickItem *shown = nullptr;
        QTRY_VERIFY((shown = rv.items(u"viewerImage"_s).value(0)));
        QTRY_VERIFY(shown->width() > 0);
        QVERIFY(shown->width() <= 800 && shown->height() <= 600);
        QCOMPARE(qRound(shown->width() * 1200 / shown->height()), 1600);
        QTest::keyClick(&rv.view, Qt::Key_Escape);
        QTRY_VERIFY(!viewer());

        open(line);
        QQuickItem *backdrop = rv.item(u"viewerBackdrop"_s);
        QVERIFY(backdrop);
        QTest::mouseClick(
            &rv.view, Qt::LeftButton, {}, backdrop->mapToScene(QPointF(5, backdrop->height() / 2)).toPoint());
        QTRY_VERIFY(!viewer());
        open(line);
        // A click on the photo itself keeps it open.
        rv.click(rv.items(u"viewerImage"_s).value(0));
        rv.frames(2);
        QVERIFY(viewer());
        rv.click(rv.items(u"viewerClose"_s).value(0));
        QTRY_VERIFY(!viewer());

        // The menu in the viewer: the bytes saved are the bytes served, the clipboard gets the image.
        open(line);
        rv.click(rv.items(u"viewerImage"_s).value(0), Qt::RightButton);
        QQuickItem *save = nullptr;
        QTRY_VERIFY((save = rv.item(u"saveImageItem"_s)));
        QVERIFY(rv.item(u"copyImageItem"_s));
        QObject *menu = save->property("menu").value<QObject *>();
        QVERIFY(menu);
        QObject *file = menu->property("file").value<QObject *>();
        QVERIFY(file);
        QTemporaryDir dir;
        const QString target = dir.filePath(u"poza.jpg"_s);
        QSignalSpy saved(file, SIGNAL(saved()));
        QMetaObject::invokeMethod(file, "save", Q_ARG(QUrl, QUrl::fromLocalFile(target)));
        QTRY_COMPARE(saved.size(), 1);
        QFile written(target);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), bytes);
        QSignalSpy copied(file, SIGNAL(copied()));
        rv.click(rv.item(u"copyImageItem"_s));
        QTRY_COMPARE(copied.size(), 1);
        QCOMPARE(QGuiApplication::clipboard()->image().size(), QSize(1600, 1200));
        rv.click(rv.items(u"viewerClose"_s).value(0));
        QTRY_VERIFY(!viewer());

        // Proportions no photo has: the fallback, in the line and in the viewer.
        QQuickItem *thin = nullptr;
        QTRY_VERIFY((thin = rv.items(u"photo"_s).value(1)) && thin->property("failed").toBool());
        open(thin);
        QTRY_VERIFY(rv.item(u"viewerFallback"_s));
        QVERIFY(!rv.item(u"viewerImage"_s));
        QTest::keyClick(&rv.view, Qt::Key_Escape);
        QTRY_VERIFY(!viewer());
    }

    // The room is marked seen once for each time it is opened: not again when the live connection comes
    // back and the history is loaded again.
    void markSeenOncePerOpening()
    {
        fx->svc->on("GET", u"/group/r/history"_s, page(records(1, 3)));
        const auto seen = [this] { return fx->svc->requests(u"/group/r/pings/seen"_s).size(); };
        const auto loads = [this] { return fx->svc->requests(u"/group/r/history"_s).size(); };
        {
            RoomView rv;
            QTRY_VERIFY(rv.state->listening());
            QTRY_COMPARE(seen(), 1);
            const auto loaded = loads();
            fx->svc->abortSockets();
            QTRY_VERIFY(loads() > loaded);
            QTRY_VERIFY(rv.state->listening());
            QCOMPARE(seen(), 1);
        }
        RoomView again;
        QTRY_COMPARE(seen(), 2);
        QTRY_VERIFY(again.state->listening());
        QCOMPARE(seen(), 2);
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

    // Bytes that are no raster image are never decoded, whatever the service calls them: an SVG naming a
    // local image file (which Qt's SVG reader would embed) shows the fallback as a photo and as a sticker,
    // in the line and in the viewer.
    void svgIsNeverDecoded()
    {
        QTemporaryDir dir;
        const QString local = dir.filePath(u"local.png"_s);
        QVERIFY(QImage(40, 30, QImage::Format_RGB32).save(local, "PNG"));
        Reply svg;
        // Written without a double slash in one piece: moc would read it as a comment and find no class.
        const QByteArray http = "http:/"
                                "/www.w3.org/";
        svg.body = "<svg xmlns=\"" + http + "2000/svg\" xmlns:xlink=\"" + http
            + "1999/xlink\" width=\"400\" height=\"300\"><image xlink:href=\"" + local.toUtf8()
            + "\" x=\"0\" y=\"0\" width=\"400\" height=\"300\"/></svg>";
        svg.headers = { { "Content-Type", "image/png" } };
        QJsonObject sticker = message(2);
        sticker.remove(u"content"_s);
        sticker.insert(u"sticker"_s, u"s.png"_s);
        fx->svc->on("GET", u"/group/r/history"_s, page({ photo(1, u"a.png"_s), sticker }));
        fx->svc->on("GET", u"/group/photo/a.png"_s, svg);
        fx->svc->on("GET", u"/stickers/img/s.png"_s, svg);
        RoomView rv(u"r"_s, { 800, 600 });
        settled(rv);

        for (const QString &name : { u"photo"_s, u"sticker"_s }) {
            QQuickItem *body = nullptr;
            QTRY_VERIFY((body = rv.item(name)) && body->property("failed").toBool());
            QVERIFY(findItem(body, u"fallback"_s)->isVisible());
            QVERIFY(!findItem(body, u"image"_s)->isVisible());
            QCOMPARE(findItem(body, u"image"_s)->property("status").toInt(), 3); // Image.Error
        }
        QCOMPARE(fx->svc->requests(u"/stickers/img/s.png"_s).size(), 1);
        rv.click(rv.item(u"photo"_s));
        QTRY_VERIFY(rv.item(u"viewerFallback"_s));
        QVERIFY(!rv.item(u"viewerImage"_s));
    }

    // The viewer and the photo menu belong to the room, not to the photo's row: when the row goes (scrolled
    // out of the view's reach), an open viewer stays open and working, and so does a menu opened on the row.
    void photoViewerOutlivesItsRow()
    {
        QJsonArray history { photo(1, u"a.png"_s) };
        for (int i = 2; i <= 60; ++i)
            history.append(message(i));
        fx->svc->on("GET", u"/group/r/history"_s, page(history));
        const QByteArray bytes = png(300, 200);
        fx->svc->on("GET", u"/group/photo/a.png"_s, image(bytes));
        RoomView rv(u"r"_s, { 800, 600 });
        settled(rv);
        const auto rowGoes = [&](QPointer<QQuickItem> row) {
            // The owner's own move, as a live message near the end makes it: the viewer covers the timeline.
            rv.state->scroll()->toEnd();
            // Gone, or kept hidden for reuse (the only photo cannot come back in another record's row).
            QTRY_VERIFY(!row || !row->isVisible());
            QVERIFY(!rv.item(u"photo"_s));
        };
        // Scrolled to the top, where the photo's row is built again.
        const auto photoInView = [&](QPointer<QQuickItem> &line) {
            rv.home();
            QTRY_VERIFY((line = rv.item(u"photo"_s)) && line->property("ready").toBool());
        };

        QPointer<QQuickItem> line;
        photoInView(line);
        rv.click(line);
        QTRY_VERIFY(rv.item(u"viewerClose"_s));
        rowGoes(line);
        QQuickItem *shown = nullptr;
        QTRY_VERIFY((shown = rv.item(u"viewerImage"_s)) && shown->width() == 300);
        // Its menu saves the photo's bytes.
        rv.click(shown, Qt::RightButton);
        QQuickItem *save = nullptr;
        QTRY_VERIFY((save = rv.item(u"saveImageItem"_s)));
        QTemporaryDir dir;
        // Saves through the open menu's file, as "Salvează imaginea…" does, and checks the bytes written.
        const auto savesThePhoto = [&](const QString &name) {
            QObject *file = save->property("menu").value<QObject *>()->property("file").value<QObject *>();
            QSignalSpy saved(file, SIGNAL(saved()));
            QMetaObject::invokeMethod(file, "save", Q_ARG(QUrl, QUrl::fromLocalFile(dir.filePath(name))));
            QTRY_COMPARE(saved.size(), 1);
            QFile written(dir.filePath(name));
            QVERIFY(written.open(QIODevice::ReadOnly));
            QCOMPARE(written.readAll(), bytes);
        };
        savesThePhoto(u"1.png"_s);
        if (QTest::currentTestFailed())
            return;
        QTest::keyClick(&rv.view, Qt::Key_Escape);
        QTRY_VERIFY(!rv.item(u"saveImageItem"_s));
        QTest::keyClick(&rv.view, Qt::Key_Escape);
        QTRY_VERIFY(!rv.item(u"viewerClose"_s));

        // The menu opened on the row.
        photoInView(line);
        rv.click(line, Qt::RightButton);
        QTRY_VERIFY((save = rv.item(u"saveImageItem"_s)));
        rowGoes(line);
        QVERIFY(rv.item(u"saveImageItem"_s));
        savesThePhoto(u"2.png"_s);
    }

    // Photos at the end decode after the first jump and grow their rows: the view follows them to the end.
    void newestLineStaysInViewWhilePhotosDecode()
    {
        QJsonArray lines = records(1, 20);
        for (int i = 0; i < 3; ++i)
            lines.append(photo(21 + i, u"p%1.png"_s.arg(i)));
        fx->svc->on("GET", u"/group/r/history"_s, page(lines));
        for (int i = 0; i < 3; ++i) {
            Reply slow = image(png(1600, 1200));
            slow.delayMs = 300 + 200 * i;
            fx->svc->on("GET", u"/group/photo/p%1.png"_s.arg(i), slow);
        }
        RoomView rv(u"r"_s, { 800, 600 });
        settled(rv);
        QTRY_COMPARE(rv.items(u"photo"_s).size(), 3);
        for (QQuickItem *p : rv.items(u"photo"_s))
            QTRY_VERIFY(p->property("ready").toBool());
        QTRY_VERIFY(distanceToEnd(rv) < 2);
        rv.frames(2);
        QVERIFY(distanceToEnd(rv) < 2);
    }

    // A room opens at its end and stays there while its photos come in one by one, each row growing from
    // its placeholder to the photo's height. The rows first built at the top ask for their photos and are
    // dropped before those answer: the photos of the rows in view load all the same.
    void photosArrivingLateKeepTheEnd()
    {
        QJsonArray messages;
        for (int id = 1; id <= 30; ++id) {
            QJsonObject m = message(id, 7, u"rândul %1"_s.arg(id));
            if (id % 3 == 0) {
                const QString path = u"p%1.png"_s.arg(id);
                m.insert("image_path"_L1, path);
                Reply late = image(png(300, 600));
                late.delayMs = 100 + id * 20;
                fx->svc->on("GET", u"/group/photo/"_s + path, late);
            }
            messages.append(m);
        }
        fx->svc->on("GET", u"/group/r/history"_s, page(messages));
        RoomView rv;
        QTRY_VERIFY(rv.state->listening());
        // Every photo row in view shows its photo, at the photo's proportions (260 wide, 520 tall).
        const auto loaded = [&rv] {
            const auto photos = rv.items(u"photo"_s);
            return !photos.isEmpty() && rv.items(u"image"_s).size() == photos.size();
        };
        QTRY_VERIFY_WITH_TIMEOUT(loaded(), 10000);
        QCOMPARE(rv.item(u"image"_s)->height(), 520.0);
        QTRY_VERIFY2(distanceToEnd(rv) < 2, qPrintable(QString::number(distanceToEnd(rv))));
        QQuickItem *last = rv.withText(u"bodyText"_s, u"rândul 29"_s);
        QVERIFY(last && last->isVisible());
        QVERIFY(!rv.item(u"jumpButton"_s));
    }

    // At the newest line the view stays there through a resize and a composer growing to four lines; a
    // view scrolled back keeps its first visible message where it was.
    void newestLineStaysInView()
    {
        QJsonArray long_;
        for (int i = 0; i < 40; ++i)
            long_.append(
                message(i + 1, 7, u"un mesaj ceva mai lung, ca să se rupă pe mai multe rânduri %1"_s.arg(i)));
        fx->svc->on("GET", u"/group/r/history"_s, page(long_));
        RoomView rv(u"r"_s, { 1100, 720 });
        settled(rv);
        rv.view.resize(560, 420);
        QTRY_VERIFY(rv.timeline()->width() < 600);
        rv.frames(2);
        QVERIFY(distanceToEnd(rv) < 2);

        const double before = rv.timeline()->height();
        field(rv)->forceActiveFocus();
        QTest::keyClick(&rv.view, 'a');
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(&rv.view, Qt::Key_Return, Qt::ShiftModifier);
            QTest::keyClick(&rv.view, 'b');
        }
        QTRY_VERIFY(rv.timeline()->height() < before - 40);
        rv.frames(2);
        QVERIFY(distanceToEnd(rv) < 2);

        // Scrolled back: the first message in view stays put through a resize.
        QQuickItem *list = rv.timeline();
        rv.drag(600, 20);
        QQuickItem *first = nullptr;
        double firstY = 1e9;
        for (auto *t : rv.items(u"bodyText"_s)) {
            const double y = rv.sceneY(t);
            if (y >= rv.sceneY(list) && y < firstY) {
                firstY = y;
                first = t;
            }
        }
        QVERIFY(first);
        const QString text = first->property("text").toString();
        rv.view.resize(560, 380);
        QTRY_VERIFY(list->height() < 300);
        rv.frames(2);
        QQuickItem *after = rv.withText(u"bodyText"_s, text);
        QVERIFY(after);
        QVERIFY2(qAbs(rv.sceneY(after) - firstY) < 1.0,
            qPrintable(u"%1 -> %2"_s.arg(firstY).arg(rv.sceneY(after))));
        QVERIFY(distanceToEnd(rv) > 100);
    }
};

QTEST_MAIN(RoomFeaturesTest)
#include "tst_room_features.moc"
