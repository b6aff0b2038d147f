#pragma once

#include <QString>

#include <stdexcept>

namespace zav {

// The one failure that screens show to the user as it is.
class ApiError : public std::exception
{
public:
    explicit ApiError(QString message, bool sessionExpired = false)
        : message(std::move(message))
        , sessionExpired(sessionExpired)
        , m_what(this->message.toStdString())
    {
    }
    const char *what() const noexcept override { return m_what.c_str(); }

    const QString message;
    const bool sessionExpired;

private:
    std::string m_what;
};

// A TLS, HTTP-protocol or WebSocket failure that is not a plain loss of connection. Screens show their
// fixed fallback text for it; it is deliberately not an ApiError.
class TransportError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// An answer or frame whose shape is not what the service promised (a required member missing or of the
// wrong type). Not an ApiError either.
class ShapeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A session store (preferences or credential store) could not be read or written.
class StoreError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace zav
