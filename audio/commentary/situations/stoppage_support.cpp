#include "audio/commentary/situations/stoppage_support.h"

#include "audio/commentary/commentary.h"
#include "audio/commentary/match_audio.h"
#include "audio/crowd/crowd_excitement.h"

#include "gamedb/match_context.h"
#include "gamedb/team_sheet.h"
#include "match/match_player.h"
#include "match/match_setup.h"
#include "match/match_state.h"
#include "match/match_stats.h"
#include "match/pitch.h"
#include "platform/maths.h"
#include "system/settings_database.h"

namespace stoppage {

uint32_t now() {
    return uint32_t(AI::MATCH_state().tick);
}

uint32_t since(uint32_t tick) {
    return now() - tick;
}

bool isShootOut() {
    return AI::MATCH_state().periodKind == AI::PERIOD_KIND_SHOOT_OUT;
}

bool isExtraTime() {
    return EXCITE_isExtraTime();
}

int goalsOf(int side) {
    return side == 0 || side == 1 ? AI::MATCH_state().goals[side] : 0;
}

int onPitch(int side) {
    return side == 0 || side == 1 ? AI::MATCH_team(side).count : 0;
}

int sideOf(const AI::MatchPlayer* p) {
    return p && (p->side == 0 || p->side == 1) ? p->side : 2;
}

bool isKeeper(const AI::MatchPlayer* p) {
    return p && p->role == 0;
}

bool inPenaltyArea(const AI::MatchPlayer* p) {
    return p && AiAUDIO_isInPenaltyArea(p->body.position.x, p->body.position.z);
}

bool inOwnThird(const AI::MatchPlayer* p) {
    return p && AiAUDIO_playerZone(p) == AIZONE_OWN;
}

bool inAttackingThird(const AI::MatchPlayer* p) {
    return p && AiAUDIO_playerZone(p) == AIZONE_ATTACKING;
}

float halfLength() {
    return AI::FIELD_get().halfLength;
}

float ownGoalZ(int side) {
    // Direction 1 attacks the goal at -z, so it defends the one at +z.
    return AI::MATCH_team(side).direction == 1 ? halfLength() : -halfLength();
}

void postPeriodLine(int a, int b) {
    // A season story speaks through its own phrases (m 17); its context flags come from the
    // story's speech context, which is not kept yet, so they stay 0.
    const bool story = SettingsDatabase::Instance().GetInt("SEASON_STORY_INITIALIZED", 0) != 0;
    const int side = AiAUDIO_getUserSide();
    AUDIO_postSpeechEvent(3, 5, story ? 17 : 1, a, b, 0, int32_t(AiAUDIO_ctxScoreSituation(side)));
}

bool competitionActive() {
    return AiAUDIO_isKnockoutMatch();
}

int competitionKind() {
    const MatchContext* c = MATCHCONTEXT_get();
    return c ? c->round : 0;
}

namespace {
// A side loses whatever the score when it has forfeited or is down to six players.
bool hasLost(int side) {
    const int count = AI::MATCH_team(side).count;
    return AI::STATS_isTeamForfeited(side) || (count > 0 && count <= 6);
}
// 0 win, 1 draw, 2 loss for a team.
int resultRow(int team) {
    const int winner = AiAUDIO_getWinningSide();
    return winner == team ? 0 : winner == 1 - team ? 2 : 1;
}
bool reaches(int goals, int threshold) {
    return threshold >= 0 && goals >= threshold;
}
} // namespace

void resultScores(int* first, int* second) {
    int a = goalsOf(0), b = goalsOf(1);
    if (hasLost(0) != hasLost(1)) {
        a = hasLost(0) ? 0 : 2;
        b = 2 - a;
    } else if (AiAUDIO_getSetting("TIEMODE", 0) == 4) {
        const TeamSheet* sheet = TEAMSHEET_get();
        const int home = sheet ? sheet->teams[0].firstLegGoals : 0;
        const int away = sheet ? sheet->teams[1].firstLegGoals : 0;
        a += home;
        b += away;
        // Level on aggregate: the away goals, the home side's from the first leg.
        if (a == b) a = home, b = goalsOf(1);
    }
    *first = a;
    *second = b;
}

int tieOutcome(int first, int second) {
    const MatchContext* c = MATCHCONTEXT_get();
    if (!c) return 2;
    // outcome[result][side]: the goals that decide the tie for a side with that result.
    if (first == second) {
        if (reaches(first, c->outcome[1][0])) return 0;
        if (reaches(second, c->outcome[1][1])) return 1;
        return 2;
    }
    const int leader = second > first ? 1 : 0;
    const int goals[2] = {first, second};
    if (reaches(goals[leader], c->outcome[0][leader])) return leader;
    if (reaches(goals[1 - leader], c->outcome[2][1 - leader])) return 1 - leader;
    return 2;
}

int tieWinner() {
    const MatchContext* c = MATCHCONTEXT_get();
    if (!c || c->legs == 1) return 2;
    int a = 0, b = 0;
    resultScores(&a, &b);
    const int outcome = tieOutcome(a, b);
    return outcome == 2 && c->legs == 2 ? AiAUDIO_getWinningSide() : outcome;
}

int tablePosition() {
    const MatchContext* c = MATCHCONTEXT_get();
    if (!c || c->competitionKind == 0) return MATCHCONTEXT_UNKNOWN;
    return AiAUDIO_getUserSide() == 1 ? c->awayPlace : c->homePlace;
}

int reachablePlace(int team, int worst, int result) {
    const MatchContext* c = MATCHCONTEXT_get();
    return c ? c->reachable[worst][result][team] : 0;
}

int resultPositionA(int team) {
    return reachablePlace(team, 0, resultRow(team)) + 1;
}

int resultPositionB(int team) {
    return reachablePlace(team, 1, resultRow(team)) + 1;
}

bool firstLeg(int* home, int* away) {
    const MatchContext* c = MATCHCONTEXT_get();
    if (!c || c->legs != 2) return false;
    *home = c->homeFirstLegGoals;
    *away = c->awayFirstLegGoals;
    return *home >= 0 && *away >= 0 && *home != MATCHCONTEXT_UNKNOWN &&
           *away != MATCHCONTEXT_UNKNOWN;
}

bool levelOnAggregate(bool* awayGoalsLevel) {
    int home = 0, away = 0;
    if (!firstLeg(&home, &away)) return false;
    // Away goals: side 0's came in the first leg, side 1's come now.
    if (awayGoalsLevel) *awayGoalsLevel = home == goalsOf(1);
    return goalsOf(0) + home == goalsOf(1) + away;
}

int aggregateTarget(int team) {
    const MatchContext* c = MATCHCONTEXT_get();
    if (!c || team < 0 || team > 1 || !competitionActive()) return -1;
    if (c->round == 6 && !AiAUDIO_isGameMode7()) return -1;
    const int other = 1 - team;
    if (c->legs == 1) return goalsOf(other) + 1;
    int home = 0, away = 0;
    if (!firstLeg(&home, &away)) return -1;
    const int total[2] = {goalsOf(0) + home, goalsOf(1) + away};
    int need = total[other] - total[team];
    if (need < 0) need = 0;
    // Level on aggregate the away goals decide: the home side's came in the first leg, the
    // visitors' come now (with those the team would score if it is the visitor).
    const int visitorsAway = goalsOf(1) + (team == 1 ? need : 0);
    const bool losesOnAway = team == 0 ? visitorsAway > home : home > visitorsAway;
    return need + (losesOnAway ? 1 : 0);
}

int percent() {
    return int(RAND_next() % 100);
}

bool lastSpeechIs(int id) {
    return AiAUDIO_lastSpeechId() == id;
}

} // namespace stoppage

void AiAUDIO_installStoppageAnalysers() {
    AiAUDIO_installFoulAnalysers();
    AiAUDIO_installPeriodAnalysers();
    AiAUDIO_installOffTargetAnalysers();
    AiAUDIO_installRestartAnalysers();
}
