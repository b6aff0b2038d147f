#include "windowplacement.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>

#include <algorithm>
#include <utility>

namespace zav::desktop {

using namespace Qt::StringLiterals;

namespace {

const QString kGeometry = u"window/geometry"_s;
const QString kMaximized = u"window/maximized"_s;
// A window with less than this much of it on a screen is not on that screen: its title bar is out of reach.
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
    } else if (event->type() == QEvent::Show && m_restored && m_window->windowStates() == Qt::WindowNoState) {
        // Sent after the native window exists and before it is mapped, so the window manager is handed
        // the restored size with the first map rather than a resize afterwards.
        apply(*m_restored);
    }
    if (event->type() == QEvent::Show)
        m_restored.reset();
    return false;
}

void WindowPlacement::track()
{
    // Sizes reported while maximised, minimised, full screen or hidden are not the user's windowed
    // geometry and must not overwrite it.
    if (m_window && m_window->windowStates() == Qt::WindowNoState && m_window->isVisible())
        m_normal = m_window->geometry();
}

QString WindowPlacement::stateFile()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME is invalid and ignored, as for every XDG base directory.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + u"/.local/state"_s;
    return base + u'/' + QCoreApplication::applicationName() + u"/window.ini"_s;
}

bool WindowPlacement::placeable()
{
    return !QGuiApplication::platformName().startsWith(u"wayland"_s);
}

std::optional<WindowPlacement::Fitted> WindowPlacement::fitted(
    const QRect &saved, const QList<QRect> &screens, bool placeable)
{
    // Edges are read as stored and measured in 64 bits: a hand-edited file can hold sizes whose width
    // does not fit an int.
    const qint64 left = saved.left(), top = saved.top();
    const qint64 width = qint64(saved.right()) - left + 1, height = qint64(saved.bottom()) - top + 1;
    if (width <= 0 || height <= 0 || screens.isEmpty())
        return std::nullopt;

    const QRect *target = nullptr;
    if (placeable) {
        qint64 best = 0;
        for (const QRect &screen : screens) {
            const qint64 w = std::min<qint64>(left + width, qint64(screen.right()) + 1)
                - std::max<qint64>(left, screen.left());
            const qint64 h = std::min<qint64>(top + height, qint64(screen.bottom()) + 1)
                - std::max<qint64>(top, screen.top());
            if (w >= kGrip && h >= kGrip && w * h > best) {
                best = w * h;
                target = &screen;
            }
        }
    }
    const QRect &area = target ? *target : screens.first();
    Fitted result { QSize(int(std::min<qint64>(width, area.width())),
                        int(std::min<qint64>(height, area.height()))),
        std::nullopt };
    if (target) {
        result.position = QPoint(
            int(std::clamp<qint64>(left, area.left(), area.left() + area.width() - result.size.width())),
            int(std::clamp<qint64>(top, area.top(), area.top() + area.height() - result.size.height())));
    }
    return result;
}

void WindowPlacement::apply(const Fitted &fitted)
{
    const QSize size = fitted.size.expandedTo(m_window->minimumSize());
    if (fitted.position)
        m_window->setGeometry(QRect(*fitted.position, size));
    else
        m_window->resize(size);
    m_normal = m_window->geometry();
}

void WindowPlacement::restore()
{
    if (!m_window)
        return;
    const QSettings settings(stateFile(), QSettings::IniFormat);
    QList<QRect> screens;
    // The window opens on the primary screen unless it is placed elsewhere.
    if (QScreen *primary = QGuiApplication::primaryScreen())
        screens.append(primary->availableGeometry());
    for (const QScreen *screen : QGuiApplication::screens()) {
        if (screen != QGuiApplication::primaryScreen())
            screens.append(screen->availableGeometry());
    }
    if (const auto restored = fitted(settings.value(kGeometry).toRect(), screens, placeable())) {
        apply(*restored);
        if (!m_window->isVisible())
            m_restored = restored;
    }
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
