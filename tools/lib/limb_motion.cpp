#include "tools/lib/limb_motion.h"

#include "anim/bank/bank_stream.h"
#include "anim/pose/character_skeleton.h"
#include "anim/pose/pose.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

namespace limb_motion_detail {

using Tools::BodyTarget;
using Tools::BodyVec;
using Tools::LimbAction;
using Tools::LimbCue;

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.28318531f;
constexpr float kBallRadius = 6.75f;
// The bind ankle's height and the foot from the ankle to its ball.
constexpr float kAnkleHeight = 4.0f;
const BodyVec kFoot{0.0f, -3.0f, 6.0f};
// A lying body's pelvis above the ground.
constexpr float kLyingPelvis = 10.0f;
constexpr float kPelvisHeight = 56.0f;

float clampf(float v, float lo, float hi) {
    return v < lo ? lo : v > hi ? hi : v;
}
float clamp01(float v) {
    return clampf(v, 0.0f, 1.0f);
}
float smooth(float x) {
    x = clamp01(x);
    return x * x * (3.0f - 2.0f * x);
}
// 0 before a, 1 after b, smooth between.
float ramp(float t, float a, float b) {
    return b > a ? smooth((t - a) / (b - a)) : (t >= b ? 1.0f : 0.0f);
}
// 0 outside [a, d], 1 inside [b, c], smooth between.
float window(float t, float a, float b, float c, float d) {
    return ramp(t, a, b) * (1.0f - ramp(t, c, d));
}
// A smooth rise and fall about `centre`, 1 there.
float bump(float t, float centre, float width) {
    const float u = (t - centre) / width;
    return std::exp(-u * u);
}
float mix(float a, float b, float w) {
    return a + (b - a) * w;
}
BodyVec mix(BodyVec a, BodyVec b, float w) {
    return a + (b - a) * w;
}
BodyVec turnY(BodyVec v, float h) {
    const float c = std::cos(h), s = std::sin(h);
    return {v.x * c + v.z * s, v.y, -v.x * s + v.z * c};
}
BodyVec turnX(BodyVec v, float a) {
    const float c = std::cos(a), s = std::sin(a);
    return {v.x, v.y * c - v.z * s, v.y * s + v.z * c};
}
BodyVec unit(BodyVec v) {
    const float l = Tools::length(v);
    return l > 1e-6f ? v * (1.0f / l) : BodyVec{0.0f, 1.0f, 0.0f};
}
bool has(const LimbCue& cue, const char* option) {
    return cue.kind == option ||
           std::find(cue.options.begin(), cue.options.end(), option) != cue.options.end();
}

// ---- The root's path and the body frame --------------------------------------------------------

BodyVec toBody(const LimbCue& cue, float t, BodyVec world) {
    BodyVec at;
    float h = 0.0f;
    Tools::limbRootAt(cue, t, &at, &h);
    const BodyVec d = turnY(world - BodyVec{at.x, 0.0f, at.z}, -h);
    return {d.x, world.y, d.z};
}
BodyVec toWorld(const LimbCue& cue, float t, BodyVec body) {
    BodyVec at;
    float h = 0.0f;
    Tools::limbRootAt(cue, t, &at, &h);
    const BodyVec d = turnY({body.x, 0.0f, body.z}, h);
    return {at.x + d.x, body.y, at.z + d.z};
}

// ---- Gaits
// ---------------------------------------------------------------------------------------

struct Gait {
    float period = 24.0f;
    float duty = 0.5f;      // share of a cycle a foot stands
    float lift = 6.0f;      // the swinging foot's rise
    float width = 6.0f;     // the feet's distance from the middle
    float liftPitch = 0.5f; // the foot's pitch as it leaves the ground
    float arm = 0.3f;       // the arms' swing
    float elbow = 0.3f;     // the elbows' bend
    float lean = 0.0f;      // the body's lean into the run
    float bob = 0.0f;       // the body's rise at mid-stance (negative: it sinks, running)
};

float table(float v, const float* speeds, const float* values, int n) {
    if (v <= speeds[0]) return values[0];
    for (int i = 1; i < n; ++i)
        if (v <= speeds[i])
            return mix(values[i - 1], values[i], (v - speeds[i - 1]) / (speeds[i] - speeds[i - 1]));
    return values[n - 1];
}

// Frames of one stride cycle at a speed, from the default gait cycles (walk 32 frames at 2,
// jog 24 at 5, run 20 at 8, sprint 18 at 9).
float stridePeriod(float speed) {
    static const float kSpeeds[4] = {2.0f, 5.0f, 8.0f, 9.0f};
    static const float kFrames[4] = {32.0f, 24.0f, 20.0f, 18.0f};
    return table(speed, kSpeeds, kFrames, 4);
}

Gait gaitOf(const LimbCue& cue) {
    static const float kV[5] = {0.5f, 2.0f, 5.0f, 8.0f, 9.0f};
    static const float kDuty[5] = {0.66f, 0.62f, 0.42f, 0.34f, 0.3f};
    static const float kLift[5] = {2.5f, 4.0f, 9.0f, 15.0f, 18.0f};
    static const float kWidth[5] = {6.0f, 6.0f, 5.0f, 4.0f, 3.5f};
    static const float kPitch[5] = {0.3f, 0.45f, 0.7f, 0.9f, 1.0f};
    static const float kArm[5] = {0.12f, 0.3f, 0.55f, 0.8f, 0.95f};
    static const float kElbow[5] = {0.2f, 0.35f, 1.25f, 1.45f, 1.55f};
    static const float kLean[5] = {0.0f, 0.04f, 0.12f, 0.2f, 0.24f};
    static const float kBob[5] = {0.3f, 0.8f, -1.0f, -2.5f, -3.0f};
    float v = std::fabs(cue.speed);
    // Turning on the spot steps gently.
    if (v < 0.5f && std::fabs(cue.turn) > 1e-5f) v = 0.5f + 40.0f * std::fabs(cue.turn);
    Gait g;
    g.period = cue.period > 0.0f ? cue.period : stridePeriod(v);
    g.duty = table(v, kV, kDuty, 5);
    g.lift = table(v, kV, kLift, 5);
    g.width = table(v, kV, kWidth, 5);
    g.liftPitch = table(v, kV, kPitch, 5);
    g.arm = table(v, kV, kArm, 5);
    g.elbow = table(v, kV, kElbow, 5);
    g.bob = table(v, kV, kBob, 5);
    // The body leans into a run forward, a little back stepping backward, upright sideways.
    const float along = std::cos(kTwoPi * cue.direction);
    g.lean = along > 0.0f ? table(v, kV, kLean, 5) * along : 0.05f * along;
    return g;
}

// The phase of a foot's stance middle: the +x foot at a quarter, the other at three quarters.
float footPhase(int side) {
    return side == 0 ? 0.25f : 0.75f;
}

struct FootState {
    BodyVec ankle; // in the world frame of the clip's start
    float pitch = 0.0f, toes = 0.0f;
    bool planted = false;
};

// The planted ankle of step k of a foot (its stance middle at time m).
BodyVec footprint(const LimbCue& cue, const Gait& g, int side, float m) {
    return toWorld(cue, m, {side == 0 ? g.width : -g.width, kAnkleHeight, 0.0f});
}

// A planted foot whose heel has risen by `pitch` about the ball of the foot, which stays put.
BodyVec heelRaised(BodyVec flatAnkle, float pitch, float heading) {
    const BodyVec ball = flatAnkle + turnY(kFoot, heading);
    return ball - turnY(turnX(kFoot, pitch), heading);
}

float headingAt(const LimbCue& cue, float t) {
    BodyVec at;
    float h = 0.0f;
    Tools::limbRootAt(cue, t, &at, &h);
    return h;
}

FootState gaitFoot(const LimbCue& cue, const Gait& g, int side, float t) {
    const float P = g.period, b = g.duty;
    const float u = t / P + cue.phase - footPhase(side);
    const float k = std::floor(u + 0.5f * b);
    const float mid = (k + footPhase(side) - cue.phase) * P;
    const float land = mid - 0.5f * b * P, lift = mid + 0.5f * b * P;
    FootState f;
    const float hk = headingAt(cue, mid);
    const BodyVec flat = footprint(cue, g, side, mid);
    if (t <= lift) {
        const float a = (t - land) / (b * P);
        f.pitch = g.liftPitch * smooth((a - 0.6f) / 0.4f);
        f.toes = f.pitch;
        f.ankle = heelRaised(flat, f.pitch, hk);
        f.planted = true;
        return f;
    }
    const float nextMid = mid + P;
    const float nextLand = nextMid - 0.5f * b * P;
    const float s = clamp01((t - lift) / (nextLand - lift));
    const BodyVec from = heelRaised(flat, g.liftPitch, hk);
    const BodyVec to = footprint(cue, g, side, nextMid);
    // The foot leaves heel first and swings through low, rising most early in a run (the heel
    // kicks up behind) and in the middle of a walk.
    const float early = clampf((g.lift - 4.0f) / 14.0f, 0.0f, 1.0f);
    const float rise = std::sin(kPi * std::pow(s, mix(1.0f, 0.6f, early)));
    f.ankle = mix(from, to, smooth(s)) + BodyVec{0.0f, g.lift * rise, 0.0f};
    f.pitch = g.liftPitch * (1.0f - smooth(s / 0.6f)) - 0.12f * bump(s, 0.85f, 0.12f);
    return f;
}

// How far the body must sink for a planted foot to be within the leg's reach of its hip.
float reachDrop(const BodyTarget& t, int side) {
    const float reachable = 0.985f * (Tools::thighLength() + Tools::shinLength());
    const BodyVec hipBind =
        Tools::bindPlaces()[side == 0 ? Animation::BONE_L_HIP : Animation::BONE_R_HIP];
    const BodyVec pelvis = Tools::bindPlaces()[Animation::BONE_PELVIS];
    const BodyVec hip =
        pelvis + t.shift + Tools::rotate(Tools::horizontalTurn(t.lean, -t.tilt), hipBind - pelvis);
    const BodyVec d = t.leg[side].ankle - hip;
    const float across = d.x * d.x + d.z * d.z;
    if (across >= reachable * reachable) return hip.y - t.leg[side].ankle.y;
    const float needed = std::sqrt(reachable * reachable - across);
    return std::max(0.0f, -d.y - needed);
}

// Arms swinging against the legs, the body leaning into the run and rising and falling with it.
void gaitBody(const LimbCue& cue, const Gait& g, float t, BodyTarget* out, float weight) {
    const float phase = t / g.period + cue.phase;
    for (int s = 0; s < 2; ++s) {
        const float swing = std::sin(kTwoPi * (phase - footPhase(s)));
        BodyTarget::Arm& a = out->arm[s];
        a.swing += weight * g.arm * swing;
        a.spread += weight * (0.1f + 0.04f * g.arm);
        a.elbow += weight * (g.elbow + 0.45f * g.arm * std::max(0.0f, swing));
    }
    out->lean += weight * g.lean;
    out->spine += weight * 0.3f * g.lean;
    out->neck -= weight * 0.8f * g.lean;
    out->tilt += weight * 0.03f * std::sin(kTwoPi * (phase - 0.25f)) * (g.arm > 0.2f ? 1.0f : 0.5f);
    out->shift.y += weight * g.bob * std::cos(2.0f * kTwoPi * (phase - 0.25f));
}

// The body frame feet of a gait at t.
void gaitFeet(const LimbCue& cue, const Gait& g, float t, BodyTarget* out, bool planted[2]) {
    for (int s = 0; s < 2; ++s) {
        const FootState f = gaitFoot(cue, g, s, t);
        out->leg[s].ankle = toBody(cue, t, f.ankle);
        out->leg[s].footPitch = f.pitch;
        out->leg[s].toes = f.toes;
        planted[s] = f.planted;
    }
}

// Sinks the body as far as its planted feet need.
void keepReach(BodyTarget* t, const bool planted[2]) {
    float drop = 0.0f;
    for (int s = 0; s < 2; ++s)
        if (planted[s]) drop = std::max(drop, reachDrop(*t, s));
    t->shift.y -= drop;
}

bool moving(const LimbCue& cue) {
    return std::fabs(cue.speed) > 0.3f || std::fabs(cue.turn) > 1e-5f;
}

// ---- Standing
// ------------------------------------------------------------------------------------

BodyTarget standing(const LimbCue& cue, float t) {
    BodyTarget b = Tools::standingTarget();
    const float len = cue.length > 1.0f ? cue.length : 1.0f;
    // One breath a clip (at least two seconds), a little weight on one foot then the other.
    const float breaths = std::max(1.0f, std::round(len / 100.0f));
    const float breath = std::sin(kTwoPi * breaths * t / len);
    b.leg[0].ankle = {7.0f, kAnkleHeight, 0.5f};
    b.leg[1].ankle = {-7.0f, kAnkleHeight, -0.5f};
    b.shift.y = -0.6f;
    b.chest = -0.015f * breath;
    b.spine = 0.03f;
    b.tilt = 0.012f * std::sin(kTwoPi * t / len);
    for (int s = 0; s < 2; ++s) {
        b.arm[s].spread = 0.11f + 0.01f * breath;
        b.arm[s].elbow = 0.18f;
        b.arm[s].swing = 0.03f;
    }
    return b;
}

// Feet for a body that stands or steps as its root moves.
void baseFeet(const LimbCue& cue, float t, BodyTarget* b, bool planted[2]) {
    if (moving(cue)) {
        const Gait g = gaitOf(cue);
        gaitFeet(cue, g, t, b, planted);
        gaitBody(cue, g, t, b, 1.0f);
    } else {
        planted[0] = planted[1] = true;
    }
}

// The keeper's ready stance: crouched on bent knees, leaning in, hands forward and apart.
void keeperReady(BodyTarget* b, float weight) {
    b->shift.y -= 9.0f * weight;
    b->lean += 0.28f * weight;
    b->spine += 0.12f * weight;
    b->neck -= 0.35f * weight;
    for (int s = 0; s < 2; ++s) {
        const float out = s == 0 ? 1.0f : -1.0f;
        b->leg[s].ankle.x += out * 5.0f * weight;
        b->arm[s].swing += 0.7f * weight;
        b->arm[s].spread += 0.35f * weight;
        b->arm[s].elbow += 0.9f * weight;
    }
}

BodyTarget standAction(const LimbCue& cue, float t) {
    BodyTarget b = standing(cue, t);
    bool planted[2] = {true, true};
    if (moving(cue)) baseFeet(cue, t, &b, planted);
    const float len = std::max(cue.length, 1.0f);
    if (cue.kind == "look") {
        // Looking about: the chest and head tilt and nod to either side in turn.
        b.chestSide = 0.08f * std::sin(kTwoPi * t / len);
        b.headSide = 0.12f * std::sin(kTwoPi * t / len);
        b.head = 0.08f * std::sin(2.0f * kTwoPi * t / len);
    } else if (cue.kind == "manager") {
        // At ease: hands clasped behind his back.
        for (int s = 0; s < 2; ++s)
            b.arm[s] = {true, {s == 0 ? 4.0f : -4.0f, 50.0f, -9.0f}, 0, 0, 0, 0};
        b.headSide = 0.05f * std::sin(kTwoPi * t / len);
    } else if (cue.kind == "keeper") {
        keeperReady(&b, 1.0f);
        // Light on his feet: a small bounce.
        b.shift.y += 0.8f * std::sin(2.0f * kTwoPi * t / std::max(len, 20.0f));
    } else if (cue.kind == "wall") {
        for (int s = 0; s < 2; ++s)
            b.arm[s] = {true, {s == 0 ? 3.0f : -3.0f, 46.0f, 9.0f}, 0, 0, 0, 0};
        b.spine = 0.08f;
    } else if (cue.kind == "shield") {
        b.shift.y -= 4.0f;
        b.lean = 0.1f;
        for (int s = 0; s < 2; ++s) {
            b.arm[s].spread = 0.6f;
            b.arm[s].elbow = 0.6f;
        }
    } else if (cue.kind == "still") {
        b.chest = 0.0f;
        b.tilt = 0.0f;
    }
    keepReach(&b, planted);
    return b;
}

BodyTarget strideAction(const LimbCue& cue, float t) {
    BodyTarget b = standing(cue, t);
    bool planted[2] = {true, true};
    const Gait g = gaitOf(cue);
    gaitFeet(cue, g, t, &b, planted);
    gaitBody(cue, g, t, &b, 1.0f);
    b.chest = 0.0f;
    if (cue.kind == "keeper") keeperReady(&b, 1.0f);
    if (cue.kind == "shield" || cue.kind == "wall") {
        // Arms out to hold the man off; or the wall's hands covering up as it shuffles.
        for (int s = 0; s < 2; ++s) {
            if (cue.kind == "wall")
                b.arm[s] = {true, {s == 0 ? 3.0f : -3.0f, 46.0f, 9.0f}, 0, 0, 0, 0};
            else
                b.arm[s].spread += 0.45f;
        }
    }
    keepReach(&b, planted);
    return b;
}

// ---- Ball contacts
// -------------------------------------------------------------------------------

// A foot's path through keys (time, ankle in the world frame, pitch): a curve through each.
struct FootKey {
    float t;
    BodyVec at;
    float pitch;
};

FootState alongKeys(const std::vector<FootKey>& keys, float t) {
    FootState f;
    if (t <= keys.front().t) {
        f.ankle = keys.front().at;
        f.pitch = keys.front().pitch;
        return f;
    }
    for (size_t i = 0; i + 1 < keys.size(); ++i) {
        const FootKey &a = keys[i], &b = keys[i + 1];
        if (t > b.t) continue;
        const float span = std::max(b.t - a.t, 1e-3f);
        const float u = (t - a.t) / span;
        // Tangents from the neighbours (Catmull-Rom on uneven times).
        auto tangent = [&](size_t k) {
            const FootKey& p = keys[k > 0 ? k - 1 : k];
            const FootKey& n = keys[k + 1 < keys.size() ? k + 1 : k];
            const float dt = std::max(n.t - p.t, 1e-3f);
            return (n.at - p.at) * (span / dt);
        };
        const BodyVec ta = tangent(i), tb = tangent(i + 1);
        const float u2 = u * u, u3 = u2 * u;
        f.ankle = a.at * (2 * u3 - 3 * u2 + 1) + ta * (u3 - 2 * u2 + u) +
                  b.at * (-2 * u3 + 3 * u2) + tb * (u3 - u2);
        f.pitch = mix(a.pitch, b.pitch, smooth(u));
        return f;
    }
    f.ankle = keys.back().at;
    f.pitch = keys.back().pitch;
    return f;
}

// A foot before and after an action: the stride's foot when the root travels, else standing.
FootState restingFoot(const LimbCue& cue, int side, float t) {
    if (moving(cue)) return gaitFoot(cue, gaitOf(cue), side, t);
    FootState f;
    f.ankle = toWorld(cue, t, {side == 0 ? 7.0f : -7.0f, kAnkleHeight, side == 0 ? 0.5f : -0.5f});
    f.planted = true;
    return f;
}

// Which foot plays a ball: the one on its side, else the -x foot.
int kickingSide(const LimbCue& cue) {
    return cue.ball.x > 0.5f ? 0 : 1;
}

// The ankle that puts the ball of the foot at `ballOfFoot` with the foot pitched so.
BodyVec ankleFor(BodyVec ballOfFoot, float pitch) {
    return ballOfFoot - turnX(kFoot, pitch);
}

// A kick: the support foot planted beside the ball, the kicking foot drawn back, brought through
// the ball at the contact frame and on into the follow-through, then down again. `swing` scales
// the backswing and the follow-through; a low swing is a touch.
BodyTarget kickAction(const LimbCue& cue, float t, float swing, bool keepArms = false) {
    BodyTarget b = standing(cue, t);
    bool planted[2] = {true, true};
    baseFeet(cue, t, &b, planted);
    if (!cue.contact) {
        keepReach(&b, planted);
        return b;
    }
    const float c = cue.contactFrame;
    const int k = kickingSide(cue), o = 1 - k;
    const float kOut = k == 0 ? 1.0f : -1.0f, oOut = -kOut;
    const BodyVec ball = cue.ball;
    const BodyVec dir = unit({ball.x, 0.0f, std::max(ball.z, 4.0f)});
    const float height = ball.y - kBallRadius;
    const float backswing = 3.0f + 6.0f * swing, follow = 3.0f + 5.0f * swing;
    const float plant = 2.0f + 3.0f * swing;
    const float land = c + follow + 5.0f;
    // Where the support foot stands: beside the ball, a little behind it; for a ball off the
    // ground, under the body.
    const float low = clamp01(1.0f - height / 30.0f);
    const BodyVec supportBody{ball.x + oOut * mix(8.0f, 6.0f, 1.0f - low) * 1.0f +
                                  oOut * 3.0f * low,
                              kAnkleHeight, mix(2.0f, ball.z - 8.0f, low)};
    const BodyVec support = toWorld(cue, c, supportBody);
    // The support foot steps there and stays until the kicking foot is down again.
    {
        const float from = c - plant - 7.0f, to = c - plant;
        std::vector<FootKey> keys;
        const FootState before = restingFoot(cue, o, from);
        keys.push_back({from - 3.0f, restingFoot(cue, o, from - 3.0f).ankle, 0.0f});
        keys.push_back({from, before.ankle, before.pitch});
        keys.push_back(
            {mix(from, to, 0.5f), mix(before.ankle, support, 0.5f) + BodyVec{0, 5, 0}, 0.1f});
        keys.push_back({to, support, 0.0f});
        keys.push_back({land + 2.0f, support, 0.0f});
        keys.push_back({land + 3.0f, support, 0.25f});
        const FootState after = restingFoot(cue, o, land + 12.0f);
        keys.push_back({land + 7.0f, mix(support, after.ankle, 0.5f) + BodyVec{0, 4, 0}, 0.2f});
        keys.push_back({land + 12.0f, after.ankle, after.pitch});
        if (t >= from - 3.0f && t <= land + 12.0f) {
            const FootState f = alongKeys(keys, t);
            b.leg[o].ankle = toBody(cue, t, f.ankle);
            b.leg[o].footPitch = f.pitch;
            b.leg[o].toes = 0.0f;
            planted[o] = t >= to - 0.5f && t <= land + 2.0f;
        }
    }
    // The kicking foot.
    {
        const float lift = c - backswing - 2.0f;
        const float pitchAtBall = height < 14.0f ? 0.85f : 0.35f;
        const BodyVec atBall = ankleFor(ball - dir * 5.0f, pitchAtBall);
        const BodyVec back = BodyVec{kOut * 5.0f, 10.0f + 12.0f * swing, -6.0f - 12.0f * swing} +
                             BodyVec{0.0f, height * 0.3f, 0.0f};
        const BodyVec through =
            ball + dir * (8.0f + 16.0f * swing) +
            BodyVec{0.0f, (6.0f + 20.0f * swing) * (height > 10.0f ? 0.6f : 1.0f), 0.0f};
        std::vector<FootKey> keys;
        keys.push_back({lift - 3.0f, restingFoot(cue, k, lift - 3.0f).ankle, 0.0f});
        const FootState before = restingFoot(cue, k, lift);
        keys.push_back({lift, before.ankle, before.pitch});
        keys.push_back({c - 0.5f * backswing, toWorld(cue, c - 0.5f * backswing, back), 1.0f});
        // Through the ball along the kick's line: a frame either side of the contact the foot is
        // a little short of and past its place, so that the contact holds between the keys the
        // animation keeps (two frames apart).
        const float pace = 2.0f + 3.0f * swing;
        keys.push_back({c - 1.0f, toWorld(cue, c - 1.0f, atBall - dir * pace), pitchAtBall});
        keys.push_back({c, toWorld(cue, c, atBall), pitchAtBall});
        keys.push_back({c + 1.0f, toWorld(cue, c + 1.0f, atBall + dir * pace), pitchAtBall});
        keys.push_back({c + follow, toWorld(cue, c + follow, through), 0.6f});
        const FootState after = restingFoot(cue, k, land + 6.0f);
        keys.push_back({land, toWorld(cue, land, {kOut * 6.0f, kAnkleHeight + 2.0f, 6.0f}), 0.1f});
        keys.push_back({land + 6.0f, after.ankle, after.pitch});
        if (t >= lift - 3.0f && t <= land + 6.0f) {
            const FootState f = alongKeys(keys, t);
            b.leg[k].ankle = toBody(cue, t, f.ankle);
            b.leg[k].footPitch = f.pitch;
            b.leg[k].toes = 0.0f;
            planted[k] = t < lift;
        }
    }
    // The body goes with the kick: over the support foot, leaning back a little for a hard or
    // high one, the arm on the support side out for balance, the other back.
    const float w = window(t, c - backswing - 6.0f, c - 1.0f, c + 2.0f, land + 8.0f);
    const float reachForward = std::max(0.0f, supportBody.z - 7.0f);
    b.shift.z += w * reachForward;
    b.shift.x += w * (supportBody.x * 0.35f);
    b.tilt += w * oOut * 0.12f;
    b.lean += w * (-0.06f - 0.08f * swing - 0.2f * clamp01(height / 40.0f));
    b.spine += w * 0.12f;
    b.neck += w * 0.15f;
    if (!keepArms) {
        BodyTarget::Arm& sa = b.arm[o];
        BodyTarget::Arm& ka = b.arm[k];
        sa.swing = mix(sa.swing, 0.5f, w);
        sa.spread = mix(sa.spread, 0.9f + 0.3f * swing, w);
        sa.elbow = mix(sa.elbow, 0.5f, w);
        ka.swing = mix(ka.swing, -0.5f * swing, w);
        ka.spread = mix(ka.spread, 0.45f, w);
        ka.elbow = mix(ka.elbow, 0.6f, w);
    }
    keepReach(&b, planted);
    return b;
}

// The forehead to the ball at the contact frame: a nod through it, with a jump when the ball is
// above his reach, a stoop or a stretch when it is lower or further.
BodyTarget headerAction(const LimbCue& cue, float t, bool dive) {
    BodyTarget b = standing(cue, t);
    bool planted[2] = {true, true};
    baseFeet(cue, t, &b, planted);
    if (!cue.contact) {
        keepReach(&b, planted);
        return b;
    }
    const float c = cue.contactFrame;
    const BodyVec ball = cue.ball;
    const BodyVec dir = unit({ball.x, 0.0f, std::max(ball.z, 1.0f)});
    const BodyVec aim = ball - dir * (kBallRadius + 3.0f);
    // The forehead from the pelvis: 42 up, 5 forward; leaning by `lean` brings it forward.
    const float reach = 42.0f;
    float lean = std::asin(clampf((aim.z - 4.0f) / reach, -0.35f, dive ? 1.0f : 0.75f));
    if (dive) lean = std::max(lean, 1.15f);
    const float tilt = std::asin(clampf(aim.x / reach, -0.5f, 0.5f));
    const float rise = aim.y - kPelvisHeight - reach * std::cos(lean) * std::cos(tilt);
    const float shiftZ = aim.z - 4.0f - reach * std::sin(lean);
    const float w = window(t, c - 9.0f, c - 1.0f, c + 2.0f, c + 12.0f);
    const float gather = bump(t, c - 6.0f, 2.5f) * (rise > 4.0f ? 1.0f : 0.3f);
    b.lean += w * lean;
    b.tilt += w * tilt;
    b.shift.y += w * clampf(rise, -30.0f, 45.0f) - 6.0f * gather;
    b.shift.z += w * clampf(shiftZ, -10.0f, dive ? 60.0f : 16.0f);
    // The nod: back before the ball, through it at the contact.
    b.neck += -0.3f * bump(t, c - 4.0f, 2.5f) + 0.35f * bump(t, c + 1.0f, 2.0f);
    b.spine += -0.2f * bump(t, c - 4.0f, 3.0f) + 0.2f * bump(t, c + 1.0f, 2.5f);
    for (int s = 0; s < 2; ++s) {
        BodyTarget::Arm& a = b.arm[s];
        a.swing = mix(a.swing, dive ? 1.6f : 0.7f, w);
        a.spread = mix(a.spread, dive ? 0.4f : 0.8f, w);
        a.elbow = mix(a.elbow, dive ? 0.3f : 1.1f, w);
    }
    if (rise > 2.0f || dive) {
        // Off the ground: the legs hang and fold under him.
        const float air = w * clamp01((rise - 2.0f) / 6.0f + (dive ? 1.0f : 0.0f));
        for (int s = 0; s < 2; ++s) {
            const float out = s == 0 ? 1.0f : -1.0f;
            const BodyVec hang =
                b.shift + BodyVec{out * 6.0f, 12.0f, -6.0f - (dive ? 30.0f : 0.0f)};
            b.leg[s].ankle = mix(b.leg[s].ankle, hang, air);
            b.leg[s].footPitch = mix(b.leg[s].footPitch, 0.8f, air);
            if (air > 0.05f) planted[s] = false;
        }
    }
    keepReach(&b, planted);
    return b;
}

// A ball received with the foot, the thigh, the chest or the head, by its height.
BodyTarget trapAction(const LimbCue& cue, float t) {
    if (!cue.contact) return standAction(cue, t);
    const float height = cue.ball.y - kBallRadius;
    if (height < 14.0f) return kickAction(cue, t, 0.25f);
    if (height > 76.0f) return headerAction(cue, t, false);
    BodyTarget b = standing(cue, t);
    bool planted[2] = {true, true};
    baseFeet(cue, t, &b, planted);
    const float c = cue.contactFrame;
    const float w = window(t, c - 8.0f, c - 1.0f, c + 3.0f, c + 12.0f);
    if (height < 48.0f) {
        // The thigh: the knee comes up under the ball.
        const int k = kickingSide(cue);
        const float out = k == 0 ? 1.0f : -1.0f;
        const BodyVec knee = cue.ball - BodyVec{0.0f, kBallRadius + 2.0f, 2.0f};
        const BodyVec ankle = knee + BodyVec{0.0f, -20.0f, -6.0f};
        b.leg[k].ankle = mix(b.leg[k].ankle, {out * 6.0f, std::max(ankle.y, 6.0f), ankle.z}, w);
        b.leg[k].footPitch = mix(b.leg[k].footPitch, 0.5f, w);
        if (w > 0.05f) planted[k] = false;
        b.lean -= 0.1f * w;
        b.tilt += 0.08f * w * -out;
        b.shift.z += w * std::max(0.0f, knee.z - 20.0f);
        for (int s = 0; s < 2; ++s) {
            b.arm[s].spread = mix(b.arm[s].spread, 0.8f, w);
            b.arm[s].elbow = mix(b.arm[s].elbow, 0.7f, w);
        }
    } else {
        // The chest: lean back under the ball, arms wide.
        b.lean -= 0.3f * w;
        b.spine -= 0.15f * w;
        b.neck += 0.25f * w;
        b.shift.y -= w * clampf(64.0f - height, 0.0f, 20.0f);
        b.shift.z += w * std::max(0.0f, cue.ball.z - 18.0f);
        for (int s = 0; s < 2; ++s) {
            b.arm[s].spread = mix(b.arm[s].spread, 1.1f, w);
            b.arm[s].swing = mix(b.arm[s].swing, 0.3f, w);
            b.arm[s].elbow = mix(b.arm[s].elbow, 0.8f, w);
        }
    }
    keepReach(&b, planted);
    return b;
}

// ---- Throw-ins
// -----------------------------------------------------------------------------------

BodyTarget throwInAction(const LimbCue& cue, float t) {
    BodyTarget b = standing(cue, t);
    // A stride stance: the +x foot ahead, both feet on the ground throughout.
    b.leg[0].ankle = {7.0f, kAnkleHeight, 9.0f};
    b.leg[1].ankle = {-7.0f, kAnkleHeight, -8.0f};
    // The ball behind the head, the hands on either side of it, elbows bent.
    const BodyVec held{0.0f, 96.0f, -8.0f};
    BodyVec hands = held;
    float spine = -0.15f;
    if (cue.kind == "throw") {
        const float r = cue.release >= 0.0f ? cue.release : 0.5f * cue.length;
        // Drawn back behind the head, whipped forward over it, let go and followed through.
        const float back = window(t, r - 12.0f, r - 5.0f, r - 4.0f, r);
        const float through = ramp(t, r - 4.0f, r + 1.0f);
        const float down = ramp(t, r + 1.0f, r + 10.0f);
        hands = held + BodyVec{0.0f, 0.0f, -6.0f} * back + BodyVec{0.0f, 2.0f, 26.0f} * through +
                BodyVec{0.0f, -26.0f, 4.0f} * down;
        spine = -0.15f - 0.25f * back + 0.45f * through - 0.1f * down;
        b.lean = 0.1f * through;
        b.shift.z = 4.0f * through;
    }
    for (int s = 0; s < 2; ++s) {
        const float out = s == 0 ? 1.0f : -1.0f;
        b.arm[s] = {true, hands + BodyVec{out * 6.0f, 0.0f, 0.0f}, 0, 0, 0, 0.08f};
    }
    b.spine = spine;
    b.neck = -0.1f;
    const bool planted[2] = {true, true};
    keepReach(&b, planted);
    return b;
}

// ---- Lying and getting up
// ------------------------------------------------------------------------

// Where the body's up points and where the pelvis lies, lying so.
struct Lying {
    BodyVec up, shift;
};
Lying lyingOf(const std::string& how) {
    const float down = kLyingPelvis - kPelvisHeight;
    if (how == "left") return {{1.0f, 0.02f, 0.0f}, {8.0f, down, 0.0f}};
    if (how == "right") return {{-1.0f, 0.02f, 0.0f}, {-8.0f, down, 0.0f}};
    if (how == "back") return {{0.0f, 0.02f, -1.0f}, {0.0f, down, -6.0f}};
    return {{0.0f, 0.02f, 1.0f}, {0.0f, down, 6.0f}}; // face down
}

// Legs that follow the body: straight on from the hips, a little apart, knees a touch bent.
void limpLegs(BodyTarget* b, float bend) {
    const BodyVec up = Tools::length(b->up) > 1e-6f ? unit(b->up) : BodyVec{0.0f, 1.0f, 0.0f};
    const Tools::BodyQuat turn = Tools::aimTurn({0.0f, 1.0f, 0.0f}, up);
    const BodyVec pelvis = Tools::bindPlaces()[Animation::BONE_PELVIS] + b->shift;
    for (int s = 0; s < 2; ++s) {
        const float out = s == 0 ? 1.0f : -1.0f;
        const BodyVec local{out * 8.0f, -4.0f - 46.0f * (1.0f - 0.12f * bend), 6.0f * bend};
        BodyVec ankle = pelvis + Tools::rotate(turn, local);
        ankle.y = std::max(ankle.y, kAnkleHeight);
        b->leg[s].ankle = ankle;
        b->leg[s].footPitch = 0.7f;
    }
}

// Arms lying along the ground by the head (from a dive) or by the sides.
void lyingArms(BodyTarget* b, bool overhead) {
    const BodyVec up = unit(b->up);
    const BodyVec shoulder = Tools::bindPlaces()[Animation::BONE_PELVIS] + b->shift + up * 20.0f;
    for (int s = 0; s < 2; ++s) {
        const float out = s == 0 ? 1.0f : -1.0f;
        // The side across the body, on the ground.
        BodyVec across = Tools::rotate(Tools::aimTurn({0.0f, 1.0f, 0.0f}, up), {out, 0.0f, 0.0f});
        BodyVec hand = overhead ? shoulder + up * 22.0f + across * 6.0f
                                : shoulder - up * 22.0f + across * 14.0f;
        hand.y = std::max(hand.y, 3.0f);
        b->arm[s] = {true, hand, 0, 0, 0, 0};
    }
}

BodyTarget lyingTarget(const std::string& how, bool overhead) {
    BodyTarget b = Tools::standingTarget();
    const Lying l = lyingOf(how);
    b.up = l.up;
    b.shift = l.shift;
    limpLegs(&b, 0.3f);
    lyingArms(&b, overhead);
    b.neck = how == "front" ? -0.5f : how == "back" ? 0.3f : 0.0f;
    return b;
}

// Blends two targets part by part (the hands' reaches by place).
BodyTarget blendTargets(const BodyTarget& a, const BodyTarget& b, float w) {
    BodyTarget o = a;
    o.shift = mix(a.shift, b.shift, w);
    const BodyVec ua =
        Tools::length(a.up) > 1e-6f
            ? a.up
            : Tools::rotate(Tools::horizontalTurn(a.lean, -a.tilt), {0.0f, 1.0f, 0.0f});
    const BodyVec ub =
        Tools::length(b.up) > 1e-6f
            ? b.up
            : Tools::rotate(Tools::horizontalTurn(b.lean, -b.tilt), {0.0f, 1.0f, 0.0f});
    o.up = unit(mix(ua, ub, w));
    o.lean = o.tilt = 0.0f;
    o.spine = mix(a.spine, b.spine, w);
    o.spineSide = mix(a.spineSide, b.spineSide, w);
    o.chest = mix(a.chest, b.chest, w);
    o.chestSide = mix(a.chestSide, b.chestSide, w);
    o.neck = mix(a.neck, b.neck, w);
    o.head = mix(a.head, b.head, w);
    o.headSide = mix(a.headSide, b.headSide, w);
    for (int s = 0; s < 2; ++s) {
        o.leg[s].ankle = mix(a.leg[s].ankle, b.leg[s].ankle, w);
        o.leg[s].footPitch = mix(a.leg[s].footPitch, b.leg[s].footPitch, w);
        o.leg[s].footRoll = mix(a.leg[s].footRoll, b.leg[s].footRoll, w);
        o.leg[s].toes = mix(a.leg[s].toes, b.leg[s].toes, w);
        const BodyTarget::Arm &x = a.arm[s], &y = b.arm[s];
        if (x.reach == y.reach) {
            o.arm[s].hand = mix(x.hand, y.hand, w);
            o.arm[s].swing = mix(x.swing, y.swing, w);
            o.arm[s].spread = mix(x.spread, y.spread, w);
            o.arm[s].elbow = mix(x.elbow, y.elbow, w);
        } else {
            o.arm[s] = w < 0.5f ? x : y;
        }
        o.arm[s].shrug = mix(x.shrug, y.shrug, w);
    }
    return o;
}

// Kneeling on the -x knee, the +x foot planted ahead: the way up from the ground.
BodyTarget kneeling() {
    BodyTarget b = Tools::standingTarget();
    b.shift = {0.0f, -24.0f, 0.0f};
    b.lean = 0.35f;
    b.leg[0].ankle = {8.0f, kAnkleHeight, 16.0f};
    b.leg[1].ankle = {-7.0f, 5.0f, -24.0f};
    b.leg[1].footPitch = 1.2f;
    b.leg[1].toes = 0.8f;
    b.arm[0] = {true, {12.0f, 30.0f, 16.0f}, 0, 0, 0, 0};
    b.arm[1] = {false, {}, 0.2f, 0.3f, 0.4f, 0};
    return b;
}

BodyTarget getUpAction(const LimbCue& cue, float t) {
    const std::string from = cue.kind == "fours" ? "front" : cue.kind;
    BodyTarget start;
    if (cue.kind == "kneel") {
        start = kneeling();
    } else if (cue.kind == "fours") {
        start = kneeling();
        start.shift.y = -30.0f;
        start.lean = 1.1f;
        start.leg[0].ankle = {7.0f, 5.0f, -20.0f};
        start.leg[0].footPitch = 1.2f;
        start.arm[0] = {true, {10.0f, 3.0f, 30.0f}, 0, 0, 0, 0};
        start.arm[1] = {true, {-10.0f, 3.0f, 30.0f}, 0, 0, 0, 0};
    } else {
        start = lyingTarget(from, from == "left" || from == "right");
    }
    const float len = std::max(cue.length, 1.0f);
    const float u = t / len;
    BodyTarget stand = standing(cue, t);
    bool planted[2] = {true, true};
    baseFeet(cue, t, &stand, planted);
    if (cue.kind == "kneel" || cue.kind == "fours")
        return blendTargets(start, stand, smooth(u / 0.9f));
    const BodyTarget kneel = kneeling();
    if (u < 0.45f) return blendTargets(start, kneel, smooth(u / 0.45f));
    return blendTargets(kneel, stand, smooth((u - 0.45f) / 0.5f));
}

// Down to the ground (a trip, a shove, a fall after a header), then, with "up", lying a while and
// getting up again before the clip hands back to standing; a stumble staggers and keeps his feet.
BodyTarget fallAction(const LimbCue& cue, float t) {
    std::string how = cue.kind;
    if (how == "travel") {
        const float d = cue.direction - std::floor(cue.direction + 0.5f);
        how = std::fabs(d) < 0.125f   ? "front"
              : std::fabs(d) > 0.375f ? "back"
              : d > 0.0f              ? "left"
                                      : "right";
    }
    BodyTarget upright = standing(cue, t);
    bool planted[2] = {true, true};
    baseFeet(cue, t, &upright, planted);
    if (has(cue, "stumble")) {
        // Thrown off balance his way: the body lurches and the arms fling out, and he recovers.
        const float len = std::max(cue.length, 1.0f);
        const float w = window(t, 0.0f, 0.2f * len, 0.45f * len, 0.9f * len);
        const Lying l = lyingOf(how);
        upright.lean += 0.35f * w * l.up.z;
        upright.tilt += 0.3f * w * l.up.x;
        upright.shift.y -= 6.0f * w;
        for (int s = 0; s < 2; ++s) {
            upright.arm[s].spread += 0.8f * w;
            upright.arm[s].swing += 0.4f * w;
            upright.arm[s].elbow += 0.4f * w;
        }
        keepReach(&upright, planted);
        return upright;
    }
    keepReach(&upright, planted);
    const float len = std::max(cue.length, 1.0f);
    const float down = std::min(16.0f, 0.35f * len);
    const bool up = has(cue, "up");
    const BodyTarget lying = lyingTarget(how, false);
    if (t <= down) {
        // Toppling: slowly at first, then the body hits the ground; the arms go out to break it.
        const float u = t / down;
        BodyTarget b = blendTargets(upright, lying, u * u);
        for (int s = 0; s < 2; ++s) {
            const float out = s == 0 ? 1.0f : -1.0f;
            BodyVec brace = b.shift + Tools::bindPlaces()[Animation::BONE_PELVIS] +
                            lyingOf(how).up * 40.0f + BodyVec{out * 12.0f, 0.0f, 0.0f};
            brace.y = std::max(3.0f + 40.0f * (1.0f - u), 3.0f);
            b.arm[s] = {true, brace, 0, 0, 0, 0};
        }
        return b;
    }
    if (!up) return lying;
    const float rise = std::max(down + 4.0f, len - 22.0f);
    if (t < rise) return lying;
    LimbCue getup = cue;
    getup.kind = how;
    getup.length = len - rise;
    return getUpAction(getup, t - rise);
}

// ---- Tackles
// -------------------------------------------------------------------------------------

BodyTarget tackleAction(const LimbCue& cue, float t) {
    if (cue.kind == "poke" || cue.kind == "block") {
        BodyTarget b = kickAction(cue, t, cue.kind == "poke" ? 0.4f : 0.2f);
        if (cue.contact) {
            const float c = cue.contactFrame;
            const float w = window(t, c - 8.0f, c - 2.0f, c + 2.0f, c + 10.0f);
            b.lean += 0.2f * w;
            b.shift.y -= 5.0f * w;
            if (cue.kind == "block")
                for (int s = 0; s < 2; ++s)
                    b.arm[s] = {true, {s == 0 ? 4.0f : -4.0f, 50.0f + 0.0f, -8.0f}, 0, 0, 0, 0};
        }
        return b;
    }
    if (cue.kind == "dive") {
        // A lunge at the ball: a long step in, low, a foot stretched to the ball.
        LimbCue lunge = cue;
        if (!lunge.contact) {
            lunge.contact = true;
            lunge.contactFrame = 0.4f * cue.length;
            lunge.ball = {0.0f, kBallRadius, 30.0f};
        }
        BodyTarget b = kickAction(lunge, t, 0.5f);
        const float c = lunge.contactFrame;
        const float w = window(t, c - 8.0f, c - 2.0f, c + 4.0f, c + 14.0f);
        b.lean += 0.3f * w;
        b.shift.y -= 14.0f * w;
        return b;
    }
    // The slide: down onto the hip behind the leading leg, which reaches to the ball at the
    // contact; he rises again before the clip ends.
    BodyTarget b = standing(cue, t);
    bool planted[2] = {true, true};
    baseFeet(cue, t, &b, planted);
    keepReach(&b, planted);
    const float len = std::max(cue.length, 1.0f);
    const float c = cue.contact ? cue.contactFrame : 0.35f * len;
    const int k = cue.contact ? kickingSide(cue) : 1;
    const float out = k == 0 ? 1.0f : -1.0f;
    const float w = window(t, c - 9.0f, c - 3.0f, c + 10.0f, std::min(len - 2.0f, c + 22.0f));
    // Sitting back on the grass behind the ball, the leading leg stretched along the ground to
    // it, the other folded under, the trunk leaning back on the arm behind.
    const BodyVec toBall = cue.contact ? cue.ball : BodyVec{0.0f, kBallRadius, 40.0f};
    const BodyVec along = unit({toBall.x, 0.0f, toBall.z});
    BodyTarget slide = Tools::standingTarget();
    const BodyVec pelvis = BodyVec{toBall.x, kLyingPelvis + 3.0f, toBall.z} - along * 50.0f;
    slide.shift = pelvis - Tools::bindPlaces()[Animation::BONE_PELVIS];
    slide.up = unit(BodyVec{0.0f, 0.8f, 0.0f} - along * 0.55f + BodyVec{-out * 0.2f, 0.0f, 0.0f});
    slide.leg[k].ankle = BodyVec{toBall.x, kAnkleHeight + 1.0f, toBall.z} - along * 6.0f;
    slide.leg[k].footPitch = 0.1f;
    slide.leg[1 - k].ankle =
        pelvis + along * 16.0f + BodyVec{-out * 5.0f, kAnkleHeight - pelvis.y, 0.0f};
    slide.leg[1 - k].footPitch = 0.6f;
    slide.arm[1 - k] = {
        true, pelvis - along * 14.0f + BodyVec{-out * 14.0f, 3.0f - pelvis.y, 0.0f}, 0, 0, 0, 0};
    slide.arm[k] = {false, {}, 0.3f, 1.1f, 0.6f, 0};
    slide.neck = 0.3f;
    return blendTargets(b, slide, w);
}

// ---- Goalkeeping
// ---------------------------------------------------------------------------------

// A save: the hands to the ball at the contact frame. Within reach of his stance he catches it
// standing, stooping for a low one and stretching up for a high one; beyond it he dives, his body
// laid out along the line to the ball, and ends lying on the side he dived to (or on his feet).
BodyTarget saveAction(const LimbCue& cue, float t) {
    BodyTarget b = standing(cue, t);
    bool planted[2] = {true, true};
    baseFeet(cue, t, &b, planted);
    keeperReady(&b, 1.0f);
    if (!cue.contact) {
        keepReach(&b, planted);
        return b;
    }
    const float c = cue.contactFrame, len = std::max(cue.length, c + 1.0f);
    const BodyVec ball = cue.ball;
    const BodyVec hands = ball - unit({ball.x, 0.0f, ball.z}) * kBallRadius;
    const float across = std::sqrt(hands.x * hands.x + hands.z * hands.z);
    const bool dive =
        cue.lying == "left" || cue.lying == "right" || (cue.lying.empty() && across > 34.0f);
    if (!dive) {
        // Standing: get the body behind the ball, down to it or up to it, hands on it, then
        // gather it in to the chest (a catch) or push it away (a parry).
        const float w = window(t, c - 7.0f, c - 1.0f, c + 3.0f, c + 14.0f);
        const float hold = cue.kind == "catch" ? ramp(t, c + 2.0f, c + 10.0f) : 0.0f;
        const float low = clamp01((40.0f - hands.y) / 36.0f);
        b.shift.y -= w * 22.0f * low;
        b.shift.x += w * clampf(hands.x * 0.5f, -14.0f, 14.0f);
        b.lean += w * (0.35f * low - 0.1f * clamp01((hands.y - 70.0f) / 30.0f));
        b.shift.y += w * clampf(hands.y - 100.0f, 0.0f, 30.0f);
        const BodyVec chest{0.0f, 64.0f + b.shift.y, 12.0f};
        for (int s = 0; s < 2; ++s) {
            const float out = s == 0 ? 1.0f : -1.0f;
            const BodyVec at = mix(hands + BodyVec{out * 5.0f, 0.0f, 0.0f},
                                   chest + BodyVec{out * 5.0f, 0.0f, 0.0f}, hold);
            if (w > 0.3f) b.arm[s] = {true, at, 0, 0, 0, 0};
        }
        if (low > 0.5f)
            for (int s = 0; s < 2; ++s)
                b.leg[s].ankle.x *= 1.0f + 0.4f * w;
        keepReach(&b, planted);
        return b;
    }
    // The dive: a push off the far foot, the body laid out along the line from the pelvis to the
    // ball, hands first; after the touch down to the ground on that side.
    const float side = hands.x >= 0.0f ? 1.0f : -1.0f;
    const std::string end = cue.lying.empty() ? (side > 0.0f ? "left" : "right") : cue.lying;
    const float push = std::max(2.0f, c - 6.0f);
    const float reach = 44.0f; // pelvis to the hands, arms stretched over the head
    BodyVec pelvisAt{hands.x * 0.8f, std::max(kLyingPelvis + 2.0f, hands.y - 26.0f), hands.z};
    BodyVec up = hands - pelvisAt;
    if (Tools::length(up) > 1e-3f) pelvisAt = hands - unit(up) * reach;
    pelvisAt.y = std::max(pelvisAt.y, kLyingPelvis + 2.0f);
    up = unit(hands - pelvisAt);
    BodyTarget flight = Tools::standingTarget();
    flight.up = up;
    flight.shift = pelvisAt - Tools::bindPlaces()[Animation::BONE_PELVIS];
    for (int s = 0; s < 2; ++s) {
        const BodyVec across3 = Tools::rotate(Tools::aimTurn({0.0f, 1.0f, 0.0f}, up),
                                              {s == 0 ? 1.0f : -1.0f, 0.0f, 0.0f});
        flight.arm[s] = {true, hands + across3 * 5.0f, 0, 0, 0, 0};
    }
    limpLegs(&flight, 0.5f);
    BodyTarget lying = lyingTarget(end, true);
    if (cue.kind == "catch") {
        // The ball gathered in to the chest as he lands.
        for (int s = 0; s < 2; ++s) {
            const BodyVec chest = Tools::bindPlaces()[Animation::BONE_PELVIS] + lying.shift +
                                  unit(lying.up) * 18.0f + BodyVec{0.0f, 4.0f, 8.0f};
            lying.arm[s] = {true, chest + BodyVec{0.0f, 0.0f, s == 0 ? 4.0f : -4.0f}, 0, 0, 0, 0};
        }
    }
    BodyTarget crouch = b;
    crouch.shift.y -= 6.0f;
    crouch.tilt += side * 0.2f;
    if (t < push) return blendTargets(b, crouch, smooth(t / push));
    if (t < c) return blendTargets(crouch, flight, smooth((t - push) / (c - push)));
    const float landed = std::min(len, c + 12.0f);
    if (t < landed) return blendTargets(flight, lying, smooth((t - c) / (landed - c)));
    return lying;
}

// Distribution: the throw (overarm), the roll (underarm, stooping), the punt (dropped from the
// hands and volleyed), the drop to his own feet, and the punched clearance.
BodyTarget keeperAction(const LimbCue& cue, float t) {
    const float len = std::max(cue.length, 1.0f);
    const float r = cue.release >= 0.0f ? cue.release : 0.5f * len;
    if (cue.kind == "punt") {
        BodyTarget b = kickAction(cue, t, 1.0f, true);
        // The ball held out in front until it is dropped onto the foot.
        const float hold = 1.0f - ramp(t, r - 10.0f, r - 7.0f);
        for (int s = 0; s < 2; ++s) {
            if (hold > 0.5f)
                b.arm[s] = {true, {s == 0 ? 6.0f : -6.0f, 62.0f, 20.0f}, 0, 0, 0, 0};
            else
                b.arm[s].spread += 0.8f, b.arm[s].swing += 0.3f;
        }
        return b;
    }
    if (cue.kind == "punch") {
        LimbCue jump = cue;
        BodyTarget b = headerAction(jump, t, false);
        if (cue.contact) {
            const float c = cue.contactFrame;
            const float w = window(t, c - 8.0f, c - 1.0f, c + 2.0f, c + 10.0f);
            if (w > 0.3f) {
                b.arm[1] = {true, cue.ball - BodyVec{0.0f, 0.0f, kBallRadius}, 0, 0, 0, 0};
                b.arm[0].swing = 1.0f;
            }
        }
        return b;
    }
    BodyTarget b = standing(cue, t);
    bool planted[2] = {true, true};
    baseFeet(cue, t, &b, planted);
    const BodyVec chest{0.0f, 66.0f, 12.0f};
    if (cue.kind == "drop") {
        // Holding the ball, bending to put it down at his feet.
        const float w = window(t, 0.0f, 4.0f, r, r + 8.0f);
        b.lean += 0.6f * w;
        b.shift.y -= 12.0f * w;
        for (int s = 0; s < 2; ++s) {
            const BodyVec at = mix(chest, BodyVec{0.0f, 20.0f, 22.0f}, ramp(t, 2.0f, r));
            b.arm[s] = {true, at + BodyVec{s == 0 ? 6.0f : -6.0f, 0.0f, 0.0f}, 0, 0, 0, 0};
            if (t > r + 4.0f) b.arm[s] = standing(cue, t).arm[s];
        }
        keepReach(&b, planted);
        return b;
    }
    // Throws and rolls: the -x arm carries the ball back and brings it through; the +x arm points
    // the way and the +x foot steps that way.
    const bool roll = cue.kind == "roll";
    const float back = window(t, r - 14.0f, r - 6.0f, r - 5.0f, r);
    const float through = ramp(t, r - 5.0f, r + 1.0f);
    const float after = ramp(t, r + 2.0f, std::min(len, r + 14.0f));
    BodyVec ballAt =
        mix(chest, roll ? BodyVec{-16.0f, 50.0f, -26.0f} : BodyVec{-18.0f, 96.0f, -22.0f}, back);
    ballAt =
        mix(ballAt, roll ? BodyVec{-8.0f, 12.0f, 36.0f} : BodyVec{-10.0f, 100.0f, 30.0f}, through);
    ballAt = mix(ballAt, BodyVec{-14.0f, 50.0f, 2.0f}, after);
    b.arm[1] = {true, ballAt, 0, 0, 0, 0};
    b.arm[0].swing = 1.2f * (back + through) * (1.0f - after);
    b.arm[0].spread = 0.3f;
    b.arm[0].elbow = 0.4f;
    b.leg[0].ankle.z += 14.0f * ramp(t, r - 10.0f, r - 4.0f);
    b.lean += (roll ? 0.6f : 0.15f) * through * (1.0f - after) - 0.15f * back;
    b.shift.y -= (roll ? 18.0f : 3.0f) * through * (1.0f - after);
    b.tilt += 0.15f * back;
    keepReach(&b, planted);
    return b;
}

// ---- Challenges for the ball on the run
// ------------------------------------------------------------

BodyTarget jostleAction(const LimbCue& cue, float t) {
    if (cue.contact) return tackleAction(cue, t);
    BodyTarget b = standing(cue, t);
    bool planted[2] = {true, true};
    baseFeet(cue, t, &b, planted);
    const float toward = cue.kind == "right" ? -1.0f : 1.0f;
    const int s = toward > 0.0f ? 0 : 1;
    const float len = std::max(cue.length, 1.0f);
    const float w = window(t, 0.0f, 0.2f * len, 0.7f * len, len);
    b.tilt += 0.22f * toward * w;
    b.shift.x += 3.0f * toward * w;
    b.arm[s].spread = mix(b.arm[s].spread, 0.7f, w);
    b.arm[s].swing = mix(b.arm[s].swing, 0.2f, w);
    b.arm[s].elbow = mix(b.arm[s].elbow, 1.3f, w);
    keepReach(&b, planted);
    return b;
}

// ---- Officials, gestures and celebrations
// ----------------------------------------------------------

struct ArmPose {
    float swing, spread, elbow;
};
void setArm(BodyTarget* b, int s, ArmPose p, float w) {
    BodyTarget::Arm& a = b->arm[s];
    if (a.reach) return;
    a.swing = mix(a.swing, p.swing, w);
    a.spread = mix(a.spread, p.spread, w);
    a.elbow = mix(a.elbow, p.elbow, w);
}
void reachHand(BodyTarget* b, int s, BodyVec at, float w) {
    if (w > 0.5f) b->arm[s] = {true, at, 0, 0, 0, b->arm[s].shrug};
}

BodyTarget signalAction(const LimbCue& cue, float t) {
    BodyTarget b = standing(cue, t);
    bool planted[2] = {true, true};
    baseFeet(cue, t, &b, planted);
    const float len = std::max(cue.length, 1.0f);
    const float w = window(t, 0.0f, 0.2f * len, 0.75f * len, len);
    const BodyVec mouth{0.0f, 90.0f, 6.0f};
    if (cue.kind == "foul") {
        // The whistle to the lips, then the arm out toward the free kick.
        reachHand(&b, 0, mouth + BodyVec{2.0f, 0.0f, 0.0f},
                  window(t, 0.0f, 0.1f * len, 0.35f * len, 0.45f * len));
        setArm(&b, 1, {1.2f, 0.5f, 0.05f}, window(t, 0.35f * len, 0.5f * len, 0.85f * len, len));
    } else if (cue.kind == "advantage") {
        for (int s = 0; s < 2; ++s)
            setArm(&b, s, {1.1f + 0.3f * std::sin(kTwoPi * t / len), 0.3f, 0.1f}, w);
    } else if (cue.kind == "whistle") {
        reachHand(&b, 0, mouth + BodyVec{2.0f, 0.0f, 0.0f}, w);
        setArm(&b, 1, {2.6f, 0.3f, 0.1f}, window(t, 0.3f * len, 0.45f * len, 0.8f * len, len));
    } else if (cue.kind == "point") {
        setArm(&b, 0, {0.2f, 1.5f, 0.0f}, w);
    } else if (cue.kind == "flag") {
        setArm(&b, 0, {2.9f, 0.15f, 0.0f}, w);
    } else if (cue.kind == "down") {
        setArm(&b, 0, {0.9f, 0.4f, 0.0f}, w);
    } else if (cue.kind == "card") {
        // The card held up high in the +x hand while it shows (frames 20 to 80 of 100).
        setArm(&b, 0, {2.95f, 0.15f, 0.1f},
               window(t, 0.12f * len, 0.2f * len, 0.8f * len, 0.88f * len));
    } else if (cue.kind == "switch") {
        // The flag from one hand to the other in front of him, then out to the other side.
        const float swap = window(t, 0.0f, 0.15f * len, 0.3f * len, 0.4f * len);
        reachHand(&b, 0, {3.0f, 66.0f, 14.0f}, swap);
        reachHand(&b, 1, {-3.0f, 66.0f, 14.0f}, swap);
        setArm(&b, 1, {0.2f, 1.5f, 0.0f}, window(t, 0.35f * len, 0.5f * len, 0.85f * len, len));
    }
    keepReach(&b, planted);
    return b;
}

BodyTarget gestureAction(const LimbCue& cue, float t) {
    BodyTarget b = standing(cue, t);
    bool planted[2] = {true, true};
    baseFeet(cue, t, &b, planted);
    const float len = std::max(cue.length, 1.0f);
    const float w = window(t, 0.0f, 0.2f * len, 0.75f * len, len);
    const std::string& k = cue.kind;
    if (k == "appeal") {
        for (int s = 0; s < 2; ++s)
            setArm(&b, s, {2.3f, 0.5f, 0.3f}, w);
        b.spine -= 0.1f * w;
        b.neck -= 0.15f * w;
    } else if (k == "hips" || k == "wait") {
        for (int s = 0; s < 2; ++s)
            reachHand(&b, s, {s == 0 ? 11.0f : -11.0f, 55.0f, 2.0f}, k == "wait" ? 1.0f : w);
    } else if (k == "shrug") {
        for (int s = 0; s < 2; ++s) {
            setArm(&b, s, {0.5f, 0.5f, 1.2f}, w);
            b.arm[s].shrug = 0.3f * bump(t, 0.45f * len, 0.15f * len);
        }
        b.headSide = 0.1f * w;
    } else if (k == "clap") {
        const float beat = 0.5f + 0.5f * std::cos(kTwoPi * 5.0f * t / len);
        for (int s = 0; s < 2; ++s)
            reachHand(&b, s, {(s == 0 ? 1.0f : -1.0f) * (2.5f + 6.0f * beat), 80.0f, 18.0f}, w);
    } else if (k == "head") {
        for (int s = 0; s < 2; ++s)
            reachHand(&b, s, {s == 0 ? 5.0f : -5.0f, 101.0f, 1.0f}, w);
        b.neck += 0.2f * w;
        b.spine += 0.1f * w;
    } else if (k == "organise") {
        // Waving his team-mates back into place.
        setArm(&b, 0, {1.3f + 0.5f * std::sin(kTwoPi * 3.0f * t / len), 0.6f, 0.3f}, w);
    } else if (k == "cheer") {
        for (int s = 0; s < 2; ++s)
            setArm(&b, s, {2.5f, 0.7f, 0.8f + 0.3f * std::sin(kTwoPi * 4.0f * t / len)}, w);
        b.spine -= 0.15f * w;
        b.neck -= 0.2f * w;
    } else if (k == "beaten") {
        b.lean += 0.55f * w;
        b.shift.y -= 10.0f * w;
        for (int s = 0; s < 2; ++s)
            reachHand(&b, s, {s == 0 ? 8.0f : -8.0f, 28.0f, 10.0f}, w);
    } else if (k == "trophy") {
        // Held before him in both hands, then raised high over his head, and down again.
        const float up = window(t, 0.22f * len, 0.35f * len, 0.8f * len, 0.92f * len);
        const BodyVec held = mix(BodyVec{0.0f, 64.0f, 14.0f}, BodyVec{0.0f, 99.0f, 3.0f}, up);
        for (int s = 0; s < 2; ++s)
            reachHand(&b, s, held + BodyVec{s == 0 ? 9.0f : -9.0f, 0.0f, 0.0f}, 1.0f);
        b.neck -= 0.3f * up;
    } else if (k == "walljump") {
        const float up = bump(t, 0.45f * len, 0.12f * len);
        b.shift.y += 14.0f * up - 5.0f * bump(t, 0.3f * len, 0.06f * len);
        for (int s = 0; s < 2; ++s) {
            reachHand(&b, s,
                      BodyVec{s == 0 ? 3.0f : -3.0f, 46.0f, 9.0f} + BodyVec{0.0f, b.shift.y, 0.0f},
                      1.0f);
            if (up > 0.2f) {
                b.leg[s].ankle.y += 14.0f * up;
                b.leg[s].footPitch = 0.6f * up;
                planted[s] = false;
            }
        }
    }
    keepReach(&b, planted);
    return b;
}

BodyTarget celebrateAction(const LimbCue& cue, float t) {
    const float len = std::max(cue.length, 1.0f);
    if (cue.kind == "knee") {
        // A slide on his knees, arms spread wide, leaning back.
        BodyTarget stand = standing(cue, t);
        bool planted[2] = {true, true};
        baseFeet(cue, t, &stand, planted);
        BodyTarget knees = Tools::standingTarget();
        knees.shift = {0.0f, -26.0f, 0.0f};
        knees.lean = -0.25f;
        knees.leg[0].ankle = {8.0f, 5.0f, -24.0f};
        knees.leg[1].ankle = {-8.0f, 5.0f, -24.0f};
        for (int s = 0; s < 2; ++s) {
            knees.leg[s].footPitch = 1.3f;
            knees.arm[s] = {false, {}, 1.4f, 1.3f, 0.3f, 0};
        }
        knees.neck = -0.3f;
        return blendTargets(stand, knees, window(t, 0.0f, 0.2f * len, 0.8f * len, len));
    }
    BodyTarget b = standing(cue, t);
    bool planted[2] = {true, true};
    baseFeet(cue, t, &b, planted);
    const float w = window(t, 0.0f, 0.15f * len, 0.85f * len, len);
    if (cue.kind == "point") {
        for (int s = 0; s < 2; ++s)
            reachHand(&b, s, {s == 0 ? 4.0f : -4.0f, 76.0f, 8.0f}, w);
    } else if (cue.kind == "wave") {
        setArm(&b, 0, {2.6f, 0.6f + 0.4f * std::sin(kTwoPi * 4.0f * t / len), 0.3f}, w);
    } else if (cue.kind == "hurry") {
        setArm(&b, 0, {1.0f + 0.8f * std::sin(kTwoPi * 4.0f * t / len), 0.4f, 0.4f}, w);
    } else {
        for (int s = 0; s < 2; ++s)
            setArm(&b, s, {2.6f, 0.8f, 0.5f}, w);
        b.neck -= 0.3f * w;
    }
    keepReach(&b, planted);
    return b;
}

// ---- Rules
// -----------------------------------------------------------------------------------------

struct ActionName {
    const char* word;
    LimbAction action;
    std::vector<std::string> kinds; // the first option's words this action knows (empty: any)
};
const std::vector<ActionName>& actionNames() {
    static const std::vector<ActionName> names = {
        {"stand",
         LimbAction::Stand,
         {"idle", "look", "manager", "keeper", "wall", "still", "shield"}},
        {"stride", LimbAction::Stride, {"keeper", "shield", "wall", "limp"}},
        {"kick", LimbAction::Kick, {"swing", "start", "bicycle"}},
        {"trap", LimbAction::Trap, {"start"}},
        {"header", LimbAction::Header, {"dive", "start"}},
        {"throwin", LimbAction::ThrowIn, {"hold", "throw"}},
        {"tackle", LimbAction::Tackle, {"poke", "slide", "block", "dive"}},
        {"fall", LimbAction::Fall, {"front", "back", "left", "right", "travel"}},
        {"getup", LimbAction::GetUp, {"front", "back", "left", "right", "fours", "kneel"}},
        {"save", LimbAction::Save, {"catch", "parry", "miss"}},
        {"keeper", LimbAction::Keeper, {"throw", "roll", "punt", "drop", "punch"}},
        {"jostle", LimbAction::Jostle, {"left", "right"}},
        {"signal",
         LimbAction::Signal,
         {"foul", "advantage", "whistle", "point", "flag", "down", "switch", "card"}},
        {"gesture",
         LimbAction::Gesture,
         {"appeal", "hips", "shrug", "clap", "head", "organise", "cheer", "beaten", "wait",
          "walljump", "trophy"}},
        {"celebrate", LimbAction::Celebrate, {"run", "knee", "slide", "point", "wave", "hurry"}},
    };
    return names;
}
const std::set<std::string>& optionWords() {
    static const std::set<std::string> words = {"start",   "up",   "stumble", "swing",
                                                "bicycle", "kick", "dive"};
    return words;
}

bool matches(const char* pattern, const char* name) {
    if (*pattern == '\0') return *name == '\0';
    if (*pattern == '*') {
        for (const char* n = name;; ++n) {
            if (matches(pattern + 1, n)) return true;
            if (*n == '\0') return false;
        }
    }
    return *pattern == *name && *name != '\0' && matches(pattern + 1, name + 1);
}

// The source frame of clip frame `frame` in the clip's segment that plays the source.
float sourceFrame(const Tools::BankSegment& s, float frame) {
    return float(s.firstSource) + (frame - float(s.start)) * s.rate;
}

float tagF32(const Tools::BankTag& tag, size_t at) {
    float v = 0.0f;
    if (tag.fields.size() >= at + 4) std::memcpy(&v, tag.fields.data() + at, 4);
    return v;
}
uint16_t tagU16(const Tools::BankTag& tag, size_t at) {
    return tag.fields.size() >= at + 2 ? uint16_t(tag.fields[at] | tag.fields[at + 1] << 8) : 0;
}

} // namespace limb_motion_detail

