#include "notifications.h"

#include "appid.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTextBoundaryFinder>

namespace zav::desktop {

using namespace Qt::StringLiterals;

namespace {

const QString kService = u"org.freedesktop.Notifications"_s;
const QString kPath = u"/org/freedesktop/Notifications"_s;
const QString kInterface = u"org.freedesktop.Notifications"_s;
const QString kDefaultAction = u"default"_s;
const QString kReplyAction = u"reply"_s;
// The action key a server with the inline-reply capability shows as a text field.
const QString kInlineReplyAction = u"inline-reply"_s;

// Cut at a character boundary a reader sees, so an emoji or an accented letter is never split.
QString shortened(const QString &text, int limit)
{
    if (text.size() <= limit)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(limit - 1);
    if (!finder.isAtBoundary())
        finder.toPreviousBoundary();
    return text.left(std::max(0, int(finder.position()))).trimmed() + u'…';
}

} // namespace

Notifications::Notifications(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
    if (!m_bus.isConnected())
        return;
    m_bus.connect(
        kService, kPath, kInterface, u"ActionInvoked"_s, this, SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(kService, kPath, kInterface, u"NotificationClosed"_s, this, SLOT(onClosed(uint, uint)));
    m_bus.connect(
        kService, kPath, kInterface, u"ActivationToken"_s, this, SLOT(onActivationToken(uint, QString)));
    m_bus.connect(
        kService, kPath, kInterface, u"NotificationReplied"_s, this, SLOT(onReplied(uint, QString)));
}

QString Notifications::soundName()
{
    return u"message-new-instant"_s;
}

void Notifications::askCapabilities()
{
    if (m_capabilities != Capabilities::NotAsked)
        return;
    m_capabilities = Capabilities::Asking;
    auto *watcher = new QDBusPendingCallWatcher(
        m_bus.asyncCall(QDBusMessage::createMethodCall(kService, kPath, kInterface, u"GetCapabilities"_s)),
        this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<QStringList> reply = *w;
        if (reply.isValid()) {
            m_markup = reply.value().contains(u"body-markup"_s);
            m_inlineReply = reply.value().contains(u"inline-reply"_s);
        }
        m_capabilities = Capabilities::Known;
        QList<std::pair<QString, Content>> waiting;
        for (auto it = m_slots.begin(); it != m_slots.end(); ++it) {
            if (!it->inFlight && it->queued)
                waiting.append({ it.key(), *std::exchange(it->queued, std::nullopt) });
        }
        for (const auto &[key, next] : std::as_const(waiting))
            send(key, next);
    });
}

QString Notifications::bodyText(const QString &plain, bool markup)
{
    QString line = plain;
    line.replace(u'\n', u' ').replace(u'\r', u' ').replace(u'\t', u' ');
    line = shortened(line.simplified(), kBodyLimit);
    return markup ? line.toHtmlEscaped() : line;
}

void Notifications::show(
    const QString &key, const QString &summary, const QString &body, std::optional<qint64> replyTo)
{
    if (!m_bus.isConnected())
        return;
    Slot &slot = m_slots[key];
    // One call per key at a time: the id of the shown notification is needed to replace it. The first one
    // also waits for the server's capabilities (whether it reads markup), asked only now: asking at start
    // would start the desktop's notification daemon while the first frame is drawn.
    if (slot.inFlight || m_capabilities != Capabilities::Known) {
        slot.queued = Content { summary, body, replyTo };
        askCapabilities();
        return;
    }
    send(key, { summary, body, replyTo });
}

void Notifications::send(const QString &key, const Content &content)
{
    Slot &slot = m_slots[key];
    slot.inFlight = true;
    slot.replyTo = content.replyTo;
    QStringList actions { kDefaultAction, u"Deschide camera"_s };
    if (content.replyTo)
        actions << (m_inlineReply ? kInlineReplyAction : kReplyAction) << u"Răspunde"_s;
    auto call = QDBusMessage::createMethodCall(kService, kPath, kInterface, u"Notify"_s);
    const QVariantMap hints {
        { u"desktop-entry"_s, appId() },
        { u"category"_s, u"im.received"_s },
        { u"urgency"_s, QVariant::fromValue(uchar(1)) },
        // The server plays it, so the desktop's do-not-disturb and sound settings apply.
        { u"sound-name"_s, soundName() },
    };
    call << appId() << slot.id << appId() << content.summary.left(kBodyLimit)
         << bodyText(content.body, m_markup) << actions << hints << qint32(-1);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, key](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<uint> reply = *w;
        Slot &slot = m_slots[key];
        slot.inFlight = false;
        if (reply.isValid())
            slot.id = reply.value();
        if (auto next = std::exchange(slot.queued, std::nullopt))
            send(key, *next);
    });
}

const QString *Notifications::keyOf(uint id) const
{
    if (id == 0)
        return nullptr;
    for (auto it = m_slots.cbegin(); it != m_slots.cend(); ++it) {
        if (it->id == id)
            return &it.key();
    }
    return nullptr;
}

void Notifications::onActivationToken(uint id, const QString &token)
{
    if (keyOf(id))
        m_tokens.insert(id, token);
}

void Notifications::onActionInvoked(uint id, const QString &action)
{
    const QString token = m_tokens.take(id);
    const QString *found = keyOf(id);
    if (!found)
        return;
    const QString key = *found;
    const auto replyTo = m_slots.value(key).replyTo;
    if (action == kDefaultAction)
        emit invoked(key, token);
    else if (action == kReplyAction && replyTo)
        emit replyRequested(key, *replyTo, token);
}

void Notifications::onReplied(uint id, const QString &text)
{
    const QString *found = keyOf(id);
    if (!found)
        return;
    const QString key = *found;
    if (const auto replyTo = m_slots.value(key).replyTo; replyTo && !text.trimmed().isEmpty())
        emit replied(key, *replyTo, text);
}

void Notifications::onClosed(uint id, uint)
{
    m_tokens.remove(id);
    // A closed notification is not replaced: the next one for its key starts afresh.
    for (auto &slot : m_slots) {
        if (slot.id == id)
            slot.id = 0;
    }
}

} // namespace zav::desktop
