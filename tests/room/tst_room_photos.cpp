#include "roomfeatures.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Zav_RoomPlugin)
Q_IMPORT_QML_PLUGIN(Zav_UiPlugin)

using namespace zav;
using namespace zav::test;
using namespace Qt::Literals::StringLiterals;

// Photos in the room: the viewer, its menu, and bytes that are no image.
class RoomPhotosTest : public QObject, RoomCase
{
    Q_OBJECT

private slots:
    void initTestCase() { initSuite(); }
    void cleanupTestCase() { cleanupSuite(); }
    void init() { initCase(); }
    void cleanup() { cleanupCase(); }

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
};

QTEST_MAIN(RoomPhotosTest)
#include "tst_room_photos.moc"
