#include "roomfixture.h"
#include "roomview.h"

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Zav_RoomPlugin)
Q_IMPORT_QML_PLUGIN(Zav_UiPlugin)

using namespace zav;
using namespace zav::test;
using namespace Qt::Literals::StringLiterals;

namespace {

QByteArray png(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : data) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray chunk(const QByteArray &type, const QByteArray &data)
{
    QByteArray out;
    const auto be32 = [&out](quint32 v) {
        for (int s = 24; s >= 0; s -= 8)
            out.append(char((v >> s) & 0xFF));
    };
    be32(quint32(data.size()));
    out += type + data;
    be32(crc32(type + data));
    return out;
}

// A tiny file that claims 40000 x 40000 pixels: the classic decompression bomb header.
QByteArray pngBomb()
{
    QByteArray ihdr;
    for (quint32 v : { 40000u, 40000u })
        for (int s = 24; s >= 0; s -= 8)
            ihdr.append(char((v >> s) & 0xFF));
    ihdr += QByteArray("\x08\x02\x00\x00\x00", 5);
    const QByteArray idat = qCompress(QByteArray(4096, '\0')).mid(4); // zlib stream
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", idat) + chunk("IEND", {});
}

// QTest types whole strings into widgets only; a window gets one key at a time.
void typeText(QWindow *window, const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

Reply image(const QByteArray &bytes)
{
    Reply r;
    r.body = bytes;
    r.headers = { { "Content-Type", "image/png" } };
    return r;
}

} // namespace

class RoomQmlTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<RoomFixture> fx;

    void serve(const QJsonArray &messages) { fx->svc->on("GET", u"/group/r/history"_s, page(messages)); }

private slots:
    void init() { fx = std::make_unique<RoomFixture>(0.05); }
    void cleanup() { fx.reset(); }

