/*
 * Moves the story from one event to another. The current event's branch code selects a rule, such
 * as a fixed branch, a win, a tie result, a points condition or a transfer, and the event that the
 * rule names becomes current only if the story has it. A full step then clears the match, loads
 * the new event and lets the days between the games work on both clubs through installed hooks.
 * The skip command repeats that step and writes a win for each match event it passes. The shared
 * data are the one StoryState and the one StoryGame.
 */
#include "career/story/story_progress.h"

#include <cstdio>
#include <vector>

#include "career/career_state.h"
#include "career/story/story_calendar.h"
#include "career/story/story_db.h"
#include "career/story/story_engine.h"
#include "career/story/story_news.h"
#include "career/story/story_result.h"
#include "career/transfer/transfer_events.h"
#include "career/transfer/transfer_lists.h"
#include "gamedb/query.h"
#include "gamedb/team_sheet.h"
#include "system/settings_database.h"

namespace story_progress_detail {

constexpr int kFinalEvent = 500;

// Both pointers are null until STORY_setTimeHooks runs, so they have to be tested before a call.
StoryTimeHooks gTimeHooks;

bool eventExists(int eventId) {
    const DB::FieldEquals of("id", eventId);
    return STORYDB_count(STORYDB_STORY, "storyevents", &of) > 0;
}

// Makes the event current unless the story does not have it; then the event stays and the
// fault in the script is said.
void moveTo(int from, int to, const char* branch) {
    StoryState& state = STORY_state();
    if (eventExists(to)) {
        state.currentEvent = to;
        return;
    }
    // Writing the old number back matters for branchOnTie, where currentEvent has already changed
    // by the time the target is checked.
    state.currentEvent = from;
    std::fprintf(stderr,
                 "story: the %s branch of event %d names event %d, which the story does not "
                 "have; the story stays at event %d\n",
                 branch, from, to, from);
}

void takeBranch(int from, bool success) {
    // The column is spelled "sucessbranch", and STORY_prepareNextRadioEvent reads it under the
    // same spelling; a corrected string would name a different column.
    const char* field = success ? "sucessbranch" : "failbranch";
    moveTo(from, STORY_getEventField(from, field), success ? "success" : "fail");
}

int resultsOf(int eventId) {
    const DB::FieldEquals of("eventid", eventId);
    return STORYDB_count(STORYDB_STORY, "storydata", &of);
}

// Code 21: a win moves on, anything else plays the event again, but only while it can still be
// won: an event without a match, or one lost as often as the user may try, has failed.
void branchOnWin(int event) {
    if (STORY_didUserWinFinalResult()) {
        takeBranch(event, true);
        return;
    }
    // With STORY_WIN_ATTEMPTS at 3, one or two stored results without a win leave currentEvent
    // alone, so the event is played again; with the third it takes the fail branch. The count is
    // of storydata rows, so the latest result has to be stored before this runs to be included.
    if (STORY_isTransferMarketEvent(event) || resultsOf(event) >= STORY_WIN_ATTEMPTS) {
        std::fprintf(stderr,
                     "story: event %d asks for a win that did not come (%d results stored); it "
                     "takes its fail branch\n",
                     event, resultsOf(event));
        takeBranch(event, false);
    }
}

// Code 37: the league's season decides. Any league other than the five with a season plays the
// French season (its database is the one loaded), so it takes France's branch; leaving the event
// unchanged would hold the story on it for good.
void branchOnLeague(int event) {
    switch (STORY_getLeagueId()) {
    case 13:
    case 31:
    case 53:
        takeBranch(event, true);
        return;
    default:
        takeBranch(event, false);
        return;
    }
}

void branchOnTie(int event, int gameType, int secondLeg) {
    // The choice arrives in currentEvent itself. It is read back and passed through moveTo, so
    // that a target the story does not have is refused here as well.
    STORY_branchOnGameResult(gameType, secondLeg);
    StoryState& state = STORY_state();
    const int to = state.currentEvent;
    moveTo(event, to, secondLeg ? "tie-result (second leg)" : "tie-result (first leg)");
}

void followTransfer(int event);

void applyBranchCode(int event, int code) {
    switch (code) {
    case 0:
        takeBranch(event, true);
        return;
    case 1:
        branchOnTie(event, 18, 0);
        return;
    case 2:
        branchOnTie(event, 19, 1);
        return;
    case 20:
        followTransfer(event);
        return;
    case 21:
        branchOnWin(event);
        return;
    case 29:
    case 31:
    case 33:
        // Codes 29, 31 and 33 give game types 20, 22 and 24 as first legs; codes 30, 32 and 34
        // below give 21, 23 and 25 as second legs.
        branchOnTie(event, 20 + (code - 29), 0);
        return;
    case 30:
    case 32:
    case 34:
        branchOnTie(event, 21 + (code - 30), 1);
        return;
    case 35:
    case 36:
        // Unlike code 21, these codes do not repeat the event: without a win it takes the fail
        // branch at once.
        takeBranch(event, STORY_didUserWinFinalResult());
        return;
    case 37:
        branchOnLeague(event);
        return;
    default:
        // Every code not listed above is judged as a points condition, so a new kind of branch
        // needs its own case.
        takeBranch(event, STORY_isPointsConditionMet(code));
        return;
    }
}

} // namespace story_progress_detail

