/*
 * Turns a formation archive held in memory into a table of records, gives each side a working copy
 * of one record's slots, and derives player positions from that copy. FORMATION_loadIndex fills
 * the table, FORMATION_copyToTeam copies a record into a side, FORMATION_orientTeams turns the
 * copy to suit the end defended, and the position functions then read the slots. The table points
 * into the caller's archive image, while the slots are separate bytes that can be turned freely.
 * The shape array is shared: kick-off placement and the per-ball computation both overwrite it,
 * and some restart kinds read back whatever was written last.
 */
#include "teamai/formation_index.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "platform/big_archive.h"
#include "platform/error.h"
#include "teamai/team_records.h"
#include "teamai/team_shape.h"

namespace formation_index_detail {

using AI::FormationRecord;
using AI::FormationSlotData;

// One row of the index. The name has 13 bytes because the archive field is 12 wide and may be
// full, and record stays null when the member it names was rejected.
struct Entry {
    char name[13];
    int variant;
    int key;
    FormationRecord* record;
};

struct Index {
    bool allocated = false;
    int count = 0;
    Entry entries[AI::FORMATION_INDEX_CAPACITY];
};
Index g_index;

// Working state of both sides. The slots are copies, so turning them leaves the archive record as
// loaded; rotated tells which way a side's copy faces now, and current points into the archive
// image.
struct Teams {
    FormationSlotData slots[2][11];
    FormationRecord* current[2];
    int rotated[2];
    Vector3 shape[2][11];
};
Teams g_teams;

char g_displayName[32];

// Built byte by byte, so the field needs no alignment and the host's byte order does not matter.
// The casts to unsigned keep a top byte of 128 or more from overflowing a signed shift.
int32_t readLe32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                   uint32_t(p[3]) << 24);
}

// A text field of the given width that must end inside it.
bool terminated(const uint8_t* field, size_t width) {
    return std::memchr(field, 0, width) != nullptr;
}

// The output needs width + 1 bytes: a field filled to its last byte has no terminator of its own,
// and one is added here.
void copyField(char* out, const uint8_t* field, size_t width) {
    size_t n = 0;
    while (n < width && field[n]) {
        out[n] = char(field[n]);
        ++n;
    }
    out[n] = 0;
}

int8_t negate(int8_t v) {
    return int8_t(-int(v));
}

// Rounds half away from zero.
int roundAway(float v) {
    return int(v < 0.0f ? v - 0.5f : v + 0.5f);
}

// Half a turn: the kick-off and corner entries negated, each grid point taken from the point
// opposite it across the centre spot, negated.
void rotateSlot(FormationSlotData& slot) {
    int8_t* b = slot.bytes;
    // Bytes 0-19 are ten x, z pairs; two grids of 25 pairs follow at offsets 20 and 70. The last 8
    // of the 128 bytes are not touched.
    for (int i = 0; i < 20; ++i)
        b[i] = negate(b[i]);
    for (int grid = 0; grid < 2; ++grid) {
        int8_t* g = b + 20 + 50 * grid;
        int8_t copy[50];
        // The grid is rewritten in place, so the source has to be a copy; otherwise the second
        // half would read points already turned.
        std::memcpy(copy, g, sizeof copy);
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 5; ++c) {
                const int8_t* from = copy + 10 * (4 - r) + 2 * (4 - c);
                g[10 * r + 2 * c] = negate(from[0]);
                g[10 * r + 2 * c + 1] = negate(from[1]);
            }
    }
}

// Own goal line at +L/2: the data (stored for a side defending -L/2) must be turned.
bool needsTurn(int side) {
    return AI::MATCH_team(side).direction == AI::END_POS_Z;
}

