// The actions of the limb motion, one per kind of movement: ball contacts, throw-ins, falls and
// getting up, tackles, goalkeeping, challenges on the run, officials' signals, gestures and
// celebrations.
#include "tools/lib/limb_motion_detail.h"

namespace limb_motion_detail {

// Samples a foot path at frame t. The keys must not be empty and must be in ascending time. Before
// the first key and after the last, the end key is held. The path is in whatever space the keys
// are in; kickAction uses world space. The planted flag is not set here, so callers decide it
// themselves.
FootState alongKeys(const std::vector<FootKey>& keys, float t) {
    FootState f;
    if (t <= keys.front().t) {
        f.ankle = keys.front().at;
        f.pitch = keys.front().pitch;
        return f;
    }
    for (size_t i = 0; i + 1 < keys.size(); ++i) {
        const FootKey &a = keys[i], &b = keys[i + 1];
        // The first key not before t closes the segment, so a time exactly on an inner key is
        // taken as the end of the earlier segment, where u is 1 and the result is that key.
        if (t > b.t) continue;
        // The floor keeps the division finite when two keys share a time.
        const float span = std::max(b.t - a.t, 1e-3f);
        const float u = (t - a.t) / span;
        // Tangents from the neighbours (Catmull-Rom on uneven times).
        auto tangent = [&](size_t k) {
            // At either end of the list the missing neighbour is replaced by the key itself, which
            // leaves a one-sided slope. The slope per frame is scaled by the segment's span
            // because the curve below runs over u, not frames: with keys at 0, 4 and 10, the
            // middle tangent in the first segment is the total move times 4/10.
            const FootKey& p = keys[k > 0 ? k - 1 : k];
            const FootKey& n = keys[k + 1 < keys.size() ? k + 1 : k];
            const float dt = std::max(n.t - p.t, 1e-3f);
            return (n.at - p.at) * (span / dt);
        };
        const BodyVec ta = tangent(i), tb = tangent(i + 1);
        const float u2 = u * u, u3 = u2 * u;
        // The cubic Hermite form: u = 0 gives a and u = 1 gives b exactly. Halfway, the keys weigh
        // 0.5 each and the tangents 0.125 and -0.125, so the path can swing a little outside the
        // straight line between keys.
        f.ankle = a.at * (2 * u3 - 3 * u2 + 1) + ta * (u3 - 2 * u2 + u) +
                  b.at * (-2 * u3 + 3 * u2) + tb * (u3 - u2);
        f.pitch = mix(a.pitch, b.pitch, smooth(u));
        return f;
    }
    f.ankle = keys.back().at;
    f.pitch = keys.back().pitch;
    return f;
}

// Where a foot would be without the action, in world space: the gait's foot while he moves, else a
// fixed place in the stance. kickAction uses it for the first and last keys of its steps so that
// they leave and rejoin the underlying motion.
FootState restingFoot(const LimbCue& cue, int side, float t) {
    if (moving(cue)) return gaitFoot(cue, gaitOf(cue), side, t);
    FootState f;
    f.ankle = toWorld(cue, t, {side == 0 ? 7.0f : -7.0f, kAnkleHeight, side == 0 ? 0.5f : -0.5f});
    f.planted = true;
    return f;
}

// A ball more than 0.5 to the +x side is taken by foot 0; a central ball, x = 0, goes to foot 1.
int kickingSide(const LimbCue& cue) {
    return cue.ball.x > 0.5f ? 0 : 1;
}

// Works back from where the ball of the foot must be to the ankle, since the legs are posed by
// their ankles. The same pitch must be used for the foot, or the contact point moves off the ball.
BodyVec ankleFor(BodyVec ballOfFoot, float pitch) {
    return ballOfFoot - turnX(kFoot, pitch);
}

// Builds the kick for one frame from the cue and t alone, so frames can be asked for in any order.
// Both feet follow keys laid out in world space around the contact frame, and the sampled place is
// turned back into body space at t. That way a foot stays put on the grass while the body travels
// over it. The trunk and arms are then added on top. keepArms leaves the arms to the caller, as
// the punt needs.
BodyTarget kickAction(const LimbCue& cue, float t, float swing, bool keepArms) {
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
    // The floor on z keeps the direction defined for a ball right at his feet and stops the kick
    // pointing backward: a ball at x = 0, z = 0 gives straight ahead.
    const BodyVec dir = unit({ball.x, 0.0f, std::max(ball.z, 4.0f)});
    const float height = ball.y - kBallRadius;
    // A harder kick starts earlier and ends later. Swing 1 gives 9 frames of backswing, 8 of
    // follow-through and landing at c + 13; a trap's 0.25 gives 4.5, 4.25 and c + 9.25.
    const float backswing = 3.0f + 6.0f * swing, follow = 3.0f + 5.0f * swing;
    const float plant = 2.0f + 3.0f * swing;
    const float land = c + follow + 5.0f;
    // Where the support foot stands: beside the ball, a little behind it; for a ball off the
    // ground, under the body.
    const float low = clamp01(1.0f - height / 30.0f);
    // low is 1 for a ball on the ground and 0 from 30 units up. On the ground the foot stands 11
    // units to the support side of the ball and 8 behind it; at 30 units it is 6 to the side and 2
    // ahead of the body's origin.
    const BodyVec supportBody{ball.x + oOut * mix(8.0f, 6.0f, 1.0f - low) * 1.0f +
                                  oOut * 3.0f * low,
                              kAnkleHeight, mix(2.0f, ball.z - 8.0f, low)};
    // Fixed in the world at the contact frame, so the foot is in the right place beside the ball
    // at that moment even though it came down earlier.
    const BodyVec support = toWorld(cue, c, supportBody);
    // The support foot steps there and stays until the kicking foot is down again.
    {
        const float from = c - plant - 7.0f, to = c - plant;
        std::vector<FootKey> keys;
        const FootState before = restingFoot(cue, o, from);
        // The extra key three frames before the step gives the curve a slope taken from the
        // resting motion, so the foot does not leave it with a jerk.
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
        // Outside the keyed frames the foot keeps what baseFeet gave it; without this test
        // alongKeys would freeze it at an end key.
        if (t >= from - 3.0f && t <= land + 12.0f) {
            const FootState f = alongKeys(keys, t);
            b.leg[o].ankle = toBody(cue, t, f.ankle);
            b.leg[o].footPitch = f.pitch;
            b.leg[o].toes = 0.0f;
            // The foot counts as planted from just before it comes down until its heel starts to
            // lift. These flags go to keepReach at the end.
            planted[o] = t >= to - 0.5f && t <= land + 2.0f;
        }
    }
    // The kicking foot.
    {
        const float lift = c - backswing - 2.0f;
        // The toes point down more for a ball low on the ground than for one 14 or more units up.
        const float pitchAtBall = height < 14.0f ? 0.85f : 0.35f;
        // Aims the ball of the foot 5 units short of the ball's centre along the kick, on the near
        // side of the ball.
        const BodyVec atBall = ankleFor(ball - dir * 5.0f, pitchAtBall);
        // How far the foot is drawn back: at swing 1 it is 22 up and 18 behind the body, plus
        // three tenths of the ball's height for a raised ball.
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
        // Each key is converted at its own frame, because a running body has moved in between. At
        // swing 1 the foot is 5 units short one frame before contact and 5 past it one frame
        // after.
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
            // Planted until it lifts, then free for the rest of the keyed path, including the step
            // back into place.
            planted[k] = t < lift;
        }
    }
    // The body goes with the kick: over the support foot, leaning back a little for a hard or
    // high one, the arm on the support side out for balance, the other back.
    const float w = window(t, c - backswing - 6.0f, c - 1.0f, c + 2.0f, land + 8.0f);
    // The body is carried forward only by what the support foot lies beyond 7 units ahead; a
    // nearer foot needs no shift.
    const float reachForward = std::max(0.0f, supportBody.z - 7.0f);
    b.shift.z += w * reachForward;
    b.shift.x += w * (supportBody.x * 0.35f);
    b.tilt += w * oOut * 0.12f;
    // Leaning back grows with power and height: swing 1 on a ball 20 units up gives -0.06 - 0.08 -
    // 0.1 = -0.24 at full weight.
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
    // Comes after the feet and the body shift are settled, because both affect how far the legs
    // have to reach.
    keepReach(&b, planted);
    return b;
}

