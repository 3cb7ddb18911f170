/*
 * Keeps the statistics of one match in a single global block: counters per side and per player,
 * and lists of events with a fixed capacity. STATS_reset empties the block and the STATS_record
 * functions add to it during play. STATS_closeMatch then fixes the final clock and the number of
 * periods, and STATS_exportToTeamSheet, which reads both, copies the result to the team sheet. A
 * player id is turned into his team sheet slot, and that slot is also the index of his row. A shot
 * on target stays provisional until a goal, a save, a block or a later flight settles it.
 */
#include "match/match_stats.h"

#include <algorithm>
#include <cstring>

#include "gamedb/team_sheet.h"
#include "match/ball.h"
#include "match/hud_feed.h"
#include "match/match_people.h"
#include "match/match_setup.h"
#include "match/match_state.h"
#include "match/pitch.h"

namespace match_stats_detail {

AI::MatchStatsBlock g_block;

// The last shot counted on target, by the ball flight it started: a defender's body that stops
// that flight takes it off target again.
struct OnTargetShot {
    // The side that shot, or -1 when no shot is open. Whatever settles the shot writes -1 here, so
    // that it cannot be saved, blocked or taken back twice.
    int side = -1;
    int playerId = 0;
    // The ball's flight serial when the shot was recorded. Later touches are matched to the shot
    // by their distance from this number.
    int32_t flightSerial = 0;
    int32_t tick = 0;
};
OnTargetShot g_onTarget;
// The last shot taken, on target or not (side -1 none).
struct LastShot {
    int side = -1;
    int playerId = 0;
    int32_t tick = 0;
    bool onGoal = false;
};
// Unlike g_onTarget this is not cleared when a shot is settled, so STATS_recordGoalShot can still
// find the shot behind a goal and see whether it was counted on target.
LastShot g_lastShot;
// How long before a goal the shot it came from may have been struck (5 seconds).
constexpr int32_t kGoalShotTicks = 250;
// Per side, the keeper's saves of shots counted on target (his other saves stop crosses and
// passes, which published figures do not count).
int g_shotSaves[2] = {0, 0};

// The zone lines split the pitch into thirds along its length: a ball beyond a third of the
// half-length from the centre is at one end, otherwise in the middle.
constexpr float kZoneLineFraction = 1.0f / 3.0f;

// Turns every value but 1 into side 0, so the result can index a two-element array. The recorders
// use validSide instead and drop a bad side, because clamping would credit side 0 with it.
int clampSide(int side) {
    return side == 1 ? 1 : 0;
}

bool validSide(int side) {
    return side == 0 || side == 1;
}

int regularSeconds() {
    int regular = 0, added = 0;
    AI::MATCH_getClock(&regular, &added);
    return regular;
}

int clockSeconds() {
    int regular = 0, added = 0;
    AI::MATCH_getClock(&regular, &added);
    return regular + added;
}

// Added time is left out: with 2700 regular and 90 added seconds the entry is filed under minute
// 45, not 46.
int16_t currentMinute() {
    return static_cast<int16_t>(regularSeconds() / 60);
}

// Stored as seen from the side attacking +z: odd periods mirror x and z.
void storePosition(float out[3], const float* in) {
    if (!in) {
        out[0] = out[1] = out[2] = 0.0f;
        return;
    }
    // Side 0 defends the -z end in even periods and the +z end in odd ones. Turning the odd
    // periods half round therefore keeps each side's attacks at one end of the stored positions
    // through periods 0 to 5. In period 1 the point (10, 0, -40) is stored as (-10, 0, 40).
    const bool odd = (AI::MATCH_state().period & 1) != 0;
    out[0] = odd ? -in[0] : in[0];
    out[1] = in[1];
    out[2] = odd ? -in[2] : in[2];
}

// The next entry of a list: appended while there is room, else the oldest entry is dropped and
// the newest place reused.
template <typename T, int N> T* nextEntry(T (&list)[N], int32_t& count) {
    if (count < 0) count = 0;
    // With room for four, a b c d becomes b c d and a cleared last place. The count stays at N, so
    // it is always the number of valid entries and readers can loop up to it.
    if (count >= N) {
        std::memmove(&list[0], &list[1], sizeof(T) * (N - 1));
        count = N;
        std::memset(&list[N - 1], 0, sizeof(T));
        return &list[N - 1];
    }
    T* entry = &list[count++];
    // Cleared here so that fields a recorder leaves unset read as zero, such as the position of a
    // goal without a known shot.
    std::memset(entry, 0, sizeof(T));
    return entry;
}

// Packs the side into bit 7 and the kind into the low two bits: side 1 with kind 2 gives 0x82. In
// the shot list 0 is on goal, 1 off goal and 2 an entry of STATS_recordShot; in the tackle list 0
// is a foul, 1 a failed tackle and 2 a successful one.
uint8_t sideKind(int side, int kind) {
    return static_cast<uint8_t>((side == 1 ? 0x80 : 0) | (kind & 3));
}

// Stops at the top of the byte: 255 plus 1 stays 255, where a plain increment would wrap to 0.
void addByte(uint8_t& counter, int amount = 1) {
    const int v = counter + amount;
    counter = static_cast<uint8_t>(v > 255 ? 255 : v);
}

void addWord(uint16_t& counter, int amount = 1) {
    const int v = counter + amount;
    counter = static_cast<uint16_t>(v > 65535 ? 65535 : v);
}

// Returns null for a side other than 0 or 1 and for id 0, which marks an empty slot. The row
// lookup and the recorders built on it inherit these checks.
TeamSheetPlayer* sheetSlot(int side, int playerId) {
    if (!validSide(side) || playerId == 0) return nullptr;
    return TEAMSHEET_get()->teams[side].findSlotByIdOrNull(playerId);
}

// The player's substitution entries: when he came on and when he was replaced (-1 for none).
void substitutionTimes(int side, int playerId, int* cameOn, int* replaced) {
    *cameOn = -1;
    *replaced = -1;
    const AI::MatchStatsBlock& b = g_block;
    for (int i = 0; i < b.substitutionCount && i < AI::STATS_SUBSTITUTIONS; ++i) {
        const AI::StatsSubstitutionEntry& e = b.substitutions[i];
        // Bit 31 holds the side and the lower 31 bits the clock seconds, as STATS_logSubstitution
        // packs them.
        if (static_cast<int>(e.secondsAndSide >> 31) != side) continue;
        const int seconds = static_cast<int>(e.secondsAndSide & 0x7FFFFFFFu);
        // Only the first entry of each sort counts; later ones for the same player leave the times
        // alone.
        if (e.entering == playerId && *cameOn < 0) *cameOn = seconds;
        if (e.leaving == playerId && *replaced < 0) *replaced = seconds;
    }
}

// Role 0 is the goalkeeper. Without the roleOf hook, or for a null player, the answer is false, so
// nobody counts as a keeper then.
bool isKeeper(const AI::MatchPlayer* p) {
    const AI::MatchPeopleHooks& h = AI::MATCH_peopleHooks();
    return p && h.roleOf && h.roleOf(p) == 0;
}

// Published figures count only the goalkeeper's saves and the goals on target: the last shot
// counted on target that an outfield player stopped is taken off target again.
void takeOffTarget() {
    OnTargetShot& shot = g_onTarget;
    if (!validSide(shot.side)) return;
    AI::MatchStats& s = g_block.sides[shot.side];
    // The side and the player's row are lowered separately and each only above zero, since a row
    // may no longer be found while the side's count still has to go down.
    if (s.shotsOnGoal > 0) --s.shotsOnGoal;
    if (AI::MatchStatsPlayerRow* row = AI::STATS_rowOf(shot.side, shot.playerId);
        row && row->shotsOnGoal > 0)
        --row->shotsOnGoal;
    shot.side = -1;
}

// A keeper of side stopped the flight flightSerial: when it is the other side's last shot on
// target or one of the next few flights of it (a bounce can launch a shot again on its way), the
// shot is saved. One save per shot.
void countShotSave(int side, int32_t flightSerial) {
    OnTargetShot& shot = g_onTarget;
    const int32_t flightsSince = flightSerial - shot.flightSerial;
    // The side passed in is the keeper's, so the shot must belong to the other one. A shot on
    // flight 40 can be saved on flights 40 to 43; flight 44 is too late, and a lower number
    // belongs to a flight before the shot.
    if (!validSide(side) || shot.side != 1 - side || flightsSince < 0 || flightsSince > 3) return;
    // Closing the shot without lowering shotsOnGoal is what keeps a saved shot on target:
    // takeOffTarget finds no open shot afterwards.
    shot.side = -1;
    ++g_shotSaves[side];
}

// Where a goal was struck from: the side's newest shot when the scorer took it (the list keeps
// positions as seen from the side attacking +z already). The readers of the goal list tell goals
// from close in from those from range by it; without such a shot the position stays zero.
bool copyScorersShotSpot(int side, int playerId, float out[3]) {
    const AI::MatchStatsBlock& b = g_block;
    const int count = std::min<int>(b.shotCount, AI::STATS_SHOT_LIST);
    // Walks back from the newest entry, passing over the other side's shots and the kind 2
    // entries, which are not shots taken. The first match decides: if a team-mate struck it the
    // search fails rather than falling back to an older shot of the scorer.
    for (int i = count - 1; i >= 0; --i) {
        const AI::StatsShotEntry& e = b.shotList[i];
        const int kind = e.sideKind & 3;
        if ((e.sideKind >> 7) != side || kind > 1) continue;
        if (e.playerId != playerId) return false;
        std::memcpy(out, e.position, sizeof e.position);
        return true;
    }
    return false;
}

int zoneSum(const int32_t zones[3]) {
    return zones[0] + zones[1] + zones[2];
}

} // namespace match_stats_detail

