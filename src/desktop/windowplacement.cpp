#include "windowplacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>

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
    m_normal = window->geometry();
    for (auto changed :
        { &QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged, &QWindow::heightChanged })
        connect(window, changed, this, &WindowPlacement::track);
    window->installEventFilter(this);
}

bool WindowPlacement::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Close)
        save();
    return false;
}

void WindowPlacement::track()
{
    if (m_window && m_window->windowStates() == Qt::WindowNoState && m_window->isVisible())
        m_normal = m_window->geometry();
}

bool WindowPlacement::reachable(const QRect &rect)
{
    if (!rect.isValid())
        return false;
    for (const QScreen *screen : QGuiApplication::screens()) {
        const QRect on = screen->availableGeometry().intersected(rect);
        if (on.width() >= kGrip && on.height() >= kGrip)
            return true;
    }
    return false;
}

void WindowPlacement::restore()
{
    if (!m_window)
        return;
    const QSettings settings;
    const QRect saved = settings.value(kGeometry).toRect();
    if (reachable(saved)) {
        const QSize size = saved.size().expandedTo(m_window->minimumSize());
        m_window->setGeometry(QRect(saved.topLeft(), size));
        m_normal = m_window->geometry();
    }
    if (settings.value(kMaximized).toBool())
        m_window->setWindowStates(Qt::WindowMaximized);
}

void WindowPlacement::save() const
{
    if (!m_window)
        return;
    QSettings settings;
    const bool maximized = m_window->windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen);
    settings.setValue(kGeometry, maximized || !m_window->isVisible() ? m_normal : m_window->geometry());
    settings.setValue(kMaximized, maximized);
}

} // namespace zav::desktop
