// What another member's text can make the client do: links that open only what they show, text items that
// never read a member's raw text as markup, and emoji that take the colour font only when they are emoji.
#include "emojitext.h"
#include "links.h"
#include "messageline.h"
#include "messagemodel.h"
#include "qmlhost.h"
#include "roomfind.h"
#include "roomscreenstate.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMetaProperty>
#include <QQmlExpression>
#include <QQuickTextDocument>
#include <QRegularExpression>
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

// The host a reader takes a shown address to name: after the scheme, up to the path, without a port;
// empty when a user part hides it, or when a letter outside ASCII is not an ASCII letter with marks on it
// (one that passes for another letter). In ACE form, as a target holds it.
QString namedHost(const QString &shown)
{
    const qsizetype start = shown.indexOf(u"://"_s);
    if (start < 0)
        return {};
    QString host = shown.mid(start + 3);
    static const QRegularExpression pathStart(u"[/?#].*$"_s);
    host.remove(pathStart);
    if (host.contains(u'@'))
        return {};
    static const QRegularExpression port(u":[0-9]*$"_s);
    host.remove(port);
    const QString parts = host.normalized(QString::NormalizationForm_D);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (parts.at(i).unicode() < 0x80 || parts.at(i).isMark())
            continue;
        return {};
    }
    return QString::fromLatin1(QUrl::toAce(host));
}

