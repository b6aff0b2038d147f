#include "imageloader.h"

#include "api.h"

#include <QDir>
#include <QImageReader>
#include <QNetworkDiskCache>
#include <QNetworkRequest>
#include <QQmlEngine>
#include <QStandardPaths>

namespace zav::images {

namespace {
constexpr qint64 kCacheBytes = 200LL * 1024 * 1024;
}

void installImageLoader(QQmlEngine *engine)
{
    QImageReader::setAllocationLimit(kDecodeLimitMiB);
    // The engine does not own its factory: it goes with the engine.
    auto *factory = new ImageManagerFactory;
    engine->setNetworkAccessManagerFactory(factory);
    QObject::connect(engine, &QObject::destroyed, [factory] { delete factory; });
}

QNetworkAccessManager *ImageManagerFactory::create(QObject *parent)
{
    // Called on the QML image thread as well as the GUI thread; nothing here is shared but the directory.
    return new ImageManager(parent);
}

ImageManager::ImageManager(QObject *parent)
    : QNetworkAccessManager(parent)
{
    auto *cache = new QNetworkDiskCache(this);
    cache->setCacheDirectory(
        QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/images"));
    cache->setMaximumCacheSize(kCacheBytes);
    setCache(cache);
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
    return QNetworkAccessManager::createRequest(op, r, outgoing);
}

} // namespace zav::images
