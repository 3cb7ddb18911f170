// Kick requests: team AI, human control and set plays ask the player who controls the ball (state
// 27) or is about to receive it (state 28) for a pass or a kick. The request waits in his block
// until a contact animation starts; at its contact frame the ball is launched so that it arrives
// at the requested tick. Also the launches without a request (an outside kick, the emergency
// clearance) and the last kick record.
#pragma once
#include <cstdint>

#include "platform/math_types.h"

namespace Animation {
class Sequence;
struct ContactRecord;
} // namespace Animation

namespace AI {

struct MatchPlayer;
struct BallControlBlock;

// The last pass or aimed kick: kind 1 plain pass, 2 pass with notify, 3 aimed kick, 4 aimed kick
// with notify.
struct LastKickRecord {
    int32_t serial;
    MatchPlayer* receiver;
    Vector3 target;
    int32_t arrivalTick;
    int32_t kind;
};
const LastKickRecord& KICKRECORD_get();
void KICKRECORD_reset();

struct KickRequestRecord {
    MatchPlayer* player;
    Vector3 target;
    int arrivalTicks;
    float spin;
    MatchPlayer* receiver;
    bool notify;
    bool retarget;
};
void PLAYER_requestKick(const KickRequestRecord& request);
void PLAYER_setKickRequestFlag(MatchPlayer* player, bool flag);
void PLAYER_setRequestPower(MatchPlayer* player, float power);
bool PLAYER_isAimingKick(const MatchPlayer* player);
bool PLAYER_getPendingPass(const MatchPlayer* player, MatchPlayer** receiver, float* kickDirection,
                           int* passKind);
// Turns the request into a contact (with the record given, or the contact choice); true when a
// contact animation started.
bool PLAYER_tryKickRequest(MatchPlayer* player, const Animation::ContactRecord* record);
// The launch at the contact frame.
void PLAYER_kickAtContact(MatchPlayer* player, BallControlBlock* block);
// Launches at once without an animation (goalkeeper distribution, restart takers).
void PLAYER_kickNow(MatchPlayer* player, const Vector3& target, int arrivalTicks, int kind,
                    MatchPlayer* receiver);
// Events around a kick: before it, a pass arriving deep in the attacking third or a shot
// chance from an aimed kick (event 140); after it, the same read of the kick just made (139).
void PLAYER_postPreKickEvents(MatchPlayer* player);
void PLAYER_postPostKickEvents(MatchPlayer* player);
// Touch kind of a contact sequence (1024 for none).
int KICK_touchKindOf(const Animation::Sequence* sequence);
// Prepares the deflection kick of a touch-kind-1 contact.
void PLAYER_prepareDeflectionKick(MatchPlayer* player, BallControlBlock* block);

} // namespace AI
