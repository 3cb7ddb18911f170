/*
 * Turns in-memory descriptions of animation sequences into the little-endian byte streams of an
 * animation bank and of its motion sources. The bank goes out in one pass: a header, the name and
 * text pools, the lookup table, shared motion entries, summaries, one variable-length record per
 * sequence, and last the sequence indices sorted by name. The writing helpers append to one shared
 * byte vector, so the order of the calls is the file layout. Checks run between the writes, and a
 * failed one abandons the build before the caller's output vector is replaced.
 */
#include "tools/lib/anim_bank_writer.h"

#include "anim/bank/bank_stream.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace anim_bank_writer_detail {

using namespace Animation::BankStream;

// Appends values low byte first, whatever the host's byte order; U16(0x1234) adds 34 and then 12.
// It holds a reference, so the vector must outlive it. U8 and U16 silently drop the higher bits,
// which is why the record code checks its counts before writing them.
struct Out {
    std::vector<uint8_t>& bytes;
    void U8(uint32_t v) { bytes.push_back(uint8_t(v)); }
    void U16(uint32_t v) {
        U8(v & 0xFF);
        U8((v >> 8) & 0xFF);
    }
    void U32(uint32_t v) {
        U16(v & 0xFFFF);
        U16(v >> 16);
    }
    // Copies the float's bit pattern through memcpy, so the value is stored exactly and no
    // aliasing rule is broken.
    void F32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, sizeof v);
        U32(v);
    }
    void Pad(size_t n) { bytes.insert(bytes.end(), n, 0); }
    // Zero-fills until the distance from start is a multiple of 4. The distance counts from start
    // and not from the beginning of the stream, because the unpadded name and text pools can leave
    // a record at any offset.
    void Align(size_t start) {
        while ((bytes.size() - start) % 4)
            U8(0);
    }
    // The name must not be longer than the field: the subtraction is unsigned and would wrap to a
    // huge padding. Callers run sourceName first.
    void Name(const std::string& name) {
        bytes.insert(bytes.end(), name.begin(), name.end());
        Pad(kSourceNameBytes - name.size());
    }
};

// Always returns false, so a check can report and leave in one statement; a null error just drops
// the message.
bool fail(std::string* error, const std::string& what) {
    if (error) *error = what;
    return false;
}

// The entry's length depends on its kind: 16 bytes shared by all kinds, then a 16-bit value and 2
// bytes of padding for a clip, the floats for a move group, and nothing for the rest.
void motionEntry(Out& o, const Tools::BankMotionEntry& e) {
    o.F32(e.exitFacing);
    o.U16(e.kind);
    o.U16(e.blendTime);
    o.U16(e.blendCurve);
    o.U16(e.exitFrame);
    o.U16(e.followIndex);
    o.U16(e.further);
    if (e.kind == kFollowOnClip) {
        o.U16(uint32_t(e.values[0]));
        o.Pad(2);
    } else if (e.kind == kFollowOnMoveGroup) {
        for (float v : e.values)
            o.F32(v);
    }
}

// Writes each tag at the fixed size its code has in tagBytes, a size that includes the 4 bytes of
// code and value. Missing field bytes become zeros: a 12-byte tag with 4 bytes of fields gets 4
// zeros. Too many fields are refused, since the padding count would otherwise wrap.
bool tags(Out& o, const std::vector<Tools::BankTag>& list, const std::string& owner,
          std::string* error) {
    for (const Tools::BankTag& t : list) {
        const uint32_t bytes = tagBytes(t.code);
        if (!bytes)
            return fail(error, owner + ": tag code " + std::to_string(t.code) + " has no layout");
        if (t.fields.size() > bytes - 4)
            return fail(error, owner + ": tag " + std::to_string(t.code) + " has too many fields");
        o.U16(t.code);
        o.U16(t.value);
        o.bytes.insert(o.bytes.end(), t.fields.begin(), t.fields.end());
        o.Pad(bytes - 4 - t.fields.size());
    }
    return true;
}

// A name that exactly fills the field is refused too, so at least one zero always ends it.
bool sourceName(const std::string& name, const std::string& owner, std::string* error) {
    if (name.size() < kSourceNameBytes) return true;
    return fail(error, owner + ": source name \"" + name + "\" is 32 characters or more");
}

