/*
 * Turns a serialized animation bank into one block of memory holding its pools, tables and
 * sequence objects, and answers lookups in it by index, name, or row and column.
 * SequenceBank::Load makes two passes with one Reader: scanStream checks the structure and adds up
 * the room, then BankBuilder checks the values and fills a block of that size. Values that depend
 * on other sequences are computed afterwards. A bank needs its number from SequenceBankList before
 * the build, because the number is written into sequence ids and follow-on records. The list, the
 * number counter and the context pointer are globals shared by the banks.
 */
#include "anim/bank/sequence_bank.h"

#include "anim/bank/bank_stream.h"
#include "anim/bank/sequence.h"
#include "anim/motion/motion_source.h"
#include "platform/mem/mem.h"
#include "system/alloc_tagged.h"
#include "system/hash_table.h"

#include <cstring>
#include <new>

namespace sequence_bank_detail {

using namespace Animation::BankStream;

// One pointer serves every bank: each successful load overwrites it, and a failed load leaves the
// earlier one in place.
void* gContext = nullptr;

// Only the first gListCount slots are valid. Lookup and removal go by the number, not by the
// pointer.
struct ListEntry {
    int32_t number;
    Animation::SequenceBank* bank;
};
ListEntry gList[Animation::SequenceBankList::kCapacity] = {};
int gListCount = 0;
// Grows with each bank added and is not wound back when one is removed, so until Reset() an id
// kept from a destroyed bank finds no bank rather than a newer one.
int32_t gNextNumber = 0;

// Rounds up to a multiple of 8: 13 gives 16, and 16 stays 16. Both passes round with it, and their
// sums agree only as long as they do so at the same places.
constexpr uint64_t r8(uint64_t n) {
    return (n + 7) & ~uint64_t(7);
}

// Bounded reads from the stream: a read past the end reads 0 and marks the reader failed.
struct Reader {
    const uint8_t* data;
    size_t size;
    // Stays at or below size, which is why size - pos in Need() and Left() cannot wrap.
    size_t pos = 0;
    bool ok = true;

    // Failure is sticky: after one short read every later one fails too and pos stops moving.
    // Callers can therefore do a run of reads and test ok once at the end, as long as they do not
    // act on the values before that.
    bool Need(uint64_t n) {
        if (!ok || n > size - pos) ok = false;
        return ok;
    }
    const uint8_t* Bytes(uint64_t n) {
        if (!Need(n)) return nullptr;
        const uint8_t* p = data + pos;
        pos += size_t(n);
        return p;
    }
    void Skip(uint64_t n) { Bytes(n); }
    uint8_t U8() {
        const uint8_t* p = Bytes(1);
        return p ? *p : 0;
    }
    uint16_t U16() {
        const uint8_t* p = Bytes(2);
        return p ? le16(p) : 0;
    }
    // Leaves pos where it is, for records whose length depends on their leading code: the caller
    // picks the length, then reads or skips the record from its first byte.
    uint16_t PeekU16() {
        if (!Need(2)) return 0;
        return le16(data + pos);
    }
    uint32_t U32() {
        const uint8_t* p = Bytes(4);
        return p ? le32(p) : 0;
    }
    float F32() { return bitsToFloat(U32()); }
    // Skips to the next multiple of 4 bytes from the record's start.
    void Align(size_t start) {
        // Alignment counts from start, not from the stream's beginning, since the name and text
        // pools can have any length. A record at 100 whose first 17 bytes are read is at 117;
        // Align(104) finds 13 & 3 = 1 and skips 3, to 120.
        const size_t r = (pos - start) & 3;
        if (r) Skip(4 - r);
    }
    uint64_t Left() const { return size - pos; }
};

struct Header {
    uint32_t count, columns, motions, names, texts, room;
};

// Must choose the same class as BankBuilder::Make for each type: the room is reserved from this
// size and the object is then constructed in it. Types without a case of their own are groups in
// both places.
uint64_t objectBytes(uint32_t type) {
    using namespace Animation;
    switch (type) {
    case TYPE_CLIP:
        return sizeof(ClipSequence);
    case TYPE_BALL_TRACK:
        return sizeof(BallTrackSequence);
    case TYPE_GAIT_CYCLE:
        return sizeof(GaitCycleSequence);
    case TYPE_MOVE_GROUP:
        return sizeof(MoveGroupSequence);
    case TYPE_CAMERA_TRACK:
        return sizeof(CameraTrackSequence);
    default:
        return sizeof(GroupSequence);
    }
}

// The first 4 stream bytes, code and value, become fields of the SequenceTag header, so only the
// rest is stored behind it. With the 8-byte header, a 12-byte stream tag takes 8 + 12 - 4 = 16
// bytes.
uint64_t tagRoom(uint32_t streamBytes) {
    return r8(sizeof(Animation::SequenceTag) + streamBytes - 4);
}

// The first pass: walks every record with bounds checks and adds up the room that the records
// take in the block. Returns the error (BANK_OK) with the reader at the failing record.
struct Scanner {
    Reader& r;
    uint64_t room = 0;
    // Where the piece being examined starts. It becomes the reported error offset, so it is moved
    // on before each record, tag and type-specific part.
    size_t at = 0;

    int Fail(int error) {
        at = r.pos;
        return error;
    }
    int Truncated() { return Animation::BANK_TRUNCATED; }

