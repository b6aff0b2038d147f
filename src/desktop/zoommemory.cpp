/*
 * Ties a Zoom to the window's state file: assigning one replays the stored value into it, and its
 * later percentChanged signals write the value back.
 */
#include "zoommemory.h"

#include "windowplacement.h"
#include "zoom.h"

#include <QSettings>

namespace zav::desktop {

using namespace Qt::StringLiterals;

namespace {
const QString kZoom = u"window/zoom"_s;
} // namespace

QObject *ZoomMemory::zoom() const
{
    return m_zoom;
}

void ZoomMemory::setZoom(QObject *zoom)
{
    auto *z = qobject_cast<Zoom *>(zoom);
    if (z == m_zoom)
        return;
    if (m_zoom)
        m_zoom->disconnect(this);
    m_zoom = z;
    if (z) {
        m_restoring = true;
        // A missing key reads as 0, so restore() is called even when nothing was stored.
        z->restore(QSettings(WindowPlacement::stateFile(), QSettings::IniFormat).value(kZoom).toInt());
        m_restoring = false;
        connect(z, &Zoom::percentChanged, this, &ZoomMemory::save);
    }
    emit zoomChanged();
}

void ZoomMemory::save() const
{
    if (!m_zoom || m_restoring)
        return;
    QSettings settings(WindowPlacement::stateFile(), QSettings::IniFormat);
    // Without a chosen zoom the key is removed, so the next start reads 0 again.
    if (m_zoom->chosen())
        settings.setValue(kZoom, m_zoom->percent());
    else
        settings.remove(kZoom);
}

} // namespace zav::desktop
