// The match engine from nothing to a running period and back: initialisation at match entry,
// the set-up of a match, the period table and the start of each period, the restart set-ups,
// the phase setter, the match clock, the scripted-scene hold and the shut-down.
#pragma once
#include <cstddef>
#include <cstdint>

namespace AI {

constexpr int PERIOD_COUNT = 7;

// Period kinds 0-3 as the tie mode sets them (the rules give them meaning); 4 the shoot-out.
enum PeriodKind : int32_t {
    PERIOD_KIND_SHOOT_OUT = 4,
};

struct PeriodRow {
    int32_t minutes; // match time the period stands for on the clock
    int32_t kind;
    int32_t seconds;   // length in real seconds of play
    int32_t direction; // the end side 0 defends (END_NEG_Z or END_POS_Z)
    int32_t kickOffSide;
};
struct PeriodTable {
    PeriodRow rows[PERIOD_COUNT];
};
static_assert(sizeof(PeriodRow) == 20, "a period row is 20 bytes");

PeriodTable& MATCH_periodTable();
// The row of the period being played (the first before the match starts, the last after it).
int MATCH_currentPeriodIndex();
// The ends and kick-off sides of a table's periods: side 0 defends the -z end in periods 0, 2
// and 4 and the +z end in 1, 3 and 5; in the shoot-out (row 6) both sides shoot at the goal at -z.
// One draw of the game generator picks who kicks off first, the sides then alternate, and side 1
// kicks off the shoot-out.
void MATCH_assignPeriodSides(PeriodTable& table);

// (The start-up, set-up and shut-down of a match are in matchrun/match_run.h.)
// Types: 6 an active situation fills the table; 2 turns period nextPeriod into a shoot-out;
// anything else builds the normal table.
void MATCH_initPeriods(int type);
void MATCH_setCurrentPeriod(int index);
void MATCH_getClock(int* regularSeconds, int* addedSeconds);
void MATCH_setPhase(int phase, int side);
void MATCH_setupKickOff();
// Lines both teams up for a kick-off: every player stands at his kick-off place at once.
void MATCH_lineUpKickOff();
void MATCH_setupThrowIn(int side, const float point[3]);
void MATCH_setupFreeKick(int side, const float point[3]);
void MATCH_setupCorner(int side, int corner);
void MATCH_setupPenalty(int side);
void MATCH_setupGoalKick(int side);
void MATCH_setScriptHold();
void MATCH_clearScriptHold();

// "OPTIONS/HALF_LENGTH" (real minutes of a half) within 0..MATCH_MAX_HALF_MINUTES, so that the
// period lengths, the added time and the match total computed from it stay far from overflow
// and end; a value outside is clamped where it is first read (MATCH_clampSetting).
constexpr int MATCH_MAX_HALF_MINUTES = 60;
int MATCH_halfLengthMinutes();

// The integer setting held to low..high: a value outside (or one that is not a number) is
// replaced in the settings by the nearest bound, with one message naming the key, so that every
// later reader gets the clamped value and the message is not repeated. Returns the value used.
int MATCH_clampSetting(const char* key, int low, int high);

// The added-time draw of a period (0-3) for a number r in 0..99: seconds of added time.
int MATCH_addedSecondsFor(int period, uint32_t r);

} // namespace AI
