/*
 * Turns a body target (lean, hand and ankle places, foot angles) into one turn per bone, and turns
 * such a pose back into bone places. solveBody works from the root outwards, because a limb can be
 * solved only once the frame it hangs from is known. Limbs with a goal go through a two-bone
 * reach; other joints take their angles directly. Turns are relative to the parent bone and are
 * built about horizontal axes, with y up and hanging limbs along -y. placeBody chains the same
 * frames forward.
 */
#include "tools/lib/body_pose.h"

#include "anim/pose/character_skeleton.h"
#include "anim/pose/pose.h"

#include <cmath>

namespace Tools {

BodyVec operator+(BodyVec a, BodyVec b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
BodyVec operator-(BodyVec a, BodyVec b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
BodyVec operator*(BodyVec a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
float dot(BodyVec a, BodyVec b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
BodyVec cross(BodyVec a, BodyVec b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float length(BodyVec a) {
    return std::sqrt(dot(a, a));
}

// The product applies b first, then a. That is why a parent's turn stands on the left when frames
// are chained.
BodyQuat operator*(BodyQuat a, BodyQuat b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
            a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// This is the inverse only for a unit quaternion. solveBody uses it to bring body-frame vectors
// into a bone's frame.
BodyQuat conjugate(BodyQuat q) {
    return {-q.x, -q.y, -q.z, q.w};
}

// Gives the same result as q * v * conjugate(q) with fewer multiplications. q must have unit
// length.
BodyVec rotate(BodyQuat q, BodyVec v) {
    const BodyVec u{q.x, q.y, q.z};
    const BodyVec t = cross(u, v) * 2.0f;
    return v + t * q.w + cross(u, t);
}

namespace {

// The axis must have unit length, or the result is not a unit quaternion.
BodyQuat axisAngle(BodyVec axis, float angle) {
    const float s = std::sin(0.5f * angle);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(0.5f * angle)};
}

float clampf(float v, float lo, float hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

} // namespace

// Pitch about x and roll about z are blended into one turn about a single axis, not applied one
// after the other: 0.3 and 0.4 give 0.5 radians about (0.6, 0, 0.8). Positive pitch swings a
// hanging limb towards -z, and positive roll swings it towards +x.
BodyQuat horizontalTurn(float pitch, float roll) {
    const float angle = std::sqrt(pitch * pitch + roll * roll);
    // Leaves before the division by an angle of zero.
    if (angle < 1e-7f) return {};
    return axisAngle({pitch / angle, 0.0f, roll / angle}, angle);
}

// Turns one direction onto another about a horizontal axis, which need not be the shortest way.
// Taking +x to +z, for instance, is a half turn about the diagonal between them, not a quarter
// turn about y. The lengths of the inputs do not matter.
BodyQuat aimTurn(BodyVec from, BodyVec to) {
    const float lf = length(from), lt = length(to);
    if (lf < 1e-6f || lt < 1e-6f) return {};
    const BodyVec a = from * (1.0f / lf), b = to * (1.0f / lt);
    const BodyVec d = b - a;
    if (length(d) < 1e-6f) return {};
    // The axis is horizontal and equally far from both: across the difference, in the ground
    // plane. A difference straight up or down has any horizontal axis across the vector.
    BodyVec axis{d.z, 0.0f, -d.x};
    if (length(axis) < 1e-6f) {
        axis = {a.z, 0.0f, -a.x};
        // The vector itself is vertical, as when up is turned to down, so x is picked as the axis.
        if (length(axis) < 1e-6f) axis = {1.0f, 0.0f, 0.0f};
    }
    axis = axis * (1.0f / length(axis));
    // Both vectors have the same part along the axis; removing it leaves the parts that really
    // turn. From (0, -1, 0) to (0, 0, 1) the axis is +x and the angle is -90 degrees, a limb
    // swinging forward.
    const BodyVec pa = a - axis * dot(a, axis), pb = b - axis * dot(b, axis);
    if (length(pa) < 1e-6f || length(pb) < 1e-6f) return {};
    const float angle = std::atan2(dot(cross(pa, pb), axis), dot(pa, pb));
    return axisAngle(axis, angle);
}

namespace {

using Animation::CharacterBone;

struct Frame {
    BodyVec at;
    BodyQuat turn;
};

// The bind offset of a bone from its parent.
BodyVec offsetOf(int bone) {
    const float* row = Animation::CharacterSkeleton().bind[bone];
    return {row[4], row[5], row[6]};
}

// A negative result marks a bone without a parent.
int parentOf(int bone) {
    return Animation::CharacterBoneParents()[bone];
}

// A bone's frame from its parent's and its own turn.
Frame child(const Frame& parent, int bone, BodyQuat turn) {
    return {parent.at + rotate(parent.turn, offsetOf(bone)), parent.turn * turn};
}

// The two-bone reach: the turn of the upper bone and the bend of the lower, in the upper bone's
// parent frame, that bring the end `target` away from the upper joint. The lower bone bends
// about x: `bendSign` +1 swings it back (a knee), -1 forward (an elbow).
void reach(BodyVec target, float upper, float lower, float bendSign, BodyQuat* upperTurn,
           float* bend) {
    // By the law of cosines c is the cosine of the bend measured from a straight limb. Lengths 0.4
    // and 0.4 with the target 0.566 away give c = 0, a right-angle bend. The upper limit keeps
    // about 5 degrees of bend; a target out of reach is pointed at, not touched.
    const float d = length(target);
    const float c = (d * d - upper * upper - lower * lower) / (2.0f * upper * lower);
    // A limb at full stretch keeps a touch of bend (knees and elbows never lock straight).
    const float b = std::acos(clampf(c, -0.97f, 0.996f));
    // Where the limb's end lies with the upper bone hanging straight down and the lower one
    // already bent. Turning this point onto the target's direction then solves the upper joint.
    const BodyVec rest{0.0f, -upper - lower * std::cos(b), -bendSign * lower * std::sin(b)};
    *upperTurn = aimTurn(rest, target);
    *bend = bendSign * b;
}

} // namespace

const std::array<BodyVec, kBodyBones>& bindPlaces() {
    static const std::array<BodyVec, kBodyBones> places = [] {
        std::array<BodyVec, kBodyBones> p{};
        // Sums offsets down the chain without any turns. A parent must have a lower index than its
        // children, or its place would still be zero here.
        for (int i = 0; i < kBodyBones; ++i)
            p[size_t(i)] = (parentOf(i) >= 0 ? p[size_t(parentOf(i))] : BodyVec{}) + offsetOf(i);
        return p;
    }();
    return places;
}

// This and the other lengths are measured on the left side, and solveBody uses them for both
// sides.
float thighLength() {
    return length(offsetOf(Animation::BONE_L_KNEE));
}
float shinLength() {
    return length(offsetOf(Animation::BONE_L_ANKLE));
}
float upperArmLength() {
    return length(offsetOf(Animation::BONE_L_ELBOW));
}
// Two bones, elbow to forearm and forearm to hand, count as one straight piece. solveBody
// therefore sets no turn on the forearm bone.
float forearmLength() {
    return length(offsetOf(Animation::BONE_L_FOREARM)) + length(offsetOf(Animation::BONE_L_HAND));
}

// Sets just the ankles, at their bind places; the other fields keep their defaults.
BodyTarget standingTarget() {
    BodyTarget t;
    const auto& bind = bindPlaces();
    for (int s = 0; s < 2; ++s) {
        const int ankle = s == 0 ? Animation::BONE_L_ANKLE : Animation::BONE_R_ANKLE;
        t.leg[s].ankle = bind[size_t(ankle)];
    }
    return t;
}

BodyPose solveBody(const BodyTarget& t) {
    using namespace Animation;
    BodyPose pose;
    pose.shift = t.shift;
    auto& q = pose.bones;
    // The shift moves the root, while hand and ankle targets stay where they are. Lowering the
    // body thus bends the knees over planted feet.
    const Frame root{bindPlaces()[BONE_ROOT] + t.shift, {}};
    // A nonzero up vector takes the place of lean and tilt. Positive lean tips the body towards
    // +z, positive tilt towards +x.
    q[BONE_PELVIS] =
        length(t.up) > 1e-6f ? aimTurn({0.0f, 1.0f, 0.0f}, t.up) : horizontalTurn(t.lean, -t.tilt);
    const Frame pelvis = child(root, BONE_PELVIS, q[BONE_PELVIS]);
    q[BONE_SPINE] = horizontalTurn(t.spine, -t.spineSide);
    q[BONE_CHEST] = horizontalTurn(t.chest, -t.chestSide);
    q[BONE_NECK] = horizontalTurn(t.neck, 0.0f);
    q[BONE_HEAD] = horizontalTurn(t.head, -t.headSide);
    const Frame spine = child(pelvis, BONE_SPINE, q[BONE_SPINE]);
    const Frame chest = child(spine, BONE_CHEST, q[BONE_CHEST]);

    for (int s = 0; s < 2; ++s) {
        const float out = s == 0 ? 1.0f : -1.0f; // the outward roll of this side
        const BodyTarget::Arm& arm = t.arm[s];
        const int clavicle = s == 0 ? BONE_L_CLAVICLE : BONE_R_CLAVICLE;
        const int shoulder = s == 0 ? BONE_L_SHOULDER : BONE_R_SHOULDER;
        const int elbow = s == 0 ? BONE_L_ELBOW : BONE_R_ELBOW;
        // Must come before the arm is solved, since the shrug moves the shoulder joint.
        q[size_t(clavicle)] = horizontalTurn(0.0f, out * arm.shrug);
        const Frame clav = child(chest, clavicle, q[size_t(clavicle)]);
        if (arm.reach) {
            // Only the joint's place is needed, and that does not depend on its own turn, which is
            // still unknown.
            const Frame sh = child(clav, shoulder, {});
            // The goal is expressed in the clavicle's frame because the shoulder's turn is stored
            // relative to it.
            const BodyVec local = rotate(conjugate(clav.turn), arm.hand - sh.at);
            float bend = 0.0f;
            reach(local, upperArmLength(), forearmLength(), -1.0f, &q[size_t(shoulder)], &bend);
            q[size_t(elbow)] = horizontalTurn(bend, 0.0f);
        } else {
            q[size_t(shoulder)] = horizontalTurn(-arm.swing, out * arm.spread);
            // The minus makes a positive elbow value bend forward, the same way as the reach's -1.
            q[size_t(elbow)] = horizontalTurn(-arm.elbow, 0.0f);
        }

        const BodyTarget::Leg& leg = t.leg[s];
        const int hip = s == 0 ? BONE_L_HIP : BONE_R_HIP;
        const int knee = s == 0 ? BONE_L_KNEE : BONE_R_KNEE;
        const int ankle = s == 0 ? BONE_L_ANKLE : BONE_R_ANKLE;
        const int ball = s == 0 ? BONE_L_BALL : BONE_R_BALL;
        const Frame hipAt = child(pelvis, hip, {});
        const BodyVec local = rotate(conjugate(pelvis.turn), leg.ankle - hipAt.at);
        float bend = 0.0f;
        reach(local, thighLength(), shinLength(), 1.0f, &q[size_t(hip)], &bend);
        q[size_t(knee)] = horizontalTurn(bend, 0.0f);
        // The leg's frames are built again with the solved turns, as the foot needs the shin's
        // final direction.
        const Frame thigh = child(pelvis, hip, q[size_t(hip)]);
        const Frame shin = child(thigh, knee, q[size_t(knee)]);
        // The foot: from the ankle to the ball, turned to its pitch and roll in the body frame.
        const BodyVec foot = offsetOf(ball);
        const BodyVec want = rotate(horizontalTurn(leg.footPitch, -leg.footRoll), foot);
        // The wanted foot direction is taken into the shin's frame, which cancels the leg's own
        // turn. The foot keeps its pitch and roll however the knee bends.
        q[size_t(ankle)] = aimTurn(foot, rotate(conjugate(shin.turn), want));
        q[size_t(ball)] = horizontalTurn(-leg.toes, 0.0f);
    }
    return pose;
}

// Walks the bones in index order, so a parent's frame must be stored before its children read it.
// It chains offsets and turns as solveBody does, so a limb solved within its range ends on its
// target.
BodyPlaces placeBody(const BodyPose& pose) {
    BodyPlaces p;
    for (int i = 0; i < kBodyBones; ++i) {
        const int parent = parentOf(i);
        Frame f;
        // The shift is added at the parentless bone alone and reaches the rest through the chain.
        if (parent < 0)
            f = {offsetOf(i) + pose.shift, pose.bones[size_t(i)]};
        else
            f = child({p.at[size_t(parent)], p.turn[size_t(parent)]}, i, pose.bones[size_t(i)]);
        p.at[size_t(i)] = f.at;
        p.turn[size_t(i)] = f.turn;
    }
    return p;
}

} // namespace Tools