// Row or column and 16.16 fraction of a coordinate across a span of four cells.
void cell(float halfSpan, float span, float coordinate, int* index, int64_t* fraction) {
    // Worked example: half span 1600, span 3200, coordinate 400 gives 2000 from the edge in cells
    // of 800, so index 2 and fraction 32768, one half.
    const int64_t t = int64_t((halfSpan + coordinate) * 65536.0f);
    const int64_t c = int64_t(span * 65536.0f) >> 2;
    if (c <= 0) {
        *index = 0;
        *fraction = 0;
        return;
    }
    const int64_t m = t / c;
    // At or past the far edge the last cell is used with a full fraction. Index 4 would make the
    // caller read a sixth row or column through its index + 1.
    if (m >= 4) {
        *index = 3;
        *fraction = 65536;
    } else if (m < 0 || t < 0) {
        *index = 0;
        *fraction = 0;
    } else {
        *index = int(m);
        int64_t f = ((t % c) << 16) / c;
        *fraction = f < 0 ? 0 : f;
    }
}

// The cell of the 5 x 5 grid the ball lies in and the weights of its four corners (16.16 fixed
// point, so that their products sum to one in 32.32).
struct Blend {
    int m, n;
    int64_t w00, w01, w10, w11;
};

Blend blendAt(const Vector3& ball) {
    const auto& field = AI::FIELD_get();
    Blend b{};
    int64_t fz = 0, fx = 0;
    // Rows of the grid follow z, the length of the pitch, and columns follow x, the width.
    cell(field.halfLength, field.length, ball.z, &b.m, &fz);
    cell(field.halfWidth, field.width, ball.x, &b.n, &fx);
    const int64_t one = 65536;
    b.w00 = (one - fz) * (one - fx);
    b.w01 = (one - fz) * fx;
    b.w10 = fz * (one - fx);
    b.w11 = fz * fx;
    return b;
}

Vector3 interpolate(const AI::FormationSlotData* slot, int grid, const Blend& b) {
    // Grid 1 is chosen only by the value 1; other values read grid 0.
    const int8_t* g = slot->bytes + 20 + 50 * (grid == 1 ? 1 : 0);
    auto at = [&](int r, int c, int axis) { return int64_t(g[10 * r + 2 * c + axis]) * 32; };
    const int64_t one = 65536;
    auto blend = [&](int axis) {
        const int64_t sum = b.w00 * at(b.m, b.n, axis) + b.w01 * at(b.m, b.n + 1, axis) +
                            b.w10 * at(b.m + 1, b.n, axis) + b.w11 * at(b.m + 1, b.n + 1, axis);
        // Dividing by 2 to the 32nd removes both 16-bit fractions. It is an integer division, so
        // positions come out in whole pitch units, truncated towards zero.
        return float(sum / (one * one));
    };
    return Vector3{blend(0), 0.0f, blend(1)};
}

} // namespace formation_index_detail

