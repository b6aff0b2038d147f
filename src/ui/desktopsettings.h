#pragma once

#include <QDBusVariant>
#include <QObject>
#include <QProcess>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QDBusPendingCallWatcher;
class QJSEngine;
class QQmlEngine;

namespace zav {

// The desktop's own look-and-feel choices that the client follows: the text size, reduced motion and the
// text cursor's blinking. Read from the settings portal, which answers for every desktop and inside a
// sandbox and tells of later changes; without a portal, once from GSettings. Until an answer arrives (or
// when there is none) the values are GNOME's defaults.
class DesktopSettings : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(double textScalingFactor READ textScalingFactor NOTIFY changed)
    Q_PROPERTY(bool reducedMotion READ reducedMotion NOTIFY changed)
    Q_PROPERTY(bool cursorBlink READ cursorBlink NOTIFY changed)
    Q_PROPERTY(int cursorBlinkTimeoutMs READ cursorBlinkTimeoutMs NOTIFY changed)
    Q_PROPERTY(int cursorBlinkTimeMs READ cursorBlinkTimeMs NOTIFY changed)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)

public:
    // Reads from the portal named `portalService` on the session bus, else from GSettings. Not default
    // constructible, so that QML takes the process's reader from create().
    explicit DesktopSettings(const QString &portalService, QObject *parent = nullptr);
    ~DesktopSettings() override;

    // The process's one reader: every window and engine follows the same desktop.
    static DesktopSettings *instance();
    static constexpr QLatin1StringView kPortal { "org.freedesktop.portal.Desktop" };
    static DesktopSettings *create(QQmlEngine *, QJSEngine *);

    double textScalingFactor() const { return m_textScaling; }
    bool reducedMotion() const { return m_reducedMotion || !m_animations; }
    bool cursorBlink() const { return m_cursorBlink; }
    int cursorBlinkTimeoutMs() const { return m_blinkTimeoutS * 1000; }
    // 0 when the desktop does not say: the platform's own flash time stays.
    int cursorBlinkTimeMs() const { return m_blinkTimeMs; }
    // Whether the first answer (or the lack of any source) is in.
    bool ready() const { return m_ready; }

signals:
    void changed();
    void readyChanged();

private slots:
    void onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    void readPortal();
    void readGSettings();
    void portalAnswered(QDBusPendingCallWatcher *call);
    void gsettingsFinished();
    // Takes one key's value; true when it changed anything.
    bool take(const QString &group, const QString &key, const QVariant &value);
    void finish();

    QString m_portal;
    std::unique_ptr<QProcess> m_gsettings;
    double m_textScaling = 1.0;
    bool m_animations = true;
    bool m_reducedMotion = false;
    bool m_cursorBlink = true;
    int m_blinkTimeoutS = 10;
    int m_blinkTimeMs = 0;
    bool m_ready = false;
};

namespace detail {
// One line of `gsettings list-recursively`: schema, key and the value in GVariant text form, as a
// number, a boolean or a string; an invalid QVariant for anything else.
QVariant parseGSettingsValue(QStringView text);
} // namespace detail

} // namespace zav
