/*
 * Turns a list of motions into keyed limb animation, driven by a small text language of rules.
 * Rules are parsed first, then limbCues joins them with the motion curves and the bank's clips,
 * segments and tags to give one cue per motion. limbTarget maps a cue and a time in frames to a
 * body target, and limbAnimation samples that, solves each sample to bone rotations and packs them
 * as float and vector tracks. Poses depend only on the cue and the time, so frames can be
 * evaluated in any order. Headings, directions and phases are fractions of a full turn or cycle
 * until they are multiplied by kTwoPi.
 */
#include "tools/lib/limb_motion.h"
#include "tools/lib/limb_motion_detail.h"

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

float clampf(float v, float lo, float hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

float clamp01(float v) {
    return clampf(v, 0.0f, 1.0f);
}

// Cubic ease with zero slope at both ends, so joined movements don't jerk. Input outside 0..1 is
// clamped first; 0.25 gives 0.0625 * 2.5 = 0.156.
float smooth(float x) {
    x = clamp01(x);
    return x * x * (3.0f - 2.0f * x);
}

// Eases from 0 at a to 1 at b. When b is not after a it becomes a hard step at b, which also
// avoids dividing by zero.
float ramp(float t, float a, float b) {
    return b > a ? smooth((t - a) / (b - a)) : (t >= b ? 1.0f : 0.0f);
}

// Rises over a..b, holds, then falls over c..d. It reaches a full 1 only if b is no later than c.
float window(float t, float a, float b, float c, float d) {
    return ramp(t, a, b) * (1.0f - ramp(t, c, d));
}

// Bell curve: 1 at the centre and about 0.37 one width away. It never quite reaches zero, and
// width must not be zero.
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

// Positive h carries +z towards +x, so a heading of a quarter turn faces +x. limbRootAt uses the
// same sense, and the two must agree.
BodyVec turnY(BodyVec v, float h) {
    const float c = std::cos(h), s = std::sin(h);
    return {v.x * c + v.z * s, v.y, -v.x * s + v.z * c};
}

// Positive a carries +z towards -y, so a positive foot pitch points the toes down and lifts the
// heel.
BodyVec turnX(BodyVec v, float a) {
    const float c = std::cos(a), s = std::sin(a);
    return {v.x, v.y * c - v.z * s, v.y * s + v.z * c};
}

// A vector too short to have a usable direction yields straight up instead of a division by nearly
// zero.
BodyVec unit(BodyVec v) {
    const float l = Tools::length(v);
    return l > 1e-6f ? v * (1.0f / l) : BodyVec{0.0f, 1.0f, 0.0f};
}

// Looks at the kind and at the whole option list, unlike the direct tests of cue.kind, which see
// only the first option.
bool has(const LimbCue& cue, const char* option) {
    return cue.kind == option ||
           std::find(cue.options.begin(), cue.options.end(), option) != cue.options.end();
}

// Takes a world point into the frame of the moving root at time t: subtract the root's ground
// position, then undo its heading. Height passes through untouched. toWorld is the exact inverse
// at the same t.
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

// Piecewise linear lookup that holds the end values outside the range. The speeds must be strictly
// ascending, since neighbours are subtracted to form the divisor.
float table(float v, const float* speeds, const float* values, int n) {
    if (v <= speeds[0]) return values[0];
    for (int i = 1; i < n; ++i)
        if (v <= speeds[i])
            return mix(values[i - 1], values[i], (v - speeds[i - 1]) / (speeds[i] - speeds[i - 1]));
    return values[n - 1];
}

// Frames for a full stride of both feet, shorter as speed grows: 3.5 lies halfway between 2 and 5
// and gives 28. Below 2 it stays at 32, above 9 at 18.
float stridePeriod(float speed) {
    static const float kSpeeds[4] = {2.0f, 5.0f, 8.0f, 9.0f};
    static const float kFrames[4] = {32.0f, 24.0f, 20.0f, 18.0f};
    return table(speed, kSpeeds, kFrames, 4);
}

// Reads each gait parameter off a table indexed by speed. The sign of the speed is dropped, so
// stepping backward has to be expressed through the direction. A turn of 0.01 per frame on the
// spot is treated as speed 0.5 + 0.4 = 0.9.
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
    // A period set on the cue wins over the speed table, so a looping clip can keep its own cycle
    // length.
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
    // along is 1 going forward, -1 going backward and near 0 sideways, so the lean fades out
    // smoothly as the direction swings round.
    g.lean = along > 0.0f ? table(v, kV, kLean, 5) * along : 0.05f * along;
    return g;
}

