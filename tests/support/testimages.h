#pragma once

#include "testservice.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

namespace zav::test {

// A plain PNG of the given size, and the service's answer that serves such bytes as an image.
inline QByteArray png(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

inline Reply image(const QByteArray &bytes)
{
    Reply r;
    r.body = bytes;
    r.headers = { { "Content-Type", "image/png" } };
    return r;
}

} // namespace zav::test
