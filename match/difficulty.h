// Difficulty levels: ten profiles of AI parameters (five for matches with a CPU team, five for
// matches between human teams) read by key and side, each side's value blended toward the next
// harder profile; plus the match-long goal allowance, the per-side good close-down roll and the
// pass-assist level of the pass in flight.
#pragma once
#include <cstdint>

namespace AI {

struct MatchPlayer;

constexpr int DIFFICULTY_PROFILES = 10;
constexpr int DIFFICULTY_KEYS = 18;

enum DifficultyKey : int {
    DIFFKEY_CPU_GOALIE_SKILL = 0,
    DIFFKEY_CPU_BAD_DRIBBLE_PERCENT = 1,
    DIFFKEY_CPU_BAD_PASS_PERCENT = 2,
    DIFFKEY_CPU_BAD_SHOT_PERCENT = 3,
    DIFFKEY_CPU_AVOID_TACKLE_PERCENT = 4,
    DIFFKEY_CPU_SETPLAY_AGGRESSION = 5,
    DIFFKEY_CPU_SETPLAY_ACCURACY = 6,
    DIFFKEY_CPU_TACKLE_DIST = 7,
    DIFFKEY_CPU_BAD_TACKLE_PERCENT = 8,
    DIFFKEY_CPU_BAD_MARKBALL_PERCENT = 9,
    DIFFKEY_CPU_CLOSEDOWN_SPEED_SCALE = 10,
    DIFFKEY_CPU_CLOSEDOWN_TIME_SCALE = 11,
    DIFFKEY_CPU_NORMAL_SPRINT_PERCENT = 12,
    DIFFKEY_CPU_INTERCEPT_SKILL = 13,
    DIFFKEY_CPU_GOOD_CLOSEDOWN_PERCENT = 14,
    DIFFKEY_HUMAN_GOALIE_SKILL = 15,
    DIFFKEY_HUMAN_TACKLE_DIST = 16,
    DIFFKEY_HUMAN_INTERCEPT_SKILL = 17,
};

struct DifficultyProfiles {
    int32_t profileCount;
    float blend[2];
    int32_t profiles[DIFFICULTY_PROFILES][DIFFICULTY_KEYS];
    uint8_t goodCloseDown[2];
    int32_t goalAllowance;
};

// Profile names (row prefixes of the settings keys) and key formats.
const char* DIFFICULTY_profileName(int row);
const char* DIFFICULTY_keyFormat(int key);

// What the pass assist reads of team AI; each may be null (no pass record, no mentality).
struct DifficultyHooks {
    // Team AI's pass record: the flight serial it belongs to, the receiver and the kind (1-4);
    // false without a record.
    bool (*passRecord)(int32_t* serial, MatchPlayer** receiver, int* kind);
    // The CPU team manager's mentality of a side.
    int (*mentality)(int side);
    // Team AI's two pass-assist values set by level 0-3 (level 1 is their reset).
    void (*setPassAssistLevel)(int level);
};
void DIFFICULTY_setHooks(const DifficultyHooks* hooks);
const DifficultyHooks& DIFFICULTY_hooks();

DifficultyProfiles& DIFFICULTY_get();
void DIFFICULTY_reset();
void DIFFICULTY_loadProfiles();
void DIFFICULTY_loadProfile(const char* name, int row);
int32_t DIFFICULTY_getValue(int key, int side);
int32_t DIFFICULTY_getProfileValue(int key);
void DIFFICULTY_setBlend(int side, float blend);
// Accuracy 0.2..0.9 of a set-play taker of a side.
float DIFFICULTY_getSetPlayAccuracy(int side);
void DIFFICULTY_tick();
bool DIFFICULTY_isGoodCloseDown(int side);
bool DIFFICULTY_isGoalAllowanceExceeded();
bool DIFFICULTY_isGoalAllowanceUnused();
void DIFFICULTY_drawGoalAllowance();
void DIFFICULTY_updatePassAssist();
// The level applied by the last pass assist (-1 none yet).
int DIFFICULTY_lastPassAssistLevel();

} // namespace AI
