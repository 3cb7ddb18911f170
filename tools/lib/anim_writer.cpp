/*
 * Lays out the evaluator's records, from masks, rigs and animations to inverse kinematics and
 * evaluator templates, as linkable objects. Each Write function fills a Builder with arrays and
 * records, joins them by pointers, exports the results by name and ends in Builder::Write, which
 * gives the bytes or the first error met. Variable data is gathered with append and mostly stored
 * as an inline run whose record begins 4 bytes in, hence the many offsets of 4. Field offsets are
 * plain numbers here and must agree with the types in QvglAnim::kRecordTypes.
 */
#include "tools/lib/anim_writer.h"

#include "gfx/anim/anim_math.h"
#include "gfx/anim/anim_records.h"
#include "gfx/anim/delta_anim.h"
#include "gfx/anim/evaluator.h"
#include "gfx/core/core_result.h"
#include "gfx/core/object_registry.h"
#include "gfx/core/type_registry.h"
#include "tools/lib/ebo_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace Tools {

using QvglCore::kOk;

namespace {

// One object under construction: block 0, the record types, helpers for arrays and inline runs.
class Builder {
  public:
    // The record types must be known to the registry before an instance of them is added. A
    // failure here is kept in result_ and surfaces in Write.
    Builder() : w_(QvglCore::GetTypeRegistry()) {
        result_ = w_.AddTypes(QvglAnim::kRecordTypes);
        block = w_.AddBlock(0, 0);
    }
    int block = 0;
    bool Ok() const { return result_ == kOk; }
    // Keeps the first error and ignores later ones, which are often mere consequences of it.
    // Callers can therefore chain calls without testing each and learn the cause from Write.
    void Check(int r) {
        if (r != kOk && result_ == kOk) result_ = r;
    }
    // A size is passed when inline data follows the fixed part of a record; otherwise it stays 0.
    // After a failure the returned place may be unset, which does no harm to the result because
    // Write then refuses.
    EboPlace Add(const char* type, const void* bytes, uint32_t size = 0) {
        EboPlace p;
        Check(w_.AddInstance(block, type, bytes, size, &p));
        return p;
    }
    // Elements are added one by one and only the first place is returned, so a pointer to it
    // reaches the rest only if nothing else is added in between. An empty vector gives a default
    // place.
    template <class T> EboPlace Array(const char* type, const std::vector<T>& v) {
        EboPlace first;
        for (size_t i = 0; i < v.size(); ++i) {
            EboPlace p = Add(type, &v[i]);
            if (i == 0) first = p;
        }
        return first;
    }
    // An inline run with its length in front; the record starts 4 bytes in.
    EboPlace Bytes(const std::vector<uint8_t>& bytes) {
        // The count leaves out its own 4 bytes: 10 bytes of data make an instance of 14 that
        // starts with the number 10.
        std::vector<uint8_t> b(4 + bytes.size());
        const uint32_t n = uint32_t(bytes.size());
        std::memcpy(b.data(), &n, 4);
        std::copy(bytes.begin(), bytes.end(), b.begin() + 4);
        return Add("QvglAnim::Bytes_0", b.data(), uint32_t(b.size()));
    }
    // An inline run starting with a destination pointer (record at +4, pointer at +4).
    EboPlace PtrBytes(const std::vector<uint16_t>& destinations, const std::vector<uint8_t>& rest) {
        EboPlace d = Array("i16", destinations);
        // The count covers only the data after the pointer. The pointer's 4 bytes stay zero here
        // and are set once the instance has a place.
        std::vector<uint8_t> b(8 + rest.size());
        const uint32_t n = uint32_t(rest.size());
        std::memcpy(b.data(), &n, 4);
        std::copy(rest.begin(), rest.end(), b.begin() + 8);
        EboPlace p = Add("QvglAnim::PtrBytes_0", b.data(), uint32_t(b.size()));
        Check(w_.SetPointer(p, 4, d));
        return p;
    }
    // The offset moves the target inside its instance; 4 steps over the length in front of an
    // inline run.
    void Pointer(const EboPlace& at, uint32_t field, const EboPlace& target, uint32_t off = 0) {
        Check(w_.SetPointer(at, field, target, off));
    }
    void Text(const EboPlace& at, uint32_t field, const char* text) {
        Check(w_.SetString(at, field, text));
    }
    void Import(const char* name, const char* type, const EboPlace& at, uint32_t field) {
        Check(w_.AddImport(name, {type, 0}, at, field));
    }
    void Export(const char* name, const char* type, const EboPlace& at, uint32_t offset = 0) {
        Check(w_.AddExport(name, {type, 0}, at, offset));
    }
    int Write(std::vector<uint8_t>* out) {
        if (!Ok()) return result_;
        return w_.Write(out);
    }

  private:
    EboWriter w_;
    int result_ = kOk;
};

// Copies the value's bytes in the machine's own order. The argument's type decides how many bytes
// are written, so the casts at the calls are part of the format: dropping a uint16_t cast would
// write 4 bytes and shift what follows.
template <class T> void append(std::vector<uint8_t>& b, const T& v) {
    const size_t at = b.size();
    b.resize(at + sizeof v);
    std::memcpy(b.data() + at, &v, sizeof v);
}

} // namespace

// ---- Rigs and masks ---------------------------------------------------------------------------

std::vector<uint8_t> MaskBytes(const MaskDesc& m) {
    std::vector<uint8_t> b;
    // The table is the first word and the running totals; 20 bytes match eight groups (2 + 9 * 2).
    // Being even, the number leaves bit 0 free for the symmetric flag.
    const uint16_t tableBytes = 20;
    append(b, uint16_t(tableBytes | (m.symmetric ? 1 : 0)));
    uint16_t total = 0;
    append(b, total);
    // Group g's ranges lie between total g and total g + 1: groups of 2, 0 and 1 ranges give the
    // totals 0, 2, 2, 3.
    for (const auto& g : m.groups) {
        total = uint16_t(total + g.size());
        append(b, total);
    }
    for (const auto& g : m.groups)
        for (const MaskRange& r : g) {
            append(b, r.first);
            // The low 7 bits hold flags and the upper 9 the count, so a range covers at most 511
            // entries. A count of 5 with flags 3 gives 643.
            append(b, uint16_t((r.count << 7) | (r.flags & 0x7F)));
        }
    return b;
}

int WriteMask(const MaskDesc& mask, std::vector<uint8_t>* out) {
    Builder b;
    const EboPlace p = b.Bytes(MaskBytes(mask));
    b.Export("Mask", "QvglAnim::DofMask_0", p, 4);
    return b.Write(out);
}

