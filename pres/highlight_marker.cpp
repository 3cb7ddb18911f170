/*
 * Turns match events into a short linked history of what happened on the pitch and answers
 * questions about it. onEvent takes the subscribed events, addEntry builds an entry from the
 * players, the ball and the pitch grid and stores it in the shared gMarker, and some later events
 * add kinds to the newest entry instead of making a new one. Queries follow the links between
 * entries and weigh their age against their score. MARKER_subscribeEvents registers the handler
 * and then calls MARKER_resetForMatch, which has to run before entries are added because it sets
 * the grid their zones come from.
 */
#include "pres/highlight_marker.h"

#include <cmath>
#include <cstring>

#include "match/ball.h"
#include "match/event_bus.h"
#include "match/match_people.h"
#include "match/match_player.h"
#include "match/match_setup.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "match/rules/referee.h"
#include "pres/replay.h"
#include "teamai/cpu/judge/pressure.h"
#include "teamai/team_records.h"

namespace highlight_marker_detail {

// Indexed by kind. The points also set how long an entry lives, so raising one keeps that kind
// recent for longer as well as ranking it higher.
constexpr int kScores[PRES::kMarkerKinds] = {100, 100, 70, 80,  120, 120, 90,  60, 60,
                                             60,  80,  70, 50,  50,  70,  70,  70, 120,
                                             120, 150, 80, 100, 100, 90,  100, 50};
// Kinds that make a marker copy keep entries of the other side too.
constexpr uint32_t kEitherSide = (1u << 1) | (1u << 4) | (1u << 14) | (1u << 15) | (1u << 16);
// Bits 7 to 12 are set, so an entry of kind 12 passes this mask too.
constexpr uint32_t kKinds7to11 = 0x1F80u;

// Edges of the zone grid: five for four columns with x rising, nine for eight rows with z falling.
// They are all zero until MARKER_setPitch fills them.
int gColumns[5];
int gRows[9];
PRES::HighlightMarker gMarker;

} // namespace highlight_marker_detail

