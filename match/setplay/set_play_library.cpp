/*
 * Finds a set play by id and zone in an index of rows, unpacks its file from an archive and builds
 * it as a tree of records inside one fixed block. setLibrary has to come first, to fill the rows
 * and note the archive; lookupPlay then searches the rows and hands the match to readFks, which
 * unpacks the bytes and passes them to parse. The methods share the single g_lib, so a new parse
 * overwrites the tree that earlier SetPlay pointers refer to. Failed reads go through fail, which
 * records the reason for SETPLAY_lastReadError and makes current return null.
 */
#include "match/setplay/set_play_library.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/big_archive.h"
#include "platform/error.h"
#include "platform/packed_data.h"

namespace set_play_library_detail {

using namespace AI;

struct Row {
    int32_t type, play, zone;
};

struct Library {
    // Borrowed from the caller of setLibrary and read again on each readFks, so the caller's
    // buffer has to outlive its use here.
    const uint8_t* archive = nullptr;
    size_t archiveSize = 0;
    bool ownsArchive = false;
    std::vector<Row> rows;
    // Indexed by play type 0 to 2; -1 marks a type without rows.
    int first[3] = {-1, -1, -1};
    // Records are built in place here through casts, so the start has to be aligned for them.
    // BlockWriter keeps later offsets on multiples of 4 because the sizes parse requests are
    // multiples of 4.
    alignas(8) uint8_t block[SETPLAY_BLOCK_BYTES];
    // Tells whether the block holds a complete tree; the bytes themselves are not cleared when a
    // play is dropped.
    bool hasPlay = false;
    int lastError = SETPLAY_READ_OK;
};

Library g_lib;

// Assembles the value byte by byte, so neither the host's byte order nor the alignment of p
// matters. The bytes 04 00 02 00 give 0x00020004. The casts to unsigned come before the shifts so
// that a high top byte is not shifted into a sign bit.
int32_t readLe32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 |
                                static_cast<uint32_t>(p[3]) << 24);
}

// Reads the member's words in stream order; a read past the end marks the stream truncated.
struct StreamReader {
    const uint8_t* data;
    size_t size;
    // Never exceeds size, which keeps the subtraction size - at from wrapping around.
    size_t at = 0;
    bool failed = false;

    int32_t i32() {
        if (size - at < 4) {
            // Moving to the end makes every later 4-byte read fail too, so a caller may read a
            // batch of fields and test failed once afterwards.
            failed = true;
            at = size;
            return 0;
        }
        const int32_t v = readLe32(data + at);
        at += 4;
        return v;
    }
    // Every number the play's turns and positions are made from must be finite: a NaN or an
    // infinity (or a number so large that sums with it overflow to one) would reach the angle
    // reduction and the conversions to whole numbers.
    float f32() {
        // A truncated read arrives here as zero bits and yields 0.0f, so it sets failed but not
        // notFinite. Callers test failed first for that reason.
        const int32_t bits = i32();
        float f;
        std::memcpy(&f, &bits, 4);
        if (!std::isfinite(f) || std::fabs(f) > 1e6f) {
            notFinite = true;
            return 0.0f;
        }
        return f;
    }
    // Stays set once raised, so one test after a run of numbers covers them all.
    bool notFinite = false;
    void skip(size_t n) {
        if (size - at < n) {
            failed = true;
            at = size;
        } else {
            at += n;
        }
    }
};

// Hands out the block's bytes in order; a request past its end is refused.
struct BlockWriter {
    uint8_t* block;
    uint32_t used = 0;

    uint32_t take(uint32_t bytes) {
        // Comparing with the space left, rather than adding to used, cannot overflow. UINT32_MAX
        // can stand for refusal because a real offset is at most 3200.
        if (bytes > SETPLAY_BLOCK_BYTES - used) return UINT32_MAX;
        const uint32_t at = used;
        used += bytes;
        return at;
    }
    template <class T> T* at(uint32_t offset) { return reinterpret_cast<T*>(block + offset); }
};

// Returns null so that a reader can record the reason and leave in one statement. It also drops an
// earlier play: a lookup that finds no row leaves current returning null.
SetPlay* fail(int error) {
    g_lib.lastError = error;
    g_lib.hasPlay = false;
    return nullptr;
}

