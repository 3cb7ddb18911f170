// The working data shared by ball control (state 27) and trapping (state 28): the spell of
// control, the dribble's wishes, the planned touch, the pending kick request, the contest and the
// recent stick inputs. It lives at the start of the player's state block, so it is cleared on
// every state change; only the change from trapping to ball control carries it over.
#pragma once
#include <cstdint>

#include "anim/bank/contact_record.h"
#include "platform/math_types.h"

namespace Animation {
class Sequence;
}

namespace AI {

struct MatchPlayer;

enum KickRequestKind : int32_t {
    KICKREQ_AIMED = 1, // shot, cross, clearance, volley
    KICKREQ_PASS = 2,
    KICKREQ_POWER = 4, // the power-bar shot of human control
};

enum PassKind : int32_t {
    PASSKIND_PLAIN = 0,
    PASSKIND_SMART = 1, // led to the receiver, receiver refreshed from the stick
    PASSKIND_THROUGH = 2,
};

struct PendingKickRequest {
    int32_t requestTick;
    Vector3 target;
    int32_t arrivalTicks;
    Vector3 firstTarget;
    int32_t firstArrivalTicks;
    float kickDirection; // turns
    float power;         // 0..1
    float spin;
    int32_t requestKind; // KickRequestKind
    MatchPlayer* receiver;
    int32_t passKind;
    uint8_t notify;
    uint8_t retarget;
    uint8_t kickFlag;
    int32_t lastReceiverRefresh;
    int32_t lastRetarget;
};

// The deflection kick: the arguments of the kick off a surface.
struct DeflectionKick {
    Vector3 firstDirection;
    Vector3 secondDirection;
    float speed;
    float scale;
    float extra;
};

struct StickInput {
    uint32_t mask;
    int32_t tick;
};

struct BallControlBlock {
    static constexpr int kInputHistory = 30;

    int32_t ballSerial; // the ball's flight serial when he took charge
    int32_t startTick;
    uint8_t sprinting;
    float dribbleDirection;
    float dribbleSpeed;
    int32_t holdUntilTick;
    uint8_t ballAhead;
    int32_t plannedContactTick; // 0 none
    Vector3 plannedContactPos;
    int32_t nextEventTick;
    int32_t touchCount;
    // Ticks on end the dribbled ball has been out of his reach (0 while it is within it).
    int32_t outOfReachTicks;
    // The approach of an aerial contact (sub-state 3).
    const Animation::Sequence* approachSequence;
    const Animation::Sequence* approachGroup;
    int32_t approachKind;
    uint32_t approachFlags;
    uint8_t stopAfter;
    uint8_t kickRequested;
    uint8_t contactStarted;
    uint8_t fakeShotInTrap;
    uint8_t contactPlanned;
    uint8_t kickerMarked;
    uint8_t specialKick;
    DeflectionKick deflection;
    PendingKickRequest request;
    // A dead ball (or a request made close to the ball) must be played by this tick (0 none).
    int32_t deadlineTick;
    uint8_t inContest;
    MatchPlayer* contestOpponent;
    MatchPlayer* shieldOpponent;
    float shieldValue;
    uint8_t contestFlags[4];
    uint8_t trapContact; // state 28: his trap holds a planned contact
    int32_t trickUntilTick;
    MatchPlayer* lookTarget;
    uint8_t trickPending;
    const Animation::Sequence* trickSequence;
    int32_t stickDirection;
    StickInput inputHistory[kInputHistory];
    int32_t inputHead;
    int32_t inputCount;
    Animation::ContactAttempt attempt;
};

// The block at the start of his state block (valid to read in any state; meaningful in 27, 28).
BallControlBlock* BALLCONTROL_block(MatchPlayer* player);
const BallControlBlock* BALLCONTROL_block(const MatchPlayer* player);

} // namespace AI
