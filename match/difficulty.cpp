/*
 * Turns the difficulty option into numbers for the AI. Profiles are read from the settings
 * database into one shared table, and lookups pick a row by the option's level and by whether both
 * teams have a human, then blend it toward the next row. The tick settles the pass assist once per
 * ball flight and redraws the close-down rolls at intervals. A reset loads the table and must come
 * before lookups, while the goal allowance is drawn separately during match set-up.
 */
#include "match/difficulty.h"

#include <cstdio>
#include <cstring>

#include "match/ball.h"
#include "match/match_people.h"
#include "match/match_state.h"
#include "match/match_stats.h"
#include "system/game_random.h"
#include "system/settings_database.h"

namespace difficulty_detail {

AI::DifficultyProfiles g_profiles;
AI::DifficultyHooks g_hooks;
int g_lastLevel = -1;

// Row order matters: rows 0-4 serve matches where some team has no human, rows 5-9 those where
// both have one, so a lookup adds 5 to the level.
const char* const kProfileNames[AI::DIFFICULTY_PROFILES] = {
    "CPUBG", "CPUAM", "CPUPR", "CPUWC", "CPUPF", "USERBG", "USERAM", "USERPR", "USERWC", "USERPF",
};

// Indexed by DifficultyKey, so the order must follow the enum. Row 2 with key 7 reads
// "CPUPR/CPU_TACKLE_DIST".
const char* const kKeyFormats[AI::DIFFICULTY_KEYS] = {
    "%s/CPU_GOALIE_SKILL",          "%s/CPU_BAD_DRIBBLE_PERCENT",   "%s/CPU_BAD_PASS_PERCENT",
    "%s/CPU_BAD_SHOT_PERCENT",      "%s/CPU_AVOID_TACKLE_PERCENT",  "%s/CPU_SETPLAY_AGGRESSION",
    "%s/CPU_SETPLAY_ACCURACY",      "%s/CPU_TACKLE_DIST",           "%s/CPU_BAD_TACKLE_PERCENT",
    "%s/CPU_BAD_MARKBALL_PERCENT",  "%s/CPU_CLOSEDOWN_SPEED_SCALE", "%s/CPU_CLOSEDOWN_TIME_SCALE",
    "%s/CPU_NORMAL_SPRINT_PERCENT", "%s/CPU_INTERCEPT_SKILL",       "%s/CPU_GOOD_CLOSEDOWN_PERCENT",
    "%s/HUMAN_GOALIE_SKILL",        "%s/HUMAN_TACKLE_DIST",         "%s/HUMAN_INTERCEPT_SKILL",
};

// The order the keys are loaded in (it does not change the values).
constexpr int kLoadOrder[AI::DIFFICULTY_KEYS] = {1, 2, 3,  13, 4,  5,  6,  0,  7,
                                                 8, 9, 10, 11, 14, 12, 17, 15, 16};

SettingsDatabase& db() {
    return SettingsDatabase::Instance();
}

// The option's level, pulled into 0-4 so that no row beyond the table is read.
int level() {
    // Asked many times a step.
    static CachedIntSetting difficulty("OPTIONS/DIFFICULTY_LEVEL");
    const int v = difficulty.Get();
    return v < 0 ? 0 : (v > 4 ? 4 : v);
}

// Also true when neither team has a human.
bool someTeamWithoutHuman() {
    return AI::PEOPLE_humanControllers(0) <= 0 || AI::PEOPLE_humanControllers(1) <= 0;
}

int goalsOf(int side) {
    return AI::STATS_get().goals[side == 1 ? 1 : 0];
}

// The level is remembered even when no hook is there to receive it.
void applyAssistLevel(int assistLevel) {
    g_lastLevel = assistLevel;
    if (g_hooks.setPassAssistLevel) g_hooks.setPassAssistLevel(assistLevel);
}

} // namespace difficulty_detail

