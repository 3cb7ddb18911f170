// What positioning and the player states share: sending a player on a run to a point (with the
// call-for-the-ball gesture), the run-speed tables of the three outfield lines, the interception
// time of a presser, the collision-course test, the CPU tackle-attempt decisions and read access
// to a player's positioning. Speeds are run-speed classes: 0 stop, 1.5 walk, 3, 4.5 jog, 7, 8 and
// 9 (top speed).
#pragma once
#include "platform/math_types.h"

namespace AI {

struct MatchPlayer;

// Runs. A run is refused outside play, for a human-controlled player or a goalkeeper, in the
// ball-contact states 27, 28, 38 and 40, while his move delay runs and for a point nearer than 48.
bool PLAYER_startRunTo(MatchPlayer* player, const Vector3& point);
void PLAYER_callForBall(MatchPlayer* player);
// The hold-back budget of a run: attribute 3 x 60 / 100 ticks that the run-to-target state may
// spend walking on the line he must not cross before he goes through.
int PLAYER_runHoldBudget(const MatchPlayer* player);
void PLAYER_endCallForBall(MatchPlayer* player);
void PLAYER_setControllerTarget(MatchPlayer* player, const Vector3& point);

// What positioning measures of a player for the speed tables: distance to his target, the
// target's bearing from straight forward (turns, 0..0.5), signed ticks since the attacking side
// changed (positive on the attacking side), how far the ball is ahead of him, the target's
// distance from the ball and the ball's forward position (-hl at his own goal line).
struct RunMeasures {
    float dT;
    float bearing;
    float t;
    float dbz;
    float dB;
    float bz;
    bool keeperHolds;     // a goalkeeper holds the ball in his hands
    float offsideMargin;  // how far he stands offside (positive: offside)
    bool longBall;        // his side plays the long-ball style
    int defendersBetween; // defending players between the ball and their goal line
    float halfLength;
};
float POSITIONING_defenderSpeed(const RunMeasures& m);
float POSITIONING_midfielderSpeed(const RunMeasures& m);
float POSITIONING_attackerSpeed(const RunMeasures& m);

// The smallest positive t with |carrierPos + carrierVel t - playerPos| = playerSpeed t.
bool POSITIONING_interceptTime(const Vector3& carrierPos, const Vector3& playerPos,
                               const Vector3& carrierVel, float playerSpeed, float* time);
// A player's velocity: his speed along his direction of travel.
Vector3 PLAYER_velocity(const MatchPlayer* player);
bool PLAYER_isOnCollisionCourseWithOwner(const MatchPlayer* player);
// Every other player within radius (list and distances may be null); the nearest distance
// (starting from the pitch length).
float TEAM_findPlayersWithin(const MatchPlayer* player, float radius, MatchPlayer** list,
                             float* distances, int* count);

// Moves a team-mate's target of the ball carrier out of the carrier's path; the speed is raised
// to at least 4.5 after a sideways move.
void POSITIONING_passLeadAdjust(const MatchPlayer* player, Vector3* target, float* speed);

// CPU tackle attempts. The tackle situation (0 free to tackle, 1 risky, 2 from behind) is the
// player states' judgement of the moment.
bool CPU_shouldAttemptTackle(MatchPlayer* player, MatchPlayer* target, bool cpuOnly, int situation);
// The same with the situation the player states judge for the pair now.
bool CPU_shouldAttemptTackle(MatchPlayer* player, MatchPlayer* target, bool cpuOnly);
bool CPU_rollTackleChance(MatchPlayer* player, MatchPlayer* target);
void CPU_resetTackleClock();
// Whether a defender closing down may go in on the opponent now although the challenge would not
// win the ball cleanly: the tackle attempt decides, and there must be a challenge to make.
bool CPU_mayChallengeNow(MatchPlayer* player, MatchPlayer* opponent, bool cpuOnly);
// The team AI's own tackle for a computer outfield player within the difficulty's tackle
// distance of the ball at an opponent's feet: a standing tackle from in front, a slide from the
// side or behind, when the tackle attempt says go. True when the tackle was started.
bool CPU_tryTackle(MatchPlayer* player);

// The positioning of a player by side and roster index (neutral outside).
Vector3 TEAM_getPlayerMoveTarget(int side, int index);
Vector3 TEAM_getPlayerLookPoint(int side, int index);
float TEAM_getPlayerSpeed(int side, int index);
float TEAM_getPlayerTurnRate(int side, int index);
int TEAM_getPlayerFlagByte(int side, int index);
bool TEAM_playerHasDefensiveTask(int side, int index);
bool PLAYER_hasDefensiveTask(const MatchPlayer* player);
// The press order: a computer presser told to put the carrier under all-out pressure alongside a
// person who asks for it.
bool TEAM_playerHasPressOrder(const MatchPlayer* player);
int TEAM_getPlayerMarkingByte(const MatchPlayer* player);
void POSITIONING_clearTargets(MatchPlayer* player);

} // namespace AI
