/*
 * Moves players who stand, watch the ball, make a run or hold their place in play and at restarts.
 * Each state handler reads the match, ball and team records, then writes a move target, a target
 * speed and a point to face into the player's body record, and hands over by changing his state.
 * The in-play handler is a ladder of cases: the first one that returns wins, so a tackle, wall
 * pass or chase order comes before positioning orders. Runs keep their mode, last steering tick
 * and remaining offside waits on the player between calls, while the free-kick shuffle keeps its
 * spot in the state's own words.
 */
#include "players/generic/generic_states.h"

#include <algorithm>
#include <cmath>

#include "anim/bank/sequence.h"
#include "anim/control/player_controller.h"
#include "anim/instances/move_group_instance.h"
#include "match/ball.h"
#include "match/controller_record.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "match/situation.h"
#include "players/generic/injury.h"
#include "players/generic/one_two.h"
#include "players/generic/turning.h"
#include "players/player_bodies.h"
#include "players/player_locomotion.h"
#include "players/player_services.h"
#include "players/player_states.h"
#include "players/team_orders.h"
#include "system/game_random.h"
#include "system/settings_database.h"
#include "platform/maths.h"
#include "players/state_words.h"

namespace generic_states_detail {

using AI::MatchPlayer;

// The idle clips sit in this lookup column of the player bank.
constexpr uint16_t kIdleColumn = 15;
// The free-kick shuffle's working area (the per-state words of state 3).
enum ShuffleWord { kShuffleOn = 0, kShuffleTick, kShuffleX, kShuffleZ, kShuffleSpeed };
// At 48 units a yard, the scale the two-yard margin below implies, this is ten yards.
constexpr float kShuffleClear = 480.0f;
constexpr float kRestartClear = 480.0f;
// How far inside the lines a player moved clear of a free kick stands at least (two yards).
constexpr float kPlaceMargin = 96.0f;
// Four yards at the same scale, so opponents may stand closer to a throw-in than to other
// restarts.
constexpr float kThrowInClear = 192.0f;
// The restart walk gives up after this many ticks.
constexpr int kWalkGiveUp = 750;
// Team restart flags the walk reads.

using StateWords::asFloat;
using StateWords::asWord;

// Ground distance without a square root: the longer leg plus half the shorter. Legs of 300 and 400
// give 550, where the true distance is 500. It never falls below the true distance and exceeds it
// by at most about 12 percent, so a test against 480 can already count a player as clear from
// about 430.
float approx(float dx, float dz) {
    const float a = std::fabs(dx), b = std::fabs(dz);
    return std::max(a, b) + std::min(a, b) / 2.0f;
}

// The setting is a bit mask with one bit per side: 1 picks side 0, 2 picks side 1, 3 picks both
// and 0 neither.
bool stupidTeam(const MatchPlayer* p) {
    static CachedIntSetting stupid("STUPID_TEAM");
    const int mask = stupid.Get();
    return (mask & (1 << p->side)) != 0;
}

void setTarget(MatchPlayer* p, const Vector3& t) {
    AI::PLAYER_setMoveTarget(p, t);
}

void clampToPitch(Vector3* t) {
    AI::FIELD_clampToPitch(t);
}

// The controller plays an idle clip.
bool playingIdleClip(const MatchPlayer* p) {
    const Animation::PlayerController* c = AI::PLAYER_animController(p);
    const Animation::Sequence* s = c ? c->GetCurrentSequence() : nullptr;
    return s && s->TypeCode() == 1 && s->Column() == kIdleColumn;
}

// The new instance starts with the travel direction and speed the controller has now, and keeps
// its facing, so the change of clip does not reset his movement. Nothing happens without a
// controller or a phase group.
void playPhaseGroup(MatchPlayer* p, float blend) {
    Animation::PlayerController* c = AI::PLAYER_animController(p);
    const Animation::MoveGroupSequence* g = AI::PLAYER_moveGroups().phase;
    if (!c || !g) return;
    Animation::SequenceInstanceRef next = Animation::MakeInstance<Animation::MoveGroupInstance>(
        g, c->GetTravelRelativeToFacing(), c->GetSpeed(), 0.0f);
    if (next) c->Play(next, c->GetFacing(), blend);
}

void facePoint(MatchPlayer* p, const Vector3& point) {
    p->body.facePoint = point;
    p->body.facePointActive = 1;
}

void faceBall(MatchPlayer* p) {
    facePoint(p, AI::BALL_get().position);
}

// The ball-side rule: a run passes the ball on the side toward the middle of the pitch.
void passBallOnInside(Vector3* T) {
    const Vector3& ball = AI::BALL_get().position;
    // Only x moves. With the ball at x 500 and the target at 400, the gap of 100 is under 288, so
    // the target goes to 116. A ball exactly on the centre line counts as being on the positive
    // side.
    if (std::fabs(T->x - ball.x) < 288.0f) T->x = ball.x - (ball.x >= 0.0f ? 1.0f : -1.0f) * 384.0f;
}

// State 3's free-kick shuffle.
void freeKickShuffle(MatchPlayer* p) {
    const AI::MatchState& ms = AI::MATCH_state();
    int32_t* w = p->stateData;
    const MatchPlayer* taker = ms.restartTaker;
    const bool nearTaker =
        taker && approx(taker->body.position.x - p->body.position.x,
                        taker->body.position.z - p->body.position.z) < kShuffleClear;
    // The parity flips every 300 ticks and differs between odd and even ids, so the two halves of
    // the players take turns to shuffle. Anyone close to the taker is left out whatever his turn.
    w[kShuffleOn] = !nearTaker && ((p->playerId + ms.tick / 300) & 1) != 0;
    if (w[kShuffleOn]) {
        // A new spot and speed are picked only once the stored tick has passed, at least 120 ticks
        // after the last pick.
        if (ms.tick >= w[kShuffleTick]) {
            const float speed = (GAMERAND_next() & 1) ? 2.0f : 1.0f;
            w[kShuffleTick] = ms.tick + 120 + static_cast<int32_t>(GAMERAND_range(0, 119));
            // The step is measured from his current target, not from where he stands, so
            // successive picks wander on from one another.
            const Vector3 from = p->body.moveTarget;
            const AI::PitchGeometry& f = AI::FIELD_get();
            static constexpr float kSteps[3] = {96.0f, 144.0f, 192.0f};
            Vector3 point = from;
            // Up to five tries for a point inside the lines; if none succeeds, the last one tried
            // is kept.
            for (int i = 0; i < 5; ++i) {
                const float heading = static_cast<float>(GAMERAND_range(0, 99)) * 0.01f;
                const float d = kSteps[GAMERAND_range(0, 2)];
                point =
                    Vector3{from.x + d * MATH_sin(heading), 0.0f, from.z + d * MATH_cos(heading)};
                if (std::fabs(point.x) < f.halfWidth && std::fabs(point.z) < f.halfLength) break;
            }
            // The state words are integers, so floats go in through asWord and must be read back
            // through asFloat.
            w[kShuffleX] = asWord(point.x);
            w[kShuffleZ] = asWord(point.z);
            w[kShuffleSpeed] = asWord(speed);
        }
        // Set again on each shuffling call, so the chosen spot and speed hold between two picks.
        setTarget(p, Vector3{asFloat(w[kShuffleX]), 0.0f, asFloat(w[kShuffleZ])});
        p->body.targetSpeed = asFloat(w[kShuffleSpeed]);
    }
    // An opponent of the kicking side within the distance is moved out of it at once.
    if (p->side != ms.restartSide) {
        const Vector3 B{ms.restartPoint[0], 0.0f, ms.restartPoint[2]};
        const float dx = p->body.position.x - B.x, dz = p->body.position.z - B.z;
        const float d = std::sqrt(dx * dx + dz * dz);
        if (d < kRestartClear) {
            // A player exactly on the ball has no direction to be pushed in, so he goes along
            // positive x and the division by zero is avoided. Otherwise he keeps his bearing: an
            // offset of 30 and 40 has length 50 and becomes 288 and 384.
            const float ux = d > 0.0f ? dx / d : 1.0f, uz = d > 0.0f ? dz / d : 0.0f;
            Vector3 clear{B.x + ux * kRestartClear, 0.0f, B.z + uz * kRestartClear};
            // Near a line, straight out from the ball may be off the pitch: round the circle.
            AI::FIELD_keepPlaceOnPitch(B, kRestartClear, kPlaceMargin, &clear);
            // The position itself is written, not the target, so he is clear in this same call
            // instead of having to walk there.
            p->body.position = clear;
        }
    }
}

// Step 10: the team AI's orders for a computer player in play.
void takeOrders(MatchPlayer* p) {
    // A tackle that starts takes the player over, so none of the positioning below may be written
    // on top of it.
    if (AI::TEAM_tryStartTackle(p)) return;
    const AI::PlayerPositioning& ai = p->positioning;
    Vector3 T = ai.moveTarget;
    AI::FIELD_clampToPitchMargin(&T.x, &T.z, 48.0f);
    // Ordered speeds under 0.5 count as standing still.
    float V = ai.speed < 0.5f ? 0.0f : ai.speed;
    // Below walking pace the turn does not matter: no angle (an arc tangent) is worked out then.
    const float speed = p->body.speed;
    if (speed >= 1.5f && !AI::PLAYERS_hasDefensiveTask(p)) {
        const Animation::PlayerController* c = AI::PLAYER_animController(p);
        const float travel = c ? c->GetTravelDirection() : p->body.facing;
        const float A = AI::GEOM_absAngleDiff(travel - AI::PLAYER_getAngleToPoint(p, T));
        // A moving player brakes before a sharp turn instead of swinging round in a wide arc. From
        // speed 3 an angle above 0.125 is enough; between 1.5 and 3 it takes more than 0.25.
        // Players with a defensive task keep their speed.
        if ((A > 0.125f && speed >= 3.0f) || A > 0.25f) V = 0.0f;
    }
    setTarget(p, T);
    facePoint(p, ai.lookPoint);
    AI::PLAYER_setTargetSpeed(p, V);
    p->body.speedChangeRate = 0.4f;
}

} // namespace generic_states_detail