namespace PRES {

using namespace highlight_marker_detail;

// The links must become -1 after the clearing, since 0 is a valid slot number and would read as a
// link to the first entry.
void HighlightMarker::Reset() {
    std::memset(entries, 0, sizeof entries);
    for (MarkerEntry& e : entries)
        e.next = e.previous = -1;
    // With a count of 0 the two slot numbers mean nothing; Oldest and Newest test the count first.
    oldest = newest = count = 0;
}

// The links of the entry passed in are replaced, so one copied out of another marker can be given
// as it is. The returned pointer stays good until its slot is used again. With 20 entries, oldest
// in slot 0 and newest in 19, the new one goes into slot 0, slot 1 becomes the oldest and slot 19
// links forward to slot 0.
MarkerEntry* HighlightMarker::Add(const MarkerEntry& entry) {
    int slot;
    if (count == 0) {
        slot = 0;
        oldest = 0;
    } else if (count < kMarkerEntries) {
        // Entries leave only by being overwritten or by Reset, so until the marker is full the
        // slot after the newest is free.
        slot = (newest + 1) % kMarkerEntries;
    } else {
        // Full: the oldest place takes the new entry; the next one becomes the oldest.
        slot = oldest;
        oldest = entries[slot].next;
        if (oldest >= 0) entries[oldest].previous = -1;
        // The common code below counts the new entry, so the replaced one is taken off here and
        // the count comes back to 20.
        --count;
    }
    MarkerEntry& e = entries[slot];
    e = entry;
    e.next = -1;
    // The count still excludes the new entry here; 0 means there is no earlier entry to link to.
    e.previous = count == 0 ? -1 : newest;
    if (count > 0) entries[newest].next = slot;
    newest = slot;
    ++count;
    return &e;
}

// A null entry or an unknown kind is ignored. Repeating a kind leaves the mask unchanged but adds
// its points again, which also lengthens the entry's life.
void HighlightMarker::AddKind(MarkerEntry* entry, int kind) {
    if (!entry || kind < 0 || kind >= kMarkerKinds) return;
    entry->kinds |= 1u << kind;
    entry->score += kScores[kind];
}

const MarkerEntry* HighlightMarker::Oldest() const {
    return count ? &entries[oldest] : nullptr;
}
const MarkerEntry* HighlightMarker::Newest() const {
    return count ? &entries[newest] : nullptr;
}
MarkerEntry* HighlightMarker::Newest() {
    return count ? &entries[newest] : nullptr;
}
// Null in gives null out, and a link of -1 ends the walk, so loops need no test beyond the
// pointer.
const MarkerEntry* HighlightMarker::Previous(const MarkerEntry* e) const {
    return e && e->previous >= 0 && e->previous < kMarkerEntries ? &entries[e->previous] : nullptr;
}
const MarkerEntry* HighlightMarker::Next(const MarkerEntry* e) const {
    return e && e->next >= 0 && e->next < kMarkerEntries ? &entries[e->next] : nullptr;
}
// The search starts after the given entry and does not test that entry itself; FindFirst therefore
// checks the oldest one before calling this.
const MarkerEntry* HighlightMarker::FindNext(uint32_t mask, const MarkerEntry* e) const {
    for (e = Next(e); e; e = Next(e))
        if (e->kinds & mask) return e;
    return nullptr;
}
const MarkerEntry* HighlightMarker::FindPrevious(uint32_t mask, const MarkerEntry* e) const {
    for (e = Previous(e); e; e = Previous(e))
        if (e->kinds & mask) return e;
    return nullptr;
}
const MarkerEntry* HighlightMarker::FindFirst(uint32_t mask) const {
    const MarkerEntry* e = Oldest();
    return !e || (e->kinds & mask) ? e : FindNext(mask, e);
}
const MarkerEntry* HighlightMarker::FindLast(uint32_t mask) const {
    const MarkerEntry* e = Newest();
    return !e || (e->kinds & mask) ? e : FindPrevious(mask, e);
}

// Tests the newest matching entry alone. An older match with a higher score may still be alive,
// but it does not count.
bool HighlightMarker::IsRecent(uint32_t mask, int32_t now) const {
    const MarkerEntry* e = FindLast(mask);
    return e && MARKER_isAlive(*e, now);
}

// The destination is emptied first, so it must not be this marker. With the flag set, the copy
// starts at the other side's last entry: for side 0 and until 500, an entry of side 1 at tick 420
// leaves out what came before 420, while entries at 420 itself are kept.
void HighlightMarker::CopyForSide(int side, bool flag, HighlightMarker* out, int32_t until,
                                  int32_t now) const {
    out->Reset();
    if (side == 2) {
        for (const MarkerEntry* e = Oldest(); e; e = Next(e))
            if (e->tick <= until && MARKER_isAlive(*e, now)) out->Add(*e);
        return;
    }
    int32_t lower = 0;
    if (flag) {
        // Whether the other side's entry is still alive is not asked here: a faded one still sets
        // the lower bound. Kinds in kEitherSide are passed over.
        for (const MarkerEntry* e = Newest(); e; e = Previous(e))
            if (e->tick <= until && e->side != side && (e->kinds & kEitherSide) == 0) {
                lower = e->tick;
                break;
            }
    }
    // Going from oldest to newest keeps the copy in the order of time that its own links then
    // describe.
    for (const MarkerEntry* e = Oldest(); e; e = Next(e))
        if (MARKER_isAlive(*e, now) && e->tick >= lower && e->tick <= until &&
            (e->side == side || (e->kinds & kEitherSide) != 0))
            out->Add(*e);
}

int MARKER_kindScore(int kind) {
    return kind >= 0 && kind < kMarkerKinds ? kScores[kind] : 0;
}

// Adds up the table values instead of reading the entry's score, so points from a repeated kind
// are not in it. An entry with kinds 1 and 25 gives 100 + 50 = 150 for a full mask.
int MARKER_score(const MarkerEntry& e, uint32_t mask) {
    int sum = 0;
    for (int k = 0; k < kMarkerKinds; ++k)
        if ((e.kinds & mask) & (1u << k)) sum += kScores[k];
    return sum;
}

// Each row is four bits and moves as a whole, so the columns keep their order: 0x0000000F becomes
// 0xF0000000. Mirroring twice gives the first mask back.
uint32_t MARKER_mirrorZones(uint32_t zones) {
    uint32_t out = 0;
    for (int row = 0; row < 8; ++row)
        out |= ((zones >> (4 * row)) & 15u) << (4 * (7 - row));
    return out;
}

uint32_t MARKER_zoneTest(const MarkerEntry& e, uint32_t zones, int direction) {
    return (direction == 0 ? MARKER_mirrorZones(zones) : zones) & e.zones;
}

// A score of 100 lasts through an age of 333 ticks (99.9) and is gone at 334 (100.2). The test is
// strict, so an entry with score 0 is dead even at its own tick.
bool MARKER_isAlive(const MarkerEntry& e, int32_t now) {
    return float(now - e.tick) * 0.3f < float(e.score);
}

// The outer edges lie 160 beyond the lines, so a point slightly off the pitch still has a zone.
// Half sizes of 3400 and 5200 give columns at -3560, -1700, 0, 1700 and 3560, and rows from 5360
// through 3900, 2600, 1300 and 0 down to -5360.
void MARKER_setPitch(float halfWidth, float halfLength) {
    const int w = int(halfWidth), l = int(halfLength);
    const int columns[5] = {-w - 160, -w / 2, 0, w / 2, w + 160};
    const int rows[9] = {l + 160, 3 * l / 4, l / 2, l / 4, 0, -l / 4, -l / 2, -3 * l / 4, -l - 160};
    std::memcpy(gColumns, columns, sizeof gColumns);
    std::memcpy(gRows, rows, sizeof gRows);
}

// Edges belong to both neighbours, so a point can have several bits: the centre (0, 0) lies in
// rows 3 and 4 and columns 1 and 2, giving bits 13, 14, 17 and 18. A point outside the grid gives
// 0.
uint32_t MARKER_zonesOf(float x, float z) {
    uint32_t zones = 0;
    for (int row = 0; row < 8; ++row) {
        if (z > float(gRows[row]) || z < float(gRows[row + 1])) continue;
        for (int column = 0; column < 4; ++column)
            if (x >= float(gColumns[column]) && x <= float(gColumns[column + 1]))
                zones |= 1u << (4 * row + column);
    }
    return zones;
}

HighlightMarker& MARKER_get() {
    return gMarker;
}

// The grid is built from the current pitch geometry, which must already be set for this match.
void MARKER_resetForMatch() {
    gMarker.Reset();
    const AI::PitchGeometry& f = AI::FIELD_get();
    MARKER_setPitch(f.halfWidth, f.halfLength);
}

// The base comes from the score with the addition counted in. From 1-1 with an addition of 1 the
// score is 2-1, so the base is 2 * 2 + 70 = 74; a recent kind 17 makes it 79, and halving gives
// 39.
int PRES_getGoalRating(int side, int addition) {
    const AI::MatchState& ms = AI::MATCH_state();
    const int s = ms.goals[side & 1] + addition;
    const int o = ms.goals[(side & 1) ^ 1];
    int rating;
    // This test has to come first: a 1-0 score would otherwise match the one-goal lead below and
    // give 72 instead of 80.
    if (s + o == 1)
        rating = 80;
    else if (s == o)
        rating = 2 * s + 40;
    else if (s == o + 1)
        rating = 2 * s + 70;
    else if (s + 1 == o && o > 2)
        rating = 2 * s + 50;
    else
        rating = 2 * s + 20;
    const int32_t now = REPLAY_getLastTick();
    const struct { int kind, bonus; } bonuses[] = {{17, 5}, {2, 10}, {9, 5}, {18, 5}, {19, 5}};
    // Each listed kind adds its bonus once, however many entries hold it, so the bonuses come to
    // 30 at most.
    for (const auto& b : bonuses)
        if (gMarker.IsRecent(1u << b.kind, now)) rating += b.bonus;
    // Halving follows the bonuses and precedes the cap, so the bonuses are halved too.
    if (addition != 0) rating /= 2;
    return rating > 200 ? 200 : rating;
}

} // namespace PRES