// Solves for the pose that brings the forehead to the ball. The lean and tilt of the trunk cover
// as much of the distance as their limits allow, and the remainder becomes a shift of the whole
// body: up for a jump, down for a stoop, forward to meet the ball. The weight w brings this in
// before the contact and out after it.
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
    // The head's target lies a ball radius plus 3 units short of the ball's centre, on his side of
    // it.
    const BodyVec aim = ball - dir * (kBallRadius + 3.0f);
    // The forehead from the pelvis: 42 up, 5 forward; leaning by `lean` brings it forward.
    const float reach = 42.0f;
    // The clamp keeps asin within its domain and limits the bend. A target 25 ahead gives (25 - 4)
    // / 42 = 0.5, a lean of about 0.52 radians.
    float lean = std::asin(clampf((aim.z - 4.0f) / reach, -0.35f, dive ? 1.0f : 0.75f));
    // A dive is laid out at least this far even when the ball is close.
    if (dive) lean = std::max(lean, 1.15f);
    const float tilt = std::asin(clampf(aim.x / reach, -0.5f, 0.5f));
    // The height still missing once lean and tilt have lowered the head. Positive means he must
    // leave the ground, negative that he must get down.
    const float rise = aim.y - kPelvisHeight - reach * std::cos(lean) * std::cos(tilt);
    const float shiftZ = aim.z - 4.0f - reach * std::sin(lean);
    const float w = window(t, c - 9.0f, c - 1.0f, c + 2.0f, c + 12.0f);
    // The dip before take-off; it is cut to 0.3 when there is little or no jump to prepare.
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
    // Without a dive, a rise of 5 lifts the legs by half, (5 - 2) / 6, and 8 or more fully. A dive
    // adds a whole unit, so the legs leave the ground for a low ball too.
    if (rise > 2.0f || dive) {
        // Off the ground: the legs hang and fold under him.
        const float air = w * clamp01((rise - 2.0f) / 6.0f + (dive ? 1.0f : 0.0f));
        for (int s = 0; s < 2; ++s) {
            const float out = s == 0 ? 1.0f : -1.0f;
            // Measured from the shifted body so the legs travel with it; in a dive they trail 30
            // units further behind.
            const BodyVec hang =
                b.shift + BodyVec{out * 6.0f, 12.0f, -6.0f - (dive ? 30.0f : 0.0f)};
            b.leg[s].ankle = mix(b.leg[s].ankle, hang, air);
            b.leg[s].footPitch = mix(b.leg[s].footPitch, 0.8f, air);
            // A foot that has begun to hang must no longer be reported to keepReach as standing on
            // the ground.
            if (air > 0.05f) planted[s] = false;
        }
    }
    keepReach(&b, planted);
    return b;
}

