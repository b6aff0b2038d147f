// What another member's text can make the client do: links that open only what they show, text items that
// never read a member's raw text as markup, and emoji that take the colour font only when they are emoji.
#include "emojitext.h"
#include "links.h"
#include "qmlhost.h"

#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QMetaProperty>
#include <QQuickTextDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextBlock>
#include <QTextDocument>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <array>

Q_IMPORT_QML_PLUGIN(Zav_RoomPlugin)
Q_IMPORT_QML_PLUGIN(Zav_UiPlugin)

using namespace zav;
using namespace zav::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// The three text items that show a member's text, side by side, fed from one property.
constexpr auto kItems = R"(
import QtQuick
import Zav.Room.Text
Column {
    property string message
    property string markup
    width: 2400
    ReplyPreview { width: parent.width; text: parent.message }
    SelectableText { objectName: "body"; width: parent.width; text: parent.message }
    SelectionEdit { objectName: "edit"; width: parent.width; source: parent.message }
}
)";

// A row as the timeline feeds it: text and markup arrive as two bindings.
constexpr auto kRow = R"(
import QtQuick
import Zav.Room.Text
Column {
    width: 800
    SelectableText { objectName: "body"; width: parent.width }
    ReplyPreview { objectName: "reply"; width: parent.width }
}
)";

struct Anchor
{
    QString shown;
    QString target;
};

// The anchors of a laid-out rich document, with what each shows.
QList<Anchor> anchorsOf(QTextDocument *doc)
{
    QList<Anchor> found;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (!f.charFormat().isAnchor())
                continue;
            const QString href = f.charFormat().anchorHref();
            if (!found.isEmpty() && found.last().target == href && found.last().shown.size() < 4096)
                found.last().shown += f.text();
            else
                found.append({ f.text(), href });
        }
    }
    return found;
}

// Every link under any point of a Text item.
QSet<QString> linksIn(QQuickItem *text)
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

QPoint linkPoint(QQuickItem *text, const QString &target)
{
    for (double y = 2; y < text->height(); y += 4) {
        for (double x = 1; x < text->width(); x += 3) {
            QString link;
            QMetaObject::invokeMethod(
                text, "linkAt", Q_RETURN_ARG(QString, link), Q_ARG(qreal, x), Q_ARG(qreal, y));
            if (link == target)
                return text->mapToScene(QPointF(x, y)).toPoint();
        }
    }
    return {};
}

// Whether `target` leads where `shown` says: the same characters once percent-decoded, except a host that
// is shown in Latin letters and targeted in its ACE form.
bool leadsTo(const QString &target, const QString &written)
{
    const QString decoded = QUrl::fromPercentEncoding(target.toUtf8());
    const QString shown = QUrl::fromPercentEncoding(written.toUtf8());
    if (decoded == shown)
        return true;
    qsizetype head = 0;
    while (head < decoded.size() && head < shown.size() && decoded.at(head) == shown.at(head))
        ++head;
    qsizetype tail = 0;
    while (tail < decoded.size() - head && tail < shown.size() - head
        && decoded.at(decoded.size() - 1 - tail) == shown.at(shown.size() - 1 - tail))
        ++tail;
    // The difference is exactly a whole host.
    while (head > 0 && decoded.at(head - 1) != u'/' && decoded.at(head - 1) != u'@')
        --head;
    const QString shownHost = shown.mid(head, shown.size() - tail - head).section(u'/', 0, 0);
    const QString targetHost = decoded.mid(head, decoded.size() - tail - head).section(u'/', 0, 0);
    return !shownHost.isEmpty() && QUrl::toAce(shownHost) == targetHost.toLatin1();
}

bool webScheme(const QString &target)
{
    const QUrl url(target);
    return url.isValid() && (url.scheme() == "http"_L1 || url.scheme() == "https"_L1)
        && !url.host().isEmpty();
}

// Records every moment a text item holds a member's raw markup (an <img> tag) in a format that reads
// markup: checked on each change of its text or format, not only once the bindings have settled.
class FormatWatch : public QObject
{
    Q_OBJECT
public:
    FormatWatch(QQuickItem *item, QStringList &seen)
        : QObject(item)
        , m_item(item)
        , m_seen(seen)
    {
        const QMetaObject *meta = item->metaObject();
        const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("check()"));
        for (const char *name : { "text", "textFormat" })
            connect(item, meta->property(meta->indexOfProperty(name)).notifySignal(), this, slot);
    }

