/*
 * Runs one camera through four stages per step: a source point, a filtered point, a desired view,
 * then a moving output view, each fed by the stage before it. The Set functions only pick kinds
 * and arguments and raise a "new" flag; the work happens in Step, which clears the flags once the
 * stages have seen them. Render values travel alongside the view in `carried`, from the shared
 * globals to `publishedRender`. The small helpers in camera_stage supply pitch sizes, player and
 * ball points, and view blending.
 */
#include "pres/camera/camera_record.h"

#include "match/ball.h"
#include "match/event_bus.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "pres/camera/camera_path_data.h"
#include "pres/camera/camera_stage_support.h"
#include "pres/match_pres_services.h"
#include "system/settings_database.h"

#include <cmath>
#include <cstring>

namespace camera_record_detail {

CameraHooks gHooks{};
CameraRenderValues gRender = {-130, {-15000.0f, 5000.0f, 0.6f, 100.0f}};

void copy3(float out[3], const float in[3]) {
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
}
void set3(float out[3], float x, float y, float z) {
    out[0] = x;
    out[1] = y;
    out[2] = z;
}
void fromVector(float out[3], const Vector3& v) {
    set3(out, v.x, v.y, v.z);
}

// Eases t without clamping it, so t must already lie in 0..1; the transitions pass remaining time
// over total. For example 0.25 gives (3 - 0.5) * 0.0625 = 0.156.
float smoothstep(float t) {
    return (3.0f - 2.0f * t) * t * t;
}

// `out` may be the same object as `a` or `b`, because a field is read before it is overwritten;
// the transitions blend into `carried` this way. The pitch detail is cut toward zero: -130 and
// -101 at half weight each give -115.
void blendRender(CameraRenderValues* out, const CameraRenderValues& a, float wa,
                 const CameraRenderValues& b, float wb) {
    out->pitchDetail = int32_t(float(a.pitchDetail) * wa + float(b.pitchDetail) * wb);
    for (int k = 0; k < 4; ++k)
        out->f[k] = a.f[k] * wa + b.f[k] * wb;
}

} // namespace camera_record_detail

using namespace camera_record_detail;

CameraHooks& CAMERA_hooks() {
    return gHooks;
}
CameraRenderValues& CAMERA_renderGlobals() {
    return gRender;
}

// ---- shared helpers of the stages ----

