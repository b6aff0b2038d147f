#include "imageloader.h"

#include "api.h"

#include <QAbstractNetworkCache>
#include <QDir>
#include <QHash>
#include <QImageReader>
#include <QMutex>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QQmlEngine>
#include <QStandardPaths>

#include <cstring>

namespace zav::images {

using namespace Qt::StringLiterals;

namespace {

// QNetworkDiskCache is neither thread-safe nor shareable between managers (a manager owns its cache), so
// every manager gets a thin front and all fronts go through this one cache under one lock: one size bound,
// and no expire() of one thread deleting what another is writing.
struct SharedCache
{
    QMutex mutex;
    QNetworkDiskCache *cache = nullptr; // kept for the life of the process
    // Bumped by each clear, so that an answer that was being written across a sign-out is not kept.
    quint64 generation = 0;
};

SharedCache &shared()
{
    static SharedCache s;
    QMutexLocker lock(&s.mutex);
    if (!s.cache) {
        s.cache = new QNetworkDiskCache;
        s.cache->setCacheDirectory(
            QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/images"));
        s.cache->setMaximumCacheSize(kCacheBytes);
    }
    return s;
}

class CacheFront : public QAbstractNetworkCache
{
public:
    explicit CacheFront(QObject *parent)
        : QAbstractNetworkCache(parent)
    {
    }

    QNetworkCacheMetaData metaData(const QUrl &url) override
    {
        auto &s = shared();
        QMutexLocker lock(&s.mutex);
        return s.cache->metaData(url);
    }
    void updateMetaData(const QNetworkCacheMetaData &metaData) override
    {
        auto &s = shared();
        QMutexLocker lock(&s.mutex);
        s.cache->updateMetaData(metaData);
    }
    QIODevice *data(const QUrl &url) override
    {
        auto &s = shared();
        QMutexLocker lock(&s.mutex);
        return s.cache->data(url);
    }
    bool remove(const QUrl &url) override
    {
        auto &s = shared();
        QMutexLocker lock(&s.mutex);
        for (auto it = m_pending.begin(); it != m_pending.end();)
            it = it->second == url ? m_pending.erase(it) : std::next(it);
        return s.cache->remove(url);
    }
    qint64 cacheSize() const override
    {
        auto &s = shared();
        QMutexLocker lock(&s.mutex);
        return s.cache->cacheSize();
    }
    QIODevice *prepare(const QNetworkCacheMetaData &metaData) override
    {
        auto &s = shared();
        QMutexLocker lock(&s.mutex);
        QIODevice *device = s.cache->prepare(metaData);
        if (device)
            m_pending.insert(device, { s.generation, metaData.url() });
        return device;
    }
    void insert(QIODevice *device) override
    {
        auto &s = shared();
        QMutexLocker lock(&s.mutex);
        const auto [generation, url] = m_pending.take(device);
        if (generation == s.generation)
            s.cache->insert(device);
        else
            s.cache->remove(url); // also lets go of the prepared device
    }
    void clear() override { clearCache(); }

private:
    // Devices handed out by prepare and not yet inserted: the generation they began in and their url.
    QHash<QIODevice *, std::pair<quint64, QUrl>> m_pending;
};

// Holds the answer back until it is complete, then lets it through only when its bytes are a raster image.
// QML's image loader reads a reply only once it has finished, so nothing is lost by holding it.
class RasterOnlyReply : public QNetworkReply
{
public:
    explicit RasterOnlyReply(QNetworkReply *inner)
        : QNetworkReply(inner->parent())
        , m_inner(inner)
    {
        // Owned here but no QObject child of anything: the manager deletes every reply it finds among its
        // descendants when it goes, and would delete the inner one a second time.
        inner->setParent(nullptr);
        setRequest(inner->request());
        setUrl(inner->url());
        setOperation(inner->operation());
        open(QIODevice::ReadOnly);
        connect(inner, &QNetworkReply::metaDataChanged, this, [this] {
            copyMetaData();
            emit metaDataChanged();
        });
        connect(inner, &QNetworkReply::downloadProgress, this, &QNetworkReply::downloadProgress);
        connect(inner, &QNetworkReply::finished, this, &RasterOnlyReply::innerFinished);
    }

    ~RasterOnlyReply() override
    {
        QObject::disconnect(m_inner, nullptr, this, nullptr);
        delete m_inner;
    }

    void abort() override
    {
        m_inner->abort();
        close();
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override
    {
        return m_data.size() - m_read + QNetworkReply::bytesAvailable();
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (m_read >= m_data.size())
            return isFinished() ? -1 : 0;
        const qint64 n = std::min<qint64>(maxSize, m_data.size() - m_read);
        std::memcpy(data, m_data.constData() + m_read, size_t(n));
        m_read += n;
        return n;
    }

private:
    void copyMetaData()
    {
        setUrl(m_inner->url());
        for (const auto &[name, value] : m_inner->rawHeaderPairs())
            setRawHeader(name, value);
        for (int a = 0; a < QNetworkRequest::User; ++a) {
            const auto attribute = QNetworkRequest::Attribute(a);
            const QVariant value = m_inner->attribute(attribute);
            if (value.isValid())
                setAttribute(attribute, value);
        }
    }

    void innerFinished()
    {
        copyMetaData();
        if (m_inner->error() != NoError) {
            fail(m_inner->error(), m_inner->errorString());
            return;
        }
        QByteArray bytes = m_inner->readAll();
        // An empty answer (a redirect the manager did not follow, a 204) is no image either, but it
        // carries nothing to decode: pass it on as it is.
        if (!bytes.isEmpty() && rasterFormat(bytes).isEmpty()) {
            fail(UnknownContentError, u"not a raster image"_s);
            return;
        }
        m_data = std::move(bytes);
        setFinished(true);
        if (!m_data.isEmpty())
            emit readyRead();
        emit finished();
    }

    void fail(NetworkError code, const QString &message)
    {
        setError(code, message);
        setFinished(true);
        emit errorOccurred(code);
        emit finished();
    }

    QNetworkReply *m_inner;
    QByteArray m_data;
    qint64 m_read = 0;
};

} // namespace

QByteArray rasterFormat(const QByteArray &bytes)
{
    if (bytes.startsWith("\x89PNG\r\n\x1a\n"))
        return "png";
    if (bytes.startsWith("\xff\xd8\xff"))
        return "jpeg";
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return "gif";
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return "webp";
    return {};
}

void clearCache()
{
    auto &s = shared();
    QMutexLocker lock(&s.mutex);
    ++s.generation;
    s.cache->clear();
}

qint64 cacheSize()
{
    auto &s = shared();
    QMutexLocker lock(&s.mutex);
    return s.cache->cacheSize();
}

void installImageLoader(QQmlEngine *engine)
{
    QImageReader::setAllocationLimit(kDecodeLimitMiB);
    // Made here, on the GUI thread, before any loader thread can ask for it.
    shared();
    static bool hooked = false;
    if (!hooked) {
        hooked = true;
        // Images one account was allowed to see are not the next account's.
        Api::onSignOut([] { clearCache(); });
    }
    // The engine does not own its factory: it goes with the engine.
    auto *factory = new ImageManagerFactory;
    engine->setNetworkAccessManagerFactory(factory);
    QObject::connect(engine, &QObject::destroyed, [factory] { delete factory; });
}

QNetworkAccessManager *ImageManagerFactory::create(QObject *parent)
{
    // Called on the QML image thread as well as the GUI thread.
    return new ImageManager(parent);
}

ImageManager::ImageManager(QObject *parent)
    : QNetworkAccessManager(parent)
{
    setCache(new CacheFront(this));
    setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

QNetworkReply *ImageManager::createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoing)
{
    QNetworkRequest r(request);
    // Whatever asked for the image, credentials go to the service origin alone.
    r.setRawHeader("Authorization", QByteArray());
    for (const auto &[name, value] : Api::imageHeadersFor(r.url()))
        r.setRawHeader(name, value);
    if (r.url().scheme() == QLatin1StringView("https"))
        r.setSslConfiguration(Api::sslConfiguration());
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    r.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    // The service speaks HTTP/1.1. With HTTP/2 on offer, a request dropped while its connection is still in
    // the TLS handshake (a row scrolled away, or built and dropped as a room opens at its end) leaves that
    // connection encrypted and idle: the requests queued behind it are never sent, and their photos never
    // load.
    r.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    QNetworkReply *reply = QNetworkAccessManager::createRequest(op, r, outgoing);
    return op == GetOperation ? new RasterOnlyReply(reply) : reply;
}

} // namespace zav::images
