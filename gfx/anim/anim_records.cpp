/*
 * Checks animation records against the extent of the loaded object that holds them, so that a
 * reader can follow their counts and pointers without leaving it. A check first finds the holding
 * object through the registry, then tests each header before using its counts, and each array
 * before reading its elements. CheckAnimation picks the check from the record's type word. A
 * failure formats its reason into one shared text buffer and returns kRecordDamaged, while success
 * returns 1 and leaves the buffer as it was.
 */
#include "gfx/anim/anim_records.h"

#include "gfx/core/core_string.h"
#include "gfx/core/object_registry.h"

#include <cstdio>
#include <cstring>

namespace QvglAnim {

// CheckAnimation matches a record's type word against these spellings, so changing one makes
// records of that type be refused.
const char kRawAnimType[] = "QvglAnim::RawAnim_0";
const char kDeltaAnimType[] = "QvglAnim::DeltaAnim_0";
const char kMorphAnimType[] = "QvglAnim::MorphDeltaAnim_0";
const char kEventAnimType[] = "QvglAnim::EventBitPackAnim_0";
const char kRootAnimType[] = "QvglAnim::RootAnim_0";
const char kAttributeAnimType[] = "QvglAnim::AttributeAnim_0";

// These layouts must agree byte for byte with the structs in the header, with type names and
// pointers as 32-bit words. PoseDofMap_0, for instance, spells out the fields of the embedded
// ChannelProgram and still adds up to 44 bytes.
const char kRecordTypes[] =
    "QV::Math::Matrix44 { f32 m[16]; }\n"
    "QvglAnim::Skeleton_0, 16 { String type; i32 u4; i16 u8; i16 boneCount; ptr parents; "
    "i32 inverseBindCount; ptr dofMap; i32 unused[10]; QV::Math::Matrix44 "
    "inverseBind[inverseBindCount]; }\n"
    "QvglAnim::DofBone_0 { i8 flags; i8 pad; i16 scaleSlot; i16 rotationSlot; "
    "i16 translationSlot; }\n"
    "QvglAnim::PoseDofMap_0 { String type; i32 u4; ptr defaults; ptr bones; ptr mirror; "
    "ptr blendLayout; i16 opCount; i16 valueCount; ptr secondStream; ptr ops; i16 boneCount; "
    "i16 slotCount; i16 defaultCount; i16 pad; }\n"
    "QvglAnim::RawAnim_0 { String type; i32 header[2]; ptr keyTimes; ptr destinations; "
    "i16 frames; i16 rotations; i16 mirroredVectors; i16 vectors; i16 mirroredFloats; "
    "i16 floats; i32 unused32; i8 looping; i8 unused37[11]; ptr values; }\n"
    "QvglAnim::RootKey_0 { i16 x; i16 z; }\n"
    "QvglAnim::RootAnim_0 { String type; i32 header[2]; f32 frameRate; f32 positionScale; "
    "i16 keyCount; i16 pad; QvglAnim::RootKey_0 keys[keyCount]; i16 facing[keyCount]; }\n"
    "QvglAnim::TimeData_0 { i8 looping; i8 flags; i16 keyCount; i16 times[keyCount]; }\n"
    "QvglAnim::PtrBytes_0 { i32 size; ptr destinations; i8 bytes[size]; }\n"
    "QvglAnim::Bytes_0 { i32 size; i8 bytes[size]; }\n"
    "QvglAnim::DeltaAnim_0 { String type; i32 h4; i16 h8; i16 lastFrame; ptr time; "
    "ptr rotations; ptr mirroredVectors; ptr floats; ptr constRotations; ptr constMirrored; "
    "ptr constFloats; }\n"
    "QvglAnim::EventBitPackAnim_0 { String type; i32 h4; i16 h8; i16 lastFrame; ptr time; "
    "ptr events; }\n"
    "QvglAnim::BonePosQuery_0 { i16 referenceBone; i16 boneCount; ptr bones; }\n"
    "QvglAnim::EvalPlugin_0 { ptr data; ptr evalClass; }\n"
    "QvglAnim::AttributeAnim_0 { String type; ptr attributes; }\n";

namespace {

// Shared by all the checks and never cleared on success, so the text has meaning only right after
// a failure and the next failure overwrites it.
char gError[192] = "";

int fail(const char* record, const char* what) {
    // Text beyond 191 characters is cut off. Returning the error code lets a check report and
    // leave in one statement.
    std::snprintf(gError, sizeof gError, "%s: %s", record, what);
    return kRecordDamaged;
}

// The bounds of the loaded object holding a record, found once per check.
struct Bounds {
    const char* start = nullptr;
    const char* end = nullptr;
    bool Holds(const void* p, uint64_t size) const {
        const char* c = static_cast<const char*>(p);
        // The position is tested before the subtraction, so end - c is never negative when it is
        // converted to unsigned. Comparing size with the room left avoids forming an address past
        // the object. A size of 0 passes even at end, but a null pointer never does.
        return c && c >= start && c <= end && size <= uint64_t(end - c);
    }
};

// Succeeds only if the fixed-size header lies wholly inside one object, so its fields can be read
// afterwards.
bool boundsOf(const void* record, uint32_t size, Bounds* b) {
    return FindHoldingObject(record, size, &b->start, &b->end);
}

uint16_t rd16(const uint8_t* p) {
    uint16_t v;
    // Copied bytewise because event and inverse kinematics records are addressed as plain bytes
    // and need not be aligned for 16-bit reads.
    std::memcpy(&v, p, 2);
    return v;
}

int checkTime(const TimeData* t, const Bounds& b, const char* what) {
    // The first test makes keyCount readable; the second uses it to cover the 4-byte header and 2
    // bytes per key.
    if (!b.Holds(t, 4) || !b.Holds(t, 4 + 2ull * t->keyCount))
        return fail(what, "its key times lie outside the object");
    const uint16_t* times = t->Times();
    // Times must rise strictly, so 3, 5, 5 is refused.
    for (uint32_t i = 1; i < t->keyCount; ++i)
        if (times[i] <= times[i - 1]) return fail(what, "its key times do not ascend");
    // A first key at time 0 is accepted only when bit 0 of the flags is set.
    if (t->keyCount && !(t->flags & 1) && times[0] == 0)
        return fail(what, "its first key time is 0");
    return 1;
}

int checkDestinations(const Ptr32<uint16_t>& d, uint32_t count, const Bounds& b, const char* what) {
    // Indexes start at element 1, so count channels need count + 1 entries: 3 channels take 8
    // bytes. With no channels the pointer is not looked at.
    if (count && !b.Holds(d.get(), 2ull * (count + 1)))
        return fail(what, "its destinations lie outside the object");
    return 1;
}

// Blocks needed to decode frames 0 .. last of a set with blocks of 2^shift frames.
uint64_t blocksFor(uint32_t lastFrame, uint32_t shift) {
    // With shift 4 a block covers 16 frames, so last frame 15 needs one block and last frame 16
    // needs two.
    return (uint64_t(lastFrame) >> shift) + 1;
}

int checkF1(const DeltaF1AnimData* s, uint32_t lastFrame, const Bounds& b, const char* what) {
    if (!b.Holds(s, sizeof *s)) return fail(what, "a float channel set lies outside the object");
    // The limit keeps the shifts defined and the delta size far below the range of 64 bits.
    if (s->shift > 31) return fail(what, "a float channel set has blocks wider than 31 bits");
    const uint64_t c = s->channelCount;
    // An empty set is accepted here, which also keeps the division below from dividing by 0.
    if (!c) return 1;
    const uint64_t blocks = s->keyCount / c;
    // Each block stores one key per channel, so the key count must be a whole multiple of the
    // channel count.
    if (blocks * c != s->keyCount || blocks < blocksFor(lastFrame, s->shift))
        return fail(what, "a float channel set has too few keys for its frames");
    // A block's key stands for its first frame; the other 2^shift - 1 frames take one delta byte
    // per channel. With 3 channels, 6 keys and shift 4 there are 2 blocks and 2 * 15 * 3 = 90
    // delta bytes.
    const uint64_t deltas = blocks * ((uint64_t(1) << s->shift) - 1) * c;
    // Per channel, 8 bytes of key quantisation and 4 of delta code follow the 12-byte header. The
    // example above comes to 12 + 36 + 12 + 90 = 150 bytes.
    if (!b.Holds(s, 12 + 12 * c + 2ull * s->keyCount + deltas))
        return fail(what, "a float channel set's keys or deltas lie outside the object");
    return checkDestinations(s->destinations, s->channelCount, b, what);
}

int checkQ(const DeltaQAnimData* s, uint32_t lastFrame, const Bounds& b, const char* what) {
    if (!b.Holds(s, sizeof *s)) return fail(what, "a rotation channel set lies outside the object");
    if (s->shift > 31) return fail(what, "a rotation channel set has blocks wider than 31 bits");
    const uint64_t c = s->channelCount;
    if (!c) return 1;
    // Without this, c - q4 in the size below would wrap around.
    if (s->q4 > c)
        return fail(what, "a rotation channel set has more 4-bit channels than channels");
    const uint64_t blocks = s->keyCount / c;
    if (blocks * c != s->keyCount || blocks < blocksFor(lastFrame, s->shift))
        return fail(what, "a rotation channel set has too few keys for its frames");
    const uint64_t frames = blocks * ((uint64_t(1) << s->shift) - 1);
    // There is one 2-byte entry per frame and 4-bit channel. Surplus entries are allowed, because
    // the 3-byte deltas start after q4Entries entries, whatever their number.
    if (s->q4Entries < frames * s->q4)
        return fail(what, "a rotation channel set has too few 4-bit deltas");
    // Two code bytes per channel, 6-byte keys, 2-byte entries for the 4-bit channels, then 3 bytes
    // per frame for each other channel. With 3 channels, 1 of them 4-bit, 6 keys, shift 4 and 30
    // entries: 16 + 6 + 36 + 60 + 180 = 298 bytes.
    const uint64_t size =
        16 + 2 * c + 6ull * s->keyCount + 2ull * s->q4Entries + 3 * frames * (c - s->q4);
    if (!b.Holds(s, size))
        return fail(what, "a rotation channel set's keys or deltas lie outside the object");
    return checkDestinations(s->destinations, s->channelCount, b, what);
}

template <class C>
int checkConst(const C* s, uint32_t bytesPer, const Bounds& b, const char* what) {
    // The values start at byte 6, right after the pointer word and the count. sizeof is not used
    // because it may include padding.
    if (!b.Holds(s, 6) || !b.Holds(s, 6ull + uint64_t(bytesPer) * s->count))
        return fail(what, "a constant channel set lies outside the object");
    return checkDestinations(s->destinations, s->count, b, what);
}

// Finds the object holding a timed record and checks its key times, where it has them.
template <class A> int openTimed(const A* a, const char* what, Bounds* b) {
    // On success b is left filled for the caller's further checks. A record without time data
    // passes with just its header checked.
    if (!boundsOf(a, sizeof *a, b)) return fail(what, "not inside a loaded object");
    return a->time ? checkTime(a->time.get(), *b, what) : 1;
}

// The frames a set must decode: every frame up to the last (key frames when keys are kept).
uint32_t lastDecodedFrame(const DeltaAnim* a) {
    // With key times, the sets are indexed by key rather than by frame, and the last index is
    // keyCount itself: 5 keys need entries 0 to 5.
    return a->time && a->time->keyCount ? uint32_t(a->time->keyCount) : uint32_t(a->lastFrame);
}

} // namespace

const char* RecordError() {
    return gError;
}

// Lets a reader outside this code report through the same buffer, so that RecordError() serves
// both.
int RefuseRecord(const char* record, const char* what) {
    return fail(record, what);
}

bool FindHoldingObject(const void* p, uint32_t size, const char** start, const char** end) {
    QvglCore::QvglObjectRegistry* registry = QvglCore::GetObjectRegistry();
    // A size of 0 is probed as one byte. The outputs are written only when an object is found.
    if (!registry || !p || !CAGE_contains(p, size ? size : 1)) return false;
    const char* c = static_cast<const char*>(p);
    for (const QvglCore::RegistryEntry& e : registry->objects) {
        const char* s = Ptr32<char>::fromWord(e.start);
        // c >= s is tested first so that the difference cannot wrap. The walk is linear over the
        // registered objects, which is why a check looks its bounds up once and reuses them.
        if (c >= s && uint64_t(c - s) + size <= e.size) {
            *start = s;
            *end = s + e.size;
            return true;
        }
    }
    return false;
}

const float* Skeleton::InverseBind() const {
    const char* after = reinterpret_cast<const char*>(this + 1);
    // This compares addresses only and reads nothing behind the header, so CheckSkeleton can call
    // it before the matrices are known to lie in the object.
    return reinterpret_cast<const char*>(parents.get()) == after
               ? nullptr
               : reinterpret_cast<const float*>(after);
}

int CheckSkeleton(const Skeleton* s) {
    static const char kWhat[] = "skeleton";
    Bounds b;
    if (!boundsOf(s, sizeof *s, &b)) return fail(kWhat, "not inside a loaded object");
    // The count is signed; refusing 0 and below here keeps a negative value out of the size
    // products that follow.
    if (s->boneCount <= 0) return fail(kWhat, "it has no bones");
    const int16_t* parents = s->Parents();
    if (!b.Holds(parents, 2ull * s->boneCount))
        return fail(kWhat, "its parent array lies outside the object");
    for (int i = 0; i < s->boneCount; ++i)
        if (parents[i] < -1 || parents[i] >= i)
            return fail(kWhat, "a parent does not come before its child");
    if (s->InverseBind() && !b.Holds(s->InverseBind(), 64ull * s->boneCount))
        return fail(kWhat, "its inverse bind matrices lie outside the object");
    return 1;
}

int CheckDofMask(const uint16_t* mask) {
    static const char kWhat[] = "bone mask";
    Bounds b;
    if (!boundsOf(mask, 20, &b)) return fail(kWhat, "not inside a loaded object");
    // The low bit is not part of the length, so a first word of 21 means a 20-byte table. Ten
    // words are read here, hence the minimum of 20.
    const uint32_t tableBytes = mask[0] & ~1u;
    if (tableBytes < 20 || !b.Holds(mask, tableBytes))
        return fail(kWhat, "its group table lies outside the object");
    // The counts run cumulatively through words 1 to 9, and equal neighbours are allowed. The last
    // is therefore the total, with 4 bytes for each range after the table: a total of 3 after a
    // 20-byte table needs 32 bytes.
    for (int g = 1; g < 9; ++g)
        if (mask[g + 1] < mask[g]) return fail(kWhat, "its group counts do not ascend");
    if (!b.Holds(mask, tableBytes + 4ull * mask[9]))
        return fail(kWhat, "its ranges lie outside the object");
    return 1;
}

int CheckDofMap(const PoseDofMap* m) {
    static const char kWhat[] = "pose dof map";
    Bounds b;
    if (!boundsOf(m, sizeof *m, &b)) return fail(kWhat, "not inside a loaded object");
    // A slot is 4 floats, so 10 slots make 40 values.
    const uint32_t values = 4u * m->slotCount;
    if (m->program.valueCount != values) return fail(kWhat, "its value count is not its slots");
    if (!b.Holds(m->defaults.get(), 4ull * m->defaultCount) ||
        !b.Holds(m->bones.get(), 8ull * m->boneCount) ||
        !b.Holds(m->mirror.get(), 2ull * m->slotCount) ||
        !b.Holds(m->program.ops.get(), 2ull * m->program.opCount))
        return fail(kWhat, "its arrays lie outside the object");
    // The program's reads from the second stream are bounded by defaultCount below, which is valid
    // only if that stream is the defaults array.
    if (m->program.secondStream.get() != m->defaults.get())
        return fail(kWhat, "its second stream is not its defaults");
    for (uint32_t i = 0; i < m->boneCount; ++i) {
        const DofBone& bone = m->bones.get()[i];
        const uint16_t slots[3] = {bone.scaleSlot, bone.rotationSlot, bone.translationSlot};
        // Flag bits 0 to 2 cover scale, bit 3 rotation and bits 4 to 6 translation. A channel with
        // a bit set has its slot in the pose values; otherwise the slot points into the defaults.
        const bool animated[3] = {(bone.flags & 7) != 0, (bone.flags & 8) != 0,
                                  (bone.flags & 0x70) != 0};
        for (int k = 0; k < 3; ++k) {
            // 0xFFFF means that the bone has no slot for this channel.
            if (slots[k] == 0xFFFF) continue;
            // Slots are float indexes, not slot numbers, and 4 floats are counted from each. With
            // 40 values the highest valid one is 36.
            if (slots[k] + 4u > (animated[k] ? values : m->defaultCount))
                return fail(kWhat, "a bone's slot lies outside its values");
        }
    }
    for (uint32_t i = 0; i < m->slotCount; ++i)
        if (m->mirror.get()[i] + 4u > values) return fail(kWhat, "a mirror slot lies outside");
    // The channel program must stay inside both streams and the bones.
    uint64_t first = 0, second = 0, bones = 0;
    for (uint32_t i = 0; i < m->program.opCount; ++i) {
        // The upper ten bits count bones. Bit 3 + k says that channel k is present, and bit k
        // sends it to the second stream. For 0xAC the count is 2: channel 0 takes 8 floats from
        // the first stream, channel 2 takes 8 from the second, and channel 1 is absent.
        const uint16_t op = m->program.ops.get()[i];
        const uint32_t count = op >> 6;
        for (int k = 0; k < 3; ++k)
            if (op & (8u << k)) ((op >> k) & 1 ? second : first) += 4ull * count;
        bones += count;
    }
    if (first > values || second > m->defaultCount || bones > m->boneCount)
        return fail(kWhat, "its channel program reads past its values");
    // CheckDofMask looks up the holding object itself. The reason it leaves is replaced by the one
    // given here.
    if (m->blendLayout && CheckDofMask(m->blendLayout.get()) != 1)
        return fail(kWhat, "its blend layout is damaged");
    return 1;
}

int CheckRawAnim(const RawAnim* a) {
    static const char kWhat[] = "raw animation";
    Bounds b;
    if (!boundsOf(a, sizeof *a, &b)) return fail(kWhat, "not inside a loaded object");
    // Must come before frames - 1 is used as a count.
    if (a->frames == 0) return fail(kWhat, "it has no frames");
    if (a->keyTimes) {
        const uint16_t* k = a->keyTimes.get();
        // The first frame has no stored time, so 4 frames have 3 entries, such as 3, 7, 12. A
        // stored 0 is refused.
        if (!b.Holds(k, 2ull * (a->frames - 1)))
            return fail(kWhat, "its key times lie outside the object");
        for (uint32_t i = 0; i + 1 < a->frames; ++i)
            if (k[i] == 0 || (i && k[i] <= k[i - 1]))
                return fail(kWhat, "its key times do not ascend");
    }
    // Unlike the delta sets, there is no extra leading element: one entry per channel.
    if (!b.Holds(a->destinations.get(), 2ull * a->ChannelCount()))
        return fail(kWhat, "its destinations lie outside the object");
    // The 4ull comes first so that the whole product is 64-bit. With 2 rotations, 1 vector and 3
    // floats a frame is 14 floats, and 10 frames take 560 bytes.
    if (!b.Holds(a->values.get(), 4ull * a->frames * a->FloatsPerFrame()))
        return fail(kWhat, "its frame values lie outside the object");
    return 1;
}

int CheckRootAnim(const RootAnim* a) {
    static const char kWhat[] = "root animation";
    Bounds b;
    if (!boundsOf(a, sizeof *a, &b)) return fail(kWhat, "not inside a loaded object");
    if (a->keyCount == 0) return fail(kWhat, "it has no keys");
    // Each key takes 4 bytes for x and z and 2 for its facing, so 10 keys need 24 + 60 = 84 bytes.
    if (!b.Holds(a, sizeof *a + 6ull * a->keyCount))
        return fail(kWhat, "its keys lie outside the object");
    return 1;
}

int CheckDeltaAnim(const DeltaAnim* a) {
    static const char kWhat[] = "delta animation";
    Bounds b;
    int r = openTimed(a, kWhat, &b);
    if (r != 1) return r;
    const uint32_t last = lastDecodedFrame(a);
    // Each set is optional and a null one is skipped. The first failing set ends the check, so its
    // reason is the one reported.
    if (a->rotations && (r = checkQ(a->rotations.get(), last, b, kWhat)) != 1) return r;
    if (a->mirroredVectors && (r = checkF1(a->mirroredVectors.get(), last, b, kWhat)) != 1)
        return r;
    if (a->floats && (r = checkF1(a->floats.get(), last, b, kWhat)) != 1) return r;
    // Constant rotations take 6 bytes each, as the keys of animated ones do; constant floats take
    // 4.
    if (a->constRotations && (r = checkConst(a->constRotations.get(), 6, b, kWhat)) != 1) return r;
    if (a->constMirrored && (r = checkConst(a->constMirrored.get(), 4, b, kWhat)) != 1) return r;
    if (a->constFloats && (r = checkConst(a->constFloats.get(), 4, b, kWhat)) != 1) return r;
    return 1;
}

int CheckAttributeAnim(const AttributeAnim* a) {
    static const char kWhat[] = "attribute animation";
    Bounds b;
    if (!boundsOf(a, sizeof *a, &b)) return fail(kWhat, "not inside a loaded object");
    const AttributeList* l = reinterpret_cast<const AttributeList*>(a->attributes.get());
    // An animation without a list is valid.
    if (!l) return 1;
    // The list header must be inside before Total() reads its counts. Each attribute then takes a
    // 4-byte value and a 2-byte destination.
    if (!b.Holds(l, sizeof *l) || !b.Holds(l, sizeof *l + 6ull * l->Total()))
        return fail(kWhat, "its attribute list lies outside the object");
    return 1;
}

int CheckMorphAnim(const DeltaAnim* a) {
    static const char kWhat[] = "morph animation";
    Bounds b;
    const int r = openTimed(a, kWhat, &b);
    if (r != 1) return r;
    // The word that DeltaAnim types as its rotation set holds a float channel set here, hence the
    // cast.
    const DeltaF1AnimData* set = reinterpret_cast<const DeltaF1AnimData*>(a->rotations.get());
    return set ? checkF1(set, lastDecodedFrame(a), b, kWhat) : 1;
}

int CheckEventAnim(const EventAnim* a) {
    static const char kWhat[] = "event animation";
    Bounds b;
    const int r = openTimed(a, kWhat, &b);
    if (r != 1) return r;
    const uint8_t* d = a->events.get();
    if (!d) return 1;
    if (!b.Holds(d, 8)) return fail(kWhat, "its event data lie outside the object");
    const uint32_t entries = rd16(d), width = rd16(d + 2), offsets = rd16(d + 4);
    if (width > 31) return fail(kWhat, "its entry index is wider than 31 bits");
    if (entries && width == 0) return fail(kWhat, "its entry index has no bits");
    // An 8-byte header, 8 bytes per entry and 2 per frame offset come before the bit stream. This
    // must pass before the offsets are read below.
    const uint64_t head = 8 + 8ull * entries + 2ull * offsets;
    if (!b.Holds(d, head)) return fail(kWhat, "its entries lie outside the object");
    // The offsets count bits and may repeat but not fall, so the last one gives the extent of the
    // stream.
    uint32_t lastOffset = 0;
    for (uint32_t i = 0; i < offsets; ++i) {
        const uint32_t o = rd16(d + 8 + 8 * entries + 2 * i);
        if (o < lastOffset) return fail(kWhat, "its frame bit offsets do not ascend");
        lastOffset = o;
    }
    // Bits are rounded up to whole bytes. With 2 entries, 3 offsets and a last offset of 13, the
    // head is 30 bytes and the stream 2.
    if (!b.Holds(d, head + (uint64_t(lastOffset) + 7) / 8))
        return fail(kWhat, "its bit stream lies outside the object");
    return 1;
}

int CheckIk(const uint8_t* ik) {
    static const char kWhat[] = "inverse kinematics record";
    Bounds b;
    if (!boundsOf(ik, 16, &b)) return fail(kWhat, "not inside a loaded object");
    const uint32_t targets = rd16(ik + 2), chains = rd16(ik + 4), aims = rd16(ik + 6);
    // With 2 chains, 1 aim and 3 targets this is 16 + 192 + 48 + 3 = 259 bytes. The 3 order bytes
    // start at 256, and each must be below 3, the number of solvers.
    const uint64_t size = 16 + 96ull * chains + 48ull * aims + targets;
    if (!b.Holds(ik, size)) return fail(kWhat, "its solvers lie outside the object");
    const uint8_t* order = ik + 16 + 96 * chains + 48 * aims;
    for (uint32_t i = 0; i < targets; ++i)
        if (order[i] >= chains + aims) return fail(kWhat, "a target names no solver");
    return 1;
}

int CheckBonePosQuery(const BonePosQuery* q) {
    static const char kWhat[] = "bone query";
    Bounds b;
    if (!boundsOf(q, sizeof *q, &b)) return fail(kWhat, "not inside a loaded object");
    // This covers the extent of the list; the bone numbers in it, and referenceBone, are not
    // compared with a skeleton.
    if (q->boneCount && !b.Holds(q->bones.get(), 2ull * q->boneCount))
        return fail(kWhat, "its bone list lies outside the object");
    return 1;
}

int CheckAnimation(const void* anim) {
    // The type word has to be readable before a check can be chosen; the chosen one then finds the
    // holding object.
    if (!anim || !CAGE_contains(anim, 4)) return fail("animation", "not inside a loaded object");
    const uint32_t type = AnimationType(anim);
    auto is = [type](const char* name) {
        // A zero type word matches nothing, even if the lookup of a name were to give 0.
        return type && QvglCore::String::Find(name).word == type;
    };
    if (is(kRawAnimType)) return CheckRawAnim(static_cast<const RawAnim*>(anim));
    if (is(kDeltaAnimType)) return CheckDeltaAnim(static_cast<const DeltaAnim*>(anim));
    if (is(kMorphAnimType)) return CheckMorphAnim(static_cast<const DeltaAnim*>(anim));
    if (is(kEventAnimType)) return CheckEventAnim(static_cast<const EventAnim*>(anim));
    if (is(kRootAnimType)) return CheckRootAnim(static_cast<const RootAnim*>(anim));
    if (is(kAttributeAnimType)) return CheckAttributeAnim(static_cast<const AttributeAnim*>(anim));
    return fail("animation", "its type is not an animation type");
}

} // namespace QvglAnim