namespace camera_stage {

float halfWidth() {
    return AI::FIELD_get().halfWidth;
}
float halfLength() {
    return AI::FIELD_get().halfLength;
}

// With slot 0 set the replay's ball is preferred, but a missing hook or a false answer falls back
// to the live ball, so `out` is filled either way.
void ballPoint(const CameraRecord& r, float out[3]) {
    if (r.slots[0] != 0 && gHooks.replayBall && gHooks.replayBall(out, nullptr)) return;
    fromVector(out, AI::BALL_get().position);
}

const AI::MatchPlayer* taker() {
    return AI::MATCH_state().restartTaker;
}

void playerPoint(const AI::MatchPlayer* player, float out[3]) {
    fromVector(out, AI::PLAYER_getPosition(player));
}

int sideDirection(int side) {
    return AI::END_attackedBy(AI::MATCH_team(side).direction);
}

const AI::MatchPlayer* playerFromHandle(int32_t handle) {
    // Slots hold a player as side * 11 + team-sheet slot, plus one (0 is none).
    if (handle <= 0 || handle > 22) return nullptr;
    // Handle 11 gives side 0, slot 10; handle 12 gives side 1, slot 0.
    const int side = (handle - 1) / 11, index = (handle - 1) % 11;
    const AI::TeamRecord& team = AI::MATCH_team(side);
    // The team-sheet slot is compared with the player's own index rather than used as an array
    // position, so the order of the players array does not matter. Null places are skipped.
    for (int i = 0; i < team.count && i < 11; ++i)
        if (team.players[i] && team.players[i]->index == index) return team.players[i];
    return nullptr;
}

// The weights are used as given, so they must add up to 1. `out` may be one of the inputs. Heading
// and pitch are not blended: callers here run ComputeAngles afterwards to derive them from the new
// eye and target.
void blendViews(CameraView* out, const CameraView& a, float wa, const CameraView& b, float wb) {
    for (int k = 0; k < 3; ++k) {
        out->eye[k] = a.eye[k] * wa + b.eye[k] * wb;
        out->target[k] = a.target[k] * wa + b.target[k] * wb;
    }
    out->lens = a.lens * wa + b.lens * wb;
    out->roll = a.roll * wa + b.roll * wb;
    out->nearPlane = a.nearPlane * wa + b.nearPlane * wb;
    out->farPlane = a.farPlane * wa + b.farPlane * wb;
}

// For an eye at height 160 or below, limits the near plane to the ground distance between the eye
// and a rectangle 160 larger than the pitch on each side. An eye 30 beyond it in x and 40 in z
// gets at most 50; one inside it has distance 0 and ends at the floor of 5.
void nearPlaneRule(CameraView* v) {
    if (v->eye[1] > 160.0f) return;
    const float dx = std::fmax(0.0f, std::fabs(v->eye[0]) - (halfWidth() + 160.0f));
    const float dz = std::fmax(0.0f, std::fabs(v->eye[2]) - (halfLength() + 160.0f));
    v->nearPlane = std::fmin(v->nearPlane, std::sqrt(dx * dx + dz * dz));
    if (v->nearPlane < 5.0f) v->nearPlane = 5.0f;
}

// The hook is told at once, while the event waits in `cutPending` until the next ComputeMotion
// fires it.
void markCut(CameraRecord* r) {
    if (gHooks.markCut) gHooks.markCut();
    r->cutPending = 1;
}

} // namespace camera_stage

using namespace camera_stage;

// ---- record ----

void CameraRecord::Reset() {
    // Zero is a working state for the stage kinds: source 0 gives the origin, filter 0 passes the
    // point through and motion 0 copies the desired view. Only fields that need another start
    // value are set below.
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    // Slots 1 and 4 are transition lengths in tenths of a second, so 50 means five seconds.
    slots[1] = 50;
    slots[4] = 50;
    slots[6] = 10;
    slots[7] = 50;
    slots[19] = 8192;
    slots[20] = 11000;
    SettingsDatabase& db = SettingsDatabase::Instance();
    const int speed = db.IsInitialised() ? db.GetIntDefault("CAM_TRANSITION_SPEED", 10) : 10;
    slots[21] = slots[22] = speed;
    carried.pitchDetail = -130;
    stiffness = 10.0f;
    published = output = desired = CameraView::Fresh();
}

void CameraRecord::Step(float dt) {
    clock += dt;
    stepLength = dt;
    // Reloaded before the stages run, so a blend made in the last step does not feed into this
    // one.
    carried = gRender;
    ComputeSource(rawPoint);
    ComputeFilter(rawPoint, filteredPoint);
    ComputeShot(shotId, &desired);
    ComputeMotion();
    publishedRender = carried;
    // Cleared only after all stages have run: the filter and the motion read their flags to decide
    // whether to snap or to glide.
    sourceNew = filterNew = shotNew = motionNew = 0;
    published = output;
}

void CameraRecord::SetTargetSource(int mode, int kind, int arg1, int arg2) {
    sourceNew = 1;
    // Source kind 15 raises this flag when it computes, so choosing the kind again makes the flag
    // wait for the next step.
    if (kind == 15) throwInFlag = 0;
    if (mode != 1 || kind != sourceKind || arg1 != sourceArgs[0] || arg2 != sourceArgs[1]) {
        sourceKind = kind;
        sourceArgs[0] = arg1;
        sourceArgs[1] = arg2;
    }
    // While slot 26 is nonzero, source kind 22 repeats its held point; clearing it makes a newly
    // set source compute a fresh one.
    slots[26] = 0;
}

