#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace zav {

// The root's state: which home screen fills the window. Screens report a session change; the root then
// chooses again from the token alone, under a key that makes the chosen screen a fresh instance.
class ZavDesktopAppState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int generation READ generation NOTIFY generationChanged)
    Q_PROPERTY(QString homeKey READ homeKey NOTIFY homeKeyChanged)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY signedInChanged)
    Q_PROPERTY(QUrl homeSource READ homeSource NOTIFY signedInChanged)
    Q_PROPERTY(int noticeMs READ noticeMs CONSTANT)

public:
    explicit ZavDesktopAppState(QObject *parent = nullptr);

    int generation() const { return _generation; }
    QString homeKey() const { return m_homeKey; }
    bool signedIn() const { return m_signedIn; }
    QUrl homeSource() const { return homeSourceFor(m_signedIn); }
    // The home screen for a session or for none. Loaded by address, so that only the screen shown is
    // compiled; the program also starts compiling it before the window exists.
    static QUrl homeSourceFor(bool signedIn);
    int noticeMs() const;
    // The one place that decides what of the user's own data leaves with the session: it runs when the
    // session ends (sign-out, or the service saying it expired), never because a start found none.
    static void forgetUserData();

    // Counts session changes; a notice, when given, is meant for the screen that replaces the caller
    // (such as a session that could not be removed from the keyring).
    Q_INVOKABLE void rebuild(const QString &notice = QString());
    // The notice left for the home screen just built, once.
    Q_INVOKABLE QString takePendingNotice();

signals:
    void generationChanged();
    void homeKeyChanged();
    void signedInChanged();
    // A new home screen is to be built, under the new homeKey.
    void homeChanged();

private:
    void build();

    int _generation = 0;
    QString m_homeKey;
    bool m_signedIn = false;
    bool m_buildQueued = false;
    QString m_pendingNotice;
};

} // namespace zav
