/*
 * Takes a corner or free kick from its spot on the pitch to a set of starting rows for the
 * players. SETPLAY_reset must run first, as it builds the zones that the lookups search. At the
 * restart, SETPLAY_choosePlay turns the zone and the menu picks into a play id and fetches that
 * play; SETPLAY_place then moves its waypoints onto the pitch and fills the rows. The later
 * queries link players to rows through the pairs, which are read and emptied here but not filled.
 * One global state is shared by all of this, so it describes one set play at a time.
 */
#include "match/setplay/set_play.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "match/ball.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "match/setplay/set_play_library.h"
#include "platform/error.h"
#include "platform/maths.h"

namespace set_play_detail {

using namespace AI;

SetPlayState g_state;
SetPlayZone g_zones[SETPLAY_ZONE_COUNT];
int g_ballSerial = -1;
// Indexed by side, then 0 for the attacking pick and 1 for the defending pick. SETPLAY_reset
// leaves these alone, so the picks outlast it.
int g_menu[2][2] = {{-1, -1}, {-1, -1}};

const void* g_index = nullptr;
int g_indexSize = 0;
const void* g_archive = nullptr;
int g_archiveSize = 0;

// Puts the type above the low 16 bits and the number in them, so id(2, 33) is 131105.
constexpr int32_t id(int type, int number) {
    return type * 65536 + number;
}

// Rows by signed zone type (0 and 7 corners); entries a + 4d.
constexpr int32_t kChoice[8][8] = {
    {id(0, 0), id(0, 1), id(0, 2), id(0, 3), id(0, 32), id(0, 33), id(0, 34), id(0, 35)},
    {id(1, 0), id(2, 0), id(2, 1), id(2, 3), id(1, 0), id(2, 32), id(2, 33), id(2, 35)},
    {id(1, 0), id(2, 4), id(2, 5), id(2, 6), id(1, 0), id(2, 36), id(2, 37), id(2, 38)},
    {id(1, 0), id(2, 8), id(2, 9), id(2, 10), id(1, 0), id(2, 40), id(2, 41), id(2, 42)},
    {id(1, 0), id(2, 8), id(2, 9), id(2, 10), id(1, 0), id(2, 40), id(2, 41), id(2, 42)},
    {id(1, 0), id(2, 4), id(2, 5), id(2, 6), id(1, 0), id(2, 36), id(2, 37), id(2, 38)},
    {id(1, 0), id(2, 0), id(2, 1), id(2, 3), id(1, 0), id(2, 32), id(2, 33), id(2, 35)},
    {id(0, 0), id(0, 1), id(0, 2), id(0, 3), id(0, 32), id(0, 33), id(0, 34), id(0, 35)},
};

struct PlayName {
    int32_t play;
    int32_t text;
};
// id(1, 0) stands here twice with the same text, so a search by id may stop at the first, while a
// walk by index meets both.
constexpr PlayName kNames[SETPLAY_PLAY_NAME_COUNT] = {
    {id(0, 0), 11258},  {id(0, 1), 11259},  {id(0, 2), 11260},  {id(0, 3), 11261},
    {id(1, 0), 11269},  {id(2, 0), 11260},  {id(2, 1), 11263},  {id(2, 2), 11264},
    {id(2, 3), 11265},  {id(2, 4), 11258},  {id(2, 5), 11261},  {id(2, 6), 11260},
    {id(2, 7), 11266},  {id(2, 8), 11258},  {id(2, 9), 11260},  {id(2, 10), 11267},
    {id(2, 11), 11268}, {id(0, 32), 11258}, {id(0, 33), 11259}, {id(0, 34), 11260},
    {id(0, 35), 11261}, {id(1, 0), 11269},  {id(2, 32), 11260}, {id(2, 33), 11263},
    {id(2, 34), 11264}, {id(2, 35), 11265}, {id(2, 36), 11258}, {id(2, 37), 11261},
    {id(2, 38), 11260}, {id(2, 39), 11266}, {id(2, 40), 11258}, {id(2, 41), 11260},
    {id(2, 42), 11267}, {id(2, 43), 11268},
};

// The zones are measured from the pitch's size at this moment; if the pitch changes, SETPLAY_reset
// has to run again.
void buildZones() {
    const PitchGeometry& f = FIELD_get();
    SETPLAY_buildZones(f.halfWidth, f.halfLength, g_zones);
}

// Expects absolute coordinates, since the zones describe one corner only. Edges count as inside,
// so a point on a shared edge lies in two zones and the search order settles it.
bool inside(const SetPlayZone& z, float ax, float az) {
    return z.outerX - z.xExtent <= ax && ax <= z.outerX && z.outerZ - z.zExtent <= az &&
           az <= z.outerZ;
}

// The end a team defends: 0 the half with z < 0, 1 the half with z > 0.
int sideValue(int side) {
    return END_defendedBy(MATCH_team(side).direction);
}

bool inHalfOf(int end, float z) {
    // A spot exactly on z = 0 is in neither half.
    return end == 0 ? z < 0.0f : z > 0.0f;
}

} // namespace set_play_detail

