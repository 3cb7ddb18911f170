// The shots: from the filtered point to the desired view, mostly by evaluating named camera
// paths, mirrored or cross-faded by the attacking direction or the half the point is in; the
// rest are fixed set-ups for replays, the close-up, the orbit, the scripted-sequence camera and
// the attract orbit. The height and zoom options adjust the open-play shots afterwards.
#include "gamedb/team_sheet.h"
#include "match/ball.h"
#include "match/controller_record.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "pres/camera/camera_path_data.h"
#include "pres/camera/camera_record.h"
#include "pres/camera/camera_stage_support.h"
#include "pres/camera_control.h"

#include <cmath>

namespace camera_shots_detail {

using namespace camera_stage;

constexpr float kShotPi = 3.14159265358979f;
// One turn is 65536 units, so this is 2 pi / 65536: 16384 units give about 1.5708. The factor
// 10430.378 used further down is its inverse.
constexpr float kShotTurnToRadians = 9.58738e-5f;

float degrees(float d) {
    return d * kShotPi / 180.0f;
}

// A path's view and render values at a point, mirrored end to end on request.
struct PathView {
    CameraView view;
    CameraRenderValues render;
};

// Mirroring lets one path serve both ends: the path is evaluated at the point with z negated, then
// the result is reflected back. A point at z = 1000 is looked up at -1000, and an eye found at z =
// -500 comes out at 500. Without path data the current desired view is returned, so the picture
// holds.
PathView evaluatePath(const CameraRecord& r, const char* name, const float point[3], bool mirror) {
    PathView out{};
    // Starting from the carried values means a name that is not found leaves the render settings
    // as they were.
    out.render = r.carried;
    CameraPathData* data = CameraPathData::Instance();
    if (!data) {
        out.view = r.desired;
        return out;
    }
    const int index = data->Find(name);
    const float p[3] = {point[0], point[1], mirror ? -point[2] : point[2]};
    out.view = *data->Evaluate(index, p);
    if (index >= 0) {
        out.render.pitchDetail = data->RenderInt(index);
        data->RenderFloats(index, &out.render.f[0], &out.render.f[1], &out.render.f[2],
                           &out.render.f[3]);
    }
    // A reflection reverses the sense of tilt, hence the negated roll. The angles are recomputed
    // because eye and target have moved.
    if (mirror) {
        out.view.eye[2] = -out.view.eye[2];
        out.view.target[2] = -out.view.target[2];
        out.view.roll = -out.view.roll;
        out.view.ComputeAngles();
    }
    return out;
}

// a x (1 - w) + b x w, views and render values.
PathView mix(const PathView& a, const PathView& b, float w) {
    // The ends return an input untouched, which also clamps weights outside 0 to 1.
    if (w <= 0.0f) return a;
    if (w >= 1.0f) return b;
    PathView out = a;
    blendViews(&out.view, a.view, 1.0f - w, b.view, w);
    out.view.ComputeAngles();
    // The cast drops the fraction: 10 and 15 at weight 0.5 give 12.
    out.render.pitchDetail =
        int32_t(float(a.render.pitchDetail) * (1.0f - w) + float(b.render.pitchDetail) * w);
    for (int k = 0; k < 4; ++k)
        out.render.f[k] = a.render.f[k] * (1.0f - w) + b.render.f[k] * w;
    return out;
}

// The side in possession attacks toward +z (1) or not; the last toucher's side when nobody owns
// the ball; the replay's owner while slot 0 asks for the replay.
int attackDirection(const CameraRecord& r, int fallback) {
    const CameraHooks& hooks = CAMERA_hooks();
    // Once the replay hook is present, a failed call or a negative side gives the fallback and the
    // live ball is not consulted. Callers pass their current flag as fallback, so the direction
    // holds until somebody is known to have the ball.
    if (r.slots[0] != 0 && hooks.replayBall) {
        float ball[3];
        int side = -1;
        if (hooks.replayBall(ball, &side) && side >= 0) return sideDirection(side);
        return fallback;
    }
    const AI::BallState& ball = AI::BALL_get();
    const AI::MatchPlayer* p = ball.owner ? ball.owner : ball.lastTouch;
    return p ? sideDirection(p->side) : fallback;
}

// Sign of the goal end that the replay shots build on; a missing hook counts as -1.
float directorSign() {
    const CameraHooks& hooks = CAMERA_hooks();
    return hooks.directorDirection && hooks.directorDirection() ? 1.0f : -1.0f;
}
int directorLookAtMode() {
    const CameraHooks& hooks = CAMERA_hooks();
    return hooks.directorLookAtMode ? hooks.directorLookAtMode() : 0;
}
void directorLookAt(float out[3]) {
    const CameraHooks& hooks = CAMERA_hooks();
    // Failure writes the origin, so callers can use the point without checking.
    if (!hooks.directorLookAt || !hooks.directorLookAt(out)) out[0] = out[1] = out[2] = 0.0f;
}

// The first human controller of side 0 holds logical button 13.
bool holdsButton13() {
    const AI::TeamRecord& team = AI::MATCH_team(0);
    for (int i = 0; i < team.count && i < 11; ++i) {
        const AI::MatchPlayer* p = team.players[i];
        // The search ends at the first controlled player even if the button is up; later
        // controllers are not looked at.
        if (p && p->controller) return (p->controller->logicalButtons & (1u << 13)) != 0;
    }
    return false;
}

// The taker must not be null. No sheet, a side outside 0 and 1 or no entry counts as right-footed.
bool takerLeftFooted(const AI::MatchPlayer* t) {
    TeamSheet* sheet = TEAMSHEET_get();
    if (!sheet || t->side < 0 || t->side > 1) return false;
    const TeamSheetPlayer* entry = sheet->teams[t->side].getPlayerSlot(t->index);
    return entry && entry->leftFooted;
}

// Takes the lens in degrees and stores radians. The clip planes are not touched, so the defaults
// from ComputeShot stay in force.
void setEyeTarget(CameraView* v, float ex, float ey, float ez, float tx, float ty, float tz,
                  float lensDegrees) {
    v->eye[0] = ex;
    v->eye[1] = ey;
    v->eye[2] = ez;
    v->target[0] = tx;
    v->target[1] = ty;
    v->target[2] = tz;
    v->lens = degrees(lensDegrees);
    v->roll = 0.0f;
    v->ComputeAngles();
}

// The render values go to the record, where the next evaluatePath starts from them.
void apply(CameraRecord* r, CameraView* view, const PathView& p) {
    *view = p.view;
    r->carried = p.render;
}

// Shot 10: path 1 held, then a smoothstep cross-fade to path 2.
PathView crossFade(CameraRecord* r, const float point[3]) {
    // With slots 6 and 7 at 5 and 25 the hold is 0.5 and the fade 2.5. At t = 1.125 the linear
    // part is 0.25 and the smoothed weight 2.5 x 0.0625 = 0.156; at t = 1.75 both are 0.5.
    const float t = r->clock - r->shot10Start;
    const float h = float(r->slots[6]) * 0.1f, c = float(r->slots[7]) * 0.1f;
    float o = 0.0f;
    // A fade of 0 becomes a cut at the end of the hold, which also avoids dividing by zero.
    if (t >= h) o = c > 0.0f ? std::fmin(1.0f, (t - h) / c) : 1.0f;
    const float w = (3.0f - 2.0f * o) * o * o;
    const PathView a = evaluatePath(*r, r->names[0], point, false);
    if (w <= 0.0f) return a;
    return mix(a, evaluatePath(*r, r->names[1], point, false), w);
}

// Shot 31: the throw-in seen from behind the taker; m mirrors it across the pitch.
void throwInShot(CameraRecord* r, const float F[3], bool m, CameraView* view) {
    const AI::MatchPlayer* t = taker();
    // Both early returns leave the view as it was passed in.
    if (!t) return;
    if (AI::MATCH_state().phase != AI::PHASE_THROW_IN && r->throwInFlag) return;
    float T[3];
    playerPoint(t, T);
    // The caller has already negated the point's x and will negate the resulting eye and target x,
    // so the taker and the restart point must be flipped to match.
    if (m) T[0] = -T[0];
    const bool side = sideDirection(t->side) == 1;
    // Turns the point about the taker by 0.2 radians in the ground plane, the sense depending on
    // the attacking direction. The turned point becomes the camera target.
    const float a = side ? 0.2f : -0.2f;
    const float sa = std::sin(a), ca = std::cos(a);
    const float Rx = (F[2] - T[2]) * sa + (F[0] - T[0]) * ca + T[0];
    const float Rz = (F[2] - T[2]) * ca + T[2] - (F[0] - T[0]) * sa;
    float g = AI::MATCH_state().restartPoint[0];
    if (m) g = -g;
    const int n = r->throwInFrames > 0 ? r->throwInFrames : 1;
    // Eases from 1 to 0 over n calls, not over time: with 80 frames, call 41 has w = 0.5. The
    // counter stops at n, so the shot then stays settled, and the minimum of 1 prevents a division
    // by zero.
    const float w = 1.0f - float(r->throwInCounter) / float(n);
    if (r->throwInCounter < n) r->throwInCounter += 1;
    float dz = Rz - T[2];
    if (side) dz = -dz;
    const float gx = g - T[0], rz = Rz - T[2];
    // The floor keeps the root away from zero when the turned point and the restart line both
    // coincide with the taker.
    const float q = 1.0f / std::sqrt(std::fmax(gx * gx + rz * rz, 1e-6f));
    float ang = q * dz * kShotPi * 0.5f;
    // Negative angles keep the camera 120 from the taker. Others stretch that to at most 136 and
    // are then cut to 0.6, which limits the swing to about 54 degrees.
    const float dist = std::fabs(dz) * q * (ang >= 0.0f ? 16.0f : 0.0f) + 120.0f;
    if (ang > 0.0f) ang *= 0.6f;
    view->target[0] = Rx;
    view->target[1] = 88.0f;
    view->target[2] = Rz;
    // As w falls from 1 to 0 the eye slides 24 units in x and 24 in z and rises from 78.4 to 86.4.
    view->eye[0] = std::cos(ang) * dist + T[0] + 24.0f * w;
    view->eye[2] = side ? T[2] + std::sin(ang) * dist + (24.0f * w - 24.0f)
                        : T[2] - std::sin(ang) * dist + (24.0f * w + 24.0f);
    view->eye[1] = 86.4f - 8.0f * w;
    view->lens = degrees(52.0f);
    view->roll = 0.0f;
    view->ComputeAngles();
    r->carried.pitchDetail = -120;
}

// Draws the target and lens toward the focus by closeUpWeight and leaves the eye where the
// incoming view has it. ApplyCameraShot must have reset the weight, counter and saved render
// values first.
void closeUp(CameraRecord* r, CameraView* view) {
    const int mode = r->slots[8];
    float width = 400.0f, focusHeight = 80.0f;
    bool boneFocus = false;
    if (mode == 5 || mode == 2 || mode == 6 || mode == 10) {
        // These modes jump straight to full weight, so the first call marks a cut; the others ease
        // in by a small step per call.
        r->closeUpWeight = 1.0f;
        width = mode == 5 ? 128.0f : 112.0f;
        boneFocus = true;
        if (r->closeUpCounter == 0) markCut(r);
    } else if (mode == 0) {
        if (r->closeUpWeight < 1.0f) r->closeUpWeight += 0.006f;
        width = 560.0f;
    } else if (r->closeUpWeight < 1.0f) {
        r->closeUpWeight += 0.003f;
    }
    const float w = std::fmin(r->closeUpWeight, 1.0f);
    float focus[3] = {r->focusPosition[0], r->focusPosition[1], r->focusPosition[2]};
    if (r->focusIsPlayer && r->focusPlayer) {
        playerPoint(r->focusPlayer, focus);
        // Bones are not published by the animation yet: the chest height stands in for them.
        focus[1] = boneFocus ? 112.0f : focusHeight;
        if (boneFocus && mode != 5) {
            // The second half tightens the frame. With 60 frames, counter 45 takes off 24 x 15 /
            // 30 = 12, so a width of 112 becomes 100.
            const int n = r->closeUpCounter, half = r->closeUpFrames / 2;
            if (n > half && half > 0) width -= 24.0f * float(n - half) / float(half);
        }
    }
    for (int k = 0; k < 3; ++k)
        view->target[k] = focus[k] * w + view->target[k] * (1.0f - w);
    const float dx = view->target[0] - view->eye[0], dy = view->target[1] - view->eye[1],
                dz = view->target[2] - view->eye[2];
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (distance > 0.0f)
        view->lens = view->lens * (1.0f - w) + 2.0f * std::atan((width * 0.5f) / distance) * w;
    view->nearPlane = std::fmin(r->output.nearPlane, distance - 80.0f);
    view->farPlane = r->output.farPlane;
    // Blends from the values saved when the shot was applied. Starting from the carried ones would
    // compound the change on each call.
    r->carried.pitchDetail = int32_t(float(r->closeUpSaved.pitchDetail) * (1.0f - w) - 190.0f * w);
    for (int k = 0; k < 4; ++k)
        r->carried.f[k] = r->closeUpSaved.f[k];
    view->ComputeAngles();
    if (CameraPathData* data = CameraPathData::Instance()) {
        if (r->motionNew) data->RestartShake();
        data->ApplyShake(view, 2.0f);
    }
    // Tested before the increment, so a 60-frame close-up reports done on its 61st call. The shot
    // keeps running after that.
    if (r->closeUpCounter >= r->closeUpFrames || r->closeUpCounter > 599) r->closeUpDone = 1;
    r->closeUpCounter += 1;
}

// Applies the two options to a finished view, for events 0, 2, 3 and 32 only. The value 5 is
// neutral for both.
void heightAndZoom(CameraRecord* r, CameraView* v) {
    const int event = r->lastEvent;
    if (event != 0 && event != 2 && event != 3 && event != 32) return;
    if (CAMERA_getHeight() < 0) return; // no manager: no options
    bool changed = false;
    const float h = float(CAMERA_getHeight() - 5);
    if (std::fabs(h) > 0.0001f) {
        // Height 10 raises eye and target by 5 / 7 x 0.08, about 5.7 percent of their own height.
        v->eye[1] += v->eye[1] * (1.0f / 7.0f) * h * 0.2f * 0.4f;
        v->target[1] += v->target[1] * (1.0f / 7.0f) * h * 0.2f * 0.4f;
        changed = true;
    }
    const float z = float(CAMERA_getZoom() - 5);
    if (std::fabs(z) > 0.0001f && event != 3) {
        // Zoom 10 gives w = -1, which narrows the lens by 10 percent and moves the target 40
        // percent of the way to the filtered point. Zoom 0 gives w = 1 and only widens the lens.
        const float w = -0.2f * z;
        v->lens += v->lens * 0.25f * w * 0.4f;
        if (w < 0.0f) {
            const float* F = r->filteredPoint;
            const int axis = r->scheme == 2 ? 0 : 2;
            // Shifts the eye by the same amount as the target along one axis. It must come before
            // the loop, which changes the target this reads.
            if (r->scheme != 1) v->eye[axis] -= (F[axis] - v->target[axis]) * w * 0.4f;
            for (int k = 0; k < 3; ++k)
                v->target[k] -= (F[k] - v->target[k]) * w * 0.4f;
            changed = true;
        }
    }
    if (changed) v->ComputeAngles();
}

} // namespace camera_shots_detail