// Picks the part of the body by the height of the ball's underside: below 14 the foot, through a
// soft kick; from 14 up to 48 the thigh; from 48 to 76 the chest; above that the head. The thigh
// and chest are posed here. With no contact he just stands.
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
        // The knee goes just under the ball and a little behind it; the ankle is then placed 20
        // below and 6 behind the knee, since the leg is posed from its ankle.
        const BodyVec knee = cue.ball - BodyVec{0.0f, kBallRadius + 2.0f, 2.0f};
        const BodyVec ankle = knee + BodyVec{0.0f, -20.0f, -6.0f};
        // The ankle keeps a fixed 6 units to its side rather than following the ball's x, and
        // never aims lower than 6 units.
        b.leg[k].ankle = mix(b.leg[k].ankle, {out * 6.0f, std::max(ankle.y, 6.0f), ankle.z}, w);
        b.leg[k].footPitch = mix(b.leg[k].footPitch, 0.5f, w);
        if (w > 0.05f) planted[k] = false;
        b.lean -= 0.1f * w;
        b.tilt += 0.08f * w * -out;
        // He moves forward only for a knee target more than 20 units ahead.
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
        // Sinks to bring the chest to a lower ball: 16 units for one at 48, nothing from 64 up.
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

// Holds the ball behind the head for the whole clip, and for the kind "throw" adds the delivery
// around the release frame. The feet and most trunk angles are assigned outright, replacing those
// of the standing pose.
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
        // A negative release means that none was given; the middle of the clip is used instead.
        const float r = cue.release >= 0.0f ? cue.release : 0.5f * cue.length;
        // Drawn back behind the head, whipped forward over it, let go and followed through.
        const float back = window(t, r - 12.0f, r - 5.0f, r - 4.0f, r);
        const float through = ramp(t, r - 4.0f, r + 1.0f);
        const float down = ramp(t, r + 1.0f, r + 10.0f);
        // The offsets add up, so the phases may overlap without a jump. When the throw is through
        // and followed down, the hands are at height 96 + 2 - 26 = 72 and 22 units ahead.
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

