/*
 * Turns formation data into a role and a formation slot for the players of a side. Names read from
 * the game database form a list, and a second list holds their shapes without the variant letter;
 * the team sheet's formationId is an index into the first. ApplyFormationRoles prices sheet
 * players against formation roles with ROLE_cost and lets a minimum-cost assignment pair them.
 * TEAM_assignInitialRoles pairs by sorted position instead, and calls on the solver when two
 * players hold the same position. The lists live in static storage until they are reset or
 * rebuilt.
 */
#include "teamai/role_assignment.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gamedb/game_database.h"
#include "gamedb/query.h"
#include "gamedb/sort_pairs.h"
#include "gamedb/team_sheet.h"
#include "match/situation.h"
#include "system/game_maths.h"
#include "teamai/formation_index.h"
#include "teamai/team_records.h"

namespace role_assignment_detail {

using Name = char[AI::FORMATION_NAME_CHARS + 1];

// The two counts are independent: several names can share one shape, and names[0] is never turned
// into a shape.
struct Lists {
    bool built;
    int count;
    Name names[AI::FORMATION_LIST_CAPACITY];
    int shapeCount;
    Name shapes[AI::FORMATION_SHAPE_CAPACITY];
};
Lists g_lists;

// noAttacking runs parallel to names: entry i is 1 when no record exists for that base name with
// an A added.
struct NormalList {
    bool built;
    int count;
    Name names[AI::FORMATION_NORMAL_CAPACITY];
    uint8_t noAttacking[AI::FORMATION_NORMAL_CAPACITY];
};
NormalList g_normal;

// Without a game database the build returns before setting built, so the next getter tries again
// and meanwhile finds whatever is there, at first an empty list.
void ensure() {
    if (!g_lists.built) AI::FORMATION_buildLists();
}

// Copies a name into a list entry; a name longer than an entry holds is refused.
bool store(Name& out, const char* text) {
    // A name of exactly FORMATION_NAME_CHARS still fits, as Name has one more place for the
    // terminator. Refusing a longer one avoids a cut name that could match a different formation.
    if (std::strlen(text) > size_t(AI::FORMATION_NAME_CHARS)) return false;
    std::snprintf(out, sizeof out, "%s", text);
    return true;
}

// A list name as a shape: underscores to hyphens, a final A, N or D removed.
void toShape(const char* name, Name& out) {
    // For example "4_4_2A" becomes "4-4-2". At most one letter goes, and a name without a variant
    // letter only has its underscores changed.
    std::snprintf(out, sizeof out, "%s", name);
    size_t n = std::strlen(out);
    for (size_t i = 0; i < n; ++i)
        if (out[i] == '_') out[i] = '-';
    if (n > 0 && (out[n - 1] == 'A' || out[n - 1] == 'N' || out[n - 1] == 'D')) out[n - 1] = 0;
}

// With five entries 9 gives 4 and -3 gives 0. An empty list also gives 0, so callers test the
// count before they use the entry.
int clampList(int i) {
    if (i >= g_lists.count) i = g_lists.count - 1;
    return i < 0 ? 0 : i;
}

// The three names tried for a shape and variant: its letter, then "N", then the bare shape.
void candidates(int j, int variant, char out[3][16]) {
    // Undoes toShape, because records and list entries are looked up with underscores. Shape
    // "4-4-2" with variant 1 gives "4_4_2A", "4_4_2N" and "4_4_2"; with variant 0 the first two
    // are the same.
    char shape[AI::FORMATION_NAME_CHARS + 1];
    std::snprintf(shape, sizeof shape, "%s", g_lists.shapes[j]);
    for (char* c = shape; *c; ++c)
        if (*c == '-') *c = '_';
    const char letter = variant == 1 ? 'A' : (variant == 2 ? 'D' : 'N');
    std::snprintf(out[0], 16, "%s%c", shape, letter);
    std::snprintf(out[1], 16, "%sN", shape);
    std::snprintf(out[2], 16, "%s", shape);
}

// Both tables are indexed by role. The last four roles have neither a line nor a lane and hold -1,
// the same answer ROLE_line and ROLE_lane give outside the table.
constexpr int kLine[36] = {0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2,  2,  2,  2,
                           2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, -1, -1, -1, -1};
constexpr int kLane[36] = {2, 2, 0, 0, 1, 2, 3, 4, 4, 0, 1, 2, 3, 4, 0,  0,  1,  2,
                           3, 4, 4, 0, 1, 2, 3, 4, 1, 2, 3, 1, 2, 3, -1, -1, -1, -1};
// Maps a role to its row or column in kCost; roles that share a class cost the same there.
constexpr int kClass[32] = {1, 1, 3, 0, 0, 1, 2, 2, 5, 3, 4, 4,  4,  5, 3,  3,
                            3, 4, 5, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 9, 10, 11};
// The row is the class of the formation's role, the column the class of the player's. The table is
// not symmetric, with 6 at [0][1] but 8 at [1][0], so the two must not be swapped. The diagonal is
// 0.
constexpr uint8_t kCost[12][12] = {
    {0, 6, 3, 2, 9, 6, 9, 18, 25, 60, 80, 80},     {8, 0, 8, 10, 7, 10, 15, 14, 15, 80, 80, 80},
    {3, 6, 0, 6, 9, 2, 25, 18, 9, 80, 80, 60},     {8, 25, 12, 0, 3, 9, 3, 6, 12, 24, 25, 25},
    {18, 22, 18, 3, 0, 3, 10, 4, 10, 25, 24, 25},  {12, 25, 8, 9, 3, 0, 12, 6, 3, 25, 25, 24},
    {21, 38, 24, 4, 6, 8, 0, 3, 5, 6, 7, 8},       {24, 38, 24, 6, 4, 6, 4, 0, 4, 7, 6, 7},
    {24, 38, 21, 8, 6, 4, 5, 3, 0, 8, 7, 6},       {120, 124, 120, 21, 22, 23, 4, 5, 6, 0, 1, 1},
    {120, 124, 120, 25, 25, 25, 5, 6, 5, 1, 0, 1}, {120, 124, 120, 23, 22, 21, 6, 5, 4, 1, 1, 0},
};
// Pairs hold in both directions but do not chain: 10 goes with 16 and 16 with 22, yet 10 does not
// go with 22.
constexpr int kPairs[8][2] = {{1, 5},   {27, 30}, {19, 25}, {15, 21},
                              {16, 22}, {18, 24}, {10, 16}, {12, 18}};
// Indexed by ROLE_group. Groups with equal values are at distance 0 from each other even though
// they are different groups.
constexpr int kGroupValue[7] = {0, 0, 100, 100, 100, 200, 200};

// The slot's roles for the cost: b (assigned, else preferred or natural) and c.
int natural(const TeamSheetPlayer& s) {
    return s.preferredPosition;
}
int preferredOrNatural(const TeamSheetPlayer& s) {
    return s.preferredPosition == 0 || s.preferredPosition >= 32 ? natural(s) : s.preferredPosition;
}

void situationUpdate(int side) {
    if (AI::SituationMode* s = AI::SITUATION_getActive())
        AI::SITUATION_updateFutureInjuries(s, side);
}

// Sets a player's role and formation slot.
void give(AI::MatchPlayer* p, int role, int slot) {
    // Both role fields are set together and any swap partner is dropped, so nothing of an earlier
    // swap outlives a new assignment.
    p->role = role;
    p->assignedRole = role;
    p->swapPartner = nullptr;
    p->formationSlot = slot;
}

// Far above the dearest real pairing: the largest table entry is 124, so ROLE_cost reaches at most
// 5 * 124 + 3 * 124 + 5 + 5 + 15 = 1017.
constexpr int kDummyCost = 10000;

// While this is null the code behaves as in a match.
AI::FrontEndQuery g_frontEndQuery = nullptr;

} // namespace role_assignment_detail