namespace AI {

namespace gsd = generic_states_detail;

// Compares by identity with the groups that belong to normal movement. The in-play handler uses
// the answer to decide whether to switch back to the phase group. A group that is not loaded is
// skipped, and a null sequence gives false.
bool PLAYER_isPhaseMoveGroup(const Animation::Sequence* sequence) {
    if (!sequence) return false;
    const PlayerMoveGroups& g = PLAYER_moveGroups();
    const Animation::Sequence* groups[] = {g.phase, g.armUp, g.walk, g.injuryLower, g.injuryUpper};
    for (const Animation::Sequence* s : groups)
        if (s && s == sequence) return true;
    return false;
}

int STATE_standIdle(MatchPlayer* p) {
    const MatchState& ms = MATCH_state();
    if (gsd::stupidTeam(p)) {
        // The branches below can still replace this target, but none of them sets the speed again
        // before a state change.
        gsd::setTarget(p, p->body.position);
        p->body.targetSpeed = std::min(0.0f, p->body.maxSpeed);
    }
    const int phase = ms.phase;
    if (p->controller && phase != PHASE_GOAL_KICK && phase != PHASE_PENALTY &&
        phase != PHASE_SHOOT_OUT && phase != 10) {
        Vector3 t;
        PLAYER_getStickTarget(p, &t);
        gsd::setTarget(p, t);
    }
    // Comes after the stick so that at a goal kick the formation place is the target for human and
    // computer players alike.
    if (phase == PHASE_GOAL_KICK) gsd::setTarget(p, PLAYER_formationTarget(p));
    if (phase == PHASE_IN_PLAY) {
        PLAYER_setState(p, 3, false, 0, 0);
        return 0;
    }
    if (MATCH_restartPreparing()) return PLAYER_setState(p, 3, true, 0, 0);
    // A human player moves on to state 3 at a corner or throw-in; in the remaining phases he stays
    // here with the stick target set above and never reaches the formation code below.
    if (p->controller) {
        if (phase == PHASE_CORNER || phase == PHASE_THROW_IN)
            return PLAYER_setState(p, 3, true, 0, 0);
        return 0;
    }
    if (phase == PHASE_THROW_IN) return 0;
    Vector3 t;
    // Onside first, pitch limits second: the clamp has the last word on the final target.
    PLAYER_keepTargetOnside(p, PLAYER_formationTarget(p), &t);
    FIELD_clampToPitch(&t);
    gsd::setTarget(p, t);
    return 0;
}

// A pause of 50 ticks facing the ball, after which he goes back to state 0. A human player can
// still move by stick meanwhile, except in the phases excluded below.
int STATE_watchBall(MatchPlayer* p) {
    const int phase = MATCH_state().phase;
    gsd::faceBall(p);
    if (p->controller && phase != PHASE_PENALTY && phase != PHASE_SHOOT_OUT && phase != 10) {
        Vector3 t;
        PLAYER_getStickTarget(p, &t);
        gsd::setTarget(p, t);
    }
    if (p->stateTicks >= 50) return PLAYER_setState(p, 0, true, 0, 0);
    return 0;
}

// Holds a runner near the offside line by overwriting the caller's speed and target. It acts only
// within 48 units of the line and while waits remain. Each call that acts uses up one wait, so he
// cannot hang there without end.
void PLAYER_waitAtOffsideLine(MatchPlayer* p, float offsideZ, float* speed, Vector3* target) {
    if (std::fabs(p->body.position.z - offsideZ) > 48.0f || p->runOffsideWaits <= 0) return;
    gsd::faceBall(p);
    target->z = offsideZ;
    // A target this close would leave him almost no way to go, so it is shifted sideways, toward
    // negative x in every case.
    if (GEOM_groundDistance(p->body.position, *target) < 64.0f) target->x -= 64.0f;
    *speed = 1.5f;
    --p->runOffsideWaits;
}

// The checks run in order and the first that applies decides. Most end the run; a pending kick by
// the last toucher keeps it alive, but only after the position and possession checks have passed.
bool PLAYER_shouldEndRun(MatchPlayer* p, float offsideZ) {
    const MatchState& ms = MATCH_state();
    const BallState& ball = BALL_get();
    if (ms.phase != PHASE_IN_PLAY || p->role == 0 || p->controller) return true;
    const MatchPlayer* owner = ball.owner;
    if (owner && owner->role == 0) return true;
    // With no owner, the restart taker stands in for the side in possession.
    const MatchPlayer* possessor = owner ? owner : ms.restartTaker;
    if (possessor && possessor->side != p->side) return true;
    if (ball.lastToucher && ball.lastToucher->side != p->side) return true;
    const TeamRecord& team = MATCH_team(p->side);
    const TeamRecord& other = MATCH_team(1 - p->side);
    if (!owner && (other.markedPlayer == p || team.markedPlayer == p)) return true;
    const Vector3& T = p->positioning.runTarget;
    if (GEOM_groundDistance(p->body.position, T) < 32.0f) return true;
    // Offside margin.
    const float a = std::clamp((100.0f - float(PLAYER_getAttribute(p, 3, false))) * 0.96f + 24.0f,
                               24.0f, 120.0f);
    // The tolerance past the line shrinks as the attribute rises: 100 gives 24, 50 gives 72 and 0
    // gives 120. Mode 3 is allowed a quarter of that and other modes half, so at 50 the run ends
    // 18 or 36 units beyond the line.
    const float f = (p->runMode == 3 ? a / 4.0f : a / 2.0f) + std::fabs(offsideZ);
    const float z = p->body.position.z;
    const float attackSign = PLAYERS_attackSign(p->side);
    // Counts only in the half he attacks, and a player his own team has as its marked player is
    // exempt.
    if (std::fabs(z) > f && z * attackSign > 0.0f && team.markedPlayer != p) return true;
    const PitchGeometry& field = FIELD_get();
    const Vector3& P = p->body.position;
    if (std::fabs(P.x) >= field.halfWidth - 100.0f || std::fabs(P.z) >= field.halfLength - 100.0f)
        return true;
    if (std::fabs(P.z) > field.halfLength - 336.0f && std::fabs(P.x) < 288.0f) return true;
    if (ball.lastToucher && PLAYER_hasKickRequest(ball.lastToucher)) return false;
    // Early ticks are exempt from the check for meeting the ball owner. Since ticks are whole
    // numbers, it starts at tick 51 in modes 1 and 2 and at tick 7 otherwise.
    const float limit = (p->runMode == 1 || p->runMode == 2) ? 50.0f : 6.25f;
    return float(p->stateTicks) > limit && TEAM_isMeetingBallOwner(p);
}

int STATE_runToTarget(MatchPlayer* p) {
    const MatchState& ms = MATCH_state();
    const BallState& ball = BALL_get();
    float offsideZ = 0.0f;
    offsideZ = PLAYERS_offsideLine(p->side);
    PlayerPositioning& run = p->positioning;
    if (PLAYER_shouldEndRun(p, offsideZ)) {
        // The run is closed and the mode put back to 3 before leaving, so the next run does not
        // inherit a steered mode.
        run.runActive = 0;
        p->runMode = 3;
        return PLAYER_setState(p, 3, true, 0, 0);
    }
    Vector3 T = run.runTarget;
    float S = p->body.maxSpeed;
    float rate = 0.4f;
    const Vector3& P = p->body.position;
    auto ahead = [&](float d, float heading) {
        return Vector3{P.x + d * MATH_sin(heading), 0.0f, P.z + d * MATH_cos(heading)};
    };
    // Mode 1 is a run the ball owner can steer while he holds the button. Once he lets go, or
    // nobody owns the ball, it becomes mode 2 for good.
    if (p->runMode == 1) {
        MatchPlayer* owner = ball.owner;
        if (owner && PLAYERS_isButton10Down(owner)) {
            T = ahead(480.0f, PLAYER_getAngleToPoint(p, T));
            const ControllerRecord* rec = owner->controller;
            // Steering is taken at most once in 8 ticks. The steered point lives only in the local
            // target; the stored run target stays as it was.
            if (rec && rec->magnitude > 0.0f && ms.tick - p->runSteerTick > 7) {
                p->runSteerTick = ms.tick;
                T = ahead(480.0f, rec->direction);
                const float m = rec->magnitude > 0.8f ? 1.0f : rec->magnitude;
                // The stick scales speed between 3 and his maximum: with a maximum of 9, half a
                // push gives 6. Above 0.8 it counts as a full push.
                S = (p->body.maxSpeed - 3.0f) * m + 3.0f;
            }
        } else {
            // Released within 20 ticks of the last steering, the run is aimed far ahead for this
            // call; from the next call mode 2 applies.
            if (ms.tick - p->runSteerTick <= 20) {
                T = ahead(1920.0f, PLAYER_getAngleToPoint(p, T));
                S = p->body.maxSpeed;
            }
            p->runMode = 2;
        }
        if (GEOM_groundDistance(P, T) < 144.0f || S < 7.0f)
            gsd::faceBall(p);
        else
            gsd::facePoint(p, T);
    } else if (p->runMode == 2) {
        if (PLAYER_getDistanceToBall(p) < 288.0f) gsd::passBallOnInside(&T);
        if (GEOM_groundDistance(P, T) < 144.0f)
            gsd::faceBall(p);
        else
            gsd::facePoint(p, T);
        S = p->body.maxSpeed;
    } else {
        const float limit = FIELD_get().halfLength - 288.0f;
        // Runs in this mode are stopped 288 units short of the goal line, whichever end they aim
        // at.
        if (std::fabs(T.z) > limit) T.z = T.z < 0.0f ? -limit : limit;
        if (ball.lastToucher && !PLAYER_hasKickRequest(ball.lastToucher) &&
            PLAYER_getDistanceToBall(p) < 288.0f)
            gsd::passBallOnInside(&T);
        S = p->body.maxSpeed;
        // Must follow the maximum speed set above, which would otherwise wipe out the slow waiting
        // speed. The distance is measured afterwards because the wait may move the target.
        PLAYER_waitAtOffsideLine(p, offsideZ, &S, &T);
        const float d = GEOM_groundDistance(P, T);
        if (d < 384.0f)
            gsd::faceBall(p);
        else
            gsd::facePoint(p, T);
        // The farther the target, the gentler the speed change: 0.05 beyond 1920, 0.1 beyond 960
        // and 0.4 nearer.
        if (d > 1920.0f)
            rate = 0.05f;
        else if (d > 960.0f)
            rate = 0.1f;
    }
    FIELD_clampToPitch(&T);
    // A computer run to a point pulled in from beyond the goal area's depth or the pitch (a
    // support run aimed at the goal line) ends where it can go: the run's own target is out of
    // reach, and the runner would stand there, beside his marker, until the ball changed sides.
    if (p->runMode == 3 && GEOM_groundDistance(P, T) < 32.0f) {
        run.runActive = 0;
        return PLAYER_setState(p, 3, true, 0, 0);
    }
    gsd::setTarget(p, T);
    p->body.targetSpeed = std::min(S, p->body.maxSpeed);
    p->body.speedChangeRate = rate;
    return 0;
}

// Scales a base speed by the distance left, so players ease into place. Human players get a fixed
// 7 and anyone offside gets full speed, both before any scaling.
float PLAYER_getPositioningSpeed(MatchPlayer* p, float base) {
    const MatchState& ms = MATCH_state();
    if (p->controller) return 7.0f;
    if (PLAYER_getOffsideMargin(p) > 0.0f) return p->body.maxSpeed;
    float speed = base;
    if (p->role == 0) speed = p->body.targetSpeed;
    const float d = PLAYER_getDistanceToMoveTarget(p);
    float factor = 1.0f;
    const int phase = ms.phase;
    if (phase >= 1 && phase <= 5) {
        // At distance 30 the factor is 0.8, and from 50 on it is full speed.
        factor = 0.5f + 0.01f * d;
    } else if (phase == PHASE_IN_PLAY) {
        const float bz = std::fabs(BALL_get().position.z);
        const bool upField =
            std::fabs(p->body.moveTarget.z) > bz && std::fabs(p->body.position.z) > bz;
        // A player who is, like his target, nearer a goal line than the ball is slows much
        // earlier. At distance 20 he gets 0.45 of the speed, others 0.95; full speed needs 130
        // against about 22.
        factor = upField ? 0.35f + 0.005f * d : 0.35f + 0.03f * d;
    }
    return speed * std::clamp(factor, 0.1f, 1.0f);
}

// Returns true once he stands where the restart allows, which also resets his state ticks; until
// then it sets an onside formation target and returns false. After the give-up time the
// repositioning mark is cleared, but he keeps walking.
bool PLAYER_walkToRestartSpot(MatchPlayer* p, Vector3* target) {
    const MatchState& ms = MATCH_state();
    p->repositioning = 1;
    const Vector3 B{ms.restartPoint[0], 0.0f, ms.restartPoint[2]};
    const Vector3& P = p->body.position;
    const int phase = ms.phase;
    const float clear = gsd::approx(P.x - B.x, P.z - B.z);
    const bool far = clear >= (phase == PHASE_THROW_IN ? gsd::kThrowInClear : gsd::kRestartClear);
    const bool pending = MATCH_restartPending();
    const bool restartTeam = p->side == ms.restartSide;
    bool reached = true;
    switch (phase) {
    case PHASE_KICK_OFF: {
        // The halfway line itself counts as his own half.
        const bool ownHalf = PLAYERS_attackSign(p->side) * P.z <= 0.0f;
        reached = ownHalf && (!pending || far);
        break;
    }
    case PHASE_THROW_IN:
    case PHASE_CORNER:
        reached = restartTeam || !pending || far;
        break;
    case PHASE_GOAL_KICK:
    case PHASE_PENALTY:
    case PHASE_SHOOT_OUT: {
        // Being in the half away from the ball is enough; otherwise he must be outside the penalty
        // area at the ball's end.
        const bool otherHalf = (P.z >= 0.0f) != (B.z >= 0.0f);
        const int end = B.z >= 0.0f ? 1 : 0;
        reached = otherHalf || !FIELD_isInPenaltyAreaOf(end, P);
        break;
    }
    case PHASE_FREE_KICK:
        reached = !pending || far || restartTeam;
        break;
    default:
        break;
    }
    if (reached) {
        p->stateTicks = 0;
        p->repositioning = 0;
        return true;
    }
    if (p->stateTicks > gsd::kWalkGiveUp) p->repositioning = 0;
    Vector3 t;
    PLAYER_keepTargetOnside(p, PLAYER_formationTarget(p), &t);
    gsd::setTarget(p, t);
    if (target) *target = t;
    return false;
}

int STATE_inPlay(MatchPlayer* p) {
    const MatchState& ms = MATCH_state();
    const BallState& ball = BALL_get();
    const int phase = ms.phase;
    const MatchPlayer* owner = ball.owner;
    const bool keeperHolding = owner && (ball.flags & BALLF_HELD) != 0 &&
                               (owner->state == 16 || owner->state == 17 || owner->state == 20);
    // 2. Locomotion: back to the phase group from any other group.
    if (Animation::PlayerController* c = PLAYER_animController(p)) {
        // Any group outside the normal movement set, and any steered group, is swapped for the
        // phase group, so locomotion left over from another state does not carry on here.
        const Animation::SequenceInstanceRef& current = c->Current();
        if (current && ((current->Kind() == Animation::KIND_MOVE_GROUP &&
                         !PLAYER_isPhaseMoveGroup(current->GetSequence())) ||
                        current->Kind() == Animation::KIND_STEERED_MOVE_GROUP))
            PLAYER_switchMoveGroup(p, PLAYER_moveGroups().phase);
    }
    // 3. and 4.
    if (phase == PHASE_FREE_KICK) gsd::freeKickShuffle(p);
    // In a shoot-out a player this far from halfway is put straight on the halfway line at his own
    // x, with his target there too so that he does not walk back.
    if (phase == PHASE_SHOOT_OUT && std::fabs(p->body.position.z) > 1440.0f) {
        const Vector3 at{p->body.position.x, 0.0f, 0.0f};
        p->body.position = at;
        gsd::setTarget(p, at);
    }
    // 5.
    if (WALLPASS_isRunnerBusy(p)) return 0;
    const bool inPlay = phase == PHASE_IN_PLAY;
    // 6.
    if (inPlay && p->role != 0) {
        // The idle clip has to give way to a movement group, or he would go on standing while
        // ordered to run.
        if (gsd::playingIdleClip(p)) gsd::playPhaseGroup(p, 10.0f);
        const bool lastOpponent = ball.lastToucher && ball.lastToucher->side != p->side;
        // Closing down is its own state; until it has a handler nobody is sent into it.
        const bool canCloseDown = PLAYERSTATE_row(31).handler != nullptr;
        // A man well beyond a line comes back on first (positioning runs him back) rather than
        // chase from outside.
        const bool offPitch = FIELD_distanceBeyondLines(p->body.position) > PLAYER_OFF_PITCH_CHASE;
        if (canCloseDown && !keeperHolding && lastOpponent && !offPitch &&
            (PLAYERS_hasDefensiveTask(p) ||
             (p->controller && CONTROL_wantsChallenge(p) && PLAYER_canStartTackle(p)))) {
            return PLAYER_setState(p, 31, true, 0, 0);
        }
    }
    // 7.
    if (SituationMode* situation = SITUATION_getActive())
        if (SITUATION_takeFutureInjury(situation, p, false) > 0) INJURY_apply(2, p, 0, 1, 0, true);
    // 8. Chase.
    Vector3 P;
    float V = 0.0f;
    // A chase order outranks formation and team orders, and applies to whoever holds it, human or
    // computer.
    if (TEAM_getChaseOrder(p, &P, &V)) {
        gsd::setTarget(p, P);
        if (GEOM_groundDistance(p->body.position, P) < 96.0f || V < 7.0f)
            gsd::faceBall(p);
        else
            gsd::facePoint(p, P);
        p->body.targetSpeed = std::min(V, p->body.maxSpeed);
        p->body.speedChangeRate = 0.6f;
        return 0;
    }
    // 9. and 10.
    const bool followFormation = (p->controller && keeperHolding) || (owner && owner->state == 22);
    // Team orders go to outfield players the computer positions, including human players on
    // automatic positioning. Nobody takes them while the formation is to be followed, as when a
    // human's team faces or has a goalkeeper holding the ball.
    if (p->role != 0 && (!p->controller || CONTROL_isAutoPositioned(p)) && !followFormation &&
        inPlay) {
        gsd::takeOrders(p);
        return 0;
    }
    // 11. Outside play, and the remaining human cases.
    if (MATCH_restartPreparing()) {
        // While he is still walking, the speed is worked out after the walk has set the target,
        // because it depends on the distance to that target.
        if (!PLAYER_walkToRestartSpot(p, nullptr)) {
            PLAYER_setTargetSpeed(p, PLAYER_getPositioningSpeed(p, p->body.targetSpeed));
            return 0;
        }
    }
    Vector3 T = followFormation ? PLAYER_formationTarget(p) : p->body.moveTarget;
    if (p->controller) {
        if (phase == PHASE_KICK_OFF || phase == PHASE_GOAL_KICK || phase == PHASE_PENALTY ||
            phase == PHASE_SHOOT_OUT)
            return 0;
        if (phase != 10) {
            PLAYER_steerWithStick(p, phase == PHASE_THROW_IN);
            return 0;
        }
    } else if (phase != 10) {
        return 0;
    }
    // Reached only in phase 10, for a player no earlier case has handled.
    gsd::setTarget(p, T);
    return 0;
}

} // namespace AI