namespace Tools {

using namespace limb_motion_detail;

bool parseActionRules(const std::string& text, std::vector<ActionRule>* out, std::string* error) {
    out->clear();
    std::istringstream in(text);
    int number = 0;
    for (std::string raw; std::getline(in, raw);) {
        ++number;
        const size_t hash = raw.find('#');
        std::istringstream words(hash == std::string::npos ? raw : raw.substr(0, hash));
        ActionRule r;
        r.line = number;
        if (!(words >> r.pattern)) continue;
        auto fail = [&](const std::string& what) {
            if (error) *error = "line " + std::to_string(number) + ": " + what;
            return false;
        };
        if (!(words >> r.action)) return fail("\"" + r.pattern + "\" has no action");
        const ActionName* known = nullptr;
        for (const ActionName& a : actionNames())
            if (r.action == a.word) known = &a;
        if (!known) return fail("no action \"" + r.action + "\"");
        for (std::string w; words >> w;) {
            const bool number = !w.empty() && (std::isdigit(uint8_t(w[0])) || w[0] == '.');
            const bool kind =
                std::find(known->kinds.begin(), known->kinds.end(), w) != known->kinds.end();
            if (!number && !kind && !optionWords().count(w))
                return fail("\"" + r.action + "\" has no option \"" + w + "\"");
            r.options.push_back(w);
        }
        out->push_back(std::move(r));
    }
    return true;
}

bool loadActionRules(const std::string& path, std::vector<ActionRule>* out, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read " + path;
        return false;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!parseActionRules(text, out, error)) {
        if (error) *error = path + ": " + *error;
        return false;
    }
    return true;
}