public slots:
    void check()
    {
        const QString text = m_item->property("text").toString();
        if (m_item->property("textFormat").toInt() != Qt::PlainText && text.contains(u"<img"_s))
            m_seen << u"%1 as %2: %3"_s.arg(QString::fromLatin1(m_item->metaObject()->className()))
                          .arg(m_item->property("textFormat").toInt())
                          .arg(text.left(60));
    }

private:
    QQuickItem *m_item;
    QStringList &m_seen;
};

// Watches every Text and TextEdit under `root` not watched yet.
void watchFormats(QQuickItem *root, QStringList &seen)
{
    for (QQuickItem *item : root->childItems()) {
        watchFormats(item, seen);
        bool textItem = false;
        for (const QMetaObject *m = item->metaObject(); m; m = m->superClass())
            textItem = textItem || qstrcmp(m->className(), "QQuickText") == 0
                || qstrcmp(m->className(), "QQuickTextEdit") == 0;
        if (textItem && !item->findChild<FormatWatch *>(QString(), Qt::FindDirectChildrenOnly))
            new FormatWatch(item, seen);
    }
}

QQuickItem *named(QQuickItem *root, const QString &name)
{
    return QmlHost::shownUnder(root, name).value(0);
}

} // namespace

class RoomTrustTest : public QObject
{
    Q_OBJECT

    QList<QUrl> opened;

private slots:
    void initTestCase()
    {
        links::setOpener([this](const QUrl &url) { opened << url; });
    }
    void cleanupTestCase() { links::setOpener({}); }
    void init() { opened.clear(); }