namespace AI {

namespace spd = set_play_detail;

// Each extent runs inwards from the outer edge. With hw 2000 and hl 3000, zone 1 spans x 1424 to
// 2000 and z 2136 to 2568.
void SETPLAY_buildZones(float hw, float hl, SetPlayZone out[SETPLAY_ZONE_COUNT]) {
    const SetPlayZone table[SETPLAY_ZONE_COUNT] = {
        {hw, hl, 1095.84f, 432.0f, 0, 1},
        {hw, hl - 432.0f, 576.0f, 432.0f, 1, 1},
        {hw, hl - 864.0f, 576.0f, 768.0f, 2, 2},
        {hw, hl - 1632.0f, 1092.0f, 480.0f, 3, 2},
        {hw - 576.0f, hl - 432.0f, 519.84f, 432.0f, 4, 1},
        {hw - 576.0f, hl - 864.0f, 516.0f, 384.0f, 5, 2},
        {hw - 576.0f, hl - 1248.0f, 516.0f, 384.0f, 6, 2},
        {hw - 1092.0f, hl - 864.0f, 528.0f, 384.0f, 7, 8},
        {hw - 1620.0f, hl - 864.0f, 537.6f, 384.0f, 8, 8},
        {hw - 1092.0f, hl - 1248.0f, 528.0f, 384.0f, 9, 3},
        {hw - 1620.0f, hl - 1248.0f, 537.6f, 384.0f, 10, 3},
        {hw - 1092.0f, hl - 1632.0f, 528.0f, 480.0f, 11, 3},
        {hw - 1620.0f, hl - 1632.0f, 537.6f, 480.0f, 12, 3},
    };
    std::memcpy(out, table, sizeof(table));
}

SetPlayState& SETPLAY_state() {
    return spd::g_state;
}

void SETPLAY_reset() {
    SetPlayState& s = spd::g_state;
    std::memset(&s, 0, sizeof(s));
    spd::buildZones();
    spd::g_ballSerial = -1;
    // After the memset a zero would read as a choice made on tick 0.
    s.chosenTick = -1;
}

const SetPlayZone* SETPLAY_getZone(int i) {
    return i >= 0 && i < SETPLAY_ZONE_COUNT ? &spd::g_zones[i] : nullptr;
}

// Dropping the signs folds the four corners of the pitch onto one, and the first match in table
// order wins. A point on the edge between zones 0 and 1 therefore belongs to zone 0.
const SetPlayZone* SETPLAY_findZone(const float point[3]) {
    const float ax = std::fabs(point[0]), az = std::fabs(point[2]);
    for (const SetPlayZone& z : spd::g_zones)
        if (spd::inside(z, ax, az)) return &z;
    return nullptr;
}

bool SETPLAY_isInZone(const float point[3]) {
    return SETPLAY_findZone(point) != nullptr;
}

// Where x and z have opposite signs, types 1 to 3 become 6 to 4, so a type 2 zone gives 5 there.
// Type 8 is the same on both diagonals, and 0 means the point is in no zone.
int SETPLAY_getZoneType(const float point[3]) {
    const SetPlayZone* z = SETPLAY_findZone(point);
    if (!z) return 0;
    const int t = z->type;
    if (point[0] * point[2] < 0.0f && t >= 1 && t <= 3) return 7 - t;
    return t;
}

// Works out the centre in the folded corner, then gives it the signs of the point. With half-width
// 2000 and half-length 3000, a zone 1 point with negative x and positive z gives (-1712, 0, 2352).
// The output is untouched on false.
bool SETPLAY_getZoneCentre(const float point[3], float out[3]) {
    const SetPlayZone* z = SETPLAY_findZone(point);
    if (!z) return false;
    const float cx = z->outerX - z->xExtent * 0.5f, cz = z->outerZ - z->zExtent * 0.5f;
    out[0] = point[0] < 0.0f ? -cx : cx;
    out[1] = 0.0f;
    out[2] = point[2] < 0.0f ? -cz : cz;
    return true;
}

// Gives 0 for a type 8 zone, 1 for another zone, and 2 for an invalid side, a spot in no zone or
// one outside the half the opponents defend. The half needs its own test because the zone lookup
// ignores the sign of z.
int SETPLAY_classifyFreeKickSpot(int side, const float point[3]) {
    if (side != 0 && side != 1) return 2;
    if (!spd::inHalfOf(spd::sideValue(1 - side), point[2])) return 2;
    const SetPlayZone* z = SETPLAY_findZone(point);
    if (!z) return 2;
    return z->type < 8 ? 1 : 0;
}

bool SETPLAY_isDirectFreeKick(float x, float z, int side) {
    const float point[3] = {x, 0.0f, z};
    return SETPLAY_classifyFreeKickSpot(side, point) == 0;
}

void SETPLAY_getZoneTypeBounds(int zoneType, float* minX, float* minZ, float* maxX, float* maxZ) {
    const PitchGeometry& f = FIELD_get();
    // The box starts inverted so that the first matching zone sets its edges. A type without zones
    // returns these starting values.
    float lx = f.halfWidth, lz = f.length, hx = 0.0f, hz = 0.0f;
    const bool negated = zoneType >= 4 && zoneType <= 6;
    const int type = negated ? 7 - zoneType : zoneType;
    for (const SetPlayZone& z : spd::g_zones) {
        if (z.type != type) continue;
        hx = std::max(hx, z.outerX);
        lx = std::min(lx, z.outerX - z.xExtent);
        hz = std::max(hz, z.outerZ);
        lz = std::min(lz, z.outerZ - z.zExtent);
    }
    if (negated) {
        hx = -hx;
        lx = -lx;
    }
    if (minX) *minX = lx;
    if (minZ) *minZ = lz;
    if (maxX) *maxX = hx;
    if (maxZ) *maxZ = hz;
}

void SETPLAY_setMenuChoice(int side, int attack, int defence) {
    if (side != 0 && side != 1) return;
    spd::g_menu[side][0] = attack;
    spd::g_menu[side][1] = defence;
}

void SETPLAY_getMenuChoice(int side, int* attack, int* defence) {
    const bool known = side == 0 || side == 1;
    if (attack) *attack = known ? spd::g_menu[side][0] : -1;
    if (defence) *defence = known ? spd::g_menu[side][1] : -1;
}

// A negative defence reads as 0; a negative attack reads as 1 for match kinds 11 to 16 and as 0
// otherwise. Defence picks the half of the row: row 1, attack 2, defence 1 reads column 6, id(2,
// 33). Other values out of range give -1.
int32_t SETPLAY_getPlayId(int row, int attack, int defence, int matchKind) {
    if (row < 0 || row > 7) return -1;
    if (attack < 0) attack = matchKind >= 11 && matchKind <= 16 ? 1 : 0;
    if (defence < 0) defence = 0;
    if (attack > 3 || defence > 1) return -1;
    return spd::kChoice[row][attack + 4 * defence];
}

// Looks up the name with defence 0. An invalid row or attack yields id -1, which matches no entry,
// so the result is -1 as well.
int SETPLAY_getPlayTextId(int row, int attack) {
    const int32_t play = SETPLAY_getPlayId(row, attack, 0);
    for (const spd::PlayName& n : spd::kNames)
        if (n.play == play) return n.text;
    return -1;
}

int SETPLAY_getPlayNameCount() {
    return SETPLAY_PLAY_NAME_COUNT;
}

int SETPLAY_getPlayNameTextId(int index) {
    return index >= 0 && index < SETPLAY_PLAY_NAME_COUNT ? spd::kNames[index].text : -1;
}

// Records the restart in the shared state and returns the play without storing it; SETPLAY_place
// does that.
SetPlay* SETPLAY_choosePlay() {
    SetPlayState& s = spd::g_state;
    const MatchState& ms = MATCH_state();
    const float* point = ms.restartPoint;
    const SetPlayZone* zone = SETPLAY_findZone(point);
    s.chosenTick = ms.tick;
    s.zone = zone ? zone->number : 0;
    s.attackingSide = ms.restartSide;
    // Cleared before the lookup, so a failed choice cannot leave the previous restart's play
    // behind.
    s.play = nullptr;
    const int attacker = ms.restartSide == 1 ? 1 : 0;
    // The attacking pick comes from the side taking the restart and the defending pick from the
    // other: restartSide 1 reads g_menu[1][0] and g_menu[0][1].
    const int attack = spd::g_menu[attacker][0];
    const int defence = spd::g_menu[1 - attacker][1];
    int32_t playId = -1;
    int32_t lookupZone = 0;
    // The match kind decides what "no choice" reads.
    const int matchKind = ms.practiceMode;
    if (ms.phase == PHASE_CORNER) {
        playId = SETPLAY_getPlayId(point[0] * point[2] < 0.0f ? 7 : 0, attack, defence, matchKind);
        s.kind = 0;
    } else if (ms.phase == PHASE_FREE_KICK && zone) {
        const int t = SETPLAY_getZoneType(point);
        // Type 8 has no row in the choice table, so it goes straight to the direct free kick and
        // the menu picks play no part.
        playId = t > 7 ? spd::id(SETPLAY_DIRECT_FK, 0)
                       : SETPLAY_getPlayId(t, attack, defence, matchKind);
        lookupZone = zone->number;
    } else {
        return nullptr;
    }
    SetPlay* play = SetPlayLibrary::lookupPlay(playId, lookupZone);
    if (!play) {
        // The library lacks the play the table names (or refused it): the restart goes on without
        // a set play, and nothing of the chosen play is kept.
        PRINT_printf("SETPLAY_choosePlay - play %d:%d of zone %d not available: %s\n", playId >> 16,
                     playId & 0xffff, lookupZone, SETPLAY_readErrorText(SETPLAY_lastReadError()));
        s.kind = 0;
        return nullptr;
    }
    if (ms.phase == PHASE_FREE_KICK) s.kind = play->kind;
    return play;
}

const void* SETPLAY_choose() {
    return SETPLAY_choosePlay();
}

// Turns each group by its angle, shifts it to its origin and mirrors it into the corner where the
// restart lies. The pair counts go back to zero, so players must be paired after this call.
void SETPLAY_place(SetPlay* play, const float point[3]) {
    SetPlayState& s = spd::g_state;
    s.mirrorX = point[0] < 0.0f;
    s.mirrorZ = point[2] < 0.0f;
    std::memset(s.rows, 0, sizeof(s.rows));
    s.rowCount[0] = s.rowCount[1] = 0;
    s.pairCount[0] = s.pairCount[1] = 0;
    s.play = play;
    if (!play) return;
    for (int g = 0; g < play->groupCount; ++g) {
        SetPlayGroup* group = play->group(g);
        const float turn = group->mirrored ? group->angle : -group->angle;
        const float c = MATH_cos(turn), sn = MATH_sin(turn);
        for (int p = 0; p < group->participantCount; ++p) {
            SetPlayParticipant* part = play->participant(group, p);
            for (int k = 0; k < part->waypointCount; ++k) {
                SetPlayWaypoint* w = play->waypoint(part, k);
                // A mirrored group flips x before the turn, and its angle changes sign to match.
                // With angle 0, origin (100, 200) and waypoint (10, 5), a plain group gives (110,
                // 205) and a mirrored one (90, 205); mirrorX then negates the x.
                const float x = group->mirrored ? -w->x : w->x;
                const float z = w->z;
                float px = x * c - z * sn + group->originX;
                float pz = x * sn + z * c + group->originZ;
                if (s.mirrorX) px = -px;
                if (s.mirrorZ) pz = -pz;
                w->x = px;
                w->z = pz;
            }
            const int side = part->side == 1 ? 1 : 0;
            // Participants beyond SETPLAY_ROWS get no row, though their waypoints have already
            // been moved.
            if (s.rowCount[side] >= SETPLAY_ROWS) continue;
            SetPlayRow& row = s.rows[side][s.rowCount[side]++];
            const SetPlayWaypoint* first = play->waypoint(part, 0);
            row = {first->x, 0.0f, first->z, part, group};
        }
    }
    // Pairs refer to rows by index, so the order must be final before pairing. The stable sort
    // keeps participants of equal order in the sequence in which the play lists them.
    for (int side = 0; side < 2; ++side)
        std::stable_sort(s.rows[side], s.rows[side] + s.rowCount[side],
                         [](const SetPlayRow& a, const SetPlayRow& b) {
                             return a.participant->order < b.participant->order;
                         });
}

void SETPLAY_place(const void* play, const float point[3]) {
    SETPLAY_place(static_cast<SetPlay*>(const_cast<void*>(play)), point);
}

// The play is placed in the tree itself, so placing again reads it afresh first.
void SETPLAY_placeAgain(const float point[3]) {
    SETPLAY_place(SETPLAY_choosePlay(), point);
}

// A play chosen for the restart being set up right now.
bool SETPLAY_isLoaded() {
    const SetPlayState& s = spd::g_state;
    // The comparison with the library's current play rejects one that the library no longer holds
    // as current.
    return s.play && s.chosenTick == MATCH_state().tick && SetPlayLibrary::current() == s.play;
}

// Pairs are indexed by team but rows by role, 0 attacking and 1 defending, hence the translation.
// If side 1 takes the restart, its players' rows are in rows[0].
const SetPlayRow* SETPLAY_getRowOf(const MatchPlayer* player) {
    const int row = SETPLAY_getPlayerRow(player);
    if (row < 0 || !player) return nullptr;
    const SetPlayState& s = spd::g_state;
    const int team = player->side == 1 ? 1 : 0;
    const int rowSide = team == s.attackingSide ? 0 : 1;
    return row < s.rowCount[rowSide] ? &s.rows[rowSide][row] : nullptr;
}

int SETPLAY_getPlayerRow(const MatchPlayer* player) {
    if (!player) return -1;
    const SetPlayState& s = spd::g_state;
    const int team = player->side == 1 ? 1 : 0;
    for (int i = 0; i < s.pairCount[team]; ++i)
        if (s.pairs[team][i].player == player) return s.pairs[team][i].row;
    return -1;
}

// Opponents are matched by sharing a group. If several share it, the first in the other side's
// pair order is returned.
MatchPlayer* SETPLAY_getMatchedOpponent(const MatchPlayer* player) {
    const SetPlayRow* mine = SETPLAY_getRowOf(player);
    if (!mine) return nullptr;
    const SetPlayState& s = spd::g_state;
    const int other = player->side == 1 ? 0 : 1;
    for (int i = 0; i < s.pairCount[other]; ++i) {
        const SetPlayRow* theirs = SETPLAY_getRowOf(s.pairs[other][i].player);
        if (theirs && theirs->group == mine->group) return s.pairs[other][i].player;
    }
    return nullptr;
}

// Compares pointers, so the row must come from the play now in the state; otherwise the result is
// -1.
int SETPLAY_participantIndex(const SetPlayRow& row) {
    if (!row.group || !spd::g_state.play) return -1;
    for (int i = 0; i < row.group->participantCount; ++i)
        if (spd::g_state.play->participant(row.group, i) == row.participant) return i;
    return -1;
}

void SETPLAY_setBallSerial(int serial) {
    spd::g_ballSerial = serial;
}

int SETPLAY_getBallSerial() {
    return spd::g_ballSerial;
}

bool SETPLAY_isBallFromSetPlay() {
    // -1 means that no flight has been marked, and the first test keeps it from matching a ball's
    // serial.
    return spd::g_ballSerial != -1 && BALL_get().flightSerial == spd::g_ballSerial;
}

// Judged only by players being in states 43 to 45, not by whether a play is stored.
bool SETPLAY_isRunning() {
    for (int side = 0; side < 2; ++side) {
        const TeamRecord& team = MATCH_team(side);
        for (int i = 0; i < team.count; ++i)
            if (team.players[i] && team.players[i]->state >= 43 && team.players[i]->state <= 45)
                return true;
    }
    return false;
}

// Only the pointers are kept, so the blocks must stay alive at least until SETPLAY_loadLibrary has
// passed them on. A null block forces its size to 0.
void SETPLAY_setLibrarySource(const void* index, int indexSize, const void* archive,
                              int archiveSize) {
    spd::g_index = index;
    spd::g_indexSize = index ? indexSize : 0;
    spd::g_archive = archive;
    spd::g_archiveSize = archive ? archiveSize : 0;
}

void SETPLAY_loadLibrary() {
    SetPlayLibrary::setLibrary(spd::g_index, static_cast<size_t>(spd::g_indexSize), spd::g_archive,
                               static_cast<size_t>(spd::g_archiveSize));
}

void SETPLAY_freeLibrary() {
    SetPlayLibrary::reset();
    // With the play cleared, SETPLAY_isLoaded gives false and SETPLAY_participantIndex gives -1.
    spd::g_state.play = nullptr;
}

} // namespace AI
