/*
 * Steps the ball's motion forward one tick at a time and appends each result to a ring of path
 * entries. BALL_simulate moves the position, lets BALL_stepEvents detect and resolve contacts,
 * applies the net, then ground or air losses and gravity, and stores the entry. Contacts change
 * the path's position and velocity in place, so each stage works on what the one before left
 * behind. Drag and gravity come from the ball's tuning, which the physics override replaces; one
 * flag says an override is wanted, another that it is in force.
 */
#include "match/ball_flight.h"

#include <cmath>

#include "match/ball.h"
#include "match/match_state.h"
#include "match/ball_goal.h"
#include "match/pitch.h"
#include "platform/maths.h"
#include "system/game_maths.h"
#include "system/settings_database.h"

namespace ball_flight_detail {

constexpr float kCurveFactor = 0.152587890625f; // 625 / 4096
constexpr float kSpinDecay = 0.976f;
constexpr float kHeightBand = 120.0f;

AI::BallGroundTuning gGround{};

// The numbers are kept apart from the tuning because BALL_restorePhysics overwrites the tuning and
// clears only active; while requested stays set, the override can be applied again from here.
struct Override {
    float airY, airXZ, gravity;
    bool requested, active;
};
Override gOverride{};

// A negative event slot means not seen yet, so the first step wins: -1 with step 12 gives 12, and
// a later 15 leaves 12.
int16_t setOnce(int16_t current, int step) {
    return current < 0 ? static_cast<int16_t>(step) : current;
}

} // namespace ball_flight_detail