    // Tags carry no length of their own; it follows from the code. An unknown code therefore ends
    // the scan, as there is no telling where the next tag would begin.
    int Tags(uint32_t count) {
        room += r8(uint64_t(count) * 4);
        for (uint32_t i = 0; i < count; ++i) {
            at = r.pos;
            const uint16_t code = r.PeekU16();
            if (!r.ok) return Animation::BANK_TRUNCATED;
            const uint32_t bytes = tagBytes(code);
            if (!bytes) return Animation::BANK_BAD_TAG;
            r.Skip(bytes);
            if (!r.ok) return Animation::BANK_TRUNCATED;
            room += tagRoom(bytes);
        }
        return Animation::BANK_OK;
    }

    // Skips the facing, reads the kind, then skips five 16-bit fields and whatever follow-on data
    // the kind brings. Only the follow-on's room is added here: an own entry lies inside its
    // sequence object, and scanStream adds the room of the bank's table entries.
    int MotionEntry() {
        r.Skip(4);
        const uint16_t kind = r.U16();
        r.Skip(10 + followOnBytes(kind));
        if (followOnBytes(kind)) room += r8(sizeof(Animation::FollowOnRecord));
        return r.ok ? Animation::BANK_OK : Animation::BANK_TRUNCATED;
    }

    // Has to advance and add up exactly as BankBuilder::Record reads and takes. A change to the
    // layout of a record must be made in both, or the builder runs out of room or reads from the
    // wrong place.
    int Record() {
        using namespace Animation;
        at = r.pos;
        const size_t start = r.pos;
        const uint32_t type = r.U32();
        r.Skip(10);
        const uint16_t parts = r.U16();
        const uint8_t tags = r.U8();
        r.Align(start + 4);
        if (!r.ok) return BANK_TRUNCATED;
        if (type < TYPE_CLIP || type > TYPE_CAMERA_TRACK) return BANK_BAD_TYPE;
        r.Skip(uint64_t(parts) * 4 + 2);
        r.Align(start + 20);
        room += r8(objectBytes(type)) + r8(uint64_t(parts) * 4);
        if (int e = MotionEntry()) return e;
        if (int e = Tags(tags)) return e;
        at = r.pos;
        switch (type) {
        case TYPE_CLIP: {
            const uint8_t a = r.U8(), b = r.U8(), p = r.U8();
            r.Skip(1 + uint64_t(a) * kSegmentBytes + uint64_t(b) * kLayerBytes);
            if (!r.ok) return BANK_TRUNCATED;
            // A clip without segments is refused because the clip's timing is taken from its last
            // segment.
            if (a == 0) return BANK_BAD_COUNT;
            for (int i = 0; i < p; ++i)
                r.Skip(markerBytes(r.PeekU16()));
            room += r8(a * sizeof(KeySegment)) + r8(b * sizeof(OverlayLayer)) +
                    r8(p * sizeof(ClipMarker));
            break;
        }
        case TYPE_BALL_TRACK: {
            const uint8_t a = r.U8(), b = r.U8();
            r.Skip(2 + uint64_t(a) * kBallTrackEntryBytes);
            if (!r.ok) return BANK_TRUNCATED;
            room += r8(a * sizeof(BallTrackEntry));
            if (int e = Tags(b)) return e;
            break;
        }
        case TYPE_GAIT_CYCLE: {
            const uint8_t n = r.U8();
            r.Skip(3 + uint64_t(n) * kGaitEntryBytes);
            room += r8(n * sizeof(GaitEntry));
            break;
        }
        case TYPE_MOVE_GROUP: {
            r.Skip(12);
            const uint8_t n = r.U8();
            r.Skip(3);
            if (!r.ok) return BANK_TRUNCATED;
            // The count includes the wrap-around entry, which the stream does not hold. Zero would
            // make n - 1 negative, and a huge skip once converted to unsigned.
            if (n == 0) return BANK_BAD_COUNT;
            r.Skip(uint64_t(n - 1) * kMoveGroupEntryBytes);
            room += r8(n * sizeof(MoveGroupEntry)); // with the wrap-around entry
            break;
        }
        case TYPE_CAMERA_TRACK: {
            const uint32_t n = r.U32();
            r.Skip(8);
            if (!r.ok) return BANK_TRUNCATED;
            // Dividing what is left, rather than multiplying the count, bounds this 32-bit count
            // by the real stream size before it is used for room.
            if (n > r.Left() / kCameraKeyBytes) return BANK_BAD_COUNT;
            r.Skip(uint64_t(n) * kCameraKeyBytes);
            room += r8(uint64_t(n) * sizeof(CameraKey));
            break;
        }
        default: { // groups
            const uint8_t n = r.U8();
            r.Skip(3 + uint64_t(n) * 4);
            room += r8(uint64_t(n) * 2);
            break;
        }
        }
        return r.ok ? BANK_OK : BANK_TRUNCATED;
    }
};

// Reads and checks the header and the fixed regions' sizes; the room of the fixed regions.
int scanStream(Reader& r, Header* h, uint64_t* room, size_t* at) {
    using namespace Animation;
    *at = 0;
    if (r.size < kHeaderBytes) return BANK_TRUNCATED;
    // The first word says nothing: writers put what they like there. The stream is recognised by
    // its structure, which the walk below checks record by record.
    r.Skip(4);
    h->count = r.U32();
    h->columns = r.U32();
    h->motions = r.U32();
    h->names = r.U32();
    h->texts = r.U32();
    h->room = r.U32();
    // Sequence indices are 16 bits wide, in ids as well as in records. With at most 0xFFFF
    // sequences the highest index is 0xFFFE, which keeps 0xFFFF free to mean no member or end of
    // chain.
    if (h->count > 0xFFFF) {
        *at = 4;
        return BANK_BAD_COUNT;
    }
    *at = r.pos;
    const uint8_t* names = r.Bytes(h->names);
    if (!r.ok) return BANK_TRUNCATED;
    // A zero as the pool's last byte means that a string starting at any offset inside the pool
    // ends inside it. The builder then only has to compare name offsets with the pool size.
    if (h->names && names[h->names - 1] != 0) return BANK_BAD_OFFSET;
    *at = r.pos;
    const uint8_t* texts = r.Bytes(h->texts);
    if (!r.ok) return BANK_TRUNCATED;
    if (h->texts && texts[h->texts - 1] != 0) return BANK_BAD_OFFSET;
    *at = r.pos;
    r.Skip(uint64_t(h->columns) * 36);
    if (!r.ok) return BANK_TRUNCATED;
    // Refuses impossible counts before the loops below run on them.
    if (h->motions > r.Left() / kMotionEntryBytes) return BANK_BAD_COUNT;
    if (h->count > r.Left() / kSummaryBytes) return BANK_BAD_COUNT;
    Scanner s{r};
    for (uint32_t i = 0; i < h->motions; ++i) {
        s.at = r.pos;
        if (int e = s.MotionEntry()) {
            *at = s.at;
            return e;
        }
    }
    *at = r.pos;
    r.Skip(uint64_t(h->count) * kSummaryBytes);
    if (!r.ok) return BANK_TRUNCATED;
    for (uint32_t j = 0; j < h->count; ++j) {
        if (int e = s.Record()) {
            *at = s.at;
            return e;
        }
    }
    *at = r.pos;
    r.Skip(uint64_t(h->count) * 4);
    if (!r.ok) return BANK_TRUNCATED;
    // Pools, then the tables in the order the builder places them.
    uint64_t total = r8(uint64_t(h->names) + h->texts + 8);
    total += r8(uint64_t(h->columns) * 36) + r8(uint64_t(h->motions) * 4);
    total += uint64_t(h->motions) * r8(sizeof(Animation::MotionEntry));
    total += r8(uint64_t(h->count) * sizeof(Animation::SequenceSummary));
    // One table of sequence offsets and one of names in sorted order. The second is counted for
    // small banks too, although NameIndex() takes it only above 1024 sequences; the rest then
    // stays unused.
    total += 2 * r8(uint64_t(h->count) * 4);
    *room = total + s.room;
    return BANK_OK;
}

} // namespace sequence_bank_detail

