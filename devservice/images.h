#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

namespace zav::dev {

// The photos and stickers that seeded and simulated messages point at, drawn once at start-up so that
// the service needs no image files of its own.
class Images
{
public:
    Images();

    static QStringList photoNames();
    static QStringList stickerNames();

    // PNG bytes, or empty when there is no such image.
    QByteArray photo(const QString &name) const { return m_photos.value(name); }
    QByteArray sticker(const QString &name) const { return m_stickers.value(name); }

private:
    QHash<QString, QByteArray> m_photos;
    QHash<QString, QByteArray> m_stickers;
};

} // namespace zav::dev
