/*
 * Decides whether a period may run on, turns the score into an outcome when it ends, and runs the
 * penalty shoot-out. A finished half goes from score to outcome to referee state 7. A shoot-out
 * starts from REF_startPeriod, then each goal or miss is booked by SHOOTOUT_recordKick, which
 * either names a winner and leads to RULES_endMatch or hands the kick to the other side. The
 * shoot-out record is shared by these steps, and the kicking side must be read from it before a
 * kick is booked, because booking may switch it. Side 2 stands for no winner throughout.
 */
#include "match/rules/tie_rules.h"

#include <cmath>
#include <cstring>

#include "gamedb/team_sheet.h"
#include "match/ball.h"
#include "match/ball_path.h"
#include "match/event_bus.h"
#include "match/match_player.h"
#include "match/match_setup.h"
#include "match/match_state.h"
#include "match/match_stats.h"
#include "match/pitch.h"
#include "match/rules/referee.h"
#include "match/rules/rules_common.h"
#include "system/settings_database.h"

namespace tie_rules_detail {

using namespace rules_common;

AI::ShootOut g_shootOut;

AI::MatchState& tms() {
    return AI::MATCH_state();
}

// A known roster of one to six players counts as a forfeit, as does the mark kept in the
// statistics; seven are enough to play.
bool forfeited(int side) {
    const int count = AI::MATCH_team(side).count;
    // A side whose roster is not known (no players set up) has not forfeited.
    return AI::STATS_isTeamForfeited(side) || (count > 0 && count < 7);
}

// Works out what the coming kick of this side can settle, so it needs goals and remaining kicks as
// they stand before that kick. At 3-3 with none left for the other side, 3 + 0 < 4 sets the goal
// flag. At 3-4 with one kick left, 3 - 1 + 1 < 4 sets the miss flag; the -1 is the kick being used
// up.
void recomputeShootOutFlags(int side) {
    AI::ShootOut& so = g_shootOut;
    const int other = 1 - side;
    so.flags &= ~static_cast<uint32_t>(AI::SHOOTOUT_GOAL_WINS | AI::SHOOTOUT_MISS_LOSES);
    const int mine = static_cast<int>(so.goals[side]);
    const int theirs = static_cast<int>(so.goals[other]);
    if (theirs + so.remaining[other] < mine + 1) so.flags |= AI::SHOOTOUT_GOAL_WINS;
    if (mine - 1 + so.remaining[side] < theirs) so.flags |= AI::SHOOTOUT_MISS_LOSES;
}

// Returns null when the side has no kicking order. The index wraps round the order, and the handle
// counts eleven per side, so roster entry 4 of side 1 is handle 15.
AI::MatchPlayer* kickerOf(int side) {
    const AI::ShootOut& so = g_shootOut;
    if (so.orderCount[side] <= 0) return nullptr;
    const int roster = so.order[side][so.kickerIndex[side] % so.orderCount[side]];
    return AI::REF_playerOfHandle(side * 11 + roster);
}

void placeAtPenaltySpot(int side) {
    AI::MatchState& m = tms();
    m.restartSide = side;
    m.restartKind = AI::RESTART_SHOOT_OUT;
    AI::RULES_computeRestartSpot(AI::RESTART_SHOOT_OUT);
}

} // namespace tie_rules_detail

