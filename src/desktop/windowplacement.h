#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWindow>

#include <optional>

namespace zav::desktop {

// Where the window was: its normal geometry and whether it was maximised, kept in a file of its own in the
// user's state directory (not beside the stored session) and put back at the next start, fitted to the
// screens there are then. Under Wayland a client cannot place its window, so only the size and the
// maximised state come back there.
class WindowPlacement : public QObject
{
    Q_OBJECT

public:
    // What is put back: the size, and the position where the client may choose it and the saved one is
    // still on a screen (otherwise the window manager places the window).
    struct Fitted
    {
        QSize size;
        std::optional<QPoint> position;
    };

    explicit WindowPlacement(QWindow *window, QObject *parent = nullptr);

    void restore();
    void save() const;

    // A saved geometry fitted to the available areas of today's screens (the first is the primary one):
    // never larger than the screen it goes on and, when placed, wholly on it. The file is the user's and
    // may hold anything; a window the size of a wall would cost its pixels and one past the GL driver's
    // limits kills every start. nullopt for a geometry with nothing to restore.
    static std::optional<Fitted> fitted(const QRect &saved, const QList<QRect> &screens, bool placeable);
    // Whether the platform lets a client choose where its window goes (not Wayland).
    static bool placeable();
    // $XDG_STATE_HOME (or ~/.local/state)/<application name>/window.ini
    static QString stateFile();

protected:
    // Closing the window saves its place; showing it puts the restored one back.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void track();
    void apply(const Fitted &fitted);

    QPointer<QWindow> m_window;
    // Qt has no normal geometry for a maximised window: the last one seen while windowed stands for it.
    QRect m_normal;
    // The restored geometry until the window is first shown: the window's own size bindings may be
    // evaluated after restore() and would otherwise win.
    std::optional<Fitted> m_restored;
};

} // namespace zav::desktop
