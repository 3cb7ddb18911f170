/*
 * Turns what a kick should achieve (a target, a time, a speed, an apex, a bounce) into a launch
 * velocity. Height follows the per-tick rule v = v - k v + g; its closed forms give the launch vy
 * for a time directly and the time for a height through Lambert W, while planar speed and aim come
 * largely from the ball tables. BALL_computeFlightConstants has to run first: until then lnQ is 0
 * and the apex and crossing solvers refuse. BALL_solveBounceToHeight also writes the ball's re-aim
 * record, which BALL_reAimAfterBounce reads for the second arc.
 */
#include "match/ball_solvers.h"

#include <cmath>

#include "match/ball.h"
#include "match/ball_flight.h"
#include "match/ball_tables.h"
#include "platform/maths.h"
#include "system/settings_database.h"

namespace ball_solvers_detail {

AI::BallFlightConstants gConstants{};

// Lambert W samples, 1-based as the lookups count them: entries 1-512 the principal branch W0 at
// x = -(512 + i) / (1024 e), entries 513-1024 the lower branch W-1 at x = -j / (1024 e). Both
// meet at W = -1 for x = -1/e.
struct LambertTable {
    float w[1025];
};

double solveW(double x, bool lower) {
    const double e = 2.718281828459045;
    const double p2 = 2.0 * (e * x + 1.0);
    // At the branch point, or a rounding error beyond it, there is no real root to take; both
    // branches are -1 there.
    if (p2 <= 0.0) return -1.0;
    const double p = std::sqrt(p2);
    // Series about the branch point, then Halley's iteration.
    double w = lower ? -1.0 - p - p * p / 3.0 - 11.0 / 72.0 * p * p * p
                     : -1.0 + p - p * p / 3.0 + 11.0 / 72.0 * p * p * p;
    for (int i = 0; i < 40; ++i) {
        const double ew = MATH_expd(w);
        const double f = w * ew - x;
        const double wp1 = w + 1.0;
        if (wp1 == 0.0) break;
        const double step = f / (ew * wp1 - (w + 2.0) * f / (2.0 * wp1));
        w -= step;
        if (std::fabs(step) < 1e-15) break;
    }
    return w;
}

// Built once, on the first lookup. The two entries at x = -1/e are set to -1 outright, because
// rounding could put the computed x on either side of the branch point. Entry 0 stays unused.
const LambertTable& lambertTable() {
    static const LambertTable table = [] {
        LambertTable t{};
        const double e = 2.718281828459045;
        for (int i = 1; i <= 512; ++i)
            t.w[i] = i == 512 ? -1.0f : float(solveW(-(512.0 + i) / (1024.0 * e), false));
        for (int j = 513; j <= 1024; ++j)
            t.w[j] = j == 1024 ? -1.0f : float(solveW(-double(j) / (1024.0 * e), true));
        return t;
    }();
    return table;
}

constexpr float kE = 2.7182817f;

// Index of the lookup and its fraction; false for x > 0.
bool lambertIndex(float x, int* n, float* a) {
    // Negated so that a NaN is refused along with positive x.
    if (!(x <= 0.0f)) return false;
    // s counts samples from x = 0 towards -1/e at 1024: x = -0.3 gives about 835.06, so index 835
    // and fraction 0.06. The lower branch reads entries 835 and 836, the principal branch 512
    // lower, 323 and 324.
    const float s = -x * kE * 1024.0f;
    // Keeps the conversion to int in range for huge or infinite s; the capped index lies outside
    // both branches, so the lookups refuse it.
    if (s > 1e6f) {
        *n = 1000000;
        *a = 0.0f;
        return true;
    }
    *n = int(std::floor(s));
    *a = s - float(*n);
    return true;
}

// The sampled value polished on w e^w = x: linear interpolation between samples alone is coarse
// near the branch point (W = -1), where the crossing and apex times of short flights lie; there a
// 20-tick flight's landing read several ticks early.
float refine(float x, float w, bool lower) {
    // At or past the branch point the sampled -1 stands, and x = 0 has no finite value on the
    // lower branch.
    if (!(double(x) > -0.36787944117144233 && x < 0.0f)) return w;
    double v = w;
    for (int i = 0; i < 4; ++i) {
        const double ev = MATH_expd(v);
        const double f = v * ev - double(x);
        const double d1 = ev * (v + 1.0);
        // The slope of w e^w is 0 at w = -1, so no further step can be taken from there.
        if (d1 == 0.0) break;
        const double d2 = ev * (v + 2.0);
        const double step = f / (d1 - d2 * f / (2.0 * d1));
        if (!std::isfinite(step)) break;
        v -= step;
        // Stay on the branch that was sampled.
        if (lower ? v > -1.0 : v < -1.0) {
            v = -1.0;
            break;
        }
    }
    return float(v);
}

// One interpolated pair of entries clamped into [first, last]; false when both had to be.
bool pair(const LambertTable& t, int i, float a, int first, int last, float* out) {
    // Each end is clamped by itself, so an index one short of the range still passes: for 1..512,
    // i = 0 reads entry 1 twice and succeeds, while i = -1 reads the same entry but fails.
    const bool c0 = i < first || i > last;
    const bool c1 = i + 1 < first || i + 1 > last;
    const int i0 = i < first ? first : (i > last ? last : i);
    const int i1 = i + 1 < first ? first : (i + 1 > last ? last : i + 1);
    *out = (1.0f - a) * t.w[i0] + a * t.w[i1];
    return !(c0 && c1);
}

float groundDistance(const Vector3& a, const Vector3& b) {
    const float dx = b.x - a.x, dz = b.z - a.z;
    return std::sqrt(dx * dx + dz * dz);
}

float headingTo(const Vector3& from, const Vector3& to) {
    const float dx = to.x - from.x, dz = to.z - from.z;
    // Coincident points have no direction; heading 0, along +z, stands in.
    if (dx == 0.0f && dz == 0.0f) return 0.0f;
    return MATH_atan2(dx, dz);
}

// Heading in [0, 1).
float wrapUnit(float h) {
    h -= std::floor(h);
    // A tiny negative heading such as -1e-9 becomes exactly 1 when rounded to float, which would
    // fall outside the range.
    return h >= 1.0f ? 0.0f : h;
}

Vector3 planarVelocity(float speed, float heading, float vy) {
    return Vector3{speed * MATH_sin(heading), vy, speed * MATH_cos(heading)};
}

float maxXZ() {
    return AI::BALL_get().tuning.maxVelocityXZ;
}

// The travel-table launch: planar speed for distance d in `ticks`, aimed off by the spin's bend.
Vector3 tableLaunch(const Vector3& from, const Vector3& to, float spin, int ticks, float vy) {
    // The tables have to exist before they are read. ticks is used as an index unchecked, so
    // callers keep it within 0..BALLTAB_ROWS - 1.
    AI::BALL_ensureTables();
    const AI::BallTables& t = AI::BALL_tables();
    // travel holds the launch speed per unit of distance in 1/65536ths: an entry of 3277 is about
    // 0.05, so 600 units need a speed of about 30.
    const float planar = float(t.travel[ticks]) / 65536.0f * groundDistance(from, to);
    const float heading = wrapUnit(headingTo(from, to) - float(t.curve[ticks]) / 65536.0f * spin);
    return planarVelocity(planar, heading, vy);
}

} // namespace ball_solvers_detail

