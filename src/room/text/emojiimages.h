#pragma once

#include <QQuickImageProvider>

class QQmlEngine;

namespace zav {

// Reaction emoji drawn once into an image and then shared through the pixmap cache. Laying out a colour
// emoji as text makes FreeType decode the glyph's embedded PNG for every new Text item, which made each
// timeline row cost a few PNG decodes. The id is "<font family>/<point size>/<colour>/<emoji>",
// percent-encoded.
class EmojiImages : public QQuickImageProvider
{
public:
    static constexpr const char *kName = "zavemoji";
    EmojiImages();
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

    // Registers the provider on `engine` unless it has one already.
    static void install(QQmlEngine *engine);
};

} // namespace zav
