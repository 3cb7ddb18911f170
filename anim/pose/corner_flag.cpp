// The corner flag: its object file, read at the manager's construction, holds the flag's
// 14-bone skeleton ("FlagSkeleton") and its waving animation ("Flag"); the manager evaluates it
// into skinning matrices for scene rendering.
#include "anim/pose/manager_impl.h"
#include "gfx/core/ebo.h"
#include "gfx/core/object_registry.h"
#include "platform/error.h"
#include "platform/maths.h"
#include "system/data_paths.h"

#include <cstring>

namespace corner_flag_detail {

using namespace Animation;

constexpr const char kFlagFile[] = "data\\cmn\\be\\flag.ebo";

int32_t readI32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
float readF32(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

} // namespace corner_flag_detail

namespace Animation {

using namespace corner_flag_detail;

// AnimSkeleton { i32 count; i32 parents[64]; f32 bind[512]; }: false when the count or a parent
// is out of range.
bool ReadSkeletonRecord(const void* record, Skeleton* s) {
    const auto* p = static_cast<const uint8_t*>(record);
    if (!p) return false;
    const int32_t count = readI32(p);
    if (count < 1 || count > Skeleton::kMaxEntries) return false;
    s->count = count;
    for (int i = 0; i < count; ++i) {
        s->parent[i] = readI32(p + 4 + 4 * i);
        if (s->parent[i] < -1 || s->parent[i] >= i) return false;
        for (int k = 0; k < 8; ++k)
            s->bind[i][k] = readF32(p + 4 + 4 * Skeleton::kMaxEntries + 4 * (8 * i + k));
    }
    s->ComputeInverseBind();
    return true;
}

} // namespace Animation

namespace corner_flag_detail {

// FlagAnim { i32 keyCount; f32 keySpacing; i32 boneCount; f32 rotations[1024]; }.
bool readFlagAnim(const uint8_t* p, int bones, AnimationManager::Impl::FlagAnim* a) {
    a->keys = readI32(p);
    a->spacing = readF32(p + 4);
    a->bones = readI32(p + 8);
    if (a->keys < 1 || a->bones != bones || !(a->spacing > 0.0f) ||
        a->keys * a->bones * 4 > kFlagMaxKeyValues)
        return false;
    for (int i = 0; i < a->keys * a->bones * 4; ++i)
        a->rotations[i] = readF32(p + 12 + 4 * i);
    return true;
}

} // namespace corner_flag_detail

namespace Animation {

using namespace corner_flag_detail;

void AnimationManager::Impl::LoadFlag() {
    size_t size = 0;
    void* bytes = DATAFILE_loadWithSize("SGSM::FlagAnim", kFlagFile, 0x100, &size, false);
    if (!bytes) {
        PRINT_printf("Animation - no corner-flag object \"%s\": the corner flags stay still\n",
                     kFlagFile);
        return;
    }
    QvglCore::QvglObjectRegistry* registry = QvglCore::GetObjectRegistry();
    void* object = registry ? QvglEbo::LoadObject(bytes, size) : nullptr;
    DATAFILE_free(bytes);
    const int result = object ? registry->RegisterObject(object) : -98;
    if (result != 1) {
        PRINT_printf("Animation - corner-flag object \"%s\" refused (%d): the corner flags stay "
                     "still\n",
                     kFlagFile, result);
        QvglEbo::FreeObject(object);
        return;
    }
    flagObject = object;
    const auto* skeletonRecord =
        static_cast<const uint8_t*>(QvglEbo::FindFirstExport(object, "FlagSkeleton"));
    const auto* animRecord = static_cast<const uint8_t*>(QvglEbo::FindFirstExport(object, "Flag"));
    if (!skeletonRecord || !animRecord || !ReadSkeletonRecord(skeletonRecord, &flagSkeleton) ||
        flagSkeleton.count != kFlagBones || !readFlagAnim(animRecord, kFlagBones, &flagAnim)) {
        PRINT_printf("Animation - corner-flag object \"%s\" has no usable flag: the corner "
                     "flags stay still\n",
                     kFlagFile);
        FreeFlag();
        return;
    }
    Publish(flagNode, kSkeletonType, "FlagSkeleton", const_cast<uint8_t*>(skeletonRecord), 64);
    Publish(flagNode, kFlagAnimType, "Flag", const_cast<uint8_t*>(animRecord), 12);
}

void AnimationManager::Impl::FreeFlag() {
    if (flagObject) {
        if (QvglCore::QvglObjectRegistry* registry = QvglCore::GetObjectRegistry())
            registry->Unregister(flagObject, nullptr, nullptr);
        QvglEbo::FreeObject(flagObject);
    }
    flagObject = nullptr;
    flagSkeleton.count = 0;
    flagAnim.keys = 0;
}

bool AnimationManager::HasFlag() const {
    return impl_ && impl_->flagObject;
}

void AnimationManager::EvaluateFlag(float time, float (*out)[16]) {
    if (!HasFlag()) {
        for (int i = 0; i < kFlagBones; ++i)
            for (int k = 0; k < 16; ++k)
                out[i][k] = k % 5 == 0 ? 1.0f : 0.0f;
        return;
    }
    Impl& m = *impl_;
    // The flag is timed directly, not at half the time as the characters are.
    (m.parameters ? m.parameters->time : m.ownTime) = time;
    if (m.parameters) m.parameters->mirror = 0;
    const Impl::FlagAnim& a = m.flagAnim;
    float u = time / a.spacing;
    if (u < 0.0f) u = 0.0f;
    int k = int(u);
    if (k >= a.keys - 1) {
        k = a.keys - 1;
        u = float(k);
    }
    const float f = u - float(k);
    const int next = k + 1 < a.keys ? k + 1 : k;
    for (int b = 0; b < kFlagBones; ++b) {
        const float* q0 = a.rotations + 4 * (k * a.bones + b);
        const float* q1 = a.rotations + 4 * (next * a.bones + b);
        const float sign =
            q0[0] * q1[0] + q0[1] * q1[1] + q0[2] * q1[2] + q0[3] * q1[3] < 0.0f ? -1.0f : 1.0f;
        float q[4], h = 0.0f;
        for (int c = 0; c < 4; ++c) {
            q[c] = q0[c] + f * (sign * q1[c] - q0[c]);
            h += q[c] * q[c];
        }
        const float inverse = h > 0.0f ? 1.0f / MATH_sqrt(h) : 1.0f;
        float* e = m.flagPose.entry[b];
        for (int c = 0; c < 4; ++c) {
            e[Pose::SCALE + c] = 1.0f;
            e[Pose::ROTATION + c] = q[c] * inverse;
        }
        std::memcpy(e + Pose::TRANSLATION, m.flagSkeleton.bind[b] + 4, 3 * sizeof(float));
    }
    Pose::ToSkinMatrices(&m.flagPose, m.flagSkeleton, out, kFlagBones, kFlagBones);
}

} // namespace Animation
