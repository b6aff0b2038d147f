/*
 * Reduces typed text to digits, claims a six-digit code through Api, and reports the outcome as
 * property changes or a signal. submit() refuses a wrong length on the spot; otherwise it raises
 * busy and clears the old error before claim() starts. claim() then ends either in sessionChanged
 * with busy still on, or with busy lowered and the error set.
 */
#include "loginscreenstate.h"

#include "api.h"

#include <QPointer>

namespace zav {

using namespace Qt::StringLiterals;

namespace {
QString digitsOf(const QString &text)
{
    QString digits;
    for (const QChar c : text) {
        // Only ASCII digits: other scripts' digits would not be a code the service knows.
        if (c >= u'0' && c <= u'9')
            digits += c;
    }
    return digits;
}
} // namespace

LoginScreenState::LoginScreenState(QObject *parent)
    : QObject(parent)
{
}

QString LoginScreenState::wrongLength()
{
    return u"Codul are 6 cifre."_s;
}

QString LoginScreenState::fallback()
{
    return u"Ceva n-a mers."_s;
}

QString LoginScreenState::notRemembered()
{
    return u"Sesiunea nu va fi ținută minte după ce închizi programul."_s;
}

QString LoginScreenState::filterCode(const QString &text)
{
    // Filtering comes before the cut, so separators take no room: "12 34-567" gives "123456", not
    // "1234".
    return digitsOf(text).left(6);
}

void LoginScreenState::setBusy(bool busy)
{
    if (std::exchange(_busy, busy) != busy)
        emit busyChanged();
}

void LoginScreenState::setError(const QString &error)
{
    if (std::exchange(_error, error) != error)
        emit errorChanged();
}

void LoginScreenState::submit(const QString &text)
{
    const QString code = digitsOf(text);
    if (code.size() != 6) {
        setError(wrongLength());
        return;
    }
    setBusy(true);
    setError(QString());
    claim(code);
}

// The code is taken by value: the coroutine may resume after submit() and its local string are
// gone.
QCoro::Task<> LoginScreenState::claim(QString code)
{
    // The object may be destroyed during the wait, so members are touched after it only once this
    // pointer is checked.
    QPointer self = this;
    QString failure;
    try {
        const bool remembered = co_await Api::claimCode(code);
        // The spinner stays: this screen is about to be replaced. A disposed screen has nobody to tell.
        if (self)
            emit self->sessionChanged(remembered ? QString() : notRemembered());
        co_return;
    } catch (const ApiError &e) {
        failure = e.message;
    } catch (...) {
        failure = fallback();
    }
    if (!self)
        co_return;
    setBusy(false);
    setError(failure);
}

} // namespace zav
