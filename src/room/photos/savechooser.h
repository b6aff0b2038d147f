#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QQuickWindow>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace zav {

// Where to save a file, asked of the desktop's own file chooser through the XDG desktop portal
// (org.freedesktop.portal.FileChooser), which shows GNOME's or KDE's dialog with its name field, its
// places and its own replace question. Where no portal answers, `unavailable` says to ask another way.
class SaveChooser : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title CONSTANT)

public:
    explicit SaveChooser(QObject *parent = nullptr);
    // For tests: a bus other than the session's.
    explicit SaveChooser(const QDBusConnection &bus, QObject *parent = nullptr);

    // Opens the chooser in `folder` with `name` suggested, over `window`; one of the signals follows.
    Q_INVOKABLE void ask(QQuickWindow *window, const QUrl &folder, const QString &name);

    // `name` in the folder at `folderPath`, as a file URL; empty when the name is not a plain file name
    // (empty, a path, "." or "..") or the folder is not an absolute path.
    Q_INVOKABLE static QUrl fileIn(const QString &folderPath, const QString &name);
    Q_INVOKABLE static bool isFileName(const QString &folderPath, const QString &name)
    {
        return !fileIn(folderPath, name).isEmpty();
    }
    // The length of `name` before its extension: what a name field selects, so typing keeps the extension.
    Q_INVOKABLE static int stemLength(const QString &name);

    static QString title();

signals:
    void chosen(const QUrl &file);
    void cancelled();
    void unavailable();

private slots:
    void onResponse(uint response, const QVariantMap &results);

private:
    void listen(const QString &path);
    void stopListening();

    QDBusConnection m_bus;
    QString m_requestPath;
    quint64 m_requests = 0;
};

} // namespace zav
