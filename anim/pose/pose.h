// The pose of a character: 51 entries of 12 floats (2448 bytes). Entries 0-25 are the skeleton's
// bones, 26-40 the face, 41-45 the left hand, 46-50 the right hand. Each entry holds four scale
// floats, the rotation quaternion (x, y, z, w), the translation (x, y, z) and a spare float.
//
// Angles are in turns. Matrices are row-major with row vectors: a bone's matrix is its local
// matrix times its parent's, the translation in the last row.
#pragma once
#include "platform/math_types.h"

#include <cstdint>

namespace Animation {

struct Skeleton;

struct Pose {
    static constexpr int kEntries = 51;
    static constexpr int kBones = 26;
    enum Field : int { SCALE = 0, ROTATION = 4, TRANSLATION = 8, SPARE = 11 };
    float entry[kEntries][12];

    // Per entry from first to last: the root's translation and every rotation move from a
    // toward b by w (b's rotation turned into a's hemisphere, in place); other translations are
    // a's. Scale floats are left alone.
    static void Blend(Pose* a, Pose* output, Pose* b, float w, int first, int last);
    // Turns the root entry (rotation and translation) about the vertical by the angle.
    static void RotateRoot(Pose* pose, float angle);
    // Rotates the entry about its own vertical by twice the value (in turns) and scales its
    // height by the cosine of that; nothing for 0.
    static void Twist(float* entry, float x);
    // Turns head, neck and spine toward a yaw and pitch, within their limits.
    static void LookAt(Pose* pose, float yaw, float pitch);
    // The model-space point of a bone-local point (root offset added), and the bone's matrix.
    static void GetBoneWorld(const Pose* pose, int bone, const Vector3& rootOffset,
                             const Vector3& local, Vector3* out, Matrix44* matrix);
    // The 26 bone matrices of the pose placed at the root offset; returns 26.
    static int ToBoneMatrices(const Pose* pose, const Vector3& rootOffset, Matrix44* out);
    // ToBoneMatrices of the built-in character's bind pose whose root entry (rotation and
    // translation, 7 floats from ROTATION) is `root`: the same bits, the bind bones' own
    // matrices made once.
    static void ToBodyMatrices(const float* root, const Vector3& rootOffset, Matrix44* out);
    // Skinning matrices (transposed, inverse bind applied) of the skeleton: the first `fromPose`
    // entries from the pose, the rest up to `total` from the skeleton's bind pose.
    static void ToSkinMatrices(const Pose* pose, const Skeleton& skeleton, float (*out)[16],
                               int fromPose, int total);
    // Face and hands (entries 26-50) back to the bind pose.
    static void ResetExtremitiesToBindPose(Pose* pose);
};

static_assert(sizeof(Pose) == 2448, "a pose keeps its 2448 bytes");

// A skeleton: parent of each entry (-1 for none), its bind rotation and translation and, when it
// has one, the inverse of each entry's bind matrix (for skinning).
struct Skeleton {
    static constexpr int kMaxEntries = 64;
    int32_t count = 0;
    int32_t parent[kMaxEntries] = {};
    float bind[kMaxEntries][8] = {}; // rotation x, y, z, w; translation x, y, z; spare
    bool hasInverseBind = false;
    float inverseBind[kMaxEntries][16] = {};

    // Fills the inverse bind matrices from the bind pose.
    void ComputeInverseBind();
};

void Matrix44Identity(Matrix44* m);
// out = q (x) r, Hamilton product of (x, y, z, w) quaternions; out may alias an input.
void QuaternionMultiply(float* out, const float* q, const float* r);

// The root facing of an animation (negated when mirrored) and its root translation, at the
// animation time of a character time, the translation given as (z when mirrored, else -z; y; x).
float SampleRootFacing(uint32_t animation, bool mirrored, float time);
void SampleRootMotion(uint32_t animation, bool mirrored, float time, float* a, float* b, float* c);

} // namespace Animation
