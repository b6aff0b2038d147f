/*
 * Draws a small fixed set of pictures with QPainter and keeps each one as PNG bytes in a hash,
 * photos in one and stickers in the other. The constructor does all the drawing and encoding, so
 * later lookups only read the hashes. The static name lists repeat the hash keys by hand: a new
 * picture has to go into both the constructor and its list.
 */
#include "images.h"

#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace zav::dev {

namespace {

QByteArray png(const QImage &image)
{
    QByteArray bytes;
    // The buffer writes straight into bytes, which holds the whole PNG once save returns.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Shapes only: drawing text would need a GUI application object and fonts.
QImage sunset()
{
    QImage image(640, 400, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 400);
    sky.setColorAt(0, QColor(0x2b, 0x1a, 0x4a));
    sky.setColorAt(0.6, QColor(0xf0, 0x7a, 0x5a));
    sky.setColorAt(1, QColor(0xff, 0xc8, 0x7a));
    p.fillRect(image.rect(), sky);
    p.setBrush(QColor(0xff, 0xe0, 0x8a));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(320, 300), 70, 70);
    p.setBrush(QColor(0x1a, 0x12, 0x2a));
    // Drawn after the sun, whose centre lies on y = 300, so the ground hides its lower half.
    p.drawRect(0, 300, 640, 100);
    return image;
}

QImage mountains()
{
    QImage image(480, 640, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 640);
    sky.setColorAt(0, QColor(0x6a, 0xa8, 0xe8));
    sky.setColorAt(1, QColor(0xd8, 0xee, 0xff));
    p.fillRect(image.rect(), sky);
    p.setPen(Qt::NoPen);
    const QColor shades[] = { QColor(0x4a, 0x5a, 0x7a), QColor(0x2e, 0x3e, 0x58), QColor(0x1c, 0x28, 0x3a) };
    // Back to front: bases at 380, 470 and 560, so each nearer, darker ridge covers part of the
    // one behind.
    for (int layer = 0; layer < 3; ++layer) {
        QPainterPath ridge;
        const int base = 380 + layer * 90;
        ridge.moveTo(0, 640);
        // Points alternate between 20 and 120 above the base. Adding the layer flips the pattern:
        // at x = 0 layer 0 has a valley (y = 360) and layer 1 a peak (y = 350).
        for (int x = 0; x <= 480; x += 60)
            ridge.lineTo(x, base - ((x / 60 + layer) % 2 ? 120 : 20));
        ridge.lineTo(480, 640);
        p.setBrush(shades[layer]);
        p.drawPath(ridge);
    }
    return image;
}

QImage confetti()
{
    QImage image(600, 600, QImage::Format_RGB32);
    image.fill(QColor(0x15, 0x15, 0x22));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The multipliers scatter the discs without random numbers: i = 10 gives hue 10, centre (370,
    // 530) and radius 18.
    for (int i = 0; i < 60; ++i) {
        p.setBrush(QColor::fromHsv((i * 37) % 360, 180, 250));
        p.drawEllipse(QPointF((i * 97) % 600, (i * 53) % 600), 8 + i % 12, 8 + i % 12);
    }
    return image;
}

// A kind of 1 flattens the eyes to slits and 2 turns the mouth down; other values give open eyes
// and a smile.
QImage face(const QColor &colour, int kind)
{
    QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient face(128, 110, 120);
    face.setColorAt(0, colour.lighter(130));
    face.setColorAt(1, colour.darker(120));
    p.setBrush(face);
    p.setPen(QPen(Qt::white, 8));
    p.drawEllipse(QPointF(128, 128), 110, 110);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x0d, 0x0d, 0x14));
    p.drawEllipse(QPointF(90, 105), 16, kind == 1 ? 6 : 20);
    p.drawEllipse(QPointF(166, 105), 16, kind == 1 ? 6 : 20);
    QPainterPath mouth;
    mouth.moveTo(78, 160);
    mouth.quadTo(128, kind == 2 ? 140 : 215, 178, 160);
    p.setPen(QPen(QColor(0x0d, 0x0d, 0x14), 10, Qt::SolidLine, Qt::RoundCap));
    // Without this the eye brush would fill the area under the mouth curve.
    p.setBrush(Qt::NoBrush);
    p.drawPath(mouth);
    return image;
}

} // namespace

Images::Images()
{
    m_photos.insert(QStringLiteral("apus.png"), png(sunset()));
    m_photos.insert(QStringLiteral("munte.png"), png(mountains()));
    m_photos.insert(QStringLiteral("confetti.png"), png(confetti()));
    m_stickers.insert(QStringLiteral("zav_ras.png"), png(face(QColor(0xc0, 0x84, 0xfc), 0)));
    m_stickers.insert(QStringLiteral("zav_somn.png"), png(face(QColor(0x69, 0xf0, 0xae), 1)));
    m_stickers.insert(QStringLiteral("zav_trist.png"), png(face(QColor(0x9a, 0xa0, 0xff), 2)));
    m_stickers.insert(QStringLiteral("zav_foc.png"), png(face(QColor(0xff, 0xab, 0x40), 0)));
}

QStringList Images::photoNames()
{
    return { QStringLiteral("apus.png"), QStringLiteral("munte.png"), QStringLiteral("confetti.png") };
}

QStringList Images::stickerNames()
{
    return { QStringLiteral("zav_ras.png"), QStringLiteral("zav_somn.png"), QStringLiteral("zav_trist.png"),
        QStringLiteral("zav_foc.png") };
}

} // namespace zav::dev
