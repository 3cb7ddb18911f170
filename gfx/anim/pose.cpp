/*
 * Stores poses as flat float arrays addressed through a degree-of-freedom map, and turns them into
 * bone matrices. The map gives a bone one float index each for scale, rotation and translation,
 * and flag bits decide whether the value is read from the pose or from the map's defaults; index
 * 0xFFFF yields an identity. PoseToMatrices takes another route: it runs the channel program over
 * two float streams to build local matrices, then hands them to SkeletonOps for the parent and
 * inverse bind steps. Callers must pass valid bone indexes, as none are compared with the map's
 * bone count.
 */
#include "gfx/anim/pose.h"

#include "gfx/anim/anim_math.h"
#include "gfx/core/core_memory.h"

#include <cstring>

namespace QvglAnim {

namespace {
const float kIdentityScale[4] = {1, 1, 1, 1};
const float kIdentityRotation[4] = {0, 0, 0, 1};
const float kIdentityTranslation[4] = {0, 0, 0, 1};

void copy4(const float* from, float* to) {
    std::memcpy(to, from, 16);
}
} // namespace

// ---- Poses ------------------------------------------------------------------------------------

Pose* Pose::Create(const PoseDofMap* map) {
    // A slot is one vector of four floats, so a map with 10 slots needs 40 values and a block of
    // 16 + 160 = 176 bytes.
    const uint32_t values = 4u * map->slotCount;
    void* block =
        QvglCore::AllocAligned(uint32_t(sizeof(Pose) + 4 * values), 16, "QvglAnim::Pose", 0);
    if (!block) return nullptr;
    Pose* p = static_cast<Pose*>(block);
    p->zero = 0;
    // The pose refers to the map and to the program inside it, so the map has to outlive the pose.
    p->program.set(const_cast<ChannelProgram*>(&map->program));
    p->valueCount = values;
    p->dofMap.set(const_cast<PoseDofMap*>(map));
    p->Reset();
    return p;
}

// The block size is computed again from valueCount, so that field must keep the value Create gave
// it. A null pose is ignored.
void Pose::Destroy(Pose* pose) {
    if (pose) QvglCore::Free(pose, uint32_t(sizeof(Pose) + 4 * pose->valueCount));
}

void Pose::Reset() {
    float* v = Values();
    // Every slot first gets (0, 0, 0, 1), which suits rotations and leaves w = 1 in translation
    // slots; the bone loop then overwrites what needs another rest value.
    for (uint32_t i = 0; i + 4 <= valueCount; i += 4)
        copy4(kIdentityRotation, v + i);
    const PoseDofMap* map = dofMap.get();
    for (uint32_t b = 0; b < map->boneCount; ++b) {
        const DofBone& bone = map->bones.get()[b];
        // One animated axis is enough to reset the scale here, while GetSqt reads scale from the
        // pose only when all three bits are set.
        if ((bone.flags & 7) && bone.scaleSlot != 0xFFFF) copy4(kIdentityScale, v + bone.scaleSlot);
        // An animated translation rests at its default, not at the origin.
        if ((bone.flags & 0x70) == 0x70 && bone.translationSlot != 0xFFFF &&
            bone.translationSlot + 3u <= valueCount &&
            bone.translationSlot + 3u <= map->defaultCount)
            std::memcpy(v + bone.translationSlot, map->defaults.get() + bone.translationSlot,
                        3 * sizeof(float));
    }
}

// Rotation has a single flag bit, 8, and the same slot number indexes either the pose values or
// the defaults. A returned 0xFFFF tells the caller that the identity was written.
uint32_t Pose::GetRotation(uint32_t bone, float* out) const {
    const PoseDofMap* map = dofMap.get();
    const DofBone& b = map->bones.get()[bone];
    if (b.rotationSlot == 0xFFFF)
        copy4(kIdentityRotation, out);
    else
        copy4(((b.flags & 8) ? Values() : map->defaults.get()) + b.rotationSlot, out);
    return b.rotationSlot;
}

void Pose::GetRotations(uint32_t first, uint32_t count, float* out, uint32_t stride) const {
    // The map and its bones looked up once for the whole run.
    const PoseDofMap* map = dofMap.get();
    const DofBone* bones = map->bones.get();
    const float* values = Values();
    const float* defaults = map->defaults.get();
    // The stride counts floats: 4 packs the rotations tightly, and a smaller one would make each
    // result overwrite part of the one before.
    for (uint32_t k = 0; k < count; ++k, out += stride) {
        const DofBone& b = bones[first + k];
        if (b.rotationSlot == 0xFFFF)
            copy4(kIdentityRotation, out);
        else
            copy4(((b.flags & 8) ? values : defaults) + b.rotationSlot, out);
    }
}

// A rotation that is not animated is dropped silently, because GetRotation reads the defaults for
// such a bone and would not see the written value.
void Pose::SetRotation(uint32_t bone, const float* q) {
    const DofBone& b = dofMap->bones.get()[bone];
    if (b.rotationSlot != 0xFFFF && (b.flags & 8)) copy4(q, Values() + b.rotationSlot);
}

// ---- Masks ------------------------------------------------------------------------------------

namespace DofMask {

// The first mask word is a byte offset to the range table, with the Symmetric flag in its low bit,
// cleared here. Running range indexes follow, so a group ends where the next one starts. A range
// takes two words: mask[0] = 21 and first = 3 give mask + 10 + 6.
const uint16_t* GetRanges(const uint16_t* mask, int group, uint32_t* count) {
    const uint32_t first = mask[group + 1], end = mask[group + 2];
    *count = end > first ? end - first : 0;
    return mask + (mask[0] & ~1u) / 2 + 2 * first;
}

const uint16_t* FindRange(const uint16_t* mask, int group, uint32_t index) {
    uint32_t count;
    const uint16_t* r = GetRanges(mask, group, &count);
    for (uint32_t i = 0; i < count; ++i, r += 2) {
        // This early exit needs the ranges sorted by first index; a match listed after a higher
        // range would be missed.
        if (RangeFirst(r) > index) return nullptr;
        if (index < RangeFirst(r) + RangeCount(r)) return r;
    }
    return nullptr;
}

bool Contains(const uint16_t* mask, int group, uint32_t index) {
    return FindRange(mask, group, index) != nullptr;
}

} // namespace DofMask

// ---- Degree-of-freedom maps -------------------------------------------------------------------

namespace DofMap {

// Slots are float indexes, so the axes of a vector are neighbours: a scale slot of 8 makes
// kDofScaleZ return 10. Codes that join just two axes fall through to 0xFFFF.
uint32_t GetSlot(const PoseDofMap* map, uint32_t bone, uint32_t code) {
    const DofBone& b = map->bones.get()[bone];
    switch (code) {
    case kDofScaleX:
        return b.scaleSlot;
    case kDofScaleY:
        return b.scaleSlot + 1u;
    case kDofScaleZ:
        return b.scaleSlot + 2u;
    case kDofScale:
        return b.scaleSlot;
    case kDofRotation:
        return b.rotationSlot;
    case kDofTranslationX:
        return b.translationSlot;
    case kDofTranslationY:
        return b.translationSlot + 1u;
    case kDofTranslationZ:
        return b.translationSlot + 2u;
    case kDofTranslation:
        return b.translationSlot;
    default:
        return 0xFFFF;
    }
}

// Writes four floats for a whole-vector code but one float for a single axis, so the room needed
// at out depends on the code.
void GetDefault(const PoseDofMap* map, uint32_t bone, uint32_t code, float* out) {
    const DofBone& b = map->bones.get()[bone];
    const bool scale = code & kDofScale, rotation = code & kDofRotation;
    const uint16_t slot = scale ? b.scaleSlot : rotation ? b.rotationSlot : b.translationSlot;
    const float* identity = scale      ? kIdentityScale
                            : rotation ? kIdentityRotation
                                       : kIdentityTranslation;
    const float* from = slot == 0xFFFF ? identity : map->defaults.get() + slot;
    if (code == kDofScale || code == kDofRotation || code == kDofTranslation) {
        copy4(from, out);
        return;
    }
    // The vector is already chosen, so one test serves scale and translation: 0x11 joins the X
    // bits 1 and 16, 0x22 the Y bits 2 and 32. Code 32 thus reads component 1.
    const uint32_t component = (code & 0x11) ? 0 : (code & 0x22) ? 1 : 2;
    out[0] = from[component];
}

void GetSqt(const PoseDofMap* map, uint32_t bone, const float* values, float* scale,
            float* rotation, float* translation) {
    const DofBone& b = map->bones.get()[bone];
    const float* defaults = map->defaults.get();
    auto pick = [&](uint16_t slot, bool animated, const float* identity, float* out) {
        if (slot == 0xFFFF)
            copy4(identity, out);
        else
            copy4((animated ? values : defaults) + slot, out);
    };
    // Scale and translation come from the pose only when all three axis bits are set; with fewer,
    // the whole vector is taken from the defaults.
    pick(b.scaleSlot, (b.flags & 7) == 7, kIdentityScale, scale);
    pick(b.rotationSlot, (b.flags & 8) != 0, kIdentityRotation, rotation);
    pick(b.translationSlot, (b.flags & 0x70) == 0x70, kIdentityTranslation, translation);
}

} // namespace DofMap

// ---- Bone spaces ------------------------------------------------------------------------------

namespace {
// Undoes forwardTransform in reverse order: translation off, rotation back, scale divided out. The
// conjugate is the inverse only for a unit quaternion, and the scale components have to be
// non-zero.
void inverseTransform(const Pose* pose, int bone, float* p) {
    float s[4], r[4], t[4];
    DofMap::GetSqt(pose->dofMap.get(), uint32_t(bone), pose->Values(), s, r, t);
    float v[3] = {p[0] - t[0], p[1] - t[1], p[2] - t[2]};
    const float conj[4] = {-r[0], -r[1], -r[2], r[3]};
    QuatRotate(conj, v, v);
    p[0] = v[0] / s[0];
    p[1] = v[1] / s[1];
    p[2] = v[2] / s[2];
}
// Takes a point from the bone's frame to its parent's by scale, rotation, then translation. A
// change of this order must be matched in inverseTransform.
void forwardTransform(const Pose* pose, int bone, float* p) {
    float s[4], r[4], t[4];
    DofMap::GetSqt(pose->dofMap.get(), uint32_t(bone), pose->Values(), s, r, t);
    float v[3] = {p[0] * s[0], p[1] * s[1], p[2] * s[2]};
    QuatRotate(r, v, v);
    p[0] = v[0] + t[0];
    p[1] = v[1] + t[1];
    p[2] = v[2] + t[2];
}
} // namespace

// Goes down the hierarchy when start has the lower index, else up, which assumes that parents come
// before children and that one bone is an ancestor of the other. Equal indexes leave the point
// unchanged, and a target of -1 climbs out through the root.
void ToBoneSpace(const Pose* pose, int start, int target, const int16_t* parents,
                 const float* point, float* out) {
    float p[3] = {point[0], point[1], point[2]};
    if (start < target) {
        int chain[256];
        int n = 0;
        // Parent links lead only upwards, so the path is collected from the target and applied
        // backwards. With parents {-1, 0, 1}, start 0 and target 2, chain holds 2, 1 and the
        // transforms run for bone 1, then bone 2.
        for (int b = target; b != start && b >= 0 && n < 256; b = parents[b])
            chain[n++] = b;
        for (int i = n - 1; i >= 0; --i)
            inverseTransform(pose, chain[i], p);
    } else {
        for (int b = start; b != target && b >= 0; b = parents[b])
            forwardTransform(pose, b, p);
    }
    out[0] = p[0];
    out[1] = p[1];
    out[2] = p[2];
    out[3] = 1.0f;
}

void ToRootSpace(const Pose* pose, const float* point, float* out) {
    float p[3] = {point[0], point[1], point[2]};
    inverseTransform(pose, 0, p);
    out[0] = p[0];
    out[1] = p[1];
    out[2] = p[2];
    out[3] = 1.0f;
}

// ---- Hierarchies ------------------------------------------------------------------------------

namespace SkeletonOps {

// Ascending order makes a parent's matrix global before its child reads it, so parents need lower
// indexes than their children. A bone with a negative parent keeps its local matrix, which is
// already global. MatrixMultiply has to accept its first input as output.
void ToGlobal(int count, const int16_t* parents, float* m) {
    for (int i = 0; i < count; ++i)
        if (parents[i] >= 0) MatrixMultiply(m + 16 * i, m + 16 * parents[i], m + 16 * i);
}

void ApplyInverseBind(int count, const float* inverseBind, float* m) {
    for (int i = 0; i < count; ++i)
        MatrixMultiply(inverseBind + 16 * i, m + 16 * i, m + 16 * i);
}

// The passes cannot be merged into one loop: a child needs its parent's plain global matrix,
// before the inverse bind is multiplied in.
void ToSkinning(int count, const int16_t* parents, const float* inverseBind, float* m) {
    ToGlobal(count, parents, m);
    ApplyInverseBind(count, inverseBind, m);
}

// Mask group 3 lists bone indexes. A parent outside the ranges is used as it stands, still local,
// so the mask has to list a bone's ancestors too, and in ascending order.
void ToGlobalMasked(int count, const int16_t* parents, float* m, const uint16_t* mask) {
    uint32_t n;
    const uint16_t* r = DofMask::GetRanges(mask, 3, &n);
    for (uint32_t k = 0; k < n; ++k, r += 2)
        for (uint32_t i = DofMask::RangeFirst(r);
             i < DofMask::RangeFirst(r) + DofMask::RangeCount(r) && int(i) < count; ++i)
            if (parents[i] >= 0) MatrixMultiply(m + 16 * i, m + 16 * parents[i], m + 16 * i);
}

void ApplyInverseBindMasked(int count, const float* inverseBind, float* m, const uint16_t* mask) {
    uint32_t n;
    const uint16_t* r = DofMask::GetRanges(mask, 3, &n);
    for (uint32_t k = 0; k < n; ++k, r += 2)
        for (uint32_t i = DofMask::RangeFirst(r);
             i < DofMask::RangeFirst(r) + DofMask::RangeCount(r) && int(i) < count; ++i)
            MatrixMultiply(inverseBind + 16 * i, m + 16 * i, m + 16 * i);
}

} // namespace SkeletonOps

// ---- Pose matrices ----------------------------------------------------------------------------

namespace {

// One matrix from the components a group stores.
void buildMatrix(uint32_t kind, const float* s, const float* r, const float* t, float* out) {
    // The kind is a bit set: 1 scale, 2 rotation, 4 translation, so 5 is scale with translation
    // and the default case is 7. Pointers for absent components may be null, as their case does
    // not read them.
    switch (kind) {
    case 0:
        SetIdentity(out);
        break;
    case 1:
        std::memset(out, 0, 64);
        out[0] = s[0];
        out[5] = s[1];
        out[10] = s[2];
        out[15] = 1.0f;
        break;
    case 2:
        QuatToMatrix(r, out);
        break;
    case 3:
        ScaleQuatToMatrix(s, r, out);
        break;
    case 4:
        SetIdentity(out);
        out[12] = t[0];
        out[13] = t[1];
        out[14] = t[2];
        break;
    case 5:
        std::memset(out, 0, 64);
        out[0] = s[0];
        out[5] = s[1];
        out[10] = s[2];
        out[12] = t[0];
        out[13] = t[1];
        out[14] = t[2];
        out[15] = 1.0f;
        break;
    case 6:
        QuatTransToMatrix(r, t, out);
        break;
    default:
        ScaleQuatTransToMatrix(s, r, t, out);
        break;
    }
}

// The components of bone i of a group: each taken from the stream its bit selects, bones laid
// out one after the other in each stream.
void groupBone(uint16_t op, uint32_t i, const float* streams[2], float* out) {
    // Bits 0 to 2 of an op pick the stream of scale, rotation and translation, bits 3 to 5 are the
    // kind, and the rest is the bone count. Op 372 = 5 * 64 + 6 * 8 + 4 is five bones with
    // rotation from stream 0 and translation from stream 1.
    const uint32_t kind = (op >> 3) & 7;
    uint32_t per[2] = {0, 0};
    for (int c = 0; c < 3; ++c)
        if (kind & (1u << c)) ++per[(op >> c) & 1];
    uint32_t at[2] = {4 * per[0] * i, 4 * per[1] * i};
    const float* comp[3] = {nullptr, nullptr, nullptr};
    for (int c = 0; c < 3; ++c)
        if (kind & (1u << c)) {
            const int s = (op >> c) & 1;
            comp[c] = streams[s] + at[s];
            at[s] += 4;
        }
    buildMatrix(kind, comp[0], comp[1], comp[2], out);
}

// Has to run for every op, even one whose bones are all masked out, or the next op would read the
// wrong floats. Op 372 moves both streams by 20 floats and the output by 80.
void advance(uint16_t op, const float* streams[2], float** out) {
    const uint32_t kind = (op >> 3) & 7, count = op >> 6;
    for (int c = 0; c < 3; ++c)
        if (kind & (1u << c)) streams[(op >> c) & 1] += 4 * count;
    *out += 16 * count;
}

} // namespace

int PoseToMatrices(const Pose* pose, float* matrices, const Skeleton* skeleton, uint32_t mode,
                   const uint16_t* mask) {
    if (mode == 2 && !skeleton->InverseBind()) return kNoInverseBind;
    const ChannelProgram* program = pose->program.get();
    const uint16_t* ops = program->ops.get();
    const float* streams[2] = {pose->Values(), program->secondStream.get()};
    float* out = matrices;
    for (uint32_t o = 0; o < program->opCount; ++o) {
        const uint16_t op = ops[o];
        const uint32_t count = op >> 6;
        if (!mask) {
            for (uint32_t i = 0; i < count; ++i)
                groupBone(op, i, streams, out + 16 * i);
        } else {
            uint32_t n;
            // In group 4 a range's first word is the op index, and the low 7 bits of its second
            // word are the first bone within that op. Words {2, 389}, with 389 = 3 * 128 + 5,
            // select bones 5, 6 and 7 of op 2. Matrices of unselected bones keep their old
            // contents.
            const uint16_t* r = DofMask::GetRanges(mask, 4, &n);
            for (uint32_t k = 0; k < n; ++k, r += 2) {
                if (DofMask::RangeFirst(r) != o) continue;
                const uint32_t first = DofMask::RangeFlags(r);
                for (uint32_t i = first; i < first + DofMask::RangeCount(r) && i < count; ++i)
                    groupBone(op, i, streams, out + 16 * i);
            }
        }
        advance(op, streams, &out);
    }
    // Matrices were written in program order but are indexed by bone from here on, so the program
    // has to list the bones in skeleton order.
    const int bones = skeleton->boneCount;
    const int16_t* parents = skeleton->Parents();
    switch (mode) {
    case 0:
        return 1;
    case 1:
        if (mask)
            SkeletonOps::ToGlobalMasked(bones, parents, matrices, mask);
        else
            SkeletonOps::ToGlobal(bones, parents, matrices);
        return 1;
    case 2:
        if (mask) {
            SkeletonOps::ToGlobalMasked(bones, parents, matrices, mask);
            SkeletonOps::ApplyInverseBindMasked(bones, skeleton->InverseBind(), matrices, mask);
        } else {
            SkeletonOps::ToSkinning(bones, parents, skeleton->InverseBind(), matrices);
        }
        return 1;
    default:
        return int(mode) - 2;
    }
}

} // namespace QvglAnim
