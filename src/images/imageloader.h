#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QQmlNetworkAccessManagerFactory>

class QQmlEngine;

namespace zav::images {

// The most memory one decoded image may take; a larger one fails to load and its fallback shows.
inline constexpr int kDecodeLimitMiB = 64;
// The disk cache's bound, for all loader threads together.
inline constexpr qint64 kCacheBytes = 200LL * 1024 * 1024;

// Makes the engine load images through authenticated, disk-cached managers and caps image decoding.
// Call on the GUI thread before the first image loads; the factory is deleted with the engine. From then
// on the disk cache is emptied whenever the session ends (sign-out or expiry).
void installImageLoader(QQmlEngine *engine);

// The raster format the bytes begin as ("png", "jpeg", "gif" or "webp"), or empty for anything else. Only
// these are decoded: Qt's readers of other formats (SVG above all, which embeds local files it names)
// are no reader for bytes another member chose.
QByteArray rasterFormat(const QByteArray &bytes);

// The one disk cache behind every manager, whatever thread it lives on.
void clearCache();
qint64 cacheSize();

// One manager per loader thread (QML asks for them from its image thread): they share one disk cache,
// verify TLS against the client's CAs, add the session's Authorization header only for the service origin
// and follow redirects only within an origin. An answer whose bytes are no raster image fails (as
// UnknownContentError) before anything decodes it.
class ImageManagerFactory : public QQmlNetworkAccessManagerFactory
{
public:
    QNetworkAccessManager *create(QObject *parent) override;
};

class ImageManager : public QNetworkAccessManager
{
    Q_OBJECT
public:
    explicit ImageManager(QObject *parent = nullptr);

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoing) override;
};

} // namespace zav::images
