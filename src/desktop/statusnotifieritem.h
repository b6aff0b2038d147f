#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QList>
#include <QObject>
#include <QString>

#include <utility>

class QDBusServiceWatcher;

namespace zav::desktop {

class DBusMenu;
class StatusNotifierItemAdaptor;

// An icon as StatusNotifierItem sends pixels, (iiay): ARGB32 in network byte order.
struct SniPixmap
{
    int width = 0;
    int height = 0;
    QByteArray argb;
};

// The tooltip, (sa(iiay)ss): icon name, pixmaps, title, text.
struct SniToolTip
{
    QString iconName;
    QList<SniPixmap> pixmaps;
    QString title;
    QString text;
};

QDBusArgument &operator<<(QDBusArgument &arg, const SniPixmap &pixmap);
const QDBusArgument &operator>>(const QDBusArgument &arg, SniPixmap &pixmap);
QDBusArgument &operator<<(QDBusArgument &arg, const SniToolTip &tip);
const QDBusArgument &operator>>(const QDBusArgument &arg, SniToolTip &tip);

// The client's status icon over the freedesktop StatusNotifierItem protocol with its menu over
// com.canonical.dbusmenu, spoken directly over QtDBus: Qt's own tray icon needs Qt Widgets and a
// QApplication, which the client would load at every start for one icon. The icon counts as shown only
// while a watcher has accepted it and reports a host that draws it; without one the client behaves as if
// there were no tray at all.
class StatusNotifierItem : public QObject
{
    Q_OBJECT

public:
    // Menu entries, in order.
    enum Entry
    {
        Open = 1,
        Quit = 2,
        DoNotDisturb = 3
    };

    explicit StatusNotifierItem(const QDBusConnection &bus, QObject *parent = nullptr);
    ~StatusNotifierItem() override;

    // Looks for a watcher and registers with it, now and whenever one appears. Nothing is asked of the bus
    // before this is called.
    void start();
    bool shown() const { return m_shown; }

    QString serviceName() const { return m_serviceName; }
    QString toolTipText() const { return m_toolTip; }
    void setToolTipText(const QString &text);
    SniToolTip toolTip() const;
    QList<SniPixmap> iconPixmaps() const;

    // The host's activation, with the token it provided just before for raising the window.
    void activate() { emit activated(std::exchange(m_token, QString())); }
    // The "Nu deranja" entry's mark.
    void setDoNotDisturb(bool on);
    bool doNotDisturb() const;
    void provideToken(const QString &token) { m_token = token; }

signals:
    void shownChanged();
    // The icon was clicked or "Deschide Z.A.V." chosen; `token` is empty when the host sent none.
    void activated(const QString &token);
    void quitRequested();
    // "Nu deranja" chosen: the owner turns it on or off and sets the mark.
    void doNotDisturbToggled();
    void toolTipChanged();

private slots:
    void lookForWatcher();

private:
    void registerItem();
    void setShown(bool shown);

    QDBusConnection m_bus;
    QString m_serviceName;
    QString m_toolTip;
    StatusNotifierItemAdaptor *m_adaptor = nullptr;
    DBusMenu *m_menu = nullptr;
    QDBusServiceWatcher *m_watcher = nullptr;
    QString m_token;
    bool m_exported = false;
    bool m_shown = false;
    // Answers that come back after the watcher went or came again are stale.
    quint64 m_attempt = 0;
};

class StatusNotifierItemAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category CONSTANT)
    Q_PROPERTY(QString Id READ id CONSTANT)
    Q_PROPERTY(QString Title READ title CONSTANT)
    Q_PROPERTY(QString Status READ status CONSTANT)
    Q_PROPERTY(int WindowId READ windowId CONSTANT)
    Q_PROPERTY(QString IconName READ iconName CONSTANT)
    Q_PROPERTY(QList<zav::desktop::SniPixmap> IconPixmap READ iconPixmap CONSTANT)
    Q_PROPERTY(QString OverlayIconName READ emptyName CONSTANT)
    Q_PROPERTY(QString AttentionIconName READ emptyName CONSTANT)
    Q_PROPERTY(zav::desktop::SniToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu CONSTANT)
    Q_PROPERTY(QDBusObjectPath Menu READ menu CONSTANT)

public:
    explicit StatusNotifierItemAdaptor(StatusNotifierItem *item);

    QString category() const { return QStringLiteral("Communications"); }
    QString id() const;
    QString title() const;
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    QString iconName() const;
    QList<SniPixmap> iconPixmap() const { return m_item->iconPixmaps(); }
    QString emptyName() const { return {}; }
    SniToolTip toolTip() const { return m_item->toolTip(); }
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menu() const;

public slots:
    void Activate(int x, int y);
    void SecondaryActivate(int x, int y);
    void ContextMenu(int x, int y);
    void Scroll(int delta, const QString &orientation);
    void ProvideXdgActivationToken(const QString &token);

signals:
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString &status);

private:
    StatusNotifierItem *m_item;
};

} // namespace zav::desktop

Q_DECLARE_METATYPE(zav::desktop::SniPixmap)
Q_DECLARE_METATYPE(zav::desktop::SniToolTip)
