// Small helpers the referee's modules share (not for use outside match/rules/).
#pragma once
#include <cstdint>

#include "match/match_player.h"
#include "match/match_state.h"
#include "platform/math_types.h"

namespace AI {
struct MatchPlayer;
struct MatchEventRecord;
} // namespace AI

namespace rules_common {

// Side flag 0x20: the side of the last shoot-out kick.
constexpr uint32_t kHoldShootOutSide = 0x20;

int sideOf(const AI::MatchPlayer* player);
bool isKeeper(const AI::MatchPlayer* player);
bool hasHuman(int side);
int setting(const char* key);
// The setting when it exists, else the default.
int settingOr(const char* key, int fallback);
// A draw of the game generator in 0..n-1 (0 for n below 2).
int roll(int n);
// The end (0: the goal at -z, 1: at +z) a side attacks, and the one it defends.
int attackEnd(int side);
int ownEnd(int side);
// The clock minute shown now.
int clockMinute();
// Posts a 68-byte event with a position at bytes 56-64 (and a side at word 5).
void postPositionEvent(int id, const Vector3& position, int side = 0);
// Posts a 68-byte event carrying a player at byte 0.
void postPlayerEvent(int id, const AI::MatchPlayer* player);
// Posts event 118 {code, player, 0, side, 0}.
void postBadDecision(int code, const AI::MatchPlayer* player, int side);
// The on-pitch players of a side (the team record's roster). Inline: the push-apart and the
// referee's scans ask for them for every player every step.
inline int onPitchCount(int side) {
    const AI::TeamRecord& team = AI::MATCH_team(side);
    return team.count < 0 ? 0 : (team.count > 11 ? 11 : team.count);
}
inline AI::MatchPlayer* onPitchPlayer(int side, int index) {
    return index >= 0 && index < onPitchCount(side) ? AI::MATCH_team(side).players[index] : nullptr;
}
Vector3 positionOf(const AI::MatchPlayer* player);
// A player's handle (side * 11 + roster index; -1 for none). Inline: the push-apart asks for one
// for every pair of players every step.
inline int32_t playerHandle(const AI::MatchPlayer* player) {
    return player && (player->side == 0 || player->side == 1)
               ? player->side * 11 + player->rosterIndex
               : -1;
}
// The entry of a per-player table (indexed by the player's handle) for a player on the pitch;
// null for none.
template <typename T> T* perPlayer(T (&table)[22], const AI::MatchPlayer* player) {
    const int32_t h = playerHandle(player);
    return h >= 0 && h < 22 ? &table[h] : nullptr;
}

} // namespace rules_common
