#include "flow/match_result.h"

#include "flow/game_main.h"
#include "flow/match_control.h"
#include "flow/net_match.h"
#include "gamedb/language_services.h"
#include "gamedb/team_sheet.h"
#include "match/match_setup.h"
#include "match/match_state.h"
#include "match/match_stats.h"
#include "platform/error.h"

#include <algorithm>
#include <cstdio>

namespace match_result_detail {

std::string format(const char* f, int a, int b) {
    char text[96];
    std::snprintf(text, sizeof text, f, a, b);
    return text;
}

std::string teamName(const TeamSheetTeam& team, int side) {
    if (team.name.Length() > 0) return team.name.c_str();
    return format(side == 0 ? "Home (team %d)" : "Away (team %d)", team.teamId, 0);
}

std::string playerName(const TeamSheetTeam& team, int playerId) {
    for (const TeamSheetPlayer& p : team.players) {
        if (p.playerId != playerId || playerId == 0) continue;
        if (p.surname.Length() > 0) return p.surname.c_str();
        if (p.shortName.Length() > 0) return p.shortName.c_str();
        break;
    }
    return format("player %d", playerId, 0);
}

// The clock minute at which a period ends: the minutes of it and of the periods before it.
int periodEnd(int period) {
    const AI::PeriodTable& table = AI::MATCH_periodTable();
    int end = 0;
    for (int p = 0; p <= period && p < AI::PERIOD_COUNT; ++p)
        end += table.rows[p].minutes;
    return end;
}

// A minute of the clock as results give it: the minute it falls in ("23" for 22:10), and in a
// period's added time the period's end and the minute of it ("45+2", "90+4", "120+1"). A period
// of -1 is not known (the minute is given as it is).
std::string minuteText(int period, int minute, int addedMinute) {
    if (period < 0) return format("%d", minute + 1, 0);
    const int end = periodEnd(period);
    if (addedMinute > 0) return format("%d+%d", end, addedMinute);
    return format("%d", std::min(minute + 1, end), 0);
}

} // namespace match_result_detail

std::string MATCHRESULT_text() {
    using namespace match_result_detail;
    const AI::MatchStatsBlock& block = AI::STATS_get();
    const AI::MatchState& ms = AI::MATCH_state();
    if (ms.gameSeconds + ms.periodSeconds <= 0 && block.goalCount == 0 && !NETMATCH_abandoned())
        return std::string();
    const TeamSheet& sheet = *TEAMSHEET_get();
    const std::string names[2] = {teamName(sheet.teams[0], 0), teamName(sheet.teams[1], 1)};

    int regular = 0, added = 0;
    AI::MATCH_getClock(&regular, &added);
    const std::string stopped = minuteText(AI::MATCH_currentPeriodIndex(), (regular + added) / 60,
                                           added > 0 ? std::min(added / 60 + 1, 32767) : 0);
    const bool completed = BE_getExitCode() == BE_EXIT_COMPLETED;
    std::string text =
        completed ? std::string("Full time: ") : "Stopped in minute " + stopped + ": ";
    // A network match that could not go on is no result of the two machines: an abandoned match,
    // or one this machine played on against the computer alone.
    if (NETMATCH_abandoned())
        text = completed ? std::string("Full time against the computer (network match abandoned): ")
                         : "Abandoned in minute " + stopped + ": ";
    text += names[0] + format(" %d - %d ", block.goals[0], block.goals[1]) + names[1];
    if (AI::STATS_wentToExtraTime()) text += " after extra time";
    if (block.shootOutGoals[0] || block.shootOutGoals[1])
        text += format(" (%d - %d on penalties)", block.shootOutGoals[0], block.shootOutGoals[1]);
    text += "\n";

    // Scorers under the side the goal counted for; an own goal names the player who put it in.
    const int goals = block.goalCount < AI::STATS_GOAL_LIST ? block.goalCount : AI::STATS_GOAL_LIST;
    for (int side = 0; side < 2; ++side) {
        std::string line;
        for (int i = 0; i < goals; ++i) {
            const AI::StatsGoalEntry& g = block.goalList[i];
            if (g.flags & AI::STATSGOAL_SHOOT_OUT) continue;
            const int playerSide = (g.flags & AI::STATSGOAL_SIDE1) ? 1 : 0;
            const bool own = (g.flags & AI::STATSGOAL_OWN_GOAL) != 0;
            if ((own ? 1 - playerSide : playerSide) != side) continue;
            if (!line.empty()) line += ", ";
            line += playerName(sheet.teams[playerSide], g.playerId);
            line += ' ';
            line += minuteText(g.period - 1, g.minute, g.addedMinute);
            line += '\'';
            if (own) line += " (o.g.)";
            if (g.flags & AI::STATSGOAL_PENALTY) line += " (pen.)";
        }
        if (!line.empty()) text += "  " + names[side] + ": " + line + "\n";
    }

    const AI::MatchStats& h = block.sides[0];
    const AI::MatchStats& a = block.sides[1];
    text += format("  Shots %d - %d", h.shotAttempts, a.shotAttempts);
    text += format(", on target %d - %d", h.shotsOnGoal, a.shotsOnGoal);
    text += format(", possession %d%% - %d%%", AI::STATS_getPossessionPercent(0),
                   AI::STATS_getPossessionPercent(1));
    text += format(", passes %d - %d", h.passesCompleted, a.passesCompleted);
    text += format(" of %d - %d", h.passAttempts, a.passAttempts);
    text += "\n";
    text += format("  Corners %d - %d", h.corners, a.corners);
    text += format(", fouls %d - %d", h.fouls, a.fouls);
    text += format(", offsides %d - %d", h.offsides, a.offsides);
    text += format(", yellow cards %d - %d", h.yellowCards, a.yellowCards);
    text += format(", red cards %d - %d\n", h.redCards, a.redCards);
    if (NETMATCH_abandoned()) text += "  " + NETMATCH_report() + "\n";
    return text;
}

void MATCHRESULT_print() {
    const std::string text = MATCHRESULT_text();
    if (!text.empty()) PRINT_channel(FLOW_PROGRESS_CHANNEL, "%s", text.c_str());
    // Texts the match asked for that the language database lacks were shown as "$N not found":
    // named here, once a match.
    int ids[64];
    const int missing = LANG_missingTextIds(ids, 64);
    if (missing > 0) {
        std::string line = "LANG - texts not in the language database:";
        for (int i = 0; i < missing && i < 64; ++i)
            line += match_result_detail::format(" %d", ids[i], 0);
        PRINT_printf("%s\n", line.c_str());
        LANG_clearMissingTextIds();
    }
}