namespace AI {

const BallFlightConstants& BALL_flightConstants() {
    return ball_solvers_detail::gConstants;
}

void BALL_computeFlightConstants(float k, float g, float oneMinusR) {
    BallFlightConstants& c = ball_solvers_detail::gConstants;
    // Starts from zeros, so a constant whose condition fails below is 0 rather than left over from
    // an earlier tuning. Solvers test lnQ and g for 0 to detect that.
    c = BallFlightConstants{};
    c.k = k;
    c.g = g;
    c.oneMinusR = oneMinusR;
    c.q = 1.0f - k;
    // Without drag or gravity (absent keys) the logarithmic forms have no meaning; they stay 0.
    if (k > 0.0f && k < 1.0f) {
        c.lnQ = MATH_log(c.q);
        c.terminalSpeed = g / k;
        c.invK = 1.0f / k;
        c.gOverK2 = g / (k * k);
        c.invLnQ = 1.0f / c.lnQ;
        // These scales are the parts of the Lambert argument that depend on neither height nor
        // launch speed; MATH_exp(c.lnQ / k) is q to the power 1/k.
        c.lambertScaleA = c.lnQ * MATH_exp(c.lnQ / k) / k;
        if (g != 0.0f) {
            c.lambertScaleB = -c.lnQ * MATH_exp(c.lnQ / k) / g;
            c.lambertScaleC = -c.lnQ * k / g;
        }
    }
    if (g != 0.0f) {
        c.invG = 1.0f / g;
        c.kOverG = k / g;
    }
    const float r = 1.0f - oneMinusR;
    if (r > 0.0f && r < 1.0f) {
        c.lnR = MATH_log(r);
        c.invLnR = 1.0f / c.lnR;
    }
    if (oneMinusR != 0.0f) c.invOneMinusR = 1.0f / oneMinusR;
}

bool BALL_lambertW(float x, float* wm1) {
    using namespace ball_solvers_detail;
    int n;
    float a;
    // Both neighbouring samples must lie on the lower branch, so nothing is clamped here, unlike
    // in BALL_lambertW2.
    if (!lambertIndex(x, &n, &a) || n < 513 || n > 1023) return false;
    const LambertTable& t = lambertTable();
    *wm1 = refine(x, (1.0f - a) * t.w[n] + a * t.w[n + 1], true);
    return true;
}

bool BALL_lambertW2(float x, float* w0, float* wm1) {
    using namespace ball_solvers_detail;
    int n;
    float a;
    if (!lambertIndex(x, &n, &a)) return false;
    const LambertTable& t = lambertTable();
    // The same n addresses both branches, 512 entries apart. Arguments closer to 0 than about
    // -1/(2e) or clearly beyond -1/e fail; the outputs may already have been written by then.
    const bool ok0 = pair(t, n - 512, a, 1, 512, w0);
    const bool ok1 = pair(t, n, a, 513, 1024, wm1);
    if (!ok0 || !ok1) return false;
    *w0 = refine(x, *w0, false);
    *wm1 = refine(x, *wm1, true);
    return true;
}

// Inverts the geometric sum of a roll that keeps the share r of its speed each tick. With r = 0.5,
// 30 units in 2 ticks need 30 * 0.5 / 0.75 = 20, rolled as 20 + 10.
float BALL_rollingSpeedFor(float distance, float ticks) {
    if (ticks < 0.5f) return 15.0f;
    const float r = 1.0f - BALL_flightConstants().oneMinusR;
    const float denom = 1.0f - MATH_pow(r, ticks);
    if (denom == 0.0f) return 15.0f;
    return distance * (1.0f - r) / denom;
}

bool BALL_solveGroundPass(const Vector3& from, const Vector3& to, float ticks, float limit,
                          Vector3* velocity) {
    using namespace ball_solvers_detail;
    float v = BALL_rollingSpeedFor(groundDistance(from, to), ticks);
    bool limited = false;
    if (v > limit) {
        v = 35.0f;
        limited = true;
    }
    *velocity = planarVelocity(v, headingTo(from, to), 0.0f);
    return limited;
}

int BALL_solveLaunchVelocity(const Vector3& from, const Vector3& to, int ticks, float spin,
                             Vector3* velocity) {
    using namespace ball_solvers_detail;
    const float limit = 2.0f * maxXZ();
    if (ticks < 15 || groundDistance(from, to) < 480.0f) {
        const bool limited =
            BALL_solveGroundPass(BALL_get().position, to, float(ticks), limit, velocity);
        return limited ? BALLSOLVE_LIMITED : BALLSOLVE_OK;
    }
    *velocity = Vector3{0.0f, 0.0f, 0.0f};
    // ticks is at least 15 here, so the row index cannot be negative; only the upper end needs a
    // check.
    if (ticks - 1 >= BALLTAB_LOB_ROWS) return BALLSOLVE_REFUSED;
    BALL_ensureTables();
    const BallLobRow& row = BALL_tables().lob[ticks - 1];
    if (row.tick < 0) return BALLSOLVE_REFUSED;
    float heading = headingTo(from, to);
    // Only the sign of the spin counts, and only beyond this threshold: the row's one curve angle
    // is applied whole, against the bend.
    if (spin >= 0.1373291f) heading -= row.curveAngle;
    if (spin <= -0.1373291f) heading += row.curveAngle;
    // Scales the row's flight to the distance: a target exactly row.x away gets planar speed 12,
    // one twice as far gets 24.
    float planar = row.x != 0.0f ? groundDistance(from, to) / (row.x / 12.0f) : 10.0f;
    int result = BALLSOLVE_OK;
    if (planar > limit) {
        planar = limit;
        result = BALLSOLVE_LIMITED;
    }
    *velocity = planarVelocity(planar, heading, row.launchVy);
    return result;
}

// Solves the summed heights of the per-tick rule for the first velocity. For one tick denom is k,
// the gravity terms cancel and the result is simply toY - fromY, since the first step moves by the
// launch velocity itself.
float BALL_solveLaunchVy(float fromY, float toY, float ticks) {
    if (ticks < 0.5f) return 15.0f;
    const BallFlightConstants& c = BALL_flightConstants();
    const float denom = 1.0f - MATH_pow(c.q, ticks);
    if (denom == 0.0f) return 15.0f;
    return ((toY - fromY) * c.k - ticks * c.g) / denom + c.terminalSpeed;
}

int BALL_solveForTicks(const Vector3& from, const Vector3& to, float spin, int ticks,
                       Vector3* velocity) {
    if (ticks < 0 || ticks >= BALLTAB_ROWS) {
        *velocity = Vector3{0.0f, 0.0f, 0.0f};
        return BALLSOLVE_REFUSED;
    }
    *velocity = ball_solvers_detail::tableLaunch(from, to, spin, ticks,
                                                 BALL_solveLaunchVy(from.y, to.y, float(ticks)));
    return BALLSOLVE_OK;
}

// Total speed, vertical part included, of a spinless launch from the ball's present place; 0 means
// the tick count was refused.
float BALL_launchSpeedFor(const Vector3& target, int ticks) {
    Vector3 v;
    if (BALL_solveForTicks(BALL_get().position, target, 0.0f, ticks, &v) != BALLSOLVE_OK)
        return 0.0f;
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

int BALL_solveAtSpeed(const Vector3& from, const Vector3& to, float spin, float planarSpeed,
                      float limitVy, Vector3* velocity) {
    using namespace ball_solvers_detail;
    const float d = groundDistance(from, to);
    const int ticks = BALL_rollTableLookup(d, planarSpeed);
    if (ticks < 0 || ticks >= BALLTAB_ROWS) {
        *velocity = Vector3{0.0f, 0.0f, 0.0f};
        return BALLSOLVE_REFUSED;
    }
    int result = BALLSOLVE_OK;
    const float tableSpeed = float(BALL_tables().travel[ticks]) / 65536.0f * d;
    // The flight has a whole number of ticks, so the speed that belongs to it can differ from the
    // one asked for. The launch uses the table's speed and flags a gap above 0.5.
    if (std::fabs(tableSpeed - planarSpeed) > 0.5f) result |= BALLSOLVE_SPEED_DIFFERS;
    float vy = BALL_solveLaunchVy(from.y, to.y, float(ticks));
    // Clamping vy leaves the planar aim and tick count alone, so the ball passes the target point
    // at another height.
    if (vy > limitVy || vy < -limitVy) {
        vy = vy > 0.0f ? limitVy : -limitVy;
        result |= BALLSOLVE_LIMITED;
    }
    *velocity = tableLaunch(from, to, spin, ticks, vy);
    return result;
}

// The launch vy whose velocity has fallen to 0 after n ticks, from terminal + q^n (vy - terminal)
// = 0.
float BALL_vyForApexTicks(float n) {
    const BallFlightConstants& c = BALL_flightConstants();
    return c.terminalSpeed * (1.0f - MATH_pow(c.q, -n));
}

// Ticks needed to rise to apexY, or -1 without drag or gravity or when the argument leaves the
// table, as for very high apexes. The lower branch is the right one: for no rise W is lnQ / k,
// just below -1, and the result is 0.
float BALL_apexTicks(float fromY, float apexY) {
    const BallFlightConstants& c = BALL_flightConstants();
    if (c.lnQ == 0.0f || c.g == 0.0f) return -1.0f;
    const float rise = apexY - fromY;
    const float x = MATH_exp(-c.lnQ * c.k * rise / c.g) * c.lambertScaleA;
    float w;
    if (!BALL_lambertW(x, &w)) return -1.0f;
    return c.invLnQ * w + c.kOverG * rise - c.invK;
}

// Finds the vy that makes the flight last the given ticks, inverts BALL_vyForApexTicks for its
// apex tick, then sums the rise up to it.
float BALL_apexHeightFor(float fromY, float toY, float ticks) {
    const BallFlightConstants& c = BALL_flightConstants();
    const float vy = BALL_solveLaunchVy(fromY, toY, ticks);
    if (c.lnQ == 0.0f || c.g == 0.0f) return fromY;
    const float n = -MATH_log(1.0f - vy * c.k / c.g) / c.lnQ;
    return fromY + c.terminalSpeed * (n + (1.0f - MATH_pow(c.q, -n)) / c.k);
}

// Both times at which the arc meets toY, counted from the launch; either may be negative, meaning
// before it. As lnQ is negative, the larger root W0 gives the later time. A rising launch to its
// own height has its earlier crossing at about 0. False when the arc never gets there or the
// argument leaves the table.
bool BALL_crossingTicks(float fromY, float toY, float vy, float* later, float* earlier) {
    const BallFlightConstants& c = BALL_flightConstants();
    if (c.lnQ == 0.0f || c.g == 0.0f) return false;
    const float b = ((toY - fromY) * c.k - vy) / c.g;
    const float z = MATH_exp(c.lnQ * b) * (vy * c.lambertScaleB + c.lambertScaleA);
    float w0, wm1;
    if (!BALL_lambertW2(z, &w0, &wm1)) return false;
    *later = c.invK + b - w0 * c.invLnQ;
    *earlier = c.invK + b - wm1 * c.invLnQ;
    return true;
}

// Fixes vy from the apex, takes the flight time from the crossing of the target height, and only
// then the planar speed and aim for that time. A refusal leaves velocity zero.
int BALL_solveLob(const Vector3& from, const Vector3& to, float spin, float apex, bool rising,
                  float limitSpeed, float limitVy, Vector3* velocity) {
    using namespace ball_solvers_detail;
    *velocity = Vector3{0.0f, 0.0f, 0.0f};
    if (apex < from.y) apex = from.y + 4.0f;
    const float n = BALL_apexTicks(from.y, apex);
    float vy = BALL_vyForApexTicks(n);
    float later, earlier;
    if (n < 0.0f || !BALL_crossingTicks(from.y, to.y, vy, &later, &earlier))
        return BALLSOLVE_REFUSED;
    float chosen = rising && n >= 0.0f ? earlier : later;
    const float other = chosen == later ? earlier : later;
    // A rising request to a target below the launch has its earlier crossing before the kick, say
    // at -3; the later one, say 40, is used instead.
    if (chosen < 0.0f && other > 0.0f) chosen = other;
    const float rounded = std::floor(chosen + 0.5f);
    // The negated form also refuses a NaN before it is converted to an index.
    if (!(rounded >= 0.0f && rounded < float(BALLTAB_ROWS))) return BALLSOLVE_REFUSED;
    const int ticks = int(rounded);
    BALL_ensureTables();
    float planar = float(BALL_tables().travel[ticks]) / 65536.0f * groundDistance(from, to);
    int result = BALLSOLVE_OK;
    const float asked = planar * planar + vy * vy;
    const float allowed = limitSpeed * limitSpeed + limitVy * limitVy;
    if (asked > allowed) {
        // Shrinking both parts alike keeps the launch angle: planar 30 and vy 40 under limits 15
        // and 20 give s = 0.5, so 15 and 20.
        const float s = std::sqrt(allowed / asked);
        planar *= s;
        vy *= s;
        result = BALLSOLVE_LIMITED;
    }
    // The combined test can pass while vy alone is too high: planar 5 and vy 25 fit under limits
    // 30 and 20 together, but vy is still cut to 20.
    if (vy > limitVy || vy < -limitVy) {
        vy = vy > 0.0f ? limitVy : -limitVy;
        result = BALLSOLVE_LIMITED;
    }
    const float heading =
        wrapUnit(headingTo(from, to) - float(BALL_tables().curve[ticks]) / 65536.0f * spin);
    *velocity = planarVelocity(planar, heading, vy);
    return result;
}

int BALL_solveFlightTime(const Vector3& from, float targetY, float apex) {
    if (apex < from.y) apex = from.y + 4.0f;
    const float vy = BALL_vyForApexTicks(BALL_apexTicks(from.y, apex));
    float later, earlier;
    if (!BALL_crossingTicks(from.y, targetY, vy, &later, &earlier)) return -1;
    float ticks = later;
    if (later < 0.0f && earlier > 0.0f) ticks = earlier;
    return int(ticks + 0.5f);
}

bool BALL_reAimAfterBounce(const Vector3& position, int stepsLeft, Vector3* velocity) {
    // Solved into a local because a refusal zeroes its output; the caller's velocity stays as it
    // was.
    Vector3 v;
    if (BALL_solveForTicks(position, BALL_get().reAim.target, 0.0f, stepsLeft, &v) != BALLSOLVE_OK)
        return false;
    *velocity = v;
    return true;
}

} // namespace AI

namespace ball_solvers_detail {

// Time to the target height on the arc after the first bounce, or -1 when that arc never gets
// there.
struct BounceTrial {
    float fromY, toY;
    bool rising;