// The smallest stream a count can stand for, so that a count running past the member is refused
// before the block is touched: a group is 24 bytes, a participant 20, a waypoint 20.
bool fitsStream(const StreamReader& r, int64_t count, int64_t bytesEach) {
    // Multiplies in 64 bits, so no 32-bit count can overflow. A negative count would pass this
    // test, so callers refuse negative counts beforehand.
    return count * bytesEach <= static_cast<int64_t>(r.size - r.at);
}

const char* typeName(int32_t type) {
    switch (type) {
    case SETPLAY_CORNER:
        return "CRNR";
    case SETPLAY_DIRECT_FK:
        return "DFK";
    case SETPLAY_INDIRECT_FK:
        return "IFK";
    default:
        return "";
    }
}

} // namespace set_play_library_detail

namespace AI {

namespace spl = set_play_library_detail;

// Follows an entry of the offset table: with two groups the table fills bytes 32 to 39 and the
// first group starts at 40. Offsets count from this, so it works only on the SetPlay at the start
// of the block, not on a copy. The caller keeps i within 0 to groupCount - 1.
const SetPlayGroup* SetPlay::group(int i) const {
    const uint8_t* base = reinterpret_cast<const uint8_t*>(this);
    uint32_t offset;
    std::memcpy(&offset, base + groups + 4u * static_cast<uint32_t>(i), 4);
    return reinterpret_cast<const SetPlayGroup*>(base + offset);
}
SetPlayGroup* SetPlay::group(int i) {
    return const_cast<SetPlayGroup*>(static_cast<const SetPlay*>(this)->group(i));
}
const SetPlayParticipant* SetPlay::participant(const SetPlayGroup* g, int i) const {
    const uint8_t* base = reinterpret_cast<const uint8_t*>(this);
    uint32_t offset;
    std::memcpy(&offset, base + g->participants + 4u * static_cast<uint32_t>(i), 4);
    return reinterpret_cast<const SetPlayParticipant*>(base + offset);
}
SetPlayParticipant* SetPlay::participant(const SetPlayGroup* g, int i) {
    return const_cast<SetPlayParticipant*>(static_cast<const SetPlay*>(this)->participant(g, i));
}
// Waypoints need no offset table: parse takes a participant's waypoints in one request, so they
// lie side by side and plain indexing reaches them.
const SetPlayWaypoint* SetPlay::waypoint(const SetPlayParticipant* p, int i) const {
    const uint8_t* base = reinterpret_cast<const uint8_t*>(this);
    return reinterpret_cast<const SetPlayWaypoint*>(base + p->waypoints) + i;
}
SetPlayWaypoint* SetPlay::waypoint(const SetPlayParticipant* p, int i) {
    return const_cast<SetPlayWaypoint*>(static_cast<const SetPlay*>(this)->waypoint(p, i));
}

const char* SETPLAY_readErrorText(int error) {
    switch (error) {
    case SETPLAY_READ_OK:
        return "no error";
    case SETPLAY_READ_NO_LIBRARY:
        return "no set-play library";
    case SETPLAY_READ_NO_ROW:
        return "the index has no row for the play";
    case SETPLAY_READ_BAD_ARCHIVE:
        return "the set-play archive is damaged";
    case SETPLAY_READ_NO_MEMBER:
        return "the archive has no member for the play";
    case SETPLAY_READ_NOT_PACKED:
        return "the play's member is not packed";
    case SETPLAY_READ_BAD_MEMBER:
        return "the play's member does not unpack";
    case SETPLAY_READ_TRUNCATED:
        return "the play's counts run past the end of its member";
    case SETPLAY_READ_BLOCK_FULL:
        return "the play does not fit the 3200-byte play block";
    case SETPLAY_READ_BAD_COUNT:
        return "the play holds a negative count or a participant without waypoints";
    case SETPLAY_READ_NOT_FINITE:
        return "the play holds an angle, position or speed that is not a finite number of "
               "usable size";
    default:
        return "unknown error";
    }
}

int SETPLAY_lastReadError() {
    return spl::g_lib.lastError;
}

bool SetPlayLibrary::setLibrary(const void* index, size_t indexSize, const void* archive,
                                size_t archiveSize) {
    // Drops the old rows and the parsed play before anything is checked, so they are gone even
    // when the new index is refused.
    reset();
    spl::Library& lib = spl::g_lib;
    lib.archive = static_cast<const uint8_t*>(archive);
    lib.archiveSize = archive ? archiveSize : 0;
    lib.ownsArchive = false;
    // Without an index the rows stay empty, and lookupPlay answers SETPLAY_READ_NO_ROW.
    if (!index) return true;
    const uint8_t* bytes = static_cast<const uint8_t*>(index);
    if (indexSize < 4) {
        PRINT_printf("SetPlayLibrary - setplays.bin is shorter than its row count\n");
        return false;
    }
    const int32_t count = spl::readLe32(bytes);
    // The 64-bit product cannot overflow, and the length test above keeps indexSize - 4 from
    // wrapping. An index of 28 bytes has room for two rows (24 bytes), so a count of 3 is refused;
    // spare bytes after the rows are accepted.
    if (count < 0 || static_cast<uint64_t>(count) * 12u > indexSize - 4) {
        PRINT_printf("SetPlayLibrary - setplays.bin states %d rows, more than its %zu bytes hold\n",
                     count, indexSize);
        return false;
    }
    lib.rows.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* row = bytes + 4 + 12 * i;
        lib.rows[i] = {spl::readLe32(row), spl::readLe32(row + 4), spl::readLe32(row + 8)};
    }
    // Rows of a type outside 0 to 2 are kept but get no entry here, so lookupPlay cannot reach
    // them.
    for (int type = 0; type < 3; ++type)
        for (int32_t i = 0; i < count; ++i)
            if (lib.rows[i].type == type) {
                lib.first[type] = i;
                break;
            }
    return true;
}

