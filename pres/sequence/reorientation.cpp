/*
 * Fits a scripted clip, authored for one end of the pitch, to the place of a match event, and
 * keeps the clip's time. SEQ_computeReorientation turns the match facts into one Reorientation,
 * which SEQ_applyReorientation then applies to a start position and facing. ClipClock stands apart
 * from both: Start sets it, and Update hands out frame ranges or, while frozen, shifts the clock.
 */
#include "pres/sequence/reorientation.h"

#include <cmath>

namespace PRES {

namespace reorientation_detail {
float clampTo(float v, float limit) {
    return v < -limit ? -limit : v > limit ? limit : v;
}
// A half turn negates both x and z, so the mirror is toggled to settle x: a scorer at positive x
// and negative z ends mirrored and turned (only z changes sign), one with both negative only
// turned.
void flipHalfRound(Reorientation* r) {
    r->mirror = !r->mirror;
    r->headingOffset = 0.5f;
    r->lightingAllowed = false;
}
} // namespace reorientation_detail

Reorientation SEQ_computeReorientation(const ReorientFacts& f) {
    using namespace reorientation_detail;
    Reorientation r;
    switch (f.kind) {
    case 5:
        if (f.scorer.x < 0.0f) {
            r.mirror = true;
            r.lightingAllowed = false;
        }
        if (f.scorer.z < 0.0f) flipHalfRound(&r);
        break;
    case 6:
    case 10:
    case 13:
    case 15:
        if (f.foulGoalLinePositive) flipHalfRound(&r);
        break;
    case 12:
        if (f.takerGoalLinePositive) flipHalfRound(&r);
        r.offset.x = clampTo(f.foulPosition.x, f.halfWidth - 320.0f);
        r.offset.z = clampTo(f.foulPosition.z, f.halfLength - 320.0f);
        break;
    case 14:
    case 18:
        if (f.restart.x < 0.0f) {
            r.mirror = true;
            r.lightingAllowed = false;
        }
        break;
    case 3:
    case 8:
    case 11:
    case 16:
    case 17:
    case 19:
        r.mirror = true;
        if (f.ballZ < 0.0f) {
            r.mirror = false;
            r.headingOffset = 0.5f;
            r.lightingAllowed = false;
        }
        break;
    default:
        break;
    }
    r.offset.z = clampTo(r.offset.z, f.halfLength);
    r.offset.x = clampTo(r.offset.x, f.halfWidth);
    return r;
}

void SEQ_applyReorientation(const Reorientation& r, bool axisFlip, Vector3* p, float* facing,
                            bool* mirrored) {
    *mirrored = false;
    if (axisFlip) {
        if (r.offset.z < 0.0f) {
            *mirrored = true;
            float f = 0.5f - *facing;
            // Facings are in turns: -0.4 gives 0.9 above, and the floor brings it back to -0.1.
            f -= std::floor(f + 0.5f); // into [-0.5, 0.5)
            *facing = f;
            p->z = -p->z;
        }
        return;
    }
    if (r.mirror) {
        *mirrored = true;
        *facing = -*facing;
        p->x = -p->x;
    }
    if (r.headingOffset != 0.0f) {
        *facing += r.headingOffset;
        const float distance = std::sqrt(p->x * p->x + p->z * p->z);
        const float heading = std::atan2(p->x, p->z) + r.headingOffset * 6.283185307179586f;
        p->x = distance * std::sin(heading);
        p->z = distance * std::cos(heading);
    }
    p->x += r.offset.x;
    p->y += r.offset.y;
    p->z += r.offset.z;
}

void ClipClock::Start(int tick, int first, int last) {
    firstFrame = first;
    startTick = tick;
    // Frames 10 to 20 started at tick 100 end at tick 109, on frame 19.
    endTick = tick + (last - first) - 1;
    previousFrame = first;
    ended = false;
}

bool ClipClock::Update(int tick, bool frozen, int* from, int* to) {
    const int frame = Frame(tick);
    if (frozen) {
        // Shifting both ticks by the frames passed makes Frame(tick) equal previousFrame again, so
        // the clip resumes without a jump.
        const int passed = frame - previousFrame;
        startTick += passed;
        endTick += passed;
        return false;
    }
    if (tick >= endTick) ended = true;
    *from = previousFrame;
    *to = frame;
    previousFrame = frame;
    return true;
}

} // namespace PRES