    // Follows the first arc to the ground, bounces it with the ball's own bounce rule and times
    // the second arc to toY. A failure at any stage is -1, which the search treats as too short.
    float timeFor(float vy) const {
        const AI::BallFlightConstants& c = AI::BALL_flightConstants();
        float landing, launchCrossing;
        if (!AI::BALL_crossingTicks(fromY, 0.0f, vy, &landing, &launchCrossing)) return -1.0f;
        if (!(landing >= 0.0f)) return -1.0f;
        // The last whole tick before the landing; the velocity there is what the bounce receives.
        const float n = std::floor(landing);
        const float qn = MATH_pow(c.q, n);
        float v = (1.0f - qn) * c.terminalSpeed + qn * vy;
        float y = 0.0f;
        AI::BALL_bounceVertical(AI::BALL_get(), &y, &v);
        // The rebound speed goes through one tick of drag and gravity before the second arc is
        // timed from the ground.
        v = v - c.k * v + c.g;
        float later, earlier;
        if (!AI::BALL_crossingTicks(0.0f, toY, v, &later, &earlier)) return -1.0f;
        const float crossing = rising ? earlier : later;
        if (!(crossing >= 0.0f)) return -1.0f;
        // Each arc is rounded up to whole ticks: a landing at 20.4 and a crossing 12.3 later make
        // 21 + 13 = 34. The time therefore moves in jumps as vy changes.
        return std::ceil(landing) + std::ceil(crossing);
    }