namespace AI {

MatchStatsBlock& STATS_get() {
    return match_stats_detail::g_block;
}

// Looks for a played period from index 2 on that has match time and is not a shoot-out, so a match
// going straight from the second period to penalties gives false. While the match runs, the played
// count is the current index plus one: index 2 gives 3, and row 2 is tested.
bool STATS_wentToExtraTime() {
    const MatchStatsBlock& block = STATS_get();
    const int played = block.closed ? block.periodsPlayed : MATCH_currentPeriodIndex() + 1;
    const PeriodTable& table = MATCH_periodTable();
    for (int p = 2; p < played && p < PERIOD_COUNT; ++p)
        if (table.rows[p].kind != PERIOD_KIND_SHOOT_OUT && table.rows[p].minutes > 0) return true;
    return false;
}

MatchStats& STATS_side(int side) {
    return match_stats_detail::g_block.sides[match_stats_detail::clampSide(side)];
}

// The slot's position in the team's player array, or -1 for an unknown player. Rows are indexed by
// this number, so a player's figures belong to his place on the sheet and would not follow him if
// the slots were reordered during a match.
int STATS_slotOf(int side, int playerId) {
    TeamSheetPlayer* slot = match_stats_detail::sheetSlot(side, playerId);
    if (!slot) return -1;
    return static_cast<int>(slot - TEAMSHEET_get()->teams[side].players);
}

// Null means a bad side, id 0 or a player who is not on the sheet. A non-null result also
// guarantees that sheetSlot finds the same player, which STATS_recordCard relies on.
MatchStatsPlayerRow* STATS_rowOf(int side, int playerId) {
    const int slot = STATS_slotOf(side, playerId);
    return slot < 0 ? nullptr : &match_stats_detail::g_block.sides[side].rows[slot];
}

void STATS_reset() {
    std::memset(&match_stats_detail::g_block, 0, sizeof(match_stats_detail::g_block));
    match_stats_detail::g_onTarget = {};
    match_stats_detail::g_lastShot = {};
    match_stats_detail::g_shotSaves[0] = match_stats_detail::g_shotSaves[1] = 0;
    // Zero would name side 0 as the winner, so the undecided state needs its own value; the export
    // then works the winner out from the goals.
    match_stats_detail::g_block.winningSide = -1;
    HUDFEED_resetBanner();
    TeamSheet* sheet = TEAMSHEET_get();
    // Fitness starts from the fatigue on the team sheet, so the sheet has to be filled before the
    // reset. A fatigue of 20 gives a fitness of 0.8.
    for (int side = 0; side < 2; ++side)
        for (int slot = 0; slot < STATS_ROWS; ++slot)
            match_stats_detail::g_block.sides[side].rows[slot].fitness =
                1.0f - static_cast<float>(sheet->teams[side].players[slot].stats.fatigue) / 100.0f;
}

void STATS_recordGoal(int side, int playerId, bool ownGoal, bool penalty, int minute,
                      const float* position) {
    if (!match_stats_detail::validSide(side)) return;
    MatchStatsPlayerRow* row = STATS_rowOf(side, playerId);
    if (!row) return;
    MatchState& ms = MATCH_state();
    // The side passed in is that of the player who touched the ball in. An own goal by side 0
    // therefore raises the goals of side 1, while the entry and the player's row stay with side 0.
    const int scoring = ownGoal ? 1 - side : side;
    match_stats_detail::g_onTarget.side = -1; // the shot is over: nobody takes it off target now
    const bool shootOut = ms.phase == PHASE_SHOOT_OUT;
    // Shoot-out goals have their own count and change neither the match score nor the player's
    // goals, though they still get an entry in the goal list.
    if (shootOut) {
        ++match_stats_detail::g_block.shootOutGoals[scoring];
    } else {
        ++match_stats_detail::g_block.goals[scoring];
        // The match state holds a copy of the score for the simulation, so both have to change
        // together.
        ms.goals[scoring] = match_stats_detail::g_block.goals[scoring];
        if (ownGoal)
            match_stats_detail::addByte(row->ownGoals);
        else
            match_stats_detail::addByte(row->goals);
    }
    StatsGoalEntry* e = match_stats_detail::nextEntry(match_stats_detail::g_block.goalList,
                                                      match_stats_detail::g_block.goalCount);
    e->flags = static_cast<uint8_t>(
        (side == 1 ? STATSGOAL_SIDE1 : 0) | (ownGoal ? STATSGOAL_OWN_GOAL : 0) |
        (penalty ? STATSGOAL_PENALTY : 0) | (shootOut ? STATSGOAL_SHOOT_OUT : 0));
    e->playerId = playerId;
    e->minute = static_cast<int16_t>(minute);
    // A goal scored now is at the clock's minute; one set before the match (a preset or a
    // situation's) is not, and has no period.
    int regular = 0, added = 0;
    MATCH_getClock(&regular, &added);
    // The minute passed in must include added time to match: with 2700 regular and 90 added
    // seconds only minute 46 counts as scored now.
    const bool now = !shootOut && (regular + added) / 60 == minute;
    e->period = now ? static_cast<uint8_t>(MATCH_currentPeriodIndex() + 1) : 0;
    // Added minutes are counted from one: 30 seconds of added time give 1 and 90 seconds give 2.
    // Zero means the goal did not fall in added time.
    e->addedMinute = now && added > 0 ? static_cast<int16_t>(std::min(added / 60 + 1, 32767)) : 0;
    for (int s = 0; s < 2; ++s)
        e->goalsAfter[s] = static_cast<uint8_t>(match_stats_detail::g_block.goals[s] > 255
                                                    ? 255
                                                    : match_stats_detail::g_block.goals[s]);
    // A given position still has to be mirrored by storePosition. The spot copied from the shot
    // list was mirrored when the shot was recorded, and a second pass would turn it back in odd
    // periods.
    if (position || ownGoal || shootOut)
        match_stats_detail::storePosition(e->position, position);
    else
        match_stats_detail::copyScorersShotSpot(side, playerId, e->position);
    e->kind = shootOut ? 6 : (ownGoal ? 9 : 7);
}

// Adds to the side's totals and the booking list only; the player's own card bits are set by
// STATS_recordCard. In the flags 1 is side 1, 2 a red card and 4 the secondFlag argument, so a red
// with that argument set for side 1 is stored as 7.
void STATS_recordBooking(int side, int playerId, bool red, int minute, bool secondFlag,
                         const float* position) {
    if (!match_stats_detail::validSide(side) || !STATS_rowOf(side, playerId)) return;
    MatchStats& s = match_stats_detail::g_block.sides[side];
    ++s.bookings;
    if (red)
        ++s.redCards;
    else
        ++s.yellowCards;
    StatsBookingEntry* e = match_stats_detail::nextEntry(match_stats_detail::g_block.bookingList,
                                                         match_stats_detail::g_block.bookingCount);
    e->flags = static_cast<uint8_t>((side == 1 ? 1 : 0) | (red ? 2 : 0) | (secondFlag ? 4 : 0));
    e->playerId = playerId;
    e->value = static_cast<int16_t>(minute);
    match_stats_detail::storePosition(e->position, position);
}

void STATS_recordPassLost(int side, int playerId) {
    MatchStatsPlayerRow* row = STATS_rowOf(side, playerId);
    if (!row) return;
    match_stats_detail::addWord(match_stats_detail::g_block.sides[side].passAttempts);
    match_stats_detail::addWord(row->passAttempts);
}

// Counts the attempt as well as the completion, so one pass is reported either here or to
// STATS_recordPassLost, not to both. Seven calls here and three there give ten attempts and 70
// percent.
void STATS_recordPassCompleted(int side, int playerId) {
    MatchStatsPlayerRow* row = STATS_rowOf(side, playerId);
    if (!row) return;
    MatchStats& s = match_stats_detail::g_block.sides[side];
    match_stats_detail::addWord(s.passAttempts);
    match_stats_detail::addWord(s.passesCompleted);
    match_stats_detail::addWord(row->passAttempts);
    match_stats_detail::addWord(row->passesCompleted);
}

void STATS_recordBallWon(int side, int playerId) {
    MatchStatsPlayerRow* row = STATS_rowOf(side, playerId);
    if (!row) return;
    match_stats_detail::addWord(match_stats_detail::g_block.sides[side].ballsWon);
    match_stats_detail::addWord(row->ballsWon);
}

// Feeds aiShotAttempts and a kind 2 list entry only. It leaves shotAttempts, shotsOnGoal and the
// open shot on target alone; those belong to STATS_recordShotTaken.
void STATS_recordShot(int side, int playerId, const float* position) {
    MatchStatsPlayerRow* row = STATS_rowOf(side, playerId);
    if (!row) return;
    match_stats_detail::addWord(match_stats_detail::g_block.sides[side].aiShotAttempts);
    match_stats_detail::addWord(row->aiShotAttempts);
    StatsShotEntry* e = match_stats_detail::nextEntry(match_stats_detail::g_block.shotList,
                                                      match_stats_detail::g_block.shotCount);
    e->sideKind = match_stats_detail::sideKind(side, 2);
    e->playerId = playerId;
    e->minute = match_stats_detail::currentMinute();
    match_stats_detail::storePosition(e->position, position);
}

// Reads the ball's current flight serial, so the shot's flight must have been started before the
// call for later saves and blocks to match it. Shoot-out kicks are left out of the shot figures.
void STATS_recordShotTaken(int side, int playerId, bool onGoal, const float* position) {
    if (MATCH_state().phase == PHASE_SHOOT_OUT) return;
    MatchStatsPlayerRow* row = STATS_rowOf(side, playerId);
    if (!row) return;
    MatchStats& s = match_stats_detail::g_block.sides[side];
    ++s.shotAttempts;
    match_stats_detail::addByte(row->shotAttempts);
    // The last shot counted on target that has neither gone in nor been saved or blocked by the
    // time another flight is shot (it struck the frame and stayed out, or was turned wide or away
    // short of the line) was not on target as published figures count it. Shots recorded without
    // a flight of their own (a situation's history) leave each other be.
    if (match_stats_detail::g_onTarget.flightSerial != BALL_get().flightSerial)
        match_stats_detail::takeOffTarget();
    // The previous shot has to be settled before this point, since g_onTarget holds one shot and
    // is overwritten here.
    if (onGoal) {
        ++s.shotsOnGoal;
        match_stats_detail::addByte(row->shotsOnGoal);
        match_stats_detail::g_onTarget = {side, playerId, BALL_get().flightSerial,
                                          MATCH_state().tick};
    }
    match_stats_detail::g_lastShot = {side, playerId, MATCH_state().tick, onGoal};
    StatsShotEntry* e = match_stats_detail::nextEntry(match_stats_detail::g_block.shotList,
                                                      match_stats_detail::g_block.shotCount);
    e->sideKind = match_stats_detail::sideKind(side, onGoal ? 0 : 1);
    e->playerId = playerId;
    e->minute = match_stats_detail::currentMinute();
    match_stats_detail::storePosition(e->position, position);
}

// Makes sure that a goal has a shot on target behind it without counting one twice. It belongs
// before STATS_recordGoal, which closes the open shot: a touch recorded here as a new shot would
// otherwise stay open and be taken off target by the next flight.
void STATS_recordGoalShot(int side, int playerId) {
    using namespace match_stats_detail;
    if (!validSide(side) || MATCH_state().phase == PHASE_SHOOT_OUT) return;
    const int32_t now = MATCH_state().tick;
    // The open shot on target is recent enough to be the one that went in, so it is already
    // counted.
    if (g_onTarget.side == side && now - g_onTarget.tick <= kGoalShotTicks) return;
    LastShot& last = g_lastShot;
    if (last.side == side && now - last.tick <= kGoalShotTicks) {
        // Struck wide of the goal and turned in on its way: on target after all.
        if (!last.onGoal) {
            // Set along with the counters, so that a second call for the same goal does not count
            // the shot on target again.
            last.onGoal = true;
            ++g_block.sides[side].shotsOnGoal;
            if (MatchStatsPlayerRow* row = STATS_rowOf(side, last.playerId))
                addByte(row->shotsOnGoal);
        }
        return;
    }
    // A header or a touch that no shot was recorded for.
    STATS_recordShotTaken(side, playerId, true);
}

// The side is the shooter's; the block is credited to the other side. Every block counts, but
// shotsOnGoal goes down only when the blocked flight is the one the open shot was recorded with.
void STATS_recordShotBlocked(int side, int32_t flightSerial) {
    if (!match_stats_detail::validSide(side)) return;
    MatchStats& s = match_stats_detail::g_block.sides[side];
    ++s.blockedShots;
    ++match_stats_detail::g_block.sides[1 - side].blocks;
    if (match_stats_detail::g_onTarget.side != side ||
        match_stats_detail::g_onTarget.flightSerial != flightSerial)
        return;
    match_stats_detail::takeOffTarget();
}

// Handles an outfield player of the defending side who gathers a shot on target, which then counts
// as blocked. A ball his own keeper touched last is left out, because there the keeper stopped the
// shot and not the man collecting it.
void STATS_recordBallTaken(const MatchPlayer* taker, int side, const MatchPlayer* lastToucher) {
    if (!taker || match_stats_detail::isKeeper(taker) || !match_stats_detail::validSide(side))
        return;
    if (match_stats_detail::isKeeper(lastToucher) && PEOPLE_sideOf(lastToucher) == side) return;
    const match_stats_detail::OnTargetShot& shot = match_stats_detail::g_onTarget;
    const int32_t flightsSince = BALL_get().flightSerial - shot.flightSerial;
    if (shot.side != 1 - side || flightsSince < 0 || flightsSince > 3) return;
    // The reference points at g_onTarget itself, and takeOffTarget sets its side to -1. Both
    // counters must therefore be raised before that call, or the index would be -1.
    ++match_stats_detail::g_block.sides[shot.side].blockedShots;
    ++match_stats_detail::g_block.sides[side].blocks;
    match_stats_detail::takeOffTarget();
}

// Tackles count whether won or lost; only the kind in the list entry tells them apart.
void STATS_recordTackle(int side, int playerId, bool success, const float* position) {
    const int slot = STATS_slotOf(side, playerId);
    if (slot < 0) return;
    match_stats_detail::addWord(match_stats_detail::g_block.sides[side].tackles);
    match_stats_detail::addWord(match_stats_detail::g_block.sides[side].rows[slot].tackles);
    StatsTackleEntry* e = match_stats_detail::nextEntry(match_stats_detail::g_block.tackleList,
                                                        match_stats_detail::g_block.tackleCount);
    e->sideKind = match_stats_detail::sideKind(side, success ? 2 : 1);
    e->slot = static_cast<uint8_t>(slot);
    e->minute = match_stats_detail::currentMinute();
    match_stats_detail::storePosition(e->position, position);
    // Goes on rising when the list is full and drops its oldest entries, so it can exceed
    // tackleCount. Fouls share both the list and this total.
    ++match_stats_detail::g_block.tackleTotal;
}

// Only the player's row is raised; the team's figure is summed from the rows at export.
void STATS_recordTackleAttempt(int side, int playerId) {
    MatchStatsPlayerRow* row = STATS_rowOf(side, playerId);
    if (row) match_stats_detail::addWord(row->tackleAttempts);
}

// The row counts every save reported, while countShotSave adds to the side's shot saves only when
// an open shot on target matches. The second step runs even when the player has no row.
void STATS_recordSave(int side, int playerId) {
    MatchStatsPlayerRow* row = STATS_rowOf(side, playerId);
    if (row) match_stats_detail::addWord(row->saves);
    match_stats_detail::countShotSave(side, BALL_get().flightSerial);
}

void STATS_recordShotStopped(int side, int32_t flightSerial) {
    match_stats_detail::countShotSave(side, flightSerial);
}

int STATS_shotSaves(int side) {
    return match_stats_detail::validSide(side) ? match_stats_detail::g_shotSaves[side] : 0;
}

void STATS_recordGoalConceded(int side, int playerId) {
    MatchStatsPlayerRow* row = STATS_rowOf(side, playerId);
    if (row) match_stats_detail::addWord(row->goalsConceded);
}

void STATS_recordCorner(int side) {
    if (match_stats_detail::validSide(side)) ++match_stats_detail::g_block.sides[side].corners;
}

void STATS_recordFoul(int side, int playerId, const float* spot) {
    const int slot = STATS_slotOf(side, playerId);
    if (slot < 0) return;
    ++match_stats_detail::g_block.sides[side].fouls;
    match_stats_detail::addByte(match_stats_detail::g_block.sides[side].rows[slot].fouls);
    StatsTackleEntry* e = match_stats_detail::nextEntry(match_stats_detail::g_block.tackleList,
                                                        match_stats_detail::g_block.tackleCount);
    e->sideKind = match_stats_detail::sideKind(side, 0);
    e->slot = static_cast<uint8_t>(slot);
    e->minute = match_stats_detail::currentMinute();
    match_stats_detail::storePosition(e->position, spot);
    ++match_stats_detail::g_block.tackleTotal;
}

void STATS_recordOffside(int side, int playerId) {
    MatchStatsPlayerRow* row = STATS_rowOf(side, playerId);
    if (!row) return;
    ++match_stats_detail::g_block.sides[side].offsides;
    match_stats_detail::addByte(row->offsides);
}

void STATS_logIncident(int side, int playerId, int kind, int minute) {
    if (!match_stats_detail::validSide(side)) return;
    StatsInjuryEntry* e = match_stats_detail::nextEntry(match_stats_detail::g_block.injuryLog,
                                                        match_stats_detail::g_block.injuryCount);
    e->side = static_cast<uint8_t>(side);
    e->kind = static_cast<uint8_t>(kind);
    // The field is unsigned, so a negative minute is stored as 0 instead of wrapping to a large
    // number.
    e->minute = static_cast<uint16_t>(minute < 0 ? 0 : minute);
    e->playerId = playerId;
}

// Kind 1 is a yellow card and kind 2 a straight red. A second yellow replaces the yellow bit by
// the red one, so the export reports one red and no yellow for it, while a straight red after a
// yellow keeps both bits.
void STATS_recordCard(int side, int playerId, int kind) {
    MatchStatsPlayerRow* row = STATS_rowOf(side, playerId);
    if (!row) return;
    TeamSheetPlayer* slot = match_stats_detail::sheetSlot(side, playerId);
    bool red = false;
    if (kind == 1 && !(row->cards & STATSCARD_YELLOW)) {
        row->cards =
            static_cast<uint8_t>((row->cards | STATSCARD_YELLOW) & ~STATSCARD_PRESET_BOOKING);
        slot->stats.yellowCards = 1;
    } else if (kind == 1) {
        row->cards = static_cast<uint8_t>((row->cards & ~STATSCARD_YELLOW) | STATSCARD_RED);
        red = true;
    } else if (kind == 2) {
        row->cards = static_cast<uint8_t>(row->cards | STATSCARD_RED);
        red = true;
    }
    if (red) {
        slot->stats.redCards = 1;
        // The sheet slot is marked at once, while the time he left is stored by
        // STATS_markLeftPitch.
        slot->leftThePitch = 1;
        HUDFEED_noteSendOff();
    }
}

// Applies to the player of the newest booking, so it has to be called after his card was recorded
// and before anyone else is booked. The clock stored here, added time included, ends his minutes
// played.
void STATS_markLeftPitch() {
    if (match_stats_detail::g_block.bookingCount <= 0) return;
    const StatsBookingEntry& e =
        match_stats_detail::g_block.bookingList[match_stats_detail::g_block.bookingCount - 1];
    MatchStatsPlayerRow* row = STATS_rowOf(e.flags & 1, e.playerId);
    if (!row) return;
    row->cards = static_cast<uint8_t>(row->cards | STATSCARD_LEFT_PITCH);
    row->leftPitchSeconds = match_stats_detail::clockSeconds();
}

// A full list refuses the new entry instead of dropping the oldest, which would lose the time an
// earlier substitute came on. Side 1 at 3600 seconds is stored as 0x80000E10.
void STATS_logSubstitution(int side, int leavingId, int enteringId) {
    if (!match_stats_detail::validSide(side) ||
        match_stats_detail::g_block.substitutionCount >= STATS_SUBSTITUTIONS)
        return;
    StatsSubstitutionEntry& e =
        match_stats_detail::g_block.substitutions[match_stats_detail::g_block.substitutionCount++];
    e.secondsAndSide = (static_cast<uint32_t>(match_stats_detail::clockSeconds()) & 0x7FFFFFFFu) |
                       (side == 1 ? 0x80000000u : 0u);
    e.leaving = leavingId;
    e.entering = enteringId;
}

void STATS_recordKicker(MatchPlayer* player, int value, const float position[3]) {
    if (match_stats_detail::g_block.kickerCount > 0) {
        const StatsKickerEntry& last =
            match_stats_detail::g_block.kickers[match_stats_detail::g_block.kickerCount - 1];
        // The same kicker at the same x and z as the last entry is not stored again; height is
        // ignored. Without a position the entry is always added.
        if (last.player == player && position && last.position[0] == position[0] &&
            last.position[2] == position[2])
            return;
    }
    StatsKickerEntry* e = match_stats_detail::nextEntry(match_stats_detail::g_block.kickers,
                                                        match_stats_detail::g_block.kickerCount);
    e->player = player;
    e->value = value;
    for (int i = 0; i < 3; ++i)
        e->position[i] = position ? position[i] : 0.0f;
}

// Adds the step's ticks to the zone the ball is in, for the side and for the player at that row
// index. Only open play counts, and possession is worked out from these sums. A row index out of
// range still counts for the side.
void STATS_countZoneTime(int stepTicks, int side, int index, int along) {
    const MatchState& ms = MATCH_state();
    if (ms.phase != PHASE_IN_PLAY || !match_stats_detail::validSide(side) || stepTicks <= 0) return;
    const float line = FIELD_get().halfLength * match_stats_detail::kZoneLineFraction;
    const float z = static_cast<float>(along);
    int zone = 1;
    if (z > line || z < -line) {
        // Zone 0 is the side's own end, 1 the middle and 2 the other side's end. With a
        // half-length of 54 the lines lie near 18 and -18, so z = 30 is zone 0 for a side
        // defending +z and zone 2 for its opponent.
        const bool ownHalf = ms.sideDirection[side] == END_POS_Z ? z > 0.0f : z < 0.0f;
        zone = ownHalf ? 0 : 2;
    }
    MatchStats& s = match_stats_detail::g_block.sides[side];
    s.zoneTicks[zone] += stepTicks;
    if (index >= 0 && index < STATS_ROWS) {
        MatchStatsPlayerRow& row = s.rows[index];
        row.zoneTicks[zone] += stepTicks;
        if (zone == 0) row.possessionOwnEnd += stepTicks;
    }
}

void STATS_setStarPlayer(int side, int slot) {
    match_stats_detail::g_block.starPlayer[0] = side;
    match_stats_detail::g_block.starPlayer[1] = slot;
}

void STATS_setResult(int winningSide, int resultFlags) {
    match_stats_detail::g_block.winningSide = winningSide;
    match_stats_detail::g_block.resultFlags = resultFlags;
}

// Must run before the export, which reads the clock and the period count stored here. Once closed
// is set, minutes played and STATS_wentToExtraTime use the stored values and no longer the running
// match.
void STATS_closeMatch() {
    match_stats_detail::takeOffTarget(); // a last shot that never reached the goal
    match_stats_detail::g_block.finalClockSeconds = match_stats_detail::clockSeconds();
    match_stats_detail::g_block.periodsPlayed = MATCH_state().period + 1;
    match_stats_detail::g_block.closed = 1;
}

bool STATS_isTeamForfeited(int side) {
    if (!match_stats_detail::validSide(side)) return false;
    if (match_stats_detail::g_block.sides[side].flags & 1) return true;
    // Without a running roster (no players built yet) nothing is known about the count.
    const int onPitch = PEOPLE_playersOnPitch(side);
    // Seven players are enough to play on; six forfeit the match.
    return MATCH_peopleHooks().playersOnPitch && onPitch < 7;
}

bool STATS_isPlayerBooked(int side, int playerId) {
    const MatchStatsPlayerRow* row = STATS_rowOf(side, playerId);
    return row && (row->cards & (STATSCARD_YELLOW | STATSCARD_PRESET_BOOKING)) != 0;
}

// Both shares are rounded down in 64 bits, and side 0 takes up the difference so that they add to
// 100: 1 and 2 ticks give 33 and 66, and side 0 is raised to 34. Before any ticks are counted both
// sides get 0.
int STATS_getPossessionPercent(int side) {
    const int t0 = match_stats_detail::zoneSum(match_stats_detail::g_block.sides[0].zoneTicks);
    const int t1 = match_stats_detail::zoneSum(match_stats_detail::g_block.sides[1].zoneTicks);
    if (t0 + t1 <= 0) return 0;
    const int64_t total = static_cast<int64_t>(t0) + t1;
    int p0 = static_cast<int>(static_cast<int64_t>(t0) * 100 / total);
    const int p1 = static_cast<int>(static_cast<int64_t>(t1) * 100 / total);
    while (p0 + p1 > 100)
        --p0;
    while (p0 + p1 < 100)
        ++p0;
    return side == 1 ? p1 : p0;
}

float STATS_getPassingPercent(int side) {
    const MatchStats& s = STATS_side(side);
    if (s.passAttempts == 0) return 0.0f;
    return static_cast<float>(s.passesCompleted) * 100.0f / static_cast<float>(s.passAttempts);
}

int STATS_countPenaltyGoals(int side, int playerId) {
    int count = 0;
    for (int i = 0; i < match_stats_detail::g_block.goalCount; ++i) {
        const StatsGoalEntry& e = match_stats_detail::g_block.goalList[i];
        // The masked flag is compared with 0 or 1, so STATSGOAL_SIDE1 has to keep the value 1.
        if ((e.flags & STATSGOAL_SIDE1) != (side == 1 ? 1 : 0) || e.playerId != playerId) continue;
        if ((e.flags & (STATSGOAL_PENALTY | STATSGOAL_OWN_GOAL | STATSGOAL_SHOOT_OUT)) ==
            STATSGOAL_PENALTY)
            ++count;
    }
    return count;
}

// Whole minutes between coming on and going off, on the clock with added time. A substitute
// entering at 3600 seconds in a match closed at 5580 gets 33, and one who started and was replaced
// at 3600 gets 60.
int STATS_getMinutesPlayed(int side, int playerId) {
    const MatchStatsPlayerRow* row = STATS_rowOf(side, playerId);
    if (!row) return 0;
    int cameOn = -1, replaced = -1;
    match_stats_detail::substitutionTimes(side, playerId, &cameOn, &replaced);
    // A substitute who never came on played no minutes (the bench starts at slot 11).
    if (cameOn < 0 && STATS_slotOf(side, playerId) >= TEAMSHEET_STARTERS) return 0;
    const int start = cameOn >= 0 ? cameOn : 0;
    int end;
    // Being sent off comes before a substitution entry, and with neither the player is on until
    // the final clock or, while the match runs, until now.
    if (row->cards & STATSCARD_LEFT_PITCH)
        end = row->leftPitchSeconds;
    else if (replaced >= 0)
        end = replaced;
    else
        end = match_stats_detail::g_block.closed ? match_stats_detail::g_block.finalClockSeconds
                                                 : match_stats_detail::clockSeconds();
    return end > start ? (end - start) / 60 : 0;
}

bool STATS_wasSubstitute(int side, int playerId) {
    int cameOn = -1, replaced = -1;
    match_stats_detail::substitutionTimes(side, playerId, &cameOn, &replaced);
    return cameOn >= 0;
}

int STATS_goalListCount() {
    return match_stats_detail::g_block.goalCount;
}

void STATS_exportToTeamSheet() {
    TeamSheet* sheet = TEAMSHEET_get();
    const MatchStatsBlock& b = match_stats_detail::g_block;
    TEAMSHEET_setHalfLength(MATCH_periodTable().rows[0].seconds);
    TEAMSHEET_setGameTime(b.finalClockSeconds);
    const uint8_t beyond = (b.resultFlags & 0x20) ? 1 : 0;
    TEAMSHEET_setEndFlagA(b.periodsPlayed >= 3 && beyond ? 1 : 0);
    TEAMSHEET_setEndFlagB(beyond);

    for (int side = 0; side < 2; ++side) {
        TeamSheetTeam& team = sheet->teams[side];
        const MatchStats& s = b.sides[side];
        int yellow = 0, red = 0, tackleAttempts = 0, tackles = 0, saves = 0, conceded = 0;
        // Cards, tackles, saves and goals conceded of the team are summed from its players here;
        // shots, passes, fouls and corners come from the side's own counters below. Empty slots
        // are skipped.
        for (int slot = 0; slot < STATS_ROWS; ++slot) {
            TeamSheetPlayer& p = team.players[slot];
            if (p.playerId == 0) continue;
            const MatchStatsPlayerRow& row = s.rows[slot];
            TeamSheetPlayerStats& ps = p.stats;
            ps.minutesPlayed = STATS_getMinutesPlayed(side, p.playerId);
            // Truncated to 0..99 for a fitness between 0 and 1: full fitness gives 0, a half gives
            // 49 and none gives 99.
            ps.fatigue = static_cast<int>(99.0f - row.fitness * 99.0f);
            ps.shotAttempts = row.shotAttempts;
            ps.shotsOnGoal = row.shotsOnGoal;
            ps.goals = row.goals;
            ps.penaltyGoals = STATS_countPenaltyGoals(side, p.playerId);
            ps.passAttempts = row.passAttempts;
            ps.passes = row.passesCompleted;
            ps.fouls = row.fouls;
            // A booking carried over from a pre-set event is a yellow card, not a red one.
            ps.yellowCards = (row.cards & (STATSCARD_YELLOW | STATSCARD_PRESET_BOOKING)) ? 1 : 0;
            ps.redCards = (row.cards & STATSCARD_RED) ? 1 : 0;
            ps.tackleAttempts = row.tackleAttempts;
            ps.tackles = row.tackles;
            ps.saves = row.saves;
            ps.goalsConceded = row.goalsConceded;
            ps.exportCounters[0] = row.ballsWon;
            ps.exportCounters[1] = row.aiShotAttempts;
            // The starting eleven: the first eleven slots, less any who entered from the bench.
            ps.starter = slot < TEAMSHEET_STARTERS && !STATS_wasSubstitute(side, p.playerId);
            // Cleared for every player first; the injury log at the end sets it again for those
            // who are in it, so that loop has to come after this one.
            ps.injured = 0;
            yellow += ps.yellowCards;
            red += ps.redCards;
            tackleAttempts += ps.tackleAttempts;
            tackles += ps.tackles;
            saves += ps.saves;
            conceded += ps.goalsConceded;
        }
        TeamSheetTeamStats& ts = team.stats;
        ts.corners = s.corners;
        ts.offsides = s.offsides;
        ts.shotAttempts = s.shotAttempts;
        ts.shotsOnGoal = s.shotsOnGoal;
        ts.goals = b.goals[side];
        ts.passAttempts = s.passAttempts;
        ts.passes = s.passesCompleted;
        ts.fouls = s.fouls;
        ts.yellowCards = yellow;
        ts.redCards = red;
        ts.tackleAttempts = tackleAttempts;
        ts.tackles = tackles;
        // For the team this field carries the shoot-out goals, while the players' field of the
        // same name counts penalties scored in play.
        ts.penaltyGoals = b.shootOutGoals[side];
        ts.saves = saves;
        ts.goalsConceded = conceded;
        ts.possessionPercent = STATS_getPossessionPercent(side);
        int winner = b.winningSide;
        // Valid results are 0 and 1 for the winning side and 2 for a draw. With the result
        // undecided, 1-1 in goals and 3-4 in the shoot-out, d is 0 and k is -1, so side 1 wins.
        if (winner < 0 || winner > 2) {
            // The rules have not decided: goals, then shoot-out goals.
            const int d = b.goals[0] - b.goals[1];
            const int k = b.shootOutGoals[0] - b.shootOutGoals[1];
            winner = d > 0 ? 0 : d < 0 ? 1 : k > 0 ? 0 : k < 0 ? 1 : 2;
        }
        ts.result = winner == 2 ? TEAMSHEET_RESULT_DRAW
                                : (winner == side ? TEAMSHEET_RESULT_WON : TEAMSHEET_RESULT_LOST);
    }

    for (int i = 0; i < b.injuryCount; ++i) {
        const StatsInjuryEntry& e = b.injuryLog[i];
        TeamSheetPlayer* p = match_stats_detail::sheetSlot(e.side, e.playerId);
        if (!p) continue;
        p->stats.injured = 1;
        // The log counts kinds from 1 and the team sheet from 0.
        p->stats.injuryKind = e.kind - 1;
    }
}

// Replays the events written on the team sheet through the normal recorders. It appends to what is
// there, so it belongs after STATS_reset, and a second call would count everything twice.
void STATS_importPresetEvents() {
    TeamSheet* sheet = TEAMSHEET_get();
    for (int side = 0; side < 2; ++side) {
        const TeamSheetTeam& team = sheet->teams[side];
        const int count = team.eventCount < TEAMSHEET_EVENTS ? team.eventCount : TEAMSHEET_EVENTS;
        for (int i = 0; i < count; ++i) {
            const TeamSheetEvent& ev = team.events[i];
            // Event times are in seconds: 1500 becomes minute 25.
            const int minute = ev.time / 60;
            switch (ev.kind) {
            case TEAMSHEET_EVENT_GOAL:
                STATS_recordGoal(side, ev.playerId, false, false, minute);
                break;
            case TEAMSHEET_EVENT_BOOKING: {
                MatchStatsPlayerRow* row = STATS_rowOf(side, ev.playerId);
                if (!row) break;
                // Read before any bit changes below. Of two preset bookings for one player, the
                // first sets the preset bit and the second finds it and becomes a red card.
                const bool second = (row->cards & (STATSCARD_YELLOW | STATSCARD_PRESET_BOOKING));
                const bool red = ev.redCard != 0 || second;
                STATS_recordBooking(side, ev.playerId, red, minute, second);
                if (red) {
                    STATS_recordCard(side, ev.playerId, 2);
                } else {
                    // A preset yellow gets its own bit instead of STATSCARD_YELLOW;
                    // STATS_isPlayerBooked and the export accept either.
                    row->cards = static_cast<uint8_t>(row->cards | STATSCARD_PRESET_BOOKING);
                }
                break;
            }
            case TEAMSHEET_EVENT_SUBSTITUTION: {
                // Written directly and not through STATS_logSubstitution, because that would stamp
                // the current clock instead of the event's time. When the list is full the entry
                // is skipped, but an injury is still logged below.
                if (match_stats_detail::g_block.substitutionCount < STATS_SUBSTITUTIONS) {
                    StatsSubstitutionEntry& e =
                        match_stats_detail::g_block
                            .substitutions[match_stats_detail::g_block.substitutionCount++];
                    e.secondsAndSide = (static_cast<uint32_t>(ev.time) & 0x7FFFFFFFu) |
                                       (side == 1 ? 0x80000000u : 0u);
                    e.leaving = ev.playerId;
                    e.entering = ev.secondPlayerId;
                }
                if (ev.injurySubstitution)
                    STATS_logIncident(side, ev.playerId, ev.redCard % 3 + 1, minute);
                break;
            }
            default:
                break;
            }
        }
    }
}

void STATS_importInterventionStats() {
    STATS_importPresetEvents();
}

} // namespace AI