namespace {

void addRig(Builder& b, const RigDesc& rig) {
    const uint16_t n = uint16_t(rig.parents.size());
    // Skeleton header, with the inverse bind matrices inline.
    std::vector<uint8_t> skel(64 + (rig.inverseBinds ? 64u * n : 0u), 0);
    // Bone count at 10, matrix count at 16. The matrices follow the 64-byte header, and their
    // count stays 0 when none are stored.
    std::memcpy(skel.data() + 10, &n, 2);
    const uint32_t bindCount = rig.inverseBinds ? n : 0;
    std::memcpy(skel.data() + 16, &bindCount, 4);
    if (rig.inverseBinds) {
        std::vector<float> global(16u * n);
        // Parents must come before their children, because a bone's global matrix is built from
        // its parent's finished one. Only offsets enter, no rest rotations: offsets of 40 and 40
        // along y put the second bone at 80, and its inverse moves by -80.
        for (uint16_t i = 0; i < n; ++i) {
            float* m = global.data() + 16 * i;
            QvglAnim::SetIdentity(m);
            m[12] = rig.offsets[i][0];
            m[13] = rig.offsets[i][1];
            m[14] = rig.offsets[i][2];
            if (rig.parents[i] >= 0)
                QvglAnim::MatrixMultiply(m, global.data() + 16 * rig.parents[i], m);
            float inv[16];
            QvglAnim::MatrixInverse(m, inv);
            std::memcpy(skel.data() + 64 + 64 * i, inv, 64);
        }
    }
    const EboPlace s = b.Add("QvglAnim::Skeleton_0", skel.data(), uint32_t(skel.size()));
    b.Text(s, 0, "QvglAnim::Skeleton_0");
    const EboPlace parents = b.Array("i16", rig.parents);
    b.Pointer(s, 12, parents);
    b.Export(rig.skeletonName.c_str(), "QvglAnim::Skeleton_0", s);

    // Pose map: rotation of bone i at slot 4i of the pose, translation from the defaults (and
    // the root's, when animated, from the slot after the bones').
    const uint16_t slots = uint16_t(n + (rig.animatedRootTranslation ? 1 : 0));
    // Four floats a slot: the bone's offset and a 1. With 14 bones there are 56, and an animated
    // root adds floats 56 to 59.
    std::vector<float> defaults(4u * slots);
    std::vector<uint8_t> bones;
    std::vector<uint16_t> mirror(slots);
    for (uint16_t i = 0; i < n; ++i) {
        defaults[4 * i] = rig.offsets[i][0];
        defaults[4 * i + 1] = rig.offsets[i][1];
        defaults[4 * i + 2] = rig.offsets[i][2];
        defaults[4 * i + 3] = 1.0f;
        // Only bone 0 can move. Its translation is then read from the extra slot at 4n, while the
        // other bones find their fixed offset at 4i of the defaults, the same index their rotation
        // has in the pose.
        const bool moves = i == 0 && rig.animatedRootTranslation;
        append(bones, uint8_t(moves ? 0x78 : 8));
        append(bones, uint8_t(0));
        append(bones, uint16_t(0xFFFF));
        append(bones, uint16_t(4 * i));
        append(bones, uint16_t(moves ? 4 * n : 4 * i));
        // The table holds float indices, not bone numbers: where bone 6 mirrors to 12, entry 6 is
        // 48. Without a mirror list each bone maps to itself.
        mirror[i] = uint16_t(4 * (rig.mirrorOf.empty() ? i : rig.mirrorOf[i]));
    }
    if (rig.animatedRootTranslation) {
        // The extra slot starts from the root's own offset and mirrors to itself.
        for (int k = 0; k < 4; ++k)
            defaults[4u * n + unsigned(k)] = defaults[unsigned(k)];
        mirror[n] = uint16_t(4 * n);
    }
    const EboPlace def = b.Array("f32", defaults);
    std::vector<QvglAnim::DofBone> boneRecords(n);
    // Copies 8 bytes a bone as appended above, so DofBone must keep that size and field order.
    std::memcpy(boneRecords.data(), bones.data(), bones.size());
    EboPlace bonesAt;
    for (uint16_t i = 0; i < n; ++i) {
        EboPlace p = b.Add("QvglAnim::DofBone_0", &boneRecords[i]);
        if (i == 0) bonesAt = p;
    }
    const EboPlace mirrorAt = b.Array("i16", mirror);
    // One packed operation covers the whole skeleton. The bone count sits above the low 6 bits,
    // which leaves it 10 bits; 14 bones give 14 * 64 + 48 + 4 = 948.
    const std::vector<uint16_t> ops = {uint16_t((n << 6) | (6 << 3) | 4)};
    const EboPlace opsAt = b.Array("i16", ops);
    MaskDesc layout;
    // A single range from bone 0 over the whole skeleton. The mask's 9-bit count limits a rig
    // written here to 511 bones.
    layout.groups[0].push_back({0, n, 0});
    const EboPlace layoutAt = b.Bytes(MaskBytes(layout));
    QvglAnim::PoseDofMap map{};
    map.program.opCount = 1;
    map.program.valueCount = uint16_t(4 * slots);
    map.boneCount = n;
    map.slotCount = slots;
    map.defaultCount = uint16_t(4 * slots);
    const EboPlace m = b.Add("QvglAnim::PoseDofMap_0", &map);
    b.Text(m, 0, "QvglAnim::PoseDofMap_0");
    b.Pointer(m, 8, def);
    b.Pointer(m, 12, bonesAt);
    b.Pointer(m, 16, mirrorAt);
    b.Pointer(m, 20, layoutAt, 4);
    // The same defaults array serves two fields of the map, so a change to its layout affects
    // both.
    b.Pointer(m, 28, def);
    b.Pointer(m, 32, opsAt);
    b.Export(rig.mapName.c_str(), "QvglAnim::PoseDofMap_0", m);
    // The skeleton was added before the map existed, so this link can be set only now.
    b.Pointer(s, 20, m);
}

} // namespace

int WriteRig(const RigDesc& rig, std::vector<uint8_t>* out) {
    Builder b;
    addRig(b, rig);
    return b.Write(out);
}

// ---- Raw and root animations ------------------------------------------------------------------

