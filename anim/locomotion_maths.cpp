/*
 * Supplies stateless helpers for angles in turns, ground distances, speed bands and clamped
 * blending, plus a one-entry sine and cosine cache. Angles pass through a wrapping step before
 * they are compared or sorted into octants, so headings on either side of the half-turn seam count
 * as close. SinCosMemo is the only part that keeps state, and each memo holds its own.
 */
#include "anim/locomotion_maths.h"

#include "platform/maths.h"

#include <bit>

namespace locomotion_maths_detail {
float clamp01(float t) {
    return t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
}
} // namespace locomotion_maths_detail

float MATH_length2D(float a, float b) {
    return MATH_sqrt(a * a + b * b);
}

bool MATH_nearlyEqual(float a, float b, float tolerance) {
    const float d = a - b;
    return (d < 0.0f ? -d : d) < tolerance;
}

bool MATH_clearlyBelow(float a, float b, float margin) {
    return a < b - margin;
}

bool MATH_notClearlyAbove(float a, float b, float margin) {
    return a < b - margin || MATH_nearlyEqual(a, b, margin);
}

float MATH_wrap01(float x) {
    // The cast cuts toward zero, so -1.25 leaves -0.25, which the next line lifts to 0.75.
    x -= float(int64_t(x));
    if (x < 0.0f) x += 1.0f;
    if (x >= 1.0f) x -= 1.0f;
    return x > 0.9999f ? 0.0f : x;
}

float MATH_wrapHalfPeriod(float x) {
    // Example: 0.9 loses one half to leave 0.4, then becomes -0.1.
    x -= 0.5f * float(int64_t(2.0f * x));
    if (x >= 0.25f) x -= 0.5f;
    if (x < -0.25f) x += 0.5f;
    return x;
}

float MATH_headingTo(const Vector3& from, const Vector3& to) {
    return MATH_atan2(to.x - from.x, to.z - from.z);
}

void VECTOR_divideBy(Vector3* v, float a) {
    const float inverse = a != 0.0f ? 1.0f / a : 0.0f;
    v->x *= inverse;
    v->y *= inverse;
    v->z *= inverse;
}

int MATH_octantOf(float direction) {
    // The remainder folds the top sixteenth back to octant 0: 0.95 gives int(8.1), so 8 % 8.
    return int((MATH_wrap01(direction) + 1.0f / 16.0f) * 8.0f) % 8;
}

float MATH_octantHeading(int octant) {
    return GEOM_wrapTurns(float(octant) * 0.125f);
}

int MATH_speedClass3(float speed) {
    return speed >= 7.5f ? 2 : speed > 3.0f ? 1 : 0;
}

int MATH_speedClass4(float speed) {
    return speed > 8.0f ? 3 : speed > 5.0f ? 2 : speed >= 2.0f ? 1 : 0;
}

float MATH_inverseLerpClamped(float a, float b, float x) {
    // Equal ends would divide by zero, so they act as a step at a.
    if (b == a) return x < a ? 0.0f : 1.0f;
    return locomotion_maths_detail::clamp01((x - a) / (b - a));
}

float MATH_lerpClamped(float a, float b, float t) {
    return a + (b - a) * locomotion_maths_detail::clamp01(t);
}

float MATH_turnToward(float heading, float target, float step) {
    // Wrapping picks the short way: from 0.45 to -0.45 is +0.1, not -0.9. The step must not be
    // negative.
    float d = GEOM_wrapTurns(target - heading);
    if (d < -step) d = -step;
    if (d > step) d = step;
    return GEOM_wrapTurns(heading + d);
}

float MATH_turnRateForSpeed(float speed) {
    return speed > 4.0f ? 0.02f : 0.06f;
}

int MATH_solveQuadratic(float a, float b, float c, float* r1, float* r2) {
    if (a != 0.0f) {
        // Making b non-negative lets -b and the root add up without cancelling. For 1, -3, 2 the
        // signs flip, e is -4, and the roots are 2 and 1.
        if (b < 0.0f) {
            a = -a;
            b = -b;
            c = -c;
        }
        const float disc = b * b - 4.0f * a * c;
        if (disc < 0.0f) return 0;
        const float e = -b - MATH_sqrt(disc);
        *r1 = e / (2.0f * a);
        if (disc == 0.0f || e == 0.0f) {
            *r2 = *r1;
            return 1;
        }
        *r2 = 2.0f * c / e;
        return 2;
    }
    if (b != 0.0f) {
        *r1 = *r2 = -c / b;
        return 1;
    }
    return 0;
}

void SinCosMemo::Of(const float* turns, float* s, float* c) {
    const uint32_t b = std::bit_cast<uint32_t>(*turns);
    // The known flag is needed because angle 0 has the same bits as an unused memo.
    if (!known || b != bits) {
        MATH_sincos(turns, &sine, &cosine);
        bits = b;
        known = true;
    }
    *s = sine;
    *c = cosine;
}
