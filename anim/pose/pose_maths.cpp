// Pose arithmetic: blending, root turns, head look-at, bone and skinning matrices, on the
// animation evaluator's matrix and quaternion kernels. All of it runs in plain IEEE single
// precision, so every machine of one build computes the same poses.
#include "anim/motion/motion_source.h"
#include "anim/pose/animation_manager.h"
#include "anim/pose/character_skeleton.h"
#include "anim/pose/pose.h"
#include "gfx/anim/anim_math.h"
#include "platform/maths.h"

#include <cstring>

namespace pose_maths_detail {

using Animation::Pose;

float clampf(float v, float low, float high) {
    return v < low ? low : v > high ? high : v;
}

// The bind pose rows of the running manager, else of the built-in character skeleton.
const Animation::Skeleton& bindSkeleton() {
    const Animation::AnimationManager* m = Animation::AnimationManager::Instance();
    return m ? m->GetSkeleton() : Animation::CharacterSkeleton();
}

// Turns the rotation of an entry by (sx, sy, sz, c) (x) q.
void preRotate(float* entry, float sx, float sy, float sz, float c) {
    float* q = entry + Pose::ROTATION;
    const float r[4] = {sx, sy, sz, c};
    QvglAnim::QuatMultiply(r, q, q);
}

// The entry's angle (turns) about one axis, read from its quaternion.
float angleAbout(const float* entry, int axis) {
    const float* q = entry + Pose::ROTATION;
    return 2.0f * MATH_atan2(q[axis], q[3]);
}

// Applies as much of the half angle h about the x axis as the entry's limit allows; returns the
// part cut off.
float shareYaw(float* entry, float h, float limit) {
    const float m = angleAbout(entry, 0);
    const float applied = clampf(h, (m - limit) * 0.5f, (m + limit) * 0.5f);
    preRotate(entry, MATH_sin(applied), 0.0f, 0.0f, MATH_cos(applied));
    return h - applied;
}

// Bone i's matrix from its own (local) matrix l, placed under its parent's, which parents
// before their children have already written.
void placeBone(const int32_t* parents, int i, const float* l, QV::Math::Matrix44* out) {
    if (parents[i] >= 0)
        QvglAnim::MatrixMultiply(l, &out[parents[i]].m[0][0], &out[i].m[0][0]);
    else
        std::memcpy(out[i].m, l, 16 * sizeof(float));
}

// The root's own matrix, moved by the offset.
void rootMatrix(const float* rotation, const float* translation, const QV::Math::Vector3& offset,
                float* l) {
    QvglAnim::QuatTransToMatrix(rotation, translation, l);
    l[12] += offset.x;
    l[13] += offset.y;
    l[14] += offset.z;
}

} // namespace pose_maths_detail

namespace Animation {

void Matrix44Identity(Matrix44* m) {
    QvglAnim::SetIdentity(m->m[0]);
}

void QuaternionMultiply(float* out, const float* q, const float* r) {
    QvglAnim::QuatMultiply(q, r, out);
}

void Skeleton::ComputeInverseBind() {
    float world[kMaxEntries][16];
    for (int i = 0; i < count; ++i) {
        QvglAnim::QuatTransToMatrix(bind[i], bind[i] + 4, world[i]);
        if (parent[i] >= 0 && parent[i] < i)
            QvglAnim::MatrixMultiply(world[i], world[parent[i]], world[i]);
        QvglAnim::SetIdentity(inverseBind[i]);
        QvglAnim::MatrixInverse(world[i], inverseBind[i]);
    }
    hasInverseBind = true;
}

void Pose::Blend(Pose* a, Pose* output, Pose* b, float w, int first, int last) {
    for (int i = first; i <= last; ++i) {
        float* ea = a->entry[i];
        float* eb = b->entry[i];
        float* eo = output->entry[i];
        for (int k = 0; k < 3; ++k) {
            const float ta = ea[TRANSLATION + k];
            eo[TRANSLATION + k] = i == 0 ? ta + w * (eb[TRANSLATION + k] - ta) : ta;
        }
        float* qa = ea + ROTATION;
        float* qb = eb + ROTATION;
        if (qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3] < 0.0f)
            for (int k = 0; k < 4; ++k)
                qb[k] = -qb[k];
        float q[4];
        for (int k = 0; k < 4; ++k)
            q[k] = qa[k] + w * (qb[k] - qa[k]);
        // Normalised by a few steps of an inverse square root fitted to lengths near 1.
        const float h = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
        float m = 1.0214351f - (h - 0.959066f) * 0.5325156f;
        if (h <= 0.915212f) {
            m = m * (1.0214351f - (h * m * m - 0.959066f) * 0.5325156f);
            if (h <= 0.6521197f) m = m * (1.0214351f - (h * m * m - 0.959066f) * 0.5325156f);
        }
        for (int k = 0; k < 4; ++k)
            eo[ROTATION + k] = q[k] * m;
    }
}

