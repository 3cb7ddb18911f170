#include "gamedb/game_mode_hooks.h"

namespace game_mode_hooks_detail {

constexpr GameModeHooks kNeutral = {
    .gameMode = [] { return 0; },
    .benchSize = [] { return 7; },
    .matchFlags = [] { return 0; },
    .inSeasonMode = [] { return false; },
    .currentGameIsInternational = [] { return false; },
    .careerActive = [] { return false; },
    .tournamentActive = [] { return false; },
    .tournamentKnockoutGame = [] { return false; },
    .tournamentGroupGame = [] { return false; },
    .tournamentFinalGame = [] { return false; },
    .tournamentLargeKnockout = [] { return false; },
    .tournamentKnockoutRound = [] { return 0; },
    .tournamentCurrentCode = [] { return 0; },
    .tournamentCurrentGame = [] { return 0; },
    .tournamentGroupInfo = [](int, int*, int*) { return false; },
    .tournamentQualifyingPlaces =
        [](int, int* above, int* below) {
            if (above) *above = 0;
            if (below) *below = 0;
        },
    .tournamentFixtureFacts = [](int, int, TournamentFixtureFacts*) { return false; },
    .storyEventGameType = [] { return 0; },
    .storyCurrentEventType = [] { return 0; },
    .storyLegScores =
        [](int* first, int* second) {
            if (first) *first = -1;
            if (second) *second = -1;
        },
    .storyRecord = []() -> const StoryRecord* { return nullptr; },
    .networkGame = [] { return false; },
    .homeAwaySecondLegDue = [] { return false; },
};

GameModeHooks g_hooks = kNeutral;

} // namespace game_mode_hooks_detail

GameModeHooks& GAMEDB_modeHooks() {
    return game_mode_hooks_detail::g_hooks;
}

void GAMEDB_resetModeHooks() {
    game_mode_hooks_detail::g_hooks = game_mode_hooks_detail::kNeutral;
}
