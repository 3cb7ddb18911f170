/*
 * Keeps the table of a match's periods and puts the match state into each kind of restart. The
 * table is filled from a situation, a single shoot-out row or the settings, with the length
 * overrides applied on top; the match clock and the choice of kick-off side then read it. A
 * restart set-up changes the phase through one common routine, which also updates both teams'
 * restart roles, and ends in a common tail that clears what the previous restart left. Where a
 * restart point is given, it is stored before the phase changes, because the team hooks run inside
 * that change.
 */
#include "match/match_setup.h"
#include "match/match_player.h"

#include "match/aicmd.h"
#include "match/ball.h"
#include "match/ball_possession.h"
#include "match/difficulty.h"
#include "match/event_bus.h"
#include "match/hud_feed.h"
#include "match/match_services.h"
#include "match/match_state.h"
#include "match/match_stats.h"
#include "match/environment_collision.h"
#include "match/pitch.h"
#include "match/setplay/set_play.h"
#include "match/situation.h"
#include "match/match_hooks.h"
#include "platform/error.h"
#include "system/game_random.h"
#include "system/settings_database.h"

#include <cstdio>

namespace match_setup_detail {

// The one table all functions here share, indexed by period number 0-6. A build writes over it in
// place, so fields it does not assign keep their earlier values.
AI::PeriodTable g_periods;

SettingsDatabase& db() {
    return SettingsDatabase::Instance();
}

// Added-time weights of periods 0-3 (percent for 1, 2, 3 and 4 minutes).
constexpr int kAddedWeights[4][4] = {
    {30, 45, 20, 5},
    {10, 40, 40, 10},
    {50, 45, 5, 0},
    {50, 40, 10, 0},
};

// Bounds of a "HALF_SECONDS" period, in seconds of play.
constexpr int kShortestPeriod = 5;
constexpr int kLongestPeriod = 3600;

// The "HALF_SECONDS" and "SUPER_SOAK" length overrides (every period but 4).
void applyLengthOverrides() {
    static const int kRows[] = {0, 1, 2, 3, 5, 6};
    // The test for existence matters: an absent key would be clamped from 0 up to 5, and these
    // rows would all shrink to five seconds.
    if (db().Exists("HALF_SECONDS")) {
        // Shorter periods leave no time to play, longer ones never end a test run.
        const int played = AI::MATCH_clampSetting("HALF_SECONDS", kShortestPeriod, kLongestPeriod);
        for (int row : kRows)
            g_periods.rows[row].seconds = played;
    }
    // Comes second, so its ten seconds win when both overrides are set.
    if (db().GetInt("SUPER_SOAK") != 0 && db().GetInt("SUPER_SOAK_NORMAL_LENGTH") == 0)
        for (int row : kRows)
            g_periods.rows[row].seconds = 10;
}

void buildNormalTable() {
    AI::PeriodRow* rows = g_periods.rows;
    // The practice period shows 4 minutes over 240 seconds of play. Its row already names the end
    // and the kick-off side, so returning here also skips the random draw at the end of the build.
    if (AI::MATCH_state().practiceMode == 2) {
        rows[0] = {4, 1, 240, AI::END_NEG_Z, 0};
        return;
    }
    // A 90-minute run is one that may end level after the second half: it rules this match's
    // periods too, not only the tie mode left for later matches.
    const bool ninetyMinutes = db().GetInt("AUTOSMOKE_90MIN") != 0;
    // Read before the branches below store a new TIEMODE, so the 2 stored for a debug shoot-out
    // does not change the kinds chosen in this pass.
    const int tieMode = ninetyMinutes ? 0 : db().GetInt("TIEMODE");
    rows[0].minutes = 45;
    rows[1].minutes = 45;
    rows[0].kind = 0;
    if (ninetyMinutes) {
        db().SetInt("TIEMODE", 0);
    } else if (db().GetInt("DEBUG_SHOOTOUT") != 0) {
        db().SetInt("TIEMODE", 2);
        rows[0].kind = AI::PERIOD_KIND_SHOOT_OUT;
    }
    // The kinds of rows 1, 2 and 3. Tie modes without a branch below, 0 included, keep 1 for all
    // three, while a non-zero MLSGAME takes the first branch whatever the tie mode is.
    int k1 = 1, k2 = 1, k3 = 1;
    if (tieMode == 3 || tieMode == 6 || db().GetInt("MLSGAME") != 0) {
        k1 = 2, k2 = 3, k3 = 3;
    } else if (tieMode == 2) {
        k1 = 2, k2 = 4, k3 = 4;
    } else if (tieMode == 7) {
        k1 = 2, k2 = 2, k3 = 2;
    } else if (tieMode == 1 || tieMode == 4) {
        k1 = 2, k2 = 0, k3 = 2;
    }
    rows[1].kind = k1;
    rows[2].kind = k2;
    rows[3].kind = k3;
    const int finalKind = db().GetInt("OPTIONS/MLSFINALGAME") != 0 ? 3 : 4;
    rows[4].kind = finalKind;
    rows[5].kind = finalKind;
    rows[6].kind = AI::PERIOD_KIND_SHOOT_OUT;

    const int half = AI::MATCH_halfLengthMinutes();
    rows[0].seconds = half * 60;
    rows[1].seconds = half * 60;
    if (db().GetInt("OPTIONS/MLSGAME") != 0) {
        // 6.6666665 is 60 * 5 / 45: the seconds of play per half-length minute that let 5 clock
        // minutes pass at the rate of a 45-minute half. Doubling comes before truncation, so a
        // half length of 4 gives 26 and 53 seconds, not 26 and 52.
        const float extra = static_cast<float>(half) * 6.6666665f;
        rows[2].minutes = rows[3].minutes = 5;
        rows[2].seconds = rows[3].seconds = static_cast<int>(extra);
        rows[4].minutes = rows[5].minutes = 10;
        rows[4].seconds = rows[5].seconds = static_cast<int>(extra * 2.0f);
        rows[6].minutes = 0;
        rows[6].seconds = 0;
    } else {
        rows[2].minutes = rows[3].minutes = 15;
        // A third of a half's seconds for a third of its 45 minutes keeps the clock rate equal: a
        // half length of 6 gives 360 seconds for 45 minutes and 120 for 15.
        rows[2].seconds = rows[3].seconds = half * 20;
        rows[4].seconds = rows[5].seconds = rows[6].seconds = 0;
    }
    AI::MATCH_assignPeriodSides(g_periods);
}

// Common tail of every restart set-up.
void finishRestart() {
    AI::MatchState& ms = AI::MATCH_state();
    AI::HUDFEED_reset();
    ms.holdFlags &= ~static_cast<uint32_t>(AI::HOLD_RESTART | AI::HOLD_HALF_ENDED);
    ms.stepParity = 0;
    ms.ownerPossessionTicks = 0;
    // Every set-up calls this after its phase change, so a taker stored in this field during that
    // change would not survive.
    ms.restartTaker = nullptr;
}

void placeBall(const float point[3]) {
    AI::MatchState& ms = AI::MATCH_state();
    for (int i = 0; i < 3; ++i)
        ms.restartPoint[i] = point[i];
    AI::BALL_placeAt(Vector3{point[0], point[1], point[2]}, false);
}

// z of the goal line a side attacks.
float attackingGoalZ(int side) {
    const int end = AI::END_attackedBy(AI::MATCH_state().sideDirection[side == 1 ? 1 : 0]);
    return AI::FIELD_goalLineZ(end);
}

} // namespace match_setup_detail

