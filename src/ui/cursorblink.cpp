/*
 * Drives the application-wide cursor flash time from the desktop settings and a single-shot idle
 * timer. Watched input, focus changes and settings changes lead to wake(), which restarts the
 * timer; its expiry sets m_resting, and apply() then writes a flash time, or 0 for a solid cursor,
 * to the style hints.
 */
#include "cursorblink.h"

#include "desktopsettings.h"

#include <QEvent>
#include <QGuiApplication>
#include <QStyleHints>

namespace zav {

// The platform's flash time is read before wake() first runs, because apply() overwrites that same
// style hint.
CursorBlink::CursorBlink(DesktopSettings *settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_platformFlashMs(QGuiApplication::styleHints()->cursorFlashTime())
{
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        m_resting = true;
        apply();
    });
    connect(settings, &DesktopSettings::changed, this, &CursorBlink::wake);
    connect(qGuiApp, &QGuiApplication::focusObjectChanged, this, &CursorBlink::wake);
    qGuiApp->installEventFilter(this);
    wake();
}

CursorBlink::~CursorBlink()
{
    // qGuiApp is already null when the application object deletes its children.
    if (qGuiApp)
        qGuiApp->removeEventFilter(this);
}

bool CursorBlink::blinking() const
{
    return QGuiApplication::styleHints()->cursorFlashTime() > 0;
}

bool CursorBlink::eventFilter(QObject *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
        wake();
        break;
    default:
        break;
    }
    return false;
}

void CursorBlink::wake()
{
    m_resting = false;
    if (m_settings && m_settings->cursorBlink()) {
        m_timeout.start(m_settings->cursorBlinkTimeoutMs());
    } else {
        m_timeout.stop();
    }
    apply();
}

void CursorBlink::apply()
{
    int flash = 0;
    if (m_settings && m_settings->cursorBlink() && !m_resting)
        flash = m_settings->cursorBlinkTimeMs() > 0 ? m_settings->cursorBlinkTimeMs() : m_platformFlashMs;
    QStyleHints *hints = QGuiApplication::styleHints();
    if (hints->cursorFlashTime() != flash)
        hints->setCursorFlashTime(flash);
}

} // namespace zav
