#pragma once

#include <QByteArray>
#include <QObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QNetworkReply;

namespace zav {

// A photo's file as the service sent it: saved byte for byte (never decoded and encoded again), or put on
// the clipboard as an image. Fetched through the QML engine's network manager, so it gets the same
// authentication, TLS checks, raster-only rule and disk cache as the image on screen.
class PhotoFile : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)

public:
    using QObject::QObject;

    QUrl source() const { return m_source; }
    void setSource(const QUrl &source);

    // Fetches the photo for saving; `saveReady` (where the dialog starts and the name it suggests) or
    // `failed` follows.
    Q_INVOKABLE void prepareSave();
    Q_INVOKABLE bool exists(const QUrl &target) const;
    // The window a dialog opened over `item` belongs to. A dialog finds its own only when it is completed,
    // which may be before its menu is in a window, and without one Qt's dialog does not open.
    Q_INVOKABLE static QQuickWindow *windowOf(QQuickItem *item);
    // Writes the photo's bytes to `target` (a local file URL) in one step, replacing what is there; `saved`
    // or `failed` follows.
    Q_INVOKABLE void save(const QUrl &target);
    // Puts the photo on the clipboard; `copied` or `failed` follows.
    Q_INVOKABLE void copy();

    // A file name made from the service's: no leading dot, no control, format or bidi characters, no path
    // separators, bounded in length, the extension of the bytes' real format; "poza" when nothing is left.
    static QString cleanName(const QString &serviceName, const QByteArray &format);
    static QUrl picturesFolder();
    // A file URL's path as the user reads it.
    Q_INVOKABLE static QString localPath(const QUrl &url) { return url.toLocalFile(); }

    // More than this is no photo anyone posts, and is not held in memory.
    static constexpr qint64 kMaxBytes = 32 * 1024 * 1024;
    // Of a suggested name's stem, in UTF-8 bytes: well within every file system's 255.
    static constexpr int kMaxStemBytes = 120;

signals:
    void sourceChanged();
    void saveReady(const QUrl &folder, const QString &name);
    void saved();
    void copied();
    void failed(const QString &message);

private:
    template<typename Done>
    void fetch(Done done);
    void write(const QString &path, const QByteArray &bytes);

    QUrl m_source;
    // The bytes fetched for the save dialog, written once a file is chosen.
    QByteArray m_bytes;
};

} // namespace zav
