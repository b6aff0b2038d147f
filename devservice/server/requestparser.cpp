/*
 * Turns the bytes received so far into an HttpRequest and reads the declared body length from its
 * headers. No state is kept between calls: parseRequestHead starts again at the first byte of the
 * buffer, judges the request line once its CRLF is there, and reads headers only after the blank
 * line has arrived. The caller's request is written only when the whole head is accepted.
 */
#include "requestparser.h"

#include <QUrl>

#include <optional>

namespace zav::server::detail {

namespace {

bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool isVisible(QByteArrayView text)
{
    // The cast matters where char is signed: bytes above 0x7F would turn negative and be refused
    // as control characters.
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F)
            return false;
    }
    return true;
}

// Views into the caller's buffer, valid only while that buffer is alive and unchanged.
struct RequestLine
{
    QByteArrayView method;
    QByteArrayView target;
};

// Checked in place: a head arriving in small pieces has its request line looked at once per piece.
std::optional<RequestLine> parseRequestLine(QByteArrayView line)
{
    const qsizetype first = line.indexOf(' ');
    const qsizetype second = first < 0 ? -1 : line.indexOf(' ', first + 1);
    if (second < 0 || line.indexOf(' ', second + 1) >= 0)
        return std::nullopt;
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 6 - 3 - 1 = 2 bytes
    // from offset 4.
    const RequestLine parts { line.first(first), line.sliced(first + 1, second - first - 1) };
    const QByteArrayView version = line.sliced(second + 1);
    if (!isToken(parts.method) || !parts.target.startsWith('/') || !isVisible(parts.target)
        || (version != "HTTP/1.1" && version != "HTTP/1.0"))
        return std::nullopt;
    return parts;
}

void takeRequestLine(const RequestLine &line, HttpRequest *request)
{
    request->method = line.method.toByteArray();
    // Split before decoding, so an encoded question mark stays in the path: "/a%3Fb?x=1" gives
    // path "/a?b" and query "x=1".
    const qsizetype question = line.target.indexOf('?');
    request->rawPath = (question < 0 ? line.target : line.target.first(question)).toByteArray();
    request->query = question < 0 ? QString() : QString::fromUtf8(line.target.sliced(question + 1));
    request->path = QUrl::fromPercentEncoding(request->rawPath);
}

bool parseHeaderLine(const QByteArray &line, HeaderList *headers)
{
    // Bare CR or LF inside a line: parsers disagree on those, so refuse them.
    if (line.contains('\r') || line.contains('\n'))
        return false;
    // Folded continuation lines are obsolete and a classic smuggling vector.
    if (line.startsWith(' ') || line.startsWith('\t'))
        return false;
    const qsizetype colon = line.indexOf(':');
    // The token check also refuses a space before the colon, as in "Host : x".
    if (colon <= 0 || !isToken(QByteArrayView(line).first(colon)))
        return false;
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (value.contains('\0'))
        return false;
    headers->append({ line.first(colon), value });
    return true;
}

} // namespace

bool isToken(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (char c : text) {
        if (!isTokenChar(c))
            return false;
    }
    return true;
}

HeadParse parseRequestHead(const QByteArray &buffer, qsizetype maxHeader, HttpRequest *request)
{
    using Status = HeadParse::Status;
    const qsizetype lineEnd = buffer.indexOf("\r\n");
    if (lineEnd < 0)
        return { buffer.size() > maxHeader ? Status::TooLarge : Status::NeedMore };
    const auto requestLine = parseRequestLine(QByteArrayView(buffer).first(lineEnd));
    if (!requestLine)
        return { Status::Malformed };
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0 || headEnd + 4 > maxHeader)
        return { buffer.size() > maxHeader ? Status::TooLarge : Status::NeedMore };
    HttpRequest parsed;
    takeRequestLine(*requestLine, &parsed);
    // The last header's CRLF begins at headEnd, hence the bound of headEnd + 2. Without headers
    // lineEnd equals headEnd and the loop never runs.
    for (qsizetype at = lineEnd + 2; at < headEnd + 2;) {
        const qsizetype end = buffer.indexOf("\r\n", at);
        if (!parseHeaderLine(buffer.mid(at, end - at), &parsed.headers))
            return { Status::Malformed };
        at = end + 2;
    }
    // The fresh request knows no peer, so the address is carried over before the assignment
    // replaces everything.
    parsed.peer = request->peer;
    *request = std::move(parsed);
    return { Status::Complete, headEnd + 4 };
}

bool contentLength(const HeaderList &headers, qint64 *length)
{
    std::optional<qint64> seen;
    for (const auto &[name, value] : headers) {
        if (name.compare("content-length", Qt::CaseInsensitive) != 0)
            continue;
        // Digits only, and few enough of them that the value cannot overflow.
        bool ok = !value.isEmpty() && value.size() <= 18;
        for (char c : value)
            ok = ok && c >= '0' && c <= '9';
        const qint64 parsed = ok ? value.toLongLong(&ok) : -1;
        // Repeats must agree as numbers: 5 and 5 pass, 5 and 6 do not. On failure *length is left
        // untouched.
        if (!ok || (seen && *seen != parsed))
            return false;
        seen = parsed;
    }
    *length = seen.value_or(0);
    return true;
}

} // namespace zav::server::detail
