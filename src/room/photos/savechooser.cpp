#include "savechooser.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>

namespace zav {

using namespace Qt::StringLiterals;

namespace {

const QString kPortal = u"org.freedesktop.portal.Desktop"_s;
const QString kPortalPath = u"/org/freedesktop/portal/desktop"_s;
const QString kRequest = u"org.freedesktop.portal.Request"_s;

// The portal's handle for a window: only X11 windows have one a client can name; a Wayland one would need
// an exported surface handle, which Qt 6.4 does not offer.
QString parentWindow(QQuickWindow *window)
{
    if (window && QGuiApplication::platformName() == "xcb"_L1)
        return u"x11:"_s + QString::number(window->winId(), 16);
    return {};
}

} // namespace

SaveChooser::SaveChooser(QObject *parent)
    : SaveChooser(QDBusConnection::sessionBus(), parent)
{
}

SaveChooser::SaveChooser(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
}

QString SaveChooser::title()
{
    return u"Salvează imaginea"_s;
}

QUrl SaveChooser::fileIn(const QString &folderPath, const QString &name)
{
    if (name.isEmpty() || name == "."_L1 || name == ".."_L1 || name.contains(u'/') || name.contains(QChar(0))
        || !QDir::isAbsolutePath(folderPath))
        return {};
    return QUrl::fromLocalFile(QDir(folderPath).filePath(name));
}

int SaveChooser::stemLength(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return int(dot > 0 ? dot : name.size());
}

void SaveChooser::ask(QQuickWindow *window, const QUrl &folder, const QString &name)
{
    stopListening();
    if (!m_bus.isConnected()) {
        emit unavailable();
        return;
    }
    // The request's object path is known before the call, so its answer cannot come before we listen.
    const QString token = u"zav%1"_s.arg(++m_requests);
    QString sender = m_bus.baseService().mid(1);
    sender.replace(u'.', u'_');
    listen(u"/org/freedesktop/portal/desktop/request/%1/%2"_s.arg(sender, token));

    auto call = QDBusMessage::createMethodCall(
        kPortal, kPortalPath, u"org.freedesktop.portal.FileChooser"_s, u"SaveFile"_s);
    // The folder goes as bytes with a closing NUL: a path is not necessarily text.
    const QVariantMap options { { u"handle_token"_s, token }, { u"modal"_s, true },
        { u"current_name"_s, name },
        { u"current_folder"_s, QByteArray(QFile::encodeName(folder.toLocalFile()) + '\0') } };
    call << parentWindow(window) << title() << options;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    const quint64 request = m_requests;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, request](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        if (request != m_requests)
            return;
        const QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (!reply.isValid()) {
            stopListening();
            emit unavailable();
            return;
        }
        // Portals before version 0.9 chose the path themselves.
        if (reply.value().path() != m_requestPath)
            listen(reply.value().path());
    });
}

void SaveChooser::listen(const QString &path)
{
    stopListening();
    m_requestPath = path;
    m_bus.connect(kPortal, path, kRequest, u"Response"_s, this, SLOT(onResponse(uint, QVariantMap)));
}

void SaveChooser::stopListening()
{
    if (m_requestPath.isEmpty())
        return;
    m_bus.disconnect(
        kPortal, m_requestPath, kRequest, u"Response"_s, this, SLOT(onResponse(uint, QVariantMap)));
    m_requestPath.clear();
}

void SaveChooser::onResponse(uint response, const QVariantMap &results)
{
    stopListening();
    const QStringList uris = results.value(u"uris"_s).toStringList();
    const QUrl file = uris.isEmpty() ? QUrl() : QUrl(uris.first());
    // 0: chosen; 1: the user cancelled; anything else ended the dialog without a choice.
    if (response == 0 && file.isLocalFile())
        emit chosen(file);
    else
        emit cancelled();
}

} // namespace zav