namespace AI {

// Returned by reference: what a caller writes here changes the clock and the next kick-off.
PeriodTable& MATCH_periodTable() {
    return match_setup_detail::g_periods;
}

void MATCH_assignPeriodSides(PeriodTable& table) {
    PeriodRow* rows = table.rows;
    for (int i = 0; i < 6; ++i)
        rows[i].direction = (i % 2 == 0) ? END_NEG_Z : END_POS_Z;
    rows[6].direction = END_POS_Z; // both sides shoot at the goal at -z
    // One draw settles all six rows. An even number gives side 1 the kick-off in rows 0, 2 and 4
    // and side 0 in rows 1, 3 and 5; an odd number swaps them.
    const bool even = (GAMERAND_next() & 1) == 0;
    for (int i = 0; i < 6; ++i)
        rows[i].kickOffSide = ((i % 2 == 0) == even) ? 1 : 0;
    rows[6].kickOffSide = 1;
}

// Reads a numeric setting held to low..high. A present value that is out of range or not a number
// is reported and replaced in the settings, so the next read with the same bounds passes silently.
// An absent key is neither reported nor stored.
int MATCH_clampSetting(const char* key, int low, int high) {
    SettingsDatabase& settings = match_setup_detail::db();
    const int type = settings.GetType(key);
    char shown[48];
    int used = low;
    if (type == SETTINGS_TYPE_NONE) {
        return 0 < low ? low : 0 > high ? high : 0; // an absent key reads as 0
    } else if (type == SETTINGS_TYPE_INT) {
        const int value = settings.GetInt(key);
        if (value >= low && value <= high) return value;
        used = value > high ? high : low;
        std::snprintf(shown, sizeof shown, "%d", value);
    } else if (type == SETTINGS_TYPE_FLOAT) {
        // Compared as a float: a huge or non-finite value does not pass through an int.
        const float value = settings.GetFloat(key);
        if (value >= float(low) && value <= float(high)) return settings.GetInt(key);
        // A NaN fails both range comparisons and this one too, so it ends as low.
        used = value > float(high) ? high : low;
        std::snprintf(shown, sizeof shown, "%g", double(value));
    } else {
        const char* text = settings.GetString(key);
        // The cut at 30 characters makes the longest text 47 characters, which with its terminator
        // just fills the 48-byte buffer.
        std::snprintf(shown, sizeof shown, "\"%.30s\" (not a number)", text ? text : "");
    }
    PRINT_printf("MATCH - \"%s\" %s is outside %d..%d: %d is used.\n", key, shown, low, high, used);
    settings.SetInt(key, used);
    return used;
}

int MATCH_halfLengthMinutes() {
    return MATCH_clampSetting("OPTIONS/HALF_LENGTH", 0, MATCH_MAX_HALF_MINUTES);
}

// Turns a percentage roll into added time by summing the period's weights until they reach r. For
// period 0 the sums are 30, 75, 95 and 100: r = 75 gives 120 seconds and r = 76 gives 180. Rolls
// above 100 give 240, and periods outside 0-3 give 0.
int MATCH_addedSecondsFor(int period, uint32_t r) {
    if (period < 0 || period > 3) return 0;
    int sum = 0;
    for (int i = 0; i < 4; ++i) {
        sum += match_setup_detail::kAddedWeights[period][i];
        if (static_cast<int>(r) <= sum) return (i + 1) * 60;
    }
    return 4 * 60;
}

void MATCH_initPeriods(int type) {
    MatchState& ms = MATCH_state();
    if (type == 6) {
        SITUATION_fillPeriodTable(SITUATION_getActive(), &match_setup_detail::g_periods);
    } else if (type == 2) {
        // nextPeriod must be set before a type 2 call, as it selects the row. The other rows stay
        // untouched, so the clock still counts the minutes of the periods before it.
        if (ms.nextPeriod >= 0 && ms.nextPeriod < PERIOD_COUNT)
            match_setup_detail::g_periods.rows[ms.nextPeriod] = {0, PERIOD_KIND_SHOOT_OUT, 0,
                                                                 END_POS_Z, 1};
    } else {
        match_setup_detail::buildNormalTable();
    }
    // Runs after every source, so an override also replaces the zero length of a shoot-out row,
    // except in row 4.
    match_setup_detail::applyLengthOverrides();
}

void MATCH_setCurrentPeriod(int index) {
    MATCH_state().nextPeriod = index;
    // The clock sums the minutes of all earlier rows. Zeroing rows 2 and 3 makes period 4 start at
    // 90 minutes instead of 120 when they held 15 each; a later full build writes them back.
    if (index == 4) {
        match_setup_detail::g_periods.rows[2].minutes = 0;
        match_setup_detail::g_periods.rows[3].minutes = 0;
    }
}

int MATCH_currentPeriodIndex() {
    const int period = MATCH_state().period;
    return period < 0 ? 0 : (period >= PERIOD_COUNT ? PERIOD_COUNT - 1 : period);
}

// Scales the time played to clock minutes. With periodLength 360 in a 45-minute second half, 90
// seconds played add 45 * 5400 / 360 = 675 to the 2700 before it, so regular is 3375. At 400
// seconds the sum is 5700: regular stops at 5400 and added is 300, in clock seconds rather than
// seconds of play.
void MATCH_getClock(int* regularSeconds, int* addedSeconds) {
    const MatchState& ms = MATCH_state();
    const PeriodRow* rows = match_setup_detail::g_periods.rows;
    const int period = MATCH_currentPeriodIndex();
    uint32_t before = 0;
    for (int i = 0; i < period; ++i)
        before += static_cast<uint32_t>(rows[i].minutes);
    const uint32_t minutes = static_cast<uint32_t>(rows[period].minutes);
    const uint32_t end = (before + minutes) * 60u;
    uint32_t s = before * 60u;
    // Guards the division; a period of no length shows its starting minute.
    if (ms.periodLength != 0) {
        const uint32_t played = static_cast<uint32_t>(ms.periodSeconds) * 60u +
                                static_cast<uint32_t>(ms.periodSubTicks) * 60u / 50u;
        s += minutes * played / static_cast<uint32_t>(ms.periodLength);
    }
    const int regular = static_cast<int>(s > end ? end : s);
    const int added = static_cast<int>(s > end ? s - end : 0);
    if (regularSeconds) *regularSeconds = regular;
    if (addedSeconds) *addedSeconds = added;
}

void MATCH_setPhase(int phase, int side) {
    MatchState& ms = MATCH_state();
    const int previous = ms.phase;
    ms.previousPhase = previous;
    ms.phaseChangeTick = ms.tick;
    ms.phase = phase;
    ms.restartSide = side > 1 || side < 0 ? 0 : side;
    BallState& ball = BALL_get();
    if (phase == PHASE_IN_PLAY) {
        MATCH_teamHooks().releaseRestart(0);
        MATCH_teamHooks().releaseRestart(1);
        ms.holdFlags &= ~static_cast<uint32_t>(HOLD_RESTART_READY);
    } else {
        // Needs the saved phase, since ms.phase already holds the new one. Only leaving open play
        // takes the ball off its owner, and a ball flagged as held stays with him.
        if (previous == PHASE_IN_PLAY && ball.owner && !(ball.flags & BALLF_HELD))
            BALL_releaseOwner(ball.owner, false, false);
        if (phase == PHASE_THROW_IN) ball.previousOwner = nullptr;
    }
    // Last, so the hooks find the new phase, the restart side and the released ball in place.
    for (int s = 0; s < 2; ++s)
        MATCH_teamHooks().refreshRestartRoles(s, phase != PHASE_IN_PLAY);
}

void MATCH_setupKickOff() {
    MatchState& ms = MATCH_state();
    SituationMode* situation = SITUATION_getActive();
    int side = 0;
    // A situation decides the side only in its own period; other periods use the table, and an
    // index outside it leaves side 0.
    if (situation && SITUATION_period(situation) == ms.nextPeriod)
        side = SITUATION_possessionSide(situation);
    else if (ms.nextPeriod >= 0 && ms.nextPeriod < PERIOD_COUNT)
        side = match_setup_detail::g_periods.rows[ms.nextPeriod].kickOffSide;
    MATCH_setPhase(PHASE_KICK_OFF, side);
    ms.restartKind = 0;
    const float centre[3] = {0.0f, 0.0f, 0.0f};
    match_setup_detail::placeBall(centre);
    match_setup_detail::finishRestart();
}

void MATCH_lineUpKickOff() {
    MATCH_teamHooks().lineUpKickOff();
}

void MATCH_setupThrowIn(int side, const float point[3]) {
    // Also stores the restart point, so it has to precede the phase change and its hooks.
    match_setup_detail::placeBall(point);
    MATCH_setPhase(PHASE_THROW_IN, side);
    MATCH_state().restartKind = 1;
    REFEREE_setState(2);
    match_setup_detail::finishRestart();
}

void MATCH_setupFreeKick(int side, const float point[3]) {
    // The teams' restart set-up runs with the phase change and reads the restart point.
    for (int i = 0; i < 3; ++i)
        MATCH_state().restartPoint[i] = point[i];
    MATCH_setPhase(PHASE_FREE_KICK, side);
    MATCH_state().restartKind = 5;
    match_setup_detail::placeBall(point);
    const bool direct = SETPLAY_isDirectFreeKick(point[0], point[2], side);
    match_setup_detail::finishRestart();
    // Fired after the common tail, so listeners find the restart fully set up.
    if (direct) MatchEventBus::Fire(MatchEventBus::EV_DIRECT_FREE_KICK);
}

void MATCH_setupCorner(int side, int corner) {
    const PitchGeometry& field = FIELD_get();
    MatchState& ms = MATCH_state();
    // Corner 1 is the one at negative x; any other value means positive x.
    ms.restartPoint[0] = corner == 1 ? -field.halfWidth : field.halfWidth;
    ms.restartPoint[1] = 0.0f;
    ms.restartPoint[2] = match_setup_detail::attackingGoalZ(side);
    MATCH_setPhase(PHASE_CORNER, side);
    ms.restartKind = 2;
    match_setup_detail::finishRestart();
    MatchEventBus::Fire(MatchEventBus::EV_CORNER_SETUP);
}

void MATCH_setupPenalty(int side) {
    MATCH_setPhase(PHASE_PENALTY, side);
    MATCH_state().restartKind = 4;
    REFEREE_setState(2);
    match_setup_detail::finishRestart();
}

void MATCH_setupGoalKick(int side) {
    MatchState& ms = MATCH_state();
    // The side kicks from its own goal line, opposite the goal it attacks.
    ms.restartPoint[0] = 0.0f;
    ms.restartPoint[1] = 0.0f;
    // Negating works because the pitch is centred on the origin, with the goal lines at equal
    // distances.
    ms.restartPoint[2] = -match_setup_detail::attackingGoalZ(side);
    MATCH_setPhase(PHASE_GOAL_KICK, side);
    ms.restartKind = 3;
    REFEREE_setState(2);
    match_setup_detail::finishRestart();
}

void MATCH_setScriptHold() {
    // Set before the event, so listeners already see the hold; clearing it fires no event.
    MATCH_state().holdFlags |= HOLD_SCRIPT;
    MatchEventBus::Fire(MatchEventBus::EV_SCRIPT_HOLD);
}

void MATCH_clearScriptHold() {
    MATCH_state().holdFlags &= ~static_cast<uint32_t>(HOLD_SCRIPT);
}

} // namespace AI