void CameraRecord::SetTargetFilter(int mode, int kind, int arg1, int arg2) {
    filterNew = 1;
    if (mode != 1 || kind != filterKind || arg1 != filterArgs[0] || arg2 != filterArgs[1]) {
        filterKind = kind;
        filterArgs[0] = arg1;
        filterArgs[1] = arg2;
    }
    // Done even when mode 1 finds the same kind and arguments: a point held out of play is
    // released, and a new hold cannot begin until the point has passed through for 100 steps.
    if (kind == 4 || kind == 5) {
        filterHeld = 0;
        filterCountdown = 100;
    }
}

// Two balls are in play here: `b` may come from the replay, while `ball` is the live state. Kinds
// 16, 19, 21 and 22 start from `b`; the owner and the tests on which half the ball is in use the
// live one.
void CameraRecord::ComputeSource(float out[3]) {
    const float W = halfWidth(), L = halfLength();
    const AI::BallState& ball = AI::BALL_get();
    float b[3];
    ballPoint(*this, b);
    const AI::MatchPlayer* t = taker();
    // Kinds 4 to 7 are points 480 either side of the middle and 288 in from a goal line; 8 to 11
    // are the pitch corners. Both groups run in the order -x +z, +x +z, -x -z, +x -z, which the
    // choices in kinds 13 and 14 rely on.
    const auto corner = [&](int kind) {
        switch (kind) {
        case 4:
            set3(out, -480.0f, 0.0f, L - 288.0f);
            break;
        case 5:
            set3(out, 480.0f, 0.0f, L - 288.0f);
            break;
        case 6:
            set3(out, -480.0f, 0.0f, -(L - 288.0f));
            break;
        case 7:
            set3(out, 480.0f, 0.0f, -(L - 288.0f));
            break;
        case 8:
            set3(out, -W, 0.0f, L);
            break;
        case 9:
            set3(out, W, 0.0f, L);
            break;
        case 10:
            set3(out, -W, 0.0f, -L);
            break;
        default:
            set3(out, W, 0.0f, -L);
            break;
        }
    };
    const AI::MatchPlayer* owner = ball.owner;
    switch (sourceKind) {
    case 2:
        set3(out, 0.0f, 0.0f, L - 576.0f);
        break;
    case 3:
        set3(out, 0.0f, 0.0f, -(L - 576.0f));
        break;
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
        corner(sourceKind);
        break;
    case 12:
        set3(out, 0.0f, 0.0f, ball.position.z > 0.0f ? L - 576.0f : -(L - 576.0f));
        break;
    case 13: {
        const float* p = AI::MATCH_state().restartPoint;
        // A restart at x 30, z 500 picks kind 5, the point (480, 0, L - 288). A coordinate of
        // exactly 0 counts as the negative side.
        corner(p[2] > 0.0f ? (p[0] > 0.0f ? 5 : 4) : (p[0] > 0.0f ? 7 : 6));
        break;
    }
    case 14:
        corner(ball.position.z > 0.0f ? (ball.position.x > 0.0f ? 9 : 8)
                                      : (ball.position.x > 0.0f ? 11 : 10));
        break;
    case 15:
        fromVector(out, ball.position);
        if (t) out[2] += sideDirection(t->side) ? 144.0f : -144.0f;
        throwInFlag = 1;
        break;
    case 16:
        copy3(out, b);
        break;
    case 17:
    case 18: {
        // A loose ball keeps the view on its previous owner; with neither known the point is the
        // pitch centre.
        const AI::MatchPlayer* p = owner ? owner : ball.previousOwner;
        if (!p) {
            set3(out, 0.0f, 0.0f, 0.0f);
            break;
        }
        playerPoint(p, out);
        if (sourceKind == 17) out[1] = ball.position.y;
        break;
    }
    case 19: {
        copy3(out, b);
        // Moves the point from the ball to its owner when they are less than 320 apart on the
        // ground (320 squared is 102400), keeping the ball's height. Skipped in replays, where the
        // live owner need not match the replayed ball.
        if (owner && slots[0] == 0) {
            float o[3];
            playerPoint(owner, o);
            const float dx = o[0] - b[0], dz = o[2] - b[2];
            if (dx * dx + dz * dz < 102400.0f) {
                out[0] = o[0];
                out[2] = o[2];
            }
            // A change of owner softens the spring once, so the camera eases over to the new
            // player. The follow motion then adds 0.05 a step, taking about 152 steps to climb
            // from 2.4 back to 10.
            if (owner != followed) {
                stiffness = 2.4f;
                followed = owner;
            }
        }
        break;
    }
    case 20:
        if (!gHooks.directorLookAt || !gHooks.directorLookAt(out)) set3(out, 0.0f, 0.0f, 0.0f);
        break;
    case 21:
        copy3(out, b);
        if (t) {
            float p[3];
            playerPoint(t, p);
            out[0] = p[0];
            out[2] = p[2];
        }
        break;
    case 22:
        if (slots[26] != 0) {
            copy3(out, heldPoint);
            break;
        }
        copy3(out, b);
        if (t) {
            float p[3];
            playerPoint(t, p);
            const float dx = b[0] - p[0], dz = b[2] - p[2], d2 = dx * dx + dz * dz;
            // `m` is the ball's share of a point between taker and ball: half while they are under
            // 240 apart, all of it from 400 on. The ramp joins both ends without a jump: a squared
            // distance of 108800 gives (1 + 0.5) * 0.5 = 0.75.
            const float m = d2 < 57600.0f    ? 0.5f
                            : d2 < 160000.0f ? (1.0f + (d2 - 57600.0f) * 9.765625e-6f) * 0.5f
                                             : 1.0f;
            out[0] = (1.0f - m) * p[0] + m * b[0];
            out[2] = (1.0f - m) * p[2] + m * b[2];
        }
        copy3(heldPoint, out);
        break;
    case 23: {
        const AI::MatchPlayer* p = playerFromHandle(slots[25]);
        if (p)
            playerPoint(p, out);
        else
            set3(out, 0.0f, 0.0f, 0.0f);
        break;
    }
    default:
        set3(out, 0.0f, 0.0f, 0.0f);
        break;
    }
}

