// The matrix evaluators and the two blend evaluators.
#include "gfx/anim/blend.h"
#include "gfx/anim/eval_classes.h"
#include "gfx/anim/pose.h"

#include <cstring>

namespace QvglAnim {

// The mask, input 4, is optional and is passed on as null when unbound; the other four inputs are
// required.
int EvaluatePoseToMatrices(Evaluator* e) {
    const Pose* pose = e->In<Pose>(0);
    float* matrices = e->In<float>(1);
    const Skeleton* skeleton = e->In<Skeleton>(2);
    const uint32_t* mode = e->In<uint32_t>(3);
    if (!pose || !matrices || !skeleton || !mode) return kInputNotBound;
    return PoseToMatrices(pose, matrices, skeleton, *mode, e->In<uint16_t>(4));
}

// Converts the matrices in place. Mode 0 makes them global, mode 1 applies the inverse bind
// matrices, and mode 2 does both, global first, because the inverse bind step then works on the
// global result. Other modes change nothing and return 1.
int EvaluateSkelMatrices(Evaluator* e) {
    float* m = e->In<float>(0);
    const Skeleton* s = e->In<Skeleton>(1);
    const uint32_t* mode = e->In<uint32_t>(2);
    if (!m || !s || !mode) return kInputNotBound;
    const uint16_t* mask = e->In<uint16_t>(3);
    const int n = s->boneCount;
    // Tested before the first step, so that mode 2 does not fail with the matrices half converted.
    if ((*mode == 1 || *mode == 2) && !s->InverseBind()) return kNoInverseBind;
    if (*mode == 0 || *mode == 2) {
        if (mask)
            SkeletonOps::ToGlobalMasked(n, s->Parents(), m, mask);
        else
            SkeletonOps::ToGlobal(n, s->Parents(), m);
    }
    if (*mode == 1 || *mode == 2) {
        if (mask)
            SkeletonOps::ApplyInverseBindMasked(n, s->InverseBind(), m, mask);
        else
            SkeletonOps::ApplyInverseBind(n, s->InverseBind(), m);
    }
    return 1;
}

// ---- Blending ---------------------------------------------------------------------------------

namespace {
// Calls fn(group, index of the first float, range flags) for each four-float slot of layout groups
// 0 to 2. A slot that would pass valueCount ends the whole walk, later groups included: a range
// with first 8 and count 2 covers slots 8 and 12, and with 12 values the walk stops at the second.
template <class Fn> void forSlots(const uint16_t* layout, uint32_t valueCount, Fn fn) {
    for (int group = 0; group < 3; ++group) {
        uint32_t n;
        const uint16_t* r = DofMask::GetRanges(layout, group, &n);
        for (uint32_t k = 0; k < n; ++k, r += 2) {
            const uint32_t first = DofMask::RangeFirst(r), count = DofMask::RangeCount(r);
            for (uint32_t s = 0; s < count; ++s) {
                const uint32_t at = first + 4 * s;
                if (at + 4 > valueCount) return;
                fn(group, at, DofMask::RangeFlags(r));
            }
        }
    }
}
} // namespace

// Prepares the slots for AccumulatePose. Group 0 starts at all zeros because its four components
// are summed; the others start with a fourth component of 1. Slots outside the layout keep their
// old values.
void ClearPose(const uint16_t* layout, float* v, uint32_t valueCount) {
    forSlots(layout, valueCount, [v](int group, uint32_t at, uint32_t) {
        v[at] = v[at + 1] = v[at + 2] = 0.0f;
        v[at + 3] = group == 0 ? 0.0f : 1.0f;
    });
}

void AccumulatePose(const uint16_t* layout, float weight, const float* src, float* dst,
                    uint32_t valueCount) {
    forSlots(layout, valueCount, [=](int group, uint32_t at, uint32_t bits) {
        if (group == 0) {
            const float dot = dst[at] * src[at] + dst[at + 1] * src[at + 1] +
                              dst[at + 2] * src[at + 2] + dst[at + 3] * src[at + 3];
            // A quaternion and its negative are the same rotation, so a source on the opposite
            // side is subtracted. With (0, 0, 0, 0.5) summed so far, a source of (0, 0, 0, -1) at
            // weight 0.5 gives 1 rather than cancelling to 0. The first source meets zeros, so its
            // weight keeps its sign. The sum is not normalised here.
            const float w = dot >= 0.0f ? weight : -weight;
            for (int k = 0; k < 4; ++k)
                dst[at + k] += w * src[at + k];
        } else if (bits == 7) {
            // Flags of 7 mean x, y and z; the fourth component keeps the 1 from ClearPose.
            for (int k = 0; k < 3; ++k)
                dst[at + k] += weight * src[at + k];
        } else {
            // Other flags select components one by one, and those not flagged stay as they were.
            for (int k = 0; k < 4; ++k)
                if (bits & (1u << k)) dst[at + k] += weight * src[at + k];
        }
    });
}

namespace {
// Input order shared by both blend evaluators; sources are cage words of poses for one and of
// evaluators for the other.
enum BlendInput { kBlendCount, kBlendSources, kBlendWeights, kBlendPose, kBlendMask };

// A bound mask replaces the pose's own blend layout and is not combined with it. The result can be
// null, which the callers report as an unbound input.
const uint16_t* blendLayoutOf(Evaluator* e, const Pose* pose) {
    const uint16_t* mask = e->In<uint16_t>(kBlendMask);
    return mask ? mask : pose->dofMap->blendLayout.get();
}
} // namespace

int EvaluateBlendPoses(Evaluator* e) {
    const uint16_t* count = e->In<uint16_t>(kBlendCount);
    const uint32_t* poses = e->In<uint32_t>(kBlendSources);
    const float* weights = e->In<float>(kBlendWeights);
    Pose* pose = e->In<Pose>(kBlendPose);
    if (!count || !poses || !weights || !pose) return kInputNotBound;
    const uint16_t* layout = blendLayoutOf(e, pose);
    if (!layout) return kInputNotBound;
    ClearPose(layout, pose->Values(), pose->valueCount);
    for (uint32_t i = 0; i < *count; ++i) {
        const Pose* source = Ptr32<Pose>::fromWord(poses[i]);
        // AccumulatePose reads the source up to the destination's value count, so a shorter source
        // is skipped. The remaining weights are not rescaled to make up for it.
        if (!source || source->valueCount < pose->valueCount) continue;
        AccumulatePose(layout, weights[i], source->Values(), pose->Values(), pose->valueCount);
    }
    return 1;
}

// Evaluates the children in turn and adds the pose bound to input 1 of each. Each pose is added
// before the next child runs, so children may share one output pose.
int EvaluateBlendAnims(Evaluator* e) {
    const uint16_t* count = e->In<uint16_t>(kBlendCount);
    const uint32_t* evaluators = e->In<uint32_t>(kBlendSources);
    const float* weights = e->In<float>(kBlendWeights);
    Pose* pose = e->In<Pose>(kBlendPose);
    if (!count || !evaluators || !weights || !pose) return kInputNotBound;
    const uint16_t* layout = blendLayoutOf(e, pose);
    if (!layout) return kInputNotBound;
    ClearPose(layout, pose->Values(), pose->valueCount);
    int result = 1;
    for (uint32_t i = 0; i < *count; ++i) {
        Evaluator* child = Ptr32<Evaluator>::fromWord(evaluators[i]);
        if (!child) continue;
        InputAccessorFn* accessor = Ptr32<InputAccessorFn>::fromWord(child->accessor);
        // Input 1 is found through the child's own accessor when it has one, else by its fixed
        // place in the object.
        QvglCore::AssetRef* input = accessor && *accessor ? (*accessor)(child, 1) : child->Input(1);
        void* value = nullptr;
        // A child with no pose bound is passed over without being evaluated, and this does not
        // count as a failure.
        if (GetInput(input, &value) != 1) continue;
        const Pose* source = static_cast<const Pose*>(value);
        // A child that fails is left out of the blend, and its failure is passed on.
        const int r = child->Evaluate();
        // Only the first failure is kept; later children are still evaluated and blended.
        if (r != 1 && result == 1) result = r;
        if (r != 1 || source->valueCount < pose->valueCount) continue;
        AccumulatePose(layout, weights[i], source->Values(), pose->Values(), pose->valueCount);
    }
    return result;
}

} // namespace QvglAnim