    void headerAndEmptyBodies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("empty room") << 200 << u"Nimic pe aici încă."_s << QColor(0xFF8A8A9E);
        QTest::newRow("failed load") << 500 << u"Ceva n-a mers (500)."_s << QColor(0xFFFF5252);
    }
    void headerAndEmptyBodies()
    {
        QFETCH(int, status);
        QFETCH(QString, text);
        QFETCH(QColor, colour);
        fx->svc->holdSockets(true);
        fx->svc->on("GET", u"/group/r/history"_s, status == 200 ? page({}) : Reply::json(status, "{}"));
        RoomView rv;
        // Before any socket has opened the header already says live, in green.
        QCOMPARE(rv.item(u"liveWord"_s)->property("text").toString(), u"live"_s);
        QCOMPARE(rv.item(u"liveDot"_s)->property("color").value<QColor>(), QColor(0xFF69F0AE));
        QCOMPARE(rv.item(u"liveDot"_s)->width(), 7.0);
        QCOMPARE(rv.item(u"title"_s)->property("text").toString(), u"Camera"_s);
        QTRY_VERIFY(rv.item(u"bodyText"_s));
        QQuickItem *body = rv.item(u"bodyText"_s);
        QCOMPARE(body->property("text").toString(), text);
        QCOMPARE(body->property("color").value<QColor>(), colour);
        QVERIFY(!rv.timeline()->isVisible());
        // A new name from the host shows at once; nothing else restarts.
        rv.screen->setProperty("roomName", u"Alt nume"_s);
        QCOMPARE(rv.item(u"title"_s)->property("text").toString(), u"Alt nume"_s);
    }

    void headerTurnsWhenTheConnectionStaysLost()
    {
        serve(records(1, 3));
        RoomView rv;
        QTRY_VERIFY(rv.state->listening());
        fx->svc->refuseSockets(503);
        fx->svc->closeSockets();
        QTRY_COMPARE(rv.item(u"liveWord"_s)->property("text").toString(), u"reconectare…"_s);
        QCOMPARE(rv.item(u"liveDot"_s)->property("color").value<QColor>(), QColor(0xFFFFAB40));
    }

    void topIndicator_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("spinner");
        QTest::newRow("59") << 59 << false;
        QTest::newRow("60") << 60 << true;
    }
    void topIndicator()
    {
        QFETCH(int, size);
        QFETCH(bool, spinner);
        fx->svc->on("GET", u"/group/r/history"_s, [](const Recorded &r) {
            // Older pages never come back, so the spinner stays while one is awaited.
            Reply reply = page(records(1, 60));
            reply.never = !r.query.isEmpty();
            return reply;
        });
        if (size == 59)
            serve(records(1, 59));
        RoomView rv;
        QTRY_VERIFY(rv.state->listening());
        QQuickItem *list = rv.timeline();
        QMetaObject::invokeMethod(list, "positionViewAtBeginning");
        QTRY_COMPARE(bool(rv.item(u"topSpinner"_s)), spinner);
    }

    void textIsShownAsPlainTextAndLoadsNothing()
    {
        const QString html
            = u"<b>gros</b> <img src=\"%1/evil.png\"> &amp; <a href=\"x\">link</a>"_s.arg(fx->svc->origin());
        serve({ message(1, 7, html),
            QJsonObject { { "id"_L1, 2 }, { "is_system"_L1, true }, { "content"_L1, u"<i>x</i>"_s } } });
        RoomView rv;
        QTRY_VERIFY(rv.withText(u"bodyText"_s, html));
        QQuickItem *body = rv.withText(u"bodyText"_s, html);
        QCOMPARE(body->property("textFormat").toInt(), 0); // PlainText
        // The right-click menu selects all of it and copies exactly the text as sent.
        rv.click(body, Qt::RightButton);
        QTRY_VERIFY(rv.item(u"selectAllItem"_s));
        rv.click(rv.item(u"selectAllItem"_s));
        QTRY_COMPARE(body->property("selectedText").toString(), html);
        QVERIFY(rv.withText(u"systemText"_s, u"<i>x</i>"_s));
        QTest::qWait(200);
        QVERIFY(fx->svc->requests(u"/evil.png"_s).isEmpty());
    }

    void mentionAndNameColours()
    {
        QJsonObject own = message(1, 5, u"eu"_s);
        own.insert("author"_L1, u"ana"_s);
        QJsonObject zav = message(2, 5, u"@Ana salut"_s);
        zav.insert("is_zav"_L1, true);
        QJsonObject other = message(3, 9, u"x"_s);
        other.insert("is_mod"_L1, true);
        other.insert("is_zavnezeu"_L1, true);
        serve({ own, zav, other });
        RoomView rv;
        QTRY_COMPARE(rv.items(u"authorName"_s).size(), 3);
        QCOMPARE(
            rv.withText(u"authorName"_s, u"ana"_s)->property("color").value<QColor>(), QColor(0xFFE8E8F0));
        QCOMPARE(
            rv.withText(u"authorName"_s, u"Zav"_s)->property("color").value<QColor>(), QColor(0xFFC084FC));
        QCOMPARE(
            rv.withText(u"authorName"_s, u"bob"_s)->property("color").value<QColor>(), QColor(0xFF9AA0FF));
        QCOMPARE(rv.items(u"mentionHighlight"_s).size(), 1);
    }

    void composerByKeys()
    {
        serve(records(1, 3));
        fx->svc->on("POST", u"/group/r/post"_s, Reply::json(200, "{}"));
        RoomView rv;
        QTRY_VERIFY(rv.state->listening());
        QQuickItem *field = rv.item(u"field"_s);
        // The field does not take the focus by itself.
        QVERIFY(!field->hasActiveFocus());
        rv.click(field);
        QTRY_VERIFY(field->hasActiveFocus());
        const double oneLine = field->parentItem()->parentItem()->height();
        typeText(&rv.view, u"salut"_s);
        QTest::keyClick(&rv.view, Qt::Key_Return, Qt::ShiftModifier);
        typeText(&rv.view, u"lume"_s);
        QCOMPARE(field->property("text").toString(), u"salut\nlume"_s);
        // Enter twice quickly: one post.
        QTest::keyClick(&rv.view, Qt::Key_Return);
        QTest::keyClick(&rv.view, Qt::Key_Return);
        QTRY_VERIFY(!rv.state->sending());
        QTRY_COMPARE(fx->svc->requests(u"/group/r/post"_s).size(), 1);
        QCOMPARE(
            fx->svc->requests(u"/group/r/post"_s).first().body, QByteArray(R"({"content":"salut\nlume"})"));
        QTRY_COMPARE(field->property("text").toString(), QString());
        QVERIFY(field->hasActiveFocus());

        // The field grows to four lines, then scrolls.
        QQuickItem *scroller = field->parentItem()->parentItem();
        QList<double> heights;
        for (int i = 0; i < 6; ++i) {
            typeText(&rv.view, u"r"_s);
            QTest::keyClick(&rv.view, Qt::Key_Return, Qt::ShiftModifier);
            // The layout settles at the next polish.
            QTest::qWait(50);
            heights << scroller->height();
        }
        QVERIFY(heights[0] > oneLine);
        QVERIFY(heights[2] > heights[1]);
        QCOMPARE(heights[4], heights[3]);
        QCOMPARE(heights[5], heights[3]);

        // No more than 500 characters are taken.
        field->setProperty("text", QString(498, u'a'));
        QTest::keyClick(&rv.view, Qt::Key_End, Qt::ControlModifier);
        typeText(&rv.view, u"bcdef"_s);
        QCOMPARE(field->property("text").toString(), QString(498, u'a') + u"bc"_s);

        // Characters, not UTF-16 units: an emoji counts once and is never cut in half.
        const auto paste = [&](const QString &base, const QString &pasted) {
            field->setProperty("text", base);
            field->setProperty("cursorPosition", int(base.size()));
            QMetaObject::invokeMethod(field, "insert", Q_ARG(int, int(base.size())), Q_ARG(QString, pasted));
            return field->property("text").toString();
        };
        const QString smile = u"😀"_s;
        QCOMPARE(paste(QString(499, u'a'), smile), QString(499, u'a') + smile);
        QCOMPARE(paste(QString(500, u'a'), smile), QString(500, u'a'));
        QCOMPARE(paste(QString(498, u'a'), smile + smile + smile), QString(498, u'a') + smile + smile);
        QCOMPARE(rv.state->property("input").toString(), QString(498, u'a') + smile + smile);

        // The field's own edit menu: Select All, Cut, then Paste puts it back.
        field->setProperty("text", u"de mutat"_s);
        rv.click(field, Qt::RightButton);
        QTRY_VERIFY(rv.item(u"selectAllItem"_s));
        rv.click(rv.item(u"selectAllItem"_s));
        QTRY_COMPARE(field->property("selectedText").toString(), u"de mutat"_s);
        rv.click(field, Qt::RightButton);
        QTRY_VERIFY(rv.item(u"cutItem"_s) && rv.item(u"cutItem"_s)->isVisible());
        rv.click(rv.item(u"cutItem"_s));
        QTRY_COMPARE(field->property("text").toString(), QString());
        rv.click(field, Qt::RightButton);
        QTRY_VERIFY(rv.item(u"pasteItem"_s) && rv.item(u"pasteItem"_s)->isVisible());
        rv.click(rv.item(u"pasteItem"_s));
        QTRY_COMPARE(field->property("text").toString(), u"de mutat"_s);
    }

    void replyAndReactByMouse()
    {
        QJsonObject first = message(11, 7, u"primul"_s);
        first.insert("reactions"_L1, QJsonObject { { u"🔥"_s, 2 }, { u"👍"_s, 4 } });
        serve({ first });
        fx->svc->on("POST", u"/group/react"_s, Reply::json(200, "{}"));
        fx->svc->on("POST", u"/group/r/post"_s, Reply::json(200, "{}"));
        RoomView rv;
        QTRY_VERIFY(rv.state->listening());
        QTRY_VERIFY(rv.withText(u"reaction"_s, u"🔥 2"_s));
        QVERIFY(rv.withText(u"reaction"_s, u"💀"_s));
        QCOMPARE(rv.items(u"reaction"_s).size(), 2);

        rv.click(rv.withText(u"reaction"_s, u"💀"_s));
        QTRY_COMPARE(fx->svc->requests(u"/group/react"_s).size(), 1);
        QCOMPARE(fx->svc->requests(u"/group/react"_s).first().body,
            QByteArray(R"({"message_id":11,"emoji":")") + u"💀"_s.toUtf8() + QByteArray(R"("})"));

        QVERIFY(!rv.item(u"replyBar"_s));
        rv.click(rv.item(u"replyButton"_s));
        QTRY_VERIFY(rv.item(u"replyBar"_s));
        QCOMPARE(rv.item(u"replyLabel"_s)->property("text").toString(), u"răspunzi lui bob"_s);
        QVERIFY(!rv.item(u"field"_s)->hasActiveFocus());
        rv.click(rv.item(u"field"_s));
        typeText(&rv.view, u"da"_s);
        rv.click(rv.item(u"sendButton"_s));
        QTRY_COMPARE(fx->svc->requests(u"/group/r/post"_s).size(), 1);
        QCOMPARE(fx->svc->requests(u"/group/r/post"_s).first().body,
            QByteArray(R"({"content":"da","reply_to":11})"));
        QTRY_VERIFY(!rv.item(u"replyBar"_s));

        // A reaction frame redraws the counts.
        fx->svc->pushText(u"{\"type\":\"reaction\",\"message_id\":11,\"reactions\":{\"💀\":1}}"_s);
        QTRY_VERIFY(rv.withText(u"reaction"_s, u"💀 1"_s));
        QVERIFY(rv.withText(u"reaction"_s, u"🔥"_s));
    }

    void imagesWithTheirFallbacks()
    {
        auto photo = [](qint64 id, const QString &path) {
            QJsonObject m = message(id);
            m.insert("image_path"_L1, path);
            return m;
        };
        QJsonObject sticker = message(5);
        sticker.insert("sticker"_L1, u"missing"_s);
        serve({ photo(1, u"ok.png"_s), photo(2, u"bomb.png"_s), photo(3, u"thin.png"_s), sticker });
        fx->svc->on("GET", u"/group/photo/ok.png"_s, image(png(520, 390)));
        fx->svc->on("GET", u"/group/photo/bomb.png"_s, image(pngBomb()));
        // Thin enough that scaling it to the box's width would take gigabytes.
        fx->svc->on("GET", u"/group/photo/thin.png"_s, image(png(2, 4000)));
        fx->svc->on("GET", u"/stickers/img/missing"_s, Reply::json(404, "{}"));
        RoomView rv;
        QTRY_VERIFY(rv.state->listening());
        QTRY_COMPARE_WITH_TIMEOUT(rv.items(u"fallback"_s).size(), 3, 10000);
        QVERIFY(rv.withText(u"fallback"_s, u"[sticker]"_s));
        QCOMPARE(rv.items(u"fallback"_s,
                       [](QQuickItem *i) { return i->property("text").toString() == u"[poză]"_s; })
                     .size(),
            2);
        // The good photo decodes on the image thread, perhaps after the failures are in.
        QTRY_VERIFY_WITH_TIMEOUT(rv.item(u"image"_s), 10000);
        QQuickItem *shown = rv.item(u"image"_s);
        QCOMPARE(shown->width(), 260.0);
        QCOMPARE(shown->height(), 195.0);
        // The service origin gets the session; the request carried it.
        const auto got = fx->svc->requests(u"/group/photo/ok.png"_s);
        QVERIFY(!got.isEmpty());
        QCOMPARE(got.first().headers.value("authorization"), QByteArray("Bearer tok"));
    }
};

QTEST_MAIN(RoomQmlTest)
#include "tst_room_qml.moc"