void Pose::RotateRoot(Pose* pose, float angle) {
    float* root = pose->entry[0];
    // One reduction for each pair: MATH_sincos gives what MATH_sin and MATH_cos give.
    const float half = angle * 0.5f;
    float s, c, sn, cs;
    MATH_sincos(&half, &s, &c);
    MATH_sincos(&angle, &sn, &cs);
    float* q = root + ROTATION;
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    q[0] = c * x + s * z;
    q[1] = c * y + s * w;
    q[2] = c * z - s * x;
    q[3] = c * w - s * y;
    float* t = root + TRANSLATION;
    const float tx = t[0], tz = t[2];
    t[0] = tx * cs + tz * sn;
    t[2] = tz * cs - tx * sn;
}

void Pose::Twist(float* entry, float x) {
    if (x == 0.0f) return;
    const float r[4] = {0.0f, MATH_sin(x * 0.5f), 0.0f, MATH_cos(x * 0.5f)};
    float* q = entry + ROTATION;
    QvglAnim::QuatMultiply(q, r, q);
    entry[TRANSLATION + 1] *= MATH_cos(x);
}

void Pose::LookAt(Pose* pose, float yaw, float pitch) {
    using namespace pose_maths_detail;
    // Yaw from the head down: what the head cannot take goes to the neck, then the chest.
    float rest = shareYaw(pose->entry[5], yaw * 0.5f, 0.1f);
    const float sign = yaw < 0.0f ? -1.0f : 1.0f;
    if (rest * sign > 0.0f) rest = shareYaw(pose->entry[1], rest, 0.07f);
    if (rest * sign > 0.0f) shareYaw(pose->entry[3], rest, 0.05f);

    float h = pitch * 0.5f;
    if (h > -0.01f) {
        const float a = clampf(yaw, -0.5f, 0.5f) * -0.05f;
        preRotate(pose->entry[5], 0.0f, MATH_sin(a), 0.0f, MATH_cos(a));
        h = pitch + (a < 0.0f ? -a : a);
    }
    const float applied = clampf(h, -0.025f, 0.025f);
    preRotate(pose->entry[5], 0.0f, 0.0f, MATH_sin(applied), MATH_cos(applied));
    const float cut = h - applied;
    if (cut != 0.0f && (cut < 0.0f) == (h < 0.0f)) {
        const float n = clampf(cut, -0.05f, 0.05f);
        preRotate(pose->entry[4], 0.0f, 0.0f, MATH_sin(n), MATH_cos(n));
    }
}

// The products are plain scalar single-precision arithmetic, not a vector unit's, so that bone
// positions that the match reads are the same on every machine.
void Pose::GetBoneWorld(const Pose* pose, int bone, const Vector3& rootOffset, const Vector3& local,
                        Vector3* out, Matrix44* matrix) {
    const int32_t* parents = CharacterBoneParents();
    int chain[kBones];
    int n = 0;
    for (int b = bone; b >= 0 && b < kBones && n < kBones; b = parents[b])
        chain[n++] = b;
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, rootOffset.x, rootOffset.y, rootOffset.z, 1};
    for (int k = n - 1; k >= 0; --k) {
        const float* e = pose->entry[chain[k]];
        float l[16];
        QvglAnim::QuatTransToMatrix(e + ROTATION, e + TRANSLATION, l);
        QvglAnim::MatrixMultiply(l, m, m);
    }
    if (out) {
        out->x = local.x * m[0] + local.y * m[4] + local.z * m[8] + m[12];
        out->y = local.x * m[1] + local.y * m[5] + local.z * m[9] + m[13];
        out->z = local.x * m[2] + local.y * m[6] + local.z * m[10] + m[14];
    }
    if (matrix) std::memcpy(matrix->m, m, sizeof m);
}

