// Formations: the resident archive "formdata.big" with its index "formindex.kpr" and one record
// per formation, read in place; lookups by name and variant; each side's eleven formation slots
// (kept turned to the end the side defends) and the positions they give for restarts and for any
// ball position, by bilinear interpolation over 5 x 5 grids.
#pragma once
#include <cstdint>

#include "platform/math_types.h"

namespace AI {

struct MatchPlayer;

constexpr int FORMATION_INDEX_CAPACITY = 120;
constexpr int FORMATION_RECORD_BYTES = 1318;
constexpr int FORMATION_INDEX_ENTRY_BYTES = 64;
constexpr int FORMATION_SLOT_BYTES = 128;

// Variants of the index (the name grammar's letters D, N, A and the reduced shapes "M<d>").
enum FormationVariant : int {
    FORMATION_DEFENSIVE = 0,
    FORMATION_NORMAL = 1,
    FORMATION_ATTACKING = 2,
    FORMATION_REDUCED = 3,
};

// A formation record, a member of the archive read in place (FORMATION_RECORD_BYTES long).
struct FormationRecord {
    uint8_t bytes[FORMATION_RECORD_BYTES];
};

// One side's slot: entries 0-3 kick-off and corner points, grids 0 (attacking) and 1 (defending).
struct FormationSlotData {
    int8_t bytes[FORMATION_SLOT_BYTES];
};

// Record fields.
const char* FORMATION_name(const FormationRecord* record);         // "4_4_2N"
const char* FORMATION_oneFewerName(const FormationRecord* record); // with one player fewer
int FORMATION_indexPosition(const FormationRecord* record);
int FORMATION_outfieldCount(const FormationRecord* record);
int FORMATION_role(const FormationRecord* record, int j); // outfield slot j + 1, j 0..9
// The base place of outfield slot j + 1 (j 0..9), the point it kicks off from, in the record's
// signed units (one unit 32 pitch units); 0, 0 outside.
void FORMATION_slotBasePlace(const FormationRecord* record, int j, int* x, int* z);

enum FormationIndexResult : int {
    FORMATION_INDEX_OK = 0,
    FORMATION_INDEX_NO_ARCHIVE = 1, // no image, or not an archive the reader accepts
    FORMATION_INDEX_NO_INDEX = 2,   // the archive holds no "formindex.kpr"
    FORMATION_INDEX_TRUNCATED = 3,  // the index is shorter than its count says
    FORMATION_INDEX_TOO_MANY = 4,   // more entries than the table holds
    FORMATION_INDEX_BAD_RECORD = 5, // an entry names a missing or short record
};

// The table of record pointers (start-up) and its release (shut-down).
void FORMATION_allocIndex();
void FORMATION_freeIndex();
// Reads the index of an archive image held in memory (the resident "formdata.big"); records are
// read in place and their index-position bytes written, so the image must stay alive. A damaged
// index is refused whole (no formations) with a message naming the fault; an entry whose record is
// missing or short leaves its table entry null and is reported.
int FORMATION_loadIndex(void* archive, int size);
int FORMATION_getIndexCount();
FormationRecord* FORMATION_getRecord(int i);
const char* FORMATION_getIndexName(int i);
int FORMATION_getIndexVariant(int i);

FormationRecord* FORMATION_find(const char* name, int variant, int key, int outfieldCount);
FormationRecord* FORMATION_findByName(const char* text);
FormationRecord* FORMATION_getReduced(FormationRecord* record, int playersOnPitch);
// The index entry's name with its variant ("4_4_2N", "4_4_2 M2"); a shared buffer.
const char* FORMATION_getDisplayName(int i);

// Per-side slot data and shape positions.
FormationSlotData* FORMATION_getSlot(int side, int slot);
FormationRecord* FORMATION_getCurrent(int side);
Vector3* FORMATION_shapePositions(int side); // 11 points
void FORMATION_copyToTeam(int side, int recordIndex);
void FORMATION_orientTeams();
void FORMATION_placeKickoffPositions();
Vector3 FORMATION_interpolate(const FormationSlotData* slot, int grid, const Vector3& ball);
void FORMATION_computeGridPositions(int grid, int side, const Vector3& ball, Vector3* out);
void FORMATION_computeShapePositions(int gridSide0, int gridSide1, const Vector3& ball0,
                                     const Vector3& ball1);
void FORMATION_getPlayerGridPosition(const MatchPlayer* player, int grid, const Vector3& ball,
                                     Vector3* out);
void FORMATION_getRestartPosition(int kind, const MatchPlayer* player, Vector3* out);
void FORMATION_scaleAbout(const Vector3& centre, Vector3* point, float scaleX, float scaleZ);
// Clears both sides' slots, current records, orientation flags and shape positions.
void FORMATION_resetTeams();

} // namespace AI
