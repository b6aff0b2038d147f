#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

#include <array>

class QJSEngine;
class QQmlEngine;

namespace zav {

class DesktopSettings;

// The size of the window's content, in steps from 80 to 200 %. Until the user picks one it follows the
// desktop's text size; the user's pick is what the window's state keeps. The Theme multiplies every size
// by it, so one change relays out what is shown and nothing else.
class Zoom : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int percent READ percent NOTIFY percentChanged)
    Q_PROPERTY(double factor READ factor NOTIFY percentChanged)
    // What a size in pixels is multiplied by: the zoom, and the font resolution where the desktop forces
    // one (text in points grows with it by itself, the boxes around it must too).
    Q_PROPERTY(double pixelScale READ pixelScale NOTIFY pixelScaleChanged)
    Q_PROPERTY(bool chosen READ chosen NOTIFY percentChanged)
    Q_PROPERTY(QString label READ label NOTIFY percentChanged)

public:
    static constexpr std::array<int, 8> steps { 80, 90, 100, 110, 125, 150, 175, 200 };

    explicit Zoom(DesktopSettings *desktop = nullptr, QObject *parent = nullptr);
    static Zoom *create(QQmlEngine *, QJSEngine *) { return new Zoom; }

    int percent() const { return m_percent; }
    double factor() const { return percent() / 100.0; }
    double pixelScale() const { return factor() * m_fontScale; }
    bool chosen() const { return m_chosen; }
    // "Mărime: 125 %"
    QString label() const;
    // The size the desktop asks for, as the step nearest to it.
    int defaultPercent() const;

    // The step nearest to `percent`.
    static int nearestStep(double percent);

    Q_INVOKABLE void zoomIn() { step(+1); }
    Q_INVOKABLE void zoomOut() { step(-1); }
    // Back to the desktop's size, which it follows again.
    Q_INVOKABLE void reset();
    // A kept choice, put back at start (not a step of the user's: no notice).
    Q_INVOKABLE void restore(int percent);
    // The zoom keys and Ctrl+wheel over `window`, before any item sees them.
    Q_INVOKABLE void watch(QWindow *window);

signals:
    void percentChanged();
    void pixelScaleChanged();
    // The user stepped (also against a limit): the window shows the size.
    void stepped();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void step(int direction);
    void setPercent(bool chosen, int percent);
    void readFontScale();

    QPointer<DesktopSettings> m_desktop;
    QPointer<QWindow> m_window;
    bool m_chosen = false;
    int m_chosenPercent = 100;
    // What is shown: the choice, or the desktop's size.
    int m_percent = 100;
    double m_fontScale = 1.0;
    // Wheel turns smaller than a notch (touchpads) add up to one.
    int m_wheelRest = 0;
};

} // namespace zav