// The cycle phase at which a foot is in the middle of its stance. The two sides are half a cycle
// apart; gaitBody relies on the same values to time the arms and the bob.
float footPhase(int side) {
    return side == 0 ? 0.25f : 0.75f;
}

// The flat ankle position in the world for a stance centred on time m. It is placed level with the
// root at that moment, so the body travels over the foot during the stance.
BodyVec footprint(const LimbCue& cue, const Gait& g, int side, float m) {
    return toWorld(cue, m, {side == 0 ? g.width : -g.width, kAnkleHeight, 0.0f});
}

// Pitches the foot about its ball rather than its ankle, so the ball stays fixed on the ground
// while the heel comes up. With zero pitch the flat ankle comes back unchanged.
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

// Places one foot in world space at time t. A stance covers the duty fraction of the period,
// centred on mid, and the rest is swing. With period 24, duty 0.42 and phase 0, side 0 has mid 6,
// lands at 0.96, lifts at 11.04 and lands again at 24.96.
FootState gaitFoot(const LimbCue& cue, const Gait& g, int side, float t) {
    const float P = g.period, b = g.duty;
    const float u = t / P + cue.phase - footPhase(side);
    // Adding half the duty makes the index change at landing instead of at mid-stance, so k names
    // the stance that began last. Time t therefore falls either in that stance or in the swing
    // right after it.
    const float k = std::floor(u + 0.5f * b);
    const float mid = (k + footPhase(side) - cue.phase) * P;
    const float land = mid - 0.5f * b * P, lift = mid + 0.5f * b * P;
    FootState f;
    const float hk = headingAt(cue, mid);
    const BodyVec flat = footprint(cue, g, side, mid);
    if (t <= lift) {
        const float a = (t - land) / (b * P);
        // The heel stays down for the first 60 percent of the stance, then peels up to the full
        // lift pitch exactly at lift-off.
        f.pitch = g.liftPitch * smooth((a - 0.6f) / 0.4f);
        f.toes = f.pitch;
        f.ankle = heelRaised(flat, f.pitch, hk);
        f.planted = true;
        return f;
    }
    // The swing lasts the remaining part of the period, which is longer than zero because the
    // tables keep the duty below 1.
    const float nextMid = mid + P;
    const float nextLand = nextMid - 0.5f * b * P;
    const float s = clamp01((t - lift) / (nextLand - lift));
    // Starting from the raised heel at full pitch matches the last stance pose, so the ankle
    // doesn't jump at lift-off.
    const BodyVec from = heelRaised(flat, g.liftPitch, hk);
    const BodyVec to = footprint(cue, g, side, nextMid);
    // The foot leaves heel first and swings through low, rising most early in a run (the heel
    // kicks up behind) and in the middle of a walk.
    const float early = clampf((g.lift - 4.0f) / 14.0f, 0.0f, 1.0f);
    // The exponent moves the top of the arc. At lift 4 or less it is 1 and the peak is at s = 0.5;
    // at lift 18 it is 0.6 and the peak comes near s = 0.31.
    const float rise = std::sin(kPi * std::pow(s, mix(1.0f, 0.6f, early)));
    f.ankle = mix(from, to, smooth(s)) + BodyVec{0.0f, g.lift * rise, 0.0f};
    // The heel pitch unwinds over the first 60 percent of the swing, then a brief negative pitch
    // raises the toes shortly before landing.
    f.pitch = g.liftPitch * (1.0f - smooth(s / 0.6f)) - 0.12f * bump(s, 0.85f, 0.12f);
    return f;
}

