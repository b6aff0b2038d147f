#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

namespace zav {

class DesktopSettings;

// The text cursor blinks as the desktop says, and, as in GTK applications, stops blinking (solid) once
// nobody has typed for the desktop's blink timeout: a window left with a focused field then draws nothing.
// Typing, a click or a focus change starts it blinking again.
class CursorBlink : public QObject
{
    Q_OBJECT

public:
    CursorBlink(DesktopSettings *settings, QObject *parent = nullptr);
    ~CursorBlink() override;

    // Whether the cursor blinks now.
    bool blinking() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void apply();
    void wake();

    QPointer<DesktopSettings> m_settings;
    QTimer m_timeout;
    // The platform's own flash time, for a desktop that names none.
    const int m_platformFlashMs;
    bool m_resting = false;
};

} // namespace zav