void CameraRecord::ComputeFilter(const float in[3], float out[3]) {
    const float W = halfWidth(), L = halfLength();
    // `e` is a margin outside the pitch lines; height passes through unchanged.
    const auto clampInto = [&](const float p[3], float e, float o[3]) {
        o[0] = std::fmin(std::fmax(p[0], -(W + e)), W + e);
        o[1] = p[1];
        o[2] = std::fmin(std::fmax(p[2], -(L + e)), L + e);
    };
    // Once the point and the ball are both out of the pitch the point is held where it left,
    // until the point comes back in: play can go on without a new camera event (a restart whose
    // camera is the one already running), and the camera must follow it again.
    const auto holdPoint = [&](float e, float o[3]) {
        const bool pointOut = std::fabs(in[0]) > W + e || std::fabs(in[2]) > L + e;
        if (filterHeld && !pointOut) filterHeld = 0;
        if (filterHeld) {
            copy3(o, filterHeldPoint);
            return;
        }
        const Vector3& ball = AI::BALL_get().position;
        const bool ballOut = std::fabs(ball.x) > W + e || std::fabs(ball.z) > L + e;
        // The point is stored clamped to the margin, so the camera rests on the boundary and not
        // at the spot where the point was first seen outside.
        if (filterCountdown < 1 && pointOut && ballOut) {
            clampInto(in, e, filterHeldPoint);
            filterHeld = 1;
            copy3(o, filterHeldPoint);
            return;
        }
        copy3(o, in);
        if (filterCountdown > 0) filterCountdown -= 1;
    };
    switch (filterKind) {
    case 3:
        clampInto(in, float(filterArgs[0]), out);
        break;
    case 4:
        holdPoint(float(filterArgs[0]), out);
        break;
    case 5: {
        // The argument counts units of 16, so 3 gives the same 48 as the default for 0. Filter
        // kinds 3 and 4 take theirs unscaled. The size serves both as the margin for holding and
        // as the half-width of the box.
        float e = filterArgs[0] != 0 ? float(filterArgs[0]) * 16.0f : 48.0f;
        // Filtered every tick: the override is looked up again only when the settings change.
        static CachedSettingExists overridden("CAM_OVERRIDE_BOUNDING_BOX");
        static CachedIntSetting overrideBox("CAM_OVERRIDE_BOUNDING_BOX");
        if (SettingsDatabase::Instance().IsInitialised() && overridden.Get())
            e = float(overrideBox.Get()) * 16.0f;
        float p[3];
        holdPoint(e, p);
        for (int k = 0; k < 3; ++k) {
            // The box moves only when the point pushes against its side: with centre 0 and size
            // 48, a point at 60 drags the centre to 12, and a return to 50 leaves it there. Small
            // movements therefore do not stir the camera.
            if (p[k] > boxCentre[k] + e) boxCentre[k] = p[k] - e;
            if (p[k] < boxCentre[k] - e) boxCentre[k] = p[k] + e;
            // Covers a fifth of the remaining gap per step; a newly set filter starts on the
            // centre, so it does not glide in from an old position.
            boxSmoothed[k] = filterNew ? boxCentre[k] : 0.8f * boxSmoothed[k] + 0.2f * boxCentre[k];
        }
        copy3(out, boxSmoothed);
        break;
    }
    default:
        copy3(out, in);
        break;
    }
}

