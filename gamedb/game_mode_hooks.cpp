/*
 * Holds one global table of function pointers that answer questions about the game's modes,
 * starting from and resettable to a constant table of neutral answers.
 */
#include "gamedb/game_mode_hooks.h"

namespace game_mode_hooks_detail {

constexpr GameModeHooks kNeutral = {
    .gameMode = [] { return 0; },
    .benchSize = [] { return 7; },
    .inSeasonMode = [] { return false; },
    .currentGameIsInternational = [] { return false; },
    .careerActive = [] { return false; },
    .tournamentCurrentGame = [] { return 0; },
    .tournamentFixtureFacts = [](int, int, TournamentFixtureFacts*) { return false; },
    .storyEventGameType = [] { return 0; },
    .storyCurrentEventType = [] { return 0; },
    .storyLegScores =
        [](int* first, int* second) {
            // Either pointer may be null when a caller wants one score.
            if (first) *first = -1;
            if (second) *second = -1;
        },
    .storyRecord = []() -> const StoryRecord* { return nullptr; },
    .homeAwaySecondLegDue = [] { return false; },
};

// Copied from a constant, so it is ready before other files' start-up code runs.
GameModeHooks g_hooks = kNeutral;

} // namespace game_mode_hooks_detail

GameModeHooks& GAMEDB_modeHooks() {
    return game_mode_hooks_detail::g_hooks;
}

void GAMEDB_resetModeHooks() {
    game_mode_hooks_detail::g_hooks = game_mode_hooks_detail::kNeutral;
}