namespace AI {

BallGroundTuning& BALL_groundTuning() {
    return ball_flight_detail::gGround;
}

void BALL_loadGroundTuning() {
    SettingsDatabase& s = SettingsDatabase::Instance();
    ball_flight_detail::gGround.bumpyMinXZ = s.GetFloat("BUMPY_GROUND_MIN_XZ_VEL");
    ball_flight_detail::gGround.bumpyMaxUp = s.GetFloat("BUMPY_GROUND_MAX_VEL_UP");
}

void BALL_applyRolling(const BallState& ball, float* vx, float* vz) {
    *vx *= ball.tuning.rollingCoeff;
    *vz *= ball.tuning.rollingCoeff;
    // Multiplying does not bring the speed to zero in useful time, while BALL_simulate tests for
    // exactly zero to mark the ball stopped, hence this cut-off at a speed of 0.1. With 0.08 on
    // both axes the squares add up to 0.0128 and the ball rolls on.
    if (std::fabs(*vx) < 0.1f && std::fabs(*vz) < 0.1f && *vx * *vx + *vz * *vz < 0.01f) {
        *vx = 0.0f;
        *vz = 0.0f;
    }
}

void BALL_applyAirAndSpin(const BallState& ball, float* vx, float* vz, float* spin) {
    *vx -= *vx * ball.tuning.airResistanceXZ;
    *vz -= *vz * ball.tuning.airResistanceXZ;
    if (std::fabs(*spin) > 1e-6f) {
        // The vz line uses the vx just updated; with the old vx each tick of curve would lengthen
        // the velocity by a factor of sqrt(1 + d * d). A spin of 1 with vz 20 adds about 3.05 to
        // vx.
        const float d = *spin * ball_flight_detail::kCurveFactor;
        *vx = *vx + d * *vz;
        *vz = *vz - d * *vx;
        *spin *= ball_flight_detail::kSpinDecay;
    } else {
        *spin = 0.0f;
    }
}

void BALL_bounceVertical(const BallState& ball, float* y, float* vy) {
    *y = 0.0f;
    const float speed = std::fabs(*vy);
    float factor;
    if (speed > ball.tuning.nlBounceDampingSpeed) {
        // With a damping of 10, a landing at 30 gives f = 0.75 and a factor of 0.5625, so the ball
        // leaves at about 16.9; harder landings keep a larger share.
        const float f = speed / (speed + ball.tuning.bounceDamping);
        factor = f * f;
    } else {
        factor = ball.tuning.lBounceDamping;
    }
    *vy = -*vy * factor;
    if (*vy < 0.05f) *vy = 0.0f;
}

void BALL_bounceHorizontal(const BallState& ball, float* vx, float* vz, float* backspin) {
    *vx *= ball.tuning.bounceCoeffXZ;
    *vz *= ball.tuning.bounceCoeffXZ;
    // Backspin is spent in one bounce: 0.25 takes a further quarter off the horizontal speed and
    // is then cleared, so later bounces lose only the coefficient.
    if (*backspin != 0.0f) {
        *vx *= 1.0f - *backspin;
        *vz *= 1.0f - *backspin;
        *backspin = 0.0f;
    }
}

// The order matters: ground and frame contacts may move the ball, and the line and area tests then
// judge the corrected position. path->step is still the number of the step in progress;
// BALL_simulate raises it afterwards.
void BALL_stepEvents(BallState* ball, BallPath* path, BallPathEntry* entry) {
    using namespace ball_flight_detail;
    const PitchGeometry& pitch = FIELD_get();
    const int step = path->step;
    Vector3& p = path->position;
    Vector3& v = path->velocity;
    const float py = path->previousPosition.y;

    // 1. Height band.
    const bool up = py < kHeightBand && kHeightBand <= p.y;
    const bool down = py > kHeightBand && kHeightBand >= p.y;
    if (up || down) {
        entry->flags |= BPF_HEIGHT_BAND;
        if (path->crossingCount < BALLPATH_LIST_SIZE)
            path->crossings[path->crossingCount++] = static_cast<int16_t>(step);
        // The count normally includes this crossing already. An ordinary arc goes up first and
        // down second, a ball launched above the band comes down first; both record the descent,
        // later arcs do not.
        if (path->crossingCount <= 2 && down) {
            ball->descentPoint = p;
            ball->descentTick = step;
        }
    }

    // 2. Ground.
    if (p.y < 0.0f) {
        BALL_bounceVertical(*ball, &p.y, &v.y);
        // y has just become 0, so the gravity term vanishes and the test is vy * vy > 4.5: a
        // rebound of 2.2 counts as a bounce (4.84), one of 2.1 does not (4.41).
        if (v.y * v.y - 2.0f * ball->tuning.gravity * p.y > 4.5f) {
            BALL_bounceHorizontal(*ball, &v.x, &v.z, &path->backspin);
            entry->flags |= BPF_BOUNCE;
            path->bounceCounter++;
            if (path->bounceCount < BALLPATH_LIST_SIZE) {
                if (path->bounceCount == 0) {
                    path->events[BPE_FIRST_BOUNCE] = static_cast<int16_t>(step);
                    if (!(ball->flags & BALLF_KEEP_BOUNCE_POINT)) {
                        ball->firstBouncePoint = {p.x, 0.0f, p.z};
                        ball->firstBounceTick = step;
                        float d[3];
                        GEOM_groundDeltaApprox(&ball->position, &ball->firstBouncePoint, d);
                        ball->firstBounceOffset = {d[1], 0.0f, d[2]};
                    }
                }
                path->bounces[path->bounceCount++] = static_cast<int16_t>(step);
            }
        } else if (path->bounceCounter == 0 && v.y != 0.0f) {
            // A first landing too weak for the test above is still flagged once, without entering
            // the bounce list or costing horizontal speed.
            entry->flags |= BPF_BOUNCE;
            path->bounceCounter++;
        }
    }

    // 3. Goal frame, nets, walls, corner flags and poles.
    BALL_frameContacts(ball, path, entry);
    path->absX = std::fabs(p.x);
    path->absZ = std::fabs(p.z);

    const float r = ball->radius;
    const float ax = path->absX, az = path->absZ;
    const float hw = pitch.halfWidth, hl = pitch.halfLength;

    // 4. Touching a line while in play.
    if (MATCH_state().phase == 9 && ((hl < az && az < hl + r) || (hw < ax && ax < hw + r)))
        entry->flags |= BPF_ON_LINE;

    // 5. Over a line.
    if (az > hl + r) {
        // The event keeps the first step over the line, while the flag is set on every such step.
        // BPF_IN_GOAL relies on BALL_frameContacts having run already, since that can record the
        // goal in this same step.
        path->events[BPE_OUT] = setOnce(path->events[BPE_OUT], step);
        entry->flags |= BPF_OUT;
        if (path->events[BPE_GOAL] >= 0) entry->flags |= BPF_IN_GOAL;
    } else if (ax > hw + r) {
        path->events[BPE_OUT] = setOnce(path->events[BPE_OUT], step);
        entry->flags |= BPF_OUT;
    }

    // 6. The stadium beyond the lines.
    if (entry->flags & BPF_OUT) BALL_stadiumContacts(ball, path, entry);

    // 7, 8. Penalty and goal areas.
    if (az > hl - pitch.penaltyAreaDepth && ax < pitch.penaltyAreaHalfWidth) {
        path->events[BPE_PENALTY_AREA] = setOnce(path->events[BPE_PENALTY_AREA], step);
        entry->flags |= BPF_PENALTY_AREA;
    }
    if (az > hl - pitch.goalAreaDepth && ax < pitch.goalAreaHalfWidth) {
        path->events[BPE_GOAL_AREA] = setOnce(path->events[BPE_GOAL_AREA], step);
        entry->flags |= BPF_GOAL_AREA;
    }

    // 9. A ball held by the net keeps touching it.
    if (path->netMode != 0 && !(entry->flags & BPF_NET_ANY)) {
        // previousStepFlags hands the net bits from one step to the next, so they last until
        // netMode returns to 0 or a new net contact replaces them.
        entry->flags |= path->previousStepFlags & BPF_NET_ANY;
        if (path->netMode == 2) entry->flags |= BPF_IN_NET;
    }
    path->previousStepFlags = entry->flags;
}

int BALL_simulate(BallState* ball, BallPath* path, int n) {
    using namespace ball_flight_detail;
    if (n > path->freeSlots) n = path->freeSlots;
    const BallGroundTuning& ground = gGround;
    for (int i = 0; i < n; ++i) {
        // 1. Next slot.
        path->writeIndex = path->writeIndex + 1 == BALLPATH_SIZE ? 0 : path->writeIndex + 1;
        BallPathEntry* entry = &path->ring[path->writeIndex];
        entry->flags = 0;
        Vector3& p = path->position;
        Vector3& v = path->velocity;
        if ((p.y > 0.0f || v.y != 0.0f) && (path->previousStepFlags & BPF_HOP))
            entry->flags |= BPF_HOP;

        // 2, 3. Move.
        path->previousPosition = p;
        p.x += v.x;
        p.y += v.y;
        p.z += v.z;
        path->absX = std::fabs(p.x);
        path->absZ = std::fabs(p.z);
        path->absPrevX = std::fabs(path->previousPosition.x);
        path->absPrevZ = std::fabs(path->previousPosition.z);

        // 4. Contacts and events.
        BALL_stepEvents(ball, path, entry);
        // Taken after the contacts and before net and gravity: an apex is a step that passes this
        // point rising and ends not rising. The ground branch zeroes it, so settling is no apex.
        float vyBefore = v.y;

        // 5. The net holds or releases the ball.
        if (path->netMode == 2) {
            BALL_netMotion(ball, path);
        } else if (path->netMode == 1) {
            if (--path->netCountdown <= 0) {
                path->netCountdown = 0;
                path->netMode = 0;
                path->netContactKind = 0;
            }
        }

        if (p.y <= 0.0f && std::fabs(v.y) <= 0.1f) {
            // 6. On the ground. The ground carries the ball: a rebound too weak to lift it
            // clear (|vy| <= 0.1) is spent here, otherwise a ball at rest would keep hopping by
            // a rebound that one tick of gravity renews for ever.
            entry->flags |= BPF_ON_GROUND;
            p.y = 0.0f;
            v.y = 0.0f;
            vyBefore = 0.0f;
            if (v.x == 0.0f && v.z == 0.0f) {
                entry->flags |= BPF_STOPPED;
                path->events[BPE_STOP] = setOnce(path->events[BPE_STOP], path->step);
                if (path->netMode == 0) path->atRest = 1;
            } else {
                path->events[BPE_ROLL_START] = setOnce(path->events[BPE_ROLL_START], path->step);
                BALL_applyRolling(*ball, &v.x, &v.z);
                // The threshold uses the sum of both components, the hop the true speed.
                // Velocities of 6 and 8 give a sum of 14, a speed of 10 and a hop of 3.33 unless
                // bumpyMaxUp is lower.
                if (std::fabs(v.x) + std::fabs(v.z) > ground.bumpyMinXZ) {
                    float hop = std::sqrt(v.x * v.x + v.z * v.z) / 3.0f;
                    if (hop > ground.bumpyMaxUp) hop = ground.bumpyMaxUp;
                    v.y = hop;
                    if (hop > 0.0f) entry->flags |= BPF_HOP_START | BPF_HOP;
                }
            }
        } else {
            // 8. In the air.
            const float g = ball->tuning.gravity;
            // With gravity negative, the left side is the squared speed the ball would land with
            // if there were no drag. For a gravity of -0.5, y 1 and vy 2 it is 5; with bumpyMaxUp
            // 2 the limit is 8, so rolling loss replaces drag and curve.
            if (v.y * v.y - 2.0f * g * p.y < 2.0f * ground.bumpyMaxUp * ground.bumpyMaxUp) {
                // A low hop: it would land no higher than a bumpy-ground hop.
                entry->flags |= BPF_ON_GROUND;
                BALL_applyRolling(*ball, &v.x, &v.z);
                path->spin = 0.0f;
            } else {
                BALL_applyAirAndSpin(*ball, &v.x, &v.z, &path->spin);
            }
            // 9. Gravity.
            v.y = v.y - ball->tuning.airResistanceY * v.y + g;
        }

        // 10. Falling and the tops of arcs.
        if (v.y <= 0.0f) {
            entry->flags |= BPF_FALLING;
            if (vyBefore > 0.0f) {
                entry->flags |= BPF_APEX;
                if (path->apexCount < BALLPATH_LIST_SIZE) {
                    path->apexes[path->apexCount++] = static_cast<int16_t>(path->step);
                    if (path->apexCount == 1) ball->apexHeight = p.y;
                }
            }
        }

        // 11. Store the entry.
        entry->x = p.x;
        entry->y = p.y;
        entry->z = p.z;
        path->freeSlots--;
        path->ahead++;
        path->step++;
        path->previousStepFlags = entry->flags;

        // 12. First collision or net event; a mid-flight re-aim no longer applies.
        if (entry->flags & 0xfff000u) {
            // path->step has already moved on: a post struck in step 40 has 40 in its frame event
            // and 41 here.
            if (path->firstEventStep < 0) path->firstEventStep = path->step;
            ball->reAim.active = 0;
        }
        // 13. A special kick flies with its own physics only until its first event.
        if (gOverride.active && (entry->flags & 0xfff040u)) BALL_restorePhysics();
        // 14. The bounce of a flight armed for a re-aim: from here the ball is sent on to the
        // target so that it arrives at the planned step; the record is then spent.
        if ((entry->flags & BPF_BOUNCE) && ball->reAim.active &&
            ball->reAim.flightSerial == ball->flightSerial && ball->reAim.targetStep > path->step) {
            // Counting starts at the following step: a bounce in step 59 with the target at step
            // 100 leaves 40. If the call returns false the ball keeps its own velocity, and the
            // record is cleared all the same.
            Vector3 aimed;
            if (BALL_reAimAfterBounce(p, ball->reAim.targetStep - path->step, &aimed)) v = aimed;
            ball->reAim.active = 0;
        }
    }
    return path->writeIndex;
}

// Writes the numbers to the tuning and keeps a copy for a later re-application. The closed-form
// constants are recomputed with them, or solved launches would assume other physics than the
// flight uses; a rolling factor of 0.98 is passed as a loss of 0.02.
void BALL_setPhysicsOverride(float airResistanceY, float airResistanceXZ, float gravity) {
    using namespace ball_flight_detail;
    BallState& ball = BALL_get();
    ball.tuning.airResistanceY = airResistanceY;
    ball.tuning.airResistanceXZ = airResistanceXZ;
    ball.tuning.gravity = gravity;
    gOverride.airY = airResistanceY;
    gOverride.airXZ = airResistanceXZ;
    gOverride.gravity = gravity;
    BALL_computeFlightConstants(airResistanceY, gravity, 1.0f - ball.tuning.rollingCoeff);
    gOverride.requested = true;
    gOverride.active = true;
}

// Leaves requested alone, so a flight that loses its override at an event does not cancel it for
// the next launch.
void BALL_restorePhysics() {
    using namespace ball_flight_detail;
    BallState& ball = BALL_get();
    SettingsDatabase& s = SettingsDatabase::Instance();
    ball.tuning.airResistanceXZ = s.GetFloat("BALL_AIR_RESISTANCE_XZ");
    ball.tuning.airResistanceY = s.GetFloat("BALL_AIR_RESISTANCE_Y");
    ball.tuning.gravity = s.GetFloat("BALL_GRAVITY");
    BALL_computeFlightConstants(ball.tuning.airResistanceY, ball.tuning.gravity,
                                1.0f - ball.tuning.rollingCoeff);
    gOverride.active = false;
}

// Only withdraws the request; the tuning stays overridden until an event in the flight or the next
// reconciliation restores it.
void BALL_clearPhysicsOverride() {
    ball_flight_detail::gOverride.requested = false;
}

void BALL_reconcilePhysicsOverride() {
    using namespace ball_flight_detail;
    if (!gOverride.requested && gOverride.active)
        BALL_restorePhysics();
    else if (gOverride.requested && !gOverride.active)
        BALL_setPhysicsOverride(gOverride.airY, gOverride.airXZ, gOverride.gravity);
}

bool BALL_isPhysicsOverrideRequested() {
    return ball_flight_detail::gOverride.requested;
}

bool BALL_isPhysicsOverrideActive() {
    return ball_flight_detail::gOverride.active;
}

// Forgets the override without putting the tuning back, unlike BALL_restorePhysics; overridden
// values stay in the tuning until it is loaded again.
void BALL_resetPhysicsOverride() {
    ball_flight_detail::gOverride = {};
}

} // namespace AI