    // Hostile addresses laid out by the real text items, in both markups: every anchor leads where its
    // text says, and only to http(s); a click hands the opener exactly that.
    void hostileAddresses_data()
    {
        QTest::addColumn<QString>("text");
        // What the anchors show, in order.
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("quote then href")
            << u"https://www.youtube.com/watch?v=x'href='smb://203.0.113.9/share/x"_s
            << QStringList { u"https://www.youtube.com/watch?v=x"_s };
        QTest::newRow("double quote then href")
            << u"https://ex.ro/a\"href=\"file:///etc/passwd"_s << QStringList { u"https://ex.ro/a"_s };
        QTest::newRow("typographic quotes") << u"https://ex.ro/a‘href=’javascript:alert(1)’ «https://b.ro»"_s
                                            << QStringList { u"https://ex.ro/a"_s, u"https://b.ro"_s };
        QTest::newRow("other schemes") << u"file:///etc/passwd javascript:alert(1) data:text/html,<b>x</b> "
                                          u"smb://203.0.113.9/x javascript:http://ex.ro"_s
                                       << QStringList();
        QTest::newRow("angle brackets") << u"<https://ex.ro/a><img src=x>https://ex.ro/b<a href=x>"_s
                                        << QStringList { u"https://ex.ro/a"_s, u"https://ex.ro/b"_s };
        QTest::newRow("encoded quote kept")
            << u"https://ex.ro/%27href=%27smb:x"_s << QStringList { u"https://ex.ro/%27href=%27smb:x"_s };
        QTest::newRow("entities and query") << u"https://ex.ro/?a=1&b=&lt;x&gt;&amp;c=2"_s
                                            << QStringList { u"https://ex.ro/?a=1&b=&lt;x&gt;&amp;c=2"_s };
        QTest::newRow("right-to-left override before")
            << u"\u202Ehttps://evil.example/#moc.knab.www//:sptth"_s
            << QStringList { u"https://evil.example/#moc.knab.www//:sptth"_s };
        QTest::newRow("bidi controls inside")
            << u"https://ex.ro/a\u202Egnp.exe https://ex.ro/b\u2066c\u200Fd"_s
            << QStringList { u"https://ex.ro/a"_s, u"https://ex.ro/b"_s };
        QTest::newRow("Cyrillic look-alikes")
            << u"https://gооgle.com/login"_s << QStringList { u"https://xn--ggle-55da.com/login"_s };
        QTest::newRow("whole Cyrillic host")
            << u"http://аррӏе.com/"_s << QStringList { u"http://xn--80ak6aa92e.com/"_s };
        QTest::newRow("Romanian host stays")
            << u"https://știri.ro/ș"_s << QStringList { u"https://știri.ro/ș"_s };
        QTest::newRow("brackets, braces, backslash")
            << u"(https://ex.ro/W_(x){y}|^`z) https://ex.ro/a\\evil.ro"_s
            << QStringList { u"https://ex.ro/W_(x){y}|^"_s, u"https://ex.ro/a"_s };
        QTest::newRow("emoji and spaces in path")
            << u"https://ex.ro/😀\u00A0x"_s << QStringList { u"https://ex.ro/😀"_s };
    }
    void hostileAddresses()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, shown);
        QmlHost host;
        QQuickItem *root = host.showInline(kItems, { { u"message"_s, text } }, { 2400, 300 });

        // The rich form, checked in its document: each anchor's text and target.
        auto *edit = named(root, u"edit"_s);
        QTextDocument *doc = edit->property("textDocument").value<QQuickTextDocument *>()->textDocument();
        QStringList shownThere;
        QSet<QString> targets;
        for (const Anchor &a : anchorsOf(doc)) {
            shownThere << a.shown;
            targets << a.target;
            QVERIFY2(webScheme(a.target), qPrintable(a.target));
            QVERIFY2(leadsTo(a.target, a.shown), qPrintable(a.target + u" shown as "_s + a.shown));
        }
        QCOMPARE(shownThere, shown);

        // The styled form (the reply preview) and the drawn rich form (the message body) lay out the same
        // targets, and a click on each opens exactly it.
        QQuickItem *reply = named(root, u"replyPreview"_s);
        QQuickItem *body = named(root, u"markedText"_s);
        QCOMPARE(linksIn(reply), targets);
        QCOMPARE(body ? linksIn(body) : QSet<QString>(), targets);
        for (const QString &target : std::as_const(targets)) {
            opened.clear();
            QTest::mouseClick(&host.view, Qt::LeftButton, {}, linkPoint(reply, target));
            QTRY_COMPARE(opened.size(), 1);
            QCOMPARE(opened.at(0), QUrl(target));
        }
    }

    // Only http and https, with a host, reach the browser, whatever a text item hands on.
    void openerRefuses()
    {
        for (const QString &link :
            { u"smb://203.0.113.9/share/x"_s, u"file:///etc/passwd"_s, u"javascript:alert(1)"_s,
                u"data:text/html,<b>x</b>"_s, u"HTTPS:"_s, u"http:///x"_s, u"ftp://ex.ro"_s, u""_s })
            Links::open(link);
        QVERIFY(opened.isEmpty());
        Links::open(u"https://ex.ro/a%27b"_s);
        Links::open(u"http://ex.ro"_s);
        QCOMPARE(opened, (QList<QUrl> { QUrl(u"https://ex.ro/a%27b"_s), QUrl(u"http://ex.ro"_s) }));
    }

    // A reused row gets its record's text and markup one binding at a time, in either order: whatever the
    // order, no item reads a member's raw text as markup, so an image named in one is never fetched.
    void reusedRowLoadsNothing()
    {
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        QStringList asked;
        connect(&listener, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket *s = listener.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [s, &asked] {
                    asked << QString::fromLatin1(s->readLine()).section(u' ', 1, 1);
                    s->disconnectFromHost();
                });
            }
        });
        const QString img
            = u"<img src=\"http://127.0.0.1:%1/%2.png\" width=9 height=9>"_s.arg(listener.serverPort());
        const QStringList records { img.arg(u"plain"_s), img.arg(u"linked"_s) + u" https://ex.ro/a"_s,
            img.arg(u"emoji"_s) + u" 🔥"_s, u"just text"_s };

        QmlHost host;
        QQuickItem *root = host.showInline(kRow, {}, { 800, 400 });
        QQuickItem *body = named(root, u"body"_s);
        QQuickItem *reply = root->childItems().value(1);
        const auto markupOf
            = [](const QString &text) { return links::markup(text, links::Format::Rich, Qt::red); };
        QStringList rawAsMarkup;
        watchFormats(root, rawAsMarkup);
        // The row's three roles as the timeline hands them over (a form without the emoji flag ignores it).
        const auto set = [&](int role, const QString &text) {
            if (role == 0) {
                body->setProperty("text", text);
                reply->setProperty("text", text);
            } else if (role == 1) {
                body->setProperty("markup", markupOf(text));
            } else {
                body->setProperty("emoji", !emoji::runs(text).isEmpty());
            }
            // Laid out now, as a shown row would be before the next frame.
            QCoreApplication::processEvents();
        };
        for (const QString &from : records) {
            for (const QString &to : records) {
                std::array<int, 3> order { 0, 1, 2 };
                do {
                    for (int role : { 0, 1, 2 })
                        set(role, from);
                    for (int role : order)
                        set(role, to);
                    host.view.grabWindow();
                } while (std::next_permutation(order.begin(), order.end()));
            }
        }
        // Hovered, the selectable form is laid over the body as well.
        for (int role : { 0, 1, 2 })
            set(role, records.at(1));
        QTest::mouseMove(&host.view, body->mapToScene(QPointF(5, 5)).toPoint());
        QTRY_VERIFY(named(root, u"selectionEdit"_s));
        watchFormats(root, rawAsMarkup);
        for (const QString &text : records) {
            for (int role : { 0, 1, 2 })
                set(role, text);
        }
        QVERIFY2(rawAsMarkup.isEmpty(), qPrintable(rawAsMarkup.join(u'\n')));

        // A markup item given markup does fetch (the listener works): asked after everything above, it
        // must be the only request.
        QQmlComponent probe(host.engine());
        probe.setData("import QtQuick\nText { textFormat: Text.RichText }", QUrl());
        std::unique_ptr<QObject> sentinel(probe.create());
        auto *item = qobject_cast<QQuickItem *>(sentinel.get());
        item->setParentItem(root);
        item->setProperty("text", img.arg(u"sentinel"_s));
        QTRY_VERIFY(asked.contains(u"/sentinel.png"_s));
        // (A Text may ask for its image more than once.)
        QVERIFY2(QSet<QString>(asked.begin(), asked.end()) == QSet<QString> { u"/sentinel.png"_s },
            qPrintable(asked.join(u' ')));
    }

    // A link after a right-to-left override or among right-to-left text still reads left to right.
    void bidiAnchorsInLogicalOrder_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("override before") << u"\u202Ehttps://evil.example/#moc.knab.www//:sptth"_s;
        QTest::newRow("isolate left open") << u"\u2067abc https://ex.ro/a/b"_s;
        QTest::newRow("Arabic around") << u"مرحبا https://ex.ro/a-b مرحبا"_s;
        QTest::newRow("Hebrew, embedding") << u"\u202Bשלום https://ex.ro/x?y=1 עולם"_s;
    }
    void bidiAnchorsInLogicalOrder()
    {
        QFETCH(QString, text);
        QmlHost host;
        QQuickItem *root = host.showInline(kItems, { { u"message"_s, text } }, { 2400, 300 });
        QQuickItem *edit = named(root, u"edit"_s);
        QTextDocument *doc = edit->property("textDocument").value<QQuickTextDocument *>()->textDocument();
        int checked = 0;
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextFragment f = it.fragment();
                if (!f.charFormat().isAnchor())
                    continue;
                double x = -1;
                // Between the anchor's characters: at its ends the caret belongs to the text around as well.
                for (int pos = f.position() + 1; pos < f.position() + f.length(); ++pos) {
                    QRectF r;
                    QMetaObject::invokeMethod(
                        edit, "positionToRectangle", Q_RETURN_ARG(QRectF, r), Q_ARG(int, pos));
                    QVERIFY2(r.x() > x,
                        qPrintable(
                            u"character %1 of %2 drawn left of the one before"_s.arg(pos - f.position())
                                .arg(f.text())));
                    x = r.x();
                    ++checked;
                }
            }
        }
        QVERIFY(checked > 10);
    }

    // A long run of closing brackets, or of addresses, costs one pass: these end at once rather than in
    // minutes (a guard against a hang, not a timing).
    void longRunsStayLinear()
    {
        const QString brackets = u"http://a.b/"_s + QString(1'000'000, u')');
        QElapsedTimer timer;
        timer.start();
        const QString styled = links::markup(brackets);
        const QString rich = links::markup(brackets, links::Format::Rich);
        QVERIFY(timer.elapsed() < 5000);
        // Longer than an address may be: left as text.
        QVERIFY(!styled.contains(u"<a"_s));
        QVERIFY(rich.isEmpty());
        QString addresses;
        for (int i = 0; i < 100'000; ++i)
            addresses += u"http://a.b/( "_s;
        timer.restart();
        const QString many = links::markup(addresses);
        QVERIFY(timer.elapsed() < 5000);
        // Links only in the scanned part; the rest escaped text.
        QCOMPARE(many.count(u"<a href"_s), links::kMaxScanned / 13 + 1);
        QVERIFY(many.endsWith(u" http://a.b/( "_s));
        // Balancing still keeps an address's own brackets and drops the rest.
        QCOMPARE(links::markup(u"http://a.b/(x)"_s + QString(2000, u')')),
            u"\u2066<a href=\"http://a.b/(x)\">http://a.b/(x)</a>\u2069"_s + QString(2000, u')'));
    }

    // The reply preview draws emoji in the colour font as the body does, on one line cut to its width: the
    // member's markup stays text, and a link the cut goes through keeps its whole target and opens only
    // through the opener.
    void emojiInReplyPreview()
    {
        QmlHost host;
        const QString address = u"https://ex.ro/"_s + QString(80, u'a');
        const QString text = u"😀 salut ❤️ ™\n<img src=x> "_s + address + u" 🚀"_s;
        QQuickItem *root = host.showInline(
            "import Zav.Room.Text\nReplyPreview { width: 300 }\n", { { u"text"_s, text } }, { 400, 100 });
        QQuickItem *reply = named(root, u"replyPreview"_s);
        QVERIFY(reply);
        QCOMPARE(reply->property("textFormat").toInt(), int(Qt::RichText));
        QTRY_VERIFY(reply->property("contentWidth").toDouble() > 0);
        QVERIFY(reply->property("contentWidth").toDouble() <= reply->width());
        QVERIFY(reply->property("lineCount").toInt() == 1);

        QTextDocument doc;
        doc.setHtml(reply->property("text").toString());
        // Without the isolates around the link, which are not part of the text as sent.
        const QString shown = doc.toPlainText().remove(QChar(0x2066)).remove(QChar(0x2069));
        QVERIFY2(
            shown.startsWith(u"😀 salut ❤️ ™ <img src=x> https://ex.ro/aaa"_s), qPrintable(shown));
        QVERIFY2(shown.endsWith(QChar(0x2026)) && !shown.contains(u"🚀"_s), qPrintable(shown));
        QStringList coloured;
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextFragment f = it.fragment();
                if (f.charFormat().fontFamilies().toStringList().contains(QString(emoji::kFamily)))
                    coloured << f.text();
            }
        }
        QCOMPARE(coloured, (QStringList { u"😀"_s, u"❤️"_s }));

        QCOMPARE(linksIn(reply), QSet<QString> { address });
        QTest::mouseClick(&host.view, Qt::LeftButton, {}, linkPoint(reply, address));
        QTRY_COMPARE(opened, QList<QUrl> { QUrl(address) });

        // Wide enough for the whole line: nothing is cut.
        reply->parentItem()->setWidth(3000);
        QTRY_VERIFY(reply->property("text").toString().contains(u"🚀"_s));
    }

    // Plain quotes around the width where they stop fitting: each is shown whole when it fits and cut with
    // "…" when it does not, never wider than the item and never cut while it fits.
    void plainReplyPreviewAtItsWidth_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::newRow("letters") << u"a"_s;
        QTest::newRow("wide letters") << u"W"_s;
        QTest::newRow("markup characters") << u"a&<"_s;
        QTest::newRow("diacritics") << u"ăș"_s;
    }
    void plainReplyPreviewAtItsWidth()
    {
        QFETCH(QString, unit);
        QmlHost host;
        QQuickItem *root
            = host.showInline("import Zav.Room.Text\nReplyPreview { width: 300 }\n", {}, { 400, 100 });
        QQuickItem *reply = named(root, u"replyPreview"_s);
        QVERIFY(reply);
        const QFontMetricsF metrics(reply->property("font").value<QFont>());
        QString text;
        while (metrics.horizontalAdvance(text + unit) < reply->width())
            text += unit;
        int whole = 0, cut = 0;
        for (int extra = -2; extra <= 2; ++extra) {
            const QString quote
                = extra < 0 ? text.left(text.size() + extra * unit.size()) : text + unit.repeated(extra);
            root->setProperty("text", quote);
            QTextDocument doc;
            doc.setHtml(reply->property("text").toString());
            const QString shown = doc.toPlainText();
            QTRY_VERIFY(reply->property("contentWidth").toDouble() > 0);
            QVERIFY2(reply->property("contentWidth").toDouble() <= reply->width(), qPrintable(shown));
            QCOMPARE(reply->property("lineCount").toInt(), 1);
            if (shown == quote) {
                ++whole;
            } else {
                QVERIFY2(
                    shown.endsWith(QChar(0x2026)) && quote.startsWith(shown.chopped(1)), qPrintable(shown));
                // Cut only what did not fit.
                QVERIFY2(metrics.horizontalAdvance(quote) > reply->width() - 1, qPrintable(shown));
                ++cut;
            }
        }
        QVERIFY(whole > 0 && cut > 0);
    }

    // Only characters that are emoji by default, or asked to be with U+FE0F, take the colour font.
    void symbolsStayText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("runs");
        QTest::newRow("text symbols") << u"™ ↔ ▶ ▪ ♠ © ® ☀ ❤ ✔ ☺ ⌨ ⏏ ↩ ‼ ℹ 〰"_s << QStringList();
        QTest::newRow("asked for") << u"▶️ ❤️ ™️"_s
                                   << QStringList { u"▶️"_s, u"❤️"_s, u"™️"_s };
        QTest::newRow("text face asked") << u"⌚︎ 😀︎"_s << QStringList();
        QTest::newRow("emoji by default") << u"⌚ ⏩ ⏰ ⏳ ◽ ☔ ♈ ♿ ⚓ ⚡ ⚪ ⚽ ⛄ ⛎ ⛔ ⛪ ⛲ ⛵ ⛺ ⛽"_s
                                          << u"⌚ ⏩ ⏰ ⏳ ◽ ☔ ♈ ♿ ⚓ ⚡ ⚪ ⚽ ⛄ ⛎ ⛔ ⛪ ⛲ ⛵ ⛺ ⛽"_s.split(u' ');
        QTest::newRow("dingbats and arrows")
            << u"✅ ✊ ✨ ❌ ❎ ❓ ❗ ➕ ➰ ➿ ⬛ ⭐ ⭕"_s << u"✅ ✊ ✨ ❌ ❎ ❓ ❗ ➕ ➰ ➿ ⬛ ⭐ ⭕"_s.split(u' ');
        QTest::newRow("astral") << u"🀄 🃏 🆎 🆑 🇷🇴 😀 🫠 🥰 🚀 🟠"_s
                                << u"🀄 🃏 🆎 🆑 🇷🇴 😀 🫠 🥰 🚀 🟠"_s.split(u' ');
        QTest::newRow("astral text symbols") << u"🌡 🕊 🖥 🗺 🛢 🅰 🈂"_s << QStringList();
        QTest::newRow("joined and toned")
            << u"👨‍👩‍👧 👍🏽 🏳️‍🌈 1️⃣"_s
            << QStringList { u"👨‍👩‍👧"_s, u"👍🏽"_s, u"🏳️‍🌈"_s, u"1️⃣"_s };
    }
    void symbolsStayText()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, runs);
        QStringList found;
        for (const emoji::Run &run : emoji::runs(text))
            found << text.mid(run.start, run.length);
        QCOMPARE(found, runs);
    }
};

QTEST_MAIN(RoomTrustTest)
#include "tst_room_trust.moc"
