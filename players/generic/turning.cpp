/*
 * Steers a move group from a wanted heading and pace, by gradual turn or turn clip.
 * PLAYER_steerWithStick reads the stick, keeps the result off restart areas and pitch edges and
 * passes it to PLAYER_steerMoveGroup, where TURN_steer updates the instance's facing, travel and
 * speed and names a clip to play. Clips come from the shared g_sets, so LoadTurnAnimations has to
 * run first; an empty set yields no clip and the turn stays gradual. Angles are fractions of a
 * full turn, 0.25 being 90 degrees.
 */
#include "players/generic/turning.h"

#include <algorithm>
#include <cmath>

#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "anim/pose/animation_manager.h"
#include "anim/control/player_controller.h"
#include "anim/instances/move_group_instance.h"
#include "match/ball.h"
#include "match/controller_record.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "players/generic/one_two.h"
#include "players/player_bodies.h"
#include "players/player_locomotion.h"
#include "players/player_services.h"
#include "players/restart/restart_states.h"
#include "players/team_orders.h"
#include "platform/maths.h"

namespace turning_detail {

using AI::MatchPlayer;

// The order has to match TurnSetIndex, since LoadTurnAnimations stores name i in set i.
constexpr const char* kSetNames[AI::TURNSET_COUNT] = {
    "0SP_FWD_TURN",        "7SP_FWD_TURN",       "9SP_FWD_TURN",        "0SP_STRAFE_TURN",
    "5SP_STRAFE_FWD_TURN", "5SP_STRAFE_BP_TURN", "5SP_STRAFE_SSL_TURN", "5SP_STRAFE_SSR_TURN",
};
AI::TurnSet g_sets[AI::TURNSET_COUNT];

constexpr float kSpeedDown = 0.2f;
constexpr float kSpeedUp = 0.4f;
constexpr float kFacingStep = 0.0222f;   // 8 degrees a tick
constexpr float kStrafeFacing = 0.0278f; // 10 degrees a tick
constexpr float kTravelStep = 0.00972f;
constexpr float kStandTurn = 0.1875f;
constexpr float kRunTurn = 1.0f / 6.0f;
constexpr float kSnap = 0.125f;
constexpr uint16_t kIdleColumn = 15;
// Stick reading: a heading held within 22 degrees counts as held; past 30 ticks it is held.
constexpr float kHeldCone = 0.0611f;
constexpr int kHeldTicks = 30;
constexpr float kStopAhead = 160.0f;
constexpr float kRestartRadius = 576.0f;

// Brings an angle into [-0.5, 0.5), so 0.7 becomes -0.3. Differences have to pass through it
// before they are compared, or a small turn across the half-turn seam would look almost a full
// turn long.
float wrap(float a) {
    return a - std::floor(a + 0.5f);
}

// Goes the shorter way round. A target exactly opposite gives a difference of -0.5, so the turn
// goes the negative way; a step of 1 reaches the target at once.
float turnToward(float from, float to, float most) {
    const float d = wrap(to - from);
    return wrap(from + std::clamp(d, -most, most));
}

float snapped(float a) {
    return wrap(std::round(a / kSnap) * kSnap);
}

// A person has to hold a settled heading first, so a stick still swinging round does not start a
// clip for a direction it only passes through.
bool clipsAllowed(const MatchPlayer* p) {
    return !p->controller || p->headingTracker.IsSettled(AI::MATCH_state().tick) != 0;
}

float bearingToBall(const MatchPlayer* p) {
    return AI::PLAYER_getAngleToBall(p);
}

// The lean of the controller into the turn; true when it leans the wrong way (the gradual turn
// then waits a step).
bool lean(MatchPlayer* p, float speed, float travel, float wanted) {
    Animation::PlayerController* c = AI::PLAYER_animController(p);
    if (!c) return false;
    c->leanHeld = true;
    const float d = wrap(wanted - travel);
    if (std::fabs(d) < 0.01f) {
        c->lean = AI::TURN_approach(c->lean, 0.0f, 0.004f, 0.004f);
        return false;
    }
    const float C = (speed > 8.0f ? 1.0f / 24.0f : kFacingStep) * (d > 0.0f ? 1.0f : -1.0f);
    const bool wrongWay = c->lean * C < 0.0f;
    // Lean left over from the opposite turn is undone at twice the rate, since travel waits until
    // it has gone.
    const float step = wrongWay ? 0.005f : 0.0025f;
    c->lean = AI::TURN_approach(c->lean, C, step, step);
    return wrongWay;
}

} // namespace turning_detail

