// Ball control (state 27): the player who has the ball at his feet or is about to play it. He
// dribbles under human or computer steering, turns a kick request into a contact animation and
// kicks at its contact frame, chains the touches of an animation with two contacts, and falls
// after a contested header. Sub-states: 1 dribble, 2 wait for the contact, 3 approach, 4 touch
// chain, 5 skill move, 6 fall after a contested header.
#pragma once
#include <cstdint>

#include "platform/math_types.h"

#include "anim/instances/sequence_instance.h"

namespace Animation {
struct SequenceTag;
} // namespace Animation

namespace AI {

struct MatchPlayer;

enum BallControlSubState : int {
    BCS_NONE = 0,
    BCS_DRIBBLE = 1,
    BCS_WAIT_CONTACT = 2,
    BCS_APPROACH = 3,
    BCS_TOUCH_CHAIN = 4,
    BCS_SKILL_MOVE = 5,
    BCS_HEADER_FALL = 6,
};

// The running set play and its side (team AI's answer; false without it).
bool BALLCONTROL_setPlayRunning(int* side);

// State 27's row handlers.
int BALLCONTROL_tick(MatchPlayer* player);
void BALLCONTROL_exit(MatchPlayer* player);

// Puts him into state 27 (keeping the block when he comes from trapping); true.
bool PLAYER_enterBallControl(MatchPlayer* player);
// Into ball control with a dribble at that speed (after a trap, a skill move, a goalkeeper
// putting the ball down); the blend and phase come from the instance that played (null: none).
// Each touch of the dribble makes him the owner. Sub-state 1; the dribble's handle (empty when
// he has no animation controller).
Animation::SequenceInstanceRef PLAYER_startDribble(MatchPlayer* player, float speed,
                                                   const Animation::SequenceInstance* source);
// The ball has got away from him: 200 or more off on the ground with no touch of his planned
// within 20 ticks, or for more than 20 ticks whatever touch is planned. `farTicks` is the
// caller's count of the ticks it has been that far off, kept up here.
bool BALLCONTROL_ballGotAway(const MatchPlayer* player, int32_t* farTicks);
// Ends state 27 or 28 (nothing in other states).
void BALLCONTROL_leave(MatchPlayer* player, bool mayStumble);
void BALLCONTROL_end(MatchPlayer* player, bool followThrough, bool mayStumble);
// State 27 or 28 while the block belongs to the ball's current flight, no ball flag 12-23 is set
// and the ball is not in another player's hands.
bool BALLCONTROL_isValid(const MatchPlayer* player);
// The ball is held in the hands of a player other than this one (a keeper's catch).
bool BALLCONTROL_inOtherHands(const MatchPlayer* player);
void BALLCONTROL_setDeadline(MatchPlayer* player);
bool BALLCONTROL_checkDeadline(MatchPlayer* player);
void BALLCONTROL_recordInput(MatchPlayer* player);
// The hand-over of the ball-control gate for a receiver waiting in state 28: while the ball is
// in play and not his to keep, team AI's chaser may be sent for it, and the receiver makes way
// for a team-mate sent in his place (false: he is no longer the receiver and stops here).
bool BALLCONTROL_receiverGate(MatchPlayer* player);
// The dribble steering while a player waits for the ball in state 28, kept current for his trap:
// a person's wanted direction and speed and whether he pushes onto the ball; the wanted speed of
// a computer receiver whom the computer steers (his carrier decision belongs to the ball at his
// feet).
void BALLCONTROL_steerReceiver(MatchPlayer* player);
void BALLCONTROL_restoreLocomotion(MatchPlayer* player);
void BALLCONTROL_blendToRun(MatchPlayer* player);
// A low dribble touch (column 14 without flag 0x1000, its contact tag below 32 high), the touch a
// kicker may run on from; the contact tag is written out when there is one.
bool BALLCONTROL_isLowDribbleTouch(const Animation::Sequence* sequence,
                                   const Animation::SequenceTag** tag);

float PLAYER_getDribbleDirection(const MatchPlayer* player);
void PLAYER_holdDribbleDirection(MatchPlayer* player, int ticks);
// Touches in this spell of control (states 27, 28), else -1.
int PLAYER_getTouchCount(const MatchPlayer* player);
bool PLAYER_hasContactPlanned(const MatchPlayer* player);
void PLAYER_setLookOverride(MatchPlayer* player, MatchPlayer* target);

} // namespace AI
