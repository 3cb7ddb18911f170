/*
 * Carries a match's outcome back into the chosen mode through one current hook object. BeforeMatch
 * runs as the front end is left and AfterMatch as it is entered again; there the tie and
 * tournament hooks turn the team sheet's goals into a SetResult call. A tie's state is split
 * between gTie, which says one is running, and the front end's first-leg flag, so starting or
 * ending a tie resets both. The overrides of BeforeMatch and AfterMatch also call the base
 * versions, which handle the injuries option and the unlock selections.
 */
#include "flow/flow_hooks.h"

#include "flow/debug_trace.h"
#include "flow/match_control.h"
#include "frontend/gui_host.h"
#include "frontend/natives/game_mode_natives.h"
#include "career/tournament/tournament.h"
#include "career/tournament/tournament_service.h"
#include "career/career_services.h"
#include "gamedb/game_database.h"
#include "gamedb/team_sheet.h"
#include "system/input_system.h"
#include "system/settings_database.h"

#include <string>

namespace flow_hooks_detail {

// Whether the tie's first leg is recorded is the front end's game-mode state (a new tie starts
// at its first leg).
struct HomeAwayState {
    bool active = false;
    int third = 0;
};
HomeAwayState gTie;

class HomeAwayHooks final : public FlowHooks {
  public:
    void BeforeMatch() override {
        FlowHooks::BeforeMatch();
        // The flag is still false while the first leg is played, so 4 marks the second leg.
        SettingsDatabase::Instance().SetInt("TIEMODE", GUI::isFirstLegRecorded() ? 4 : 0);
    }
    void SetResult(int homeGoals, int awayGoals) override {
        // The sides swap for the second leg: this leg's home goals count for the away team.
        if (TeamSheet* sheet = TEAMSHEET_get()) {
            // After a 2-1 first leg, teams[0] gets 1 and teams[1] gets 2, matching the sides of
            // the return match.
            sheet->teams[0].firstLegGoals = awayGoals;
            sheet->teams[1].firstLegGoals = homeGoals;
        }
        TEAMSHEET_finish();
        TEAMSHEET_writeStats();
        BE_setExitCode(BE_EXIT_COMPLETED);
    }
    void AfterMatch() override {
        // A leg already recorded means the match just played was the second, so the tie ends; so
        // does a match that was not completed.
        if (BE_getExitCode() != BE_EXIT_COMPLETED || GUI::isFirstLegRecorded()) {
            GAMEDB_resetPlayerStats();
            SettingsDatabase::Instance().SetInt("HOMEAWAY_MODE", 0);
            gTie = {};
            GUI::setFirstLegRecorded(false);
            INPUTSYS_command(INPUTCMD_RESET_SIDES);
            // With the tie over, the single-match behaviour applies again.
            FlowHooks::ResetToDefault();
        } else {
            const TeamSheet* sheet = TEAMSHEET_get();
            const int home = sheet ? sheet->teams[0].stats.goals : 0;
            const int away = sheet ? sheet->teams[1].stats.goals : 0;
            SetResult(home, away);
            FixtureFinished(1);
            GUI::setFirstLegRecorded(true);
            if (SettingsDatabase::Instance().GetInt("OUTPUT_GAME_STATS_TO_FILE"))
                TEAMSHEET_writeReport();
        }
        // Runs after the tie's state is updated, because the base checks it: a pending second leg
        // keeps the unlock selections, a finished tie clears them.
        FlowHooks::AfterMatch();
    }
};

// A tournament's match: the result goes into the tournament, and a match not played to its end
// (or skipped) is lost by the user's side.
class TournamentHooks final : public FlowHooks {
  public:
    void BeforeMatch() override {
        FlowHooks::BeforeMatch();
        UNLOCK_init();
        UNLOCK_clearSelections();
    }
    void SetResult(int homeGoals, int awayGoals) override {
        TOURNAMENT_setResult(homeGoals, awayGoals);
    }
    void FixtureFinished(int) override { GUI::recordLastTournamentGame(); }
    void AfterMatch() override {
        FlowHooks::AfterMatch();
        SettingsDatabase& db = SettingsDatabase::Instance();
        const TeamSheet* sheet = TEAMSHEET_get();
        if (BE_isMatchUnfinished() || db.GetInt("SKIP_BE") == 1) {
            // The other side wins, on aggregate too: 2 goals, or one more than the forfeiting
            // side scored in the first leg. The home side's human controller is tested first.
            auto winningGoals = [](int firstLegGoals) {
                // A forfeiting side with 3 first-leg goals gives 4, so it loses on aggregate even
                // if the winner had none; 0 or 1 gives 2.
                return firstLegGoals >= 1 ? firstLegGoals + 1 : 2;
            };
            if (sheet->teams[0].userTeam)
                SetResult(0, winningGoals(sheet->teams[0].firstLegGoals));
            else
                SetResult(winningGoals(sheet->teams[1].firstLegGoals), 0);
            FixtureFinished(1);
            return;
        }
        SetResult(sheet->teams[0].stats.goals, sheet->teams[1].stats.goals);
        FixtureFinished(1);
        if (db.GetInt("OUTPUT_GAME_STATS_TO_FILE")) TEAMSHEET_writeReport();
    }
};

FlowHooks gDefaultHooks;
HomeAwayHooks gHomeAwayHooks;
TournamentHooks gTournamentHooks;
// Points at one of the static hook objects above or at one passed to SetCurrent, and is never
// null.
FlowHooks* gCurrent = &gDefaultHooks;

} // namespace flow_hooks_detail