namespace AI {

namespace tnd = turning_detail;

float TURN_approach(float value, float target, float down, float up) {
    if (target > value) return std::min(value + up, target);
    return std::max(value - down, target);
}

bool TURN_loadSet(const char* name, TurnSet* set) {
    *set = TurnSet{};
    Animation::SequenceBank* bank = Animation::MainBank();
    const Animation::Sequence* s = bank ? bank->FindByName(name) : nullptr;
    if (!s) return false;
    set->sequence = s;
    const Animation::ClipSequence* first = s->GetVariant(0);
    const Animation::FollowOnRecord* info = first ? first->GetMotionInfo() : nullptr;
    set->speed = info ? info->Speed() : 0.0f;
    // Without motion info the speed is 0, so this test also keeps a null info from being
    // dereferenced.
    set->travel = set->speed > 0.0f ? info->Direction() : 0.0f;
    return true;
}

void LoadTurnAnimations() {
    for (int i = 0; i < TURNSET_COUNT; ++i)
        TURN_loadSet(tnd::kSetNames[i], &tnd::g_sets[i]);
}

const TurnSet& TURN_set(int index) {
    static const TurnSet kNone{};
    return index >= 0 && index < TURNSET_COUNT ? tnd::g_sets[index] : kNone;
}

const Animation::ClipSequence* TURN_pickVariant(const TurnSet& set, float wantedTurn) {
    if (!set.sequence) return nullptr;
    // Both sides of the comparison count travel at an angle to the facing: the set's here, the
    // variant's own start direction below. With a set travel of 0.5, a wanted turn of 0.25 becomes
    // 0.75, wrapped to -0.25.
    const float wanted = tnd::wrap(wantedTurn + set.travel);
    const Animation::ClipSequence* best = nullptr;
    float bestError = 0.0f;
    const int n = set.sequence->GetVariantCount();
    for (int i = 0; i < n; ++i) {
        const Animation::ClipSequence* v = set.sequence->GetVariant(i);
        if (!v) continue;
        const Animation::FollowOnRecord* info = v->GetMotionInfo();
        const float start = info ? info->Direction() : 0.0f;
        const float end = tnd::wrap(v->GetTurnBetween(0.0f, v->Duration(), false) + start);
        const float error = std::fabs(tnd::wrap(end - wanted));
        if (!best || error < bestError) {
            best = v;
            bestError = error;
        }
    }
    return best;
}

bool TURN_steerRun(MatchPlayer* p, Animation::MoveGroupInstance* inst, float a, float x, bool snap,
                   const Animation::ClipSequence** clip, float* facing) {
    *clip = nullptr;
    const float v = inst->Speed();
    const float g = inst->Facing();
    float f = tnd::wrap(inst->TravelDirection());
    x = std::min(x, PLAYER_getSprintSpeed(p));
    const bool allowed = tnd::clipsAllowed(p);
    const float o = v + std::clamp(x - v, -tnd::kSpeedDown, tnd::kSpeedUp);
    const float u = tnd::turnToward(g, f, tnd::kFacingStep);
    bool skip = false;
    if (v < 2.0f) {
        const float turn = tnd::wrap(a - u);
        if (std::fabs(turn) > tnd::kStandTurn && allowed)
            *clip = TURN_pickVariant(TURN_set(TURNSET_STAND), turn);
    } else if (std::fabs(tnd::wrap(a - f)) > tnd::kRunTurn) {
        // A turn past 60 degrees on the move needs a settled heading and a body within 45 degrees
        // of its travel. Until both hold, travel waits instead of curving round, so a clip can
        // still start from the old direction.
        if (std::fabs(tnd::wrap(g - f)) <= 0.125f && allowed) {
            const float turn = tnd::wrap(a - f);
            // Speeds from 2 to 3 and exactly 8 match neither test, so the turn stays gradual
            // there.
            if (v > 3.0f && v < 8.0f)
                *clip = TURN_pickVariant(TURN_set(TURNSET_JOG), turn);
            else if (v > 8.0f)
                *clip = TURN_pickVariant(TURN_set(TURNSET_SPRINT), turn);
        } else {
            skip = true;
        }
    }
    // Snapping comes after the clip choice, which needs the raw heading; only the lean and the
    // gradual turn aim at the nearest eighth.
    if (v < 8.0f && snap) a = tnd::snapped(a);
    if (tnd::lean(p, v, f, a)) skip = true;
    // Below speed 2 travel jumps straight to the heading, and facing catches up at 8 degrees a
    // call.
    if (!*clip && !skip) f = tnd::turnToward(f, a, v < 2.0f ? 1.0f : tnd::kTravelStep);
    inst->SetFacing(u);
    inst->SetTravelDirection(f);
    inst->SetSpeed(o);
    *facing = u;
    return *clip != nullptr;
}

// The result is added to TURNSET_STRAFE_FORWARD, so its numbering has to follow TurnSetIndex.
// Exactly 45 degrees off still counts as forward, exactly 135 as a sidestep.
int TURN_strafeSetIndex(const Animation::MoveGroupInstance* inst) {
    const float d = tnd::wrap(inst->TravelDirection() - inst->Facing());
    if (std::fabs(d) <= 0.125f) return 0;
    if (std::fabs(d) > 0.375f) return 1;
    return d < 0.0f ? 2 : 3;
}

bool TURN_steerStrafe(MatchPlayer* p, Animation::MoveGroupInstance* inst, float a, float x,
                      bool snap, const Animation::ClipSequence** clip, float* facing) {
    *clip = nullptr;
    const float D = inst->Speed();
    const float g = inst->Facing();
    float f = tnd::wrap(inst->TravelDirection());
    // Above speed 6, a sprint or a change of up to 67.5 degrees is handled as a plain run, which
    // turns his body to his travel rather than to the ball.
    if (D > 6.0f && (x > 8.0f || std::fabs(tnd::wrap(a - f)) <= tnd::kStandTurn))
        return TURN_steerRun(p, inst, a, x, snap, clip, facing);
    const float e = tnd::bearingToBall(p);
    const float F = tnd::turnToward(g, e, tnd::kStrafeFacing);
    const bool allowed = tnd::clipsAllowed(p);
    float speed = D;
    bool skip = false;
    float clipFacing = F;
    if (D < 1.0f) {
        if (x > 1.0f && allowed)
            *clip = TURN_pickVariant(TURN_set(TURNSET_STRAFE_STAND), tnd::wrap(a - F));
        else
            speed = TURN_approach(D, x, tnd::kSpeedDown, tnd::kSpeedUp);
    } else if (std::fabs(tnd::wrap(a - f)) <= tnd::kStandTurn) {
        speed = TURN_approach(D, x, tnd::kSpeedDown, tnd::kSpeedUp);
    } else if (D > 3.0f && D < 6.1f && allowed && std::fabs(tnd::wrap(F - e)) <= 1.0f / 6.0f) {
        const TurnSet& set = TURN_set(TURNSET_STRAFE_FORWARD + TURN_strafeSetIndex(inst));
        *clip = TURN_pickVariant(set, tnd::wrap(a - F));
        // The clip travels at set.travel off its facing, so the facing is turned back by that much
        // to put the path on the heading: heading 0.25 with travel 0.5 gives -0.25.
        clipFacing = tnd::wrap(a - set.travel);
    } else {
        // With no clip to play he brakes and holds his travel. The target is a stop if the new
        // direction allows less than 3 or he is already below 2, else the forward strafe set's
        // speed.
        const float slow = inst->GetMaxSpeedAt(tnd::wrap(a - F));
        const float to = slow < 3.0f || D < 2.0f ? 0.0f : TURN_set(TURNSET_STRAFE_FORWARD).speed;
        speed = TURN_approach(D, to, tnd::kSpeedDown, tnd::kSpeedUp);
        skip = true;
    }
    if (snap) a = tnd::snapped(a);
    // Below speed 1 travel may jump to the new heading, which is how a strafe that braked in the
    // last branch gets going the new way.
    if (!*clip && !skip) f = tnd::turnToward(f, a, D < 1.0f ? 1.0f : tnd::kTravelStep);
    inst->SetFacing(F);
    // Facing and speed still change during this hold; only the travel direction is kept.
    if (MATCH_state().tick >= p->noTurnUntilTick) inst->SetTravelDirection(f);
    inst->SetSpeed(speed);
    *facing = clipFacing;
    return *clip != nullptr;
}

bool TURN_steer(MatchPlayer* p, Animation::MoveGroupInstance* inst, float heading, float speed,
                bool strafe, bool snap, const Animation::ClipSequence** clip, float* facing) {
    return strafe ? TURN_steerStrafe(p, inst, heading, speed, snap, clip, facing)
                  : TURN_steerRun(p, inst, heading, speed, snap, clip, facing);
}

void PLAYER_avoidRestartArea(const MatchPlayer* p, float* heading, float* speed) {
    const MatchState& ms = MATCH_state();
    if (ms.phase != PHASE_FREE_KICK && ms.phase != PHASE_CORNER) return;
    if (p->side == ms.restartSide) return;
    const Vector3 B{ms.restartPoint[0], 0.0f, ms.restartPoint[2]};
    if (GEOM_groundDistance(p->body.position, B) >= tnd::kRestartRadius) return;
    const float bearing = PLAYER_getAngleToPoint(p, B);
    const float off = tnd::wrap(*heading - bearing);
    if (std::fabs(off) >= 0.3125f) return;
    // Past 50 degrees off the spot he is deflected to 112.5 on the same side, so 0.2 off becomes
    // 0.3125; any nearer to straight at it and he stops.
    if (std::fabs(off) > 0.1389f)
        *heading = tnd::wrap(bearing + (off < 0.0f ? -0.3125f : 0.3125f));
    else
        *speed = 0.0f;
}

void PLAYER_stopAtPitchEdge(MatchPlayer* p, float heading, float* speed, float margin) {
    const PitchGeometry& field = FIELD_get();
    const Vector3& P = p->body.position;
    const float ax = P.x + tnd::kStopAhead * MATH_sin(heading);
    const float az = P.z + tnd::kStopAhead * MATH_cos(heading);
    const bool nearSide = std::fabs(P.x) > field.halfWidth - margin;
    const bool nearEnd = std::fabs(P.z) > field.halfLength - margin;
    // Only a point ahead that lies further out than he does stops him, so a player already past
    // the margin can still run back in.
    const bool stop =
        (nearSide && std::fabs(ax) > std::fabs(P.x)) || (nearEnd && std::fabs(az) > std::fabs(P.z));
    if (!stop) return;
    *speed = 0.0f;
    if (MATCH_state().phase == PHASE_THROW_IN) {
        Vector3 in = P;
        FIELD_clampToPitchMargin(&in.x, &in.z, 16.0f);
        p->body.position = in;
    }
}

void PLAYER_readStickRun(MatchPlayer* p, bool strafe, float* heading, float* speed) {
    const int32_t now = MATCH_state().tick;
    const ControllerRecord* rec = p->controller;
    if (rec && CONTROL_isStickHeld(p)) {
        *heading = rec->direction;
        // The count grows only while strafing, on consecutive ticks, with the stick near the last
        // snapped heading. Past 30 the pace rises from 6 to 7; a missed tick starts it again.
        if (strafe && p->stickTick == now - 1 &&
            std::fabs(tnd::wrap(*heading - p->stickHeading)) < tnd::kHeldCone)
            ++p->stickHoldCount;
        else
            p->stickHoldCount = 0;
        p->stickHeading = tnd::snapped(*heading);
        p->stickTick = now;
        const bool held = p->stickHoldCount > tnd::kHeldTicks;
        *speed = PLAYERS_isButton11Down(p) ? 9.0f : (!strafe || held ? 7.0f : 6.0f);
    } else {
        // With the stick released, the heading is the one he already travels, so he slows without
        // turning.
        const Animation::PlayerController* c = PLAYER_animController(p);
        *heading = c ? c->GetTravelDirection() : p->body.facing;
        *speed = 0.0f;
        p->stickHoldCount = 0;
    }
    // The tracker takes the stick's heading before the restart area can bend it, and before
    // steering asks clipsAllowed whether it has settled. The edge test comes last because it has
    // to check the deflected heading.
    p->headingTracker.Update(*heading, now);
    PLAYER_avoidRestartArea(p, heading, speed);
    PLAYER_stopAtPitchEdge(p, *heading, speed, 32.0f);
}

void PLAYER_steerMoveGroup(MatchPlayer* p, float heading, float speed, bool strafe, bool snap) {
    Animation::PlayerController* c = PLAYER_animController(p);
    if (!c) return;
    Animation::SequenceInstanceRef current(c->Current());
    if (!current || current->Kind() != Animation::KIND_MOVE_GROUP) return;
    c->suppressSteering = true;
    auto* inst = static_cast<Animation::MoveGroupInstance*>(current.Get());
    const Animation::ClipSequence* clip = nullptr;
    float facing = 0.0f;
    if (TURN_steer(p, inst, heading, speed, strafe, snap, &clip, &facing) && clip)
        c->PlayClip(clip, facing, 1.0f, 0.0f, float(clip->OwnMotionEntry().blendTime), false);
}

void PLAYER_steerWithStick(MatchPlayer* p, bool strafe) {
    float heading = 0.0f, speed = 0.0f;
    PLAYER_readStickRun(p, strafe, &heading, &speed);
    const Vector3& P = p->body.position;
    PLAYER_setMoveTarget(p, Vector3{P.x + tnd::kStopAhead * MATH_sin(heading), 0.0f,
                                    P.z + tnd::kStopAhead * MATH_cos(heading)});
    p->body.targetSpeed = std::min(speed, p->body.maxSpeed);
    Animation::PlayerController* c = PLAYER_animController(p);
    if (c && speed > 0.0f) {
        const Animation::Sequence* s = c->GetCurrentSequence();
        // Swaps the column 15 sequence for the phase move group, keeping his speed and his travel
        // relative to facing. This has to come before PLAYER_steerMoveGroup, which does nothing
        // unless a move group is current.
        if (s && s->TypeCode() == 1 && s->Column() == tnd::kIdleColumn) {
            if (const Animation::MoveGroupSequence* g = PLAYER_moveGroups().phase) {
                Animation::SequenceInstanceRef next =
                    Animation::MakeInstance<Animation::MoveGroupInstance>(
                        g, c->GetDesiredTravel() - c->GetFacing(), c->GetSpeed(), 0.0f);
                if (next) c->Play(next, c->GetFacing(), 10.0f);
            }
        }
    }
    PLAYER_steerMoveGroup(p, heading, speed, strafe, true);
}

void TURN_subscribeEvents() {
    WALLPASS_subscribe();
}

} // namespace AI