namespace AI {

const char* DIFFICULTY_profileName(int row) {
    return row >= 0 && row < DIFFICULTY_PROFILES ? difficulty_detail::kProfileNames[row] : "";
}

const char* DIFFICULTY_keyFormat(int key) {
    return key >= 0 && key < DIFFICULTY_KEYS ? difficulty_detail::kKeyFormats[key] : "";
}

// The hooks are copied, so the caller's struct need not outlive the call; null clears them all.
void DIFFICULTY_setHooks(const DifficultyHooks* hooks) {
    difficulty_detail::g_hooks = hooks ? *hooks : DifficultyHooks{};
}

const DifficultyHooks& DIFFICULTY_hooks() {
    return difficulty_detail::g_hooks;
}

DifficultyProfiles& DIFFICULTY_get() {
    return difficulty_detail::g_profiles;
}

// The table is zeroed before loading, since clearing it afterwards would wipe the profiles. The
// goal allowance stays 0, its strictest setting, until it is drawn.
void DIFFICULTY_reset() {
    std::memset(&difficulty_detail::g_profiles, 0, sizeof(difficulty_detail::g_profiles));
    difficulty_detail::g_lastLevel = -1;
    DIFFICULTY_loadProfiles();
    difficulty_detail::g_profiles.blend[0] = difficulty_detail::g_profiles.blend[1] = 0.0f;
    difficulty_detail::g_profiles.goodCloseDown[0] =
        difficulty_detail::g_profiles.goodCloseDown[1] = 0;
    // The goal allowance is not drawn here: a reset comes before the match's seed, when the game
    // generator still holds whatever the start-up clock gave it. The match set-up draws it.
}

void DIFFICULTY_loadProfiles() {
    for (int row = 0; row < DIFFICULTY_PROFILES; ++row)
        DIFFICULTY_loadProfile(difficulty_detail::kProfileNames[row], row);
    difficulty_detail::g_profiles.profileCount = DIFFICULTY_PROFILES;
}

void DIFFICULTY_loadProfile(const char* name, int row) {
    if (!name || row < 0 || row >= DIFFICULTY_PROFILES) return;
    for (int key : difficulty_detail::kLoadOrder) {
        char buffer[100];
        std::snprintf(buffer, sizeof(buffer), difficulty_detail::kKeyFormats[key], name);
        difficulty_detail::g_profiles.profiles[row][key] = difficulty_detail::db().GetInt(buffer);
    }
}

// Blends linearly between the level's row and the next one, then drops the fraction. With 40 in
// the row, 61 in the next and a blend of 0.5 the sum is 50.5 and the result 50. An unknown key
// gives 0.
int32_t DIFFICULTY_getValue(int key, int side) {
    if (key < 0 || key >= DIFFICULTY_KEYS) return 0;
    int row;
    if (difficulty_detail::someTeamWithoutHuman()) {
        static CachedIntSetting perfect("TEST_PERFECT_LEVEL");
        // This override takes the top CPU row unblended and has no effect when both teams have a
        // human.
        if (perfect.Get() != 0) return difficulty_detail::g_profiles.profiles[4][key];
        row = difficulty_detail::level();
    } else {
        row = difficulty_detail::level() + 5;
    }
    // The last row of each group has no harder neighbour: row 4 would blend into the first human
    // row, and row 9 would read past the table.
    if (row == 4 || row == 9) return difficulty_detail::g_profiles.profiles[row][key];
    const float low = static_cast<float>(difficulty_detail::g_profiles.profiles[row][key]);
    const float high = static_cast<float>(difficulty_detail::g_profiles.profiles[row + 1][key]);
    const float v = low + (high - low) * difficulty_detail::g_profiles.blend[side == 1 ? 1 : 0];
    return static_cast<int32_t>(v);
}

// The plain row value: neither the side's blend nor the TEST_PERFECT_LEVEL override applies here.
int32_t DIFFICULTY_getProfileValue(int key) {
    if (key < 0 || key >= DIFFICULTY_KEYS) return 0;
    const int row = difficulty_detail::someTeamWithoutHuman() ? difficulty_detail::level()
                                                              : difficulty_detail::level() + 5;
    return difficulty_detail::g_profiles.profiles[row][key];
}

// The blend is stored as given, without clamping; 0 means the level's own row and 1 the next one.
void DIFFICULTY_setBlend(int side, float blend) {
    difficulty_detail::g_profiles.blend[side == 1 ? 1 : 0] = blend;
}

float DIFFICULTY_getSetPlayAccuracy(int side) {
    side = side == 1 ? 1 : 0;
    float a = static_cast<float>(DIFFICULTY_getValue(DIFFKEY_CPU_SETPLAY_ACCURACY, side)) * 0.01f;
    const int lead = difficulty_detail::goalsOf(side) - difficulty_detail::goalsOf(1 - side);
    // A side that is level or ahead takes less accurate set plays, one that trails keeps the full
    // value. From 0.8, a level score gives 0.6, a lead of two 0.24, and a lead of four 0.04, which
    // the floor lifts to 0.2.
    if (lead >= 0) {
        static const float kFactors[5] = {0.75f, 0.5f, 0.3f, 0.15f, 0.05f};
        a *= kFactors[lead > 4 ? 4 : lead];
    }
    if (a < 0.2f) a = 0.2f;
    if (a > 0.9f) a = 0.9f;
    return a;
}

void DIFFICULTY_tick() {
    DIFFICULTY_updatePassAssist();
    // Tick 0 passes this test too, so the first roll comes at once; each result then holds for
    // 2000 ticks. Both sides draw from the game generator in a fixed order, and changing that
    // order or the number of draws would shift later random results.
    if (MATCH_state().tick % 2000 == 0) {
        for (int side = 0; side < 2; ++side) {
            const uint32_t r = GAMERAND_range(0, 100);
            // Both operands are widened to signed 64 bits, so a negative setting compares as below
            // any draw instead of turning into a huge unsigned number.
            difficulty_detail::g_profiles.goodCloseDown[side] =
                static_cast<int64_t>(r) < static_cast<int64_t>(DIFFICULTY_getValue(
                                              DIFFKEY_CPU_GOOD_CLOSEDOWN_PERCENT, side))
                    ? 1
                    : 0;
        }
    }
}

bool DIFFICULTY_isGoodCloseDown(int side) {
    return difficulty_detail::g_profiles.goodCloseDown[side == 1 ? 1 : 0] != 0;
}

void DIFFICULTY_drawGoalAllowance() {
    const uint32_t r = GAMERAND_range(0, 100);
    // Draws of 0-19 give allowance 2, 20-39 give 0 and the rest 1.
    difficulty_detail::g_profiles.goalAllowance = r < 20 ? 2 : (r < 40 ? 0 : 1);
}

bool DIFFICULTY_isGoalAllowanceExceeded() {
    if (MATCH_state().practiceMode != 0) return false;
    const int goals = STATS_goalListCount();
    // Allowance 0 is exceeded by the first listed goal, 1 by the second and 2 by the fourth.
    switch (difficulty_detail::g_profiles.goalAllowance) {
    case 0:
        return goals >= 1;
    case 1:
        return goals >= 2;
    default:
        return goals >= 4;
    }
}

bool DIFFICULTY_isGoalAllowanceUnused() {
    if (difficulty_detail::g_profiles.goalAllowance != 2) return false;
    const MatchState& ms = MATCH_state();
    const double played = static_cast<double>(ms.gameSeconds);
    // With a periodLength of 2700 the match counts as late once gameSeconds passes 3240.
    const double length = 2.0 * static_cast<double>(ms.periodLength);
    // A period of length 0 (a shoot-out) makes the ratio infinite once any time is played.
    const bool late = length > 0.0 ? played / length > 0.6 : played > 0.0;
    return late && STATS_goalListCount() <= 2;
}

void DIFFICULTY_updatePassAssist() {
    BallState& ball = BALL_get();
    // Serial of the last flight dealt with. It is written only after a level has been applied, so
    // a flight whose pass record is not ready is tried again on the next tick.
    int32_t& handled = ball.passBookkeeping[0];
    if (ball.flightSerial == handled || !ball.lastKicker || !difficulty_detail::g_hooks.passRecord)
        return;
    int32_t serial = 0;
    MatchPlayer* receiver = nullptr;
    int kind = 0;
    if (!difficulty_detail::g_hooks.passRecord(&serial, &receiver, &kind) || !receiver ||
        serial != ball.flightSerial)
        return;
    const MatchPeopleHooks& people = MATCH_peopleHooks();
    auto attributeClass = [&](const MatchPlayer* p, int id) {
        return people.attributeClass ? people.attributeClass(p, id) : 0;
    };
    // Without the attribute hook both classes are 0 and k stays false.
    const bool k =
        kind == 2 && attributeClass(ball.lastKicker, 12) == 3 && attributeClass(receiver, 15) == 3;
    int r = PEOPLE_sideOf(receiver);
    if (r < 0) r = 0;
    const int o = 1 - r;
    // Goal lead of the receiver's side; negative when it trails.
    const int d = difficulty_detail::goalsOf(r) - difficulty_detail::goalsOf(o);
    int assist;
    if (!difficulty_detail::someTeamWithoutHuman()) {
        assist = k ? (d < 0 ? 3 : (d == 0 ? 2 : 1)) : 1;
    } else {
        int s[2];
        for (int side = 0; side < 2; ++side) {
            if (PEOPLE_humanControllers(side) > 0) {
                s[side] = DIFFICULTY_getValue(DIFFKEY_HUMAN_INTERCEPT_SKILL, side);
            } else {
                s[side] = DIFFICULTY_getValue(DIFFKEY_CPU_INTERCEPT_SKILL, side);
                // Mentality 4 counts as one extra point of interception skill for a CPU side.
                if (difficulty_detail::g_hooks.mentality &&
                    difficulty_detail::g_hooks.mentality(side) == 4)
                    ++s[side];
            }
        }
        if (k) ++s[r];
        const int sd = s[r] - s[o];
        // Level 1 when the skills are equal or when the gap and the score favour the same side.
        // Otherwise a weaker receiving side gets 0. A receiving side stronger by one gets 1 at a
        // level score and 2 when behind; by two or more, 2 and 3.
        if (sd == 0 || (sd > 0 && d > 0) || (sd < 0 && d < 0))
            assist = 1;
        else if (sd < 0)
            assist = 0;
        else if (sd == 1)
            assist = d == 0 ? 1 : 2;
        else
            assist = d == 0 ? 2 : 3;
    }
    difficulty_detail::applyAssistLevel(assist);
    handled = ball.flightSerial;
}

int DIFFICULTY_lastPassAssistLevel() {
    return difficulty_detail::g_lastLevel;
}

} // namespace AI