namespace Animation {

// The second pass: places every table and record in the block. The first pass has checked the
// structure; this one checks the values (offsets, indices, names).
struct BankBuilder {
    using Reader = sequence_bank_detail::Reader;
    SequenceBank* bank;
    SequenceBank::Content& c;
    Reader& r;
    const sequence_bank_detail::Header& h;
    // Next free byte of the block. It stays a multiple of 8 and at or below capacity, so capacity
    // - cursor in Take() cannot wrap.
    uint32_t cursor;
    uint32_t capacity;
    int error = BANK_OK;
    size_t at = 0;

    // Hands out the next bytes of the block as an offset, or 0 after recording the error. The
    // pools and their 8 extra bytes are placed first, so no successful call returns 0. A request
    // for 0 bytes succeeds without moving the cursor, and an empty list then shares its offset
    // with whatever is placed next.
    uint32_t Take(uint64_t bytes) {
        bytes = sequence_bank_detail::r8(bytes);
        if (bytes > capacity - cursor) {
            Fail(BANK_NO_MEMORY);
            return 0;
        }
        const uint32_t offset = cursor;
        cursor += uint32_t(bytes);
        return offset;
    }
    template <class T> T* Ptr(uint32_t offset) { return reinterpret_cast<T*>(c.block + offset); }
    // Keeps the first error and the reader's position at that moment; later ones are ignored.
    // Callers that have already read the bad value move r.pos back first, so that the reported
    // offset points at it.
    bool Fail(int e) {
        if (error == BANK_OK) {
            error = e;
            at = r.pos;
        }
        return false;
    }
    bool Ok() {
        if (!r.ok) Fail(BANK_TRUNCATED);
        return error == BANK_OK;
    }

    // The fields come in stream order, which differs from the struct's. A follow-on record is
    // placed right after the space of the entry or object that owns it, and takes the bank's
    // number, so that number must be assigned before the build.
    void MotionEntryAt(MotionEntry* e) {
        e->exitFacing = r.F32();
        e->kind = r.U16();
        e->blendTime = r.U16();
        e->blendCurve = r.U16();
        e->exitFrame = r.U16();
        e->followIndex = r.U16();
        e->further = r.U16();
        e->followOn = 0;
        if (!BankStream::followOnBytes(e->kind)) return;
        e->followOn = Take(sizeof(FollowOnRecord));
        if (!e->followOn) return;
        FollowOnRecord* f = Ptr<FollowOnRecord>(e->followOn);
        f->kind = e->kind;
        f->index = e->followIndex;
        f->bank = bank->Number();
        if (e->kind == BankStream::kFollowOnClip) {
            f->values[0] = float(r.U16());
            r.Skip(2);
        } else {
            for (float& v : f->values)
                v = r.F32();
        }
    }

    // Offsets of the tags in a u32 array; 0 on failure.
    uint32_t Tags(uint32_t count) {
        const uint32_t list = Take(uint64_t(count) * 4);
        for (uint32_t i = 0; i < count && Ok(); ++i) {
            const uint16_t code = r.PeekU16();
            const uint32_t bytes = BankStream::tagBytes(code);
            const uint8_t* p = r.Bytes(bytes);
            const uint32_t offset = Take(sizeof(SequenceTag) + bytes - 4);
            if (!p || !Ok()) break;
            // For a tag with text, the word after the value is an offset into the text pool. That
            // pool ends in a zero byte, so an offset below its size is enough for a terminated
            // string.
            if (BankStream::tagHasText(code) && BankStream::le32(p + 4) >= h.texts) {
                r.pos -= bytes;
                Fail(BANK_BAD_OFFSET);
                break;
            }
            SequenceTag* tag = Ptr<SequenceTag>(offset);
            tag->code = code;
            tag->value = BankStream::le16(p + 2);
            tag->layout = BankStream::kTagLayout[code];
            tag->bytes = uint8_t(bytes);
            std::memcpy(tag + 1, p + 4, bytes - 4);
            Ptr<uint32_t>(list)[i] = offset;
        }
        return list;
    }

