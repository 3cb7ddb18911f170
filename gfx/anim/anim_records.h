// The loaded records the animation evaluator reads: skeletons, degree-of-freedom maps, bone
// masks, raw, root, delta and event animations, inverse-kinematics records and bone queries.
//
// They arrive inside linked ".ebo" objects, so every address they hold is a 32-bit cage word
// (gfx/core/cage.h). Records whose data follows them inline (delta channel sets, event data,
// bone masks, inverse-kinematics records) are written as a byte run with a 32-bit length in
// front; the record starts after the length. Before an evaluator first reads a record it checks
// that everything the record's counts and words imply lies inside the loaded object holding it.
#pragma once
#include "gfx/core/cage.h"

#include <cstdint>

namespace QvglAnim {

// The type descriptions of the records, registered with the evaluator library and used by the
// writers in tools/.
extern const char kRecordTypes[];

// Animation type names: the first word of every animation record is the pooled name of its
// type, which selects the evaluator plugin that reads it.
extern const char kRawAnimType[];       // "QvglAnim::RawAnim_0"
extern const char kDeltaAnimType[];     // "QvglAnim::DeltaAnim_0"
extern const char kMorphAnimType[];     // "QvglAnim::MorphDeltaAnim_0"
extern const char kEventAnimType[];     // "QvglAnim::EventBitPackAnim_0"
extern const char kRootAnimType[];      // "QvglAnim::RootAnim_0"
extern const char kAttributeAnimType[]; // "QvglAnim::AttributeAnim_0"

constexpr int kInputNotBound = -406;
// A record whose counts or words lead outside the object that holds it, or that is not inside
// a loaded object at all.
constexpr int kRecordDamaged = -246;
// Skinning matrices asked of a skeleton that has no inverse bind matrices.
constexpr int kNoInverseBind = -407;

struct PoseDofMap;

// 64-byte header; the inverse bind matrices (one per bone) follow it when the parent array does
// not start right after it.
struct Skeleton {
    uint32_t type;
    uint32_t unused4;
    int16_t unused8;
    int16_t boneCount;
    Ptr32<int16_t> parents;
    uint32_t inverseBindCount; // matrices following the header (0 or the bone count)
    Ptr32<PoseDofMap> dofMap;  // the map of the skeleton's poses
    uint8_t unused[40];

    const float* InverseBind() const;
    const int16_t* Parents() const { return parents.get(); }
};
static_assert(sizeof(Skeleton) == 64, "skeleton headers are 64 bytes");

struct DofBone {
    uint8_t flags;
    uint8_t pad;
    uint16_t scaleSlot;
    uint16_t rotationSlot;
    uint16_t translationSlot;
};
static_assert(sizeof(DofBone) == 8, "dof map bone entries are 8 bytes");

// The channel program of a pose: one op word per group of consecutive bones.
struct ChannelProgram {
    uint16_t opCount;
    uint16_t valueCount; // floats of a pose
    Ptr32<float> secondStream;
    Ptr32<uint16_t> ops;
};

struct PoseDofMap {
    uint32_t type;
    uint32_t unused4;
    Ptr32<float> defaults;
    Ptr32<DofBone> bones;
    Ptr32<uint16_t> mirror; // one per 4-float slot
    Ptr32<uint16_t> blendLayout;
    ChannelProgram program; // bytes 24 .. 35
    uint16_t boneCount;
    uint16_t slotCount; // 4-float slots of a pose
    uint16_t defaultCount;
    uint16_t pad;
};
static_assert(sizeof(PoseDofMap) == 44, "dof maps are 44 bytes");

struct RawAnim {
    uint32_t type;
    uint32_t header[2];
    Ptr32<uint16_t> keyTimes;
    Ptr32<uint16_t> destinations;
    uint16_t frames;
    uint16_t rotations;
    uint16_t mirroredVectors;
    uint16_t vectors;
    uint16_t mirroredFloats;
    uint16_t floats;
    uint32_t unused32;
    uint8_t looping;
    uint8_t unused37[11];
    Ptr32<float> values;

