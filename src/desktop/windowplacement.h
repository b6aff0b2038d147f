#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWindow>

namespace zav::desktop {

// Where the window was: its normal geometry and whether it was maximised, kept in a file of its own in the
// user's state directory (not beside the stored session) and put back at the next start unless that place
// is off every screen now.
class WindowPlacement : public QObject
{
    Q_OBJECT

public:
    explicit WindowPlacement(QWindow *window, QObject *parent = nullptr);

    void restore();
    void save() const;

    // Whether enough of `rect` lies on some screen for the user to reach the title bar.
    static bool reachable(const QRect &rect);
    // $XDG_STATE_HOME (or ~/.local/state)/<application name>/window.ini
    static QString stateFile();

protected:
    // Closing the window saves its place; showing it puts the restored one back.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void track();

    QPointer<QWindow> m_window;
    // Qt has no normal geometry for a maximised window: the last one seen while windowed stands for it.
    QRect m_normal;
    // The restored geometry until the window is first shown: the window's own size bindings may be
    // evaluated after restore() and would otherwise win.
    QRect m_restored;
};

} // namespace zav::desktop
