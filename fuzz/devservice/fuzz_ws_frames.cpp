// The relay's frame scanner with arbitrary streams, split into arbitrary pieces.
#include "framescanner.h"

#include <cstdint>
#include <cstdlib>

using zav::server::detail::FrameScanner;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype piece = 1 + data[0] % 97;
    const QByteArray stream(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    // Passing every frame must give back the stream unchanged, however it is split.
    FrameScanner all;
    // Dropping some frames (by opcode, as a filter would) can only shorten it.
    FrameScanner some;
    QByteArray passed;
    QByteArray filtered;
    for (qsizetype at = 0; at < stream.size(); at += piece) {
        const QByteArray chunk = stream.mid(at, piece);
        passed += all.feed(chunk, [](const FrameScanner::Header &header) {
            if (header.opcode < 0 || header.opcode > 0xF)
                std::abort();
            return true;
        });
        filtered
            += some.feed(chunk, [](const FrameScanner::Header &header) { return header.opcode % 3 != 0; });
    }
    if (passed != stream.first(passed.size()) || stream.size() - passed.size() > 14)
        std::abort();
    if (filtered.size() > passed.size())
        std::abort();
    return 0;
}
