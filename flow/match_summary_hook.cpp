#include "flow/match_summary_hook.h"

#include "career/career_state.h"
#include "career/story/story_news.h"
#include "career/story/story_result.h"
#include "career/story_match.h"
#include "career/tournament_queries.h"
#include "flow/match_control.h"
#include "frontend/natives/newspaper_natives.h"
#include "gamedb/team_sheet.h"
#include "match/match_state.h"
#include "match/match_stats.h"
#include "system/settings_database.h"

namespace match_summary_hook_detail {

MatchSummaryFlowHooks gHooks;

// The side that forfeits scores nothing and the other side gets the forfeit's goals, in the
// match score and in both teams' statistics. No player keeps a goal of the forfeiting side, and
// the winners' players keep no more goals than their team is given.
void forfeit(int loser) {
    TeamSheet* sheet = TEAMSHEET_get();
    const int winner = 1 - loser;
    const int goals = MATCHSUMMARY_forfeitGoals(sheet->teams[loser].firstLegGoals);
    AI::MATCH_state().goals[loser] = 0;
    AI::MATCH_state().goals[winner] = goals;
    sheet->teams[loser].stats.goals = 0;
    sheet->teams[loser].stats.goalsConceded = goals;
    sheet->teams[winner].stats.goals = goals;
    sheet->teams[winner].stats.goalsConceded = 0;
    for (TeamSheetPlayer& slot : sheet->teams[loser].players)
        if (slot.stats.goals > 0) slot.stats.goals = 0;
    int scored = 0;
    for (const TeamSheetPlayer& slot : sheet->teams[winner].players)
        scored += slot.stats.goals > 0 ? slot.stats.goals : 0;
    for (int i = TEAMSHEET_SLOTS - 1; i >= 0 && scored > goals; --i) {
        TeamSheetPlayer& slot = sheet->teams[winner].players[i];
        while (slot.stats.goals > 0 && scored > goals) {
            --slot.stats.goals;
            --scored;
        }
    }
}

} // namespace match_summary_hook_detail

namespace mshd = match_summary_hook_detail;

int MATCHSUMMARY_forfeitGoals(int forfeitingFirstLegGoals) {
    return forfeitingFirstLegGoals > 0 ? forfeitingFirstLegGoals + 1 : 2;
}

void MatchSummaryFlowHooks::RecordMatch() {
    TEAMSHEET_writeStats();
    STORY_recordMatchResult();
    TEAMSHEET_finish();
    BE_setExitCode(BE_EXIT_COMPLETED);
    const int type = STORY_getEventGameType();
    if (type >= 12 && type <= 17)
        NEWS_recordGroupMatch(STORY_getUserTeamId(), STORY_getOpponentTeamId(),
                              STORY_getUserGoals(), STORY_getOpponentGoals());
}

void MatchSummaryFlowHooks::AfterMatch() {
    // The options the match start put aside (the injuries of the seven-a-side unlock) come back
    // after a story match as after any other.
    FlowHooks::AfterMatch();
    SettingsDatabase& db = SettingsDatabase::Instance();
    db.SetString("GUI/FE_RETURN_SCREEN", "MATCHSUMMARY");
    // The paper after the match is the match's own, not a fired manager's or a transfer's.
    GuiSetNewspaperState(0);
    if (BE_getExitCode() != BE_EXIT_COMPLETED || db.GetIntDefault("SKIP_BE", 0) == 1) {
        mshd::forfeit(STORY_isUserTeamAway() ? 1 : 0);
        RecordMatch();
    } else {
        RecordMatch();
        FixtureFinished(1);
    }
    if (db.GetIntDefault("OUTPUT_GAME_STATS_TO_FILE", 0) != 0) TEAMSHEET_writeReport();
}

void MatchSummaryFlowHooks::SetResult(int homeGoals, int awayGoals) {
    AI::MATCH_state().goals[0] = homeGoals;
    AI::MATCH_state().goals[1] = awayGoals;
    // Level goals are settled by the shoot-out the simulator played, if any.
    int winner = homeGoals > awayGoals ? 0 : (awayGoals > homeGoals ? 1 : 2);
    if (winner == 2) {
        const TeamSheet* sheet = TEAMSHEET_get();
        const int homePens = sheet->teams[0].stats.penaltyGoals;
        const int awayPens = sheet->teams[1].stats.penaltyGoals;
        if (homePens != awayPens) winner = homePens > awayPens ? 0 : 1;
    }
    AI::STATS_setResult(winner, 0);
    GuiSetNewspaperState(0);
    RecordMatch();
}

void MatchSummaryFlowHooks::Install() {
    FlowHooks::SetCurrent(&mshd::gHooks);
}

MatchSummaryFlowHooks* MatchSummaryFlowHooks::Instance() {
    return &mshd::gHooks;
}