namespace {

EboPlace addRawAnim(Builder& b, const RawAnimDesc& a) {
    // The group order is part of the format. Destinations and values are both written in it, and
    // the counts in the record are what tells a reader where one group ends and the next begins.
    const ChannelsDesc* groups[5] = {&a.rotations, &a.mirroredVectors, &a.vectors,
                                     &a.mirroredFloats, &a.floats};
    // Each entry is held as four floats, but only the first 4, 3 or 1 are written. Values run by
    // group, then frame, then channel: 2 rotations and 1 vector over 11 frames take 88 + 33
    // floats.
    const uint32_t widths[5] = {4, 3, 3, 1, 1};
    std::vector<uint16_t> dest;
    std::vector<float> values;
    for (int g = 0; g < 5; ++g) {
        dest.insert(dest.end(), groups[g]->destinations.begin(), groups[g]->destinations.end());
        // A group without destinations is skipped, so its frames may be left empty. A used group
        // needs an entry for every frame.
        for (uint32_t f = 0; f < a.frames && !groups[g]->destinations.empty(); ++f)
            for (const Quat& q : groups[g]->frames[f])
                values.insert(values.end(), q.begin(), q.begin() + widths[g]);
    }
    QvglAnim::RawAnim r{};
    r.frames = a.frames;
    r.rotations = uint16_t(a.rotations.destinations.size());
    r.mirroredVectors = uint16_t(a.mirroredVectors.destinations.size());
    r.vectors = uint16_t(a.vectors.destinations.size());
    r.mirroredFloats = uint16_t(a.mirroredFloats.destinations.size());
    r.floats = uint16_t(a.floats.destinations.size());
    r.looping = a.looping ? 1 : 0;
    const EboPlace at = b.Add("QvglAnim::RawAnim_0", &r);
    b.Text(at, 0, QvglAnim::kRawAnimType);
    // Without key times the pointer is left unset. When given, they omit the first key, as the
    // flag's writer does.
    if (!a.keyTimes.empty()) b.Pointer(at, 12, b.Array("i16", a.keyTimes));
    b.Pointer(at, 16, b.Array("i16", dest));
    b.Pointer(at, 48, b.Array("f32", values));
    return at;
}

} // namespace

int WriteRawAnim(const RawAnimDesc& a, std::vector<uint8_t>* out) {
    Builder b;
    b.Export("Anim", "QvglAnim::RawAnim_0", addRawAnim(b, a));
    return b.Write(out);
}

int WriteRawAnimSet(const std::vector<NamedRawAnim>& anims, std::vector<uint8_t>* out) {
    Builder b;
    for (const NamedRawAnim& a : anims)
        b.Export(a.name.c_str(), "QvglAnim::RawAnim_0", addRawAnim(b, a.anim));
    return b.Write(out);
}

// The rig and its animations share one block and one object, so they are registered together.
int WriteRigWithAnims(const RigDesc& rig, const std::vector<NamedRawAnim>& anims,
                      std::vector<uint8_t>* out) {
    Builder b;
    addRig(b, rig);
    for (const NamedRawAnim& a : anims)
        b.Export(a.name.c_str(), "QvglAnim::RawAnim_0", addRawAnim(b, a.anim));
    return b.Write(out);
}

int WriteRootAnim(const RootAnimDesc& a, std::vector<uint8_t>* out) {
    Builder b;
    // The 24-byte header is filled by offset: rate at 12, position scale at 16, key count at 20.
    // Keys and facing values follow inline. Only the keys are counted, so the facing list must
    // have the length that a reader derives from them.
    std::vector<uint8_t> bytes(24);
    std::memcpy(bytes.data() + 12, &a.frameRate, 4);
    std::memcpy(bytes.data() + 16, &a.positionScale, 4);
    const uint16_t n = uint16_t(a.keys.size());
    std::memcpy(bytes.data() + 20, &n, 2);
    for (const auto& k : a.keys) {
        append(bytes, k[0]);
        append(bytes, k[1]);
    }
    for (uint16_t f : a.facing)
        append(bytes, f);
    const EboPlace at = b.Add("QvglAnim::RootAnim_0", bytes.data(), uint32_t(bytes.size()));
    b.Text(at, 0, QvglAnim::kRootAnimType);
    b.Export("Root", "QvglAnim::RootAnim_0", at);
    return b.Write(out);
}

// ---- The delta encoder ------------------------------------------------------------------------