// Writes one sequence: a head common to all types, its own motion entry, its tags, then a body
// chosen by type. On failure the bytes already appended stay in the stream, so the caller has to
// discard it.
bool record(Out& o, const Tools::BankSequence& s, uint32_t nameOffset, std::string* error) {
    const std::string& owner = s.name;
    if (s.type < TYPE_CLIP || s.type > TYPE_CAMERA_TRACK)
        return fail(error, owner + ": type " + std::to_string(s.type) + " is not 1 to 8");
    if (s.partKeys.size() != s.partMotionOffsets.size() || s.partKeys.size() > 0xFFFF)
        return fail(error, owner + ": part keys and motion offsets differ in number");
    if (s.tags.size() > 255) return fail(error, owner + ": more than 255 tags");
    const size_t start = o.bytes.size();
    o.U32(s.type);
    o.U32(nameOffset);
    o.U32(s.flags);
    o.U16(s.column);
    o.U16(uint32_t(s.partKeys.size()));
    o.U8(uint32_t(s.tags.size()));
    // The head is 17 bytes up to here, so 3 zeros bring it to 20. Passing start + 4 gives the same
    // result as start, as only the remainder by 4 counts.
    o.Align(start + 4);
    for (uint16_t k : s.partKeys)
        o.U16(k);
    for (uint16_t m : s.partMotionOffsets)
        o.U16(m);
    o.U16(s.motionIndex);
    // Keys and offsets take 4 bytes per part and the motion index 2 more, so this always adds 2
    // zeros; with 3 parts the motion entry begins at byte 36 of the record.
    o.Align(start + 20);
    motionEntry(o, s.own);
    if (!tags(o, s.tags, owner, error)) return false;
    switch (s.type) {
    case TYPE_CLIP: {
        if (s.segments.empty() || s.segments.size() > 255 || s.layers.size() > 255 ||
            s.markers.size() > 255)
            return fail(error, owner + ": a clip has 1 to 255 segments, at most 255 layers "
                                       "and markers");
        o.U8(uint32_t(s.segments.size()));
        o.U8(uint32_t(s.layers.size()));
        o.U8(uint32_t(s.markers.size()));
        o.Pad(1);
        for (const Tools::BankSegment& g : s.segments) {
            if (!sourceName(g.source, owner, error)) return false;
            o.Name(g.source);
            for (int16_t v : {g.start, g.entry, g.length, g.firstSource, g.lastSource, g.overlap})
                o.U16(uint16_t(v));
            o.U16(g.curve);
            o.F32(g.facingOffset);
            o.F32(g.rate);
            o.U16(g.flags);
        }
        for (const Tools::BankLayer& l : s.layers) {
            if (!sourceName(l.source, owner, error)) return false;
            o.Name(l.source);
            // The single group byte leaves the three 16-bit values and the float at odd distances
            // from the layer's name. The one byte of padding at the end rounds the part after the
            // name to 12 bytes.
            o.U8(l.group);
            for (int16_t v : {l.origin, l.first, l.end})
                o.U16(uint16_t(v));
            o.F32(l.rate);
            o.Pad(1);
        }
        // Markers differ in size, 16 bytes for kind 0 and 12 for kind 1, so where one begins
        // depends on the kinds before it.
        for (const Tools::BankMarker& m : s.markers) {
            o.U16(m.kind);
            if (m.kind == 0) {
                o.U16(m.v1);
                o.U16(m.v2);
                o.U16(m.v3);
                o.U32(m.w1);
                o.U32(m.w2);
            } else if (m.kind == 1) {
                o.U16(m.v1);
                o.U16(m.v2);
                o.U32(m.w1);
                o.Pad(2);
            } else {
                return fail(error, owner + ": marker kinds are 0 and 1");
            }
        }
        break;
    }
    case TYPE_BALL_TRACK: {
        if (s.ballEntries.size() > 255 || s.trackTags.size() > 255)
            return fail(error, owner + ": at most 255 ball entries and tags");
        o.U8(uint32_t(s.ballEntries.size()));
        o.U8(uint32_t(s.trackTags.size()));
        o.U16(s.clipIndex);
        for (const Tools::BankBallEntry& e : s.ballEntries) {
            o.U16(uint16_t(e.start));
            o.U16(uint16_t(e.end));
            for (float v : {e.distance, e.direction, e.height, e.spin})
                o.F32(v);
            o.U32(e.roll);
        }
        if (!tags(o, s.trackTags, owner, error)) return false;
        break;
    }
    case TYPE_GAIT_CYCLE: {
        if (s.gaitEntries.size() > 255) return fail(error, owner + ": at most 255 gait entries");
        o.U8(uint32_t(s.gaitEntries.size()));
        o.Pad(3);
        for (const Tools::BankGaitEntry& e : s.gaitEntries) {
            o.U16(e.clip);
            o.F32(e.phaseOffset);
            o.F32(e.speedKey);
            o.Pad(2);
        }
        break;
    }
    case TYPE_MOVE_GROUP: {
        // The limit is 254 and not 255 because the count byte below stores one more than the
        // number of entries.
        if (s.moveEntries.size() > 254) return fail(error, owner + ": at most 254 directions");
        for (uint32_t v : s.moveHeader)
            o.U32(v);
        // Eight entries are stored as 9, though only eight follow.
        o.U8(uint32_t(s.moveEntries.size() + 1));
        o.Pad(3);
        for (const Tools::BankMoveGroupEntry& e : s.moveEntries) {
            o.U16(e.cycle);
            o.F32(e.speedCap);
            for (int k = 0; k < 3; ++k) {
                o.F32(e.speeds[k]);
                o.F32(e.phases[k]);
            }
            o.Pad(2);
        }
        break;
    }
    case TYPE_CAMERA_TRACK: {
        // This count has 32 bits, so unlike the other bodies there is no limit to check.
        o.U32(uint32_t(s.cameraKeys.size()));
        o.U32(s.cameraA);
        o.U32(s.cameraB);
        for (const Tools::BankCameraKey& k : s.cameraKeys) {
            o.U16(k.frame);
            o.U16(k.value);
            o.U16(k.channel);
            o.U16(k.eventFlag);
            for (float v : {k.arriving, k.leaving, k.tangentArriving, k.tangentLeaving})
                o.F32(v);
        }
        break;
    }
    // The type was checked on entry, so only the types from 1 to 8 without a case of their own get
    // here; their body is a plain list of sequence members, 4 bytes each.
    default: {
        if (s.members.size() > 255) return fail(error, owner + ": at most 255 members");
        o.U8(uint32_t(s.members.size()));
        o.Pad(3);
        for (uint16_t m : s.members) {
            o.U16(m);
            o.Pad(2);
        }
        break;
    }
    }
    return true;
}

} // namespace anim_bank_writer_detail