    // The stream's name field may fill all its bytes without a terminator. The buffer is one byte
    // longer and zeroed, so FindModel gets a terminated string either way.
    void Name(uint32_t* source, uint32_t* rootTrack) {
        const uint8_t* p = r.Bytes(BankStream::kSourceNameBytes);
        char name[BankStream::kSourceNameBytes + 1] = {};
        if (p) std::memcpy(name, p, BankStream::kSourceNameBytes);
        FindModel(name, source, rootTrack);
    }

    void Clip(ClipSequence* s) {
        s->segmentCount_ = r.U8();
        s->layerCount_ = r.U8();
        s->markerCount_ = r.U8();
        r.Skip(1);
        s->segments_ = Take(s->segmentCount_ * sizeof(KeySegment));
        s->layers_ = Take(s->layerCount_ * sizeof(OverlayLayer));
        s->markers_ = Take(s->markerCount_ * sizeof(ClipMarker));
        if (!Ok()) return;
        for (int i = 0; i < s->segmentCount_; ++i) {
            KeySegment& g = Ptr<KeySegment>(s->segments_)[i];
            Name(&g.source, &g.rootTrack);
            g.start = int16_t(r.U16());
            g.entry = int16_t(r.U16());
            g.length = int16_t(r.U16());
            g.firstSource = int16_t(r.U16());
            g.lastSource = int16_t(r.U16());
            g.overlap = int16_t(r.U16());
            g.curve = r.U16();
            g.facingOffset = r.F32();
            g.rate = r.F32();
            g.flags = r.U16();
        }
        for (int i = 0; i < s->layerCount_; ++i) {
            OverlayLayer& l = Ptr<OverlayLayer>(s->layers_)[i];
            Name(&l.source, &l.rootTrack);
            l.group = r.U8();
            l.origin = int16_t(r.U16());
            l.first = int16_t(r.U16());
            l.end = int16_t(r.U16());
            l.rate = r.F32();
            r.Skip(1);
        }
        // Each kind must consume the length the scan skipped for it: 2 + 3 * 2 + 2 * 4 = 16 bytes
        // for kind 0, and 2 + 2 * 2 + 4 + 2 = 12 for kind 1.
        for (int i = 0; i < s->markerCount_; ++i) {
            ClipMarker& m = Ptr<ClipMarker>(s->markers_)[i];
            m.kind = r.PeekU16();
            if (m.kind == 0) {
                r.Skip(2);
                m.v1 = r.U16();
                m.v2 = r.U16();
                m.v3 = r.U16();
                m.w1 = r.U32();
                m.w2 = r.U32();
            } else if (m.kind == 1) {
                r.Skip(2);
                m.v1 = r.U16();
                m.v2 = r.U16();
                m.w1 = r.U32();
                r.Skip(2);
            }
        }
    }

    void BallTrack(BallTrackSequence* s) {
        s->entryCount_ = r.U8();
        s->trackTagCount_ = r.U8();
        s->clipIndex_ = r.U16();
        s->entries_ = Take(s->entryCount_ * sizeof(BallTrackEntry));
        if (!Ok()) return;
        for (int i = 0; i < s->entryCount_; ++i) {
            BallTrackEntry& e = Ptr<BallTrackEntry>(s->entries_)[i];
            e.start = int16_t(r.U16());
            e.end = int16_t(r.U16());
            e.distance = r.F32();
            e.direction = r.F32();
            e.height = r.F32();
            e.spin = r.F32();
            // The stream holds a signed word; zero and negative values both mean no roll.
            e.roll = int32_t(r.U32()) > 0;
        }
        s->trackTags_ = Tags(s->trackTagCount_);
    }

    void Group(GroupSequence* s, uint32_t self) {
        s->memberCount_ = r.U8();
        r.Skip(3);
        s->members_ = Take(s->memberCount_ * 2u);
        if (!Ok()) return;
        // As members come before their group, following members from group to group cannot run in
        // a circle. In the group at index 5, a member 4 is kept, while 5 or 9 becomes 0xFFFF.
        for (int i = 0; i < s->memberCount_; ++i) {
            const uint16_t index = r.U16();
            r.Skip(2);
            // Members are sequences read before the group; any other index is no member.
            Ptr<uint16_t>(s->members_)[i] = index < self ? index : 0xFFFF;
        }
    }

    void Gait(GaitCycleSequence* s) {
        s->entryCount_ = r.U8();
        r.Skip(3);
        s->entries_ = Take(s->entryCount_ * sizeof(GaitEntry));
        if (!Ok()) return;
        for (int i = 0; i < s->entryCount_; ++i) {
            GaitEntry& e = Ptr<GaitEntry>(s->entries_)[i];
            // The stream gives only the clip index, phase offset and speed key. The other fields
            // stay 0 until the load-time pass.
            e = {};
            e.clipIndex = r.U16();
            e.phaseOffset = r.F32();
            e.speedKey = r.F32();
            r.Skip(2);
        }
    }

