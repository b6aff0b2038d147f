// The request-head parser with arbitrary bytes, arriving in pieces as a socket would deliver them.
#include "requestparser.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

using namespace zav::server;
using namespace zav::server::detail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte sets the piece size, so that every split of a head gets tried.
    const qsizetype piece = 1 + data[0] % 64;
    const QByteArray input(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    constexpr qsizetype MaxHeader = 4096;

    QByteArray buffer;
    HttpRequest request;
    HeadParse parsed;
    for (qsizetype at = 0; at < input.size() && parsed.status == HeadParse::Status::NeedMore; at += piece) {
        buffer.append(QByteArrayView(input).sliced(at, std::min(piece, input.size() - at)));
        parsed = parseRequestHead(buffer, MaxHeader, &request);
    }
    switch (parsed.status) {
    case HeadParse::Status::Complete: {
        // The head ends right before the body, within the limit, and what was accepted is sane.
        if (parsed.bodyStart < 4 || parsed.bodyStart > buffer.size() || parsed.bodyStart > MaxHeader
            || buffer.mid(parsed.bodyStart - 4, 4) != "\r\n\r\n")
            std::abort();
        if (!isToken(request.method) || !request.rawPath.startsWith('/'))
            std::abort();
        for (const auto &[name, value] : request.headers) {
            if (!isToken(name) || value.contains('\r') || value.contains('\n') || value.contains('\0'))
                std::abort();
        }
        qint64 length = -1;
        if (contentLength(request.headers, &length) && length < 0)
            std::abort();
        (void)request.header("upgrade");
        break;
    }
    case HeadParse::Status::TooLarge:
        if (buffer.size() <= MaxHeader)
            std::abort();
        break;
    case HeadParse::Status::NeedMore:
    case HeadParse::Status::Malformed:
        break;
    }
    return 0;
}
