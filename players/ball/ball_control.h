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

// What ball control asks of team AI and the set plays, installed by them at start-up. Each
// entry may be null and then gives the neutral answer noted beside it.
struct BallControlHooks {
    // The on-ball decision for a carrier who keeps the ball (null: nothing).
    void (*onBallDecision)(MatchPlayer* player);
    // A receiver candidate of a side for the loose ball (null: none).
    MatchPlayer* (*receiverCandidate)(int side);
    // The carrier decision of a computer carrier: true while his kick request stands; the
    // advised direction is written when team AI has advised him one, else left as passed
    // (null: fails, the direction passed stands).
    bool (*carrierDecision)(MatchPlayer* player, bool attackingHalf, int touchCount,
                            MatchPlayer* contestOpponent, float* advisedDirection);
    // Whether the ball lies ahead of a computer carrier (null: false).
    bool (*ballAhead)(MatchPlayer* player, float margin);
    // A pass or aimed kick is registered with team AI as kind 1-4 (null: nothing).
    void (*registerKick)(MatchPlayer* kicker, MatchPlayer* receiver, int kind);
    // A receiver near the target for the arrival (null: none).
    MatchPlayer* (*nameReceiver)(MatchPlayer* kicker, const Vector3& target, int arrivalTicks);
    // The aimed kick's target correction for a contact type 0-3 (null: unchanged).
    void (*correctTarget)(MatchPlayer* kicker, Vector3* target, int contactType);
    // Sends a player running to a point (null: nothing).
    void (*startRunTo)(MatchPlayer* player, const Vector3& target);
    // The running set play and its side (null: none), and whether the current flight is the one
    // it launched (null: false).
    bool (*setPlayRunning)(int* side);
    bool (*ballFromSetPlay)();
    // Team AI's shot test of a player for a point (null: fails).
    bool (*shotTest)(const MatchPlayer* player, const Vector3& point);
    // Adds the goalkeeper's read of a shot to the flags of its kick event (null: nothing).
    void (*addShotFlags)(int32_t* flags, const MatchPlayer* shooter);
    // Whether the aimed-pass mode runs (null: false).
    bool (*aimedPassActive)();
    // The team-mate a smart pass along a stick direction is best played to (null: none).
    MatchPlayer* (*findSmartReceiver)(const MatchPlayer* passer, float stickDirection);
    // The target and arrival that lead a receiver for a smart pass and for a through pass, and
    // whether the pass is a poor one (it becomes the request's kick flag). False with nothing
    // written when there is none (null: false).
    bool (*leadSmartTarget)(const MatchPlayer* passer, const MatchPlayer* receiver, Vector3* target,
                            int* arrivalTicks, bool* poor);
    bool (*leadThroughTarget)(const MatchPlayer* passer, const MatchPlayer* receiver,
                              Vector3* target, int* arrivalTicks, bool* poor);
    // The target and arrival of a cross along a direction led to its receiver, and its kick
    // flag; the refreshed target and arrival of a shot along a direction. False with nothing
    // written when there is none (null: false).
    bool (*leadCross)(const MatchPlayer* player, const MatchPlayer* receiver, float direction,
                      Vector3* target, int* arrivalTicks, bool* flag);
    bool (*retargetShot)(const MatchPlayer* player, float direction, Vector3* target,
                         int* arrivalTicks);
    // Whether the player's controller holds the button of the held skill moves (null: false),
    // and team AI's release test that cancels a pending held move (null: never).
    bool (*holdButton)(const MatchPlayer* player);
    bool (*skillReleased)(const MatchPlayer* player);
    // Once he has played the ball (a kick, or a first touch rolling it on), an opponent who can
    // clearly reach it first is sent to take it (null: nothing).
    void (*startOpponentTrap)(const MatchPlayer* kicker);
    // A computer receiver's wanted first-touch direction, the heading of the dribble that
    // follows his trap; false when he has none (null: none).
    bool (*firstTouchDirection)(MatchPlayer* player, float* direction);
    // Where a first touch taking the ball along a wanted direction sends it, from the way the
    // trap would play it, where he meets the ball and his speed on: direction, distance from
    // the ball and ticks until he collects it (null: false, the trap's own plan).
    bool (*placeFirstTouch)(const MatchPlayer* player, float wantedDirection, float trapDirection,
                            const Vector3& meetPoint, float startSpeed, float* direction,
                            float* distance, float* ticks);
};
void BALLCONTROL_setHooks(const BallControlHooks* hooks);
const BallControlHooks& BALLCONTROL_hooks();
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
