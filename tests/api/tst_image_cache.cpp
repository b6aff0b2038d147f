/*
 * Tests the disk cache and the content check behind images::ImageManager with photos from a test
 * service. The replies allow caching, and fetch() reports whether each result came from the
 * network or the cache. One test fills the cache, reads it from a second thread, ends the session
 * and expects nothing left; the other sends byte patterns through twice, once from each source.
 * The cache outlives a single manager, so it is emptied before each row.
 */
#include "api.h"
#include "awaitsync.h"
#include "imageloader.h"
#include "sessionfixture.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QEventLoop>
#include <QNetworkReply>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

using namespace zav;
using zav::test::awaitSync;
using zav::test::Reply;

namespace {

struct Fetched
{
    bool ok = false;
    bool fromCache = false;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray bytes;
};

Fetched fetch(QNetworkAccessManager &manager, const QUrl &url)
{
    QNetworkReply *reply = manager.get(QNetworkRequest(url));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished will not emit the signal again, and the loop would then
    // never quit.
    if (!reply->isFinished())
        loop.exec();
    // Copied out before the reply is deleted.
    Fetched f { reply->error() == QNetworkReply::NoError,
        reply->attribute(QNetworkRequest::SourceIsFromCacheAttribute).toBool(), reply->error(),
        reply->readAll() };
    delete reply;
    return f;
}

// The same fetch from a manager of another thread, as QML's image thread makes them.
Fetched fetchOnAnotherThread(const QUrl &url)
{
    // Written by the worker and read only after wait() has reported its end, so no lock is needed.
    Fetched f;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        // Built inside the worker because a network manager must be used in the thread it belongs
        // to.
        images::ImageManager manager;
        f = fetch(manager, url);
    }));
    thread->start();
    // The service lives on this thread: keep it answering.
    while (!thread->wait(5))
        QCoreApplication::processEvents();
    return f;
}

// Counts files at any depth but not directories, so a cleared cache gives 0 even if its folders
// remain.
int filesIn(const QString &dir)
{
    int n = 0;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

} // namespace

class ImageCacheTest : public QObject, zav::test::SessionFixture
{
    Q_OBJECT

    std::unique_ptr<QQmlEngine> engine;

private slots:
    void initTestCase()
    {
        // Must come before any cache path is looked up, so that the tests work in Qt's test
        // location and not in the user's real cache.
        QStandardPaths::setTestModeEnabled(true);
        engine = std::make_unique<QQmlEngine>();
        images::installImageLoader(engine.get());
    }
    void cleanupTestCase() { engine.reset(); }

    void init()
    {
        startSession({ .signedIn = true });
        // Files on disk survive from row to row; without this the first fetch of the next row
        // could be a cache hit.
        images::clearCache();
        // A PNG signature followed by filler is enough, since nothing here decodes the picture.
        // With max-age=3600 the reply may be stored and stays fresh, so a repeat needs no request.
        Reply photo = Reply::raw(200, QByteArray("\x89PNG\r\n\x1a\n") + QByteArray(4096, 'p'));
        photo.headers = { { "Content-Type", "image/png" }, { "Cache-Control", "max-age=3600" } };
        svc->on("GET", QStringLiteral("/group/photo/a.png"), photo);
    }

    // One cache behind every loader thread's manager, and gone when the session ends, however it ends.
    void endOfSessionClearsTheSharedCache_data()
    {
        QTest::addColumn<bool>("expiry");
        QTest::newRow("sign-out") << false;
        QTest::newRow("session expiry") << true;
    }
    void endOfSessionClearsTheSharedCache()
    {
        QFETCH(bool, expiry);
        const QUrl url = Api::photoUrl(QStringLiteral("a.png"));
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);

        images::ImageManager here;
        const auto first = fetch(here, url);
        QVERIFY(first.ok);
        QVERIFY(!first.fromCache);
        // Both the reported size and the files on disk are checked, here and after the session
        // ends, so neither can stand in for the other.
        QVERIFY(images::cacheSize() > 0);
        QVERIFY(filesIn(dir) > 0);
        // Another thread's manager finds it in the same cache: the service is not asked again.
        const auto shared = fetchOnAnotherThread(url);
        QVERIFY(shared.ok);
        QVERIFY(shared.fromCache);
        QCOMPARE(svc->requests(QStringLiteral("/group/photo/a.png")).size(), 1);

