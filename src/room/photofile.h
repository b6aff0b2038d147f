#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QNetworkReply;

namespace zav {

// A photo's file as the service sent it: saved byte for byte (never decoded and encoded again), or put on
// the clipboard as an image. Fetched through the QML engine's network manager, so it gets the same
// authentication, TLS checks and disk cache as the image on screen.
class PhotoFile : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)

public:
    using QObject::QObject;

    QUrl source() const { return m_source; }
    void setSource(const QUrl &source);

    // Writes the photo's bytes to `target` (a local file URL); `saved` or `failed` follows.
    Q_INVOKABLE void save(const QUrl &target);
    // Puts the photo on the clipboard; `copied` or `failed` follows.
    Q_INVOKABLE void copy();
    // A name for the save dialog to start from: the last part of the photo's address.
    Q_INVOKABLE QString suggestedName() const;

    // More than this is no photo anyone posts, and is not held in memory.
    static constexpr qint64 kMaxBytes = 32 * 1024 * 1024;

signals:
    void sourceChanged();
    void saved();
    void copied();
    void failed(const QString &message);

private:
    template<typename Done>
    void fetch(Done done);

    QUrl m_source;
};

} // namespace zav
