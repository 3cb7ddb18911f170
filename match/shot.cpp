/*
 * Keeps the one pending shot request and the team AI hooks as global state, and holds the
 * arithmetic that works on them. The window, speed, spread and body angle functions compute from
 * their arguments alone, while the miss roll rewrites the aim of the request it is given and
 * ShotStandIn swaps the global request for the length of a scope. Headings are in turns, with 0
 * pointing to +z and the tangent giving x per unit of z. A null shooter is what marks that no shot
 * is pending.
 */
#include "match/shot.h"

#include <algorithm>
#include <cmath>

#include "match/pitch.h"
#include "platform/maths.h"
#include "system/game_random.h"

namespace shot_detail {

AI::ShotRequest gShot{};
AI::ShotHooks gHooks{};

// The goal line a heading points at: +z for |h| <= 0.25, else -z.
float goalLineFor(float heading) {
    const float hl = AI::FIELD_get().halfLength;
    return std::fabs(heading) > 0.25f ? -hl : hl;
}

} // namespace shot_detail

namespace AI {

void SHOT_setHooks(const ShotHooks* hooks) {
    // The hooks are copied, so the caller's struct need not outlive the call. Null clears every
    // hook.
    shot_detail::gHooks = hooks ? *hooks : ShotHooks{};
}

const ShotHooks& SHOT_hooks() {
    return shot_detail::gHooks;
}

float SHOT_goalLineFor(float heading) {
    return shot_detail::goalLineFor(heading);
}

ShotRequest& SHOT_get() {
    return shot_detail::gShot;
}

void SHOT_reset() {
    // This clears the whole request, the kick serial included. The two fields set afterwards are
    // those whose resting value is not zero.
    shot_detail::gShot = ShotRequest{};
    shot_detail::gShot.stickMagnitude = 1.0f;
    shot_detail::gShot.pressureBand = 2;
}

bool SHOT_isShooter(const MatchPlayer* player) {
    // Without the null test a null player would match the null shooter of an idle request.
    return player && shot_detail::gShot.shooter == player;
}

int SHOT_getDuration(const MatchPlayer* player) {
    return SHOT_isShooter(player) ? shot_detail::gShot.duration : 22;
}

ShotStandIn::ShotStandIn(MatchPlayer* kicker, const Vector3& origin, float aimHeading) {
    ShotRequest& s = shot_detail::gShot;
    if (!kicker || s.shooter) return;
    kept_ = s;
    active_ = true;
    s.shooter = kicker;
    s.origin = origin;
    s.aimHeading = aimHeading;
    s.chip = 0;
    s.assistedAim = 0;
}

ShotStandIn::~ShotStandIn() {
    if (active_) shot_detail::gShot = kept_;
}

int SHOT_getKickSerial() {
    return shot_detail::gShot.kickSerial;
}

float SHOT_getPowerWindow(float* low, float* high) {
    *low = shot_detail::gShot.windowLow;
    *high = shot_detail::gShot.windowHigh;
    return *high - *low;
}

float SHOT_goalLinePoint(float heading, float x, float z) {
    using namespace shot_detail;
    const float hl = FIELD_get().halfLength;
    // Keeps the start at least 16 units inside both goal lines, so line - z cannot be zero or
    // change sign for a ball on or behind the line.
    z = std::clamp(z, -hl + 16.0f, hl - 16.0f);
    // Moves headings around minus a quarter turn just past it, so the -z line is chosen and the
    // tangent stays finite, about 159.
    if (heading > -0.251f && heading < -0.249f) heading = -0.251f;
    const float line = goalLineFor(heading);
    float tangent;
    if (heading > 0.249f && heading < 0.251f)
        // Along the goal line itself the tangent has no value: a fixed steep one stands in, the
        // tangent of a quarter turn plus a thousandth of a turn (about -1000 / 2 pi).
        tangent = -159.153793f;
    else
        tangent = MATH_tan(heading);
    return x + (line - z) * tangent;
}

void SHOT_computePowerWindow(float distance, float accuracy, bool volleyHigh, float* low,
                             float* high) {
    using namespace shot_detail;
    // Width of the window: 0.3, up to 0.22 more when near or less when far, and a share for
    // accuracy that is zero at 0.5. At distance 480 and accuracy 0.5 it is 0.11 + 0.3 = 0.41, so
    // the window runs from 0.295 to 0.705, or 0.1 lower for a high volley.
    float t = std::clamp((1.0f - distance / 960.0f) * 0.22f, -0.22f, 0.22f) +
              (accuracy - 0.5f) * 0.15f * 2.0f + 0.3f;
    if (t < 0.0f) t = 0.0f;
    *low = (volleyHigh ? 0.4f : 0.5f) - t / 2.0f;
    *high = *low + t;
    if (*high > 1.0f) *high = 1.0f;
}

void SHOT_speedRange(float distance, bool finesse, float pressure, int shotPowerClass, float* min,
                     float* max) {
    using namespace shot_detail;
    // Runs from 0 at 160 units to 50 at 960 and beyond, which takes max from about 24.1 to 34.0
    // before the cuts below.
    const float u = std::clamp(distance, 160.0f, 960.0f) / 16.0f - 10.0f;
    *min = (u * 0.225f + 16.0f) * 1.0498687f;
    *max = (u * 0.1875f + 23.0f) * 1.0498687f;
    if (finesse)
        *max *= 0.96f;
    else if (distance < 864.0f)
        *max *= 0.95f;
    if (distance > 960.0f && pressure == 0.0f) {
        if (shotPowerClass == 2) *max *= 1.04f;
        if (shotPowerClass == 3) *max *= 1.08f;
    }
}

float SHOT_powerFactor(const ShotRequest& s, uint32_t flags, bool chip, float bar,
                       float ballHeight) {
    const float a = s.accuracy * 0.05f, c = s.power * 0.05f;
    float f = a + 1.05f;
    if (flags & SHOTF_VOLLEY) {
        const float spin = std::fabs(s.spin);
        if (s.contactValue > 6.5f && spin < 0.25f) f = (a + 1.0f) * f;
        f = ballHeight < 16.0f ? f * (1.0f - spin * 0.6f) : f * 0.95f;
    } else {
        // Only a ball above 4 units keeps the accuracy bonus; a lower one starts from 1.
        if (!(ballHeight > 4.0f)) f = 1.0f;
        if (s.facingError > 0.2777778f)
            f *= c + 0.95f - s.facingError * 0.7f;
        else if (s.facingError > 0.125f)
            f *= c + 0.95f - s.facingError * 0.6f;
    }
    if (s.contactValue < 3.0f) f *= a + 0.85f;
    if (!(flags & SHOTF_0x10)) f *= c + 0.92f;
    if (flags & SHOTF_0x02) f *= c + 0.7f;
    if (chip) {
        f *= 0.9f;
        if (f < 0.82f) f = 0.82f;
    } else if (flags & SHOTF_0x200) {
        f *= c + 0.7f;
    }
    // Below the window a factor under 1 fades in with the bar: with f 0.8, windowLow 0.4 and bar
    // 0.2 the result is 0.9. The test on windowLow also prevents a division by zero.
    if (bar < s.windowLow && f < 1.0f && s.windowLow > 0.0f)
        f = 1.0f - bar / s.windowLow * (1.0f - f);
    return f;
}

float SHOT_aimSpread(int accuracyClass, float distance, bool finesse) {
    static const float kNear[4] = {160.0f, 192.0f, 256.0f, 320.0f};
    static const float kLow[4] = {192.0f, 160.0f, 128.0f, 96.0f};
    static const float kHigh[4] = {528.0f, 400.0f, 288.0f, 192.0f};
    const int k = accuracyClass < 0 ? 0 : (accuracyClass > 3 ? 3 : accuracyClass);
    float spread = 16.0f;
    if (distance >= kNear[k]) {
        // Class 0 at distance 1000 gives t = 840 / 1680 = 0.5 and a spread of 360, or 216 with
        // finesse.
        const float t = std::clamp((distance - kNear[k]) / (1840.0f - kNear[k]), 0.0f, 1.0f);
        spread = kLow[k] + (kHigh[k] - kLow[k]) * t;
    }
    return finesse ? spread * 0.6f : spread;
}

float SHOT_bodyAngle(float turn, float contactValue, int roll, int balance) {
    float t = std::fabs(GEOM_wrapTurns(turn));
    if (t > 0.25f) t = 0.25f;
    float p = t * 400.0f + 0.11111111f;
    if (contactValue >= 7.0f) p -= (contactValue - 6.0f) / 3.0f * 0.055555556f;
    // A hard contact sets a floor however small the turn: contact 8 gives 53.3, contact 9 gives
    // 80. Below 6 it is negative and has no effect.
    const float hard = 80.0f * (contactValue - 6.0f) / 3.0f;
    if (hard > p) p = hard;
    if (contactValue > 8.0f && roll > balance) p = 100.0f;
    if (p > 100.0f) p = 100.0f;
    if (p < 0.0f) p = 0.0f;
    return p * 0.01f;
}

bool SHOT_missRoll(ShotRequest* s, uint32_t flags, float ballHeight) {
    using namespace shot_detail;
    const float ghw = FIELD_get().goalHalfWidth;
    if (std::fabs(s->aimX) > ghw) return false;
    static const float kScale[4] = {25.0f, 20.0f, 15.0f, 10.0f};
    static const float kBand[4] = {864.0f, 992.0f, 1120.0f, 1248.0f};
    float chance = 0.0f, margin = 16.0f;
    if (s->accuracyClass >= 0 && s->accuracyClass <= 3) {
        chance = (s->pressure + s->bodyAngle) * kScale[s->accuracyClass];
        if (s->distance > kBand[s->accuracyClass]) {
            chance += 15.0f;
            margin = 64.0f;
        }
    }
    if ((flags & SHOTF_VOLLEY) && !(flags & SHOTF_0x04) && ballHeight > 16.0f) chance += 5.0f;
    // Drawn before the remaining tests, so an on-target shot uses exactly one number whatever they
    // decide; moving it would shift the later random sequence.
    const float roll = float(GAMERAND_range(0, 100));
    const float line = goalLineFor(s->aimHeading);
    const float toLine = std::fabs(line - s->origin.z);
    if (roll > chance || std::fabs(s->origin.x) > ghw + toLine || s->distance <= 640.0f ||
        s->barLevel > s->windowHigh)
        return false;
    // Chance 40 with margin 64 puts the aim 25.6 + 64 = 89.6 units outside the post, on the side
    // already aimed at. The heading must be recomputed to match.
    const float wide = ghw + chance * 0.64f + margin;
    s->aimX = s->aimX < 0.0f ? -wide : wide;
    s->aimHeading = MATH_atan2(s->aimX - s->origin.x, line - s->origin.z);
    return true;
}

} // namespace AI
