// The match-wide values shared by the simulation: the tick counters of the fixed step, the hold
// and rules flags, the phase of play and the period clock. One instance, reset per match by
// AI::MATCH_setup and per period by AI::MATCH_startPeriod.
#pragma once
#include <cstdint>

namespace AI {

struct MatchPlayer;

// Phases of play.
enum MatchPhase : int32_t {
    PHASE_KICK_OFF = 0,
    PHASE_THROW_IN = 1,
    PHASE_CORNER = 2,
    PHASE_GOAL_KICK = 3,
    PHASE_PENALTY = 4,
    PHASE_FREE_KICK = 5,
    PHASE_SHOOT_OUT = 6,
    PHASE_DEAD_BALL = 8,
    PHASE_IN_PLAY = 9,
    PHASE_PERIOD_START = 12,
};

// holdFlags bits.
enum MatchHoldFlags : uint32_t {
    HOLD_RESTART_PENDING = 0x01, // a restart waits to be taken
    HOLD_RESTART = 0x02,         // substitutions pending
    HOLD_DIFFICULTY = 0x04,      // difficulty classes must be recomputed
    HOLD_HALF_ENDED = 0x08,      // a half has just ended
    HOLD_PRESENTATION = 0x10,    // the in-match menu freezes the match
    HOLD_MATCH_OVER = 0x20,      // also: the side of the last shoot-out kick
    HOLD_SCRIPT = 0x40,          // a scripted scene holds the match
    HOLD_RESTART_READY = 0x80,
    // The bit of a half's end, set also while a restart is set up and its players still walk to
    // their places.
    HOLD_RESTART_PREPARING = HOLD_HALF_ENDED,
    // The bit of substitutions waiting for the stoppage.
    HOLD_SUBS_PENDING = HOLD_RESTART,
};

// rulesFlags bits the match engine itself reads or sets.
enum MatchRulesFlags : uint32_t {
    RULESF_BALL_DEAD = 0x01,     // a stoppage is being handled
    RULESF_CLOCK_STOPPED = 0x02, // until the kick-off is taken
    RULESF_PERIOD_OVER = 0x04,   // the period's time is up
    RULESF_CLOCK_HELD = 0x08,    // the period has ended
    RULESF_FULL_TIME = 0x10,     // the match result is decided
    RULESF_MATCH_ENDED = 0x20,   // the simulation is halted (period or, with 0x10, match over)
    RULESF_SHOOTOUT_OVER = 0x40,
};

struct MatchState {
    // Step counters.
    int32_t tick;       // simulation tick; every start, expiry and delay of the match is a tick
    int32_t stepTicks;  // whole ticks of the current step (1 with the standard driver)
    uint32_t stepAccum; // 16.16 step accumulator
    uint8_t stepParity; // toggled every step
    uint32_t holdFlags;
    uint32_t rulesFlags;
    int32_t practiceMode; // "PRACTICE_MODE"; 0 in a normal match
    int32_t practicePlayers;
    int32_t practicePlayersCpu;

    // Phase and restart.
    int32_t phase;
    int32_t previousPhase;
    int32_t phaseChangeTick;
    int32_t restartKind;
    int32_t restartSide;
    float restartPoint[3]; // x, y, z
    MatchPlayer* restartTaker;
    int32_t sideDirection[2]; // the end each side defends (its team record's direction)
    int32_t possessingSide;
    int32_t ownerPossessionTicks;
    MatchPlayer* stepTarget; // cleared at the start of every step
    int32_t refereeCountdown;

    // Region-of-control schedule.
    int32_t regionStepCount;
    int32_t regionStepUpdates;
    int32_t regionRebuildAll;

    // Period clock.
    int32_t nextPeriod;
    int32_t period;
    int32_t periodKind;
    int32_t periodLength;   // seconds of play
    int32_t periodSeconds;  // whole seconds played in the period
    int32_t periodSubTicks; // ticks towards the next second (50 make one)
    int32_t gameSeconds;    // seconds of play before the running period
    int32_t addedSeconds;
    int32_t side0Direction;

    int32_t goals[2];
    int32_t periodTimeUp; // the period's played seconds reached its length (event 108 posted)