void SetPlayLibrary::reset() {
    spl::Library& lib = spl::g_lib;
    lib.rows.clear();
    lib.rows.shrink_to_fit();
    if (lib.ownsArchive) delete[] lib.archive;
    lib.archive = nullptr;
    lib.archiveSize = 0;
    lib.ownsArchive = false;
    for (int& f : lib.first)
        f = -1;
    // Only the flag is cleared; the block lives inside g_lib and is reused by the next parse.
    lib.hasPlay = false;
    lib.lastError = SETPLAY_READ_OK;
}

int SetPlayLibrary::rowCount() {
    return static_cast<int>(spl::g_lib.rows.size());
}

int SetPlayLibrary::firstRow(int type) {
    // The range test also covers negative types, which lookupPlay derives from a negative play id.
    return type >= 0 && type < 3 ? spl::g_lib.first[type] : -1;
}

SetPlay* SetPlayLibrary::current() {
    return spl::g_lib.hasPlay ? reinterpret_cast<SetPlay*>(spl::g_lib.block) : nullptr;
}

// The zone is written before the play number, the reverse of their order in the row: type 2, play
// 4, zone 5 gives "IFKL5I4.FKS". A row out of range gives an empty name.
void SetPlayLibrary::memberName(int row, char out[SETPLAY_MEMBER_NAME_CHARS]) {
    out[0] = '\0';
    if (row < 0 || row >= rowCount()) return;
    const spl::Row& r = spl::g_lib.rows[static_cast<size_t>(row)];
    std::snprintf(out, SETPLAY_MEMBER_NAME_CHARS, "%sL%dI%d.FKS", spl::typeName(r.type), r.zone,
                  r.play);
}

SetPlay* SetPlayLibrary::lookupPlay(int32_t playId, int32_t zone) {
    // Id 0x00020004 splits into type 2 and play number 4.
    const int32_t type = playId >> 16;
    const int32_t number = playId & 0xffff;
    const int count = rowCount();
    const int first = firstRow(type);
    if (first < 0 || first >= count) return spl::fail(SETPLAY_READ_NO_ROW);
    // Stops at the first row of another type, so the rows of one type have to be adjacent in the
    // index. If two rows match, the earlier one is used.
    for (int i = first; i < count && spl::g_lib.rows[static_cast<size_t>(i)].type == type; ++i) {
        const spl::Row& r = spl::g_lib.rows[static_cast<size_t>(i)];
        if (r.play == number && r.zone == zone) return readFks(i);
    }
    return spl::fail(SETPLAY_READ_NO_ROW);
}