namespace {

// Maps -1 to code 0 and counts up in steps of kKeyQuatStep. Values beyond the 12-bit range are
// clamped, not wrapped.
uint16_t quant12(float v) {
    const float n = std::round((v + 1.0f) / QvglAnim::kKeyQuatStep);
    return uint16_t(std::clamp(n, 0.0f, 4095.0f));
}

// Packs four 12-bit codes into three words: x, y and z take the upper 12 bits, and w is split over
// the low nibbles from the top down, so w = 0xABC leaves A, B and C.
void keyQuat(const Quat& q, std::vector<uint8_t>& out, float* decoded) {
    const uint16_t x = quant12(q[0]), y = quant12(q[1]), z = quant12(q[2]), w = quant12(q[3]);
    append(out, uint16_t((x << 4) | ((w >> 8) & 15)));
    append(out, uint16_t((y << 4) | ((w >> 4) & 15)));
    append(out, uint16_t((z << 4) | (w & 15)));
    // Reads back the 6 bytes just written, so that the deltas start from what playback will see,
    // not from the exact input.
    QvglAnim::DecodeKeyQuat(out.data() + out.size() - 6, decoded);
}

// A float channel set: 16-bit keys per block and 8-bit deltas quantised against the decoded
// previous frame. *worst keeps the largest delta step.
EboPlace encodeFloats(Builder& b, const ChannelsDesc& ch_, uint32_t frames, uint16_t shift,
                      float* worst) {
    // A block is one key frame followed by span - 1 deltas. With shift 4 and 40 frames the span is
    // 16, giving 15 deltas a block and 39 / 16 + 1 = 3 blocks, with keys at 0, 16 and 32. At least
    // one frame is needed.
    const uint32_t span = 1u << shift, perBlock = span - 1;
    const uint32_t blocks = (frames - 1) / span + 1;
    const uint32_t cf = uint32_t(ch_.destinations.size());
    {
        std::vector<float> off(cf), sc(cf), mins(cf), steps(cf);
        std::vector<uint16_t> base(cf), stepCode(cf);
        for (uint32_t ch = 0; ch < cf; ++ch) {
            // The delta range starts at 0 and so includes it, which the repeated frames at the end
            // of the last block need. Steps into a key frame are left out below, since no delta
            // encodes them.
            float lo = ch_.frames[0][ch][0], hi = lo, dlo = 0.0f, dhi = 0.0f;
            for (uint32_t f = 0; f < frames; ++f) {
                const float v = ch_.frames[f][ch][0];
                lo = std::min(lo, v);
                hi = std::max(hi, v);
                if (f && f % span) {
                    const float d = v - ch_.frames[f - 1][ch][0];
                    dlo = std::min(dlo, d);
                    dhi = std::max(dhi, d);
                }
            }
            off[ch] = lo;
            // A constant channel would give a scale of 0; the small substitute keeps the divisions
            // below defined.
            sc[ch] = hi > lo ? (hi - lo) / 65535.0f : 1e-6f;
            // Two key steps of room on either side take up the rounding of the key that the first
            // delta must make good.
            const float margin = 2.0f * sc[ch];
            dlo -= margin;
            dhi += margin;
            // Inverts the formula for mins below and rounds down, so that the smallest delta stays
            // in reach. A dlo of -100 scale steps gives code 32717, which stands for -101.
            base[ch] =
                uint16_t(std::clamp(std::floor((dlo / sc[ch] + 65535.0f) / 2.0f), 0.0f, 65535.0f));
            mins[ch] = sc[ch] * (2.0f * float(base[ch]) - 65535.0f);
            // Rounded up so that 255 steps reach dhi. The lower limit of 1 prevents a step of 0,
            // by which the deltas are later divided.
            stepCode[ch] = uint16_t(
                std::clamp(std::ceil((dhi - mins[ch]) / 255.0f / (sc[ch] * QvglAnim::kCodeStep)),
                           1.0f, 65535.0f));
            // Computed from the stored code, not from the ideal step, so the encoder works with
            // the same numbers as a decoder.
            steps[ch] = sc[ch] * float(stepCode[ch]) * QvglAnim::kCodeStep;
            *worst = std::max(*worst, steps[ch]);
        }
        // The run holds four words, offset and scale per channel, base and step codes per channel,
        // the keys of all blocks and last the deltas. The number of keys, blocks * channels, is
        // stored in 16 bits.
        std::vector<uint8_t> rest;
        append(rest, uint16_t(cf));
        append(rest, uint16_t(blocks * cf));
        append(rest, uint16_t(0));
        append(rest, uint16_t(shift));
        for (uint32_t ch = 0; ch < cf; ++ch) {
            append(rest, off[ch]);
            append(rest, sc[ch]);
        }
        for (uint32_t ch = 0; ch < cf; ++ch) {
            append(rest, base[ch]);
            append(rest, stepCode[ch]);
        }
        std::vector<float> prev(cf);
        std::vector<uint8_t> deltas;
        for (uint32_t blk = 0; blk < blocks; ++blk)
            for (uint32_t ch = 0; ch < cf; ++ch) {
                const uint32_t f = std::min(blk * span, frames - 1);
                const float v = ch_.frames[f][ch][0];
                const uint16_t k =
                    uint16_t(std::clamp(std::round((v - off[ch]) / sc[ch]), 0.0f, 65535.0f));
                append(rest, k);
            }
        for (uint32_t blk = 0; blk < blocks; ++blk) {
            for (uint32_t ch = 0; ch < cf; ++ch) {
                const uint32_t f = std::min(blk * span, frames - 1);
                const float v = ch_.frames[f][ch][0];
                const float k = std::clamp(std::round((v - off[ch]) / sc[ch]), 0.0f, 65535.0f);
                // Starts from the key as it decodes, including its rounding error.
                prev[ch] = k * sc[ch] + off[ch];
            }
            for (uint32_t j = 0; j < perBlock; ++j) {
                // The last block is filled up by repeating the final frame: with 40 frames and
                // shift 4, frames 40 to 47 become 39.
                const uint32_t f = std::min(blk * span + j + 1, frames - 1);
                for (uint32_t ch = 0; ch < cf; ++ch) {
                    // The difference is taken from the decoded value, not from the previous input
                    // frame. A rounding error is thus corrected by the next delta instead of
                    // adding up over the block.
                    const float want = ch_.frames[f][ch][0] - prev[ch];
                    const float q =
                        std::clamp(std::round((want - mins[ch]) / steps[ch]), 0.0f, 255.0f);
                    deltas.push_back(uint8_t(q));
                    prev[ch] += q * steps[ch] + mins[ch];
                }
            }
        }
        rest.insert(rest.end(), deltas.begin(), deltas.end());
        // The list opens with an extra 0, so channel i's destination is entry i + 1.
        std::vector<uint16_t> dest = {0};
        dest.insert(dest.end(), ch_.destinations.begin(), ch_.destinations.end());
        return b.PtrBytes(dest, rest);
    }
}

} // namespace

