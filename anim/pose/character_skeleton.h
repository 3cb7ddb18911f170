// The character skeleton: 26 body bones (root, pelvis, spine, chest, neck, head; two arms of
// clavicle, shoulder, upper-arm twist, elbow, forearm twist, hand; two legs of knee, ankle, ball
// of the foot, toe), 15 face entries and five entries for each hand. Standing in its bind pose
// the head bone is at eye height.
#pragma once
#include <cstdint>

namespace Animation {

struct Skeleton;

constexpr float kEyeHeight = 96.0f;

// Parent of each of the 26 body bones (-1 for the root).
const int32_t* CharacterBoneParents();
// All 51 entries: face entries hang from the head, hand entries from their hands. The bind pose
// has no rotations; inverse binds are filled.
const Skeleton& CharacterSkeleton();

} // namespace Animation
