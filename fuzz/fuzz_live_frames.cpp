// A sequence of live frames (one per line of the input) applied to an open room.
#include "fuzzsupport.h"
#include "records.h"
#include "roomprobe.h"
#include "roomscreenstate.h"

#include <memory>

using namespace zav;

namespace {

// One room for every input, in the same three messages at the start of each: a fresh room and model per
// input cost ten times the frames themselves (the allocations, and the mention rule compiled anew).
RoomScreenState *room = nullptr;
std::unique_ptr<fuzz::ChangeProbe> changes;
QList<Message> start;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::setUp();
    room = new RoomScreenState;
    room->setPalette({ QStringLiteral("🔥"), QStringLiteral("💀") });
    for (int id = 1; id <= 3; ++id) {
        Message m;
        m.setId(id);
        m.setUserId(7);
        m.author = QStringLiteral("bob");
        m.content = QStringLiteral("mesaj %1").arg(id);
        start << m;
    }
    room->model()->reset(start);
    changes = std::make_unique<fuzz::ChangeProbe>(*room->model());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView input(data, qsizetype(size));
    for (qsizetype from = 0;;) {
        const qsizetype end = input.indexOf('\n', from);
        const QString text = QString::fromUtf8(input.sliced(from, (end < 0 ? input.size() : end) - from));
        room->_onFrame(records::liveFrame(text));
        if (end < 0)
            break;
        from = end + 1;
    }
    // Put back at the end rather than at the start, so that an input frees what it made: libFuzzer runs an
    // input that leaves more allocations than it found a second time, to look for a leak.
    if (changes->take()) {
        fuzz::readEveryRole(*room->model());
        room->model()->reset(start);
        changes->take();
    }
    fuzz::settle();
    return 0;
}
