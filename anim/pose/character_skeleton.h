// The character skeleton: 26 body bones (root, pelvis, spine, chest, neck, head; two arms of
// clavicle, shoulder, elbow, forearm twist and hand; two hips under the pelvis; two legs of knee,
// ankle, ball of the foot and toe), 15 face entries and five entries for each hand. Standing in
// its bind pose the head bone is at eye height. A bone turns what hangs from it about its own
// place: the hip swings the thigh, the knee the shin.
#pragma once
#include <cstdint>

namespace Animation {

struct Skeleton;

constexpr float kEyeHeight = 96.0f;

// The body bones by what they are; the left side is +x when the body faces +z.
enum CharacterBone : int {
    BONE_ROOT = 0,
    BONE_PELVIS = 1,
    BONE_SPINE = 2,
    BONE_CHEST = 3,
    BONE_NECK = 4,
    BONE_HEAD = 5,
    BONE_L_CLAVICLE = 6,
    BONE_L_SHOULDER = 7,
    BONE_L_HIP = 8,
    BONE_L_ELBOW = 9,
    BONE_L_FOREARM = 10,
    BONE_L_HAND = 11,
    BONE_R_CLAVICLE = 12,
    BONE_R_SHOULDER = 13,
    BONE_R_HIP = 14,
    BONE_R_ELBOW = 15,
    BONE_R_FOREARM = 16,
    BONE_R_HAND = 17,
    BONE_L_KNEE = 18,
    BONE_L_ANKLE = 19,
    BONE_L_BALL = 20,
    BONE_L_TOE = 21,
    BONE_R_KNEE = 22,
    BONE_R_ANKLE = 23,
    BONE_R_BALL = 24,
    BONE_R_TOE = 25,
};

// Parent of each of the 26 body bones (-1 for the root).
const int32_t* CharacterBoneParents();
// All 51 entries: face entries hang from the head, hand entries from their hands. The bind pose
// has no rotations; inverse binds are filled.
const Skeleton& CharacterSkeleton();

} // namespace Animation
