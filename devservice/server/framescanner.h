#pragma once

#include <QByteArray>

#include <functional>

namespace zav::server::detail {

// Follows WebSocket frame boundaries in one direction of a byte stream without decoding payloads,
// so a relay can watch or drop whole frames. Bytes of a frame are released as soon as its header
// is complete; nothing is held back longer than a header.
class FrameScanner
{
public:
    struct Header
    {
        int opcode = 0;
        bool masked = false;
        quint64 length = 0; // payload bytes
    };
    // Called once per frame header; returning false drops the whole frame.
    using HeaderCallback = std::function<bool(const Header &header)>;

    // Returns the bytes to pass on.
    QByteArray feed(const QByteArray &data, const HeaderCallback &onHeader);

private:
    QByteArray m_header;
    quint64 m_remaining = 0; // payload bytes of the current frame still to come
    bool m_forwarding = true;
    bool m_broken = false; // a length we cannot represent: stop interpreting, pass everything on
};

} // namespace zav::server::detail
