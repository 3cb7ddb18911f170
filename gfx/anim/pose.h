// Poses (per-bone scale, rotation and translation as a flat array of floats), their
// degree-of-freedom maps, bone masks, skeleton hierarchies and the matrices built from poses.
#pragma once
#include "gfx/anim/anim_records.h"

#include <cstdint>

namespace QvglAnim {

// A pose in the cage: four header words, then the values (each vector four floats).
struct Pose {
    uint32_t zero;
    Ptr32<ChannelProgram> program;
    uint32_t valueCount;
    Ptr32<PoseDofMap> dofMap;

    float* Values() { return reinterpret_cast<float*>(this + 1); }
    const float* Values() const { return reinterpret_cast<const float*>(this + 1); }

    // A pose for the map (values set to the map's defaults where a slot is animated), in the
    // cage; null when it cannot be allocated. Free with Destroy.
    static Pose* Create(const PoseDofMap* map);
    static void Destroy(Pose* pose);
    // Copies the rest values into the animated slots.
    void Reset();

    // Rotation from the pose values when animated, else the default; returns the slot.
    uint32_t GetRotation(uint32_t bone, float* out) const;
    // GetRotation for bones first .. first + count - 1, the k-th written at out + k * stride.
    void GetRotations(uint32_t first, uint32_t count, float* out, uint32_t stride) const;
    void SetRotation(uint32_t bone, const float* q);
};
static_assert(sizeof(Pose) == 16, "pose headers are 16 bytes");

// Degree-of-freedom codes.
enum DofCode : uint32_t {
    kDofScaleX = 1,
    kDofScaleY = 2,
    kDofScaleZ = 4,
    kDofScale = 7,
    kDofRotation = 8,
    kDofTranslationX = 16,
    kDofTranslationY = 32,
    kDofTranslationZ = 64,
    kDofTranslation = 112,
};

namespace DofMask {
// (first range, range count) of the group.
const uint16_t* GetRanges(const uint16_t* mask, int group, uint32_t* count);
const uint16_t* FindRange(const uint16_t* mask, int group, uint32_t index);
bool Contains(const uint16_t* mask, int group, uint32_t index);
inline uint32_t RangeFirst(const uint16_t* range) {
    return range[0];
}
inline uint32_t RangeCount(const uint16_t* range) {
    return range[1] >> 7;
}
inline uint32_t RangeFlags(const uint16_t* range) {
    return range[1] & 0x7F;
}
inline bool Symmetric(const uint16_t* mask) {
    return mask[0] & 1;
}
} // namespace DofMask

namespace DofMap {
uint32_t GetSlot(const PoseDofMap* map, uint32_t bone, uint32_t code);
void GetDefault(const PoseDofMap* map, uint32_t bone, uint32_t code, float* out);
void GetSqt(const PoseDofMap* map, uint32_t bone, const float* values, float* scale,
            float* rotation, float* translation);
} // namespace DofMap

// Moves a point between bone frames along the hierarchy (out[3] = 1).
void ToBoneSpace(const Pose* pose, int start, int target, const int16_t* parents,
                 const float* point, float* out);
void ToRootSpace(const Pose* pose, const float* point, float* out);

namespace SkeletonOps {
void ToGlobal(int count, const int16_t* parents, float* matrices);
void ApplyInverseBind(int count, const float* inverseBind, float* matrices);
void ToSkinning(int count, const int16_t* parents, const float* inverseBind, float* matrices);
void ToGlobalMasked(int count, const int16_t* parents, float* matrices, const uint16_t* mask);
void ApplyInverseBindMasked(int count, const float* inverseBind, float* matrices,
                            const uint16_t* mask);
} // namespace SkeletonOps

// Builds the matrices of a pose through its channel program (mask group 4 restricts the bones),
// then makes them global (mode 1) or skinning matrices (mode 2). 1; a mode above 2 leaves them
// local and returns mode - 2; kNoInverseBind for mode 2 on a skeleton without inverse binds.
int PoseToMatrices(const Pose* pose, float* matrices, const Skeleton* skeleton, uint32_t mode,
                   const uint16_t* mask);

} // namespace QvglAnim
