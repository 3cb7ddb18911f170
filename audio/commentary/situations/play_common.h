// Small questions the open-play analysers all ask.
#pragma once
#include <cstdint>
#include <initializer_list>

namespace AI {
struct MatchPlayer;
} // namespace AI

namespace play_common {

uint32_t now();
// Ticks since a stored tick (unsigned difference).
uint32_t since(uint32_t tick);
// A stored tick that is set and fewer than `ticks` ago.
bool within(uint32_t tick, uint32_t ticks);
// An analyser's last line (a stored tick) is far enough back to speak again: two lost balls or
// two fouls a moment apart would otherwise ask for the same words twice.
constexpr uint32_t kLineRepeatGap = 100;
// A last tick of 0 is a line never said.
bool lineRepeatGapPassed(uint32_t lastLineTick);
int phase();
// Ball in play (9) or after a goal (7).
bool playPhase();
bool inPenaltyArea(const AI::MatchPlayer* player);
bool inOpponentsHalf(const AI::MatchPlayer* player);
// The z of the goal line a side attacks / defends.
float attackedGoalZ(int side);
float defendedGoalZ(int side);
// |z| of the penalty-area line.
float penaltyLine();
float groundDistanceToBall(const AI::MatchPlayer* player);
// The side's on-pitch player nearest the ball (octagonal ground distance), the goalkeeper left
// out when asked; null for none.
AI::MatchPlayer* nearestToBall(int side, bool skipKeeper);
int attackState();
int previousAttackState();
// The saves the side's goalkeepers made (the statistics rows).
int teamSaves(int side);
int goalsOf(int side);
bool shootOut();
// Marks the speech id and posts the line.
void say(int speechId, int type, std::initializer_list<int32_t> args);
// Queues a line of up to four arguments.
void queue(int speechId, int queue, int type, std::initializer_list<int32_t> args);
int percent();

// The goals a side still needs in a cup tie (0 when it has what it needs); -1 outside a cup.
// In a single match the target counts the side's own goals; in a second leg it is what is left.
int goalsStillNeeded(int side);
// Where a league season stands for a side (its round, from the team sheet's games played, of the
// group's legs x (teams - 1) rounds, as the match context copies them): 0 the last round, 1 the
// first, 2 the early rounds, 3 the run-in, 4 the middle; -1 for a competition of five rounds or
// fewer, or of three teams or fewer.
int seasonStage(int side);

} // namespace play_common
