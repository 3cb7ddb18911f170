/*
 * Carries a contest for a high ball from the decision to the header. The fit test reads only the
 * view it is given. Starting a contest writes the opponent, win flag and event tick into both trap
 * blocks, and resolving it later depends on that stored opponent, returning null when there is
 * none. Resolving then starts the header for one of the pair and a standing trap for the other.
 */
#include "players/trap/trap_challenge.h"

#include "anim/bank/sequence.h"
#include "anim/control/player_controller.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "platform/maths.h"
#include "players/contact/aerial_contact.h"
#include "players/contact_animations.h"
#include "players/player_bodies.h"
#include "players/trap/ball_control_calls.h"
#include "players/trap/trap_state.h"

namespace trap_challenge_detail {

constexpr float kSlowPair = 4.0f;
constexpr float kHighBall = 80.0f;
constexpr float kNear = 48.0f;
constexpr float kAtTarget = 24.0f;
constexpr int kLeadTicks = 9;
constexpr int kEventBefore = 5;
constexpr float kHeaderSpacing = 25.0f;
constexpr float kHeaderBlend = 4.0f;

float absf(float v) {
    return v < 0.0f ? -v : v;
}

} // namespace trap_challenge_detail

namespace AI {

namespace trcd = trap_challenge_detail;

// One fast player is accepted, but not two above 4. A receiver in ball control skips the
// run-target limits, while the pair and midpoint limits hold for him too.
bool TRAP_challengeFits(const ChallengeView& v) {
    if (v.receiverBusy) return false;
    if (v.speed > trcd::kSlowPair && v.receiverSpeed > trcd::kSlowPair) return false;
    if (v.ballHeight < trcd::kHighBall) return false;
    if (!v.receiverInBallControl &&
        (v.runTargetGap > trcd::kNear || v.nearestToTarget > trcd::kAtTarget))
        return false;
    if (v.pairGap > trcd::kNear || v.contactToMidpoint > trcd::kNear) return false;
    // The event comes 5 ticks before contact, so the minimum of 9 leaves at least 4 ticks of
    // waiting.
    return v.ticksToContact >= trcd::kLeadTicks;
}

void TRAP_startChallenge(MatchPlayer* player, MatchPlayer* opponent, int contactTick, bool wins) {
    const int eventTick = contactTick - trcd::kEventBefore;
    MatchPlayer* pair[2] = {player, opponent};
    for (int i = 0; i < 2; ++i) {
        MatchPlayer* p = pair[i];
        MatchPlayer* other = pair[1 - i];
        // A player already in state 28 is not entered again. The block is fetched only after this,
        // and a player without one gets no challenge fields or substate.
        if (p->state != 28) TRAP_enter(p);
        TrapBlock* b = TRAP_block(p);
        if (!b) continue;
        b->contestOpponent = other;
        b->winFlag = i == 0 ? wins : !wins;
        b->nextEventTick = eventTick;
        p->subState = TRAP_SUB_CHALLENGE;
        if (Animation::PlayerController* c = PLAYER_animController(p))
            c->FacePoint(other->body.position);
    }
}

MatchPlayer* TRAP_resolveChallenge(MatchPlayer* player) {
    TrapBlock* b = TRAP_block(player);
    MatchPlayer* opponent = b ? b->contestOpponent : nullptr;
    if (!opponent) return nullptr;
    const float toOpponent = PLAYER_getAngleToPoint(player, opponent->body.position);
    // Angles are in turns, so 0.25 means facing within 90 degrees of the opponent.
    const bool faces = trcd::absf(GEOM_wrapTurns(player->body.facing - toOpponent)) < 0.25f;
    MatchPlayer* header = faces ? opponent : player;
    MatchPlayer* other = faces ? player : opponent;
    CONTACT_startTwoPlayerHeader(header, other, 96.0f);
    // Only the other player's opponent link is cleared. The header's link, set by the call above,
    // stays.
    if (TrapBlock* ob = TRAP_block(other)) {
        ob->trapContactStarted = 0;
        ob->contestOpponent = nullptr;
        TRAP_startStand(other, 0);
    }
    return header;
}

bool CONTACT_startTwoPlayerHeader(MatchPlayer* player, MatchPlayer* opponent, float ballHeight) {
    if (!player || !opponent) return false;
    const int cls = PLAYER_getRelativeClass(player, opponent);
    const Animation::ContactRecord& record = CONTACT_table().twoPlayerHeader[cls];
    // The type check must come before the cast to ClipSequence further down.
    if (!record.sequence || record.sequence->TypeCode() != 1) return false;
    const float toOpponent = PLAYER_getAngleToPoint(player, opponent->body.position);
    const float r = GEOM_wrapTurns(player->body.facing - toOpponent);
    const float facing = GEOM_wrapTurns(toOpponent + CONTACT_contestFacingCorrection(r));
    // The root 25 from the opponent, on the line toward him.
    const Vector3& o = opponent->body.position;
    // With the opponent at z 100 and an angle of 0, the root lands at z 75.
    const Vector3 root = {o.x - trcd::kHeaderSpacing * MATH_sin(toOpponent), 0.0f,
                          o.z - trcd::kHeaderSpacing * MATH_cos(toOpponent)};
    const Animation::SequenceTag* fall = nullptr;
    const bool falls = record.sequence->GetFallTag(&fall);
    // The fall tag's frame takes precedence over the contact tag's. With neither it is 0, so no
    // move is set and the event falls on the current tick.
    const int frame = falls ? fall->Frame() : record.contactTag ? record.contactTag->Frame() : 0;
    if (Animation::PlayerController* c = PLAYER_animController(player)) {
        c->PlayClip(static_cast<const Animation::ClipSequence*>(record.sequence), facing, 1.0f,
                    0.0f, trcd::kHeaderBlend, false);
        if (frame > 0)
            c->SetMoveOverTime(root.x - player->body.position.x, root.z - player->body.position.z,
                               float(frame), false);
    }
    if (TrapBlock* b = TRAP_block(player)) {
        b->trapContactStarted = 1;
        b->contestOpponent = opponent;
        b->nextEventTick = MATCH_state().tick + frame;
    }
    BALL_setNextContact(player, MATCH_state().tick + frame, Vector3{root.x, ballHeight, root.z});
    if (!falls) BALLCONTROL_leave(player, 0);
    return true;
}

} // namespace AI
