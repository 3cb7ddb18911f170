#include "anim/pose/character_skeleton.h"

#include "anim/pose/pose.h"

namespace character_skeleton_detail {

constexpr int32_t kParents[26] = {-1, 0, 1,  2,  3,  4, 3,  6,  1,  7,  9,  10, 3,
                                  12, 1, 13, 15, 16, 8, 18, 19, 20, 14, 22, 23, 24};

// Offsets from the parent, in pitch units (16 to the foot), y up and z forward; the left side is
// +x. The root sits at the hips; the head bone at eye height. Each leg hangs from its hip joint
// (bones 8 and 14) under the pelvis, so that the thigh swings there and the shin at the knee; the
// elbow hangs straight from the shoulder.
constexpr float kOffsets[26][3] = {
    {0, 54, 0},  {0, 2, 0},   {0, 10, 0},  {0, 12, 0},  {0, 8, 0},  {0, 10, 0}, // trunk, head
    {8, -2, 0},  {6, 0, 0},   {6, -4, 0},  {0, -13, 0}, {0, -6, 0}, {0, -6, 0}, // left arm, hip
    {-8, -2, 0}, {-6, 0, 0},  {-6, -4, 0}, {0, -13, 0}, {0, -6, 0}, {0, -6, 0}, // right arm, hip
    {0, -26, 0}, {0, -22, 0}, {0, -3, 6},  {0, -1, 3},                          // left leg
    {0, -26, 0}, {0, -22, 0}, {0, -3, 6},  {0, -1, 3},                          // right leg
};

Animation::Skeleton build() {
    Animation::Skeleton s;
    s.count = Animation::Pose::kEntries;
    for (int i = 0; i < s.count; ++i) {
        float* row = s.bind[i];
        row[0] = row[1] = row[2] = 0.0f;
        row[3] = 1.0f;
        if (i < 26) {
            s.parent[i] = kParents[i];
            for (int k = 0; k < 3; ++k)
                row[4 + k] = kOffsets[i][k];
        } else if (i <= 40) {
            // Face: a small grid on the front of the head.
            s.parent[i] = 5;
            const int k = i - 26;
            row[4] = float(k % 5 - 2);
            row[5] = float(k / 5 - 1);
            row[6] = 3.0f;
        } else {
            // Fingers of the left hand (41-45) and the right (46-50).
            const bool left = i <= 45;
            s.parent[i] = left ? 11 : 17;
            const int k = i - (left ? 41 : 46);
            row[4] = float(k - 2) * (left ? 1.0f : -1.0f);
            row[5] = -3.0f;
            row[6] = 0.0f;
        }
    }
    s.ComputeInverseBind();
    return s;
}

} // namespace character_skeleton_detail

namespace Animation {

const int32_t* CharacterBoneParents() {
    return character_skeleton_detail::kParents;
}

const Skeleton& CharacterSkeleton() {
    static const Skeleton skeleton = character_skeleton_detail::build();
    return skeleton;
}

} // namespace Animation
