/*
 * Keeps the interface zoom as a percentage picked from a list of steps, and beside it a font scale
 * from the primary screen's DPI. The percentage follows the desktop's text size until a key, the
 * wheel or restore() chooses one; reset() goes back to following. After construction the
 * percentage changes only through setPercent(), and watch() names the one window whose keys and
 * wheel the event filter reads.
 */
#include "zoom.h"

#include "desktopsettings.h"
#include "keymap.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QWheelEvent>

#include <cmath>
#include <cstdlib>

namespace zav {

using namespace Qt::StringLiterals;

namespace {

// Qt gives wheel angles in eighths of a degree, so the usual 15 degree notch is 120.
constexpr int kNotch = 120;
constexpr double kBaseDpi = 96;

} // namespace

Zoom::Zoom(DesktopSettings *desktop, QObject *parent)
    : QObject(parent)
    , m_desktop(desktop ? desktop : DesktopSettings::instance())
{
    connect(m_desktop, &DesktopSettings::changed, this, [this] {
        if (!m_chosen)
            setPercent(false, 0);
    });
    m_percent = defaultPercent();
    readFontScale();
    if (QScreen *screen = QGuiApplication::primaryScreen())
        connect(screen, &QScreen::logicalDotsPerInchChanged, this, &Zoom::readFontScale);
}

QString Zoom::label() const
{
    return u"Mărime: %1 %"_s.arg(percent());
}

int Zoom::defaultPercent() const
{
    // On X11 the desktop's text size reaches Qt as Xft.dpi, which already scales the whole window.
    if (!m_desktop || QGuiApplication::platformName() == u"xcb")
        return 100;
    return nearestStep(m_desktop->textScalingFactor() * 100);
}

int Zoom::nearestStep(double percent)
{
    int best = steps.front();
    for (const int s : steps) {
        // On a tie the step listed earlier stays.
        if (std::abs(s - percent) < std::abs(best - percent))
            best = s;
    }
    return best;
}

void Zoom::reset()
{
    setPercent(false, 0);
    emit stepped();
}

void Zoom::restore(int percent)
{
    // Zero or less leaves the zoom as it is, still following the desktop if nothing was chosen.
    if (percent > 0)
        setPercent(true, nearestStep(percent));
}

void Zoom::step(int direction)
{
    const int now = percent();
    // Past the last step in either direction the value stays at now, yet it still becomes the
    // chosen one and stepped() is emitted. Both searches rely on steps being in ascending order.
    int to = now;
    if (direction > 0) {
        for (const int s : steps) {
            if (s > now) {
                to = s;
                break;
            }
        }
    } else {
        for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
            if (*it < now) {
                to = *it;
                break;
            }
        }
    }
    setPercent(true, to);
    emit stepped();
}

void Zoom::setPercent(bool chosen, int percent)
{
    const int before = m_percent;
    const bool wasChosen = m_chosen;
    m_chosen = chosen;
    if (chosen)
        m_chosenPercent = percent;
    m_percent = m_chosen ? m_chosenPercent : defaultPercent();
    // Choosing the very value that was the default changes no number but does change m_chosen, so
    // that is announced too.
    if (m_percent != before || wasChosen != m_chosen) {
        emit percentChanged();
        emit pixelScaleChanged();
    }
}

void Zoom::readFontScale()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // A screen at 120 DPI gives 1.25; without a screen the scale is 1.
    const double scale = screen ? screen->logicalDotsPerInchY() / kBaseDpi : 1.0;
    if (std::abs(scale - m_fontScale) < 1e-9 || scale <= 0)
        return;
    m_fontScale = scale;
    emit pixelScaleChanged();
}

void Zoom::watch(QWindow *window)
{
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (window)
        window->installEventFilter(this);
}

bool Zoom::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return false;
    if (event->type() == QEvent::KeyPress) {
        const auto &key = *static_cast<QKeyEvent *>(event);
        if (KeyMap::matches(u"zoom.in"_s, key))
            zoomIn();
        else if (KeyMap::matches(u"zoom.out"_s, key))
            zoomOut();
        else if (KeyMap::matches(u"zoom.reset"_s, key))
            reset();
        else
            return false;
        return true;
    }
    if (event->type() == QEvent::Wheel) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        // Shift may be held along with Ctrl; with another modifier, or without Ctrl, the wheel
        // goes on to the window.
        if ((wheel->modifiers() & ~Qt::ShiftModifier) != Qt::ControlModifier)
            return false;
        // Small deltas add up until they make a notch: three of 50 give 150, one step and a rest
        // of 30. A single -240 makes two steps down.
        m_wheelRest += wheel->angleDelta().y();
        while (std::abs(m_wheelRest) >= kNotch) {
            step(m_wheelRest > 0 ? +1 : -1);
            m_wheelRest -= m_wheelRest > 0 ? kNotch : -kNotch;
        }
        wheel->accept();
        return true;
    }
    return false;
}

} // namespace zav
