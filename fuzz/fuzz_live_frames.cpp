// A sequence of live frames (one per line of the input) applied to an open room.
#include "fuzzsupport.h"
#include "roomprobe.h"
#include "roomscreenstate.h"

using namespace zav;

namespace {

// One room for every input, put back to the same three messages before each: a fresh room and model per
// input cost ten times the frames themselves (the allocations, and the mention rule compiled anew).
RoomScreenState *room = nullptr;
QList<QJsonObject> start;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::setUp();
    room = new RoomScreenState;
    room->setPalette({ QStringLiteral("🔥"), QStringLiteral("💀") });
    for (int id = 1; id <= 3; ++id) {
        start << QJsonObject { { QStringLiteral("id"), id }, { QStringLiteral("user_id"), 7 },
            { QStringLiteral("author"), QStringLiteral("bob") },
            { QStringLiteral("content"), QStringLiteral("mesaj %1").arg(id) } };
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    room->model()->reset(start);
    for (const auto &line : fuzz::bytes(data, size).split('\n'))
        room->_onFrame(QString::fromUtf8(line));
    fuzz::readEveryRole(*room->model());
    fuzz::settle();
    return 0;
}