    void MoveGroup(MoveGroupSequence* s) {
        for (uint32_t& v : s->header_)
            v = r.U32();
        s->entryCount_ = r.U8();
        r.Skip(3);
        // Entries in the stream. Room is taken for one more, and that last slot stays zeroed here
        // until the load-time pass, which needs the finished gait cycles. The scan has refused a
        // count of 0, so n is at least 0.
        const int n = s->entryCount_ - 1;
        s->entries_ = Take((n + 1) * sizeof(MoveGroupEntry));
        if (!Ok()) return;
        for (int i = 0; i < n; ++i) {
            MoveGroupEntry& e = Ptr<MoveGroupEntry>(s->entries_)[i];
            e = {};
            e.cycleIndex = r.U16();
            e.speedCap = r.F32();
            for (int k = 0; k < 3; ++k) {
                e.speeds[k] = r.F32();
                e.phases[k] = r.F32();
            }
            r.Skip(2);
        }
    }

    void Camera(CameraTrackSequence* s) {
        s->keyCount_ = r.U32();
        s->a_ = r.U32();
        s->b_ = r.U32();
        s->keys_ = Take(uint64_t(s->keyCount_) * sizeof(CameraKey));
        if (!Ok()) return;
        for (uint32_t i = 0; i < s->keyCount_; ++i) {
            CameraKey& k = Ptr<CameraKey>(s->keys_)[i];
            k.frame = r.U16();
            k.value = r.U16();
            k.channel = r.U16();
            k.eventFlag = r.U16();
            k.arriving = r.F32();
            k.leaving = r.F32();
            k.tangentArriving = r.F32();
            k.tangentLeaving = r.F32();
        }
    }

    // Constructs in place inside the block, so the object must not be deleted: ReleaseContent()
    // calls its destructor and frees the block as a whole.
    Sequence* Make(uint32_t type, uint32_t offset) {
        void* at = c.block + offset;
        switch (type) {
        case BankStream::TYPE_CLIP:
            return new (at) ClipSequence();
        case BankStream::TYPE_BALL_TRACK:
            return new (at) BallTrackSequence();
        case BankStream::TYPE_GAIT_CYCLE:
            return new (at) GaitCycleSequence();
        case BankStream::TYPE_MOVE_GROUP:
            return new (at) MoveGroupSequence();
        case BankStream::TYPE_CAMERA_TRACK:
            return new (at) CameraTrackSequence();
        default:
            return new (at) GroupSequence(type);
        }
    }

    // One sequence record; its offset in the block, 0 on failure.
    uint32_t Record(uint32_t j) {
        // The fixed fields are read into locals first because the object is constructed only after
        // the name offset has been checked and its space taken.
        at = r.pos;
        const size_t start = r.pos;
        const uint32_t type = r.U32();
        const uint32_t name = r.U32();
        const uint32_t flags = r.U32();
        const uint16_t column = r.U16();
        const uint16_t parts = r.U16();
        const uint8_t tags = r.U8();
        r.Align(start + 4);
        if (name >= h.names) {
            // The name offset is the record's second word, so the reported position is set back to
            // it.
            r.pos = start + 4;
            Fail(BANK_BAD_OFFSET);
            return 0;
        }
        const uint32_t offset = Take(sequence_bank_detail::objectBytes(type));
        if (!Ok()) return 0;
        Sequence* s = Make(type, offset);
        s->bank_ = bank;
        s->name_ = name;
        // Bank number in the upper half, index in the lower: sequence 5 of bank 2 is 0x00020005.
        // SequenceBankList::FindSequence takes it apart again.
        s->id_ = uint32_t(bank->Number()) << 16 | j;
        s->flags_ = flags;
        s->column_ = column;
        s->partCount_ = parts;
        s->parts_ = Take(uint64_t(parts) * 4);
        if (!Ok()) return 0;
        // One array holds all the part keys and then all the motion offsets, so with 3 parts the
        // motion offset of part 1 is at position 3 + 1 = 4.
        uint16_t* keys = Ptr<uint16_t>(s->parts_);
        for (uint32_t i = 0; i < uint32_t(parts) * 2; ++i)
            keys[i] = r.U16();
        s->motionIndex_ = r.U16();
        r.Align(start + 20);
        MotionEntryAt(&s->own_);
        s->tagCount_ = tags;
        s->tags_ = Tags(tags);
        if (!Ok()) return 0;
        switch (type) {
        case BankStream::TYPE_CLIP:
            Clip(static_cast<ClipSequence*>(s));
            break;
        case BankStream::TYPE_BALL_TRACK:
            BallTrack(static_cast<BallTrackSequence*>(s));
            break;
        case BankStream::TYPE_GAIT_CYCLE:
            Gait(static_cast<GaitCycleSequence*>(s));
            break;
        case BankStream::TYPE_MOVE_GROUP:
            MoveGroup(static_cast<MoveGroupSequence*>(s));
            break;
        case BankStream::TYPE_CAMERA_TRACK:
            Camera(static_cast<CameraTrackSequence*>(s));
            break;
        default:
            Group(static_cast<GroupSequence*>(s), j);
            break;
        }
        return Ok() ? offset : 0;
    }