    uint32_t ChannelCount() const {
        return uint32_t(rotations) + mirroredVectors + vectors + mirroredFloats + floats;
    }
    uint32_t FloatsPerFrame() const {
        return 4u * rotations + 3u * (mirroredVectors + vectors) + mirroredFloats + floats;
    }
};
static_assert(sizeof(RawAnim) == 52, "raw animations are 52 bytes");

struct RootKey {
    int16_t x, z;
};
struct RootAnim {
    uint32_t type;
    uint32_t header[2];
    float frameRate;
    float positionScale;
    uint16_t keyCount;
    uint16_t pad;
    // keyCount RootKeys, then keyCount u16 facing keys.
    const RootKey* Keys() const { return reinterpret_cast<const RootKey*>(this + 1); }
    const uint16_t* Facing() const { return reinterpret_cast<const uint16_t*>(Keys() + keyCount); }
};
static_assert(sizeof(RootAnim) == 24, "root animation headers are 24 bytes");

struct TimeData {
    uint8_t looping;
    uint8_t flags; // bit 0: hold the first and last key
    uint16_t keyCount;
    const uint16_t* Times() const { return reinterpret_cast<const uint16_t*>(this + 1); }
};

// Delta float channels; the quantisation tables, keys and deltas follow inline.
struct DeltaF1AnimData {
    Ptr32<uint16_t> destinations; // element 0 not read
    uint16_t channelCount;
    uint16_t keyCount;
    uint16_t unused;
    uint16_t shift;
    struct KeyQuant {
        float offset, scale;
    };
    struct DeltaCode {
        uint16_t base, step;
    };
    const KeyQuant* KeyQuants() const { return reinterpret_cast<const KeyQuant*>(this + 1); }
    const DeltaCode* DeltaCodes() const {
        return reinterpret_cast<const DeltaCode*>(KeyQuants() + channelCount);
    }
    const uint16_t* Keys() const {
        return reinterpret_cast<const uint16_t*>(DeltaCodes() + channelCount);
    }
    const uint8_t* Deltas() const { return reinterpret_cast<const uint8_t*>(Keys() + keyCount); }
};
static_assert(sizeof(DeltaF1AnimData) == 12, "float channel sets start with 12 bytes");

struct DeltaQAnimData {
    Ptr32<uint16_t> destinations;
    uint16_t channelCount;
    uint16_t keyCount;
    uint16_t unused;
    uint16_t shift;
    uint16_t q4;
    uint16_t q4Entries;
    const int8_t* Codes() const { return reinterpret_cast<const int8_t*>(this + 1); }
    const uint8_t* Keys() const {
        return reinterpret_cast<const uint8_t*>(Codes() + 2 * channelCount);
    }
    const uint8_t* Deltas4() const { return Keys() + 6u * keyCount; }
    const uint8_t* Deltas6() const { return Deltas4() + 2u * q4Entries; }
};
static_assert(sizeof(DeltaQAnimData) == 16, "quaternion channel sets start with 16 bytes");

struct DeltaQConstData {
    Ptr32<uint16_t> destinations;
    uint16_t count;
    const uint8_t* Quats() const { return reinterpret_cast<const uint8_t*>(this) + 6; }
};
struct DeltaF1ConstData {
    Ptr32<uint16_t> destinations;
    uint16_t count;
    const uint8_t* Values() const { return reinterpret_cast<const uint8_t*>(this) + 6; }
};

struct DeltaAnim {
    uint32_t type;
    uint32_t header4;
    uint16_t header8;
    uint16_t lastFrame;
    Ptr32<TimeData> time;
    Ptr32<DeltaQAnimData> rotations;
    Ptr32<DeltaF1AnimData> mirroredVectors;
    Ptr32<DeltaF1AnimData> floats;
    Ptr32<DeltaQConstData> constRotations;
    Ptr32<DeltaF1ConstData> constMirrored;
    Ptr32<DeltaF1ConstData> constFloats;
};
static_assert(sizeof(DeltaAnim) == 40, "delta animations are 40 bytes");

struct EventAnim {
    uint32_t type;
    uint32_t header4;
    uint16_t header8;
    uint16_t lastFrame;
    Ptr32<TimeData> time;
    Ptr32<uint8_t> events; // EventBitPackAnimData
};

// Constant user attributes: the animation's header word at byte 4 names the attribute list.
struct AttributeAnim {
    uint32_t type;
    Ptr32<uint8_t> attributes; // AttributeList
};
// u16 counts of three groups, u16 pad, the value word, then the values (one 32-bit word each,
// the groups in order) and their destination indexes (u16 each).
struct AttributeList {
    uint16_t counts[3];
    uint16_t pad;
    uint32_t valueWord;
    uint32_t Total() const { return uint32_t(counts[0]) + counts[1] + counts[2]; }
    const uint8_t* Values() const { return reinterpret_cast<const uint8_t*>(this + 1); }
    const uint8_t* Destinations() const { return Values() + 4 * Total(); }
};
static_assert(sizeof(AttributeList) == 12, "attribute lists start with 12 bytes");

struct BonePosQuery {
    uint16_t referenceBone;
    uint16_t boneCount;
    Ptr32<uint16_t> bones;
};

// The type name word of an animation record (its first word).
inline uint32_t AnimationType(const void* anim) {
    return *static_cast<const uint32_t*>(anim);
}

// Checks of records against the loaded object that holds them: 1, or kRecordDamaged with the
// reason left in RecordError().
int CheckSkeleton(const Skeleton* skeleton);
int CheckDofMap(const PoseDofMap* map);
int CheckDofMask(const uint16_t* mask);
int CheckRawAnim(const RawAnim* anim);
int CheckRootAnim(const RootAnim* anim);
int CheckDeltaAnim(const DeltaAnim* anim);
int CheckEventAnim(const EventAnim* anim);
int CheckAttributeAnim(const AttributeAnim* anim);
// A morph animation: the delta header with one float channel set at byte 16.
int CheckMorphAnim(const DeltaAnim* anim);
int CheckIk(const uint8_t* ik);
int CheckBonePosQuery(const BonePosQuery* query);
// Whichever of the animation checks the record's type names.
int CheckAnimation(const void* anim);
const char* RecordError();
// Records the reason a reader refuses a record for what it is bound with; kRecordDamaged.
int RefuseRecord(const char* record, const char* what);

// The loaded object (a registered range) that holds [p, p + size): false when none does.
bool FindHoldingObject(const void* p, uint32_t size, const char** start, const char** end);

} // namespace QvglAnim