    // A launch vy whose time is the wanted ticks, searched upwards (dir 1) or downwards (-1).
    bool search(float dir, float ticks, float* out) const {
        float vy = 0.0f;
        // With no bounce high enough at vy 0, looks for a small vy that works: halves while it
        // does, then doubles until it does. If 3 is the least that works, 1 and 2 fail and 4 is
        // taken; if 0.3 is, 0.25 fails and 0.5 is taken.
        if (timeFor(0.0f) < 0.0f) {
            float trial = dir;
            for (int i = 0; i < 13 && timeFor(trial) >= 0.0f; ++i)
                trial *= 0.5f;
            for (int i = 0; i < 13 && timeFor(trial) < 0.0f; ++i)
                trial *= 2.0f;
            if (timeFor(trial) < 0.0f) return false;
            vy = trial;
        }
        // The search counts on the time growing along dir, so a start that already takes too long
        // rules out this direction.
        if (timeFor(vy) > ticks) return false;
        float step = dir;
        float upper = vy + step;
        for (int i = 0; i < 14 && timeFor(upper) < ticks; ++i) {
            step *= 2.0f;
            upper = vy + step;
        }
        if (timeFor(upper) < ticks) return false;
        float lo = vy, hi = upper;
        // hi keeps a time of at least the wanted ticks throughout. Fifteen halvings narrow a
        // bracket 1 wide to 1/32768.
        for (int i = 0; i < 15; ++i) {
            const float mid = 0.5f * (lo + hi);
            if (timeFor(mid) < ticks)
                lo = mid;
            else
                hi = mid;
        }
        *out = 0.5f * (lo + hi);
        return true;
    }
};

} // namespace ball_solvers_detail

namespace AI {

bool BALL_solveBounceToHeight(const Vector3& from, const Vector3& target, int ticks,
                              Vector3* velocity) {
    using namespace ball_solvers_detail;
    if (ticks <= 0 || ticks >= BALLTAB_ROWS) return false;
    const float wanted = float(ticks);
    float vy = 0.0f;
    bool found = false;
    // Falling onto the target first, upwards then downwards; then rising through it.
    for (int variant = 0; variant < 4 && !found; ++variant) {
        const bool rising = variant >= 2;
        // For a target on the ground, rising through it would be the bounce itself, so only the
        // falling variants apply.
        if (rising && target.y < 0.01f) break;
        const BounceTrial trial{from.y, target.y, rising};
        found = trial.search(variant % 2 == 0 ? 1.0f : -1.0f, wanted, &vy);
    }
    if (!found) return false;
    const float k = BALL_get().tuning.airResistanceXZ;
    const float d = groundDistance(from, target);
    // Distance covered under planar drag, as a geometric sum over the whole time; without drag the
    // speed is simply distance over ticks. The bounce's effect on planar speed is not in this sum.
    const float denom = 1.0f - MATH_pow(1.0f - k, wanted);
    const float planar = denom != 0.0f ? d * k / denom : d / wanted;
    *velocity = planarVelocity(planar, headingTo(from, target), vy);
    // Written only on success. The serial is one past the current flight's, so the re-aim belongs
    // to the launch that follows, not to the flight in progress.
    BallState& ball = BALL_get();
    ball.reAim.target = target;
    ball.reAim.targetStep = ticks;
    ball.reAim.active = 1;
    ball.reAim.flightSerial = ball.flightSerial + 1;
    return true;
}

} // namespace AI
