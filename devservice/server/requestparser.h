#pragma once

#include "httpserver.h"

namespace zav::server::detail {

struct HeadParse
{
    enum class Status
    {
        NeedMore,
        Complete,
        Malformed,
        TooLarge
    };
    Status status = Status::NeedMore;
    qsizetype bodyStart = 0; // where the body begins in the buffer, once Complete
};

// Parses the request line and headers from the bytes received so far. Pure, so that it can be fed
// arbitrary input outside a connection; a malformed request line is reported as soon as it ends.
HeadParse parseRequestHead(const QByteArray &buffer, qsizetype maxHeader, HttpRequest *request);

// The declared body length: 0 without a Content-Length, false for a malformed or contradictory one.
bool contentLength(const HeaderList &headers, qint64 *length);

bool isToken(QByteArrayView text);

} // namespace zav::server::detail