const ActionRule* findActionRule(const std::vector<ActionRule>& rules, const std::string& name) {
    for (const ActionRule& r : rules)
        if (matches(r.pattern.c_str(), name.c_str())) return &r;
    return nullptr;
}

void limbRootAt(const LimbCue& cue, float t, BodyVec* at, float* heading) {
    const float w = cue.turn, d = kTwoPi * cue.direction, v = cue.speed;
    if (std::fabs(w) < 1e-6f) {
        *at = {v * t * std::sin(d), 0.0f, v * t * std::cos(d)};
        *heading = 0.0f;
        return;
    }
    const float h = kTwoPi * w * t + d, k = v / (kTwoPi * w);
    *at = {k * (std::cos(d) - std::cos(h)), 0.0f, k * (std::sin(h) - std::sin(d))};
    *heading = kTwoPi * w * t;
}

std::vector<LimbCue> limbCues(const std::vector<Animation::MotionCurve>& motions,
                              const BankDesc& bank, const std::vector<ActionRule>& rules,
                              const std::vector<std::pair<std::string, std::string>>& saveEnds) {
    using Animation::BankStream::TYPE_CLIP;
    // Sources of the clips that gait cycles loop.
    std::set<std::string> gaitSources;
    for (const BankSequence& s : bank.sequences)
        if (s.type == Animation::BankStream::TYPE_GAIT_CYCLE)
            for (const BankGaitEntry& e : s.gaitEntries)
                if (e.clip < bank.sequences.size())
                    for (const BankSegment& g : bank.sequences[e.clip].segments)
                        gaitSources.insert(g.source);
    // The first clip that plays each source.
    std::map<std::string, std::pair<const BankSequence*, const BankSegment*>> players;
    for (const BankSequence& s : bank.sequences)
        if (s.type == TYPE_CLIP)
            for (const BankSegment& g : s.segments)
                players.emplace(g.source, std::make_pair(&s, &g));
    std::map<std::string, std::string> ends(saveEnds.begin(), saveEnds.end());
    std::vector<LimbCue> cues;
    cues.reserve(motions.size());
    for (const Animation::MotionCurve& m : motions) {
        const std::string name(m.name, strnlen(m.name, sizeof m.name));
        LimbCue cue;
        cue.length = m.length;
        cue.speed = m.speed;
        cue.turn = m.turn;
        cue.direction = m.direction;
        const auto found = players.find(name);
        const BankSequence* clip = found == players.end() ? nullptr : found->second.first;
        const BankSegment* segment = found == players.end() ? nullptr : found->second.second;
        const bool gait = gaitSources.count(name) != 0;
        cue.period = gait ? m.length : stridePeriod(std::fabs(m.speed));
        const ActionRule* rule = findActionRule(rules, name);
        if (!rule && clip) rule = findActionRule(rules, clip->name);
        if (rule) {
            for (const ActionName& a : actionNames())
                if (rule->action == a.word) cue.action = a.action;
            cue.options = rule->options;
            for (size_t i = 0; i < rule->options.size(); ++i) {
                if (rule->options[i] == "swing" && i + 1 < rule->options.size())
                    cue.swing = std::strtof(rule->options[i + 1].c_str(), nullptr);
            }
            if (!rule->options.empty()) cue.kind = rule->options[0];
        } else if (moving(cue)) {
            cue.action = LimbAction::Stride;
        }
        if (!clip) {
            cues.push_back(cue);
            continue;
        }
        // The stride's phase where a clip starts from a move group's gait.
        const BankMotionEntry* start =
            clip->motionIndex < bank.motions.size() ? &bank.motions[clip->motionIndex] : nullptr;
        if (start && start->kind == Animation::BankStream::kFollowOnMoveGroup && !gait)
            cue.phase = start->values[1];
        const bool fromStart = has(cue, "start");
        for (const BankTag& tag : clip->tags) {
            const bool contactTag =
                tag.code == Animation::BankStream::TAG_CONTACT_FRAME || tag.code == 25;
            if (contactTag && !cue.contact) {
                const float heading = tagF32(tag, 0);
                const float distance = float(tagU16(tag, 4)), height = float(tagU16(tag, 6));
                cue.contact = true;
                cue.contactFrame = sourceFrame(*segment, float(tag.value));
                BodyVec at{distance * std::sin(kTwoPi * heading), height + kBallRadius,
                           distance * std::cos(kTwoPi * heading)};
                if (fromStart || tag.code == 25) at = toBody(cue, cue.contactFrame, at);
                cue.ball = at;
            }
            if (tag.code == 1 && cue.action == LimbAction::Keeper) {
                // A punt's foot meets the ball: heading, distance and height as floats.
                cue.contact = true;
                cue.contactFrame = sourceFrame(*segment, float(tag.value));
                const float heading = tagF32(tag, 0), distance = tagF32(tag, 4);
                cue.ball = {distance * std::sin(kTwoPi * heading), tagF32(tag, 8) + kBallRadius,
                            distance * std::cos(kTwoPi * heading)};
            }
            if (tag.code == 12) cue.release = sourceFrame(*segment, float(tag.value));
        }
        const auto end = ends.find(clip->name);
        if (end != ends.end()) {
            const std::string& e = end->second;
            cue.lying = e == "ON_LEFTSIDE" ? "left" : e == "ON_RIGHTSIDE" ? "right" : "";
            if (e == "STANDING") cue.lying = "";
        }
        if (cue.action == LimbAction::Save && end != ends.end() && end->second == "STANDING")
            cue.lying = "standing";
        cues.push_back(cue);
    }
    return cues;
}

