// The season story's flow hooks: after a story match the front end goes back to the match
// summary, a match left or skipped is lost by forfeit, and the result goes into the team sheet,
// the game database and the story.
#pragma once
#include "flow/flow_hooks.h"

class MatchSummaryFlowHooks : public FlowHooks {
  public:
    void AfterMatch() override;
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