namespace Tools {

// Appends to the tag's own field bytes and returns the tag, so calls can be chained in the order
// of its layout. Nothing is aligned here; any padding inside a layout has to be added by the
// caller.
BankTag& BankTag::U16(uint32_t v) {
    anim_bank_writer_detail::Out{fields}.U16(v);
    return *this;
}

BankTag& BankTag::U32(uint32_t v) {
    anim_bank_writer_detail::Out{fields}.U32(v);
    return *this;
}

BankTag& BankTag::F32(float v) {
    anim_bank_writer_detail::Out{fields}.F32(v);
    return *this;
}

// Returns where the text begins in the pool. In an empty pool "ab" gets offset 0 and the next text
// gets 3, after the closing zero. Equal texts are not shared: each call adds a new copy.
uint32_t BankDesc::AddText(const std::string& text) {
    const uint32_t offset = uint32_t(textPool.size());
    textPool += text;
    textPool.push_back('\0');
    return offset;
}

// Replaces *out only on success. The layout, when given, is reset once the first checks pass, so a
// record that fails leaves it partly filled.
bool buildAnimBank(const BankDesc& desc, std::vector<uint8_t>* out, BankLayout* layout,
                   std::string* error) {
    using namespace anim_bank_writer_detail;
    const size_t count = desc.sequences.size();
    // At most 65535 sequences keeps the highest index at 65534, so 0xFFFF in a summary can't be
    // mistaken for a real sequence.
    if (count > 0xFFFF) return fail(error, "more than 65535 sequences");
    if (!desc.lookup.empty() && desc.lookup.size() != size_t(desc.columns) * 9)
        return fail(error, "the lookup table is not 9 rows of the column count");
    if (!desc.textPool.empty() && desc.textPool.back() != '\0')
        return fail(error, "the text pool does not end in a zero");
    std::string names;
    std::vector<uint32_t> nameOffsets;
    for (const BankSequence& s : desc.sequences) {
        nameOffsets.push_back(uint32_t(names.size()));
        names += s.name;
        names.push_back('\0');
    }
    // Without a table from the caller one is derived, with a row for each type from 0 to 8 and -1
    // in the empty cells.
    std::vector<int32_t> lookup = desc.lookup;
    if (lookup.empty()) {
        lookup.assign(size_t(desc.columns) * 9, -1);
        for (size_t i = 0; i < count; ++i) {
            const BankSequence& s = desc.sequences[i];
            // With 10 columns, type 2 in column 3 lands in cell 23. The cell is used only after
            // type and column are found in range, and the first sequence to claim it keeps it; a
            // column past the table gets no cell.
            const size_t cell = size_t(s.type) * desc.columns + s.column;
            if (s.type <= 8 && s.column < desc.columns && lookup[cell] < 0)
                lookup[cell] = int32_t(i);
        }
    }
    BankLayout local;
    BankLayout& l = layout ? *layout : local;
    l = BankLayout();
    std::vector<uint8_t> bytes;
    Out o{bytes};
    o.U32(kMagic);
    o.U32(uint32_t(count));
    o.U32(desc.columns);
    o.U32(uint32_t(desc.motions.size()));
    o.U32(uint32_t(names.size()));
    o.U32(uint32_t(desc.textPool.size()));
    o.U32(0); // the room, written below
    l.names = bytes.size();
    bytes.insert(bytes.end(), names.begin(), names.end());
    l.texts = bytes.size();
    bytes.insert(bytes.end(), desc.textPool.begin(), desc.textPool.end());
    l.lookup = bytes.size();
    for (int32_t v : lookup)
        o.U32(uint32_t(v));
    l.motions = bytes.size();
    for (const BankMotionEntry& e : desc.motions)
        motionEntry(o, e);
    l.summaries = bytes.size();
    for (size_t i = 0; i < count; ++i) {
        const BankSummary& m = desc.sequences[i].summary;
        // A sequence without a chain is written as a chain of one: no next, and itself as the
        // head.
        const bool chain = desc.sequences[i].chainSet;
        o.U16(uint32_t(i));
        o.U16(chain ? m.next : 0xFFFF);
        o.U16(chain ? m.head : uint32_t(i));
        for (float v : {m.x, m.y, m.z, m.facing})
            o.F32(v);
        o.Pad(2);
    }
    for (size_t i = 0; i < count; ++i) {
        l.records.push_back(bytes.size());
        if (!record(o, desc.sequences[i], nameOffsets[i], error)) return false;
    }
    l.nameOrder = bytes.size();
    std::vector<uint32_t> order(count);
    std::iota(order.begin(), order.end(), 0u);
    // Sorts indices and leaves the records in place. The comparison is by byte value, and the
    // stable sort keeps sequences of equal name in bank order.
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return std::strcmp(desc.sequences[a].name.c_str(), desc.sequences[b].name.c_str()) < 0;
    });
    for (uint32_t i : order)
        o.U32(i);
    // The room of the record regions as the stream holds them.
    const uint32_t room = uint32_t(l.nameOrder - l.motions);
    // The room covers motions, summaries and records, so it is known only now. It goes into the
    // seventh header word, after six words of 4 bytes, low byte first like the rest.
    for (int i = 0; i < 4; ++i)
        bytes[24 + i] = uint8_t(room >> (8 * i));
    *out = std::move(bytes);
    return true;
}

void buildMotionSources(const std::vector<Animation::MotionCurve>& curves,
                        std::vector<uint8_t>* out) {
    using namespace anim_bank_writer_detail;
    std::vector<uint8_t> bytes;
    Out o{bytes};
    o.U32(Animation::MotionStream::kMagic);
    o.U32(uint32_t(curves.size()));
    for (const Animation::MotionCurve& c : curves) {
        // Stops one short of the array, so a name that fills it is cut and the fixed-size field
        // still ends in a zero.
        const size_t n = strnlen(c.name, sizeof c.name - 1);
        bytes.insert(bytes.end(), c.name, c.name + n);
        o.Pad(sizeof c.name - n);
        for (float v : {c.length, c.speed, c.turn, c.direction})
            o.F32(v);
    }
    *out = std::move(bytes);
}

} // namespace Tools
