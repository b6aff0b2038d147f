/*
 * Downloads a photo and hands its bytes to a file or, decoded, to the clipboard. save() and copy()
 * each pass fetch() a callback, which receives the bytes or, on failure, an empty optional, and
 * then emits the signal for the outcome. The object keeps no bytes, so each call makes its own
 * request for the current source.
 */
#include "photofile.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QQmlEngine>
#include <QSaveFile>

namespace zav {

using namespace Qt::Literals::StringLiterals;

void PhotoFile::setSource(const QUrl &source)
{
    if (source == m_source)
        return;
    m_source = source;
    emit sourceChanged();
}

QString PhotoFile::suggestedName() const
{
    const QString name = m_source.fileName();
    // An address whose path ends in a slash has no file name, so the dialog gets "poza".
    return name.isEmpty() ? u"poza"_s : name;
}

template<typename Done>
void PhotoFile::fetch(Done done)
{
    QQmlEngine *engine = qmlEngine(this);
    QNetworkAccessManager *nam = engine ? engine->networkAccessManager() : nullptr;
    // Here `done` runs before fetch() returns; otherwise it runs later, from the event loop.
    if (!nam || !m_source.isValid() || m_source.isEmpty()) {
        done(std::optional<QByteArray>());
        return;
    }
    QNetworkRequest request(m_source);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    QNetworkReply *reply = nam->get(request);
    QPointer<PhotoFile> self = this;
    // abort() ends the reply with an error, so an oversized photo reaches `done` as a failure.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [self, reply, done] {
        reply->deleteLater();
        if (!self)
            return;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || status != 200) {
            done(std::optional<QByteArray>());
            return;
        }
        done(std::optional<QByteArray>(reply->readAll()));
    });
}

void PhotoFile::save(const QUrl &target)
{
    const QString path = target.toLocalFile();
    // A URL that is not a local file gives an empty path and is refused before any download.
    if (path.isEmpty()) {
        emit failed(u"Imaginea n-a putut fi salvată."_s);
        return;
    }
    fetch([this, path](std::optional<QByteArray> bytes) {
        // QSaveFile writes to a temporary file that replaces the target at commit(), so a short
        // write leaves an existing file as it was.
        QSaveFile file(path);
        if (!bytes || !file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size()
            || !file.commit()) {
            emit failed(u"Imaginea n-a putut fi salvată."_s);
            return;
        }
        emit saved();
    });
}

void PhotoFile::copy()
{
    fetch([this](std::optional<QByteArray> bytes) {
        QImage image;
        if (bytes) {
            // Decoded under the image loader's allocation limit, like the photo on screen.
            QBuffer buffer(&*bytes);
            QImageReader reader(&buffer);
            image = reader.read();
        }
        auto *clipboard = QGuiApplication::clipboard();
        // The image is null both when the download failed and when the bytes could not be decoded,
        // so one test covers the two.
        if (image.isNull() || !clipboard) {
            emit failed(u"Imaginea n-a putut fi copiată."_s);
            return;
        }
        clipboard->setImage(image);
        emit copied();
    });
}

} // namespace zav