SetPlay* SetPlayLibrary::readFks(int row) {
    spl::Library& lib = spl::g_lib;
    char name[SETPLAY_MEMBER_NAME_CHARS];
    memberName(row, name);
    if (!lib.archive || lib.archiveSize == 0) return spl::fail(SETPLAY_READ_NO_LIBRARY);

    // The archive itself may be one packed block.
    std::vector<uint8_t> unpackedArchive;
    // Points either at the caller's bytes or into unpackedArchive, which is declared outside the
    // branch so that it lives until the member has been unpacked. Nothing is cached: a packed
    // archive is unpacked again on each read.
    const uint8_t* image = lib.archive;
    size_t imageSize = lib.archiveSize;
    if (const uint32_t whole = PACK_getsizechecked(image, imageSize)) {
        // Checks the stated size against what this many packed bytes can yield before allocating,
        // so a damaged header cannot demand a huge buffer.
        if (whole > PACK_maxunpacked(imageSize)) return spl::fail(SETPLAY_READ_BAD_ARCHIVE);
        unpackedArchive.resize(whole);
        uint32_t got = 0, packed = 0;
        if (PACK_decodechecked(unpackedArchive.data(), whole, image, imageSize, &got, &packed) !=
            PACK_OK)
            return spl::fail(SETPLAY_READ_BAD_ARCHIVE);
        image = unpackedArchive.data();
        imageSize = got;
    }
    BigArchive archive;
    if (archive.Open(image, imageSize) != BIGARCHIVE_OK) {
        PRINT_printf("SetPlayLibrary - setplays.big: %s\n", BIGARCHIVE_errortext(archive.Error()));
        return spl::fail(SETPLAY_READ_BAD_ARCHIVE);
    }
    BigArchiveEntry entry{};
    if (!archive.Find(name, &entry)) return spl::fail(SETPLAY_READ_NO_MEMBER);
    const uint8_t* member = archive.Data(entry);
    if (!member) return spl::fail(SETPLAY_READ_BAD_ARCHIVE);
    const uint32_t size = PACK_getsizechecked(member, entry.size);
    if (size == 0) return spl::fail(SETPLAY_READ_NOT_PACKED);
    if (size > PACK_maxunpacked(entry.size)) return spl::fail(SETPLAY_READ_BAD_MEMBER);
    std::vector<uint8_t> stream(size);
    uint32_t got = 0, packed = 0;
    if (PACK_decodechecked(stream.data(), size, member, entry.size, &got, &packed) != PACK_OK ||
        got == 0)
        return spl::fail(SETPLAY_READ_BAD_MEMBER);
    // parse copies what it needs into the block, so the play outlives stream and the archive
    // image.
    SetPlay* play = parse(stream.data(), got);
    if (!play)
        PRINT_printf("SetPlayLibrary - %s refused: %s\n", name,
                     SETPLAY_readErrorText(lib.lastError));
    return play;
}

