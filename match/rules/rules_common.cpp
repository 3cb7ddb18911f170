/*
 * Answers small questions about players, sides, settings and the clock, and fills the event
 * records that go to MatchEventBus::Fire. Each record starts zeroed, so words a function does not
 * set go out as 0. The AI functions at the end turn a player into a handle and back.
 */
#include "match/rules/rules_common.h"

#include "match/event_bus.h"
#include "match/match_player.h"
#include "match/match_setup.h"
#include "match/match_state.h"
#include "match/rules/referee.h"
#include "system/game_random.h"
#include "system/settings_database.h"

namespace rules_common {

int sideOf(const AI::MatchPlayer* player) {
    return player && (player->side == 0 || player->side == 1) ? player->side : -1;
}

bool isKeeper(const AI::MatchPlayer* player) {
    return player && player->role == 0;
}

bool hasHuman(int side) {
    return (side == 0 || side == 1) && AI::MATCH_team(side).humanCount > 0;
}

int setting(const char* key) {
    return SettingsDatabase::Instance().GetInt(key);
}

int settingOr(const char* key, int fallback) {
    // Existence is tested first, so a stored 0 is returned as 0 and not replaced by the fallback.
    SettingsDatabase& db = SettingsDatabase::Instance();
    return db.Exists(key) ? db.GetInt(key) : fallback;
}

// For n below 2 nothing is drawn, so the generator's sequence does not advance.
int roll(int n) {
    return n > 1 ? static_cast<int>(GAMERAND_next() % static_cast<uint32_t>(n)) : 0;
}

int attackEnd(int side) {
    // Any side other than 1 reads side 0's direction, which keeps the index in range.
    return AI::END_attackedBy(AI::MATCH_state().sideDirection[side == 1 ? 1 : 0]);
}

int ownEnd(int side) {
    return 1 - attackEnd(side);
}

int clockMinute() {
    int regular = 0, added = 0;
    AI::MATCH_getClock(&regular, &added);
    // Whole minutes, rounded down: 2700 + 75 gives 46.
    return (regular + added) / 60;
}

void postPositionEvent(int id, const Vector3& position, int side) {
    AI::MatchEventRecord record = {};
    record.words[5] = side;
    float xyz[3] = {position.x, position.y, position.z};
    static_assert(sizeof(float) == sizeof(int32_t));
    // Copies the floats' bits; plain assignment would convert them to integers.
    for (int i = 0; i < 3; ++i)
        __builtin_memcpy(&record.words[14 + i], &xyz[i], 4);
    MatchEventBus::Fire(id, &record);
}

void postPlayerEvent(int id, const AI::MatchPlayer* player) {
    AI::MatchEventRecord record = {};
    record.words[0] = AI::REF_handleOf(player);
    MatchEventBus::Fire(id, &record);
}

void postBadDecision(int code, const AI::MatchPlayer* player, int side) {
    AI::MatchEventRecord record = {};
    record.words[0] = code;
    record.words[1] = AI::REF_handleOf(player);
    record.words[3] = side;
    MatchEventBus::Fire(118, &record);
}

Vector3 positionOf(const AI::MatchPlayer* player) {
    return player ? player->body.position : Vector3{0.0f, 0.0f, 0.0f};
}

} // namespace rules_common

namespace AI {

int32_t REF_handleOf(const MatchPlayer* player) {
    return rules_common::playerHandle(player);
}

MatchPlayer* REF_playerOfHandle(int32_t handle) {
    if (handle < 0 || handle >= 22) return nullptr;
    // Handle 16 gives side 1, roster index 5.
    const int side = handle / 11;
    const int roster = handle % 11;
    // Matches on rosterIndex, not array slot; a player no longer among those on the pitch yields
    // null.
    for (int i = 0; i < rules_common::onPitchCount(side); ++i) {
        MatchPlayer* p = MATCH_team(side).players[i];
        if (p && p->rosterIndex == roster) return p;
    }
    return nullptr;
}

} // namespace AI
