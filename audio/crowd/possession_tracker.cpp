// The crowd's picture of the flow of play and the players' rating counters. It learns of the
// match only through the event bus and one call per simulation step.
#include "audio/crowd/crowd_excitement.h"

#include <cmath>
#include <cstring>

#include "match/ball.h"
#include "match/event_bus.h"
#include "match/match_player.h"
#include "match/match_setup.h"
#include "match/match_state.h"
#include "match/match_stats.h"
#include "match/pitch.h"
#include "match/rules/referee.h"
#include "system/settings_database.h"

namespace possession_tracker_detail {

using AI::MatchPlayer;

// Copies the payload's 32-bit word number index, so index 5 reads bytes 20 to 23. The copy works
// at any alignment, and a null payload reads as 0. The length is not known here: a caller may ask
// only for words its event carries.
int32_t word(const void* payload, int index) {
    int32_t w = 0;
    if (payload) std::memcpy(&w, static_cast<const uint8_t*>(payload) + index * 4, 4);
    return w;
}

// The first word of the payload is the player's handle. Callers test the result for null before
// they use it.
MatchPlayer* playerOf(const void* payload) {
    return AI::REF_playerOfHandle(word(payload, 0));
}

// Guards each use of side as an index: goals and ratings have exactly two entries, so any other
// side must be turned away first.
bool onSide(const MatchPlayer* p) {
    return p && (p->side == 0 || p->side == 1);
}

// A player's row: his team and his team-sheet slot; a slot outside the sheet falls on slot 0.
ExcitementRatingRow* rowOf(const MatchPlayer* p, int* team = nullptr, int* slot = nullptr) {
    // On this way out team and slot stay unwritten, so a caller keeps its own starting values.
    if (!onSide(p)) return nullptr;
    const int s = p->index >= 0 && p->index < EXCITE_SHEET_SLOTS ? p->index : 0;
    if (team) *team = p->side;
    if (slot) *slot = s;
    return &EXCITE_get().ratings[p->side][s];
}

// The thirds are cut at one sixth of the length either side of halfway.
bool inThird(const MatchPlayer* p, bool attacking) {
    // Positions are measured along z from halfway. With a length of 120 the cut lies at 20: a team
    // attacking towards plus z has its attacking third at z above 20 and its own third below -20.
    // The middle, and the cut itself, belong to neither.
    if (!onSide(p)) return false;
    const float third = AI::FIELD_get().length / 6.0f;
    const bool attacksPlus = AI::MATCH_team(p->side).direction == AI::END_NEG_Z;
    const bool towardsPlus = attacking ? attacksPlus : !attacksPlus;
    const float z = p->body.position.z;
    return towardsPlus ? z > third : z < -third;
}

// Keeps one step of history. Setting the same code twice makes both fields equal, and the older
// state is lost to EXCITE_isCrossIntoBox, which reads the previous one.
void setAttackState(int code) {
    CrowdExcitement& c = EXCITE_get();
    c.previousAttackState = c.attackState;
    c.attackState = code;
}

// The involved flags are left standing, so the players of the finished move can still be read
// until the next event 136 opens a new list.
void closeMoveList() {
    CrowdExcitement& c = EXCITE_get();
    c.moveListOpen = 0;
    c.moveListCount = 0;
}

// Does nothing unless p is still the attacker, so a late release of one player cannot drop another
// who has taken over since.
void releaseAttacker(MatchPlayer* p) {
    CrowdExcitement& c = EXCITE_get();
    if (c.attacker != p) return;
    c.previousAttacker = p;
    c.attacker = nullptr;
    c.lastPossessor = p;
    c.ballEvent = EXBALL_NONE;
}

// Also runs on event 90, so it leaves the ratings, the attacker pointers and the two holder
// pointers alone; EXCITE_reset clears those as well.
void resetTracker() {
    CrowdExcitement& c = EXCITE_get();
    c.attackState = c.previousAttackState = 0;
    c.ballEvent = EXBALL_NONE;
    c.lastKicker = nullptr;
    c.lastKickKind = 0;
    c.looseTicks = c.holdingTicks = 0;
    c.longHolder = nullptr;
    c.event84Count = 0;
    c.shotInFlight = 0;
    closeMoveList();
}

bool shootOutPlayed() {
    const AI::MatchStatsBlock& stats = AI::STATS_get();
    return AI::MATCH_state().periodKind == AI::PERIOD_KIND_SHOOT_OUT ||
           stats.shootOutGoals[0] + stats.shootOutGoals[1] > 0;
}

// Sheet slots and places in the team's player list differ, so the list is searched. Null means
// that nobody in its first eleven places holds that slot.
MatchPlayer* onPitchBySlot(int team, int slot) {
    const AI::TeamRecord& t = AI::MATCH_team(team);
    for (int i = 0; i < t.count && i < 11; ++i)
        if (t.players[i] && t.players[i]->index == slot) return t.players[i];
    return nullptr;
}

// Adds to the counters rather than setting them, so a second run would count twice. After 1-1 and
// a shoot-out of 4-3 the shoot-out tally decides, and every slot of team 0 gets 5, on the pitch or
// not. The clean sheet looks at match goals only: 0-0 settled by a shoot-out rewards both
// goalkeepers, 0-0 without one rewards neither.
void applyFullTimeRatings() {
    const AI::MatchState& ms = AI::MATCH_state();
    const AI::MatchStatsBlock& stats = AI::STATS_get();
    const bool shootOut = shootOutPlayed();
    const bool decided = shootOut || ms.goals[0] != ms.goals[1];
    const int32_t* tally = shootOut && ms.goals[0] == ms.goals[1] ? stats.shootOutGoals : ms.goals;
    const int halfLength = SettingsDatabase::Instance().GetInt("OPTIONS/HALF_LENGTH", 0);
    // Longer halves make a clean sheet worth more: a half length of 5 gives 4, 10 gives 8, 20
    // gives 15 and 45 gives 30. A missing setting reads as 0 and gives 4.
    const int cleanSheet = halfLength <= 6 ? 4 : halfLength <= 10 ? 8 : halfLength <= 20 ? 15 : 30;
    CrowdExcitement& c = EXCITE_get();
    for (int team = 0; team < 2; ++team) {
        const bool won = tally[team] > tally[1 - team];
        for (int slot = 0; slot < EXCITE_SHEET_SLOTS; ++slot) {
            const MatchPlayer* p = onPitchBySlot(team, slot);
            if (p && p->role == 0 && decided && ms.goals[1 - team] == 0)
                c.ratings[team][slot].second += cleanSheet;
            if (won) c.ratings[team][slot].first += 5;
        }
    }
}

void onTrackerEvent(int id, const void* payload) {
    CrowdExcitement& c = EXCITE_get();
    switch (id) {
    case 4:
        if (AI::MATCH_state().rulesFlags & AI::RULESF_FULL_TIME) applyFullTimeRatings();
        break;
    case 31: {
        MatchPlayer* p = playerOf(payload);
        if (!p) break;
        // Event 31 for the player who is already the attacker ends his spell, just as event 32
        // does.
        if (p == c.attacker) {
            releaseAttacker(p);
            break;
        }
        c.previousAttacker = c.attacker;
        c.attacker = c.lastPossessor = p;
        c.ballEvent = EXBALL_NONE;
        c.shotInFlight = 0;
        // State 10 moves on to 11 in any phase. Other states fall back to 0 only while the ball is
        // in play, so a state set during a stoppage outlives a change of attacker.
        if (c.attackState == 10 || AI::MATCH_state().phase == AI::PHASE_IN_PLAY)
            setAttackState(c.attackState == 10 ? 11 : 0);
        break;
    }
    case 32:
        if (MatchPlayer* p = playerOf(payload)) releaseAttacker(p);
        break;
    case 84:
        if (word(payload, 2) == 2) {
            ++c.event84Count;
            c.event84Word = word(payload, 5);
        }
        break;
    case 86: {
        c.lastKicker = playerOf(payload);
        // The low bits of the kind word are the kick request (4 a shot); the rest say how the
        // ball was struck.
        c.lastKickKind = word(payload, 2) & 7;
        // A new kick forgets an earlier touch of post or bar, so EXCITE_rateGoal pays for the
        // woodwork only if it was hit after the last kick.
        c.ballEvent = EXBALL_NONE;
        if (c.attackState != 3) closeMoveList();
        // The flag stays up until another player becomes the attacker or the tracker is reset.
        if (c.lastKickKind == 4) c.shotInFlight = 1;
        break;
    }
    case 89:
        setAttackState(9);
        break;
    case 97:
        setAttackState(5);
        break;
    case 106:
        setAttackState(8);
        break;
    case 90:
        resetTracker();
        break;
    case 93:
        c.event84Count = 0;
        break;
    case 114:
        closeMoveList();
        break;
    case 133:
        c.ballEvent = EXBALL_KEEPER_133;
        break;
    case 134:
        if (inThird(playerOf(payload), false)) c.ballEvent = EXBALL_OWN_THIRD_134;
        break;
    case 136: {
        const MatchPlayer* p = playerOf(payload);
        // The first event after a close starts a new move, so the flags left from the last one are
        // wiped here, before this player is marked.
        if (!c.moveListOpen) {
            for (auto& team : c.ratings)
                for (ExcitementRatingRow& row : team)
                    row.involved = 0;
            c.moveListOpen = 1;
        }
        // Counts events, not players: one player taking part twice adds 2 but sets a single flag.
        ++c.moveListCount;
        if (ExcitementRatingRow* row = rowOf(p)) row->involved = 1;
        break;
    }
    default:
        break;
    }
}

void onBallEvent(int id, const void*) {
    CrowdExcitement& c = EXCITE_get();
    // The post counts only while nobody owns the ball; the crossbar has no such condition.
    if (id == 65 && !AI::BALL_get().owner) c.ballEvent = EXBALL_POST;
    if (id == 66) c.ballEvent = EXBALL_CROSSBAR;
}

// Extra time, or the team level or one goal ahead late in the second half.
bool importantMoment(const MatchPlayer* p) {
    // Tested before the player, so in extra time even a null player passes; addFirst and addSecond
    // then ignore him. Late in the second half at 2-1 the leaders pass with a lead of 1, while the
    // trailing side has -1 and fails.
    if (EXCITE_isExtraTime()) return true;
    if (!onSide(p) || !EXCITE_isLateSecondHalf()) return false;
    const AI::MatchState& ms = AI::MATCH_state();
    const int lead = ms.goals[p->side] - ms.goals[1 - p->side];
    return lead == 0 || lead == 1;
}

void addFirst(const MatchPlayer* p, int amount) {
    if (ExcitementRatingRow* row = rowOf(p)) row->first += amount;
}
void addSecond(const MatchPlayer* p, int amount) {
    if (ExcitementRatingRow* row = rowOf(p)) row->second += amount;
}

} // namespace possession_tracker_detail