// Encodes the rotations and the two float groups as blocks of keys and deltas. No frames would
// make frames - 1 wrap, and the layout has no place for key times, so both are refused before
// anything is written. The optional step outputs report the coarsest quantisation used.
int WriteDeltaAnim(const RawAnimDesc& a, const DeltaOptions& o, std::vector<uint8_t>* out,
                   float* rotationStep, float* floatStep) {
    if (a.frames == 0 || !a.keyTimes.empty() || o.shift > 15) return QvglCore::kObjectDamaged;
    Builder b;
    const uint32_t frames = a.frames, span = 1u << o.shift, perBlock = span - 1;
    const uint32_t blocks = (frames - 1) / span + 1;
    float worstRotation = 0.0f, worstFloat = 0.0f;
    // Rotations.
    EboPlace rotAt{}, vecAt{};
    const uint32_t c = uint32_t(a.rotations.destinations.size());
    if (c) {
        // The first q4 channels get 4-bit deltas and the rest 6-bit ones, so the order of the
        // channels decides which are stored more coarsely.
        const uint32_t q4 = std::min<uint32_t>(o.fourBitRotations, c);
        // Per channel: offset and scale codes from the spread of the frame-to-frame steps.
        std::vector<int8_t> codes(2 * c);
        std::vector<float> offset(c), scale(c);
        for (uint32_t ch = 0; ch < c; ++ch) {
            // One range serves the four components of a channel, as only one offset and one scale
            // are stored for it. Steps into a block's key frame do not count.
            float lo = 0.0f, hi = 0.0f;
            for (uint32_t f = 1; f < frames; ++f)
                if (f % span)
                    for (int k = 0; k < 4; ++k) {
                        const float d =
                            a.rotations.frames[f][ch][k] - a.rotations.frames[f - 1][ch][k];
                        lo = std::min(lo, d);
                        hi = std::max(hi, d);
                    }
            // Room for the error a key or a step carries into the next step.
            lo -= 0.002f;
            hi += 0.002f;
            // Rounded down so that the lowest step stays in reach, unless the code hits the limits
            // of a signed byte.
            const int oc = int(std::clamp(
                std::floor((lo - QvglAnim::kOffsetBase) / QvglAnim::kCodeStep), -128.0f, 127.0f));
            offset[ch] = float(oc) * QvglAnim::kCodeStep + QvglAnim::kOffsetBase;
            const bool four = ch < q4;
            // Spreads the range over the highest delta code and rounds the scale up. A range of
            // 0.03 needs steps of 0.002 with 15 codes, but only about 0.0005 with 63.
            const float steps = four ? 15.0f : 63.0f;
            const float base = four ? QvglAnim::kScale4Base : QvglAnim::kScale6Base;
            const float unit = four ? QvglAnim::kScale4Step : QvglAnim::kScale6Step;
            const int sc = int(
                std::clamp(std::ceil(((hi - offset[ch]) / steps - base) / unit), -128.0f, 127.0f));
            scale[ch] = float(sc) * unit + base;
            codes[2 * ch] = int8_t(oc);
            codes[2 * ch + 1] = int8_t(sc);
            worstRotation = std::max(worstRotation, scale[ch]);
        }
        std::vector<uint8_t> keys, d4, d6;
        for (uint32_t blk = 0; blk < blocks; ++blk) {
            // Holds the decoded quaternions and is rebuilt for each block, so that a block can be
            // decoded from its key without the ones before it.
            std::vector<std::array<float, 4>> prev(c);
            for (uint32_t ch = 0; ch < c; ++ch) {
                const uint32_t f = std::min(blk * span, frames - 1);
                keyQuat(a.rotations.frames[f][ch], keys, prev[ch].data());
            }
            for (uint32_t j = 0; j < perBlock; ++j) {
                const uint32_t f = std::min(blk * span + j + 1, frames - 1);
                for (uint32_t ch = 0; ch < c; ++ch) {
                    const bool four = ch < q4;
                    const uint32_t top = four ? 15 : 63;
                    uint32_t n[4];
                    for (int k = 0; k < 4; ++k) {
                        const float want = a.rotations.frames[f][ch][k] - prev[ch][k];
                        const float q = std::round((want - offset[ch]) / scale[ch]);
                        n[k] = uint32_t(std::clamp(q, 0.0f, float(top)));
                        // Follows the decoder's sum, so the next frame's difference includes the
                        // error made here. The sum is not normalised in between.
                        prev[ch][k] += float(n[k]) * scale[ch] + offset[ch];
                    }
                    if (four) {
                        // The pair z, w comes first and then x, y: codes 1, 2, 3, 4 for x, y, z, w
                        // give the bytes 0x34 and 0x12.
                        d4.push_back(uint8_t((n[2] << 4) | n[3]));
                        d4.push_back(uint8_t((n[0] << 4) | n[1]));
                    } else {
                        // Three bytes hold x, y and z in their upper 6 bits, and w in the low
                        // pairs from the top down: w = 45 (binary 101101) is split into 2, 3 and
                        // 1.
                        d6.push_back(uint8_t((n[0] << 2) | (n[3] >> 4)));
                        d6.push_back(uint8_t((n[1] << 2) | ((n[3] >> 2) & 3)));
                        d6.push_back(uint8_t((n[2] << 2) | (n[3] & 3)));
                    }
                }
            }
        }
        // The deltas were gathered per frame for all channels; reorder into the two runs.
        std::vector<uint8_t> rest;
        // Six header words come first, then 2 code bytes per channel, 6 bytes per key, the 4-bit
        // run and the 6-bit run. The last word counts the 4-bit deltas, so a reader can find where
        // the 6-bit ones begin.
        append(rest, uint16_t(c));
        append(rest, uint16_t(blocks * c));
        append(rest, uint16_t(0));
        append(rest, uint16_t(o.shift));
        append(rest, uint16_t(q4));
        append(rest, uint16_t(blocks * perBlock * q4));
        rest.insert(rest.end(), reinterpret_cast<uint8_t*>(codes.data()),
                    reinterpret_cast<uint8_t*>(codes.data()) + codes.size());
        rest.insert(rest.end(), keys.begin(), keys.end());
        rest.insert(rest.end(), d4.begin(), d4.end());
        rest.insert(rest.end(), d6.begin(), d6.end());
        std::vector<uint16_t> dest = {0};
        dest.insert(dest.end(), a.rotations.destinations.begin(), a.rotations.destinations.end());
        rotAt = b.PtrBytes(dest, rest);
    }
    EboPlace floatAt{};
    const uint32_t cf = uint32_t(a.mirroredFloats.destinations.size());
    const uint32_t cu = uint32_t(a.floats.destinations.size());
    if (cf) vecAt = encodeFloats(b, a.mirroredFloats, frames, o.shift, &worstFloat);
    if (cu) floatAt = encodeFloats(b, a.floats, frames, o.shift, &worstFloat);
    std::vector<uint8_t> time = {uint8_t(a.looping ? 1 : 0), 0, 0, 0};
    const EboPlace timeAt = b.Add("QvglAnim::TimeData_0", time.data(), 4);
    QvglAnim::DeltaAnim d{};
    d.lastFrame = uint16_t(frames - 1);
    const EboPlace at = b.Add("QvglAnim::DeltaAnim_0", &d);
    b.Text(at, 0, QvglAnim::kDeltaAnimType);
    b.Pointer(at, 12, timeAt);
    // Only the sets that exist are linked; the others leave their pointer unset.
    if (c) b.Pointer(at, 16, rotAt, 4);
    if (cf) b.Pointer(at, 20, vecAt, 4);
    if (cu) b.Pointer(at, 24, floatAt, 4);
    b.Export("Anim", "QvglAnim::DeltaAnim_0", at);
    if (rotationStep) *rotationStep = worstRotation;
    if (floatStep) *floatStep = worstFloat;
    return b.Write(out);
}

// Reuses the delta record and the float encoder for morph weights. The string in field 0 marks it
// as a morph animation, and field 16, which holds rotations in a delta animation, points to the
// float set. The encoder reads frame 0, hence the refusal of 0 frames.
int WriteMorphAnim(const ChannelsDesc& weights, uint16_t frames, bool looping, uint16_t shift,
                   std::vector<uint8_t>* out, float* step) {
    if (frames == 0 || shift > 15 || weights.destinations.empty()) return QvglCore::kObjectDamaged;
    Builder b;
    float worst = 0.0f;
    const EboPlace set = encodeFloats(b, weights, frames, shift, &worst);
    std::vector<uint8_t> time = {uint8_t(looping ? 1 : 0), 0, 0, 0};
    const EboPlace timeAt = b.Add("QvglAnim::TimeData_0", time.data(), 4);
    QvglAnim::DeltaAnim d{};
    d.lastFrame = uint16_t(frames - 1);
    const EboPlace at = b.Add("QvglAnim::DeltaAnim_0", &d);
    b.Text(at, 0, QvglAnim::kMorphAnimType);
    b.Pointer(at, 12, timeAt);
    b.Pointer(at, 16, set, 4);
    b.Export("Anim", "QvglAnim::DeltaAnim_0", at);
    if (step) *step = worst;
    return b.Write(out);
}

