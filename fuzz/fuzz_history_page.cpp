// A history answer applied to a room: as its latest page, then as an older page in front of it.
#include "apidetail.h"
#include "apierror.h"
#include "fuzzsupport.h"
#include "roomprobe.h"
#include "roomscreenstate.h"

using namespace zav;

namespace {

// One room for every input: each input replaces its whole timeline and leaves it empty again.
RoomScreenState *room = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::setUp();
    room = new RoomScreenState;
    room->setPalette({ QStringLiteral("🔥"), QStringLiteral("💀") });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    HistoryPage page;
    try {
        page = apidetail::page(apidetail::decode(fuzz::bytes(data, size)));
    } catch (const ShapeError &) {
        return 0;
    }
    auto *model = room->model();
    model->reset(page);
    fuzz::require(model->rowCount() == page.size() + 1);
    model->prepend(page);
    fuzz::readEveryRole(*model);
    for (const auto &m : std::as_const(page))
        model->removeById(m.id());
    fuzz::require(model->isEmpty());
    // Emptied by removals the model keeps its id index's storage; a reset frees it, so that each input
    // frees what it made (libFuzzer runs an input that leaves more allocations than it found a second
    // time, to look for a leak).
    model->reset({});
    fuzz::settle();
    return 0;
}