// Mode 1 does nothing more when the motion is unchanged and cuts otherwise, mode 2 starts a timed
// cross-fade, mode 3 one by way of a waypoint, and other modes cut. ComputeMotion plays the
// cross-fades only under motion kinds 2 to 4, which share its follow step.
void CameraRecord::SetMotion(int mode, int kind, int arg1, int arg2) {
    motionNew = 1;
    if (kind == 1) {
        // The argument is a percentage of the gap closed per step: 25 gives 0.25, and 0 means the
        // default of 0.1.
        smoothing = arg1 != 0 ? float(arg1) * 0.01f : 0.1f;
        smoothing = std::fmin(std::fmax(smoothing, 0.001f), 1.0f);
    }
    if (kind == 3) motionSetAt = clock;
    if (kind == 3 || kind == 4) {
        swing = 0.0f;
        swingStartFacing = 0.0f; // the taker's aim angle: 0 until set plays publish it
    }
    if (kind >= 2 && kind <= 4) stiffness = 10.0f;
    // Runs before the mode 1 early return, so a repeated request also ends a transition in
    // progress.
    timedRemaining = timedTotal = twoRemaining = twoTotal = 0.0f;
    timedStart = twoStart = twoWaypoint = CameraView{};
    if (mode == 1) {
        if (kind == motionKind && arg1 == motionArgs[0] && arg2 == motionArgs[1]) return;
        motionKind = kind;
        motionArgs[0] = arg1;
        motionArgs[1] = arg2;
        markCut(this);
        return;
    }
    motionKind = kind;
    motionArgs[0] = arg1;
    motionArgs[1] = arg2;
    if (mode == 2) {
        timedTotal = timedRemaining = float(slots[1]) * 0.1f;
        timedLinear = slots[2];
        // The last output, not the last desired view, is the start, so the picture moves off from
        // where it stands.
        timedStart = output;
        timedRender = gRender;
    } else if (mode == 3) {
        twoTotal = twoRemaining = float(slots[4]) * 0.1f;
        twoLinear = slots[5];
        twoStart = output;
        twoRender = gRender;
        // Only a placeholder: the new shot's desired view is not computed until the next step, and
        // the real split needs it.
        twoSplit = 0.5f;
        twoSplitComputed = 0;
        twoWaypoint = shotFourView(this, waypointName[0] ? waypointName : nullptr);
    } else {
        markCut(this);
    }
}