// How far the pelvis must drop for the leg to reach its ankle target. Only 98.5 percent of the leg
// length is allowed, so the knee never has to lock straight. With a reach of 80, an ankle 48 away
// horizontally allows a height of 64; a hip 70 above the ankle needs a drop of 6.
float reachDrop(const BodyTarget& t, int side) {
    const float reachable = 0.985f * (Tools::thighLength() + Tools::shinLength());
    const BodyVec hipBind =
        Tools::bindPlaces()[side == 0 ? Animation::BONE_L_HIP : Animation::BONE_R_HIP];
    const BodyVec pelvis = Tools::bindPlaces()[Animation::BONE_PELVIS];
    // The hip is found after shift, lean and tilt are applied, so the result is valid only while
    // those stay as they are.
    const BodyVec hip =
        pelvis + t.shift + Tools::rotate(Tools::horizontalTurn(t.lean, -t.tilt), hipBind - pelvis);
    const BodyVec d = t.leg[side].ankle - hip;
    const float across = d.x * d.x + d.z * d.z;
    // Too far away horizontally for any height to help, and the square root below would go
    // negative. The hip is brought down level with the ankle instead.
    if (across >= reachable * reachable) return hip.y - t.leg[side].ankle.y;
    const float needed = std::sqrt(reachable * reachable - across);
    return std::max(0.0f, -d.y - needed);
}

// Adds the upper body's share of the gait on top of the values already in out, scaled by weight so
// it can be blended. The pose must be initialised first, and a second call would add the motion
// twice.
void gaitBody(const LimbCue& cue, const Gait& g, float t, BodyTarget* out, float weight) {
    const float phase = t / g.period + cue.phase;
    for (int s = 0; s < 2; ++s) {
        // Zero when this side's foot is at mid-stance and greatest a quarter cycle later, when
        // that foot trails in forward travel. This sets the arms in opposition to the legs.
        const float swing = std::sin(kTwoPi * (phase - footPhase(s)));
        BodyTarget::Arm& a = out->arm[s];
        a.swing += weight * g.arm * swing;
        a.spread += weight * (0.1f + 0.04f * g.arm);
        a.elbow += weight * (g.elbow + 0.45f * g.arm * std::max(0.0f, swing));
    }
    out->lean += weight * g.lean;
    out->spine += weight * 0.3f * g.lean;
    // The neck turns back against the lean so that the head stays more upright than the trunk.
    out->neck -= weight * 0.8f * g.lean;
    out->tilt += weight * 0.03f * std::sin(kTwoPi * (phase - 0.25f)) * (g.arm > 0.2f ? 1.0f : 0.5f);
    // Runs at twice the stride rate because each foot's mid-stance is an extreme. A positive bob
    // makes the body highest there, as in a walk; the negative run values make it lowest.
    out->shift.y += weight * g.bob * std::cos(2.0f * kTwoPi * (phase - 0.25f));
}

// Overwrites ankles, foot pitch and toes, unlike gaitBody, which adds. A planted foot is fixed in
// the world, so in the body frame it slides against the travel as t advances.
void gaitFeet(const LimbCue& cue, const Gait& g, float t, BodyTarget* out, bool planted[2]) {
    for (int s = 0; s < 2; ++s) {
        const FootState f = gaitFoot(cue, g, s, t);
        out->leg[s].ankle = toBody(cue, t, f.ankle);
        out->leg[s].footPitch = f.pitch;
        out->leg[s].toes = f.toes;
        planted[s] = f.planted;
    }
}

// Lowers the pelvis by the larger drop that either planted foot asks for, and never raises it.
// Feet in the air are ignored. Call it after the last change to shift, lean, tilt or ankles, or
// the legs may be asked to overstretch.
void keepReach(BodyTarget* t, const bool planted[2]) {
    float drop = 0.0f;
    for (int s = 0; s < 2; ++s)
        if (planted[s]) drop = std::max(drop, reachDrop(*t, s));
    t->shift.y -= drop;
}

bool moving(const LimbCue& cue) {
    return std::fabs(cue.speed) > 0.3f || std::fabs(cue.turn) > 1e-5f;
}

