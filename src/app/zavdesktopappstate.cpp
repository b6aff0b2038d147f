#include "zavdesktopappstate.h"

#include "api.h"
#include "drafts.h"
#include "durations.h"

#include <QMetaObject>

namespace zav {

ZavDesktopAppState::ZavDesktopAppState(QObject *parent)
    : QObject(parent)
{
    build();
}

int ZavDesktopAppState::noticeMs() const
{
    return durations::ms(durations::notice);
}

void ZavDesktopAppState::_sessionChanged(const QString &notice)
{
    ++_generation;
    if (!notice.isEmpty())
        m_pendingNotice = notice;
    // Several changes before the next frame lead to one new home screen, under the latest generation.
    if (m_buildQueued)
        return;
    m_buildQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_buildQueued = false;
            build();
            emit homeChanged();
        },
        Qt::QueuedConnection);
}

QString ZavDesktopAppState::takePendingNotice()
{
    return std::exchange(m_pendingNotice, QString());
}

void ZavDesktopAppState::build()
{
    m_signedIn = Api::token.has_value();
    // Signed out or expired: what was typed goes with the session.
    if (!m_signedIn)
        Drafts::instance().forgetAll();
    m_homeKey
        = (m_signedIn ? QStringLiteral("rooms") : QStringLiteral("login")) + QString::number(_generation);
}

} // namespace zav