using flow_hooks_detail::gTie;

void FlowHooks::BeforeMatch() {
    SettingsDatabase& db = SettingsDatabase::Instance();
    if (db.GetInt("AI_UNLOCK/SEVEN_ON_SEVEN", 1)) {
        // The player's own injuries setting is kept aside here, and AfterMatch puts it back.
        db.SetInt("TEMP_OPTIONS/ORIGINAL_INJURIES", db.GetInt("OPTIONS/INJURIES", 1));
        db.SetInt("OPTIONS/INJURIES", 0);
    }
}

// The tie hooks do not override this, so their call after the first leg does nothing.
void FlowHooks::FixtureFinished(int) {}
void FlowHooks::SetResult(int, int) {}

void FlowHooks::AfterMatch() {
    SettingsDatabase& db = SettingsDatabase::Instance();
    if (db.GetInt("AI_UNLOCK/SEVEN_ON_SEVEN", 1))
        db.SetInt("OPTIONS/INJURIES", db.GetInt("TEMP_OPTIONS/ORIGINAL_INJURIES", 1));
    else if (db.GetInt("AI_UNLOCK/CONCRETE_PITCH", 1))
        db.SetInt("STADIUM_MODEL", 0);
    if (!(HOMEAWAY_isActive() && HOMEAWAY_isSecondLegDue())) {
        UNLOCK_init();
        UNLOCK_clearSelections();
        DEBUG_trace();
    }
    if (db.GetInt("CURRENT_GAME_MODE", 1) == 6) db.SetInt("DO_CPU_SUB", 1);
}

FlowHooks* FlowHooks::Current() {
    return flow_hooks_detail::gCurrent;
}
void FlowHooks::SetCurrent(FlowHooks* hook) {
    flow_hooks_detail::gCurrent = hook ? hook : &flow_hooks_detail::gDefaultHooks;
}
void FlowHooks::ResetToDefault() {
    flow_hooks_detail::gCurrent = &flow_hooks_detail::gDefaultHooks;
}

bool HOMEAWAY_isActive() {
    return gTie.active;
}

// Does not check that a tie is running, so AfterMatch pairs it with HOMEAWAY_isActive.
bool HOMEAWAY_isSecondLegDue() {
    int code = BE_getExitCode();
    if (code != BE_EXIT_RUNNING && code != BE_EXIT_COMPLETED) return false;
    return GUI::isFirstLegRecorded();
}

// Call once per tie: a second call would swap the teams back. Both teams are read before either is
// written, so neither is lost.
void HOMEAWAY_setupSecondLeg() {
    SettingsDatabase& db = SettingsDatabase::Instance();
    int home = db.GetInt("HOME_TEAM", 1);
    int away = db.GetInt("AWAY_TEAM", 1);
    db.SetInt("HOME_TEAM", away);
    db.SetInt("AWAY_TEAM", home);
    GUI::chooseMatchKits();
    INPUTSYS_swapSides();
    db.SetInt("OPTIONS/SUSPENSIONS", 1);
}

void HOMEAWAY_start() {
    gTie = {};
    // A flag left over from an earlier tie would make the first leg count as the second and end
    // the tie after it.
    GUI::setFirstLegRecorded(false);
    gTie.active = true;
    FlowHooks::SetCurrent(&flow_hooks_detail::gHomeAwayHooks);
}

FlowHooks* FLOW_tournamentHooks() {
    return &flow_hooks_detail::gTournamentHooks;
}