namespace AI {

using namespace tie_rules_detail;

ShootOut& SHOOTOUT_get() {
    return g_shootOut;
}

// The tests run in order and the first that applies decides, so moving one changes the result;
// true lets play go on.
bool RULES_mayPlayOn() {
    MatchState& m = tms();
    const BallState& ball = BALL_get();
    const PitchGeometry& f = FIELD_get();
    if (m.practiceMode == 2) return false;
    const int elapsed = m.periodSeconds;
    const int length = m.periodLength;
    // A twelfth of the elapsed time, but at least 60: 2700 elapsed gives 225, while anything under
    // 732 gives 60.
    const int extra = elapsed / 12 > 60 ? elapsed / 12 : 60;
    const float halfLength = static_cast<float>(MATCH_halfLengthMinutes());
    // Added time is stored for a 45-minute half and shrinks with the half played: 100 seconds in a
    // 10-minute half become 22.
    const int added =
        static_cast<int>(halfLength * (1.0f / 45.0f) * static_cast<float>(m.addedSeconds));
    if (forfeited(0) || forfeited(1)) return false;
    const bool inPlay = m.phase == PHASE_IN_PLAY;
    if (!inPlay) return true;
    const int sinceRestart = m.tick - m.phaseChangeTick;
    const int previous = m.previousPhase;
    // A corner, penalty or free kick gets 500 ticks to play out, even when the clock has already
    // run past the end.
    if ((previous == PHASE_CORNER || previous == PHASE_PENALTY || previous == PHASE_FREE_KICK) &&
        sinceRestart < 500)
        return true;
    SettingsDatabase& db = SettingsDatabase::Instance();
    if (db.Exists("NO_EXTRA_TIME") && db.GetInt("NO_EXTRA_TIME") != 0) return false;
    if (elapsed <= length + added) return true;
    // Shortly after a throw-in or goal kick, a ball still in the middle third is a quiet moment to
    // stop; a sixth of the length either side of the centre makes that third.
    if ((previous == PHASE_THROW_IN || previous == PHASE_GOAL_KICK) && sinceRestart > 50 &&
        sinceRestart < 150 && std::fabs(ball.position.z) < f.length / 6.0f)
        return false;
    if (ball.ticksSinceLaunch > 250) return false;
    // The hard limit, placed before the reasons to play on below so that none of them can pass it.
    // With a length of 2700 it first bites at 3238, where extra is 269.
    if (elapsed >= length + 2 * extra) return false;
    // A keeper in possession or a ball launched under 30 ticks ago is let through here, ahead of
    // the midfield cut-off that follows.
    if ((ball.owner && isKeeper(ball.owner)) || (!ball.owner && ball.ticksSinceLaunch < 30))
        return true;
    if (elapsed >= length + extra && std::fabs(ball.position.z) < 1200.0f) return false;
    // Anything that may be about to produce a goal or a decision keeps the period alive, whoever
    // has the ball.
    if (REF_isFoulCallRunning() || (previous == PHASE_KICK_OFF && sinceRestart < 150) ||
        (ball.flags & 0x04) || BALLPATH_isGoalPredicted() || BALL_isFrameHitAhead() ||
        BALLPATH_isEventAhead(ball, BPE_OUT))
        return true;
    if (ball.owner) {
        if (FIELD_isInPenaltyArea(ball.owner->body.position)) return true;
        const int side = sideOf(ball.owner);
        const float z = ball.owner->body.position.z;
        // An own end of 1 lies on the positive z side, so the comparisons flip with the side's
        // direction.
        const bool ownHalf = ownEnd(side) == 1 ? z > 0.0f : z < 0.0f;
        const float third = f.length / 6.0f;
        const bool behindThird = ownEnd(side) == 1 ? z > third : z < -third;
        const int held = m.ownerPossessionTicks;
        // The deeper the owner sits, the sooner possession ends the period: 50 ticks in the own
        // third, 100 in the own half, 400 elsewhere. An owner inside a penalty area has already
        // been let play on.
        if (held >= 100 && ownHalf) return false;
        if (behindThird && held >= 50) return false;
        if (held >= 400) return false;
        return true;
    }
    if (ball.ticksSinceLaunch > 400) return false;
    if (ball.path.events[BPE_FIRST_BOUNCE] >= 0 && std::fabs(ball.position.z) < 960.0f)
        return false;
    return true;
}

void RULES_getScore(int* home, int* away) {
    MatchState& m = tms();
    int h = m.goals[0];
    int a = m.goals[1];
    if (setting("TIEMODE") == 4) {
        TeamSheet* sheet = TEAMSHEET_get();
        const int firstHome = sheet ? sheet->teams[0].firstLegGoals : 0;
        const int firstAway = sheet ? sheet->teams[1].firstLegGoals : 0;
        h += firstHome;
        a += firstAway;
        // On a level aggregate the away goals replace the totals: side 0 scored its away goals in
        // the first leg, side 1 today. After 0-1 and then 2-1 the aggregate is 2-2, and the result
        // becomes 0-1 for side 1. Callers thus get figures for comparing, not always the real
        // totals.
        if (h == a && (setting("HOMEAWAY_MODE") == 0 || setting("SITUATION/AWAY_GOAL_RULE") != 0)) {
            h = firstHome;
            a = m.goals[1];
        }
    }
    if (home) *home = h;
    if (away) *away = a;
}

// Shoot-out goals count only when the score, first leg included, is level.
int RULES_getWinningTeam() {
    int home = 0, away = 0;
    RULES_getScore(&home, &away);
    if (home != away) return away >= home ? 1 : 0;
    const ShootOut& so = g_shootOut;
    if (so.goals[0] > so.goals[1]) return 0;
    if (so.goals[1] > so.goals[0]) return 1;
    return 2;
}

// A forfeit outranks the score. Period kind 0 yields code 14 whatever the score, and later kinds
// yield 17 with a winner; when level, kind 1 yields 15 and the rest 14.
void RULES_getPeriodOutcome(PeriodOutcome* out) {
    if (!out) return;
    MatchState& m = tms();
    if (forfeited(0) || forfeited(1)) {
        *out = {2, 18, forfeited(0) ? 1 : 0};
        return;
    }
    if (m.periodKind == 0) {
        *out = {1, 14, 2};
        return;
    }
    int home = 0, away = 0;
    RULES_getScore(&home, &away);
    if (home != away) {
        if (m.periodKind == PERIOD_KIND_SHOOT_OUT)
            SettingsDatabase::Instance().SetInt("OPTIONS/GAMEENDINPK", 1);
        *out = {2, 17, away >= home ? 1 : 0};
        return;
    }
    *out = m.periodKind == 1 ? PeriodOutcome{2, 15, 2} : PeriodOutcome{1, 14, 2};
}

void RULES_setOutcome(int continueCode, int endCode, int side) {
    RULES_outcome() = {continueCode, endCode, side};
    // Code 14 stores the outcome but neither marks full time nor fires an event. For the others,
    // 193 covers side 1 and also the case of no winner.
    if (endCode == 14) return;
    tms().rulesFlags |= RULESF_FULL_TIME;
    MatchEventBus::Fire(side == 0 ? 192 : 193);
}

void RULES_processEndHalf() {
    MatchState& m = tms();
    PeriodOutcome outcome{};
    RULES_getPeriodOutcome(&outcome);
    RULES_setOutcome(outcome.continueCode, outcome.endCode, outcome.side);
    TEAM_applyStaminaEvent(0, STAMINA_HALF_TIME);
    TEAM_applyStaminaEvent(1, STAMINA_HALF_TIME);
    m.holdFlags |= HOLD_HALF_ENDED;
    m.rulesFlags |= RULESF_BALL_DEAD | RULESF_CLOCK_HELD;
    m.restartKind = RESTART_NONE;
    MATCH_setPhase(REFPHASE_DEAD_BALL, REF_state().nextKickOffSide);
    REF_setState(7);
}

void RULES_decideMlsGame() {
    MatchState& m = tms();
    int home = 0, away = 0;
    RULES_getScore(&home, &away);
    int winner = home != away ? (away > home ? 1 : 0) : 2;
    if (winner == 2 && setting("TIEMODE") == 4) {
        const ShootOut& so = g_shootOut;
        if (so.goals[0] != so.goals[1]) winner = so.goals[1] > so.goals[0] ? 1 : 0;
    }
    // Still level: the stored outcome is left as it was, though RULES_endMatch moves the referee
    // to state 7 all the same.
    if (winner == 2) return;
    if (m.period >= 4) SettingsDatabase::Instance().SetInt("OPTIONS/GAMEENDINPK", 1);
    RULES_setOutcome(2, 17, winner);
}

// The side passed in is used only when neither score nor shoot-out separates the teams; otherwise
// the winner is worked out afresh.
void RULES_endMatch(int side) {
    MatchState& m = tms();
    m.restartKind = RESTART_NONE;
    if (setting("OPTIONS/MLSGAME") != 0) {
        RULES_decideMlsGame();
    } else {
        const int winner = RULES_getWinningTeam();
        if (winner != 2)
            RULES_outcome() = {2, 17, winner};
        else
            RULES_outcome() = {0, 16, side};
        m.rulesFlags |= RULESF_FULL_TIME;
        MatchEventBus::Fire(RULES_outcome().side == 0 ? 192 : 193);
    }
    REF_setState(7);
}

// Ends the match with no winner, without consulting the score.
void RULES_stopMatch() {
    MatchState& m = tms();
    m.holdFlags |= HOLD_HALF_ENDED;
    m.restartKind = RESTART_NONE;
    m.rulesFlags |= RULESF_BALL_DEAD | RULESF_CLOCK_HELD | RULESF_FULL_TIME;
    REF_state().nextKickOffSide = 0;
    RULES_outcome() = {2, 15, 2};
    MatchEventBus::Fire(193);
    REF_keepersDropBall();
    MATCH_setPhase(15, 0);
    m.rulesFlags |= RULESF_MATCH_ENDED;
}

void SHOOTOUT_buildKickerOrder(int side) {
    ShootOut& so = g_shootOut;
    int n = 0;
    const int count = onPitchCount(side);
    // The first pass takes the fit players and the second the injured, each from the highest index
    // down. With four players and number 1 injured, the order is 3, 2, 0, 1.
    for (int pass = 0; pass < 2; ++pass)
        for (int i = count - 1; i >= 0; --i) {
            const MatchPlayer* p = onPitchPlayer(side, i);
            if (!p || (p->injured != 0) != (pass == 1) || n >= 11) continue;
            so.order[side][n++] = p->rosterIndex;
        }
    so.orderCount[side] = n;
}

void SHOOTOUT_start() {
    MatchState& m = tms();
    ShootOut& so = g_shootOut;
    std::memset(&so, 0, sizeof so);
    // Zero would name side 0 as the winner, so the cleared record needs this at once.
    so.winner = 2;
    SHOOTOUT_buildKickerOrder(0);
    SHOOTOUT_buildKickerOrder(1);
    so.remaining[0] = so.remaining[1] = 5;
    so.flags = SHOOTOUT_SIDE_TO_KICK;
    so.firstSide = 1;
    // Needs the kicking orders built above, since kickerOf reads them.
    so.currentKicker = kickerOf(1);
    so.previousKicker = nullptr;
    // Grid marks: 3 is the kick about to be taken, 2 a goal, 1 a miss, 0 empty.
    so.grid[1][0] = 3;
    m.holdFlags |= kHoldShootOutSide;
    placeAtPenaltySpot(1);
    BALL_placeAt(Vector3{m.restartPoint[0], m.restartPoint[1], m.restartPoint[2]}, false);
    REF_state().pending = REFPEND_RESTART;
    MATCH_setPhase(REFPHASE_SHOOT_OUT_SETUP, 1);
    m.restartKind = RESTART_SHOOT_OUT;
}

// Books one kick for the side whose turn it is and returns the winner, or 2 while it is open. Once
// decided, further calls change nothing.
int SHOOTOUT_recordKick(bool scored) {
    ShootOut& so = g_shootOut;
    if (so.flags & SHOOTOUT_DECIDED) return so.winner;
    const int a = (so.flags & SHOOTOUT_SIDE_TO_KICK) ? 1 : 0;
    const int b = 1 - a;
    --so.remaining[a];
    const int slot = so.kickPair % 5;
    if (scored) {
        ++so.goals[a];
        so.grid[a][slot] = 2;
    } else {
        so.grid[a][slot] = 1;
    }
    const int ga = static_cast<int>(so.goals[a]);
    const int gb = static_cast<int>(so.goals[b]);
    int winner = 2;
    // A side wins when the other cannot catch up: 3 goals against 1 with one kick left gives 1 + 1
    // < 3.
    if (gb + so.remaining[b] < ga) winner = a;
    if (so.remaining[a] + ga < gb) winner = b;
    if (winner != 2) {
        so.flags |= SHOOTOUT_DECIDED;
        so.flags &= ~static_cast<uint32_t>(SHOOTOUT_GOAL_WINS | SHOOTOUT_MISS_LOSES);
        so.winner = winner;
        if (setting("OPTIONS/MLSGAME") != 0 && setting("OPTIONS/BESTOF3FINALGAME") != 0) {
            tms().goals[winner] = 1;
            tms().goals[1 - winner] = 0;
        }
        so.previousKicker = so.currentKicker;
        return winner;
    }
    // Level after all kicks, each side gets one more, so from here every pair can settle it.
    if (so.remaining[0] == 0 && so.remaining[1] == 0) so.remaining[0] = so.remaining[1] = 1;
    // The turn coming back to the side that began completes a pair; after five pairs the grid is
    // wiped for the next five.
    if (b == so.firstSide) {
        ++so.kickPair;
        if (so.kickPair % 5 == 0) std::memset(so.grid, 0, sizeof so.grid);
    }
    so.flags = (so.flags & ~static_cast<uint32_t>(SHOOTOUT_SIDE_TO_KICK)) |
               (b == 1 ? SHOOTOUT_SIDE_TO_KICK : 0u);
    // At least 1, so the modulo below never divides by zero.
    const int count = onPitchCount(b) > 0 ? onPitchCount(b) : 1;
    so.kickerIndex[b] = so.kickPair % count;
    so.grid[b][so.kickPair % 5] = 3;
    // Runs after the refill above, so sudden death kicks are judged with their fresh count.
    recomputeShootOutFlags(b);
    so.previousKicker = so.currentKicker;
    so.currentKicker = kickerOf(b);
    return 2;
}

void SHOOTOUT_onGoal(int side) {
    MatchState& m = tms();
    ShootOut& so = g_shootOut;
    // Read before the kick is booked, because SHOOTOUT_recordKick passes the turn on.
    const int kicker = (so.flags & SHOOTOUT_SIDE_TO_KICK) ? 1 : 0;
    (void)side;
    if (kicker)
        m.holdFlags |= kHoldShootOutSide;
    else
        m.holdFlags &= ~kHoldShootOutSide;
    // The kick is not booked yet, hence the + 1.
    STATS_get().shootOutGoals[kicker] = static_cast<int32_t>(so.goals[kicker]) + 1;
    const int winner = SHOOTOUT_recordKick(true);
    // A deciding kick does not pass the turn on, so next is then still the kicker.
    const int next = (so.flags & SHOOTOUT_SIDE_TO_KICK) ? 1 : 0;
    m.restartSide = next;
    REF_state().goalSide = kicker;
    if (winner != 2) {
        m.rulesFlags |= RULESF_CLOCK_STOPPED;
        REF_state().pending = REFPEND_END_MATCH;
        REF_postGoalEvents();
        MATCH_setPhase(REFPHASE_DEAD_BALL, next);
        RULES_endMatch(winner);
        MatchEventBus::Fire(18);
        return;
    }
    REF_state().pending = REFPEND_RESTART_AFTER;
    placeAtPenaltySpot(next);
    REF_postGoalEvents();
    MATCH_setPhase(REFPHASE_DEAD_BALL, next);
    REF_setState(6);
}

void SHOOTOUT_onMiss(int eventId) {
    MatchState& m = tms();
    ShootOut& so = g_shootOut;
    const int kicker = (so.flags & SHOOTOUT_SIDE_TO_KICK) ? 1 : 0;
    if (kicker)
        m.holdFlags &= ~kHoldShootOutSide;
    else
        m.holdFlags |= kHoldShootOutSide;
    // From here the flow mirrors a goal, but an open shoot-out goes on in referee state 15 instead
    // of 6.
    const int winner = SHOOTOUT_recordKick(false);
    const int next = (so.flags & SHOOTOUT_SIDE_TO_KICK) ? 1 : 0;
    m.restartSide = next;
    if (eventId >= 52 && eventId <= 54) postPositionEvent(64, REF_figurePosition());
    MatchEventBus::Fire(17);
    if (winner != 2) {
        m.rulesFlags |= RULESF_CLOCK_STOPPED;
        REF_state().pending = REFPEND_END_MATCH;
        MATCH_setPhase(REFPHASE_DEAD_BALL, next);
        RULES_endMatch(winner);
        MatchEventBus::Fire(19);
        MatchEventBus::Fire(42);
        return;
    }
    placeAtPenaltySpot(next);
    REF_state().pending = REFPEND_RESTART;
    MATCH_setPhase(REFPHASE_DEAD_BALL, next);
    REF_setState(15);
    MatchEventBus::Fire(42);
}

void REF_startPeriod(int periodKind) {
    RefereeState& state = REF_state();
    // Saved across the wipe below, which would otherwise hand the next kick-off to side 0;
    // goalSide is set to 2 for the same reason.
    const int nextKickOff = state.nextKickOffSide;
    const int goalSide = 2;
    std::memset(&state, 0, sizeof state);
    state.nextKickOffSide = nextKickOff;
    state.goalSide = goalSide;
    RefereeDecision& d = REF_decision();
    std::memset(&d, 0, sizeof d);
    RULES_outcome() = {0, 0, 2};
    if (periodKind == PERIOD_KIND_SHOOT_OUT) {
        state.mode = 2;
        // Must follow the wipe, as it sets the pending restart in that same state.
        SHOOTOUT_start();
    }
    // The period's start is shown before its kick-off is set up.
    state.awaitingReady = 1;
}

} // namespace AI