// Gives the direction from pelvis to head and the body's shift for a way of lying. Left is toward
// +x. A word that is not left, right or back, "front" included, lies face down. The slight upward
// 0.02 keeps the body from being exactly level.
Lying lyingOf(const std::string& how) {
    const float down = kLyingPelvis - kPelvisHeight;
    if (how == "left") return {{1.0f, 0.02f, 0.0f}, {8.0f, down, 0.0f}};
    if (how == "right") return {{-1.0f, 0.02f, 0.0f}, {-8.0f, down, 0.0f}};
    if (how == "back") return {{0.0f, 0.02f, -1.0f}, {0.0f, down, -6.0f}};
    return {{0.0f, 0.02f, 1.0f}, {0.0f, down, 6.0f}}; // face down
}

// Lets the legs trail from the pelvis, opposite to the body's up direction, so up and shift must
// be set before the call. A zero up means upright. A bend of 0.3 puts the ankles about 48 units
// down the body and 1.8 forward of its line.
void limpLegs(BodyTarget* b, float bend) {
    const BodyVec up = Tools::length(b->up) > 1e-6f ? unit(b->up) : BodyVec{0.0f, 1.0f, 0.0f};
    const Tools::BodyQuat turn = Tools::aimTurn({0.0f, 1.0f, 0.0f}, up);
    const BodyVec pelvis = Tools::bindPlaces()[Animation::BONE_PELVIS] + b->shift;
    for (int s = 0; s < 2; ++s) {
        const float out = s == 0 ? 1.0f : -1.0f;
        const BodyVec local{out * 8.0f, -4.0f - 46.0f * (1.0f - 0.12f * bend), 6.0f * bend};
        BodyVec ankle = pelvis + Tools::rotate(turn, local);
        // Keeps the ankles from sinking into the ground when the body lies flat.
        ankle.y = std::max(ankle.y, kAnkleHeight);
        b->leg[s].ankle = ankle;
        b->leg[s].footPitch = 0.7f;
    }
}

// Needs a body whose up is already set, as it is made a unit vector here. Distances run along the
// body: overhead hands end 42 units beyond the pelvis, hands at the sides 2 units below it and 14
// out.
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

// The orientation and shift come first because both limb helpers read them to place ankles and
// hands.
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

// Mixes two whole poses, a at w = 0 and b at w = 1. A pose may give its trunk as an up vector or
// as lean and tilt, where a zero up means the latter, so both are first brought to up vectors.
// Starting from a copy of a gives anything not mixed below a's value.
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
    // The up vector now holds the whole turn of the trunk; leaving the angles from a in place
    // would keep a second description of it.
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
        // A reaching arm is described by a hand position and a free one by angles. Two of the same
        // sort can be mixed; otherwise there is nothing sensible between them, and the arm changes
        // over at half weight.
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

