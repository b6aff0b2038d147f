#include "statusnotifieritem.h"

#include "appid.h"
#include "dbusmenu.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QImage>
#include <QtEndian>

namespace zav::desktop {

using namespace Qt::StringLiterals;

namespace {

const QString kWatcher = u"org.kde.StatusNotifierWatcher"_s;
const QString kWatcherPath = u"/StatusNotifierWatcher"_s;
const QString kItemPath = u"/StatusNotifierItem"_s;
const QString kMenuPath = u"/MenuBar"_s;

// Sizes a host picks from when it cannot find the installed icon by name (a build run from its tree).
const QStringList kIconFiles { u":/zav/desktop/tray-22.png"_s, u":/zav/desktop/tray-44.png"_s };

} // namespace

// The order of the fields is the wire format, and the reading operator has to take them in the
// same order. Changing one side alone changes the D-Bus signature or garbles what is read.
QDBusArgument &operator<<(QDBusArgument &arg, const SniPixmap &pixmap)
{
    arg.beginStructure();
    arg << pixmap.width << pixmap.height << pixmap.argb;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, SniPixmap &pixmap)
{
    arg.beginStructure();
    arg >> pixmap.width >> pixmap.height >> pixmap.argb;
    arg.endStructure();
    return arg;
}

QDBusArgument &operator<<(QDBusArgument &arg, const SniToolTip &tip)
{
    arg.beginStructure();
    arg << tip.iconName << tip.pixmaps << tip.title << tip.text;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, SniToolTip &tip)
{
    arg.beginStructure();
    arg >> tip.iconName >> tip.pixmaps >> tip.title >> tip.text;
    arg.endStructure();
    return arg;
}

StatusNotifierItem::StatusNotifierItem(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
    static int instances = 0;
    m_serviceName
        = u"org.kde.StatusNotifierItem-%1-%2"_s.arg(QCoreApplication::applicationPid()).arg(++instances);
    qDBusRegisterMetaType<SniPixmap>();
    qDBusRegisterMetaType<QList<SniPixmap>>();
    qDBusRegisterMetaType<SniToolTip>();
    m_adaptor = new StatusNotifierItemAdaptor(this);
    m_menu = new DBusMenu(
        { { Open, u"Deschide Z.A.V."_s }, { DoNotDisturb, u"Nu deranja"_s, true }, { Quit, u"Ieșire"_s } },
        this);
    new DBusMenuAdaptor(m_menu);
    connect(m_menu, &DBusMenu::triggered, this, [this](int id) {
        if (id == Open)
            emit activated({});
        else if (id == Quit)
            emit quitRequested();
        else if (id == DoNotDisturb)
            emit doNotDisturbToggled();
    });
}

StatusNotifierItem::~StatusNotifierItem()
{
    if (m_exported) {
        // The name goes before the objects, so that nobody can find the name with nothing behind
        // it.
        m_bus.unregisterService(m_serviceName);
        m_bus.unregisterObject(kItemPath);
        m_bus.unregisterObject(kMenuPath);
    }
}

void StatusNotifierItem::start()
{
    // m_watcher doubles as the mark of having started: a second call does nothing, while a call
    // made without a bus leaves it null and can be repeated later.
    if (m_watcher || !m_bus.isConnected())
        return;
    m_watcher = new QDBusServiceWatcher(kWatcher, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
        [this](const QString &, const QString &, const QString &owner) {
            // An empty owner means the watcher has left the bus. Raising the counter makes replies
            // still under way stale; otherwise a late acceptance could report the icon as shown
            // with no watcher. A new owner knows nothing of this item, so the whole chain runs
            // again.
            if (owner.isEmpty()) {
                ++m_attempt;
                setShown(false);
            } else {
                lookForWatcher();
            }
        });
    // A host that comes or goes changes whether anything draws the icon; the watcher tells which.
    m_bus.connect(
        kWatcher, kWatcherPath, kWatcher, u"StatusNotifierHostRegistered"_s, this, SLOT(lookForWatcher()));
    m_bus.connect(
        kWatcher, kWatcherPath, kWatcher, u"StatusNotifierHostUnregistered"_s, this, SLOT(lookForWatcher()));
    // The first look comes after the subscriptions, so a watcher that appears in between is not
    // missed.
    lookForWatcher();
}

void StatusNotifierItem::lookForWatcher()
{
    // Each look outdates the one before. If a host registers while look 3 is waiting, look 4
    // starts and the answer to 3 is ignored, whichever comes back first.
    const quint64 attempt = ++m_attempt;
    // Asked of the bus itself, so that a watcher that is not running is never started by the question.
    auto hasOwner = QDBusMessage::createMethodCall(
        u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s, u"org.freedesktop.DBus"_s, u"NameHasOwner"_s);
    hasOwner << kWatcher;
    auto *watch = new QDBusPendingCallWatcher(m_bus.asyncCall(hasOwner), this);
    connect(watch, &QDBusPendingCallWatcher::finished, this, [this, attempt](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<bool> owned = *w;
        if (attempt != m_attempt)
            return;
        if (!owned.isValid() || !owned.value()) {
            setShown(false);
            return;
        }
        // A running watcher is not enough, as it may have no host to draw anything. The item
        // registers only once this property reads true; an error counts as false.
        auto get = QDBusMessage::createMethodCall(
            kWatcher, kWatcherPath, u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
        get << kWatcher << u"IsStatusNotifierHostRegistered"_s;
        auto *hosts = new QDBusPendingCallWatcher(m_bus.asyncCall(get), this);
        connect(hosts, &QDBusPendingCallWatcher::finished, this, [this, attempt](QDBusPendingCallWatcher *h) {
            h->deleteLater();
            const QDBusPendingReply<QDBusVariant> present = *h;
            if (attempt != m_attempt)
                return;
            if (present.isValid() && present.value().variant().toBool())
                registerItem();
            else
                setShown(false);
        });
    });
}

void StatusNotifierItem::registerItem()
{
    // Exporting is done once and survives a change of watcher; only the registration call below is
    // repeated. The name is taken last in the chain of conditions, so both objects already answer
    // when it appears.
    if (!m_exported) {
        m_exported = m_bus.registerObject(kItemPath, this, QDBusConnection::ExportAdaptors)
            && m_bus.registerObject(kMenuPath, m_menu, QDBusConnection::ExportAdaptors)
            && m_bus.registerService(m_serviceName);
        if (!m_exported) {
            setShown(false);
            return;
        }
    }
    // Copied and not raised: the registration belongs to the look that led here, and a newer look
    // makes its reply stale too.
    const quint64 attempt = m_attempt;
    auto call
        = QDBusMessage::createMethodCall(kWatcher, kWatcherPath, kWatcher, u"RegisterStatusNotifierItem"_s);
    call << m_serviceName;
    auto *watch = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watch, &QDBusPendingCallWatcher::finished, this, [this, attempt](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        if (attempt == m_attempt)
            setShown(!w->isError());
    });
}

void StatusNotifierItem::setShown(bool shown)
{
    // Looks repeat with every change of host or watcher, so listeners hear only of real changes.
    if (m_shown == shown)
        return;
    m_shown = shown;
    emit shownChanged();
}

void StatusNotifierItem::setDoNotDisturb(bool on)
{
    m_menu->setChecked(DoNotDisturb, on);
}

bool StatusNotifierItem::doNotDisturb() const
{
    return m_menu->isChecked(DoNotDisturb);
}

void StatusNotifierItem::setToolTipText(const QString &text)
{
    if (m_toolTip == text)
        return;
    m_toolTip = text;
    // The adaptor's signal goes out on the bus and tells the host to read ToolTip again; the
    // second one serves listeners inside the process.
    emit m_adaptor->NewToolTip();
    emit toolTipChanged();
}

SniToolTip StatusNotifierItem::toolTip() const
{
    return { appId(), {}, QGuiApplication::applicationDisplayName(), m_toolTip };
}

QList<SniPixmap> StatusNotifierItem::iconPixmaps() const
{
    QList<SniPixmap> pixmaps;
    for (const auto &file : kIconFiles) {
        // A file that cannot be loaded gives a null image, which stays null through the conversion
        // and is skipped below.
        const QImage image = QImage(file).convertToFormat(QImage::Format_ARGB32);
        if (image.isNull())
            continue;
        SniPixmap pixmap { image.width(), image.height(), {} };
        // Four bytes a pixel: an image of 22 by 22 needs 1936. The cast widens the product before
        // it can overflow an int.
        pixmap.argb.resize(qsizetype(image.width()) * image.height() * 4);
        auto *out = reinterpret_cast<quint32 *>(pixmap.argb.data());
        for (int y = 0; y < image.height(); ++y) {
            // Format_ARGB32 holds each pixel as one number in the machine's byte order. On a
            // little-endian machine 0x80FF0000 lies in memory as 00 00 FF 80, and the swap writes
            // it as 80 FF 00 00, alpha first.
            const auto *line = reinterpret_cast<const quint32 *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                *out++ = qToBigEndian(line[x]);
        }
        pixmaps.append(pixmap);
    }
    return pixmaps;
}

StatusNotifierItemAdaptor::StatusNotifierItemAdaptor(StatusNotifierItem *item)
    : QDBusAbstractAdaptor(item)
    , m_item(item)
{
}

QString StatusNotifierItemAdaptor::id() const
{
    return appId();
}

QString StatusNotifierItemAdaptor::title() const
{
    return QGuiApplication::applicationDisplayName();
}

QString StatusNotifierItemAdaptor::iconName() const
{
    return appId();
}

QDBusObjectPath StatusNotifierItemAdaptor::menu() const
{
    // Must be the path under which registerItem() exports the menu, or the host finds no menu
    // there.
    return QDBusObjectPath(kMenuPath);
}

void StatusNotifierItemAdaptor::Activate(int, int)
{
    m_item->activate();
}

void StatusNotifierItemAdaptor::SecondaryActivate(int, int)
{
    m_item->activate();
}

void StatusNotifierItemAdaptor::ContextMenu(int, int)
{
    // The host shows the exported menu itself.
}

// Does nothing, but the slot has to exist for a host's call to get a reply and not an unknown
// method error.
void StatusNotifierItemAdaptor::Scroll(int, const QString &)
{
}

void StatusNotifierItemAdaptor::ProvideXdgActivationToken(const QString &token)
{
    m_item->provideToken(token);
}

} // namespace zav::desktop
