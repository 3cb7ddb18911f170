// What the result, period and clock lines ask of the score: who is winning, who wins the tie,
// what each side still needs, and where the result leaves the teams in their table.
#include "audio/commentary/commentary.h"
#include "audio/commentary/match_audio.h"

#include "gamedb/match_context.h"
#include "gamedb/team_sheet.h"
#include "match/match_player.h"
#include "match/match_setup.h"
#include "match/match_state.h"
#include "match/match_stats.h"
#include "match/rules/tie_rules.h"

namespace match_results {

// A side loses whatever the score when it has forfeited or is down to six players.
bool hasLost(int side) {
    const int count = AI::MATCH_team(side).count;
    return AI::STATS_isTeamForfeited(side) || (count > 0 && count <= 6);
}

// The golden-goal period: the next goal ends the match, so a goal awaiting its kick-off decides.
constexpr int kGoldenGoalKind = 3;

// Result rows of the context's per-result tables: win, draw, loss.
int resultRow(int team) {
    const int winner = AiAUDIO_getWinningSide();
    return winner == team ? 0 : winner == 1 - team ? 2 : 1;
}

// A threshold of -1 decides nothing.
bool reaches(int goals, int threshold) {
    return threshold >= 0 && goals >= threshold;
}

} // namespace match_results

int AiAUDIO_getWinningSide() {
    for (int side = 0; side < 2; ++side)
        if (match_results::hasLost(side) && !match_results::hasLost(1 - side)) return 1 - side;
    const AI::MatchState& ms = AI::MATCH_state();
    if (ms.periodKind == AI::PERIOD_KIND_SHOOT_OUT) {
        const AI::ShootOut& so = AI::SHOOTOUT_get();
        if (so.goals[0] == so.goals[1]) return 2;
        return so.goals[1] > so.goals[0] ? 1 : 0;
    }
    const AiAudioState& s = AiAUDIO_state();
    if (ms.periodKind == match_results::kGoldenGoalKind &&
        (s.goalPendingTeam == 0 || s.goalPendingTeam == 1))
        return s.goalPendingTeam;
    if (ms.goals[0] == ms.goals[1]) return 2;
    return ms.goals[1] > ms.goals[0] ? 1 : 0;
}

int AiAUDIO_getPositionCode(const AI::MatchPlayer* player) {
    const TeamSheetPlayer* entry = player ? AI::PLAYER_getSheetEntry(player) : nullptr;
    return entry ? entry->effectivePosition() : 33;
}

int AiAUDIO_getTablePosition() {
    const MatchContext* c = MATCHCONTEXT_get();
    if (!c || c->competitionKind == 0) return MATCHCONTEXT_UNKNOWN;
    return AiAUDIO_getUserSide() == 1 ? c->awayPlace : c->homePlace;
}

void AiAUDIO_getResultScores(int* first, int* second) {
    const AI::MatchState& ms = AI::MATCH_state();
    int a = ms.goals[0], b = ms.goals[1];
    if (match_results::hasLost(0) != match_results::hasLost(1)) {
        a = match_results::hasLost(0) ? 0 : 2;
        b = 2 - a;
    } else if (AiAUDIO_getSetting("TIEMODE", 0) == 4) {
        const TeamSheet* sheet = TEAMSHEET_get();
        const int firstHome = sheet ? sheet->teams[0].firstLegGoals : 0;
        const int firstAway = sheet ? sheet->teams[1].firstLegGoals : 0;
        a += firstHome;
        b += firstAway;
        if (a == b) {
            a = firstHome;
            b = ms.goals[1];
        }
    }
    if (first) *first = a;
    if (second) *second = b;
}

int AiAUDIO_getTieOutcome(int first, int second) {
    const MatchContext* c = MATCHCONTEXT_get();
    if (!c) return 2;
    // outcome[result][side]: the goals that decide the tie for a side with that result.
    if (first == second) {
        if (match_results::reaches(first, c->outcome[1][0])) return 0;
        if (match_results::reaches(second, c->outcome[1][1])) return 1;
        return 2;
    }
    const int leader = second > first ? 1 : 0;
    const int goals[2] = {first, second};
    if (match_results::reaches(goals[leader], c->outcome[0][leader])) return leader;
    if (match_results::reaches(goals[1 - leader], c->outcome[2][1 - leader])) return 1 - leader;
    return 2;
}

int AiAUDIO_getResultPositionA(int team) {
    const MatchContext* c = MATCHCONTEXT_get();
    if (!c || team < 0 || team > 1) return 0;
    return c->reachable[0][match_results::resultRow(team)][team] + 1;
}

int AiAUDIO_getResultPositionB(int team) {
    const MatchContext* c = MATCHCONTEXT_get();
    if (!c || team < 0 || team > 1) return 0;
    return c->reachable[1][match_results::resultRow(team)][team] + 1;
}

int AiAUDIO_getTieWinner() {
    const MatchContext* c = MATCHCONTEXT_get();
    if (!c || c->legs == 1) return 2;
    int a = 0, b = 0;
    AiAUDIO_getResultScores(&a, &b);
    const int outcome = AiAUDIO_getTieOutcome(a, b);
    if (outcome == 2 && c->legs == 2) return AiAUDIO_getWinningSide();
    return outcome;
}

int AiAUDIO_getAggregateTarget(int team) {
    const MatchContext* c = MATCHCONTEXT_get();
    if (!c || team < 0 || team > 1 || !AiAUDIO_isKnockoutMatch()) return -1;
    if (c->round == 6 && !AiAUDIO_isGameMode7()) return -1;
    const int* goals = AI::MATCH_state().goals;
    const int other = 1 - team;
    if (c->legs == 1) return goals[other] + 1;
    if (c->legs != 2) return -1;
    int firstHome = 0, firstAway = 0;
    if (!AiAUDIO_getFirstLegGoals(&firstHome, &firstAway)) return -1;
    const int aggregate[2] = {goals[0] + firstHome, goals[1] + firstAway};
    int need = aggregate[other] - aggregate[team];
    if (need < 0) need = 0;
    // Level on aggregate, the away goals decide: the home side's came in the first leg, the
    // visitors' come now (with the goals the team would score if it is the visitor).
    const int homeAway = firstHome;
    const int visitorsAway = goals[1] + (team == 1 ? need : 0);
    const bool losesOnAwayGoals = team == 0 ? visitorsAway > homeAway : homeAway > visitorsAway;
    return need + (losesOnAwayGoals ? 1 : 0);
}

int AiAUDIO_getTablePlaceValue(int team, int n) {
    const MatchContext* c = MATCHCONTEXT_get();
    if (!c || team < 0 || team > 1 || n < 1 || n > 6) return 0;
    return c->reachable[(n - 1) / 3][(n - 1) % 3][team];
}

bool AiAUDIO_getFirstLegGoals(int* home, int* away) {
    const MatchContext* c = MATCHCONTEXT_get();
    if (!c || c->legs != 2) return false;
    const int h = c->homeFirstLegGoals, a = c->awayFirstLegGoals;
    if (h < 0 || a < 0 || h == MATCHCONTEXT_UNKNOWN || a == MATCHCONTEXT_UNKNOWN) return false;
    if (home) *home = h;
    if (away) *away = a;
    return true;
}

bool AiAUDIO_isLevelOnAggregate(bool* awayGoalsLevel) {
    int home = 0, away = 0;
    if (!AiAUDIO_getFirstLegGoals(&home, &away)) return false;
    const int* goals = AI::MATCH_state().goals;
    if (awayGoalsLevel) *awayGoalsLevel = home == goals[1];
    return goals[0] + home == goals[1] + away;
}