        if (expiry) {
            svc->on("GET", QStringLiteral("/group/rooms"), Reply::json(401, "{}"));
            // The rooms call serves only to receive the 401; the expiry has to clear the images
            // although no image request failed.
            QVERIFY_THROWS_EXCEPTION(ApiError, awaitSync(Api::rooms()));
        } else {
            awaitSync(Api::signOut());
        }
        QVERIFY(!Api::token);
        // Checked as soon as the call returns, while the manager "here" still exists: clearing may
        // not wait for managers to go away.
        QCOMPARE(images::cacheSize(), 0);
        QCOMPARE(filesIn(dir), 0);

        // The next account's first look goes to the service, which decides what it may see.
        Api::setSession(QStringLiteral("other"), 6, QStringLiteral("bob"));
        const auto again = fetchOnAnotherThread(url);
        QVERIFY(again.ok);
        QVERIFY(!again.fromCache);
        const auto asked = svc->requests(QStringLiteral("/group/photo/a.png"));
        // One request from the first fetch and one from this, with the new token; the shared fetch
        // in between added none.
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked.last().headers.value("authorization"), QByteArray("Bearer other"));
    }

    // Only bytes that begin as PNG, JPEG, GIF or WebP reach a decoder, whatever the service says they
    // are; anything else fails like a broken download, from the network and from the cache alike.
    void onlyRasterBytesPass_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // An empty format means that the bytes are refused.
        QTest::addColumn<QByteArray>("format");
        const QByteArray tail(64, 'x');
        QTest::newRow("png") << QByteArray("\x89PNG\r\n\x1a\n") + tail << QByteArray("png");
        QTest::newRow("jpeg") << QByteArray("\xff\xd8\xff\xe0") + tail << QByteArray("jpeg");
        QTest::newRow("gif87a") << QByteArray("GIF87a") + tail << QByteArray("gif");
        QTest::newRow("gif89a") << QByteArray("GIF89a") + tail << QByteArray("gif");
        // The explicit length is needed because the literal contains zero bytes, at which the
        // string would otherwise end. It adds up as RIFF 4, size 4, WEBP 4 and the chunk name 4,
        // so 16.
        QTest::newRow("webp") << QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16) + tail << QByteArray("webp");
        QTest::newRow("svg") << QByteArray("<svg xmlns=\"http:/"
                                           "/www.w3.org/2000/svg\"/>")
                             << QByteArray();
        QTest::newRow("svg after an xml declaration")
            << QByteArray("<?xml version=\"1.0\"?><svg/>") << QByteArray();
        QTest::newRow("svgz") << QByteArray("\x1f\x8b\x08\0", 4) + tail << QByteArray();
        // Six of the eight signature bytes: a partial match is not enough.
        QTest::newRow("png signature cut short") << QByteArray("\x89PNG\r\n") << QByteArray();
        // Shares its first eight bytes with the webp row, so the check has to read on to the name
        // at offset 8.
        QTest::newRow("riff that is no webp")
            << QByteArray("RIFF\x10\0\0\0WAVEfmt ", 16) + tail << QByteArray();
        QTest::newRow("bmp") << QByteArray("BM") + tail << QByteArray();
        QTest::newRow("text") << QByteArray("hello") << QByteArray();
    }
    void onlyRasterBytesPass()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, format);
        QCOMPARE(images::rasterFormat(bytes), format);

        Reply served = Reply::raw(200, bytes);
        // Each row claims to be a PNG, so a refusal can only come from the bytes.
        served.headers = { { "Content-Type", "image/png" }, { "Cache-Control", "max-age=3600" } };
        svc->on("GET", QStringLiteral("/group/photo/b.png"), served);
        const QUrl url = Api::photoUrl(QStringLiteral("b.png"));
        images::ImageManager manager;
        // The first pass comes from the network, the second from the cache. Refused bytes are
        // stored as well, so the check has to act on each read and not only on download.
        for (bool cached : { false, true }) {
            const auto f = fetch(manager, url);
            QCOMPARE(f.fromCache, cached);
            QCOMPARE(f.ok, !format.isEmpty());
            // A refused reply hands over no bytes at all, not even the part already received.
            QCOMPARE(f.bytes, format.isEmpty() ? QByteArray() : bytes);
            if (format.isEmpty())
                QCOMPARE(f.error, QNetworkReply::UnknownContentError);
        }
    }
};

QTEST_MAIN(ImageCacheTest)
#include "tst_image_cache.moc"
