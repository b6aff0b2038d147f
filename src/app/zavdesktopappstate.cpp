#include "zavdesktopappstate.h"

#include "api.h"
#include "drafts.h"
#include "durations.h"
#include "readpositions.h"
#include "recents.h"

#include <QMetaObject>

#include <utility>

namespace zav {

using namespace Qt::StringLiterals;

ZavDesktopAppState::ZavDesktopAppState(QObject *parent)
    : QObject(parent)
{
    static bool hooked = false;
    if (!std::exchange(hooked, true))
        Api::onSignOut(&ZavDesktopAppState::forgetUserData);
    build();
}

void ZavDesktopAppState::forgetUserData()
{
    Drafts::instance().forgetAll();
    ReadPositions::instance().forgetAll();
    emoji::Recents::instance().forgetAll();
}

int ZavDesktopAppState::noticeMs() const
{
    return durations::ms(durations::notice);
}

QUrl ZavDesktopAppState::homeSourceFor(bool signedIn)
{
    return QUrl(signedIn ? u"qrc:/Zav/Rooms/RoomsScreen.qml"_s : u"qrc:/Zav/Login/LoginScreen.qml"_s);
}

void ZavDesktopAppState::rebuild(const QString &notice)
{
    ++_generation;
    emit generationChanged();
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
    // Starting signed out is no reason to forget anything: a locked or silent keyring starts the program
    // signed out while the session, and what was typed in it, waits for the next start.
    const bool signedIn = Api::token.has_value();
    const QString key = (signedIn ? u"rooms"_s : u"login"_s) + QString::number(_generation);
    if (std::exchange(m_signedIn, signedIn) != signedIn)
        emit signedInChanged();
    if (std::exchange(m_homeKey, key) != key)
        emit homeKeyChanged();
}

} // namespace zav