SetPlay* SetPlayLibrary::parse(const uint8_t* data, size_t size) {
    spl::Library& lib = spl::g_lib;
    // A refused play must not leave half a tree behind: the block is only valid after success.
    lib.hasPlay = false;
    spl::StreamReader r{data, size};
    spl::BlockWriter w{lib.block};

    // Being the first request, this gets offset 0, which current and the SetPlay accessors rely
    // on. It cannot be refused, since the block is still empty.
    const uint32_t playAt = w.take(sizeof(SetPlay));
    SetPlay* play = w.at<SetPlay>(playAt);
    play->kind = r.i32();
    play->reservedA = r.i32();
    play->zone = r.i32();
    play->valueC = r.i32();
    play->valueD = r.i32();
    // Has no counterpart in the stream; the six words read here and the 32 skipped bytes make a
    // 56-byte header.
    play->zero = 0;
    play->groupCount = r.i32();
    r.skip(32);
    if (r.failed) return spl::fail(SETPLAY_READ_TRUNCATED);
    // Has to precede the fit test, which a negative count would pass, and the unsigned cast in the
    // request below. Zero groups are accepted.
    if (play->groupCount < 0) return spl::fail(SETPLAY_READ_BAD_COUNT);
    if (!spl::fitsStream(r, play->groupCount, 24)) return spl::fail(SETPLAY_READ_TRUNCATED);
    // The offset table is reserved before any group, so it stays in one piece while the groups and
    // their contents, which vary in size, are laid out behind it.
    play->groups = w.take(4u * static_cast<uint32_t>(play->groupCount));
    if (play->groups == UINT32_MAX) return spl::fail(SETPLAY_READ_BLOCK_FULL);

    for (int32_t g = 0; g < play->groupCount; ++g) {
        const uint32_t groupAt = w.take(sizeof(SetPlayGroup));
        if (groupAt == UINT32_MAX) return spl::fail(SETPLAY_READ_BLOCK_FULL);
        std::memcpy(lib.block + play->groups + 4u * static_cast<uint32_t>(g), &groupAt, 4);
        SetPlayGroup* group = w.at<SetPlayGroup>(groupAt);
        group->kind = r.i32();
        // Stored as exactly 0 or 1; a negative word counts as not mirrored.
        group->mirrored = r.i32() > 0 ? 1 : 0;
        group->angle = r.f32();
        group->originX = r.f32();
        group->originY = 0.0f;
        group->originZ = r.f32();
        group->participantCount = r.i32();
        // Tested before the count is used: a cut-off read returns 0 and would otherwise pass for a
        // group without participants.
        if (r.failed) return spl::fail(SETPLAY_READ_TRUNCATED);
        if (r.notFinite) return spl::fail(SETPLAY_READ_NOT_FINITE);
        if (group->participantCount < 0) return spl::fail(SETPLAY_READ_BAD_COUNT);
        if (!spl::fitsStream(r, group->participantCount, 20))
            return spl::fail(SETPLAY_READ_TRUNCATED);
        group->participants = w.take(4u * static_cast<uint32_t>(group->participantCount));
        if (group->participants == UINT32_MAX) return spl::fail(SETPLAY_READ_BLOCK_FULL);

        for (int32_t p = 0; p < group->participantCount; ++p) {
            const uint32_t partAt = w.take(sizeof(SetPlayParticipant));
            if (partAt == UINT32_MAX) return spl::fail(SETPLAY_READ_BLOCK_FULL);
            std::memcpy(lib.block + group->participants + 4u * static_cast<uint32_t>(p), &partAt,
                        4);
            SetPlayParticipant* part = w.at<SetPlayParticipant>(partAt);
            part->side = r.i32();
            part->ability = r.i32();
            part->order = r.i32();
            part->waypointCount = r.i32();
            // Negative values are kept as read. The play data test takes them as waypointCount -
            // 2, so with three waypoints the hold is waypoint 1.
            part->holdIndex = r.i32();
            part->sequence = 0;
            if (r.failed) return spl::fail(SETPLAY_READ_TRUNCATED);
            if (part->waypointCount < 1) return spl::fail(SETPLAY_READ_BAD_COUNT);
            if (!spl::fitsStream(r, part->waypointCount, 20))
                return spl::fail(SETPLAY_READ_TRUNCATED);
            // A waypoint grows from 20 bytes in the stream to 24 here because y is added. A play
            // with one group, one participant and one waypoint uses 32 + 4 + 32 + 4 + 28 + 24 =
            // 124 bytes of the block.
            part->waypoints = w.take(static_cast<uint32_t>(sizeof(SetPlayWaypoint)) *
                                     static_cast<uint32_t>(part->waypointCount));
            if (part->waypoints == UINT32_MAX) return spl::fail(SETPLAY_READ_BLOCK_FULL);
            for (int32_t k = 0; k < part->waypointCount; ++k) {
                SetPlayWaypoint* wp = w.at<SetPlayWaypoint>(part->waypoints) + k;
                wp->x = r.f32();
                wp->y = 0.0f;
                wp->z = r.f32();
                wp->tag = r.i32();
                wp->speed = r.f32();
                wp->wait = r.i32();
            }
            if (r.failed) return spl::fail(SETPLAY_READ_TRUNCATED);
            // Unusable numbers were stored as 0.0f in the loop, so the tree looks sound at this
            // point; only the flag reveals them.
            if (r.notFinite) return spl::fail(SETPLAY_READ_NOT_FINITE);
        }
    }
    lib.lastError = SETPLAY_READ_OK;
    // Set last, once every group is complete, so current never returns a partly built tree. Bytes
    // left over after the last waypoint are ignored.
    lib.hasPlay = true;
    return play;
}

} // namespace AI
