// The body of the default character as the animation generator poses it: where its joints are
// (anim/pose/character_skeleton.h), what a pose asks of it (where the feet and hands go, how the
// trunk bends, how far the whole body moves and leans) and the bone turns that put it there.
//
// Everything is in the body frame of the root's bind place: the feet stand at y = 0 under the
// root, the body faces +z and its left is +x; lengths in skeleton units (16 to the foot), angles
// in radians. A bone turns only about a horizontal axis of its parent's frame (a quaternion
// (x, 0, z, w)): a mirrored clip plays such turns correctly by exchanging the sides and negating
// z, which a turn about the vertical would not survive.
#pragma once
#include <array>

namespace Tools {

struct BodyVec {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};
BodyVec operator+(BodyVec a, BodyVec b);
BodyVec operator-(BodyVec a, BodyVec b);
BodyVec operator*(BodyVec a, float s);
float dot(BodyVec a, BodyVec b);
BodyVec cross(BodyVec a, BodyVec b);
float length(BodyVec a);

// (x, y, z, w), an active rotation.
struct BodyQuat {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
};
BodyQuat operator*(BodyQuat a, BodyQuat b); // a after b
BodyQuat conjugate(BodyQuat q);
BodyVec rotate(BodyQuat q, BodyVec v);
// A turn about a horizontal axis: `pitch` about x (a limb hanging down swings back for a positive
// pitch; the trunk leans back) and `roll` about z (a hanging limb swings toward +x), as one turn
// about the axis (pitch, 0, roll).
BodyQuat horizontalTurn(float pitch, float roll);
// The turn about a horizontal axis that carries `from` onto `to` (their lengths may differ: the
// direction is what is matched).
BodyQuat aimTurn(BodyVec from, BodyVec to);

constexpr int kBodyBones = 26;

// What one moment of a clip asks of the body.
struct BodyTarget {
    BodyVec shift;     // the whole body's move from its place (the root's offset)
    float lean = 0.0f; // the whole body's pitch about the pelvis: forward positive
    float tilt = 0.0f; // its roll about the pelvis: toward its left (+x) positive
    BodyVec up;        // when not zero, where the body's up points instead (a dive, a fall)
    float spine = 0.0f, spineSide = 0.0f; // the trunk bending forward and to its left
    float chest = 0.0f, chestSide = 0.0f;
    float neck = 0.0f, head = 0.0f, headSide = 0.0f; // nodding forward, tilting to the left
    struct Arm {
        // Either a hand to reach (`reach`), with the elbow bent as the reach needs, or a
        // shoulder turn: `swing` forward positive, `spread` outward positive, and the elbow's
        // bend (0 straight, positive bringing the forearm forward).
        bool reach = false;
        BodyVec hand;
        float swing = 0.0f, spread = 0.0f, elbow = 0.0f;
        float shrug = 0.0f; // the clavicle raising the shoulder
    } arm[2];               // 0 left (+x), 1 right
    struct Leg {
        // The ankle to reach and the foot's pitch (toes down positive) in the body frame.
        BodyVec ankle;
        float footPitch = 0.0f;
        float footRoll = 0.0f; // the sole turned toward the body's left
        float toes = 0.0f;     // the toes bent up (a planted foot whose heel is off the ground)
    } leg[2];
};

// The standing target: feet under the hips, arms hanging.
BodyTarget standingTarget();

struct BodyPose {
    std::array<BodyQuat, kBodyBones> bones; // each bone's own turn
    BodyVec shift;                          // the root's offset from its bind place
};

// The bone turns that meet the target as nearly as the body can (a reach too far straightens
// the limb toward it).
BodyPose solveBody(const BodyTarget& target);

// Where each bone of the pose lies, and its turn, in the body frame.
struct BodyPlaces {
    std::array<BodyVec, kBodyBones> at;
    std::array<BodyQuat, kBodyBones> turn;
};
BodyPlaces placeBody(const BodyPose& pose);

// The bind places of the bones.
const std::array<BodyVec, kBodyBones>& bindPlaces();

// Limb lengths of the default skeleton.
float thighLength();
float shinLength();
float upperArmLength();
float forearmLength();

} // namespace Tools
