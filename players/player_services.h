// What the match engine's step asks of the players: run states, loose-ball evaluation, the
// per-side passes of animation upkeep, state handlers and collisions, and what the CPU decisions
// ask of the player states.
#pragma once

#include <cstdint>

#include "platform/math_types.h"

namespace AI {

struct MatchPlayer;

void WALLPASS_tick();
void WALLPASS_reset();
void EVALBALL_tick();
// The next planned ball contact: false when none is planned.
bool PLAYER_getPlannedContact(MatchPlayer** player, int* tick);
// The contacting player's team record holds a pending-contact reference.
bool PLAYER_teamHasPendingContact(const MatchPlayer* player);
void KEEPER_resetRecords();

// Enters a state (0-45; others are refused): leaves the current one, records the previous
// state, the two values and the entry tick, takes the row's handlers and body flags, and with
// runNow runs the new handler at once and answers its result (0 otherwise).
int PLAYER_setState(MatchPlayer* player, int state, bool runNow, int first, int second);
// The flag bits of a state's row (0 outside the table).
int PLAYER_stateFlags(int state);
// Animation upkeep, first half: the state row's flags handed to his animation controller
// (steering, flagged transition clips, idle variation) and his head look-at.
void PLAYER_applyStateAnimFlags(MatchPlayer* player);
// Animation upkeep, second half: his body handed to his controller, the move-group switches of an
// injured or recovered player and of the goalkeeper's sets, the controller's update for the rest
// of the step, and his body read back from it.
void PLAYER_updateLocomotion(MatchPlayer* player);
// The outfield player's state pass (developer switches, then the state step and stamina).
void PLAYER_tick(MatchPlayer* player);
// The goalkeeper's per-step work: his state pass, then the upkeep that follows every state step.
void KEEPER_tick(MatchPlayer* keeper);
// The goalkeeper's state pass: the state step and stamina, without the developer switches.
void PLAYER_tickGoalkeeper(MatchPlayer* keeper);
// One step of his state: the handler (not while a scripted scene holds the match), a scheduled
// callback whose tick has come, and the default speed-change rate for states without their own.
void PLAYER_stepState(MatchPlayer* player);
// Outside play: keeps an opponent of the restart side (and anyone in his own half at a
// kick-off) out of the distance the restart requires around the restart point, and everyone but
// the kicker out of the penalty area at a goal kick or penalty.
void PLAYER_keepRestartDistance(MatchPlayer* player);
// While a restart is set: the place everyone but its taker is sent to lies on the pitch (a
// player standing off it is sent back onto it), an opponent's still out of the restart's
// distance, so that nobody is left off the pitch when play goes on.
void PLAYER_keepRestartPlaceOnPitch(MatchPlayer* player);
// Breath and stamina by how hard he runs: sprint-dribbling, near top speed, resting at a walk,
// or spending in a contest.
void PLAYER_updateStamina(MatchPlayer* player);
// He sprints with the ball at his feet (ball control); he is in a contest for the ball
// (jostling, a challenged dribble, a contested trap).
bool PLAYER_isSprintDribbling(const MatchPlayer* player);
bool PLAYER_isInContest(const MatchPlayer* player);
void KEEPER_setupPenalty(MatchPlayer* keeper);
// The side he dives to against a penalty (0-4): a human's from the stick, else the one he has
// drawn while waiting.
int GOALIE_penaltyGuess(MatchPlayer* keeper);
void PLAYER_collideWithPlayers(MatchPlayer* player);
void PLAYER_collideWithEnvironment(MatchPlayer* player);
// The side's player waiting to trap or control the ball; null when none.
MatchPlayer* TEAM_getBallReceiver(int side);
// The player's own planned ball contact (states 27 and 28) while it has not expired.
bool PLAYER_getPlannedContactOf(const MatchPlayer* player, int* tick, Vector3* position = nullptr);
void TURN_subscribeEvents();

// Installs the player states in the match engine (at start-up; tests in set-up).
void PLAYERS_installHooks();

// What the CPU decision hub asks of the player states.
// He is down on the ground: falling (state 7), or a goalkeeper whose save ends lying down, from
// the moment his dive has met the ball until he is up again (states 16 and 23).
bool PLAYER_isBodyDown(const MatchPlayer* player);
// His controller plays a dribble; the direction the dribble runs (his facing when he does not
// dribble).
bool PLAYER_isDribbling(const MatchPlayer* player);
float PLAYER_getDribbleHeading(const MatchPlayer* player);
// The carrier's sprint wish (states 27 and 28).
void PLAYER_setSprint(MatchPlayer* player, bool on);
// A pass to a point for a receiver (null: none) arriving after that many ticks, recorded as the
// kick request of a player in ball control or trapping (refused while a started contact's
// request stands); the extended form names the kind of pass (0 plain, 1 smart, 2 through) and
// whether the receiver is told to run to the target. PLAYER_setKickRequest sets the request's
// kick flag; PLAYER_hasKickRequest tells whether a request waits.
void PLAYER_requestPass(MatchPlayer* player, const Vector3& target, MatchPlayer* receiver,
                        int arrival);
void PLAYER_requestPassEx(MatchPlayer* player, const Vector3& target, MatchPlayer* receiver,
                          int arrival, int kind, bool notify = true);
void PLAYER_setKickRequest(MatchPlayer* player);
bool PLAYER_hasKickRequest(const MatchPlayer* player);
void PLAYER_requestFirstTouchKnock(MatchPlayer* player, float heading);
void PLAYER_setRunFlag(MatchPlayer* player, bool on);
// The state he was in before the current one (-1 when unknown).
int PLAYER_getPreviousState(const MatchPlayer* player);

// Kick and touch requests of the CPU decisions, and what they ask of the ball-control states.
// They are carried out by ball control's own requests (an aimed kick for a kick or a shot).
struct KickRequest {
    MatchPlayer* player;
    Vector3 target;
    int32_t arrivalTick;
    float curve;
    MatchPlayer* receiver;
    int32_t flagA; // 1: a lofted through ball
    int32_t flagB;
};
// A shot, cross, clearance or lob for the next ball contact.
void PLAYER_requestKick(const KickRequest& request);
struct ShotKickRequest {
    MatchPlayer* player;
    float direction;
    float power;
    int32_t early; // starts the wind-up
    int32_t reserved;
    // How hard it is struck, as a share of the speed range a shot from there may have (0 the
    // softest, 1 the hardest); below 0 the power stands for it.
    float strength = -1.0f;
    // The power-bar level a computer's shot is struck with and the power window of a shot from
    // there: how high it flies goes by the level against the window. No window (low not below
    // high): a shot of power beyond 1 goes over the bar, any other crosses at a fixed low height.
    float barLevel = 0.0f;
    float windowLow = 0.0f;
    float windowHigh = 0.0f;
};
void PLAYER_requestShot(const ShotKickRequest& request);
// The strength of the pending kick request.
void PLAYER_setPendingKickPower(MatchPlayer* player, float value);
// The flag of the pending kick request in ball control or a trap (a poor pass is played poorly).
void PLAYER_setKickRequestFlag(MatchPlayer* player, int flag);
// Touch moves of the ball-control state: a skill move 0-9, the knock forward, the chip.
enum TouchMove : int32_t {
    TOUCH_KNOCK_FORWARD = 10,
    TOUCH_CHIP = 11,
};
struct TouchRequest {
    MatchPlayer* player;
    float direction;
    int32_t move;
};
void PLAYER_requestTouch(const TouchRequest& request);
bool PLAYER_tryAvoidTackle(const MatchPlayer* player);
bool PLAYER_isInDribbleMove(const MatchPlayer* player);
// In ball control (state 27) once his kick's contact has played the ball.
bool PLAYER_hasStruckBall(const MatchPlayer* player);
// 1, 2 or 4: the skill move's outcome rolled against two chances by his dribbling class.
int PLAYER_rollSkillMoveOutcome(const MatchPlayer* player, int moveFlags);
// The tick count of ball control (states 27 and 28), -1 in any other state.
int PLAYER_getBallControlCount(const MatchPlayer* player);

} // namespace AI
