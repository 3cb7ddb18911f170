/*
 * Takes one snapshot of the settings, session, story and tournament state into a struct returned
 * by value; the tournament part is filled only in game modes 1 and 2 with a tournament active, and
 * otherwise keeps the struct's own defaults.
 */
#include "flow/match_context_inputs.h"

#include "career/tournament/tournament_service.h"
#include "career/tournament_queries.h"
#include "flow/flow_hooks.h"
#include "frontend/game_state_queries.h"
#include "frontend/natives/game_mode_natives.h"
#include "net/comm.h"
#include "system/settings_database.h"

MatchContextInputs FLOW_gatherMatchContextInputs() {
    MatchContextInputs in;
    SettingsDatabase& settings = SettingsDatabase::Instance();
    in.networkGame = COMM_isNetworkGame();
    in.gameMode = GUI::getGameMode();
    in.tandem = settings.GetIntDefault("TANDEM_TOURNAMENT", 0) != 0;
    in.storyInitialized = settings.GetIntDefault("SEASON_STORY_INITIALIZED", 0) != 0;
    in.storyEventType = STORY_getCurrentEventType();
    STORY_getLegScores(&in.storyFirstScore, &in.storySecondScore);
    // The mode is tested first, so the tie is asked only in mode 3; mode 2, say, gives false
    // without the call.
    in.secondLegDue = in.gameMode == 3 && HOMEAWAY_isSecondLegDue();
    if ((in.gameMode == 1 || in.gameMode == 2) && TOURNAMENT_isActive()) {
        in.knockoutGame = TOURNAMENT_isKnockoutGame();
        in.groupGame = TOURNAMENT_isGroupGame();
        in.finalGame = TOURNAMENT_isFinalGame();
        in.largeKnockoutStage = TOURNAMENT_isLargeKnockoutStage();
        in.knockoutRoundValue = TOURNAMENT_knockoutRoundValue();
        in.matchFlags = &GUI::matchFlags;
        // The group's row and slots come from the tournament, which keeps them in memory while
        // the game database is unloaded for the match.
        const int code = TOURNAMENT_currentCode();
        // These starting values never reach the result: they are copied only when the lookup
        // succeeds, so a failed one leaves the struct's defaults.
        int assetId = 0, stageIndex = -1;
        if (TOURNAMENT_groupInfo(code, &assetId, &stageIndex)) {
            in.rtsgAssetId = assetId;
            in.rtsgStageIndex = stageIndex;
        }
        // Mode 1 and games outside a group leave both counts at their defaults.
        if (in.gameMode == 2 && in.groupGame)
            TOURNAMENT_countQualifyingPlaces(code, &in.qualifyingAbove, &in.qualifyingBelow);
    }
    return in;
}
