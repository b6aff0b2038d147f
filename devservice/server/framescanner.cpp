/*
 * Walks a WebSocket stream cut into pieces of any size and returns the bytes to pass on, leaving
 * out whole frames that the callback refuses. feed() gathers a header byte by byte until
 * headerLength() is satisfied, then counts off as many bytes as payloadLength() reports. The
 * partial header, the remaining count and the verdict persist between calls, so each direction
 * needs its own scanner, fed in order.
 */
#include "framescanner.h"

namespace zav::server::detail {

namespace {

// Length of the header starting the buffer, or 0 while the first two bytes are missing.
qsizetype headerLength(const QByteArray &header)
{
    if (header.size() < 2)
        return 0;
    const auto second = static_cast<quint8>(header[1]);
    const int lengthCode = second & 0x7F;
    const qsizetype extended = lengthCode == 126 ? 2 : lengthCode == 127 ? 8 : 0;
    const qsizetype mask = (second & 0x80) ? 4 : 0;
    // A masked frame of 300 bytes uses code 126, giving 2 + 2 + 4 = 8.
    return 2 + extended + mask;
}

// Needs a complete header. Extended lengths are big-endian: code 126 followed by 01 00 gives 256.
quint64 payloadLength(const QByteArray &header)
{
    const int lengthCode = static_cast<quint8>(header[1]) & 0x7F;
    if (lengthCode < 126)
        return quint64(lengthCode);
    const int bytes = lengthCode == 126 ? 2 : 8;
    quint64 length = 0;
    for (int i = 0; i < bytes; ++i)
        length = (length << 8) | static_cast<quint8>(header[2 + i]);
    return length;
}

} // namespace

QByteArray FrameScanner::feed(const QByteArray &data, const HeaderCallback &onHeader)
{
    if (m_broken)
        return data;
    QByteArray out;
    qsizetype at = 0;
    while (at < data.size()) {
        if (m_remaining > 0) {
            const qsizetype take = qsizetype(qMin<quint64>(m_remaining, quint64(data.size() - at)));
            if (m_forwarding)
                out += data.mid(at, take);
            at += take;
            m_remaining -= quint64(take);
            continue;
        }
        m_header += data[at++];
        const qsizetype needed = headerLength(m_header);
        if (needed == 0 || m_header.size() < needed)
            continue;
        const quint64 length = payloadLength(m_header);
        if (length >> 63) {
            // RFC 6455 forbids the top bit; the peer will fail the connection, we just stay out of the way.
            m_broken = true;
            out += m_header + data.mid(at);
            m_header.clear();
            return out;
        }
        const Header header { static_cast<quint8>(m_header[0]) & 0x0F,
            (static_cast<quint8>(m_header[1]) & 0x80) != 0, length };
        m_forwarding = onHeader(header);
        if (m_forwarding)
            out += m_header;
        m_header.clear();
        // For an empty payload this is 0, so the next byte starts a new header.
        m_remaining = length;
    }
    return out;
}

} // namespace zav::server::detail
