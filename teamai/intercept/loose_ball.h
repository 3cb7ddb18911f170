// Who goes for a travelling ball: each side's first interceptor from the predicted ball path,
// whether a player should overtake the team-mate the ball was meant for or challenge the opponent
// who expects it, the chaser of a side, the opponent's trap after a kick and leaving a tackle for
// the loose ball. The computer reacts after a delay and challenges only with a margin, both set
// per kick by the difficulty upkeep.
#pragma once
#include <cstdint>

#include "platform/math_types.h"

namespace AI {

struct MatchPlayer;

// Reaction settings (delay 7 and margin 5 at match set-up; levels 0-3, others ignored).
void CPU_resetReactionValues();
void CPU_setReactionDelayLevel(int level);
void CPU_resetReactionDelay();
void CPU_setReactionMarginLevel(int level);
void CPU_resetReactionMargin();
float CPU_reactionDelay();
float CPU_challengeMargin();
// The difficulty upkeep's level 0-3 for the pass in flight: margin and delay of that level
// (level 1 through the resets).
void CPU_applyReactionLevel(int level);
// Installs the pass record, the managers' mentality and the reaction levels in the difficulty
// upkeep.
void CPU_installDifficultyHooks();

// The kick code stamps the pass kind (1, 2 or 4) and receiver of the flight it starts.
void BALL_recordPassKind(int kind, MatchPlayer* receiver);
// The pass kind of the current flight, 0 when the stamp belongs to another flight.
int BALL_getCurrentPassKind();
// The recorded pass: the flight it belongs to, its receiver and kind; false before any.
bool PASS_getRecord(int32_t* serial, MatchPlayer** receiver, int* kind);
MatchPlayer* BALL_getCurrentPassReceiver();

bool TEAM_getReceiverContactTicks(int side, int* ticks);
MatchPlayer* CPU_predictNextBallPlayer(bool* planned, float* ticks, float* reach, Vector3* point);
float PLAYER_getInterceptTick(const MatchPlayer* player);
MatchPlayer* CPU_findFirstInterceptor(int side, float window, float trapBonus, float* tick,
                                      float* reach, Vector3* point);
MatchPlayer* CPU_findInterceptorOfSides(float window, float* tick, int sides);
bool CPU_shouldOvertakeTeammate(const MatchPlayer* mate, float mateTicks, float myTick);
bool CPU_shouldChallengeForBall(const MatchPlayer* challenger, float reach, float tick,
                                const MatchPlayer* opponent, float opponentTicks,
                                const Vector3& point);
MatchPlayer* CPU_findBallChaser(int side);
void CPU_startOpponentTrap(const MatchPlayer* kicker);
bool CPU_mayLeaveTackleForBall(const MatchPlayer* player);

} // namespace AI