namespace highlight_marker_detail {

using namespace PRES;

// Copying the bytes avoids any need for the payload to be aligned. A null payload reads as 0; the
// index must lie within the size subscribed for the event.
int32_t word(const void* payload, int index) {
    int32_t w = 0;
    if (payload) std::memcpy(&w, static_cast<const uint8_t*>(payload) + 4 * index, 4);
    return w;
}

// Falls back on the body position when there is no hook or the hook reports failure; the player
// must not be null.
Vector3 positionOf(const AI::MatchPlayer* p) {
    Vector3 at{0.0f, 0.0f, 0.0f};
    if (!AI::MATCH_peopleHooks().positionOf || !AI::MATCH_peopleHooks().positionOf(p, &at))
        at = p->body.position;
    return at;
}

// A new entry of kind k for the main player (the other player given for kind 4).
MarkerEntry* addEntry(int kind, AI::MatchPlayer* main, AI::MatchPlayer* other) {
    // Callers pass the result of a player lookup straight in; when it found nobody, no entry is
    // made and they get null.
    if (!main) return nullptr;
    const AI::BallState& ball = AI::BALL_get();
    const Vector3 at = positionOf(main);
    // A negative side from the lookup means it has none to give, and the player's own field is
    // used.
    const int side = AI::PEOPLE_sideOf(main) >= 0 ? AI::PEOPLE_sideOf(main) : main->side;
    // Without a given opponent, the nearest player of the other side is taken. Kind 4 is exempt
    // because its pair comes from the event, even if one of them is missing.
    if (kind != 4 && !other) {
        float distance = 0.0f;
        other = AI::TEAM_findNearestToPoint(at, AI::MATCH_team(side ^ 1), -1, &distance);
    }
    MarkerEntry e{};
    e.kinds = 1u << kind;
    e.score = kScores[kind];
    e.tick = AI::MATCH_state().tick;
    e.side = side;
    e.mainId = AI::PEOPLE_idOf(main);
    e.otherId = other ? AI::PEOPLE_idOf(other) : 0;
    // For kinds 0 to 2 the zones and the main position are those of the ball, not of the player.
    const Vector3 zonePoint = kind <= 2 ? ball.position : at;
    e.mainPosition[0] = zonePoint.x;
    e.mainPosition[1] = zonePoint.y;
    e.mainPosition[2] = zonePoint.z;
    e.ballPosition[0] = ball.position.x;
    e.ballPosition[1] = ball.position.y;
    e.ballPosition[2] = ball.position.z;
    e.zones = MARKER_zonesOf(zonePoint.x, zonePoint.z);
    return gMarker.Add(e);
}

AI::MatchPlayer* playerIn(const void* payload, int index) {
    return AI::REF_playerOfHandle(word(payload, index));
}

// After a run or dribble entry: the forward run and the shooting-range kinds.
void judgeRun(MarkerEntry* added, AI::MatchPlayer* p) {
    // Judges the new entry against the one just before it, which must belong to another player and
    // hold one of the bits 7 to 12; otherwise neither kind is added.
    const MarkerEntry* before = gMarker.Previous(added);
    if (!before || before->mainId == added->mainId || (before->kinds & kKinds7to11) == 0) return;
    const AI::PitchGeometry& f = AI::FIELD_get();
    const float z = added->mainPosition[2];
    const float bz = before->mainPosition[2];
    // The goal line of the half in which the new entry lies.
    const float line = float(int(z >= 0.0f ? f.halfLength : -f.halfLength));
    // The run must end further from the halfway line, gain over a twelfth of the length and finish
    // within a third of it from the goal line. With length 12000 and half length 6000, going from
    // z 1000 to 2500 gains 1500 (over 1000) and ends 3500 from the line (under 4000).
    if (std::fabs(z) > std::fabs(bz) && std::fabs(z - bz) > f.length / 12.0f &&
        std::fabs(line - z) < f.length / 3.0f)
        HighlightMarker::AddKind(added, 23);
    if (AI::PLAYER_isInShootingRange(p, nullptr)) HighlightMarker::AddKind(added, 24);
}

void onEvent(int id, const void* payload) {
    // Fetched before any entry is added, so the cases that extend an entry see the one that stood
    // newest when the event arrived.
    MarkerEntry* newest = gMarker.Newest();
    switch (id) {
    case 55:
        addEntry(0, AI::RULES_scorer(), nullptr);
        break;
    case 61: {
        MarkerEntry* e = addEntry(1, playerIn(payload, 0), nullptr);
        const AI::PitchGeometry& f = AI::FIELD_get();
        const Vector3& b = AI::BALL_get().position;
        // The ball is between the posts but above the bar, which lifts the entry from 100 to 150
        // points.
        if (e && float(std::abs(int(b.x))) < f.goalHalfWidth && b.y > f.crossbarHeight)
            HighlightMarker::AddKind(e, 25);
        break;
    }
    case 65:
    case 66:
        if (AI::MATCH_state().phase == AI::PHASE_IN_PLAY) {
            const AI::BallState& ball = AI::BALL_get();
            // The last kicker is preferred, then the owner, then the previous owner; if all are
            // null, addEntry makes no entry.
            AI::MatchPlayer* p = ball.lastKicker ? ball.lastKicker
                                 : ball.owner    ? ball.owner
                                                 : ball.previousOwner;
            addEntry(2, p, nullptr);
        }
        break;
    case 98:
        addEntry(3, playerIn(payload, 0), nullptr);
        break;
    case 114:
        // The main player is in word 1 here and the other in word 0.
        addEntry(4, playerIn(payload, 1), playerIn(payload, 0));
        break;
    case 2:
        addEntry(5, playerIn(payload, 0), nullptr);
        break;
    case 85:
        addEntry(6, playerIn(payload, 0), nullptr);
        break;
    case 86: {
        const uint32_t flags = uint32_t(word(payload, 1));
        const struct {
            uint32_t bit;
            int kind;
        } kinds[] = {{0x2, 7}, {0x1, 8}, {0x8, 9}, {0x800, 9}, {0x20, 10}, {0x4, 11}};
        AI::MatchPlayer* p = playerIn(payload, 0);
        // One event can make several entries at the same tick, in table order: flags 0x3 add kind
        // 7 and then kind 8, which is left as the newest.
        for (const auto& k : kinds)
            if (flags & k.bit) addEntry(k.kind, p, nullptr);
        break;
    }
    case 83:
    case 84: {
        AI::MatchPlayer* p = playerIn(payload, 0);
        MarkerEntry* e = addEntry(id == 83 ? 13 : 12, p, nullptr);
        if (e) judgeRun(e, p);
        break;
    }
    case 87: {
        const int result = word(payload, 2);
        int kind = -1;
        if (result == 0 || result == 1 || result == 3)
            kind = 14;
        else if (result == 5 || result == 12)
            kind = 15;
        else if (result == 2 || result == 4 || result == 8)
            kind = 16;
        // Results outside the three groups leave the kind at -1 and make no entry.
        if (kind >= 0) addEntry(kind, playerIn(payload, 0), nullptr);
        break;
    }
    case 104:
    case 102:
    case 92:
        // These events qualify what came just before them, so they count only while the newest
        // entry still holds one of the bits 7 to 12.
        if (newest && (newest->kinds & kKinds7to11))
            HighlightMarker::AddKind(newest, id == 104 ? 17 : id == 102 ? 18 : 19);
        break;
    case 72:
        if (!newest) break;
        if (newest->kinds & (1u << 9)) HighlightMarker::AddKind(newest, 20);
        if (newest->kinds & (1u << 10)) HighlightMarker::AddKind(newest, 21);
        if (newest->kinds & (1u << 11)) HighlightMarker::AddKind(newest, 22);
        break;
    default:
        break;
    }
}

} // namespace highlight_marker_detail