int WriteAttributeAnim(const AttributeDesc& a, std::vector<uint8_t>* out) {
    Builder b;
    std::vector<uint8_t> list;
    // Group sizes come first, then the first members of all pairs, then all the second members.
    // Both lists must be walked in the same order, because the position alone links a pair.
    for (const auto& g : a.groups)
        append(list, uint16_t(g.size()));
    append(list, uint16_t(0));
    append(list, a.valueWord);
    for (const auto& g : a.groups)
        for (const auto& v : g)
            append(list, v.first);
    for (const auto& g : a.groups)
        for (const auto& v : g)
            append(list, v.second);
    const EboPlace listAt = b.Bytes(list);
    const uint32_t zero[2] = {0, 0};
    const EboPlace at = b.Add("QvglAnim::AttributeAnim_0", zero);
    b.Text(at, 0, QvglAnim::kAttributeAnimType);
    b.Pointer(at, 4, listAt, 4);
    b.Export("Anim", "QvglAnim::AttributeAnim_0", at);
    return b.Write(out);
}

// ---- Events and inverse kinematics ------------------------------------------------------------

namespace {
class BitWriter {
  public:
    // Appends the low n bits of v, highest first, and opens a new byte whenever the last one is
    // full. Put(5, 3) and then Put(1, 2) leave 10101000, or 0xA8. Higher bits of v are dropped.
    void Put(uint32_t v, uint32_t n) {
        for (uint32_t i = n; i-- > 0;) {
            if (bits_ % 8 == 0) bytes.push_back(0);
            if ((v >> i) & 1) bytes.back() |= uint8_t(0x80 >> (bits_ % 8));
            ++bits_;
        }
    }
    uint32_t Bits() const { return bits_; }
    std::vector<uint8_t> bytes;

  private:
    uint32_t bits_ = 0;
};
} // namespace

int WriteEventAnim(const EventAnimDesc& a, std::vector<uint8_t>* out) {
    Builder b;
    // One table entry per distinct event (with its widths).
    std::vector<const EventDesc*> entries;
    // Parameters are not compared, so events that differ only in them share an entry. The entries
    // point into the caller's description, which outlives them.
    auto indexOf = [&](const EventDesc& e) {
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i]->id == e.id && entries[i]->value == e.value &&
                entries[i]->kind == e.kind && entries[i]->widths == e.widths)
                return uint32_t(i);
        entries.push_back(&e);
        return uint32_t(entries.size() - 1);
    };
    // The first pass only collects entries, because the index width must be known before a bit is
    // packed. The second pass finds the same indices again.
    for (const auto& f : a.frames)
        for (const EventDesc& e : f)
            indexOf(e);
    uint32_t width = a.indexWidth;
    if (!width) {
        // Takes the smallest width that can hold the highest index, at least 1: five entries need
        // 3 bits. A width given by the caller is used as it is and must be large enough.
        width = 1;
        while ((1u << width) < entries.size())
            ++width;
    }
    BitWriter bits;
    std::vector<uint16_t> offsets;
    for (const auto& f : a.frames) {
        // Frame f's events run from offset f to offset f + 1, which is why one more is added after
        // the loop. A frame without events has two equal offsets. The offsets count bits in 16
        // bits, which limits the whole stream.
        offsets.push_back(uint16_t(bits.Bits()));
        for (const EventDesc& e : f) {
            bits.Put(indexOf(e), width);
            // Each parameter needs a width at the same index. The widths are not in the stream; a
            // reader takes them from the entry.
            for (size_t k = 0; k < e.parameters.size(); ++k)
                bits.Put(e.parameters[k], e.widths[k]);
        }
    }
    offsets.push_back(uint16_t(bits.Bits()));
    std::vector<uint8_t> data;
    append(data, uint16_t(entries.size()));
    append(data, uint16_t(width));
    append(data, uint16_t(offsets.size()));
    append(data, uint16_t(0));
    for (const EventDesc* e : entries) {
        append(data, e->value);
        // The kind takes the top 3 bits and the id the low 13: kind 2 with id 5 gives 16389.
        append(data, uint16_t((e->kind << 13) | (e->id & 0x1FFF)));
        uint32_t w = 0;
        // Five bits per width, so a width is at most 31 and six fit into the word. Widths 8 and 4
        // give 8 + 4 * 32 = 136.
        for (size_t k = 0; k < e->widths.size(); ++k)
            w |= uint32_t(e->widths[k] & 31) << (5 * k);
        append(data, w);
    }
    for (uint16_t o : offsets)
        append(data, o);
    data.insert(data.end(), bits.bytes.begin(), bits.bytes.end());
    std::vector<uint8_t> time = {uint8_t(a.looping ? 1 : 0), 0};
    append(time, uint16_t(a.keyTimes.size()));
    for (uint16_t t : a.keyTimes)
        append(time, t);
    const EboPlace timeAt = b.Add("QvglAnim::TimeData_0", time.data(), uint32_t(time.size()));
    const EboPlace dataAt = b.Bytes(data);
    QvglAnim::EventAnim e{};
    // Taken as given rather than from the number of frames, since key times may spread the keys
    // over a longer span.
    e.lastFrame = a.lastFrame;
    const EboPlace at = b.Add("QvglAnim::EventBitPackAnim_0", &e);
    b.Text(at, 0, QvglAnim::kEventAnimType);
    b.Pointer(at, 12, timeAt);
    b.Pointer(at, 16, dataAt, 4);
    b.Export("Anim", "QvglAnim::EventBitPackAnim_0", at);
    return b.Write(out);
}

int WriteBoneQuery(uint16_t referenceBone, const std::vector<uint16_t>& bones,
                   std::vector<uint8_t>* out) {
    Builder b;
    QvglAnim::BonePosQuery q{};
    q.referenceBone = referenceBone;
    q.boneCount = uint16_t(bones.size());
    const EboPlace at = b.Add("QvglAnim::BonePosQuery_0", &q);
    // An empty list leaves the pointer unset, with a count of 0.
    if (!bones.empty()) b.Pointer(at, 4, b.Array("i16", bones));
    b.Export("Query", "QvglAnim::BonePosQuery_0", at);
    return b.Write(out);
}