namespace stprog = story_progress_detail;

namespace story_progress_detail {
void followTransfer(int event) {
    moveTo(event, TRANSFER_getFollowUpEvent(event), "transfer follow-up");
    // currentEvent is read again rather than the follow-up's number, so that after a refused move
    // the transfer side stays on the same event as the story.
    TRANSFER_setCurrentEvent(STORY_state().currentEvent);
}
} // namespace story_progress_detail

void STORY_setTimeHooks(const StoryTimeHooks& hooks) {
    stprog::gTimeHooks = hooks;
}

void STORY_advanceEvent() {
    StoryState& state = STORY_state();
    const int event = state.currentEvent;
    if (event >= stprog::kFinalEvent) return;
    // With movedOn set the call is a return, not a branch: the story goes back to previousEvent
    // and the news to its snapshot. Clearing the flag lets the next call branch normally.
    if (state.movedOn) {
        state.currentEvent = state.previousEvent;
        state.movedOn = false;
        state.previousEvent = -1;
        NEWS_restoreSnapshot();
        return;
    }
    // A fired event takes its success branch whatever its code says, so this test has to come
    // before the code is applied.
    if (STORY_isEventFired(event)) {
        stprog::takeBranch(event, true);
        return;
    }
    stprog::applyBranchCode(event, STORY_getEventField(event, "advancebranch"));
}

void STORY_prepareNextRadioEvent() {
    StoryState& state = STORY_state();
    const int event = state.currentEvent;
    if (event == stprog::kFinalEvent) {
        STORY_game().radioEvent = 0;
        return;
    }
    // Code 20 is answered from the branch column, because going through followTransfer would also
    // switch the transfer side's current event during a mere look-ahead.
    if (STORY_getEventField(event, "advancebranch") == 20) {
        STORY_loadEventRadio(STORY_getEventField(event, "sucessbranch"));
        return;
    }
    // state is a reference, so after this call it holds the event reached; its radio is loaded
    // before the saved number is put back.
    STORY_advanceEvent();
    STORY_loadEventRadio(state.currentEvent);
    state.currentEvent = event;
}

void STORY_advanceToNextState() {
    // The two clubs are copied first, because the new StoryGame assigned below wipes them while
    // they still have days of recovery to come.
    const int home = STORY_game().homeTeam;
    const int away = STORY_game().awayTeam;
    STORY_advanceEvent();
    STORY_game() = StoryGame();
    STORY_loadEvent();
    const int days = STORY_getDaysSinceLastGame();
    const StoryTimeHooks& time = stprog::gTimeHooks;
    // The hooks work as a pair: with either one unset, neither runs. Fatigue recovers club by
    // club, but the injuries are counted down in one call for everybody, and a second call would
    // take the days off twice.
    if (time.recoverTeamFatigue && time.countDownInjuries) {
        time.recoverTeamFatigue(days, home);
        time.recoverTeamFatigue(days, away);
        time.countDownInjuries(days);
    } else {
        std::fprintf(stderr,
                     "story: the season's services are not installed; %d days pass "
                     "without recovery\n",
                     days);
    }
    SettingsDatabase::Instance().SetInt("SITUATION/DEBUG", 0);
}

