#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace zav {
class Zoom;
}

namespace zav::desktop {

// The user's zoom kept with the window's state: put back when the window is made, written when the user
// steps, and forgotten when the user goes back to the desktop's size (which the window then follows).
class ZoomMemory : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *zoom READ zoom WRITE setZoom NOTIFY zoomChanged)

public:
    using QObject::QObject;

    QObject *zoom() const;
    void setZoom(QObject *zoom);

signals:
    void zoomChanged();

private:
    void save() const;

    QPointer<Zoom> m_zoom;
    bool m_restoring = false;
};

} // namespace zav::desktop