// Every anchor leads to the host its text names, with no user part.
void verifyNamesItsHost(const QList<Anchor> &anchors)
{
    for (const Anchor &a : anchors) {
        const QUrl target(a.target);
        QVERIFY2(target.userInfo().isEmpty(), qPrintable(a.target));
        const QString named = namedHost(a.shown);
        QVERIFY2(!named.isEmpty() && named == target.host(QUrl::EncodeUnicode),
            qPrintable(a.shown + u" leads to "_s + a.target));
    }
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

    // Addresses made to show one host and open another: a user part behind characters drawn like a slash
    // or as nothing, and letters that pass for others. In the body and in the reply preview cut to any
    // width, every anchor leads to the host its text names and carries no user part.
    void addressesOpenTheHostTheyShow_data()
    {
        QTest::addColumn<QString>("text");
        // What the body's anchors show, in order.
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("user part behind division slashes")
            << u"https://www.bank.ro∕login∕secure∕sesiune@evil.example/"_s
            << QStringList { u"https://www.bank.ro"_s };
        QTest::newRow("user part behind other slashes")
            << u"https://a.bank.ro⁄x@evil.example/ https://b.bank.ro⧸y@evil.example/ https://c.bank.ro／z@evil.example/"_s
            << QStringList { u"https://a.bank.ro"_s, u"https://b.bank.ro"_s, u"https://c.bank.ro"_s };
        QTest::newRow("plain user part") << u"vezi https://www.bank.ro@evil.example/login"_s << QStringList();
        QTest::newRow("user and password") << u"http://bank.ro:parola@evil.example"_s << QStringList();
        QTest::newRow("user part behind a filler")
            << u"https://bank.ro\u3164\u3164@evil.example/"_s << QStringList { u"https://bank.ro"_s };
        QTest::newRow("fillers end an address")
            << u"https://a.ro/x\u115Fy https://b.ro/\u1160 https://c.ro\u2800d https://e.ro\uFFA0f"_s
            << QStringList { u"https://a.ro/x"_s, u"https://b.ro/"_s, u"https://c.ro"_s, u"https://e.ro"_s };
        QTest::newRow("dental click for l")
            << u"https://paypaǀ.com/"_s
            << QStringList { u"https://"_s + QString::fromLatin1(QUrl::toAce(u"paypaǀ.com"_s)) + u"/"_s };
        QTest::newRow("wynn for p") << u"https://ƿaypal.com"_s
                                    << QStringList { u"https://"_s
                                           + QString::fromLatin1(QUrl::toAce(u"ƿaypal.com"_s)) };
        QTest::newRow("dotless i") << u"https://lınkedin.com/in/x"_s
                                   << QStringList { u"https://"_s
                                          + QString::fromLatin1(QUrl::toAce(u"lınkedin.com"_s))
                                          + u"/in/x"_s };
        QTest::newRow("dotless j") << u"http://ȷava.com"_s
                                   << QStringList { u"http://"_s
                                          + QString::fromLatin1(QUrl::toAce(u"ȷava.com"_s)) };
        QTest::newRow("letters with marks stay")
            << u"https://brașov.ro/a https://müller.de https://târgu-mureș.ro/"_s
            << QStringList { u"https://brașov.ro/a"_s, u"https://müller.de"_s, u"https://târgu-mureș.ro/"_s };
    }
    void addressesOpenTheHostTheyShow()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, shown);
        QmlHost host;
        QQuickItem *root = host.showInline(kItems, { { u"message"_s, text } }, { 2400, 300 });
        auto *edit = named(root, u"edit"_s);
        QTextDocument *doc = edit->property("textDocument").value<QQuickTextDocument *>()->textDocument();
        const QList<Anchor> body = anchorsOf(doc);
        QStringList shownThere;
        QSet<QString> targets;
        for (const Anchor &a : body) {
            shownThere << a.shown;
            targets << a.target;
        }
        QCOMPARE(shownThere, shown);
        verifyNamesItsHost(body);
        // The body draws the same targets.
        QQuickItem *marked = named(root, u"markedText"_s);
        QCOMPARE(marked ? linksIn(marked) : QSet<QString>(), targets);

        // The reply preview, cut to each width: its anchors are the body's, each showing the start of the
        // body's text (the rest is cut off, never replaced), and it draws no other target.
        QQuickItem *reply = named(root, u"replyPreview"_s);
        for (int width = 150; width <= 600; width += 50) {
            root->setWidth(width);
            QTRY_COMPARE(reply->width(), width - reply->x());
            QTextDocument quote;
            quote.setHtml(reply->property("text").toString());
            for (const Anchor &a : anchorsOf(&quote)) {
                QVERIFY2(targets.contains(a.target), qPrintable(a.target));
                const auto whole = std::find_if(
                    body.begin(), body.end(), [&](const Anchor &b) { return b.target == a.target; });
                QVERIFY2(whole->shown.startsWith(a.shown), qPrintable(a.shown + u" / "_s + whole->shown));
            }
            const QSet<QString> drawn = linksIn(reply);
            QVERIFY2(targets.contains(drawn), qPrintable(QStringList(drawn.begin(), drawn.end()).join(u' ')));
        }
    }

    // A link in the reply preview, cut or not, is known for one before a click: the pointer turns to a
    // hand and the whole target shows in the tool tip.
    void replyPreviewLinkShowsItsTarget()
    {
        QmlHost host;
        const QString address = u"https://ex.ro/"_s + QString(120, u'a');
        QQuickItem *root = host.showInline("import Zav.Room.Text\nReplyPreview { width: 300 }\n",
            { { u"text"_s, u"vezi "_s + address } }, { 400, 100 });
        QQuickItem *reply = named(root, u"replyPreview"_s);
        QVERIFY(reply);
        const QPoint at = linkPoint(reply, address);
        QVERIFY(!at.isNull());
        QTest::mouseMove(&host.view, at);
        QTRY_COMPARE(reply->property("hoveredLink").toString(), address);
        const auto attached = [&](const QString &expression) {
            QQmlExpression read(qmlContext(reply), reply, expression);
            return read.evaluate();
        };
        // The pointer over the link is the hand (the offscreen window keeps no cursor of its own: the
        // handler that sets it is asked).
        QObject *hover = nullptr;
        for (QObject *child : reply->children()) {
            if (qstrcmp(child->metaObject()->className(), "QQuickHoverHandler") == 0)
                hover = child;
        }
        QVERIFY(hover);
        QTRY_VERIFY(hover->property("hovered").toBool());
        QCOMPARE(hover->property("cursorShape").value<Qt::CursorShape>(), Qt::PointingHandCursor);
        QTRY_VERIFY(attached(u"ToolTip.visible"_s).toBool());
        QCOMPARE(attached(u"ToolTip.text"_s).toString(), address);
        QTest::mouseMove(&host.view, reply->mapToScene(QPointF(2, 2)).toPoint());
        QTRY_VERIFY(!attached(u"ToolTip.visible"_s).toBool());
        QCOMPARE(hover->property("cursorShape").value<Qt::CursorShape>(), Qt::ArrowCursor);
    }

    // Addresses that end where their host should begin, or inside it: the text comes back whole (a debug
    // build checks every read), and no anchor is made without a host.
    void addressesCutShort_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("ends after @") << u"http://a@"_s << QStringList();
        QTest::newRow("@ then a word") << u"https://a@ b"_s << QStringList();
        QTest::newRow("only @") << u"http://@"_s << QStringList();
        QTest::newRow("open bracket") << u"http://["_s << QStringList();
        QTest::newRow("colon, no port") << u"http://a:"_s << QStringList { u"http://a"_s };
        QTest::newRow("all at once, then one that works")
            << u"http://ana@ http://@ http://[ http://ex.ro"_s << QStringList { u"http://ex.ro"_s };
    }
    void addressesCutShort()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, shown);
        for (const links::Format format : { links::Format::Styled, links::Format::Rich }) {
            QTextDocument doc;
            doc.setHtml(links::alwaysMarkup(text, format));
            QStringList found;
            for (const Anchor &a : anchorsOf(&doc))
                found << a.shown;
            QCOMPARE(found, shown);
            QCOMPARE(doc.toPlainText().remove(QChar(0x2066)).remove(QChar(0x2069)), text);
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

    // A long quote costs what can show, not its length: 15,000 emoji at 400 px come back as a prefix and
    // "…" at once. A guard against a pathological cost, bound generously for a loaded machine and the
    // sanitizers (laid out whole they took 5 s in a release build; what fits takes tens of milliseconds
    // here).
    void longReplyPreviewIsCutFirst()
    {
        QmlHost host;
        QQuickItem *root = host.showInline("import Zav.Room.Text\nReplyPreview { width: 400 }\n",
            { { u"text"_s, u"😀 cald"_s } }, { 500, 100 });
        QQuickItem *reply = named(root, u"replyPreview"_s);
        QVERIFY(reply);
        // The colour font is loaded by the short quote, as by any earlier one in a room.
        QTRY_VERIFY(reply->property("contentWidth").toDouble() > 0);
        // Timed where the preview pays for the text's length, at each width change; drawing what shows
        // costs the same for any long quote.
        const QString text = QString(u"😀"_s).repeated(15'000);
        const QFont font = reply->property("font").value<QFont>();
        QElapsedTimer timer;
        timer.start();
        line::oneLineMarkup(text, font, 400, Qt::blue);
        const qint64 ms = timer.elapsed();
        QVERIFY2(ms < 500, qPrintable(u"%1 ms"_s.arg(ms)));
        root->setProperty("text", text);
        QTextDocument doc;
        doc.setHtml(reply->property("text").toString());
        const QString shown = doc.toPlainText();
        QVERIFY2(shown.size() > 10 && shown.endsWith(QChar(0x2026)) && text.startsWith(shown.chopped(1)),
            qPrintable(shown));
        QTRY_VERIFY(reply->property("contentWidth").toDouble() > 0);
        QVERIFY(reply->property("contentWidth").toDouble() <= reply->width());
        QCOMPARE(reply->property("lineCount").toInt(), 1);

        // Characters drawn as nothing cannot make the part laid out long either; what fits still shows.
        const QString invisible = u"ok "_s + QString(50'000, QChar(0x200B)) + u" gata"_s;
        timer.restart();
        line::oneLineMarkup(invisible, font, 400, Qt::blue);
        QVERIFY2(timer.elapsed() < 500, qPrintable(u"%1 ms"_s.arg(timer.elapsed())));
        root->setProperty("text", invisible);
        doc.setHtml(reply->property("text").toString());
        QVERIFY2(doc.toPlainText().startsWith(u"ok "_s) && doc.toPlainText().endsWith(QChar(0x2026)),
            qPrintable(doc.toPlainText().left(20)));
        // A cut in an address keeps its target whole.
        const QString address = u"https://ex.ro/"_s + QString(1500, u'a');
        root->setProperty("text", u"😀"_s.repeated(3000) + u" "_s + address);
        root->setProperty("text", address + u" "_s + u"😀"_s.repeated(3000));
        doc.setHtml(reply->property("text").toString());
        const QList<Anchor> cut = anchorsOf(&doc);
        QCOMPARE(cut.size(), 1);
        QCOMPARE(cut.at(0).target, address);
    }

    // Find's marks in hostile text: ranges apart and in order, and the marked line, read as plain text,
    // is the message, whatever marks, surrogates or spacing the text and the query hold.
    void findMarksStayInTheText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("count");
        QTest::newRow("query starts with a spacing mark") << u"कःः खः"_s << u"ः"_s << 2;
        QTest::newRow("run of spacing marks") << u"ाााा ा"_s << u"ाा"_s << 1;
        QTest::newRow("spacing mark after a match") << u"aःaः"_s << u"a"_s << 2;
        QTest::newRow("combining marks") << u"s\u0326s\u0326s x\u0301\u0302"_s << u"s"_s << 3;
        QTest::newRow("surrogate pairs") << u"😀😀😀 𝒜x𝒜"_s << u"😀😀"_s << 1;
        QTest::newRow("half pairs") << (u"a"_s + QChar(0xD83D) + u" a"_s + QChar(0xDE00) + u" a"_s) << u"a"_s
                                    << 3;
        QTest::newRow("markup, spaces and lines") << u"  <b>x</b>  &amp;\n x  "_s << u"x"_s << 2;
    }
    void findMarksStayInTheText()
    {
        QFETCH(QString, text);
        QFETCH(QString, query);
        QFETCH(int, count);
        RoomScreenState room;
        Message message;
        message.setId(1);
        message.setUserId(7);
        message.author = u"bob"_s;
        message.content = text;
        room.model()->reset({ message });
        RoomFind find;
        find.setRoom(&room);
        find.setQuery(query);
        QTRY_VERIFY(!find.busy());
        QCOMPARE(find.total(), 1);
        const int row = find.currentRow();
        qsizetype last = 0;
        QStringList marked;
        for (const QVariant &range : find.rangesIn(row)) {
            const int start = range.toMap().value(u"start"_s).toInt();
            const int end = range.toMap().value(u"end"_s).toInt();
            QVERIFY2(start >= last && end > start && end <= text.size(),
                qPrintable(u"%1-%2"_s.arg(start).arg(end)));
            last = end;
            marked << text.mid(start, end - start);
        }
        QCOMPARE(marked.size(), count);
        QTextDocument doc;
        doc.setHtml(find.markedText(row, Qt::yellow, Qt::black));
        QCOMPARE(doc.toPlainText(), text);
        // What is marked is exactly what the ranges hold, character by character (the document joins
        // neighbouring marks into one fragment).
        QString drawn(text.size(), u'.');
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextFragment f = it.fragment();
                if (f.charFormat().background().color() == QColor(Qt::yellow))
                    drawn.replace(f.position(), f.length(), QString(f.length(), u'#'));
            }
        }
        QString expected(text.size(), u'.');
        for (const QVariant &range : find.rangesIn(row)) {
            const int start = range.toMap().value(u"start"_s).toInt();
            const int end = range.toMap().value(u"end"_s).toInt();
            expected.replace(start, end - start, QString(end - start, u'#'));
        }
        QCOMPARE(drawn, expected);
    }

    // Copying, from the menu or with Ctrl+C, puts what was sent on the clipboard: not the isolates kept
    // around each link, and a host as written rather than in the form it is drawn in.
    void copyGivesTheMessageText_data()
    {
        QTest::addColumn<QString>("text");
        // What to select, as drawn; empty: everything.
        QTest::addColumn<QString>("select");
        QTest::addColumn<QString>("copied");
        QTest::newRow("links in a line") << u"vezi https://ex.ro/a și http://b.ro"_s << QString()
                                         << u"vezi https://ex.ro/a și http://b.ro"_s;
        const QString ace = QString::fromLatin1(QUrl::toAce(u"lınkedin.com"_s));
        QTest::newRow("a host drawn as ACE")
            << u"pe http://lınkedin.com/in/x azi"_s << QString() << u"pe http://lınkedin.com/in/x azi"_s;
        QTest::newRow("only that link") << u"pe http://lınkedin.com/in/x azi"_s
                                        << u"http://"_s + ace + u"/in/x"_s << u"http://lınkedin.com/in/x"_s;
        QTest::newRow("part of the path") << u"https://ex.ro/abc/def"_s << u"ro/abc"_s << u"ro/abc"_s;
        QTest::newRow("spaces and lines") << u"  două  spații\nși https://ex.ro\n\n gata"_s << QString()
                                          << u"  două  spații\nși https://ex.ro\n\n gata"_s;
    }
    void copyGivesTheMessageText()
    {
        QFETCH(QString, text);
        QFETCH(QString, select);
        QFETCH(QString, copied);
        QmlHost host;
        QQuickItem *root = host.showInline(kRow, {}, { 800, 400 });
        QQuickItem *body = named(root, u"body"_s);
        body->setProperty("text", text);
        for (const bool menu : { false, true }) {
            QGuiApplication::clipboard()->clear();
            QTest::mouseMove(&host.view, body->mapToScene(QPointF(4, 4)).toPoint());
            QQuickItem *edit = nullptr;
            QTRY_VERIFY((edit = named(root, u"selectionEdit"_s)));
            QString drawn;
            QMetaObject::invokeMethod(edit, "getText", Q_RETURN_ARG(QString, drawn), Q_ARG(int, 0),
                Q_ARG(int, edit->property("length").toInt()));
            const int from = select.isEmpty() ? 0 : int(drawn.indexOf(select));
            QVERIFY2(from >= 0, qPrintable(drawn));
            const int to = select.isEmpty() ? int(drawn.size()) : from + int(select.size());
            QMetaObject::invokeMethod(edit, "select", Q_ARG(int, from), Q_ARG(int, to));
            if (menu) {
                QTest::mouseClick(&host.view, Qt::RightButton, {}, body->mapToScene(QPointF(4, 4)).toPoint());
                QQuickItem *item = nullptr;
                QTRY_VERIFY((item = named(host.view.contentItem(), u"copyItem"_s)) && item->isEnabled());
                QMetaObject::invokeMethod(item, "clicked");
                QMetaObject::invokeMethod(item, "triggered");
            } else {
                edit->forceActiveFocus();
                QTest::keyClick(&host.view, Qt::Key_C, Qt::ControlModifier);
            }
            QTRY_COMPARE(QGuiApplication::clipboard()->text(), copied);
        }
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