BodyTarget limbTarget(const LimbCue& cue, float t) {
    switch (cue.action) {
    case LimbAction::Stand:
        return standAction(cue, t);
    case LimbAction::Stride:
        return strideAction(cue, t);
    case LimbAction::Kick:
        return kickAction(cue, t, cue.swing);
    case LimbAction::Trap:
        return trapAction(cue, t);
    case LimbAction::Header:
        return headerAction(cue, t, cue.kind == "dive");
    case LimbAction::ThrowIn:
        return throwInAction(cue, t);
    case LimbAction::Tackle:
        return tackleAction(cue, t);
    case LimbAction::Fall:
        return fallAction(cue, t);
    case LimbAction::GetUp:
        return getUpAction(cue, t);
    case LimbAction::Save:
        return saveAction(cue, t);
    case LimbAction::Keeper:
        return keeperAction(cue, t);
    case LimbAction::Jostle:
        return jostleAction(cue, t);
    case LimbAction::Signal:
        return signalAction(cue, t);
    case LimbAction::Gesture:
        return gestureAction(cue, t);
    case LimbAction::Celebrate:
        return celebrateAction(cue, t);
    }
    return standing(cue, t);
}

RawAnimDesc limbAnimation(const LimbCue& cue, float frames) {
    RawAnimDesc anim;
    const float span = frames > 0.0f ? 0.5f * frames : 0.0f;
    int keys = int(std::ceil(span)) + 1;
    if (keys > 1000) keys = 1000;
    std::vector<BodyPose> poses;
    for (int k = 0; k < keys; ++k)
        poses.push_back(solveBody(limbTarget(cue, 2.0f * float(k))));
    // Every bone that turns in some key, keyed in every key; a pose that never moves one key.
    bool still = true;
    for (int k = 1; k < keys && still; ++k) {
        for (int i = 1; i < kBodyBones && still; ++i) {
            const BodyQuat &a = poses[0].bones[size_t(i)], &b = poses[size_t(k)].bones[size_t(i)];
            still = std::fabs(a.x - b.x) + std::fabs(a.z - b.z) + std::fabs(a.w - b.w) < 1e-5f;
        }
        still = still && length(poses[0].shift - poses[size_t(k)].shift) < 1e-4f;
    }
    if (still) keys = 1;
    std::vector<std::vector<float>> columns;
    for (int i = 1; i < kBodyBones; ++i) {
        bool turns = false;
        for (int k = 0; k < keys && !turns; ++k) {
            const BodyQuat& q = poses[size_t(k)].bones[size_t(i)];
            turns = std::fabs(q.x) + std::fabs(q.z) > 1e-6f;
        }
        if (!turns) continue;
        for (int c : {0, 2, 3}) {
            anim.mirroredFloats.destinations.push_back(uint16_t(4 * i + c));
            std::vector<float> column;
            for (int k = 0; k < keys; ++k) {
                const BodyQuat& q = poses[size_t(k)].bones[size_t(i)];
                column.push_back(c == 0 ? q.x : c == 2 ? q.z : q.w);
            }
            columns.push_back(std::move(column));
        }
    }
    anim.frames = uint16_t(keys);
    if (!columns.empty())
        for (int k = 0; k < keys; ++k) {
            std::vector<Quat> frame;
            for (const std::vector<float>& column : columns)
                frame.push_back({column[size_t(k)], 0.0f, 0.0f, 0.0f});
            anim.mirroredFloats.frames.push_back(std::move(frame));
        }
    // The root's translation in its parent's frame, which the recorded root turns a quarter from
    // the body's: forward along x, up, and the body's +x side along -z.
    const BodyVec root = bindPlaces()[Animation::BONE_ROOT];
    anim.mirroredVectors.destinations.push_back(uint16_t(4 * Animation::Pose::kEntries));
    for (int k = 0; k < keys; ++k) {
        const BodyVec s = poses[size_t(k)].shift;
        anim.mirroredVectors.frames.push_back(
            {{root.z + s.z, root.y + s.y, -(root.x + s.x), 0.0f}});
    }
    return anim;
}

} // namespace Tools
