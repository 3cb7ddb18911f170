// The season story's flow hooks: after a story match the front end goes back to the match
// summary, a match left or skipped is lost by forfeit, and the result goes into the team sheet,
// the game database and the story.
#pragma once
#include "flow/flow_hooks.h"

class MatchSummaryFlowHooks : public FlowHooks {
  public:
    void AfterMatch() override;
    // A story match decided on the screens without being played (simulated into the team sheet):
    // the sheet's result stands as the match's, the rules' winner included, and is recorded as
    // a played match's is; the paper after it is the match's own.
    void SetResult(int homeGoals, int awayGoals) override;
    // Team sheet into the database, the story's result, the sheet finished, the match completed,
    // and a league game's result into the user's group.
    virtual void RecordMatch();

    // Makes the one instance the current hooks (the story does before its matches).
    static void Install();
    static MatchSummaryFlowHooks* Instance();
};

// The goals the side that did not forfeit is given: 2, or one more than the forfeiting side's
// first-leg goals, so that it wins the tie too.
int MATCHSUMMARY_forfeitGoals(int forfeitingFirstLegGoals);
