// Small functions on angles in turns, ground-plane vectors and speeds that the locomotion
// instances and the player states share. "Wrapped" means reduced to [-0.5, 0.5).
#pragma once
#include <cstdint>

#include "platform/math_types.h"

float MATH_length2D(float a, float b);
bool MATH_nearlyEqual(float a, float b, float tolerance);
bool MATH_clearlyBelow(float a, float b, float margin);
bool MATH_notClearlyAbove(float a, float b, float margin);
// x less its whole part, into [0, 1); a result above 0.9999 becomes 0.
float MATH_wrap01(float x);
// x modulo 0.5 into [-0.25, 0.25).
float MATH_wrapHalfPeriod(float x);
// Heading (turns) from one point to another on the ground.
float MATH_headingTo(const Vector3& from, const Vector3& to);
// Each component divided by a; all 0 when a is 0.
void VECTOR_divideBy(Vector3* v, float a);
// Octant 0 is [-1/16, 1/16), counted toward positive turns.
int MATH_octantOf(float direction);
float MATH_octantHeading(int octant);
int MATH_speedClass3(float speed);
int MATH_speedClass4(float speed);
float MATH_inverseLerpClamped(float a, float b, float x);
float MATH_lerpClamped(float a, float b, float t);
// Turns the heading toward the target the shorter way by at most the step.
float MATH_turnToward(float heading, float target, float step);
float MATH_turnRateForSpeed(float speed);
// std::round without its library call, for the steps that snap directions: halves away from
// zero, the same value for every float. Below 2^23 the part under the whole number is exact;
// from there up every float is whole.
inline float MATH_roundHalfAway(float y) {
    if (!(__builtin_fabsf(y) < 8388608.0f)) return y;
    const float whole = __builtin_truncf(y);
    const float part = y - whole;
    if (part >= 0.5f) return whole + 1.0f;
    if (part <= -0.5f) return whole - 1.0f;
    return whole;
}
// Real roots of a t^2 + b t + c = 0: their number, the roots in r1 and r2.
int MATH_solveQuadratic(float a, float b, float c, float* r1, float* r2);

// MATH_sincos of the angle asked last, kept by its bits: a runner's direction of travel stays the
// same, bit for bit, for many steps.
struct SinCosMemo {
    uint32_t bits = 0;
    bool known = false;
    float sine = 0.0f, cosine = 0.0f;

    void Of(const float* turns, float* s, float* c);
    // Takes another memo's angle when it has one: both hold a true sine and cosine of theirs.
    void Adopt(const SinCosMemo& other) {
        if (other.known) *this = other;
    }
};