namespace ptd = possession_tracker_detail;

// Every id in this table has its case in onTrackerEvent. A new event needs both, since an id
// without a case is dropped there.
void EXCITE_subscribeEvents() {
    static const int kTracker[][2] = {{31, 68},  {32, 68},  {106, 68}, {97, 68}, {89, 0},
                                      {90, 4},   {84, 68},  {4, 16},   {86, 68}, {134, 68},
                                      {133, 40}, {136, 68}, {114, 64}, {93, 68}};
    for (const auto& row : kTracker)
        MatchEventBus::Subscribe(row[0], row[1], &ptd::onTrackerEvent);
    MatchEventBus::Subscribe(65, 24, &ptd::onBallEvent);
    MatchEventBus::Subscribe(66, 24, &ptd::onBallEvent);
    EXCITE_loadModifiers();
}

// Player pointers from the last match must not reach the next one, so they go here too. The
// modifiers stay loaded and are only switched off; level, rates and override are not touched.
void EXCITE_reset() {
    CrowdExcitement& c = EXCITE_get();
    ptd::resetTracker();
    c.attacker = c.previousAttacker = c.lastPossessor = nullptr;
    c.holderNow = c.holderBefore = nullptr;
    c.event84Word = 0;
    std::memset(c.ratings, 0, sizeof c.ratings);
    for (int i = 0; i < c.modifierCount; ++i)
        c.modifiers[i].active = 0;
}

