// The set-play library: the index "setplays.bin" (rows of type, play number and zone) and the
// archive "setplays.big" of packed ".FKS" play files, and the parse of one play into a tree held
// in a fixed 3200-byte block.
//
// The tree's records keep 32-bit offsets from the block's start in place of pointers, so that
// the block's size bound holds on a 64-bit build. Only one play is parsed at a time: a successful
// read replaces the previous tree, a refused one clears it.
#pragma once
#include <cstddef>
#include <cstdint>

namespace AI {

enum SetPlayType : int32_t { SETPLAY_CORNER = 0, SETPLAY_DIRECT_FK = 1, SETPLAY_INDIRECT_FK = 2 };

// Group kinds of a play.
enum SetPlayGroupKind : int32_t {
    SETPLAY_GROUP_WALL = 1,
    SETPLAY_GROUP_KICK = 2,
    SETPLAY_GROUP_GUARD = 7, // goal-line guards; any other kind runs
};

// Waypoint tag bits. The play's ball is meant for the attacker whose run ends at a waypoint
// tagged SETPLAY_TAG_RECEIVER (a cut-back to a man arriving from the edge of the area): the
// computer's taker passes there, and so does a human's pass made without the stick.
constexpr int32_t SETPLAY_TAG_RECEIVER = 0x1;

constexpr int SETPLAY_BLOCK_BYTES = 3200;
constexpr int SETPLAY_MEMBER_NAME_CHARS = 32;

struct SetPlayWaypoint {
    float x, y, z;
    int32_t tag;
    float speed;
    int32_t wait;
};

struct SetPlayParticipant {
    int32_t side; // 0 the restarting side, 1 the defenders
    int32_t ability;
    int32_t order;
    int32_t waypointCount;
    int32_t holdIndex;
    uint32_t waypoints; // offset of the waypoint array
    // The second kicker's touch sequence: the play files carry none; the kicker fills it when
    // he starts (0 while unset).
    uint32_t sequence;
};

struct SetPlayGroup {
    int32_t kind;
    float originX, originY, originZ;
    float angle; // turns
    int32_t mirrored;
    int32_t participantCount;
    uint32_t participants; // offset of the array of participant offsets
};

struct SetPlay {
    int32_t kind; // 1: the kick group shoots (the direct free-kick play)
    int32_t reservedA;
    int32_t zone;
    int32_t valueC;
    int32_t zero;
    int32_t valueD;
    int32_t groupCount;
    uint32_t groups; // offset of the array of group offsets

    const SetPlayGroup* group(int i) const;
    SetPlayGroup* group(int i);
    const SetPlayParticipant* participant(const SetPlayGroup* g, int i) const;
    SetPlayParticipant* participant(const SetPlayGroup* g, int i);
    const SetPlayWaypoint* waypoint(const SetPlayParticipant* p, int i) const;
    SetPlayWaypoint* waypoint(const SetPlayParticipant* p, int i);
};
static_assert(sizeof(SetPlay) == 32 && sizeof(SetPlayGroup) == 32 &&
                  sizeof(SetPlayParticipant) == 28 && sizeof(SetPlayWaypoint) == 24,
              "the block's size bound counts these record sizes");

// Why the last read gave no play.
enum SetPlayReadError : int {
    SETPLAY_READ_OK = 0,
    SETPLAY_READ_NO_LIBRARY,  // no index or archive was given
    SETPLAY_READ_NO_ROW,      // no index row for the play id and zone
    SETPLAY_READ_BAD_ARCHIVE, // the archive is damaged or does not unpack
    SETPLAY_READ_NO_MEMBER,   // the archive has no member of that name
    SETPLAY_READ_NOT_PACKED,  // the member is stored without packing
    SETPLAY_READ_BAD_MEMBER,  // the member does not unpack
    SETPLAY_READ_TRUNCATED,   // the play's counts run past the end of the member
    SETPLAY_READ_BLOCK_FULL,  // the play's counts need more than the 3200-byte block
    SETPLAY_READ_BAD_COUNT,   // a negative count, or a participant without waypoints
    SETPLAY_READ_NOT_FINITE,  // an angle, position or speed not finite (or beyond 1e6)
};
const char* SETPLAY_readErrorText(int error);

struct SetPlayLibrary {
    // Takes the tables: the index (indexSize bytes) and the archive (archiveSize bytes). Either
    // may be null (then no play is found). The archive is kept, not owned; the index rows are
    // copied. False when the index is damaged (its row count runs past its size): the library is
    // then empty.
    static bool setLibrary(const void* index, size_t indexSize, const void* archive,
                           size_t archiveSize);
    // Frees the rows and the parsed play; the archive too when the library owns it.
    static void reset();
    // Play id: type in the high 16 bits, play number in the low 16. Null when no row matches or
    // the play cannot be read (SETPLAY_lastReadError tells why).
    static SetPlay* lookupPlay(int32_t playId, int32_t zone);
    static SetPlay* readFks(int row);
    // "%sL%dI%d.FKS" with "CRNR", "DFK" or "IFK" (empty for another type), zone and play number.
    static void memberName(int row, char out[SETPLAY_MEMBER_NAME_CHARS]);
    static int rowCount();
    // The first row of a type, -1 when the type has none.
    static int firstRow(int type);
    // Parses an unpacked FKS stream into the block (exposed for the tools' checks and tests).
    static SetPlay* parse(const uint8_t* stream, size_t size);
    static SetPlay* current();
};

int SETPLAY_lastReadError();

} // namespace AI