namespace PRES {

// Each id needs both a row here and a case in onEvent. The size must cover the words the case
// reads; the furthest is word 2 of event 87.
void MARKER_subscribeEvents() {
    const struct {
        int id, bytes;
    } events[] = {{83, 68}, {84, 68}, {86, 68}, {85, 68}, {102, 68}, {104, 68}, {92, 68}, {98, 68},
                  {72, 32}, {55, 32}, {2, 40},  {87, 40}, {61, 64},  {114, 64}, {65, 24}, {66, 24}};
    for (const auto& e : events)
        MatchEventBus::Subscribe(e.id, e.bytes, &highlight_marker_detail::onEvent);
    MARKER_resetForMatch();
}

} // namespace PRES

void HIGHLIGHT_getSetPieceInfo(int* side, int* value, int* kind) {
    const AI::MatchState& ms = AI::MATCH_state();
    const int phase = ms.phase == AI::PHASE_DEAD_BALL ? ms.previousPhase : ms.phase;
    // Kind 2 stands for any phase not named below. The shoot-out is tested first, so it wins over
    // the phase.
    int k = 2;
    if (ms.periodKind == AI::PERIOD_KIND_SHOOT_OUT)
        k = 6;
    else if (phase == AI::PHASE_CORNER)
        k = 3;
    else if (phase == 10)
        k = 0;
    else if (phase == 11)
        k = 1;
    else if (phase == 13)
        k = 5;
    // Any of the three outputs may be null when the caller has no use for it.
    if (side) *side = ms.restartSide;
    if (value) *value = ms.restartTaker ? ms.restartTaker->playerId : 0;
    if (kind) *kind = k;
}