int Pose::ToBoneMatrices(const Pose* pose, const Vector3& rootOffset, Matrix44* out) {
    using namespace pose_maths_detail;
    const int32_t* parents = CharacterBoneParents();
    // Parents come before their children, so each bone's matrix goes straight to its place.
    for (int i = 0; i < kBones; ++i) {
        const float* e = pose->entry[i];
        float l[16];
        if (i == 0)
            rootMatrix(e + ROTATION, e + TRANSLATION, rootOffset, l);
        else
            QvglAnim::QuatTransToMatrix(e + ROTATION, e + TRANSLATION, l);
        placeBone(parents, i, l, out);
    }
    return kBones;
}

void Pose::ToBodyMatrices(const float* root, const Vector3& rootOffset, Matrix44* out) {
    using namespace pose_maths_detail;
    struct Locals {
        float m[kBones][16];
        Locals() {
            const Skeleton& s = CharacterSkeleton();
            for (int i = 1; i < kBones; ++i)
                QvglAnim::QuatTransToMatrix(s.bind[i], s.bind[i] + 4, m[i]);
        }
    };
    static const Locals locals;
    const int32_t* parents = CharacterBoneParents();
    float l[16];
    rootMatrix(root, root + 4, rootOffset, l);
    placeBone(parents, 0, l, out);
    for (int i = 1; i < kBones; ++i)
        placeBone(parents, i, locals.m[i], out);
}

void Pose::ToSkinMatrices(const Pose* pose, const Skeleton& skeleton, float (*out)[16],
                          int fromPose, int total) {
    if (total > skeleton.count) total = skeleton.count;
    for (int i = 0; i < total; ++i) {
        const float* rotation = i < fromPose ? pose->entry[i] + ROTATION : skeleton.bind[i];
        const float* translation =
            i < fromPose ? pose->entry[i] + TRANSLATION : skeleton.bind[i] + 4;
        float l[16];
        QvglAnim::QuatTransToMatrix(rotation, translation, l);
        const int p = skeleton.parent[i];
        if (p >= 0 && p < i)
            QvglAnim::MatrixMultiply(l, out[p], out[i]);
        else
            std::memcpy(out[i], l, sizeof l);
    }
    for (int i = 0; i < total; ++i) {
        if (skeleton.hasInverseBind)
            QvglAnim::MatrixMultiply(skeleton.inverseBind[i], out[i], out[i]);
        QvglAnim::MatrixTranspose(out[i], out[i]);
    }
}

void Pose::ResetExtremitiesToBindPose(Pose* pose) {
    const Skeleton& s = pose_maths_detail::bindSkeleton();
    for (int i = kBones; i < kEntries && i < s.count; ++i) {
        std::memcpy(pose->entry[i] + ROTATION, s.bind[i], 4 * sizeof(float));
        std::memcpy(pose->entry[i] + TRANSLATION, s.bind[i] + 4, 3 * sizeof(float));
    }
}

float SampleRootFacing(uint32_t animation, bool mirrored, float time) {
    const MotionSource* source = GetMotionSource(animation);
    // Character time t samples the animation at t / 2, and the sources count in half ticks'
    // doubles (ticks): the two cancel.
    return source ? source->SampleFacing(time, mirrored) : 0.0f;
}

void SampleRootMotion(uint32_t animation, bool mirrored, float time, float* a, float* b, float* c) {
    Vector3 t = {0.0f, 0.0f, 0.0f};
    if (const MotionSource* source = GetMotionSource(animation))
        source->SampleTranslation(time, mirrored, &t);
    *a = mirrored ? t.z : -t.z;
    *b = t.y;
    *c = t.x;
}

} // namespace Animation