namespace story_progress_detail {

// The current event played as a 2-0 win of the user's side, without a match.
void playAsWin(int event) {
    StoryGame& g = STORY_game();
    const int type = STORY_getEventField(event, "gametype");
    TEAMSHEET_setupFixture(g.homeTeam, g.awayTeam, 5, 0, 1);
    const int own = STORY_userSide();
    // Both sides are credited, and this has to stand between the set-up of the fixture and the
    // writing of the statistics for the credit to be stored.
    STORY_creditFullMatch(own);
    STORY_creditFullMatch(1 - own);
    TEAMSHEET_writeStats();
    TEAMSHEET_finish();
    // own is 0 at home and 1 away, so an away win is stored as home 0, away 2.
    g.finalHomeGoals = own == 0 ? 2 : 0;
    g.finalAwayGoals = own == 0 ? 0 : 2;
    int chapter = 0, league = 0;
    STORY_getStoryPoints(&chapter, &league);
    STORY_addResultPoints(type, 3, &chapter, &league);
    STORY_storeResult({event, type, g.homeTeam, g.awayTeam, g.finalHomeGoals, g.finalAwayGoals,
                       chapter, league, 0, 0});
    const DB::FieldEquals of("eventid", event);
    int bonus = 0;
    STORYDB_forEach(STORYDB_STORY, "storydata", &of,
                    [&](const DB::Row& row) { bonus = row.getInt("cumulativebonus"); });
    // The result has to be stored before this, since the update needs the event's row. The 1000 is
    // added to the bonus already there, so 2500 becomes 3500.
    STORYDB_update(STORYDB_STORY, "storydata", of, {{"cumulativebonus", bonus + 1000}});
    struct Objective {
        int objective, interference;
    };
    std::vector<Objective> primary;
    const DB::FieldEquals noBonus("bonusobjectiveid", 0);
    const DB::And open(of, noBonus);
    // The objectives are collected first, so that the inserts do not run inside the walk.
    STORYDB_forEach(STORYDB_STORY, "ownerobjectives", &open, [&](const DB::Row& row) {
        primary.push_back({row.getInt("objectiveid"), row.getInt("interferenceid")});
    });
    for (const Objective& o : primary) {
        int player = 0;
        // The player comes from the objectives held by the story game, matched on both ids. An
        // objective not found there is still recorded as met, with player 0.
        for (int i = 0; i < g.objectiveCount && i < STORY_OBJECTIVE_ROWS; ++i)
            if (g.objectives[i].objectiveId == o.objective &&
                g.objectives[i].interferenceId == o.interference)
                player = g.objectives[i].playerId;
        STORYDB_insert(STORYDB_STORY, "storydataobjectives", "id",
                       STORYDB_nextId(STORYDB_STORY, "storydataobjectives"),
                       {{"eventid", event},
                        {"objectiveid", o.objective},
                        {"successfail", 1},
                        {"playerid", player}});
    }
    // The user's club and its goals come first here whatever the venue, so the score is not
    // swapped for an away match.
    if (type >= 12 && type <= 17)
        NEWS_recordGroupMatch(STORY_state().userTeam, STORY_getOpponentTeamId(), 2, 0);
}

} // namespace story_progress_detail

void STORY_skipToEvent(int targetEvent) {
    StoryState& state = STORY_state();
    // playAsWin looks up players in the story game's objectives, so those of the current event are
    // loaded before the loop starts.
    STORY_loadEventObjectives();
    const int t = targetEvent / 10;
    // Whole decades are compared: a target of 134 gives 13, and the loop ends on the first event
    // reached from 130 up, not on 134 itself.
    while (state.currentEvent / 10 < t) {
        const int event = state.currentEvent;
        if (STORY_isTransferMarketEvent(event))
            TRANSFER_autoCompleteEvent(event);
        else
            stprog::playAsWin(event);
        STORY_advanceToNextState();
        // An event that stays, for example because its branch was refused, would otherwise be
        // played again without end.
        if (state.currentEvent == event) {
            std::fprintf(stderr, "story: event %d does not move on; the skip to %d stops there\n",
                         event, targetEvent);
            break;
        }
    }
    // The event is loaded into a fresh StoryGame even when the target was already reached and the
    // loop never ran.
    STORY_game() = StoryGame();
    STORY_loadEvent();
}
