// A replay delta record applied to a frame both ways: a record that does not decode within its
// own size leaves the frame as it was.
#include "pres/replay_frame.h"
#include "pres/replay_pack.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Records are read from a ring with a largest record of room after them.
    std::vector<uint8_t> record(PRES::kMaxDeltaRecord, 0);
    if (size > record.size()) size = record.size();
    if (size) std::memcpy(record.data(), data, size);
    PRES::ReplayFrame frame;
    std::memset(&frame, 0, sizeof frame);
    frame.tick = 100;
    const PRES::ReplayFrame before = frame;
    if (!PRES::REPLAYPACK_apply(&frame, record.data(), false)) {
        if (std::memcmp(&frame, &before, sizeof frame) != 0) __builtin_trap();
        return 0;
    }
    PRES::REPLAYPACK_apply(&frame, record.data(), true);
    return 0;
}