void EXCITE_setAttackState(int code) {
    ptd::setAttackState(code);
}

void EXCITE_setShotInFlight() {
    EXCITE_get().shotInFlight = 1;
}

// A row is three words and a team 18 rows, hence 54. Team 1, slot 4 answers 54 + 12 = 66.
int EXCITE_addPlayerRating(int amount, int which, const AI::MatchPlayer* player) {
    int team = 0, slot = 0;
    ExcitementRatingRow* row = ptd::rowOf(player, &team, &slot);
    if (!row) return -1;
    (which ? row->second : row->first) += amount;
    return team * 54 + slot * 3;
}

bool EXCITE_getStarPlayer(int* team, int* slot) {
    const CrowdExcitement& c = EXCITE_get();
    // Starting at 0 shuts out negative sums but lets 0 through. With all counters at 0 each row
    // ties in turn, and the answer is team 1, slot 17.
    int best = 0;
    bool found = false;
    for (int t = 0; t < 2; ++t)
        for (int s = 0; s < EXCITE_SHEET_SLOTS; ++s) {
            const int sum = c.ratings[t][s].first + c.ratings[t][s].second;
            if (sum < best) continue;
            best = sum;
            found = true;
            if (team) *team = t;
            if (slot) *slot = s;
        }
    return found;
}

