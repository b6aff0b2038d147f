/*
 * Reads desktop preferences asynchronously into member fields, first from the D-Bus settings
 * portal and, when the bus or the reply fails, from one run of the gsettings program. Both
 * sources, and the portal's later change signals, pass their keys through take(), which checks
 * type and range and tells whether a field changed. A whole answer leads to at most one changed(),
 * and finish() reports readiness after the values are stored.
 */
#include "desktopsettings.h"

#include "cursorblink.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QQmlEngine>
#include <QStandardPaths>

#include <algorithm>

namespace zav {

using namespace Qt::StringLiterals;

namespace {

const QString kPath = u"/org/freedesktop/portal/desktop"_s;
const QString kInterface = u"org.freedesktop.portal.Settings"_s;
const QString kGnome = u"org.gnome.desktop.interface"_s;
const QString kAppearance = u"org.freedesktop.appearance"_s;

// A timeout this long is "never": kept within an int of milliseconds.
constexpr int kLongestTimeoutS = 24 * 3600;

// Bool is not in the list: QVariant would convert it to 1 or 0, and take() needs to tell a flag
// from a number.
bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

QVariant unwrap(QVariant value)
{
    while (value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

namespace detail {

QVariant parseGSettingsValue(QStringView text)
{
    text = text.trimmed();
    if (text == u"true")
        return true;
    if (text == u"false")
        return false;
    // Integer types other than int32 carry their type name ("uint32 10").
    const qsizetype space = text.lastIndexOf(u' ');
    // For "uint32 10" the last space is at 6, so "10" is parsed. Integers are tried before
    // doubles: "10" gives an int, "1.25" a double. A quoted 'Sans 11' yields "11'", which is no
    // number, and falls through to the string case.
    const QStringView number = space >= 0 ? text.mid(space + 1) : text;
    bool ok = false;
    if (const int i = number.toInt(&ok); ok)
        return i;
    if (const double d = number.toDouble(&ok); ok)
        return d;
    if (text.size() >= 2 && text.front() == u'\'' && text.back() == u'\'')
        return text.mid(1, text.size() - 2).toString();
    return {};
}

} // namespace detail

DesktopSettings::DesktopSettings(const QString &portalService, QObject *parent)
    : QObject(parent)
    , m_portal(portalService)
{
    readPortal();
}

DesktopSettings::~DesktopSettings()
{
    // Disconnecting comes first, since waitForFinished() can emit finished() and would call
    // gsettingsFinished() on an object being destroyed. The pointer is null if the program never
    // ran or its output has already been handled.
    if (m_gsettings) {
        m_gsettings->disconnect(this);
        m_gsettings->kill();
        m_gsettings->waitForFinished(1000);
    }
}

DesktopSettings *DesktopSettings::instance()
{
    static DesktopSettings *const settings = [] {
        auto *s = new DesktopSettings(kPortal, QCoreApplication::instance());
        // The cursor follows these settings in every window of the process.
        new CursorBlink(s, s);
        return s;
    }();
    return settings;
}

DesktopSettings *DesktopSettings::create(QQmlEngine *, QJSEngine *)
{
    DesktopSettings *s = instance();
    // Without this a QML engine could take ownership and delete the object that C++ and other
    // engines still use.
    QJSEngine::setObjectOwnership(s, QJSEngine::CppOwnership);
    return s;
}

void DesktopSettings::readPortal()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        readGSettings();
        return;
    }
    // Changes are subscribed before the first read, so that none falls between the two. The slot's
    // argument type must be known by then, or the subscription fails.
    qRegisterMetaType<QDBusVariant>();
    bus.connect(m_portal, kPath, kInterface, u"SettingChanged"_s, this,
        SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    QDBusMessage call = QDBusMessage::createMethodCall(m_portal, kPath, kInterface, u"ReadAll"_s);
    call << QStringList { kGnome, kAppearance };
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &DesktopSettings::portalAnswered);
}

void DesktopSettings::portalAnswered(QDBusPendingCallWatcher *call)
{
    call->deleteLater();
    const QDBusMessage reply = call->reply();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        readGSettings();
        return;
    }
    // |= does not short-circuit, so take() runs for each key even after one has changed, and a
    // single changed() covers them all.
    bool moved = false;
    const auto groups = reply.arguments().constFirst().value<QDBusArgument>();
    if (groups.currentType() == QDBusArgument::MapType) {
        groups.beginMap();
        while (!groups.atEnd()) {
            QString group;
            QVariantMap values;
            groups.beginMapEntry();
            groups >> group >> values;
            groups.endMapEntry();
            for (auto it = values.cbegin(); it != values.cend(); ++it)
                moved |= take(group, it.key(), unwrap(it.value()));
        }
        groups.endMap();
    }
    if (moved)
        emit changed();
    finish();
}

void DesktopSettings::onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value)
{
    if (take(group, key, unwrap(value.variant())))
        emit changed();
}