namespace AI {

namespace rad = role_assignment_detail;

void FORMATION_buildLists() {
    // The match drops the game database: the lists built before it stay as they are.
    DB::Interface* db = GAMEDB_getInterface();
    if (!db) return;
    // From here the lists count as built even if the query fails, so an empty result is kept and
    // not asked for again.
    rad::g_lists.count = 0;
    rad::g_lists.shapeCount = 0;
    rad::g_lists.built = true;
    DB::Query query = db->table("teamformationnames");
    DB::ResultSet* rs = query.valid() ? query.execute() : nullptr;
    if (rs) {
        // The order matters, because positions in this list are what the rest of the code uses as
        // formation indexes.
        rs->sortByField(SortComparator{"formationid", 1});
        const int rows = rs->count();
        for (int i = 0; i < rows; ++i) {
            if (rad::g_lists.count >= FORMATION_LIST_CAPACITY) {
                std::printf("FORMATION_buildLists - more than %d formation names: the rest are "
                            "left out\n",
                            FORMATION_LIST_CAPACITY);
                break;
            }
            DB::FieldName name = rs->row(i).getText("formationname");
            if (!rad::store(rad::g_lists.names[rad::g_lists.count], name.c_str())) {
                std::printf("FORMATION_buildLists - formation name \"%s\" is longer than %d "
                            "characters: left out\n",
                            name.c_str(), FORMATION_NAME_CHARS);
                continue;
            }
            ++rad::g_lists.count;
        }
        rs->release();
    }
    query.release();
    // Starts at 1, so entry 0 gets no shape. "4_4_2A" and "4_4_2N" reduce to one shape, which
    // keeps the place of whichever comes first.
    for (int i = 1; i < rad::g_lists.count; ++i) {
        rad::Name shape;
        rad::toShape(rad::g_lists.names[i], shape);
        bool known = false;
        for (int j = 0; j < rad::g_lists.shapeCount && !known; ++j)
            known = std::strcmp(rad::g_lists.shapes[j], shape) == 0;
        if (known) continue;
        if (rad::g_lists.shapeCount >= FORMATION_SHAPE_CAPACITY) break;
        std::memcpy(rad::g_lists.shapes[rad::g_lists.shapeCount++], shape, sizeof shape);
    }
}

void FORMATION_resetLists() {
    rad::g_lists = rad::Lists{};
    rad::g_normal = rad::NormalList{};
}

// Positions of all zeros are what the kick-off line-up takes as a formation that gives no places.
void FORMATION_resetShapes() {
    for (int side = 0; side < 2; ++side) {
        Vector3* shape = FORMATION_shapePositions(side);
        for (int i = 0; i < 11; ++i)
            shape[i] = Vector3{};
    }
    FORMATION_buildLists();
}

int FORMATION_getListCount() {
    rad::ensure();
    return rad::g_lists.count;
}

const char* FORMATION_getListName(int i) {
    rad::ensure();
    if (rad::g_lists.count == 0) return "";
    return rad::g_lists.names[rad::clampList(i)];
}

// The index is clamped, so one past the end gives the last formation rather than null; null means
// an empty list or a name without a record.
FormationRecord* FORMATION_getByListIndex(int i) {
    rad::ensure();
    if (rad::g_lists.count == 0) return nullptr;
    return FORMATION_findByName(rad::g_lists.names[rad::clampList(i)]);
}

int FORMATION_getListVariant(int i) {
    const char* name = FORMATION_getListName(i);
    const size_t n = std::strlen(name);
    if (n == 0) return 0;
    // N and a name without a variant letter both count as 0, which matches the letters
    // candidates() tries.
    switch (name[n - 1]) {
    case 'A':
        return 1;
    case 'D':
        return 2;
    default:
        return 0;
    }
}

int FORMATION_getShapeCount() {
    rad::ensure();
    return rad::g_lists.shapeCount;
}

// The pointer leads into the shared list, so a rebuild or reset changes the text behind it.
const char* FORMATION_getShapeName(int j) {
    rad::ensure();
    return j >= 0 && j < rad::g_lists.shapeCount ? rad::g_lists.shapes[j] : nullptr;
}

FormationRecord* FORMATION_getShapeRecord(int j, int variant) {
    // This test also makes sure the lists are built before candidates() reads the shape.
    if (!FORMATION_getShapeName(j)) return nullptr;
    char names[3][16];
    rad::candidates(j, variant, names);
    for (const char* name : names)
        if (FormationRecord* r = FORMATION_findByName(name)) return r;
    return nullptr;
}

int FORMATION_findListIndex(int j, int variant) {
    if (!FORMATION_getShapeName(j)) return rad::g_lists.count;
    char names[3][16];
    rad::candidates(j, variant, names);
    // Names are the outer loop, so the wanted variant wins even when a fallback stands earlier in
    // the list. A miss returns the list count, one past the last valid index.
    for (const char* name : names)
        for (int i = 1; i < rad::g_lists.count; ++i)
            if (std::strcmp(rad::g_lists.names[i], name) == 0) return i;
    return rad::g_lists.count;
}

int FORMATION_getShapeIndex(int i) {
    rad::ensure();
    if (rad::g_lists.count == 0) return rad::g_lists.shapeCount;
    rad::Name shape;
    rad::toShape(rad::g_lists.names[rad::clampList(i)], shape);
    for (int j = 0; j < rad::g_lists.shapeCount; ++j)
        if (std::strcmp(rad::g_lists.shapes[j], shape) == 0) return j;
    return rad::g_lists.shapeCount; // only entry 0 can miss: it never enters the shape list
}

// A null record or a name that is not in the list gives 1, not an invalid index.
int FORMATION_getListIndexOfRecord(const FormationRecord* record) {
    rad::ensure();
    if (!record) return 1;
    const char* name = FORMATION_getDisplayName(FORMATION_indexPosition(record));
    for (int i = 0; i < rad::g_lists.count; ++i)
        if (std::strcmp(rad::g_lists.names[i], name) == 0) return i;
    return 1;
}

void FORMATION_buildNormalList() {
    rad::g_normal = rad::NormalList{};
    const int total = FORMATION_getIndexCount();
    // The step is at the bottom: the walk goes on from the position after the record's own, and a
    // null record ends it.
    for (int i = 0; i < total;) {
        const FormationRecord* record = FORMATION_getRecord(i);
        if (!record) break;
        const char* name = FORMATION_name(record);
        if (FORMATION_outfieldCount(record) == 10 && std::strchr(name, 'N')) {
            if (rad::g_normal.count >= FORMATION_NORMAL_CAPACITY) break;
            rad::Name& base = rad::g_normal.names[rad::g_normal.count];
            if (rad::store(base, name)) {
                // The base name drops the variant letter; its attacking form puts an A there.
                const size_t n = std::strlen(base);
                // n keeps the full length after the cut. For "4_4_2N" it is 6: the base becomes
                // "4_4_2", and the attacking name gets its A at index 5 and its terminator at 6.
                if (n > 0) base[n - 1] = 0;
                char attacking[sizeof(rad::Name)];
                std::memcpy(attacking, base, n);
                if (n > 0) attacking[n - 1] = 'A';
                attacking[n] = 0;
                if (!FORMATION_findByName(attacking))
                    rad::g_normal.noAttacking[rad::g_normal.count] = 1;
                // Counted only when the name fitted; otherwise the next record reuses the entry.
                ++rad::g_normal.count;
            }
        }
        i = FORMATION_indexPosition(record) + 1;
    }
    rad::g_normal.built = true;
}

void FORMATION_ensureNormalList() {
    if (!rad::g_normal.built) FORMATION_buildNormalList();
}

// Unlike the getters of the full list this does not build anything, so FORMATION_ensureNormalList
// has to run first or the count is 0.
int FORMATION_getNormalCount() {
    return rad::g_normal.count;
}
const char* FORMATION_getNormalName(int i) {
    return i >= 0 && i < rad::g_normal.count ? rad::g_normal.names[i] : nullptr;
}
bool FORMATION_normalHasNoAttackingVariant(int i) {
    return i >= 0 && i < rad::g_normal.count && rad::g_normal.noAttacking[i];
}

int ROLE_line(int role) {
    return role >= 0 && role < 36 ? rad::kLine[role] : -1;
}
int ROLE_lane(int role) {
    return role >= 0 && role < 36 ? rad::kLane[role] : -1;
}

// The flags move a few roles to another class before the table is read. Role 4 is class 0, or 1
// with flagA; role 16 goes from 3 to 4 with flagB; role 22 from 6 to 7 with flagC. A role outside
// the table counts as class 0.
int ROLE_class(int role, bool flagA, bool flagB, bool flagC) {
    if (flagA && (role == 4 || role == 6)) return 1;
    if (flagB && (role == 16 || role == 18)) return 4;
    if (flagC && (role == 22 || role == 24)) return 7;
    return role >= 0 && role < 32 ? rad::kClass[role] : 0;
}

bool ROLE_areInterchangeable(int a, int b) {
    if (a == b) return true;
    for (const auto& pair : rad::kPairs)
        if ((pair[0] == a && pair[1] == b) || (pair[0] == b && pair[1] == a)) return true;
    return false;
}

int ROLE_group(int role) {
    if (role <= 1) return 0;
    if (role <= 8) return 1;
    // Role 20 has to be caught here, or the later ranges would put it in group 4.
    if (role <= 14 || role == 20) return 2;
    if (role <= 19) return 3;
    if (role <= 25) return 4;
    if (role <= 28) return 5;
    return 6;
}

// Roles 5 and 26 fall in groups 1 and 5, so the distance is |0 - 200| = 200. Roles 10 and 22 are
// in groups 2 and 4, both worth 100, and come out at 0.
int ROLE_groupDistance(int a, int b) {
    if (a == b) return 0;
    return std::abs(rad::kGroupValue[ROLE_group(a)] - rad::kGroupValue[ROLE_group(b)]);
}

// a is the formation's role, b and c the player's two positions and d a surcharge. For a = 5, b =
// c = 10 and no flags the classes are 1 and 4, and the table gives 7. With nothing interchangeable
// the cost is 5 * 7 + 3 * 7 + 5 + 5 + 15 = 81.
int ROLE_cost(int a, int b, int c, int d, bool flagA, bool flagB, bool flagC) {
    const int h = ROLE_class(a, flagA, flagB, flagC);
    const int l = ROLE_class(b, true, true, false);
    int m = 5;
    if (h == l) {
        // A direct fit on either position costs the surcharge alone, but only when the two classes
        // agree.
        if (a == b || a == c) return d;
        m = ROLE_areInterchangeable(a, b) ? 0 : 5;
    }
    int comparison = b, o = l;
    if (c >= 1 && c <= 31) {
        const int cc = ROLE_class(c, true, true, false);
        // c replaces b in the second term only if its class is within 7 of b's in the table;
        // otherwise b is weighed in both terms.
        if (rad::kCost[cc][l] <= 7) {
            comparison = c;
            o = cc;
        }
    }
    const int r = h == o && ROLE_areInterchangeable(a, comparison) ? 0 : 5;
    const int tl = rad::kCost[h][l];
    // Above a table value of 3 a flat 15 takes the place of d, so the surcharge only separates
    // players who are already close to the role.
    return 5 * tl + 3 * rad::kCost[h][o] + r + m + (tl > 3 ? 15 : d);
}

void ROLE_setFrontEndQuery(FrontEndQuery query) {
    rad::g_frontEndQuery = query;
}

void ApplyFormationRoles(int side, FormationRecord* record) {
    if ((side != 0 && side != 1) || !record) return;
    TeamRecord& team = MATCH_team(side);
    TeamSheetTeam& sheet = TEAMSHEET_get()->teams[side];
    const bool inMatch = !(rad::g_frontEndQuery && rad::g_frontEndQuery());
    if (inMatch) record = FORMATION_getReduced(record, team.count);
    // No formation for the players left: everyone keeps his slot and the data stay as they are.
    if (!record) return;
    const int n = std::max(0, std::min(FORMATION_outfieldCount(record), 10));
    // The flags describe the formation as a whole, so they are settled over all its roles before
    // any single cost is worked out.
    bool flagA = false, flagB = false, flagC = false;
    for (int j = 0; j < n; ++j) {
        const int r = FORMATION_role(record, j);
        flagA = flagA || r == 3 || r == 7;
        flagB = flagB || r == 2 || r == 8 || r == 14 || r == 15 || r == 19 || r == 20 || r == 21 ||
                r == 25;
        flagC = flagC || r == 21 || r == 25;
    }
    flagB = flagB || flagC;
    const bool cpu = team.humanCount == 0;
    int rows[TEAMSHEET_SLOTS];
    MatchPlayer* paired[TEAMSHEET_SLOTS] = {};
    int rowCount = 0;
    // Player 0 is left out of the pairing; he gets role 0 and slot 0 directly further down.
    int next = 1;
    for (int s = 0; s < TEAMSHEET_SLOTS; ++s) {
        const TeamSheetPlayer& slot = sheet.players[s];
        const int code = slot.effectivePosition();
        // Empty slots, positions 0 and 32 upwards, and players who have left the pitch take no
        // part.
        if (slot.playerId == 0 || code >= 32 || code == 0 || slot.leftThePitch) continue;
        rows[rowCount] = s;
        // Pairs rows with team players by order alone. This serves only to read attributes for the
        // surcharge; the role itself is handed out by player id.
        if (inMatch && next < team.count) paired[rowCount] = team.players[next++];
        ++rowCount;
    }
    // The matrix is square: with more players than slots, or fewer, the missing entries are
    // dummies that cost more than any real pairing and are not given out.
    const int size = std::max(rowCount, n);
    if (size == 0) return;
    int32_t costs[TEAMSHEET_SLOTS * TEAMSHEET_SLOTS];
    for (int r = 0; r < size; ++r)
        for (int j = 0; j < size; ++j) {
            if (r >= rowCount || j >= n) {
                // Dummies fill only rows or only columns, so a full assignment takes the same
                // number of them whichever real pairs it picks, and their cost does not sway the
                // choice.
                costs[r * size + j] = rad::kDummyCost;
                continue;
            }
            const TeamSheetPlayer& slot = sheet.players[rows[r]];
            const int assigned = slot.inMatchPosition;
            int b = assigned == TEAMSHEET_POSITION_NONE ? rad::preferredOrNatural(slot) : assigned;
            int c = assigned == TEAMSHEET_POSITION_NONE ? rad::natural(slot) : assigned;
            int d = 0;
            if (inMatch) {
                // A side without a human is judged from the sheet's preferred positions each time,
                // not from the inMatchPosition an earlier call wrote.
                if (cpu) {
                    b = rad::preferredOrNatural(slot);
                    c = rad::natural(slot);
                }
                if (MatchPlayer* p = paired[r]) {
                    auto excellent = [&](int id) { return PLAYER_getAttributeClass(p, id) >= 3; };
                    // The surcharge is 15 unless one listed attribute reaches class 3: dribbling,
                    // passing or shot accuracy for groups above 1, strength or tackling for the
                    // rest.
                    if (ROLE_group(rad::natural(slot)) > 1)
                        d = !excellent(ATTR_DRIBBLING) && !excellent(ATTR_PASSING) &&
                                    !excellent(ATTR_SHOT_ACCURACY)
                                ? 15
                                : 0;
                    else
                        d = !excellent(ATTR_STRENGTH) && !excellent(ATTR_TACKLING) ? 15 : 0;
                }
            }
            costs[r * size + j] =
                ROLE_cost(FORMATION_role(record, j), b, c, d, flagA, flagB, flagC);
        }
    if (inMatch && team.count > 0) rad::give(team.players[0], 0, 0);
    int32_t column[TEAMSHEET_SLOTS];
    const bool solved = (ASSIGN_solveMinCost(costs, size, column, 5000) & 0xFF) != 0;
    if (solved) {
        for (int r = 0; r < rowCount; ++r) {
            const int j = column[r];
            // A column from n upwards is a dummy, so this player keeps the role he had.
            if (j < 0 || j >= n) continue;
            TeamSheetPlayer& slot = sheet.players[rows[r]];
            const int role = FORMATION_role(record, j);
            if (inMatch) {
                for (int k = 1; k <= n && k < team.count; ++k)
                    if (team.players[k]->playerId == slot.playerId) {
                        // Slot 0 belongs to player 0, so formation role j goes to slot j + 1.
                        rad::give(team.players[k], role, j + 1);
                        break;
                    }
            }
            // The sheet position is written in the front end too, but inMatchPosition only for a
            // side without a human, so a human side's own choices stay.
            slot.position = role;
            if (inMatch && cpu) slot.inMatchPosition = role;
        }
    }
    // Reached even when the solver fails: the team then takes the new formation's data while the
    // outfield players keep their roles.
    FORMATION_copyToTeam(side, FORMATION_indexPosition(record));
    FORMATION_orientTeams();
}

void TEAM_applySheetFormation(int side) {
    if (side != 0 && side != 1) return;
    ApplyFormationRoles(side, FORMATION_getByListIndex(TEAMSHEET_get()->teams[side].formationId));
    rad::situationUpdate(side);
}

void TEAM_assignInitialRoles(int side) {
    if (side != 0 && side != 1) return;
    TeamRecord& team = MATCH_team(side);
    TeamSheetTeam& sheet = TEAMSHEET_get()->teams[side];
    FormationRecord* listed = FORMATION_getByListIndex(sheet.formationId);
    FormationRecord* record = FORMATION_getReduced(listed, team.count);
    if (!record || team.count == 0) return;
    rad::give(team.players[0], 0, 0);
    const int n = std::max(0, std::min(FORMATION_outfieldCount(record), 10));
    struct Pair {
        int slot, role;
    };
    Pair pairs[10];
    // The slot is stored with the role because the sort below breaks the link between index and
    // slot.
    for (int j = 0; j < n; ++j)
        pairs[j] = Pair{j + 1, FORMATION_role(record, j)};
    std::stable_sort(pairs, pairs + n,
                     [](const Pair& a, const Pair& b) { return a.role < b.role; });
    bool useCurrent = false;
    bool seen[34] = {};
    for (int i = 0; i <= n && i < team.count; ++i) {
        const TeamSheetPlayer* slot = sheet.getPlayerSlot(team.players[i]->index);
        // A player without a sheet slot counts as 33, so two of them are a duplicate as well.
        const int code = slot ? slot->effectivePosition() : 33;
        if (code >= 0 && code < 34) {
            if (seen[code]) {
                // Gets the unreduced formation, since ApplyFormationRoles does its own reduction.
                // It also fills the sheet's position fields, which the loop below then reads
                // instead of the effective positions.
                ApplyFormationRoles(side, listed);
                rad::situationUpdate(side);
                useCurrent = true;
                break;
            }
            seen[code] = true;
        }
    }
    int nextPair = 0;
    // Players and roles are matched in ascending order. Positions 4, 5 and 10 against roles 3, 5
    // and 9 give 3 to the first, 5 to the second and 9 to the third. A player whose code is
    // outside 1 to 31 gets nothing here.
    for (int code = 1; code <= 31 && nextPair < n; ++code)
        for (int i = 1; i <= n && i < team.count; ++i) {
            MatchPlayer* p = team.players[i];
            const TeamSheetPlayer* slot = sheet.getPlayerSlot(p->index);
            if (!slot) continue;
            const int c = useCurrent ? slot->position : slot->effectivePosition();
            if (c != code) continue;
            rad::give(p, pairs[nextPair].role, pairs[nextPair].slot);
            ++nextPair;
            // One player per code is enough, as the check above has dealt with shared positions.
            break;
        }
    FORMATION_copyToTeam(side, FORMATION_indexPosition(record));
    FORMATION_orientTeams();
    rad::situationUpdate(side);
}

} // namespace AI