    // Starts over after the header and places the parts in stream order: pools, lookup table,
    // motion entries, summaries, sequences, name index. The loops stop at the first error, and the
    // caller then releases what has been built.
    bool Build() {
        const uint32_t C = h.count, N = h.columns, M = h.motions;
        c.count = int32_t(C);
        c.columns = int32_t(N);
        c.motionCount = int32_t(M);
        c.nameBytes = h.names;
        c.textBytes = h.texts;
        c.textPool = h.names;
        r.pos = BankStream::kHeaderBytes;
        std::memcpy(c.block, r.Bytes(h.names), h.names);
        if (h.texts) std::memcpy(c.block + h.names, r.Bytes(h.texts), h.texts);
        // The 8 extra bytes keep the cursor above 0 even when both pools are empty, so that offset
        // 0 can stand for none.
        cursor = uint32_t(sequence_bank_detail::r8(uint64_t(h.names) + h.texts + 8));

        c.lookup = Take(uint64_t(N) * 36);
        for (uint32_t i = 0; i < 9 * N && Ok(); ++i) {
            const int32_t v = int32_t(r.U32());
            // The comparison is signed so that negative entries pass: they mark a row and column
            // without sequences. In a bank of 40, -1 and 39 are accepted and 40 is an error.
            if (v >= int32_t(C)) {
                r.pos -= 4;
                return Fail(BANK_BAD_INDEX);
            }
            Ptr<int32_t>(c.lookup)[i] = v;
        }
        c.motion = Take(uint64_t(M) * 4);
        for (uint32_t i = 0; i < M && Ok(); ++i) {
            const uint32_t e = Take(sizeof(MotionEntry));
            if (!Ok()) break;
            Ptr<uint32_t>(c.motion)[i] = e;
            MotionEntryAt(Ptr<MotionEntry>(e));
        }
        c.summaries = Take(uint64_t(C) * sizeof(SequenceSummary));
        for (uint32_t i = 0; i < C && Ok(); ++i) {
            SequenceSummary& s = Ptr<SequenceSummary>(c.summaries)[i];
            const size_t start = r.pos;
            s.index = r.U16();
            s.next = r.U16();
            s.head = r.U16();
            s.x = r.F32();
            s.y = r.F32();
            s.z = r.F32();
            s.facing = r.F32();
            r.Skip(2);
            // Checked here so that the variant chains can be followed without a bounds check at
            // each link. Only next may hold the end mark; index and head must name a sequence.
            if (s.index >= C || s.head >= C || (s.next >= C && s.next != BankStream::kNoSummary)) {
                r.pos = start;
                return Fail(BANK_BAD_INDEX);
            }
        }
        c.sequences = Take(uint64_t(C) * 4);
        for (uint32_t j = 0; j < C && Ok(); ++j)
            Ptr<uint32_t>(c.sequences)[j] = Record(j);
        if (!Ok()) return false;
        return NameIndex();
    }