int WriteIk(const std::vector<IkChainDesc>& chains, std::vector<uint8_t>* out,
            const std::vector<IkAimDesc>& aims) {
    Builder b;
    std::vector<uint8_t> r;
    // The counts fill the first 8 bytes, and the header is padded to 16. Chains, aims and the
    // index bytes follow in this order.
    append(r, uint16_t(0));
    append(r, uint16_t(chains.size() + aims.size()));
    append(r, uint16_t(chains.size()));
    append(r, uint16_t(aims.size()));
    r.resize(16, 0);
    // The fourth number separates points (1) from directions (0), so that a translation moves only
    // the points.
    auto vec = [&r](const Vec3& v, float w) {
        for (float x : v)
            append(r, x);
        append(r, w);
    };
    for (const IkChainDesc& c : chains) {
        append(r, int16_t(0));
        append(r, c.upper);
        append(r, c.middle);
        append(r, c.end);
        // The end effector relative to the middle joint, split along and across the hinge.
        const float e[3] = {c.endOffset[0] + c.effector[0], c.endOffset[1] + c.effector[1],
                            c.endOffset[2] + c.effector[2]};
        // h is the part along the hinge, which must have unit length, and m2 the squared part
        // across it. For (3, 4, 2) and a hinge along z, h is 2 and m2 is 25.
        const float h = e[0] * c.hinge[0] + e[1] * c.hinge[1] + e[2] * c.hinge[2];
        const float m2 = e[0] * e[0] + e[1] * e[1] + e[2] * e[2] - h * h;
        const float a = c.upperLength;
        // The two terms of the law of cosines for the distance to the end effector, worked out
        // ahead of playback. With the numbers above and an upper length of 5 they are 54 and 50,
        // so the squared distance lies between 4 and 104.
        append(r, a * a + m2 + h * h);
        // Rounding can leave m2 slightly below 0 when the effector lies on the hinge axis; the
        // root of that would be NaN.
        append(r, 2.0f * a * std::sqrt(m2 > 0.0f ? m2 : 0.0f));
        for (float x : c.rest)
            append(r, x);
        vec(c.middleOffset, 1.0f);
        vec(c.reference, 0.0f);
        vec(c.hinge, 0.0f);
        vec(c.effector, 1.0f);
    }
    for (const IkAimDesc& a : aims) {
        append(r, int16_t(0));
        append(r, a.bone);
        append(r, a.b);
        append(r, a.e);
        r.resize(r.size() + 4, 0);
        vec(a.axis, 0.0f);
        vec(a.eye, 1.0f);
    }
    // One index byte per chain and then per aim, in record order. A byte limits the sum to 256.
    for (size_t i = 0; i < chains.size() + aims.size(); ++i)
        r.push_back(uint8_t(i));
    const EboPlace at = b.Bytes(r);
    b.Export("Ik", "QvglAnim::Ik_0", at, 4);
    return b.Write(out);
}

// ---- Evaluator templates ----------------------------------------------------------------------

namespace {

// A record laid out value by value, with the type description that links it.
class RecordLayout {
  public:
    // Each value is added to the bytes and to the type description in one call, which keeps the
    // two in step.
    void I16(uint16_t v) { Put(v, "i16", 2); }
    void I32(uint32_t v) { Put(v, "i32", 4); }
    // A pointer or string field: its offset (the value is filled by the writer).
    uint32_t Ptr() { return Field("ptr"); }
    uint32_t Text() { return Field("String"); }
    uint32_t Size() const { return uint32_t(bytes.size()); }
    void SetI16(uint32_t at, uint16_t v) { std::memcpy(bytes.data() + at, &v, 2); }
    // Overwrites a value already laid out, for numbers known only later. The type description
    // stays as it was.
    void SetI32(uint32_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); }
    // Two I16, one Ptr and two I32 calls give "i16 m0[2]; ptr m1[1]; i32 m2[2]; ".
    std::string Members() const {
        std::string m;
        for (size_t i = 0; i < runs_.size(); ++i)
            m += runs_[i].first + " m" + std::to_string(i) + "[" + std::to_string(counts_[i]) +
                 "]; ";
        return m;
    }
    std::vector<uint8_t> bytes;

  private:
    template <class T> void Put(T v, const char* kind, int) {
        append(bytes, v);
        Run(kind);
    }
    uint32_t Field(const char* kind) {
        const uint32_t at = Size();
        append(bytes, uint32_t(0));
        Run(kind);
        return at;
    }
    void Run(const std::string& kind) {
        // Equal neighbours merge into one array member. Pointers and strings stay single, so each
        // keeps a member of its own.
        if (!runs_.empty() && runs_.back().first == kind && kind != "ptr" && kind != "String") {
            ++counts_.back();
            return;
        }
        runs_.push_back({kind, 0});
        counts_.push_back(1);
    }
    std::vector<std::pair<std::string, int>> runs_;
    std::vector<int> counts_;
};

// A pointer or string field whose target has no place yet. The offset is remembered during layout
// and filled once the template record has been added.
struct PendingField {
    uint32_t offset;
    int kind; // 0 defaults pointer of node n, 1 string, 2 plugin pointer p
    size_t index;
    std::string text;
};

struct NodeInfo {
    const EvalTemplateDesc* desc;
    const QvglAnim::EvaluatorClass* cls;
    uint32_t length, instance;
};

