#include "loginscreenstate.h"

#include "api.h"

#include <QPointer>

namespace zav {

namespace {
QString digitsOf(const QString &text)
{
    QString digits;
    for (const QChar c : text) {
        // Only ASCII digits: other scripts' digits would not be a code the service knows.
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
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
    return QStringLiteral("Codul are 6 cifre.");
}

QString LoginScreenState::fallback()
{
    return QStringLiteral("Ceva n-a mers.");
}

QString LoginScreenState::notRemembered()
{
    return QStringLiteral("Sesiunea nu va fi ținută minte după ce închizi programul.");
}

QString LoginScreenState::filterCode(const QString &text)
{
    return digitsOf(text).left(6);
}

void LoginScreenState::_connect(const QString &text)
{
    const QString code = digitsOf(text);
    if (code.size() != 6) {
        _error = wrongLength();
        emit changed();
        return;
    }
    _busy = true;
    _error.clear();
    emit changed();
    claim(code);
}

QCoro::Task<> LoginScreenState::claim(QString code)
{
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
    _busy = false;
    _error = failure;
    emit changed();
}

} // namespace zav
