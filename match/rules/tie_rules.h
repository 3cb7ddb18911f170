// The laws of time beyond the clock itself: whether play may go on once a period's time is up,
// what the end of a period means under the competition's tie rules, the end of the match and the
// penalty shoot-out.
#pragma once
#include <cstdint>

namespace AI {

struct MatchPlayer;
struct PeriodOutcome;

bool RULES_mayPlayOn();
void RULES_getPeriodOutcome(PeriodOutcome* out);
void RULES_processEndHalf();
void RULES_getScore(int* home, int* away);
int RULES_getWinningTeam();
void RULES_endMatch(int side);
void RULES_decideMlsGame();
void RULES_stopMatch();
void RULES_setOutcome(int continueCode, int endCode, int side);

// The penalty shoot-out.
struct ShootOut {
    int32_t grid[2][5]; // 0 not taken, 1 missed, 2 scored, 3 next
    uint32_t goals[2];
    int32_t remaining[2];
    int32_t kickerIndex[2];
    int32_t kickPair;
    int32_t firstSide;
    uint32_t flags; // SHOOTOUT_* bits
    int32_t winner;
    // Kicker order per side: roster indices, uninjured players first.
    int32_t order[2][11];
    int32_t orderCount[2];
    MatchPlayer* currentKicker;
    MatchPlayer* previousKicker;
};
enum ShootOutFlags : uint32_t {
    SHOOTOUT_SIDE_TO_KICK = 0x01,
    SHOOTOUT_GOAL_WINS = 0x02,
    SHOOTOUT_MISS_LOSES = 0x04,
    SHOOTOUT_DECIDED = 0x20,
};
ShootOut& SHOOTOUT_get();
void SHOOTOUT_start();
void SHOOTOUT_buildKickerOrder(int side);
// Returns the winner (0 or 1) or 2 while undecided.
int SHOOTOUT_recordKick(bool scored);
void SHOOTOUT_onGoal(int side);
void SHOOTOUT_onMiss(int eventId);

} // namespace AI
