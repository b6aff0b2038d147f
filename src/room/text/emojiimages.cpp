#include "emojiimages.h"

#include "emojitext.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QQmlEngine>
#include <QUrl>
#include <cmath>

namespace zav {

EmojiImages::EmojiImages()
    : QQuickImageProvider(QQuickImageProvider::Image)
{
}

void EmojiImages::install(QQmlEngine *engine)
{
    if (engine && !engine->imageProvider(QLatin1String(kName)))
        engine->addImageProvider(QLatin1String(kName), new EmojiImages);
}

QImage EmojiImages::requestImage(const QString &id, QSize *size, const QSize &)
{
    const QStringList parts = id.split(u'/');
    if (parts.size() != 4)
        return {};
    const QString family = QUrl::fromPercentEncoding(parts[0].toUtf8());
    const double pointSize = parts[1].toDouble();
    const QColor colour(QUrl::fromPercentEncoding(parts[2].toUtf8()));
    const QString emoji = QUrl::fromPercentEncoding(parts[3].toUtf8());
    if (pointSize <= 0 || pointSize > 200 || emoji.isEmpty() || emoji.size() > 32)
        return {};
    QFont font(family);
    // The colour emoji font first: the text font's stand-in may carry black-and-white faces of some emoji.
    font.setFamilies({ QString(emoji::kFamily), family });
    // Qt Quick shows the image at its size over the screen's pixel ratio: drawn that much larger, the glyph
    // keeps its size on a scaled screen and stays sharp.
    const qreal ratio = qGuiApp ? std::max<qreal>(1, qGuiApp->devicePixelRatio()) : 1;
    font.setPointSizeF(pointSize * ratio);
    // The image's resolution is the screen's logical one, so points turn into the pixels a Text would use.
    QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
    const QFontMetricsF metrics(font, &image);
    const QSize box(int(std::ceil(metrics.horizontalAdvance(emoji))), int(std::ceil(metrics.height())));
    image = QImage(box.expandedTo({ 1, 1 }), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(QPointF(0, metrics.ascent()), emoji);
    painter.end();
    image.setDevicePixelRatio(ratio);
    if (size)
        *size = image.size();
    return image;
}

} // namespace zav
