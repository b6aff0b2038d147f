#pragma once

#include <QNetworkAccessManager>
#include <QQmlNetworkAccessManagerFactory>

class QQmlEngine;

namespace zav::images {

// The most memory one decoded image may take; a larger one fails to load and its fallback shows.
inline constexpr int kDecodeLimitMiB = 64;

// Makes the engine load images through authenticated, disk-cached managers and caps image decoding.
// Call before the first image loads; the factory is deleted with the engine.
void installImageLoader(QQmlEngine *engine);

// One manager per loader thread (QML asks for them from its image thread): each has its own disk cache
// object over the one cache directory, verifies TLS against the client's CAs, adds the session's
// Authorization header only for the service origin and follows redirects only within an origin.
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
