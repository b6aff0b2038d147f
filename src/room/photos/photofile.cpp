#include "photofile.h"

#include "imageloader.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringView>

namespace zav {

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kSaveFailed = u"Imaginea n-a putut fi salvată."_s;

QString extensionOf(const QByteArray &format)
{
    if (format == "jpeg")
        return u"jpg"_s;
    return QString::fromLatin1(format);
}

bool unwanted(char32_t c)
{
    if (c == u'/' || c == u'\\')
        return true;
    switch (c) {
    // Fillers that are letters to Unicode but draw as nothing, so they could hide what a name says.
    case 0x115F:
    case 0x1160:
    case 0x2800:
    case 0x3164:
    case 0xFFA0:
        return true;
    default:
        break;
    }
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format: // bidi controls, isolates, zero-width joiners and marks
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

} // namespace

void PhotoFile::setSource(const QUrl &source)
{
    if (source == m_source)
        return;
    m_source = source;
    m_bytes.clear();
    emit sourceChanged();
}

QString PhotoFile::cleanName(const QString &serviceName, const QByteArray &format)
{
    QString kept;
    for (const char32_t c : QStringView(serviceName).toUcs4()) {
        if (unwanted(c))
            continue;
        // Any other kind of space is a plain one: a tab or an ideographic space must not hide a name's end.
        kept += QChar::isSpace(c) ? QString(u' ') : QString::fromUcs4(&c, 1);
    }
    // A leading dot hides the file, a leading '-' reads as an option to a command given the name
    // ("--checkpoint-action=exec=sh x.png"); dots and spaces at either end are easily missed.
    const auto trim = [](QString &name) {
        while (!name.isEmpty() && (name.front() == u'.' || name.front() == u' ' || name.front() == u'-'))
            name.remove(0, 1);
        while (!name.isEmpty() && (name.back() == u'.' || name.back() == u' '))
            name.chop(1);
    };
    trim(kept);
    // The service's extension says nothing of what the bytes are.
    const qsizetype dot = kept.lastIndexOf(u'.');
    if (dot > 0)
        kept.truncate(dot);
    QString stem;
    for (const char32_t c : QStringView(kept).toUcs4()) {
        const QString one = QString::fromUcs4(&c, 1);
        if ((stem + one).toUtf8().size() > kMaxStemBytes)
            break;
        stem += one;
    }
    trim(stem);
    if (stem.isEmpty())
        stem = u"poza"_s;
    const QString extension = extensionOf(format);
    return extension.isEmpty() ? stem : stem + u'.' + extension;
}

QUrl PhotoFile::picturesFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return QUrl::fromLocalFile(!folder.isEmpty() && QDir(folder).exists() ? folder : QDir::homePath());
}

template<typename Done>
void PhotoFile::fetch(Done done)
{
    QQmlEngine *engine = qmlEngine(this);
    QNetworkAccessManager *nam = engine ? engine->networkAccessManager() : nullptr;
    if (!nam || !m_source.isValid() || m_source.isEmpty()) {
        done(std::optional<QByteArray>());
        return;
    }
    QNetworkRequest request(m_source);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    QNetworkReply *reply = nam->get(request);
    QPointer<PhotoFile> self = this;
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

void PhotoFile::prepareSave()
{
    const QUrl wanted = m_source;
    fetch([this, wanted](std::optional<QByteArray> bytes) {
        if (wanted != m_source)
            return;
        const QByteArray format = bytes ? images::rasterFormat(*bytes) : QByteArray();
        if (format.isEmpty()) {
            emit failed(kSaveFailed);
            return;
        }
        m_bytes = *bytes;
        emit saveReady(picturesFolder(), cleanName(m_source.fileName(), format));
    });
}

QQuickWindow *PhotoFile::windowOf(QQuickItem *item)
{
    return item ? item->window() : nullptr;
}

bool PhotoFile::exists(const QUrl &target) const
{
    const QString path = target.toLocalFile();
    return !path.isEmpty() && QFileInfo::exists(path);
}

void PhotoFile::save(const QUrl &target)
{
    const QString path = target.toLocalFile();
    if (path.isEmpty()) {
        emit failed(kSaveFailed);
        return;
    }
    if (!m_bytes.isEmpty()) {
        write(path, m_bytes);
        return;
    }
    fetch([this, path](std::optional<QByteArray> bytes) {
        if (!bytes) {
            emit failed(kSaveFailed);
            return;
        }
        write(path, *bytes);
    });
}

void PhotoFile::write(const QString &path, const QByteArray &bytes)
{
    // Written beside the target and renamed over it: a failed write leaves what was there.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        emit failed(kSaveFailed);
        return;
    }
    emit saved();
}

void PhotoFile::copy()
{
    fetch([this](std::optional<QByteArray> bytes) {
        QImage image;
        const QByteArray format = bytes ? images::rasterFormat(*bytes) : QByteArray();
        if (!format.isEmpty()) {
            // Decoded under the image loader's allocation limit, like the photo on screen, and only by the
            // reader of the format the bytes are.
            QBuffer buffer(&*bytes);
            QImageReader reader(&buffer, format);
            reader.setDecideFormatFromContent(false);
            image = reader.read();
        }
        auto *clipboard = QGuiApplication::clipboard();
        if (image.isNull() || !clipboard) {
            emit failed(u"Imaginea n-a putut fi copiată."_s);
            return;
        }
        clipboard->setImage(image);
        emit copied();
    });
}

} // namespace zav