// One knee down: the +x foot is flat in front and the other ankle trails 24 units behind with its
// toes bent. It serves getUpAction as a starting pose and as the halfway pose from lying.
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

// Rises from a kneeling, all-fours or lying start into the cue's standing pose. Kneeling and all
// fours go straight up and finish at 90% of the clip. Lying passes through the kneel, reached at
// 45%, and finishes at 95%, so that he does not swing up stiffly from flat.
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
        // On his side the arms start overhead, the way saveAction leaves them after a dive without
        // a catch.
        start = lyingTarget(from, from == "left" || from == "right");
    }
    // The floor of one frame keeps the division below valid for an empty clip.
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

// Runs a fall as topple, lie and, with the "up" flag, rise. A stumble is handled first and never
// reaches the ground. For 60 frames he is down at frame 16, starts to rise at 38 and has the last
// 22 for getting up.
BodyTarget fallAction(const LimbCue& cue, float t) {
    std::string how = cue.kind;
    if (how == "travel") {
        // Wraps the direction to within half a turn of straight ahead: 0.9 becomes -0.1, a fall to
        // the front, and 0.7 becomes -0.3, a fall to the right.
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
        // The lying direction supplies the signs, so he lurches toward the side he would have
        // fallen to: forward for front, toward +x for left.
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
        // Squaring gives the slow start: halfway through the topple only a quarter of the fall is
        // done.
        BodyTarget b = blendTargets(upright, lying, u * u);
        for (int s = 0; s < 2; ++s) {
            const float out = s == 0 ? 1.0f : -1.0f;
            BodyVec brace = b.shift + Tools::bindPlaces()[Animation::BONE_PELVIS] +
                            lyingOf(how).up * 40.0f + BodyVec{out * 12.0f, 0.0f, 0.0f};
            // The hands drop from height 43 to 3 as the body lands, reaching the ground together
            // with it.
            brace.y = std::max(3.0f + 40.0f * (1.0f - u), 3.0f);
            b.arm[s] = {true, brace, 0, 0, 0, 0};
        }
        return b;
    }
    if (!up) return lying;
    // Leaves at least four frames on the ground, and at most 22 for the rise.
    const float rise = std::max(down + 4.0f, len - 22.0f);
    if (t < rise) return lying;
    // The rise is run as a clip of its own, on a copy whose length is what remains and whose time
    // starts at 0. The kind becomes the resolved side, because getUpAction does not know "travel".
    LimbCue getup = cue;
    getup.kind = how;
    getup.length = len - rise;
    return getUpAction(getup, t - rise);
}