using namespace camera_shots_detail;

// The blend of shot 4 for a path of the caller's choice. It reads attackWeight without moving it
// and drops the render values.
CameraView camera_stage::shotFourView(CameraRecord* r, const char* name) {
    const float* F = r->filteredPoint;
    const PathView direct = evaluatePath(*r, name, F, false);
    const float w = r->attackWeight;
    if (w >= 1.0f) return direct.view;
    return mix(evaluatePath(*r, name, F, true), direct, w).view;
}

// Prepares the state a shot needs, then records the shot and its names. The preparation comes
// first because shot 10 compares against the shot that was active before.
void ApplyCameraShot(CameraRecord* r, int mode, int shot, const char* name1, const char* name2) {
    if (!r) return;
    // Makes the weights in ComputeShot jump to their end value instead of gliding from the
    // previous shot's.
    r->shotNew = 1;
    switch (shot) {
    case 3:
    case 4:
        r->attackFlag = attackDirection(*r, r->attackFlag);
        r->attackWeight = r->attackFlag == 1 ? 1.0f : 0.0f;
        break;
    case 8:
    case 11:
        r->shot10Start = r->clock;
        break;
    case 10:
        // A repeated request during the goal kick keeps the old start time, so the running
        // cross-fade does not begin again.
        if (!(r->shotId == 10 && AI::MATCH_state().phase == AI::PHASE_GOAL_KICK))
            r->shot10Start = r->clock;
        break;
    case 12:
        r->shot12Weight = std::fmin(std::fmax(float(r->slots[24]) * 0.001f, 0.0f), 1.0f);
        break;
    case 13:
        // Clears the latches so that shot 13 picks its end afresh and releases a frozen view.
        r->goalEndComputed = r->goalEndFlag = r->goalEndFrozen = 0;
        break;
    case 14: {
        // Remapped in this local copy only; closeUp reads the raw slot, where 10 still selects the
        // tight framing.
        int focusMode = r->slots[8];
        if (focusMode == 10)
            focusMode = 3;
        else if (focusMode == 11)
            focusMode = 4;
        else if (focusMode > 9)
            focusMode = 2;
        const AI::BallState& ball = AI::BALL_get();
        r->focusPlayer = nullptr;
        r->focusIsPlayer = 0;
        if (focusMode == 2) {
            // The last toucher comes before the owner here, the reverse of attackDirection.
            r->focusPlayer = ball.lastTouch ? ball.lastTouch
                             : ball.owner   ? ball.owner
                                            : ball.previousOwner;
        } else if (focusMode == 7) {
            r->focusPlayer = playerFromHandle(r->slots[10]);
        } else if (focusMode == 1) {
            r->focusPlayer = AI::MATCH_team(0).goalkeeper;
        }
        // Focus modes 3-6 name incident and star players that the match does not publish yet:
        // they film the position as mode 0 does.
        r->focusIsPlayer = r->focusPlayer ? 1 : 0;
        r->closeUpWeight = 0.0f;
        r->closeUpFrames = r->focusIsPlayer ? 60 : 15;
        r->closeUpCounter = 0;
        r->closeUpDone = 0;
        r->closeUpSaved = CAMERA_renderGlobals();
        break;
    }
    case 15:
        // Radians to 65536 units a turn, taken from the published view so that shot 15 starts from
        // the camera's present angles.
        r->slots[18] = int32_t((r->published.heading + kShotPi) * 10430.378f);
        r->slots[19] = int32_t(-r->published.pitch * 10430.378f);
        break;
    case 23:
    case 25:
    case 27:
    case 28: {
        float p[3];
        directorLookAt(p);
        // Decided once, when the shot is applied, so the camera does not change sides if the point
        // crosses the centre later.
        r->replaySide = p[0] < 0.0f ? 1 : 0;
        break;
    }
    case 30: {
        float p[3];
        directorLookAt(p);
        // Starts the orbit at the bearing the camera already has around the point. ComputeShot
        // uses the same convention, cosine for x and sine for z.
        const float a = std::atan2(r->output.eye[2] - p[2], r->output.eye[0] - p[0]);
        r->rotation = int32_t(a / (2.0f * kShotPi) * 65536.0f);
        break;
    }
    case 33:
        r->attractAngle = kShotPi * 0.5f;
        break;
    default:
        break;
    }
    // Mode 1 returns before the throw-in reset below, so a running ease continues. Names are
    // compared by address, not by text.
    if (mode == 1) {
        if (shot != r->shotId || name1 != r->names[0] || name2 != r->names[1]) {
            r->shotId = shot;
            r->names[0] = name1;
            r->names[1] = name2;
        }
        return;
    }
    r->shotId = shot;
    r->names[0] = name1;
    r->names[1] = name2;
    if (shot == 31 || shot == 32) {
        r->throwInFrames = 80;
        r->throwInCounter = 0;
    }
}

