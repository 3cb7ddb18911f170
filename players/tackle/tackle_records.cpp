/*
 * Keeps one static record for each of the 22 pitch slots and hands out pointers into that array,
 * so a pointer stays good while its contents are cleared. TACKLE_clearWork stamps the areas with
 * the player's current state, and TACKLE_workRecord gives them out only while that stamp and his
 * state agree.
 */
#include "players/tackle/tackle_records.h"

#include <cstring>

#include "match/match_player.h"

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

bool TACKLE_isChallengeState(int state) {
    switch (state) {
    case 29:
    case 31:
    case 32:
    case 33:
    case 34:
    case 36:
    case 37:
        return true;
    default:
        return false;
    }
}

void TACKLE_clearWork(MatchPlayer* player) {
    if (TacklePlayerRecord* r = TACKLE_recordOf(player)) {
        std::memset(static_cast<void*>(&r->work), 0, sizeof(r->work));
        r->workState = player->state;
    }
}

TacklePlayerRecord* TACKLE_workRecord(const MatchPlayer* player, int state) {
    TacklePlayerRecord* r = TACKLE_recordOf(player);
    return r && player->state == state && r->workState == state ? r : nullptr;
}

void TACKLE_resetRecords() {
    std::memset(static_cast<void*>(g_records), 0, sizeof(g_records));
    for (TacklePlayerRecord& r : g_records) {
        r.confidence = 100;
        // Far in the past, yet only half the 32-bit range, so a tick below 2^30 minus this value
        // does not overflow.
        r.poke.planTick = -(1 << 30); // no planning made yet
    }
}

} // namespace AI
