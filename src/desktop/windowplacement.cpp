/*
 * Carries the window's geometry and maximised state from one run to the next through an ini file.
 * restore() applies what was saved, and the event filter applies it once more at the first show
 * and saves on close. In between, track() follows moves and resizes so that m_normal holds the
 * last windowed geometry. The window is held by a QPointer, so the methods that use it do nothing
 * once it is gone.
 */
#include "windowplacement.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>

#include <utility>

namespace zav::desktop {

using namespace Qt::StringLiterals;

namespace {

const QString kGeometry = u"window/geometry"_s;
const QString kMaximized = u"window/maximized"_s;
// A grip this large on some screen is enough to drag the window back.
constexpr int kGrip = 64;

} // namespace

WindowPlacement::WindowPlacement(QWindow *window, QObject *parent)
    : QObject(parent)
    , m_window(window)
{
    if (!window)
        return;
    // A starting value, so that save() has a geometry to write even if track() never accepts one.
    m_normal = window->geometry();
    for (auto changed :
        { &QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged, &QWindow::heightChanged })
        connect(window, changed, this, &WindowPlacement::track);
    window->installEventFilter(this);
}

bool WindowPlacement::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return false;
    if (event->type() == QEvent::Close) {
        save();
    } else if (event->type() == QEvent::Show && m_restored.isValid() && m_window->geometry() != m_restored
        && m_window->windowStates() == Qt::WindowNoState) {
        // Sent after the native window exists and before it is mapped, so the window manager is handed
        // the restored size with the first map rather than a resize afterwards.
        m_window->setGeometry(m_restored);
        m_normal = m_window->geometry();
    }
    // Cleared at the first show whether or not it was applied; a window hidden and shown again
    // later keeps the place the user gave it.
    if (event->type() == QEvent::Show)
        m_restored = QRect();
    return false;
}

void WindowPlacement::track()
{
    // Sizes reported while maximised, minimised, full screen or hidden are not the user's windowed
    // geometry and must not overwrite it.
    if (m_window && m_window->windowStates() == Qt::WindowNoState && m_window->isVisible())
        m_normal = m_window->geometry();
}

bool WindowPlacement::reachable(const QRect &rect)
{
    if (!rect.isValid())
        return false;
    for (const QScreen *screen : QGuiApplication::screens()) {
        // Each screen is judged alone, without the parts reserved for panels. On a screen 1920
        // wide, a window starting at x = 1880 shows 40 pixels and fails; at x = 1800 it shows 120
        // and passes if the height does too.
        const QRect on = screen->availableGeometry().intersected(rect);
        if (on.width() >= kGrip && on.height() >= kGrip)
            return true;
    }
    return false;
}

QString WindowPlacement::stateFile()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME is invalid and ignored, as for every XDG base directory.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + u"/.local/state"_s;
    return base + u'/' + QCoreApplication::applicationName() + u"/window.ini"_s;
}

void WindowPlacement::restore()
{
    if (!m_window)
        return;
    const QSettings settings(stateFile(), QSettings::IniFormat);
    // With no file or no such key this is an invalid rectangle, which reachable() turns down, so
    // the window keeps its own geometry.
    const QRect saved = settings.value(kGeometry).toRect();
    if (reachable(saved)) {
        // Grows each side to the minimum separately: 300 by 200 saved, with a minimum of 400 by
        // 150, gives 400 by 200.
        const QSize size = saved.size().expandedTo(m_window->minimumSize());
        m_window->setGeometry(QRect(saved.topLeft(), size));
        m_normal = m_window->geometry();
        if (!m_window->isVisible())
            m_restored = m_normal;
    }
    // Comes after the geometry, so m_normal already holds the windowed place, and applies even
    // when that place was turned down.
    if (settings.value(kMaximized).toBool())
        m_window->setWindowStates(Qt::WindowMaximized);
}

void WindowPlacement::save() const
{
    if (!m_window)
        return;
    QSettings settings(stateFile(), QSettings::IniFormat);
    // Full screen is stored as maximised, so such a window comes back maximised at the next start.
    const bool maximized = m_window->windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen);
    settings.setValue(kGeometry, maximized || !m_window->isVisible() ? m_normal : m_window->geometry());
    settings.setValue(kMaximized, maximized);
}

} // namespace zav::desktop