// Writes the view for one call of the given shot. Several cases advance counters or weights by a
// fixed step per call, so calling it twice in a frame would speed them up.
void CameraRecord::ComputeShot(int shot, CameraView* view) {
    const float* F = filteredPoint;
    const float W = halfWidth(), L = halfLength();
    view->nearPlane = 25.0f;
    view->farPlane = 25000.0f;
    bool adjust = true;
    const auto moveWeight = [&](float* w, bool up, int slot) {
        // The slot holds thousandths per call: 20 moves the weight by 0.02, a full change in 50
        // calls.
        const float rate = float(slots[slot]) * 0.001f;
        if (shotNew)
            *w = up ? 1.0f : 0.0f;
        else if (up)
            *w = std::fmin(*w + rate, 1.0f);
        else
            *w = std::fmax(*w - rate, 0.0f);
    };
    // Has to run after apply(), which replaces the whole view including the lens.
    const auto throwInLens = [&]() {
        if (AI::MATCH_state().phase == AI::PHASE_THROW_IN && scheme != 1 && scheme != 5 &&
            scheme != 7 && scheme != 8)
            view->lens = degrees(45.0f);
    };
    switch (shot) {
    case 1:
        setEyeTarget(view, F[0], AI::FIELD_get().width / 3.0f, F[2], F[0], F[1], F[2], 22.5f);
        break;
    case 2:
        apply(this, view, evaluatePath(*this, names[0], F, false));
        break;
    case 3:
        attackFlag = attackDirection(*this, attackFlag);
        moveWeight(&attackWeight, attackFlag == 1, 21);
        // Weight 1, attacking toward +z, shows the first name; weight 0 shows the second.
        apply(this, view,
              mix(evaluatePath(*this, names[1], F, false), evaluatePath(*this, names[0], F, false),
                  attackWeight));
        break;
    case 4:
        attackFlag = attackDirection(*this, attackFlag);
        moveWeight(&attackWeight, attackFlag == 1, 21);
        // As shot 3, but the other direction is the same path mirrored, so one name is enough.
        apply(this, view,
              mix(evaluatePath(*this, names[0], F, true), evaluatePath(*this, names[0], F, false),
                  attackWeight));
        throwInLens();
        break;
    case 5: {
        // The taker's side sets the direction and there is no blend; without a taker the last flag
        // stands.
        if (const AI::MatchPlayer* t = taker()) attackFlag = sideDirection(t->side);
        apply(this, view, evaluatePath(*this, names[0], F, attackFlag != 1));
        throwInLens();
        break;
    }
    case 6:
        moveWeight(&halfWeight, F[2] >= 0.0f, 22);
        apply(this, view,
              mix(evaluatePath(*this, names[1], F, false), evaluatePath(*this, names[0], F, false),
                  halfWeight));
        break;
    case 7:
        // The opposite sense to shot 6: the path is used directly for z at or below 0 and mirrored
        // above it.
        moveWeight(&halfWeight, F[2] <= 0.0f, 22);
        apply(this, view,
              mix(evaluatePath(*this, names[0], F, true), evaluatePath(*this, names[0], F, false),
                  halfWeight));
        break;
    case 8: {
        const bool flip = F[2] <= 0.0f;
        // Folds the point into the positive half before the cross-fade; eye and target are then
        // reflected back.
        const float p[3] = {F[0], F[1], flip ? -F[2] : F[2]};
        apply(this, view, crossFade(this, p));
        if (flip) {
            view->eye[2] = -view->eye[2];
            view->target[2] = -view->target[2];
            view->ComputeAngles();
        }
        break;
    }
    case 9: {
        const AI::MatchPlayer* t = taker();
        // Nothing was computed here, so the height and zoom options must not be applied to the
        // view either.
        if (!t) {
            adjust = false;
            break;
        }
        const char* name = takerLeftFooted(t) ? names[1] : names[0];
        const bool flip = sideDirection(t->side) == 1;
        // Negating both x and z is a half turn about the centre, not a reflection, so right-footed
        // and left-footed paths keep their meaning.
        const float p[3] = {flip ? -F[0] : F[0], F[1], flip ? -F[2] : F[2]};
        apply(this, view, evaluatePath(*this, name, p, false));
        if (flip) {
            view->eye[0] = -view->eye[0];
            view->eye[2] = -view->eye[2];
            view->target[0] = -view->target[0];
            view->target[2] = -view->target[2];
            view->ComputeAngles();
        }
        break;
    }
    case 10:
        apply(this, view, crossFade(this, F));
        break;
    case 11:
        apply(this, view, crossFade(this, F));
        // Only the target is turned about the centre for the other direction; the eye stays on the
        // path.
        if (attackFlag != 1) {
            view->target[0] = -view->target[0];
            view->target[2] = -view->target[2];
            view->ComputeAngles();
        }
        break;
    case 12: {
        // With the ball within 224 of a sideline the weight drops to 0, the first path, at once.
        // Elsewhere it follows slot 24 by at most 0.01 per call.
        if (std::fabs(AI::BALL_get().position.x) >= W - 224.0f) {
            shot12Weight = 0.0f;
        } else {
            const float goal = float(slots[24]) * 0.001f;
            shot12Weight += std::fmax(-0.01f, std::fmin(0.01f, goal - shot12Weight));
            shot12Weight = std::fmin(std::fmax(shot12Weight, 0.0f), 1.0f);
        }
        apply(this, view,
              mix(evaluatePath(*this, names[0], F, false), evaluatePath(*this, names[1], F, false),
                  shot12Weight));
        break;
    }
    case 13: {
        if (goalEndFrozen) {
            *view = goalEndView;
            break;
        }
        // The end is latched on the first call, so a later change of the director's direction does
        // not flip the shot.
        if (!goalEndComputed) {
            goalEndFlag = directorSign() > 0.0f ? 1 : 0;
            goalEndComputed = 1;
        }
        apply(this, view, evaluatePath(*this, names[0], F, goalEndFlag != 1));
        if (F[1] > 80.0f) {
            // The target rises by 0.6 of the height above 80: a point at 180 lifts it by 60.
            view->target[1] += (F[1] - 80.0f) * 0.6f;
            view->ComputeAngles();
        }
        float pitch = std::fmod(view->pitch, 2.0f * kShotPi);
        if (pitch < 0.0f) pitch += 2.0f * kShotPi;
        // After wrapping to one turn, the window is 0.15 either side of 4.712389, three quarters
        // of a turn. The view is stored before heightAndZoom runs, so the options are not
        // compounded on later calls.
        if (pitch > 4.562389f && pitch < 4.862389f) {
            goalEndFrozen = 1;
            goalEndView = *view;
        }
        break;
    }
    case 14:
        closeUp(this, view);
        break;
    case 15: {
        float C[3] = {F[0], std::fmin(std::fmax(F[1], 40.0f), 7200.0f), F[2]};
        const float h = float(slots[18]) * kShotTurnToRadians + kShotPi;
        // Keeps the pitch just above a quarter turn, 1.5708.
        const float p = std::fmax(kShotPi - float(slots[19]) * kShotTurnToRadians, 1.58f);
        CameraView v = *view;
        v.eye[0] = C[0];
        v.eye[1] = C[1];
        v.eye[2] = C[2];
        v.heading = h;
        v.pitch = p;
        // Projects a point 800 away from the clamped centre. That point becomes the eye and the
        // filtered point the target, so heading and pitch are turned by pi to look back.
        v.AimAt(800.0f);
        for (int k = 0; k < 3; ++k)
            v.eye[k] = v.target[k];
        v.target[0] = F[0];
        v.target[1] = std::fmax(F[1], 40.0f);
        v.target[2] = F[2];
        v.heading = h - kShotPi;
        v.pitch = p - kShotPi;
        v.lens = float(slots[20]) * kShotTurnToRadians;
        v.roll = 0.0f;
        // Limits the eye to 32 units beyond the pitch lines.
        v.eye[0] = std::fmin(std::fmax(v.eye[0], -(W + 32.0f)), W + 32.0f);
        v.eye[2] = std::fmin(std::fmax(v.eye[2], -(L + 32.0f)), L + 32.0f);
        *view = v;
        break;
    }
    case 16: {
        float channels[8];
        int32_t planes[2];
        const CameraHooks& hooks = CAMERA_hooks();
        // Channels hold eye, target, lens and roll in that order. If the hook is missing or fails,
        // the incoming view stays, with the default clip planes.
        if (hooks.sequenceCamera && hooks.sequenceCamera(channels, planes)) {
            for (int k = 0; k < 3; ++k) {
                view->eye[k] = channels[k];
                view->target[k] = channels[3 + k];
            }
            view->lens = channels[6];
            view->roll = channels[7];
            view->nearPlane = float(planes[0]);
            view->farPlane = float(planes[1]);
            view->ComputeAngles();
        }
        carried.pitchDetail = CAMERA_renderGlobals().pitchDetail;
        break;
    }
    case 17: {
        const float e = directorSign();
        setEyeTarget(view, 0.0f, 288.0f, e * (L + 720.0f), F[0], F[1], F[2], 16.0f);
        break;
    }
    case 18: {
        const float e = directorSign(), s = F[0] > 0.0f ? 1.0f : -1.0f;
        // The eye stands on the opposite side of the centre line from the point.
        setEyeTarget(view, -s * 528.0f, 240.0f, e * (L + 384.0f), F[0], F[1], F[2], 17.0f);
        break;
    }
    case 19: {
        const float e = directorSign();
        setEyeTarget(view, 0.0f, 128.0f, e * (L - 1120.0f), 0.0f, 80.0f, e * L, 30.0f);
        break;
    }
    case 20: {
        const float e = directorSign();
        setEyeTarget(view, F[0] > 0.0f ? -112.0f : 112.0f, 32.0f, e * (L + 104.0f), F[0],
                     F[1] * 1.01f, F[2], 30.0f);
        break;
    }
    case 21: {
        const float z0 = directorSign() * (L - 576.0f);
        // Eye and target share x and z, so this looks straight down.
        setEyeTarget(view, 0.0f, 1440.0f, z0, 0.0f, 0.0f, z0, 40.0f);
        break;
    }
    case 22: {
        const float tz = directorSign() * (L + 240.0f);
        const float a = std::atan2(tz - F[2], 0.0f - F[0]);
        // Backs off 96 from the point along the line to a spot 240 behind the goal line, so the
        // point lies between camera and goal. Shot 26 does the same from 272 away and 48 higher.
        setEyeTarget(view, F[0] - 96.0f * std::cos(a), F[1], F[2] - 96.0f * std::sin(a), 0.0f, F[1],
                     tz, 23.0f);
        break;
    }
    case 23:
        setEyeTarget(view, replaySide ? F[0] + 272.0f : F[0] - 272.0f, 64.0f, F[2], F[0],
                     F[1] + 48.0f, F[2], 23.0f);
        break;
    case 24: {
        const int m = directorLookAtMode();
        // Look-at modes 8 to 10 put the camera at the other end of the point.
        const float d = 272.0f * directorSign() * (m >= 8 && m <= 10 ? -1.0f : 1.0f);
        setEyeTarget(view, F[0], 32.0f, F[2] - d, F[0], F[1] + 48.0f, F[2], 23.0f);
        break;
    }
    case 25:
        setEyeTarget(view, replaySide ? F[0] + 208.0f : F[0] - 208.0f, 32.0f,
                     F[2] + 208.0f * directorSign(), F[0], F[1] + 48.0f, F[2], 23.0f);
        break;
    case 26: {
        float eye[3] = {F[0], F[1] + 48.0f, F[2]};
        const float tz = directorSign() * (L + 240.0f);
        const float a = std::atan2(tz - eye[2], 0.0f - eye[0]);
        eye[0] -= 272.0f * std::cos(a);
        eye[2] -= 272.0f * std::sin(a);
        setEyeTarget(view, eye[0], eye[1], eye[2], 0.0f, F[1] + 48.0f, tz, 23.0f);
        break;
    }
    case 27:
    case 28:
        setEyeTarget(view, replaySide ? W + 224.0f : -(W + 224.0f), shot == 27 ? 320.0f : 800.0f,
                     320.0f * directorSign(), F[0], F[1], F[2], shot == 27 ? 15.0f : 6.0f);
        break;
    case 29: {
        const int m = directorLookAtMode();
        const float g = directorSign() * (m >= 8 && m <= 10 ? -1.0f : 1.0f);
        const float a = std::atan2(g * (L + 240.0f) - F[2], 0.0f - F[0]);
        // Here the offset is added, so the eye is on the goal side looking back at the point.
        setEyeTarget(view, F[0] + 96.0f * std::cos(a), 32.0f, F[2] + 112.0f * std::sin(a), F[0],
                     F[1], F[2], 14.0f);
        break;
    }
    case 30: {
        const float r = float(rotation) / 65536.0f * 2.0f * kShotPi;
        setEyeTarget(view, F[0] + 496.0f * std::cos(r), 128.0f, F[2] + 496.0f * std::sin(r), F[0],
                     F[1] + 48.0f, F[2], 21.0f);
        // A step of 182 out of 65536 is about one degree, so an orbit takes roughly 360 calls.
        rotation += 182;
        break;
    }
    case 31:
        throwInShot(this, F, false, view);
        break;
    case 32:
        if (F[0] >= 0.0f) {
            throwInShot(this, F, false, view);
        } else {
            // Solves the negative side as if it were the positive one, then flips eye and target
            // back across the pitch.
            const float p[3] = {-F[0], F[1], F[2]};
            throwInShot(this, p, true, view);
            view->eye[0] = -view->eye[0];
            view->target[0] = -view->target[0];
            view->ComputeAngles();
        }
        break;
    case 33: {
        // One turn takes 6000 calls. The sine sweeps the target between x = -2100, z = 1100 and x
        // = 1000, z = 2300, and the start angle of a quarter turn begins at the latter.
        attractAngle += 0.0010471976f;
        if (attractAngle > 2.0f * kShotPi) attractAngle -= 2.0f * kShotPi;
        const float s = (std::sin(attractAngle) + 1.0f) * 0.5f;
        setEyeTarget(view, 1600.0f, 500.0f, -2000.0f, 3100.0f * s - 2100.0f, 400.0f,
                     1200.0f * s + 1100.0f, 0.0f);
        // Set directly in radians, replacing the 0 passed above.
        view->lens = 0.7f;
        break;
    }
    // Keeps the incoming view apart from the clip planes.
    case 34:
        break;
    case 35:
        apply(this, view, evaluatePath(*this, holdsButton13() ? names[1] : names[0], F, false));
        break;
    default:
        setEyeTarget(view, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 22.5f);
        // Eye and target coincide, so they give no direction; the angles are set explicitly.
        view->heading = view->pitch = 0.0f;
        break;
    }
    if (adjust) heightAndZoom(this, view);
}