void CameraRecord::ComputeMotion() {
    const float dt = stepLength;
    // The flag is cleared before the event fires, so a cut marked by a listener stays pending for
    // the next step.
    if (cutPending) {
        cutPending = 0;
        MatchEventBus::Fire(157);
    }
    // Picks the view to chase, either the desired view or a point along a running transition, then
    // moves nine spring channels toward it and rebuilds the output from them.
    const auto follow = [&]() {
        const float h = stiffness * dt;
        if (stiffness < 10.0f) stiffness += 0.05f;
        CameraView base = desired;
        if (timedRemaining > 0.0f) {
            // Runs down from 1 to 0 and is the weight of the starting view: with 1.25 of 5 seconds
            // left it is 0.25, or 0.156 once eased.
            float t = timedRemaining / timedTotal;
            if (!timedLinear) t = smoothstep(t);
            if (t < 1.0f) {
                blendViews(&base, timedStart, t, desired, 1.0f - t);
                blendRender(&carried, timedRender, t, carried, 1.0f - t);
            } else {
                base = timedStart;
                carried = timedRender;
            }
            base.ComputeAngles();
            nearPlaneRule(&base);
            timedRemaining -= dt;
        } else if (twoRemaining > 0.0f) {
            float t = twoRemaining / twoTotal;
            if (!twoLinear) t = smoothstep(t);
            if (!twoSplitComputed) {
                const auto ground = [](const CameraView& a, const CameraView& b) {
                    const float dx = a.eye[0] - b.eye[0], dz = a.eye[2] - b.eye[2];
                    return std::sqrt(dx * dx + dz * dz);
                };
                const float d1 = ground(twoWaypoint, desired), d2 = ground(twoStart, twoWaypoint);
                // The share of the transition given to the second leg, by ground distance. With
                // 300 from waypoint to goal and 100 from start to waypoint it is 0.75, so the
                // waypoint is reached when `t` falls to 0.75. It is fixed once, so a moving target
                // does not shift that moment.
                twoSplit = d1 + d2 > 0.0f ? d1 / (d1 + d2) : 0.5f;
                twoSplitComputed = 1;
            }
            const float s = twoSplit;
            if (t >= 1.0f) {
                base = twoStart;
                carried = twoRender;
            } else if (t >= s) {
                // Rescales `t` to run from 1 to 0 within the first leg: with a split of 0.75, a
                // `t` of 0.875 is halfway, 0.5. The test on `s` avoids dividing by zero when the
                // second leg takes it all.
                const float u = s < 1.0f ? (t - s) / (1.0f - s) : 1.0f;
                blendViews(&base, twoStart, u, twoWaypoint, 1.0f - u);
                blendRender(&carried, twoRender, u, carried, 1.0f - u);
            } else {
                const float u = s > 0.0f ? t / s : 0.0f;
                blendViews(&base, twoWaypoint, u, desired, 1.0f - u);
                blendRender(&carried, twoRender, u, carried, 1.0f - u);
            }
            base.ComputeAngles();
            nearPlaneRule(&base);
            twoRemaining -= dt;
        }
        // The order of these nine values is fixed by the code below, which reads the eye from 0,
        // the target from 3, and near, far and lens from 6, 7 and 8.
        const float in[9] = {base.eye[0],    base.eye[1],    base.eye[2],
                             base.target[0], base.target[1], base.target[2],
                             base.nearPlane, base.farPlane,  base.lens};
        // A newly set motion puts the springs at rest on their input. During a transition that
        // input is the old output, so no jump shows.
        if (motionNew) {
            for (int k = 0; k < 9; ++k) {
                springPosition[k] = springInput[k] = in[k];
                springVelocity[k] = springInputVelocity[k] = 0.0f;
            }
        } else if (h > 0.0f) {
            for (int k = 0; k < 9; ++k) {
                // `u` is the input's speed with its sign reversed, which lets the spring react to
                // a moving target. From rest, an input jump of 10 with `h` at 1/6 gives A = 90 and
                // B = -13.3, so the position moves about 2.1 in the first step.
                const float u = -(in[k] - springInput[k]) / h;
                springInput[k] = in[k];
                springInputVelocity[k] = u;
                float& v = springVelocity[k];
                const float d = in[k] - springPosition[k];
                const float A = 3.0f * d - u - 2.0f * v, B = (u + v - 2.0f * d) * h;
                springPosition[k] += ((A + B) * h + v) * h;
                v += (2.0f * A + 3.0f * B) * h;
            }
            for (float& v : springVelocity)
                v *= 0.9f;
        }
        for (int k = 0; k < 3; ++k) {
            output.eye[k] = springPosition[k];
            output.target[k] = springPosition[3 + k];
        }
        output.nearPlane = springPosition[6];
        output.farPlane = springPosition[7];
        output.lens = springPosition[8];
        output.roll = 0.0f;
        output.ComputeAngles();
    };

    switch (motionKind) {
    case 1:
        if (motionNew) {
            smoothed = desired;
        } else {
            // Blends onto its own last result, so the gap to the desired view shrinks by the same
            // fraction each step; a new motion starts on the desired view.
            blendViews(&smoothed, smoothed, 1.0f - smoothing, desired, smoothing);
            smoothed.ComputeAngles();
        }
        output = smoothed;
        break;
    case 2:
        follow();
        break;
    case 3:
        follow();
        // The first argument is a delay in sixtieths of a second, so 120 waits two seconds before
        // the event in the second argument is sent.
        if (clock - motionSetAt >= float(motionArgs[0]) / 60.0f) {
            // Set before the event goes out, since SetMotion reads both slots in mode 2: a
            // five-second, eased cross-fade.
            slots[1] = 50;
            slots[2] = 0;
            CAMERA_onEvent(motionArgs[1], 2);
        }
        break;
    case 4: {
        // The taker's aim is not published by the set plays yet, so the swing stays at rest.
        const float c = 0.0f;
        swing += (c - swing) * 0.04f;
        follow();
        const float a = swing * 6.2831853f;
        const float ca = std::cos(a), sa = std::sin(a);
        // Turns a point about the vertical axis through the filtered point, keeping its height and
        // distance. A quarter turn takes an offset of (100, 0) in x and z to (0, -100).
        const auto turn = [&](float p[3]) {
            const float dx = p[0] - filteredPoint[0], dz = p[2] - filteredPoint[2];
            p[0] = filteredPoint[0] + dx * ca + dz * sa;
            p[2] = filteredPoint[2] - dx * sa + dz * ca;
        };
        turn(output.eye);
        turn(output.target);
        output.ComputeAngles();
        break;
    }
    case 5:
        output = desired;
        // The shake is added to the output, which is copied afresh from the desired view, so it
        // does not build up in the view from step to step.
        if (slots[15] != 0) {
            CameraPathData* data = CameraPathData::Instance();
            if (data) {
                // Slot 16 asks for one restart: it is honoured before the shake is applied and
                // then cleared, so later steps continue the same walk.
                if (slots[16] != 0) data->RestartShake();
                data->ApplyShake(&output, float(slots[17]));
            }
            slots[16] = 0;
        }
        break;
    default:
        output = desired;
        break;
    }
}
