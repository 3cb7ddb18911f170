#include "players/tackle/tackle_records.h"

#include <cstring>

#include "players/set_play_states.h"

namespace AI {

namespace {
constexpr int kSlots = 22;
TacklePlayerRecord g_records[kSlots];
} // namespace

TacklePlayerRecord* TACKLE_recordOf(const MatchPlayer* player) {
    const int slot = PLAYER_pitchSlot(player);
    return slot < 0 || slot >= kSlots ? nullptr : &g_records[slot];
}

void TACKLE_clearWork(MatchPlayer* player) {
    if (TacklePlayerRecord* r = TACKLE_recordOf(player))
        std::memset(static_cast<void*>(&r->work), 0, sizeof(r->work));
}

void TACKLE_resetRecords() {
    std::memset(static_cast<void*>(g_records), 0, sizeof(g_records));
    for (TacklePlayerRecord& r : g_records) {
        r.confidence = 100;
        r.poke.planTick = -(1 << 30); // no planning made yet
    }
}

} // namespace AI