void EXCITE_rateGoal(const AI::MatchPlayer* keeper, const AI::MatchPlayer* scorer, float distance) {
    const CrowdExcitement& c = EXCITE_get();
    // An own goal costs the scorer 30 and leaves the goalkeeper's counter as it was.
    if (keeper && scorer && keeper->side == scorer->side) {
        ptd::addFirst(scorer, -30);
        return;
    }
    int keeperChange, scorerChange;
    if (c.attackState >= 1 && c.attackState <= 3) {
        keeperChange = -7;
        scorerChange = 16;
    } else {
        const AI::BallState& ball = AI::BALL_get();
        const AI::PitchGeometry& f = AI::FIELD_get();
        const float speed =
            std::sqrt(ball.velocity.x * ball.velocity.x + ball.velocity.y * ball.velocity.y +
                      ball.velocity.z * ball.velocity.z);
        // The goal is scored as the ball crosses the line: where it is now is where it crossed.
        const bool topCorner = ball.position.y >= f.crossbarHeight * 2.0f / 3.0f &&
                               std::fabs(ball.position.x) >= f.goalHalfWidth * 0.5f;
        // The first test that fits wins, so the order carries meaning. A shot at speed 22 from
        // 700, low and from the attacking third, falls through to the -7 and 14 pair; at speed 15
        // it would end at -9 and 12.
        if (c.ballEvent == EXBALL_POST || c.ballEvent == EXBALL_CROSSBAR)
            keeperChange = -5, scorerChange = 16;
        else if (topCorner && speed > 12.0f)
            keeperChange = -5, scorerChange = 16;
        else if (speed < 8.0f && ball.position.y < 48.0f)
            keeperChange = -9, scorerChange = 12;
        else if (speed >= 27.0f)
            keeperChange = -7, scorerChange = 16;
        else if (distance >= 1680.0f)
            keeperChange = -9, scorerChange = 16;
        else if (!ptd::inThird(scorer, true))
            keeperChange = -9, scorerChange = 16;
        else if (distance >= 960.0f || speed >= 20.0f)
            keeperChange = -7, scorerChange = 14;
        else
            keeperChange = -9, scorerChange = 12;
    }
    ptd::addSecond(keeper, keeperChange);
    ptd::addFirst(scorer, scorerChange);
    // Both extras can fall on one goal: 14 + 5 + 10 makes 29. importantMoment reads the score as
    // it stands at this call, so moving the call to the other side of the score change alters who
    // gets the 10.
    if (scorer && ptd::onSide(scorer)) {
        const AI::MatchStatsPlayerRow* row = AI::STATS_rowOf(scorer->side, scorer->playerId);
        if (row && row->cards == 2) ptd::addFirst(scorer, 5);
        if (ptd::importantMoment(scorer)) ptd::addFirst(scorer, 10);
    }
}