// Pokes and blocks are gentle kicks with the body dropped into them, a "dive" is a stronger kick
// with a deep lunge, and any other kind is the slide posed below. The changes are weighted around
// the contact so the clip begins and ends in the base motion.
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
        // kickAction would only stand without a contact, so one is made up: a ball on the ground
        // 30 units ahead, met at 40% of the clip.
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
    // With no contact in the cue, the slide is timed on 35% of the clip, led by foot 1, toward a
    // point 40 units ahead.
    const float c = cue.contact ? cue.contactFrame : 0.35f * len;
    const int k = cue.contact ? kickingSide(cue) : 1;
    const float out = k == 0 ? 1.0f : -1.0f;
    // The fall of the weight ends by two frames before the clip does, so he is back up in time.
    const float w = window(t, c - 9.0f, c - 3.0f, c + 10.0f, std::min(len - 2.0f, c + 22.0f));
    // Sitting back on the grass behind the ball, the leading leg stretched along the ground to
    // it, the other folded under, the trunk leaning back on the arm behind.
    const BodyVec toBall = cue.contact ? cue.ball : BodyVec{0.0f, kBallRadius, 40.0f};
    const BodyVec along = unit({toBall.x, 0.0f, toBall.z});
    BodyTarget slide = Tools::standingTarget();
    // The pelvis trails the ball by 50 units and the leading ankle by 6, which leaves 44 between
    // them. For a ball 40 straight ahead, the pelvis is at z = -10 and the ankle at 34.
    const BodyVec pelvis = BodyVec{toBall.x, kLyingPelvis + 3.0f, toBall.z} - along * 50.0f;
    slide.shift = pelvis - Tools::bindPlaces()[Animation::BONE_PELVIS];
    slide.up = unit(BodyVec{0.0f, 0.8f, 0.0f} - along * 0.55f + BodyVec{-out * 0.2f, 0.0f, 0.0f});
    slide.leg[k].ankle = BodyVec{toBall.x, kAnkleHeight + 1.0f, toBall.z} - along * 6.0f;
    slide.leg[k].footPitch = 0.1f;
    // Subtracting the pelvis height cancels the one in the sum, so the ankle ends at ground level
    // whatever the pelvis does. The supporting hand below uses the same trick for a height of 3.
    slide.leg[1 - k].ankle =
        pelvis + along * 16.0f + BodyVec{-out * 5.0f, kAnkleHeight - pelvis.y, 0.0f};
    slide.leg[1 - k].footPitch = 0.6f;
    slide.arm[1 - k] = {
        true, pelvis - along * 14.0f + BodyVec{-out * 14.0f, 3.0f - pelvis.y, 0.0f}, 0, 0, 0, 0};
    slide.arm[k] = {false, {}, 0.3f, 1.1f, 0.6f, 0};
    slide.neck = 0.3f;
    return blendTargets(b, slide, w);
}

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
    // A length of at least c + 1 keeps the landing phase longer than zero, as its blend divides by
    // it.
    const float c = cue.contactFrame, len = std::max(cue.length, c + 1.0f);
    const BodyVec ball = cue.ball;
    // The hands meet the near side of the ball, one radius short of its centre in the horizontal
    // direction.
    const BodyVec hands = ball - unit({ball.x, 0.0f, ball.z}) * kBallRadius;
    const float across = std::sqrt(hands.x * hands.x + hands.z * hands.z);
    // A cue that says how he ends up decides this: left or right dives, another word keeps him on
    // his feet. Only with no such word does the reach count, with the limit at 34 units.
    const bool dive =
        cue.lying == "left" || cue.lying == "right" || (cue.lying.empty() && across > 34.0f);
    if (!dive) {
        // Standing: get the body behind the ball, down to it or up to it, hands on it, then
        // gather it in to the chest (a catch) or push it away (a parry).
        const float w = window(t, c - 7.0f, c - 1.0f, c + 3.0f, c + 14.0f);
        const float hold = cue.kind == "catch" ? ramp(t, c + 2.0f, c + 10.0f) : 0.0f;
        // Runs from 0 for hands at height 40 or more to 1 at 4 or less. At 22 it is 0.5, which
        // lowers him by 11 units at full weight.
        const float low = clamp01((40.0f - hands.y) / 36.0f);
        b.shift.y -= w * 22.0f * low;
        b.shift.x += w * clampf(hands.x * 0.5f, -14.0f, 14.0f);
        b.lean += w * (0.35f * low - 0.1f * clamp01((hands.y - 70.0f) / 30.0f));
        b.shift.y += w * clampf(hands.y - 100.0f, 0.0f, 30.0f);
        // Built after the shifts above, so the hands gather the ball to where the chest now is.
        const BodyVec chest{0.0f, 64.0f + b.shift.y, 12.0f};
        for (int s = 0; s < 2; ++s) {
            const float out = s == 0 ? 1.0f : -1.0f;
            const BodyVec at = mix(hands + BodyVec{out * 5.0f, 0.0f, 0.0f},
                                   chest + BodyVec{out * 5.0f, 0.0f, 0.0f}, hold);
            // Reaching is on or off and cannot fade in, hence the threshold.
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
    // +x is his left, matching lyingOf.
    const std::string end = cue.lying.empty() ? (side > 0.0f ? "left" : "right") : cue.lying;
    // At least 2, since the first phase divides by it. A contact before that is still fine: the
    // flight phase runs only for push <= t < c, where its divisor is positive.
    const float push = std::max(2.0f, c - 6.0f);
    const float reach = 44.0f; // pelvis to the hands, arms stretched over the head
    // This first place only sets the direction of the body; the pelvis is then moved to 44 units
    // behind the hands on that line. With hands at (50, 60, 10) and a guess of (40, 34, 10), it
    // comes to about (34, 19, 10) before the floor on its height.
    BodyVec pelvisAt{hands.x * 0.8f, std::max(kLyingPelvis + 2.0f, hands.y - 26.0f), hands.z};
    BodyVec up = hands - pelvisAt;
    if (Tools::length(up) > 1e-3f) pelvisAt = hands - unit(up) * reach;
    pelvisAt.y = std::max(pelvisAt.y, kLyingPelvis + 2.0f);
    // Taken again because raising the pelvis above the ground changes the line to the hands.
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
    // Replaces the overhead arms of the lying pose, so the blend after the contact draws the ball
    // in.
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
    // The poses chain without gaps: crouch, flight, lying. With contact at 20 he pushes off at 14,
    // is fully stretched with his hands at the ball at 20, and lies by 32 if the clip is that
    // long.
    if (t < push) return blendTargets(b, crouch, smooth(t / push));
    if (t < c) return blendTargets(crouch, flight, smooth((t - push) / (c - push)));
    const float landed = std::min(len, c + 12.0f);
    if (t < landed) return blendTargets(flight, lying, smooth((t - c) / (landed - c)));
    return lying;
}

// Covers the keeper's work with the ball in hand, timed on the release frame or on the middle of
// the clip if there is none. The punt builds on kickAction and the punch on headerAction,
// replacing their arms; the drop, throws and rolls are posed here. A kind not named is thrown
// overarm.
BodyTarget keeperAction(const LimbCue& cue, float t) {
    const float len = std::max(cue.length, 1.0f);
    const float r = cue.release >= 0.0f ? cue.release : 0.5f * len;
    if (cue.kind == "punt") {
        BodyTarget b = kickAction(cue, t, 1.0f, true);
        // The ball held out in front until it is dropped onto the foot.
        const float hold = 1.0f - ramp(t, r - 10.0f, r - 7.0f);
        for (int s = 0; s < 2; ++s) {
            // The arms let go as one, about 8 to 9 frames before the release time, and then spread
            // from the pose the kick left them in.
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
            // The fist is placed only near the contact. Outside it the arms of the header remain.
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
            // Once the ball is down the arms go back to the standing pose, while the trunk is
            // still straightening.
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
    // Each stage mixes from the result of the one before, so the overlapping phases join without a
    // jump. A roll comes through at height 12, a throw at 100; both end with the hand at 50.
    BodyVec ballAt =
        mix(chest, roll ? BodyVec{-16.0f, 50.0f, -26.0f} : BodyVec{-18.0f, 96.0f, -22.0f}, back);
    ballAt =
        mix(ballAt, roll ? BodyVec{-8.0f, 12.0f, 36.0f} : BodyVec{-10.0f, 100.0f, 30.0f}, through);
    ballAt = mix(ballAt, BodyVec{-14.0f, 50.0f, 2.0f}, after);
    b.arm[1] = {true, ballAt, 0, 0, 0, 0};
    // The pointing arm comes up during the draw back, stays for the delivery and sinks with the
    // recovery.
    b.arm[0].swing = 1.2f * (back + through) * (1.0f - after);
    b.arm[0].spread = 0.3f;
    b.arm[0].elbow = 0.4f;
    // There is no recovery term here, so the stepping foot is not drawn back within this clip.
    b.leg[0].ankle.z += 14.0f * ramp(t, r - 10.0f, r - 4.0f);
    b.lean += (roll ? 0.6f : 0.15f) * through * (1.0f - after) - 0.15f * back;
    b.shift.y -= (roll ? 18.0f : 3.0f) * through * (1.0f - after);
    b.tilt += 0.15f * back;
    keepReach(&b, planted);
    return b;
}

// A jostle with a contact is played as a tackle. Otherwise he leans into the opponent, toward -x
// for "right" and toward +x for any other kind, with the arm on that side held bent against him.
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

// Moves a free arm toward a pose by w. An arm that is reaching is left alone, because its hand
// position decides the pose; this lets a reachHand made earlier in the same frame take precedence.
void setArm(BodyTarget* b, int s, ArmPose p, float w) {
    BodyTarget::Arm& a = b->arm[s];
    if (a.reach) return;
    a.swing = mix(a.swing, p.swing, w);
    a.spread = mix(a.spread, p.spread, w);
    a.elbow = mix(a.elbow, p.elbow, w);
}

// Takes over the arm above half weight and otherwise leaves it as it was, so a later setArm can
// still shape it. The shrug is carried over since the whole arm is replaced.
void reachHand(BodyTarget* b, int s, BodyVec at, float w) {
    if (w > 0.5f) b->arm[s] = {true, at, 0, 0, 0, b->arm[s].shrug};
}

// Poses an official's signal over the base stance. Times are fractions of the clip, so a signal
// keeps its shape at any length, and an unknown kind leaves him standing.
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
        // The arms sweep once up and down over the clip, with a swing between 0.8 and 1.4.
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
        // Arm 1 is still reaching when this window opens, so setArm skips it until the handover
        // weight falls to half.
        setArm(&b, 1, {0.2f, 1.5f, 0.0f}, window(t, 0.35f * len, 0.5f * len, 0.85f * len, len));
    }
    keepReach(&b, planted);
    return b;
}

// Works like signalAction but for players' gestures: the pose for the kind is laid over the stance
// by w, and an unknown kind changes nothing.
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
        // Five claps over the clip. The hands start 17 units apart, where beat is 1, and close to
        // 5, where it is 0.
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
        // Both hands are set from this one point with full weight, so they stay 18 units apart
        // while it rises from 64 to 99.
        const BodyVec held = mix(BodyVec{0.0f, 64.0f, 14.0f}, BodyVec{0.0f, 99.0f, 3.0f}, up);
        for (int s = 0; s < 2; ++s)
            reachHand(&b, s, held + BodyVec{s == 0 ? 9.0f : -9.0f, 0.0f, 0.0f}, 1.0f);
        b.neck -= 0.3f * up;
    } else if (k == "walljump") {
        const float up = bump(t, 0.45f * len, 0.12f * len);
        // A dip at 30% of the clip comes before the jump at 45%.
        b.shift.y += 14.0f * up - 5.0f * bump(t, 0.3f * len, 0.06f * len);
        for (int s = 0; s < 2; ++s) {
            // The hands follow the body's shift, otherwise they would stay behind when he jumps.
            reachHand(&b, s,
                      BodyVec{s == 0 ? 3.0f : -3.0f, 46.0f, 9.0f} + BodyVec{0.0f, b.shift.y, 0.0f},
                      1.0f);
            if (up > 0.2f) {
                // The feet rise by the same 14 units as the body, which keeps the legs from being
                // stretched.
                b.leg[s].ankle.y += 14.0f * up;
                b.leg[s].footPitch = 0.6f * up;
                planted[s] = false;
            }
        }
    }
    keepReach(&b, planted);
    return b;
}

// The knee slide is a separate pose mixed in and out over a fifth of the clip at either end. The
// other kinds change only the arms and neck of the base motion, so a run goes on underneath. A
// kind not named raises both arms.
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
        // Four waves over the clip, the arm's spread going between 0.2 and 1.0.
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

} // namespace limb_motion_detail
