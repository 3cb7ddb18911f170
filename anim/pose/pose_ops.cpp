#include "anim/pose/pose_ops.h"

#include "anim/motion/motion_source.h"
#include "anim/pose/pose.h"
#include "platform/maths.h"

namespace pose_ops_detail {

constexpr int kScratchPoses = 8;
Animation::Pose gScratch[kScratchPoses];
bool gTaken[kScratchPoses] = {};

// Turns the root entry about the vertical axis by the angle (turns).
void turnRoot(Animation::Pose* pose, float angle) {
    float* root = pose->entry[0];
    const float s = MATH_sin(angle * 0.5f), c = MATH_cos(angle * 0.5f);
    float* q = root + Animation::Pose::ROTATION;
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    // q' = (0, s, 0, c) * q
    q[0] = c * x + s * z;
    q[1] = c * y + s * w;
    q[2] = c * z - s * x;
    q[3] = c * w - s * y;
    float* t = root + Animation::Pose::TRANSLATION;
    const float tx = t[0], tz = t[2];
    const float sn = MATH_sin(angle), cs = MATH_cos(angle);
    t[0] = tx * cs + tz * sn;
    t[2] = tz * cs - tx * sn;
}

} // namespace pose_ops_detail

namespace Animation {

uint32_t EvaluatorCache::Get(uint32_t source, uint32_t rootTrack) {
    Entry* chosen = nullptr;
    for (Entry& e : entries) {
        if (e.used && e.source == source && e.age > 0) {
            e.age = 0;
            return e.source;
        }
    }
    for (Entry& e : entries) {
        if (!e.used) {
            chosen = &e;
            break;
        }
        if (!chosen || e.age > chosen->age) chosen = &e;
    }
    // A procedural evaluator is its source.
    *chosen = {source, rootTrack, 0, true};
    return source;
}

void EvaluatorCache::Age() {
    for (Entry& e : entries) {
        if (!e.used) continue;
        if (++e.age > kLayerAgeLimit && group != 1) e = Entry();
    }
}

EvaluatorCaches::EvaluatorCaches() {
    const int groups[4] = {1, 2, 4, 8};
    for (int i = 0; i < 4; ++i)
        group[i].group = groups[i];
}

EvaluatorCache& EvaluatorCaches::ForGroup(int bodyGroup) {
    return group[bodyGroup == 8 ? 3 : bodyGroup == 4 ? 2 : bodyGroup == 2 ? 1 : 0];
}

void POSE_sample(Pose* pose, int group, uint32_t evaluator, float facing, bool mirror, float time) {
    if (group != 1) return;
    const MotionSource* source = GetMotionSource(evaluator);
    if (!source) return;
    source->SamplePose(time, mirror, pose);
    pose_ops_detail::turnRoot(pose, facing);
}

void POSE_blend(Pose* pose, const Pose* other, float w) {
    for (int i = 0; i < Pose::kEntries; ++i) {
        float* a = pose->entry[i];
        const float* b = other->entry[i];
        float* q = a + Pose::ROTATION;
        const float* r = b + Pose::ROTATION;
        // The shorter way between the two rotations.
        const float dot = q[0] * r[0] + q[1] * r[1] + q[2] * r[2] + q[3] * r[3];
        const float sign = dot < 0.0f ? -1.0f : 1.0f;
        float length = 0.0f;
        for (int k = 0; k < 4; ++k) {
            q[k] = q[k] * (1.0f - w) + sign * r[k] * w;
            length += q[k] * q[k];
        }
        if (length > 0.0f) {
            const float inverse = 1.0f / MATH_sqrt(length);
            for (int k = 0; k < 4; ++k)
                q[k] *= inverse;
        }
        for (int k = Pose::TRANSLATION; k < Pose::TRANSLATION + 3; ++k)
            a[k] = a[k] * (1.0f - w) + b[k] * w;
    }
}

Pose* POSE_takeScratch(int32_t) {
    using namespace pose_ops_detail;
    for (int i = 0; i < kScratchPoses; ++i) {
        if (gTaken[i]) continue;
        gTaken[i] = true;
        return &gScratch[i];
    }
    return nullptr;
}

void POSE_releaseScratch(Pose* pose) {
    using namespace pose_ops_detail;
    for (int i = 0; i < kScratchPoses; ++i)
        if (pose == &gScratch[i]) gTaken[i] = false;
}

bool POSE_hasDefaultAnimation(int) {
    return false;
}

void POSE_sampleDefaultAnimation(Pose*, int, bool) {}

} // namespace Animation