void EXCITE_rateKeeperSave(int outcome, const AI::MatchPlayer* keeper,
                           const AI::MatchPlayer* shooter, int detail) {
    int keeperChange = 0, shooterChange = 0;
    bool bonus = false;
    switch (outcome) {
    case 0:
    case 1:
    case 3:
    case 4:
    case 6:
    case 7:
        keeperChange = 4, shooterChange = 3, bonus = true;
        break;
    case 2:
        // Only outcome 2 looks at detail. With the 3 added below, the goalkeeper gets 5, 7 or 6
        // for detail 0, 2 or anything else, and the shooter 0, 3 or 2.
        if (detail == 0)
            keeperChange = 2, shooterChange = 0;
        else if (detail == 2)
            keeperChange = 4, shooterChange = 3, bonus = true;
        else
            keeperChange = 3, shooterChange = 2, bonus = true;
        keeperChange += 3;
        break;
    case 5:
        keeperChange = 3, shooterChange = 2;
        break;
    case 8:
        keeperChange = 3;
        break;
    default:
        return;
    }
    ptd::addSecond(keeper, keeperChange);
    ptd::addFirst(shooter, shooterChange);
    // The moment is judged from the goalkeeper's side: his team must be level or one goal ahead,
    // or the match in extra time.
    if (bonus && ptd::importantMoment(keeper)) ptd::addSecond(keeper, 7);
}

bool EXCITE_isCrossIntoBox(const AI::MatchPlayer* kicker, const float kickPosition[3],
                           const AI::MatchPlayer* receiver) {
    const CrowdExcitement& c = EXCITE_get();
    if (!kicker || !receiver || !kickPosition || c.shotInFlight) return false;
    // Looks at the state before the current one, so an extra EXCITE_setAttackState call ahead of
    // this test changes the answer.
    const int previous = c.previousAttackState;
    if (previous != 0 && previous != 1 && previous != 6) return false;
    // The third is tested on where the kicker stands now, the width on where the kick was taken.
    if (!ptd::inThird(kicker, true) || std::fabs(kickPosition[0]) <= 1056.0f) return false;
    const Vector3& at = receiver->body.position;
    return AI::FIELD_isInPenaltyArea(at) && std::fabs(at.x) < 480.0f + 288.0f;
}

namespace AI {

void POSSESSION_update() {
    const MatchState& ms = MATCH_state();
    // Outside play everything is frozen, not cleared, so a holding count carries on over a
    // stoppage if the same player still has the ball.
    if (ms.phase != PHASE_IN_PLAY) return;
    CrowdExcitement& c = EXCITE_get();
    const BallState& ball = BALL_get();
    MatchPlayer* holder = ball.owner;
    if (holder) {
        c.looseTicks = 0;
        // The old holder must be saved before the new one overwrites him. With 2 ticks a step, a
        // player's first three steps give counts of 0, 2 and 4, and longHolder names him from the
        // second.
        c.holderBefore = c.holderNow;
        c.holderNow = holder;
        if (holder == c.holderBefore) {
            c.holdingTicks += ms.stepTicks;
            c.longHolder = holder;
        } else {
            c.holdingTicks = 0;
            c.longHolder = nullptr;
        }
    } else {
        // Both are cleared, so a player who loses the ball for one step and regains it starts
        // again from 0.
        c.holderNow = c.holderBefore = nullptr;
        c.holdingTicks = 0;
        c.longHolder = nullptr;
        // Only a ball below 8 counts as lying loose; one bounce above that starts the count
        // afresh.
        if (ball.position.y < 8.0f)
            c.looseTicks += ms.stepTicks;
        else
            c.looseTicks = 0;
    }
}

} // namespace AI