void DesktopSettings::readGSettings()
{
    const QString program = QStandardPaths::findExecutable(u"gsettings"_s);
    if (program.isEmpty()) {
        finish();
        return;
    }
    m_gsettings = std::make_unique<QProcess>();
    m_gsettings->setProcessChannelMode(QProcess::SeparateChannels);
    m_gsettings->setStandardErrorFile(QProcess::nullDevice());
    connect(m_gsettings.get(), &QProcess::finished, this, &DesktopSettings::gsettingsFinished);
    // A program that cannot start emits no finished(), so readiness is reported here. After a
    // crash finished() still comes, and gsettingsFinished() handles it.
    connect(m_gsettings.get(), &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish();
    });
    m_gsettings->start(program, { u"list-recursively"_s, kGnome });
}

void DesktopSettings::gsettingsFinished()
{
    bool moved = false;
    // A missing schema fails the command; its defaults then stand.
    if (m_gsettings->exitStatus() == QProcess::NormalExit && m_gsettings->exitCode() == 0) {
        const QString out = QString::fromUtf8(m_gsettings->readAllStandardOutput());
        for (const QStringView line : QStringView(out).split(u'\n', Qt::SkipEmptyParts)) {
            // In "org.gnome.desktop.interface cursor-blink-timeout 10" the spaces are at 27 and
            // 48, giving the key between them and the value after. Only the first two spaces
            // split, so a value like "uint32 10" stays whole.
            const qsizetype first = line.indexOf(u' ');
            const qsizetype second = first < 0 ? -1 : line.indexOf(u' ', first + 1);
            if (second < 0)
                continue;
            moved |= take(line.left(first).toString(), line.mid(first + 1, second - first - 1).toString(),
                detail::parseGSettingsValue(line.mid(second + 1)));
        }
    }
    // The process is the sender of the running signal, so it is left to the event loop for
    // deletion; the empty pointer also tells the destructor that nothing is left to stop.
    m_gsettings.release()->deleteLater();
    if (moved)
        emit changed();
    finish();
}

bool DesktopSettings::take(const QString &group, const QString &key, const QVariant &value)
{
    // Callers clamp before this comparison, so a scale going from 4.0 to 5.0 stays 3.0 and reports
    // no change.
    const auto set = [](auto &field, auto to) {
        if (field == to)
            return false;
        field = to;
        return true;
    };
    const bool number = isNumber(value);
    const bool flag = value.typeId() == QMetaType::Bool;
    if (group == kGnome) {
        if (key == u"text-scaling-factor" && number) // GNOME's own range
            return set(m_textScaling, std::clamp(value.toDouble(), 0.5, 3.0));
        if (key == u"enable-animations" && flag)
            return set(m_animations, value.toBool());
        if (key == u"cursor-blink" && flag)
            return set(m_cursorBlink, value.toBool());
        // Clamping in 64 bits before narrowing keeps a large uint32 from turning negative:
        // 4294967295 becomes 86400 s, and the getter's 86400000 ms fits an int.
        if (key == u"cursor-blink-timeout" && number)
            return set(m_blinkTimeoutS, int(std::clamp(value.toLongLong(), 1LL, qint64(kLongestTimeoutS))));
        // The lower bound keeps a reported time above 0, the value that stands for "not told".
        if (key == u"cursor-blink-time" && number)
            return set(m_blinkTimeMs, int(std::clamp(value.toLongLong(), 100LL, 2500LL)));
    } else if (group == kAppearance && key == u"reduced-motion" && number) {
        // 0 means no preference, 1 reduced.
        return set(m_reducedMotion, value.toLongLong() == 1);
    }
    return false;
}

void DesktopSettings::finish()
{
    // readyChanged() is emitted at most once. With no bus and no program this already runs inside
    // the constructor, before anyone can connect, so users of the signal must also check ready().
    if (m_ready)
        return;
    m_ready = true;
    emit readyChanged();
}

} // namespace zav