    // Names are matched as the hash table and the bisection find them: of two sequences of one
    // name the later answers, and a name order that is not sorted only makes the bisection miss
    // some names. Neither is damage; an index outside the bank is.
    bool NameIndex() {
        const uint32_t C = h.count;
        // The table is created for at least one entry, even for an empty bank. Up to 1024
        // sequences it gets every name at once; above that it starts empty and FindByName() fills
        // it.
        c.index = System::HASHTABLE::Create(C < 1024 ? int(C ? C : 1) : 1024, 0);
        if (C <= 1024) {
            for (uint32_t j = 0; j < C; ++j) {
                Sequence* s = Ptr<Sequence>(Ptr<uint32_t>(c.sequences)[j]);
                if (System::HASHTABLE::Insert(c.index, c.block + s->name_, s) ==
                    System::HASHTABLE::INSERT_FULL) {
                    at = r.pos;
                    return Fail(BANK_NO_MEMORY);
                }
            }
            // Small banks have no use for the stream's name order, but a stream that ends within
            // it is still an error.
            r.Skip(uint64_t(C) * 4);
            return Ok();
        }
        // Large banks keep the names sorted and cache the names looked up.
        c.sorted = Take(uint64_t(C) * 4);
        for (uint32_t i = 0; i < C && Ok(); ++i) {
            const uint32_t index = r.U32();
            if (index >= C) {
                r.pos -= 4;
                return Fail(BANK_BAD_INDEX);
            }
            Ptr<uint32_t>(c.sorted)[i] = Ptr<uint32_t>(c.sequences)[index];
        }
        return Ok();
    }
};

const char* BankErrorText(int error) {
    switch (error) {
    case BANK_OK:
        return "no error";
    case BANK_TRUNCATED:
        return "truncated stream: a record runs past its end";
    case BANK_BAD_COUNT:
        return "a count the stream cannot hold";
    case BANK_BAD_OFFSET:
        return "a name or text offset outside its pool";
    case BANK_BAD_INDEX:
        return "a sequence index outside the bank";
    case BANK_BAD_TYPE:
        return "a sequence record of unknown type";
    case BANK_BAD_TAG:
        return "a tag code without a layout";
    case BANK_RELOAD_MISMATCH:
        return "reloaded stream differs in its header sizes";
    case BANK_NO_MEMORY:
        return "no memory for the bank";
    case BANK_LIST_FULL:
        return "five banks are alive already";
    default:
        return "unknown error";
    }
}

SequenceBank::SequenceBank(const void* data, size_t size, void* context) {
    Load(data, size, context, false);
}

SequenceBank::~SequenceBank() {
    Destroy();
}

// Destructors run before the block that holds the objects is freed. After a build that stopped
// early, the zeroed table has offset 0 for each unfinished record, and those are skipped.
void SequenceBank::ReleaseContent(Content* content) {
    if (content->block && content->sequences) {
        for (int32_t j = 0; j < content->count; ++j) {
            const uint32_t offset =
                reinterpret_cast<const uint32_t*>(content->block + content->sequences)[j];
            if (offset) reinterpret_cast<Sequence*>(content->block + offset)->~Sequence();
        }
    }
    System::HASHTABLE::Destroy(content->index);
    MEM_free(content->block);
    *content = Content();
}

// A reload of a loaded bank keeps its number, and so the ids of its sequences, and leaves the old
// content in use until the new block is complete. Any other load destroys the old content as soon
// as the scan has passed, then takes a new number. A reload of a bank that holds nothing counts as
// a first load.
int SequenceBank::Load(const void* data, size_t size, void* context, bool reload) {
    using namespace sequence_bank_detail;
    Reader r{static_cast<const uint8_t*>(data), data ? size : 0};
    Header h = {};
    uint64_t room = 0;
    size_t at = 0;
    int e = scanStream(r, &h, &room, &at);
    if (e == BANK_OK && reload && IsLoaded()) {
        const uint32_t sizes[6] = {h.count, h.columns, h.motions, h.names, h.texts, h.room};
        if (std::memcmp(sizes, headerSizes_, sizeof sizes) != 0) e = BANK_RELOAD_MISMATCH;
    }
    // The allocator takes the size as an int, and links inside the block are 32-bit offsets.
    if (e == BANK_OK && room >= 0x7FFFFFFF) e = BANK_NO_MEMORY;
    bool added = false;
    if (e == BANK_OK && !(reload && IsLoaded())) {
        Destroy();
        number_ = SequenceBankList::Add(this);
        if (number_ < 0) e = BANK_LIST_FULL;
        added = e == BANK_OK;
    }
    Content content;
    if (e == BANK_OK) {
        content.block = static_cast<char*>(System::AllocTagged(
            "Animation", "SequenceBank:SequenceBankLookupTable", int(room), 0, 16, 0));
        if (!content.block) e = BANK_NO_MEMORY;
    }
    if (e == BANK_OK) {
        // The builder counts on zeroed memory: fields missing from the stream, the move groups'
        // wrap-around entries and the table slots of records not yet built are left as they are.
        std::memset(content.block, 0, size_t(room));
        content.blockBytes = uint32_t(room);
        BankBuilder b{this, content, r, h, 0, uint32_t(room)};
        if (!b.Build()) {
            e = b.error;
            at = b.at;
        }
    }
    // Undoes only what this call did: the partial block, and the list entry if one was added.
    // After a failed reload the bank goes on with its earlier content and number.
    if (e != BANK_OK) {
        ReleaseContent(&content);
        if (added) SequenceBankList::Remove(this);
        if (added) number_ = -1;
        error_ = e;
        errorOffset_ = at;
        return e;
    }
    // Pointers into the earlier block, such as sequences, tags or names, are invalid from here on.
    // The bank takes over the new block and index, so the local content must not be released as
    // well.
    ReleaseContent(&c_);
    c_ = content;
    const uint32_t sizes[6] = {h.count, h.columns, h.motions, h.names, h.texts, h.room};
    std::memcpy(headerSizes_, sizes, sizeof sizes);
    lastHit_ = nullptr;
    // Load-time values read other sequences of the bank, so they come once all are in place.
    for (int32_t j = 0; j < c_.count; ++j)
        if (Get(uint32_t(j))->TypeCode() == BankStream::TYPE_CLIP)
            const_cast<ClipSequence*>(static_cast<const ClipSequence*>(Get(uint32_t(j))))
                ->ComputeLoadTimeValues();
    // Gait cycles read their clips' motion; move groups read their gait cycles.
    for (int32_t j = 0; j < c_.count; ++j)
        if (Get(uint32_t(j))->TypeCode() == BankStream::TYPE_GAIT_CYCLE)
            const_cast<GaitCycleSequence*>(static_cast<const GaitCycleSequence*>(Get(uint32_t(j))))
                ->ComputeLoadTimeValues();
    // Has to stay the last of the three passes, as the gait cycles these groups read get their own
    // values in the pass before.
    for (int32_t j = 0; j < c_.count; ++j)
        if (Get(uint32_t(j))->TypeCode() == BankStream::TYPE_MOVE_GROUP)
            const_cast<MoveGroupSequence*>(static_cast<const MoveGroupSequence*>(Get(uint32_t(j))))
                ->ComputeLoadTimeValues();
    gContext = context;
    error_ = BANK_OK;
    errorOffset_ = 0;
    return BANK_OK;
}

void SequenceBank::Destroy() {
    // Removal looks the bank up by its number, so it must come before the number is cleared.
    if (number_ >= 0) SequenceBankList::Remove(this);
    number_ = -1;
    ReleaseContent(&c_);
    lastHit_ = nullptr;
}

const Sequence* SequenceBank::Get(uint32_t index) const {
    if (index >= uint32_t(c_.count)) return nullptr;
    return At<Sequence>(At<uint32_t>(c_.sequences)[index]);
}

// Entries are reached through a table of offsets because they are not evenly spaced: a follow-on
// record may lie between two of them. An entry at 64 takes 24 bytes, its follow-on another 24 at
// 88, and the next entry starts at 112.
const MotionEntry* SequenceBank::GetMotionEntry(uint32_t i) const {
    if (i >= uint32_t(c_.motionCount)) return nullptr;
    return At<MotionEntry>(At<uint32_t>(c_.motion)[i]);
}

const SequenceSummary* SequenceBank::GetSummary(uint32_t i) const {
    if (i >= uint32_t(c_.count)) return nullptr;
    return At<SequenceSummary>(c_.summaries) + i;
}

// The table is stored row by row, with nine rows of c_.columns entries: with 10 columns, row 2 and
// column 3 are at 23. The result is where the search starts, and negative when there is nothing to
// find.
int32_t SequenceBank::LookupEntry(int row, int column) const {
    if (row < 0 || row > 8 || column < 0 || column >= c_.columns) return -1;
    return At<int32_t>(c_.lookup)[row * c_.columns + column];
}

// Uses only the index half of the id. The bank number in it is not compared with this bank's, so
// the caller must already have the right bank.
bool SequenceBank::GetClip(const ClipSequence** out, uint32_t id) const {
    const Sequence* s = Get(id & 0xFFFFu);
    *out =
        s && s->TypeCode() == BankStream::TYPE_CLIP ? static_cast<const ClipSequence*>(s) : nullptr;
    return *out != nullptr;
}

// Tries the hash table first; only banks with a sorted table go on to bisection. A name found that
// way is added to the table, which is why the method is not const. The result of that insertion
// can be ignored, since bisection still finds the name.
const Sequence* SequenceBank::FindByName(const char* name) {
    if (!c_.index || !name) return nullptr;
    if (void* hit = System::HASHTABLE::Find(c_.index, name)) return static_cast<Sequence*>(hit);
    if (!c_.sorted) return nullptr;
    const uint32_t* sorted = At<uint32_t>(c_.sorted);
    int32_t lo = 0, hi = c_.count - 1;
    while (true) {
        // Stays inside the array even when the bounds have crossed, because the division rounds
        // toward zero. With lo 5 and hi 6, mid is 5; a name that sorts before it sets hi to 4, mid
        // is 5 again, and the loop ends after that comparison.
        const int32_t mid = lo + (hi - lo) / 2;
        const Sequence* s = At<Sequence>(sorted[mid]);
        const int order = std::strcmp(s->Name(), name);
        if (order == 0) {
            System::HASHTABLE::Insert(c_.index, s->Name(), const_cast<Sequence*>(s));
            return s;
        }
        if (lo >= hi) return nullptr;
        if (order < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
}

// Stores the criteria in the bank for FindNext(), so a bank can run only one search at a time. A
// row or column out of range starts at sequence 0, and Search() then ends at once unless that
// sequence matches both.
const Sequence* SequenceBank::FindFirst(int row, int column, int32_t mask, bool exact) {
    if (mask == -1) exact = false;
    searchRow_ = row;
    searchColumn_ = column;
    searchMask_ = mask;
    searchExact_ = exact;
    int32_t start = 0;
    if (column >= 0 && column < c_.columns) start = LookupEntry(row, column);
    if (row < 0 || row > 8) start = 0;
    if (start < 0) {
        lastHit_ = nullptr;
        return nullptr;
    }
    return Search(start);
}

const Sequence* SequenceBank::FindNext() {
    if (!lastHit_) return nullptr;
    // Resumes after the last hit with the stored criteria. A load clears lastHit_, which ends a
    // search in progress.
    return Search(int32_t(lastHit_->Index()) + 1);
}

// Counts on sequences of one type and column lying next to each other: the first that differs ends
// the search, while one that only fails the flag test is passed over.
const Sequence* SequenceBank::Search(int32_t from) {
    for (int32_t i = from; i < c_.count; ++i) {
        const Sequence* s = Get(uint32_t(i));
        if (s->TypeCode() != 0 && s->TypeCode() != uint32_t(searchRow_)) break;
        if (int32_t(s->Column()) != searchColumn_) break;
        const uint32_t flags = s->Flags();
        const uint32_t mask = uint32_t(searchMask_);
        // Exact asks for every bit of the mask, otherwise one common bit will do. With mask 6,
        // flags 2 pass only the loose test and flags 7 pass both. Mask 0 accepts only sequences
        // without flags, and -1 accepts all of them, as FindFirst() turns exact off for it.
        if (searchExact_ && (flags & mask) != mask) continue;
        if (searchMask_ == 0 ? flags != 0 : searchMask_ > 0 && (flags & mask) == 0) continue;
        lastHit_ = s;
        return s;
    }
    lastHit_ = nullptr;
    return nullptr;
}

bool SequenceBank::Lookup(SequenceBank* bank, const Sequence** out, const char* name) {
    *out = bank ? bank->FindByName(name) : nullptr;
    return *out != nullptr;
}

void* BankContext() {
    return sequence_bank_detail::gContext;
}

namespace SequenceBankList {

// Forgets the entries and restarts the numbering at 0. The banks themselves are neither destroyed
// nor told.
void Reset() {
    sequence_bank_detail::gListCount = 0;
    sequence_bank_detail::gNextNumber = 0;
}

int32_t Add(SequenceBank* bank) {
    using namespace sequence_bank_detail;
    // A refused bank uses up no number; Load() reports the -1 as BANK_LIST_FULL.
    if (gListCount >= kCapacity) return -1;
    const int32_t number = gNextNumber++;
    gList[gListCount++] = {number, bank};
    return number;
}

void Remove(SequenceBank* bank) {
    using namespace sequence_bank_detail;
    for (int i = 0; i < gListCount; ++i) {
        if (gList[i].number != bank->Number()) continue;
        // Closes the gap so that the valid slots stay together and in the order of adding.
        for (int k = i + 1; k < gListCount; ++k)
            gList[k - 1] = gList[k];
        --gListCount;
        return;
    }
}

SequenceBank* FindBank(int32_t number) {
    using namespace sequence_bank_detail;
    for (int i = 0; i < gListCount; ++i)
        if (gList[i].number == number) return gList[i].bank;
    return nullptr;
}

// Resolves a full id in two steps: the upper half finds the bank among the live ones, the lower
// half the sequence in it. The id 0x00020005 asks bank 2 for sequence 5. The result is null when
// either is not there.
bool FindSequence(uint32_t id, const Sequence** out) {
    const SequenceBank* bank = FindBank(int32_t(id >> 16));
    *out = bank ? bank->Get(id & 0xFFFFu) : nullptr;
    return *out != nullptr;
}

int Count() {
    return sequence_bank_detail::gListCount;
}

} // namespace SequenceBankList

} // namespace Animation