    uint8_t linesmenEnabled;
    uint8_t refereeEnabled;
    uint8_t onlineMatch;
    int32_t baseGameSpeed; // steps per second
};

// A side's team record as the match engine keeps it.
struct TeamRecord {
    int32_t formationId; // the team sheet's formation id last applied
    int32_t direction;   // the end the side defends: END_POS_Z or END_NEG_Z
    MatchPlayer* goalkeeper;
    // What team AI keeps on the team and the player helpers read.
    MatchPlayer* lastDefender;  // the team's last defender (its offside line), null for none
    float offsideLineZ;         // z of the team's offside line
    MatchPlayer* receiver;      // the intended receiver of the team's current pass
    MatchPlayer* previousOwner; // the team's player who last owned the ball
    MatchPlayer* markedPlayer;  // the opposing player the team marks most closely
    MatchPlayer* setPlayers[3]; // designated set-play takers
    float excitement;           // 0..1, rises with attacking danger
    uint8_t possessionMark;     // the team is marked as in possession (keeper alignment skips)
    MatchPlayer* roleSlots[10]; // team AI's role references (8 and 9: the kick-off pair)
    // Team AI's picks and lines, refreshed by its per-team tick: the on-pitch players in roster
    // order (the first `count` are valid), the side's ball-related player, its deepest and most
    // advanced outfield players, the players nearest where the ball comes down, who chases it and
    // who engages it; the difficulty class, possession and attack states, the human controllers
    // bound to its players, the distance from its goal to its nearest outfield player and the
    // offside flags the referee reads.
    int32_t side;
    TeamRecord* opponent;
    MatchPlayer* players[11];
    int32_t count;
    MatchPlayer* focus;
    MatchPlayer* deepest;
    MatchPlayer* mostAdvanced;
    MatchPlayer* landingPlayer;
    MatchPlayer* chaser;
    MatchPlayer* engager;
    int32_t difficultyClass;
    int32_t hasPossession;
    int32_t humanCount;
    float ownGoalCover;
    int32_t attacking;
    int32_t offsideWatch;
    int32_t offsidePosition;
    // Players of the side injured so far this match (3 at most, unless forced).
    int32_t injuries;
};

// The pass bookkeeping of the match: passes counted since the last restart and the two words of
// the current aim.
struct PassBlock {
    int32_t passCount;
    int32_t aim[2];
    int32_t kickWords[4];
};
PassBlock& MATCH_passBlock();
// Clears the pass counter and the aim words (every restart set-up).
void MATCH_clearPassBlock();

// The two ends of the pitch, numbered as the pitch tables number them (goal lines, thirds,
// penalty areas): the end at z = -L/2 and the end at z = +L/2. A side's direction word is the end
// of its own goal, so a side with direction END_POS_Z attacks towards -z.
constexpr int32_t END_NEG_Z = 0;
constexpr int32_t END_POS_Z = 1;
// The end a direction word defends and the end it attacks.
inline int32_t END_defendedBy(int32_t direction) {
    return direction ? END_POS_Z : END_NEG_Z;
}
inline int32_t END_attackedBy(int32_t direction) {
    return direction ? END_NEG_Z : END_POS_Z;
}
// +1 when a direction word attacks towards +z, -1 when towards -z: the sign of "forward" in z.
inline float END_forwardSign(int32_t direction) {
    return direction ? -1.0f : 1.0f;
}

namespace match_state_detail {
extern MatchState g_state;
extern TeamRecord g_teams[2];
} // namespace match_state_detail

// The one match state. Inline: the step asks for it and the team records thousands of times.
inline MatchState& MATCH_state() {
    return match_state_detail::g_state;
}
// Everything back to zero (match engine init and tests).
void MATCH_resetState();
// Team record of side 0 or 1 (any other side gives side 0's).
inline TeamRecord& MATCH_team(int side) {
    return match_state_detail::g_teams[side == 1 ? 1 : 0];
}
// The referee's restart flags, which his restart set-up sets: a restart waits to be taken; its
// players still walk to their places (the takers wait for them); substitutions wait for the
// stoppage (the takers give way to them).
inline bool MATCH_restartPending() {
    return (MATCH_state().holdFlags & HOLD_RESTART_PENDING) != 0;
}
inline bool MATCH_restartPreparing() {
    return (MATCH_state().holdFlags & HOLD_RESTART_PREPARING) != 0;
}
inline bool MATCH_substitutionsPending() {
    return (MATCH_state().holdFlags & HOLD_SUBS_PENDING) != 0;
}

} // namespace AI