namespace AI {

namespace fid = formation_index_detail;

const char* FORMATION_name(const FormationRecord* record) {
    return reinterpret_cast<const char*>(record->bytes);
}
const char* FORMATION_oneFewerName(const FormationRecord* record) {
    return reinterpret_cast<const char*>(record->bytes + 12);
}
// FORMATION_loadIndex writes this byte, so it leads from a record back to its table index, the
// form FORMATION_copyToTeam takes.
int FORMATION_indexPosition(const FormationRecord* record) {
    return record->bytes[24];
}
int FORMATION_outfieldCount(const FormationRecord* record) {
    return int8_t(record->bytes[27]);
}
int FORMATION_role(const FormationRecord* record, int j) {
    return j >= 0 && j < 10 ? int8_t(record->bytes[28 + j]) : 0;
}

void FORMATION_slotBasePlace(const FormationRecord* record, int j, int* x, int* z) {
    const bool inside = record && j >= 0 && j < 10;
    // Ten slots of 128 bytes from offset 38 end at 1318, exactly the record length. The place is
    // read from the record, not from a side's copy, so it does not change when the sides are
    // turned.
    const uint8_t* entry = inside ? record->bytes + 38 + j * FORMATION_SLOT_BYTES : nullptr;
    *x = entry ? int8_t(entry[0]) : 0;
    *z = entry ? int8_t(entry[1]) : 0;
}

void FORMATION_allocIndex() {
    fid::g_index = fid::Index{};
    fid::g_index.allocated = true;
}

// The sides are reset too, since their current pointers lead into the archive image that the
// caller may release next.
void FORMATION_freeIndex() {
    fid::g_index = fid::Index{};
    FORMATION_resetTeams();
}

int FORMATION_loadIndex(void* archive, int size) {
    fid::Index& index = fid::g_index;
    // Emptied before the checks, so an early return leaves no formations from a previous load.
    index.count = 0;
    for (fid::Entry& e : index.entries)
        e = fid::Entry{};
    uint8_t* image = static_cast<uint8_t*>(archive);
    if (!image || size <= 0) {
        PRINT_printf("FORMATION_loadIndex - no formation archive: no formations\n");
        return FORMATION_INDEX_NO_ARCHIVE;
    }
    uint32_t offset = 0, length = 0;
    if (!BIGFILE_archivelookup(image, uint32_t(size), "formindex.kpr", &offset, &length)) {
        PRINT_printf("FORMATION_loadIndex - the archive is damaged or holds no \"formindex.kpr\": "
                     "no formations\n");
        return FORMATION_INDEX_NO_INDEX;
    }
    const uint8_t* kpr = image + offset;
    if (length < 8) {
        PRINT_printf("FORMATION_loadIndex - \"formindex.kpr\" is truncated: no formations\n");
        return FORMATION_INDEX_TRUNCATED;
    }
    // The entry count sits at offset 4 and the entries start at offset 8.
    const int32_t count = fid::readLe32(kpr + 4);
    if (count <= 0) return FORMATION_INDEX_OK;
    if (count > FORMATION_INDEX_CAPACITY) {
        PRINT_printf("FORMATION_loadIndex - \"formindex.kpr\" lists %d formations, more than %d: "
                     "no formations\n",
                     int(count), FORMATION_INDEX_CAPACITY);
        return FORMATION_INDEX_TOO_MANY;
    }
    // Worked out in 64 bits, so the product cannot wrap and let a short index through.
    if (uint64_t(length) < 8u + uint64_t(count) * FORMATION_INDEX_ENTRY_BYTES) {
        PRINT_printf("FORMATION_loadIndex - \"formindex.kpr\" holds fewer than its %d entries: "
                     "no formations\n",
                     int(count));
        return FORMATION_INDEX_TRUNCATED;
    }
    int result = FORMATION_INDEX_OK;
    for (int i = 0; i < count; ++i) {
        const uint8_t* e = kpr + 8 + i * FORMATION_INDEX_ENTRY_BYTES;
        fid::Entry& entry = index.entries[i];
        char member[25];
        fid::copyField(member, e, 24);
        fid::copyField(entry.name, e + 24, 12);
        entry.variant = int8_t(e[36]);
        entry.key = fid::readLe32(e + 40);
        uint32_t at = 0, bytes = 0;
        // Both names at the head of the record must end within their 12 bytes, because they are
        // later handed out as C strings straight from the image.
        if (!BIGFILE_archivelookup(image, uint32_t(size), member, &at, &bytes) ||
            bytes < uint32_t(FORMATION_RECORD_BYTES) || !fid::terminated(image + at, 12) ||
            !fid::terminated(image + at + 12, 12)) {
            PRINT_printf(
                "FORMATION_loadIndex - formation \"%s\" (entry %d) is missing or damaged\n", member,
                i);
            result = FORMATION_INDEX_BAD_RECORD;
            // A bad record does not stop the load: its row keeps a null record, later rows keep
            // their indices, and the result reports the problem.
            continue;
        }
        entry.record = reinterpret_cast<FormationRecord*>(image + at);
        // The index fits a byte because the table holds at most 120 rows. If two rows name the
        // same member they share one record, and the later index stands.
        entry.record->bytes[24] = uint8_t(i);
    }
    // Published last, so lookups by index find nothing until the table is complete.
    index.count = count;
    return result;
}

int FORMATION_getIndexCount() {
    return fid::g_index.count;
}

FormationRecord* FORMATION_getRecord(int i) {
    if (i < 0 || i >= fid::g_index.count) return nullptr;
    return fid::g_index.entries[i].record;
}

const char* FORMATION_getIndexName(int i) {
    if (i < 0 || i >= fid::g_index.count) return "";
    return fid::g_index.entries[i].name;
}

int FORMATION_getIndexVariant(int i) {
    if (i < 0 || i >= fid::g_index.count) return -1;
    return fid::g_index.entries[i].variant;
}

// Returns the first row that matches on all four values. The name comparison is exact and
// case-sensitive, without the variant suffix, and rows with a null record are passed over.
FormationRecord* FORMATION_find(const char* name, int variant, int key, int outfieldCount) {
    if (!name) return nullptr;
    for (int i = 0; i < fid::g_index.count; ++i) {
        const fid::Entry& e = fid::g_index.entries[i];
        if (!e.record || e.key != key || e.variant != variant) continue;
        if (FORMATION_outfieldCount(e.record) != outfieldCount) continue;
        if (std::strcmp(e.name, name) == 0) return e.record;
    }
    return nullptr;
}

// Splits the suffix off the text to get the variant and the outfield count. "4_4_2N" looks for
// "4_4_2", normal, 10 outfield players; "4_4_1M1" looks for "4_4_1", reduced, 9; a text with no
// suffix counts as normal.
FormationRecord* FORMATION_findByName(const char* text) {
    if (!text) return nullptr;
    char name[32];
    std::snprintf(name, sizeof name, "%s", text);
    size_t n = std::strlen(name);
    // Handled ahead of the suffix rule, which would read the N as a normal formation with 10
    // outfield players and not look for the reduced one with 6.
    if (std::strcmp(name, "4_2_0N") == 0) return FORMATION_find("4_2_0", FORMATION_REDUCED, 0, 6);
    if (n == 0) return nullptr;
    const char last = name[n - 1];
    int variant = -1;
    if (last == 'A' || last == 'a') variant = FORMATION_ATTACKING;
    if (last == 'N' || last == 'n') variant = FORMATION_NORMAL;
    if (last == 'D' || last == 'd') variant = FORMATION_DEFENSIVE;
    if (variant >= 0) {
        name[n - 1] = 0;
        return FORMATION_find(name, variant, 0, 10);
    }
    if (n >= 2 && (name[n - 2] == 'M' || name[n - 2] == 'm') && last >= '0' && last <= '9') {
        name[n - 2] = 0;
        return FORMATION_find(name, FORMATION_REDUCED, 0, 10 - (last - '0'));
    }
    return FORMATION_find(name, FORMATION_NORMAL, 0, 10);
}

// Follows the one-fewer name stored in each record, once per missing player: 9 on the pitch means
// two steps. With 11 the record comes back unchanged, and a name that is not found ends the chain
// with null.
FormationRecord* FORMATION_getReduced(FormationRecord* record, int playersOnPitch) {
    for (int step = 0; record && step < 11 - playersOnPitch; ++step)
        record = FORMATION_findByName(FORMATION_oneFewerName(record));
    return record;
}

// The next call overwrites the returned text. A reduced formation with 8 outfield players shows as
// M2; a reduced row without a record falls through to the bare name.
const char* FORMATION_getDisplayName(int i) {
    const char* name = FORMATION_getIndexName(i);
    const int variant = FORMATION_getIndexVariant(i);
    const FormationRecord* record = FORMATION_getRecord(i);
    if (variant == FORMATION_REDUCED && record)
        std::snprintf(fid::g_displayName, sizeof fid::g_displayName, "%s M%d", name,
                      10 - FORMATION_outfieldCount(record));
    else if (variant >= 0 && variant <= 2)
        std::snprintf(fid::g_displayName, sizeof fid::g_displayName, "%s%c", name, "DNA"[variant]);
    else
        std::snprintf(fid::g_displayName, sizeof fid::g_displayName, "%s", name);
    return fid::g_displayName;
}

FormationSlotData* FORMATION_getSlot(int side, int slot) {
    if ((side != 0 && side != 1) || slot < 0 || slot > 10) return nullptr;
    return &fid::g_teams.slots[side][slot];
}

FormationRecord* FORMATION_getCurrent(int side) {
    return side == 0 || side == 1 ? fid::g_teams.current[side] : nullptr;
}

Vector3* FORMATION_shapePositions(int side) {
    return fid::g_teams.shape[side == 1 ? 1 : 0];
}

void FORMATION_resetTeams() {
    fid::g_teams = fid::Teams{};
}

// An unknown record or side leaves the side as it was. The copy is in the archive's orientation,
// hence the cleared flag, and FORMATION_orientTeams must run before positions are used by a side
// defending the other end.
void FORMATION_copyToTeam(int side, int recordIndex) {
    FormationRecord* record = FORMATION_getRecord(recordIndex);
    if (!record || (side != 0 && side != 1)) return;
    fid::g_teams.rotated[side] = 0;
    // Puts the keeper 160 units in front of the goal line at -L/2, in steps of 32. With a half
    // length of 1600 this is -1440 / 32 = -45.
    const int k = fid::roundAway((160.0f - FIELD_get().halfLength) / 32.0f);
    int8_t* keeper = fid::g_teams.slots[side][0].bytes;
    // The same point fills the ten entries and both grids, 60 pairs in all, so the keeper's place
    // does not vary with the ball.
    for (int e = 0; e < 60; ++e) {
        keeper[2 * e] = 0;
        keeper[2 * e + 1] = int8_t(k);
    }
    for (int s = 0; s < 10; ++s)
        std::memcpy(fid::g_teams.slots[side][s + 1].bytes, record->bytes + 38 + s * 128, 128);
    fid::g_teams.current[side] = record;
}

void FORMATION_orientTeams() {
    for (int side = 0; side < 2; ++side) {
        const bool turn = fid::needsTurn(side);
        // Skips a side that already faces the right way, so repeated calls are harmless. A second
        // half turn undoes the first, which is why one function serves both directions.
        if (turn == (fid::g_teams.rotated[side] != 0)) continue;
        for (FormationSlotData& slot : fid::g_teams.slots[side])
            fid::rotateSlot(slot);
        fid::g_teams.rotated[side] = turn ? 1 : 0;
    }
}

void FORMATION_placeKickoffPositions() {
    const int restarting = MATCH_state().restartSide == 1 ? 1 : 0;
    for (int side = 0; side < 2; ++side) {
        // Entry 0 is the place for the side kicking off, entry 1 for the side waiting.
        const int entry = side == restarting ? 0 : 1;
        for (int slot = 0; slot < 11; ++slot) {
            const int8_t* b = fid::g_teams.slots[side][slot].bytes + 2 * entry;
            fid::g_teams.shape[side][slot].x = float(b[0] * 32);
            fid::g_teams.shape[side][slot].z = float(b[1] * 32);
        }
    }
}

Vector3 FORMATION_interpolate(const FormationSlotData* slot, int grid, const Vector3& ball) {
    return fid::interpolate(slot, grid, fid::blendAt(ball));
}

void FORMATION_computeGridPositions(int grid, int side, const Vector3& ball, Vector3* out) {
    // Every slot of the side is blended from the same cell of the grid: all eleven, since after a
    // sending-off the slots held are no longer the first count of them, and a man in a slot left
    // out would keep a stale place for the rest of the match.
    (void)side;
    // The cell and weights depend only on the ball, so they are worked out once for the side.
    const fid::Blend blend = fid::blendAt(ball);
    for (int slot = 0; slot < 11; ++slot)
        out[slot] = fid::interpolate(&fid::g_teams.slots[side][slot], grid, blend);
}

// Each side has its own grid and ball point. The results stay in the shape array until the next
// call or kick-off placement.
void FORMATION_computeShapePositions(int gridSide0, int gridSide1, const Vector3& ball0,
                                     const Vector3& ball1) {
    FORMATION_computeGridPositions(gridSide0, 0, ball0, fid::g_teams.shape[0]);
    FORMATION_computeGridPositions(gridSide1, 1, ball1, fid::g_teams.shape[1]);
}

void FORMATION_getPlayerGridPosition(const MatchPlayer* player, int grid, const Vector3& ball,
                                     Vector3* out) {
    // A slot number outside 0-10 falls back to slot 0, the keeper's.
    const int slot =
        player->formationSlot >= 0 && player->formationSlot <= 10 ? player->formationSlot : 0;
    *out = FORMATION_interpolate(&fid::g_teams.slots[player->side == 1 ? 1 : 0][slot], grid, ball);
}

void FORMATION_getRestartPosition(int kind, const MatchPlayer* player, Vector3* out) {
    // Comes first because the default case below reads the attacking side and the reference point.
    SHAPE_updateReference(kind);
    const int side = player->side == 1 ? 1 : 0;
    const int slot =
        player->formationSlot >= 0 && player->formationSlot <= 10 ? player->formationSlot : 0;
    const int8_t* b = fid::g_teams.slots[side][slot].bytes;
    const MatchState& ms = MATCH_state();
    const bool restarting = ms.restartSide == side;
    Vector3 p{};
    switch (kind) {
    case 0:
        p = Vector3{float(b[restarting ? 0 : 2] * 32), 0.0f, float(b[restarting ? 1 : 3] * 32)};
        break;
    case 2:
        p = Vector3{float(b[restarting ? 4 : 6] * 32), 0.0f, float(b[restarting ? 5 : 7] * 32)};
        // The stored points suit a corner whose x and z have opposite signs; for the other
        // diagonal x is mirrored. A half turn negates both coordinates and keeps the sign of their
        // product, so the test holds for turned slots too.
        if (ms.restartPoint[0] * ms.restartPoint[2] > 0.0f) p.x = -p.x;
        break;
    // Returns the shape position directly, bypassing the onside adjustment that kind 4 still goes
    // through.
    case 6:
        *out = fid::g_teams.shape[side][slot];
        out->y = 0.0f;
        return;
    case 4:
        p = fid::g_teams.shape[side][slot];
        break;
    default:
        // The attacking side reads grid 0 and the other side grid 1, with the side's reference
        // point standing in for the ball.
        p = FORMATION_interpolate(&fid::g_teams.slots[side][slot],
                                  SHAPE_getAttackingSide() == side ? 0 : 1,
                                  SHAPE_getReference(side));
        break;
    }
    p.y = 0.0f;
    PLAYER_keepTargetOnside(player, p, out);
    // Cleared again because the onside step wrote the output after p.y was set.
    out->y = 0.0f;
}

void FORMATION_scaleAbout(const Vector3& centre, Vector3* point, float scaleX, float scaleZ) {
    point->x = centre.x + (point->x - centre.x) * scaleX;
    point->z = centre.z + (point->z - centre.z) * scaleZ;
    // Only x is limited, to 96 units inside the touchline. With a half width of 1000, a point at
    // 600 scaled by 2 about 0 lands at 1200 and is pulled back to 904.
    const float limit = FIELD_get().halfWidth - 96.0f;
    if (point->x < -limit) point->x = -limit;
    if (point->x > limit) point->x = limit;
}

} // namespace AI