// The resting pose that the actions build on. Lengths of 1 or less are treated as 1 to keep the
// divisions valid.
BodyTarget standing(const LimbCue& cue, float t) {
    BodyTarget b = Tools::standingTarget();
    const float len = cue.length > 1.0f ? cue.length : 1.0f;
    // One breath a clip (at least two seconds), a little weight on one foot then the other.
    const float breaths = std::max(1.0f, std::round(len / 100.0f));
    // A whole number of breaths per clip makes the end meet the start: 240 frames round to 2
    // breaths of 120 frames each.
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

// Fills planted in both branches, but writes the pose only when the cue moves. Otherwise the feet
// keep the places the caller gave them.
void baseFeet(const LimbCue& cue, float t, BodyTarget* b, bool planted[2]) {
    if (moving(cue)) {
        const Gait g = gaitOf(cue);
        gaitFeet(cue, g, t, b, planted);
        gaitBody(cue, g, t, b, 1.0f);
    } else {
        planted[0] = planted[1] = true;
    }
}

// Adds a crouch with wider feet and raised arms, scaled by weight. It shifts the existing ankles,
// so it has to follow anything that assigns them, such as gaitFeet, and come before keepReach.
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

// Starts from the resting pose, lays a gait over it if the root moves, then adjusts it by kind. An
// unknown or empty kind keeps the base pose.
BodyTarget standAction(const LimbCue& cue, float t) {
    BodyTarget b = standing(cue, t);
    bool planted[2] = {true, true};
    if (moving(cue)) baseFeet(cue, t, &b, planted);
    const float len = std::max(cue.length, 1.0f);
    if (cue.kind == "look") {
        // Looking about: the chest and head tilt and nod to either side in turn.
        b.chestSide = 0.08f * std::sin(kTwoPi * t / len);
        // One side-to-side sway per clip with two nods in the same time. Both are zero at the
        // start and the end, so the clip loops.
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
        // Removes the chest movement and the sideways sway that standing() put in.
        b.chest = 0.0f;
        b.tilt = 0.0f;
    }
    // Has to stay last, since several kinds above change the pelvis height or the lean.
    keepReach(&b, planted);
    return b;
}

// Applies the gait without asking whether the cue moves, so a cue given this action by a rule
// steps even at zero speed.
BodyTarget strideAction(const LimbCue& cue, float t) {
    BodyTarget b = standing(cue, t);
    bool planted[2] = {true, true};
    const Gait g = gaitOf(cue);
    gaitFeet(cue, g, t, &b, planted);
    gaitBody(cue, g, t, &b, 1.0f);
    // Drops the chest breathing from standing(), which is timed to the clip length and not to the
    // stride.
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

// The vocabulary of the rule text: an action word, its enum value and the options accepted after
// it. parseActionRules checks against it and limbCues uses it to turn the word into the enum, so a
// new action needs an entry here as well as a case in limbTarget.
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

// Options accepted after any action, besides the action's own list.
const std::set<std::string>& optionWords() {
    static const std::set<std::string> words = {"start",   "up",   "stumble", "swing",
                                                "bicycle", "kick", "dive"};
    return words;
}

// Case-sensitive match of the whole name, where a star stands for any run of characters, even
// none. Thus a*c matches ac and abbc but not acd.
bool matches(const char* pattern, const char* name) {
    if (*pattern == '\0') return *name == '\0';
    if (*pattern == '*') {
        for (const char* n = name;; ++n) {
            // Tried before the end-of-name test so that a star can also match the empty remainder,
            // as when it ends the pattern.
            if (matches(pattern + 1, n)) return true;
            if (*n == '\0') return false;
        }
    }
    return *pattern == *name && *name != '\0' && matches(pattern + 1, name + 1);
}

// Converts a frame on the clip's timeline to a frame of the source motion. With start 10,
// firstSource 40 and rate 0.5, clip frame 30 becomes 40 + 20 * 0.5 = 50.
float sourceFrame(const Tools::BankSegment& s, float frame) {
    return float(s.firstSource) + (frame - float(s.start)) * s.rate;
}

// Fields too short to hold the value read as 0. The bytes are copied because the offset need not
// be aligned for a float.
float tagF32(const Tools::BankTag& tag, size_t at) {
    float v = 0.0f;
    if (tag.fields.size() >= at + 4) std::memcpy(&v, tag.fields.data() + at, 4);
    return v;
}

// Low byte first; fields that are too short read as 0.
uint16_t tagU16(const Tools::BankTag& tag, size_t at) {
    return tag.fields.size() >= at + 2 ? uint16_t(tag.fields[at] | tag.fields[at + 1] << 8) : 0;
}

} // namespace limb_motion_detail

namespace Tools {

using namespace limb_motion_detail;

// Each line holds a pattern, an action and optional words, with # starting a comment. Blank lines
// are skipped but still counted, so reported numbers match the text. Parsing stops at the first
// error, and out then keeps the rules read before it. error may be null.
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
            // Only the first character is tested, so a number must begin with a digit or a dot; a
            // leading minus sign is rejected as an unknown option.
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

// Reads the whole file and puts the path in front of any parse error. Carriage returns do no harm,
// because the word splitting treats them as white space. An empty file succeeds with no rules.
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

// The first match in file order wins, so narrow patterns must stand before broad ones. The pointer
// refers into rules and lasts only while that vector is unchanged.
const ActionRule* findActionRule(const std::vector<ActionRule>& rules, const std::string& name) {
    for (const ActionRule& r : rules)
        if (matches(r.pattern.c_str(), name.c_str())) return &r;
    return nullptr;
}

// Position and facing of the root after t frames at constant speed and turn rate, starting from
// the origin. The direction offsets the travel but not the heading, which is how a body can move
// sideways or backward.
void limbRootAt(const LimbCue& cue, float t, BodyVec* at, float* heading) {
    const float w = cue.turn, d = kTwoPi * cue.direction, v = cue.speed;
    // Almost no turn: travel is a straight line, and the arc formula below would divide by nearly
    // zero.
    if (std::fabs(w) < 1e-6f) {
        *at = {v * t * std::sin(d), 0.0f, v * t * std::cos(d)};
        *heading = 0.0f;
        return;
    }
    // Integrating the velocity along the turning direction gives a circle of radius k. Speed 5
    // with turn 0.01 and direction 0 has k = 79.6, and after 25 frames, a quarter turn, the root
    // stands at x = 79.6, z = 79.6.
    const float h = kTwoPi * w * t + d, k = v / (kTwoPi * w);
    *at = {k * (std::cos(d) - std::cos(h)), 0.0f, k * (std::sin(h) - std::sin(d))};
    *heading = kTwoPi * w * t;
}

// Returns one cue per motion, in the same order. The motion supplies speed and turn, the rule
// supplies action and options, and the first clip that plays the motion supplies contact, release
// and end pose.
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
    // emplace keeps the entry already present, so the earliest clip in the bank wins. The stored
    // pointers refer into bank, which isn't changed here.
    for (const BankSequence& s : bank.sequences)
        if (s.type == TYPE_CLIP)
            for (const BankSegment& g : s.segments)
                players.emplace(g.source, std::make_pair(&s, &g));
    std::map<std::string, std::string> ends(saveEnds.begin(), saveEnds.end());
    std::vector<LimbCue> cues;
    cues.reserve(motions.size());
    for (const Animation::MotionCurve& m : motions) {
        // The name may fill its array without a terminator, so the length is bounded by the array
        // size.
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
        // A motion looped by a gait cycle holds exactly one stride, so its length is the period.
        // Others take the period from their speed.
        cue.period = gait ? m.length : stridePeriod(std::fabs(m.speed));
        const ActionRule* rule = findActionRule(rules, name);
        // The motion's own name has priority; the clip's name is only a fallback.
        if (!rule && clip) rule = findActionRule(rules, clip->name);
        if (rule) {
            for (const ActionName& a : actionNames())
                if (rule->action == a.word) cue.action = a.action;
            cue.options = rule->options;
            for (size_t i = 0; i < rule->options.size(); ++i) {
                // The word after swing is its amount, so the options swing 0.6 set cue.swing to
                // 0.6. A following word that isn't a number gives 0.
                if (rule->options[i] == "swing" && i + 1 < rule->options.size())
                    cue.swing = std::strtof(rule->options[i + 1].c_str(), nullptr);
            }
            if (!rule->options.empty()) cue.kind = rule->options[0];
        } else if (moving(cue)) {
            cue.action = LimbAction::Stride;
        }
        // Without a clip there are no tags and no end pose to read, so the cue is finished.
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
            // Only the first contact tag counts; later ones are ignored.
            if (contactTag && !cue.contact) {
                const float heading = tagF32(tag, 0);
                const float distance = float(tagU16(tag, 4)), height = float(tagU16(tag, 6));
                cue.contact = true;
                cue.contactFrame = sourceFrame(*segment, float(tag.value));
                // Heading 0 lies along +z and 0.25 along +x. The ball's radius is added to the
                // height to get its centre.
                BodyVec at{distance * std::sin(kTwoPi * heading), height + kBallRadius,
                           distance * std::cos(kTwoPi * heading)};
                // These positions are measured from where the root started, so they are moved into
                // the body frame at contact. At speed 5 straight ahead, a ball 60 ahead touched at
                // frame 10 is then 10 ahead.
                if (fromStart || tag.code == 25) at = toBody(cue, cue.contactFrame, at);
                cue.ball = at;
            }
            // Has no check for an earlier contact, so for a keeper this tag replaces one found
            // before it.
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
        // End poses are looked up by clip name. One that names neither side leaves lying empty.
        const auto end = ends.find(clip->name);
        if (end != ends.end()) {
            const std::string& e = end->second;
            cue.lying = e == "ON_LEFTSIDE" ? "left" : e == "ON_RIGHTSIDE" ? "right" : "";
            if (e == "STANDING") cue.lying = "";
        }
        // Only a save tells standing apart from an unspecified end, so this overrides the empty
        // value set above.
        if (cue.action == LimbAction::Save && end != ends.end() && end->second == "STANDING")
            cue.lying = "standing";
        cues.push_back(cue);
    }
    return cues;
}

// Picks the pose function for the cue's action; t is in source frames. A value without a case
// falls back to the resting pose.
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

// Samples the cue every second frame and stores only what moves. 25 frames give ceil(12.5) + 1 =
// 14 keys, the last at frame 26, so the end is covered. Zero or negative frames give one key, and
// the count is capped at 1000.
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
    // Compares each key with the first one and stops at the first difference. Bone 0 is skipped
    // here and in the tracks below; the body's movement is judged by the shift instead.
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
            // A bone whose x and z stay near zero in the kept keys has no rotation worth storing,
            // so it gets no track.
            turns = std::fabs(q.x) + std::fabs(q.z) > 1e-6f;
        }
        if (!turns) continue;
        // Three float tracks per bone, for components x, z and w; y is not written. The
        // destination counts floats, four to a bone, so bone 5 uses 20, 22 and 23.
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
            // Columns are gathered per bone but stored per key, so they are transposed here. Each
            // value sits in the first component of its own Quat, in the same order as the
            // destinations.
            std::vector<Quat> frame;
            for (const std::vector<float>& column : columns)
                frame.push_back({column[size_t(k)], 0.0f, 0.0f, 0.0f});
            anim.mirroredFloats.frames.push_back(std::move(frame));
        }
    // The root's translation in its parent's frame, which the recorded root turns a quarter from
    // the body's: forward along x, up, and the body's +x side along -z.
    const BodyVec root = bindPlaces()[Animation::BONE_ROOT];
    // The slot just past the pose's rotation entries, counted in floats like the destinations
    // above.
    anim.mirroredVectors.destinations.push_back(uint16_t(4 * Animation::Pose::kEntries));
    for (int k = 0; k < keys; ++k) {
        // The shift is added to the bind position before the axes are swapped. With the root bound
        // at {0, 40, 0}, a shift of {2, -1, 5} is written as {5, 39, -2}.
        const BodyVec s = poses[size_t(k)].shift;
        anim.mirroredVectors.frames.push_back(
            {{root.z + s.z, root.y + s.y, -(root.x + s.x), 0.0f}});
    }
    return anim;
}

} // namespace Tools