// Lays out the template of t and its subtree; the instance size of t goes to *instance.
int layoutTemplate(const EvalTemplateDesc& t, RecordLayout& r, std::vector<NodeInfo>& nodes,
                   std::vector<PendingField>& fields, std::vector<const EvalPluginDesc*>& plugins,
                   uint32_t* instance) {
    // Works depth first: a node writes its own part, then its children's follow in the same
    // record. The shared lists grow in that order, and the pending fields refer to them by index.
    // An error ends the walk at once.
    QvglAnim::EvaluatorRegistry* registry = QvglAnim::GetEvaluatorRegistry();
    const QvglAnim::EvaluatorClass* cls = registry ? registry->Find(t.className.c_str()) : nullptr;
    if (!cls) return QvglCore::kUnknownType;
    const uint32_t inputs = uint32_t(cls->inputCount);
    // The node's own bytes: header, inputs and the larger of the declared state size and the given
    // state. The length is stored in 16 bits, hence the check.
    const uint32_t length = QvglAnim::kEvaluatorHeader + QvglAnim::kInputSize * inputs +
                            std::max<uint32_t>(t.stateSize, uint32_t(t.state.size()));
    if (length > 0xFFFF) return QvglCore::kObjectDamaged;
    // Rounds up to a multiple of 16, so that a node's instance data starts aligned behind the
    // previous one: 100 becomes 112.
    const uint32_t own = (length + 15) & ~15u;
    // The index is kept instead of a reference, because the recursion below may move the vector's
    // contents.
    const size_t node = nodes.size();
    nodes.push_back({&t, cls, length, 0});
    const uint32_t start = r.Size();
    r.I16(uint16_t(t.plugins.empty() ? 1 : 3));
    r.I16(uint16_t(t.children.size()));
    fields.push_back({r.Ptr(), 0, node, {}});
    r.I32(0);
    // The size includes the children and is not known yet; a zero holds the place until the end.
    const uint32_t sizeAt = r.Size();
    r.I32(0);
    r.I16(uint16_t(own));
    r.I16(uint16_t(length));
    r.I16(0);
    r.I16(0);
    r.I16(uint16_t(2 * inputs));
    r.I16(0);
    r.I16(0);
    r.I16(uint16_t(t.children.size()));
    for (uint32_t i = 0; i < inputs; ++i) {
        // Offsets of an input's two strings inside the instance, its type name at 0 and its name
        // at 4. The defaults records place them by the same sums.
        r.I16(uint16_t(QvglAnim::kEvaluatorHeader + QvglAnim::kInputSize * i));
        r.I16(uint16_t(QvglAnim::kEvaluatorHeader + QvglAnim::kInputSize * i + 4));
    }
    for (const EvalChildDesc& c : t.children)
        r.I16(c.slot);
    if (!t.plugins.empty()) {
        r.I32(uint32_t(t.plugins.size()));
        for (const EvalPluginDesc& p : t.plugins) {
            fields.push_back({r.Text(), 1, 0, p.animationType});
            // Takes the index before the push, so it names the plugin added on the next line.
            fields.push_back({r.Ptr(), 2, plugins.size(), {}});
            plugins.push_back(&p);
        }
    }
    uint32_t total = own;
    for (const EvalChildDesc& c : t.children) {
        uint32_t child = 0;
        const int res = layoutTemplate(c.templ, r, nodes, fields, plugins, &child);
        if (res != kOk) return res;
        total += child;
    }
    r.SetI32(sizeAt, total);
    nodes[node].instance = total;
    *instance = total;
    (void)start;
    return kOk;
}

} // namespace

// Runs in two stages: the tree is laid out into bytes and pending fields, then the records it
// refers to are added and the fields are pointed at them.
int WriteEvalTemplate(const EvalTemplateDesc& t, std::vector<uint8_t>* out) {
    Builder b;
    RecordLayout r;
    std::vector<NodeInfo> nodes;
    std::vector<PendingField> fields;
    std::vector<const EvalPluginDesc*> plugins;
    uint32_t instance = 0;
    int res = layoutTemplate(t, r, nodes, fields, plugins, &instance);
    if (res != kOk) return res;
    // The template record's type: its values in order, named by their layout.
    const std::string members = r.Members();
    // The name comes from a hash of the member list, so templates with different layouts normally
    // get types of their own and equal layouts share one.
    const std::string typeName =
        "QvglAnim::EvalTemplate_" + std::to_string(std::hash<std::string>()(members) & 0xFFFFFFF);
    res = QvglCore::GetTypeRegistry()->ParseTypesText((typeName + " { " + members + "}").c_str());
    if (res != kOk) return res;
    // Default contents of each node.
    std::vector<EboPlace> defaults;
    // Goes through the nodes in layout order, so that a pending field's index finds its node's
    // defaults.
    for (const NodeInfo& n : nodes) {
        const uint32_t inputs = uint32_t(n.cls->inputCount);
        const uint32_t state =
            n.length - QvglAnim::kEvaluatorHeader - QvglAnim::kInputSize * inputs;
        const std::string dt =
            "QvglAnim::EvalDefaults_" + std::to_string(inputs) + "_" + std::to_string(state);
        res = QvglCore::GetTypeRegistry()->ParseTypesText(
            (dt +
             " { i32 zero; i32 templ; ptr defaults; ptr accessor; ptr evaluate; i32 flags; "
             "ExternalVariable inputs[" +
             std::to_string(inputs) + "]; i8 state[" + std::to_string(state) + "]; }")
                .c_str());
        if (res != kOk) return res;
        std::vector<uint8_t> bytes(n.length, 0);
        // The state lies at the end, after the inputs. If it is shorter than the declared size,
        // the remainder stays zero.
        std::copy(n.desc->state.begin(), n.desc->state.end(), bytes.begin() + (n.length - state));
        const EboPlace d = b.Add(dt.c_str(), bytes.data());
        // Field 8 points back at the record itself.
        b.Pointer(d, 8, d);
        b.Import("QvglAnim::GetExternalVariable", "ptr", d, 12);
        // The evaluate function is bound by name when the object is linked: the class name
        // followed by "_Evaluate" must be exported by then.
        b.Import((n.cls->name.Text() + std::string("_Evaluate")).c_str(), "ptr", d, 16);
        for (uint32_t i = 0; i < inputs; ++i) {
            b.Text(d, QvglAnim::kEvaluatorHeader + QvglAnim::kInputSize * i,
                   n.cls->inputs[i].typeName.Text());
            b.Text(d, QvglAnim::kEvaluatorHeader + QvglAnim::kInputSize * i + 4,
                   n.cls->inputs[i].inputName.Text());
        }
        defaults.push_back(d);
    }
    // Plugins: {init data, class}.
    std::vector<EboPlace> pluginPlaces;
    for (const EvalPluginDesc* p : plugins) {
        const uint32_t zero[2] = {0, 0};
        const EboPlace at = b.Add("QvglAnim::EvalPlugin_0", zero);
        // Without init data the first field stays unset.
        if (!p->initData.empty()) b.Pointer(at, 0, b.Bytes(p->initData), 4);
        b.Import(p->pluginClass.c_str(), "QvglAnim::EvalPlugin_0", at, 4);
        pluginPlaces.push_back(at);
    }
    const EboPlace at = b.Add(typeName.c_str(), r.bytes.data());
    // The defaults and plugins have places by now, so the noted offsets can be filled.
    for (const PendingField& f : fields) {
        if (f.kind == 0) b.Pointer(at, f.offset, defaults[f.index]);
        if (f.kind == 1) b.Text(at, f.offset, f.text.c_str());
        if (f.kind == 2) b.Pointer(at, f.offset, pluginPlaces[f.index]);
    }
    // Exported under one fixed type name, so that importers need not know the generated one.
    b.Export("Template", "QvglAnim::EvalTemplate_0", at);
    return b.Write(out);
}

} // namespace Tools
