#include "frontend/game_state_queries.h"

#include "career/tournament_queries.h"
#include "gamedb/team_sheet.h"
#include "system/settings_database.h"

// The game mode and the international test are the game-mode natives'
// (frontend/natives/game_mode_natives.h).
namespace game_state_queries_detail {
// Bits only ever set, for the life of the program.
int32_t gContextFlags = 0;
} // namespace game_state_queries_detail

void TOURN_addContextFlags(int32_t bits) {
    game_state_queries_detail::gContextFlags |= bits;
}

int32_t TOURN_getContextFlags() {
    return game_state_queries_detail::gContextFlags;
}

void TOURN_resetContextFlags() {
    game_state_queries_detail::gContextFlags = 0;
}

namespace GUI {

int getBenchSize() {
    return GuiIsInSeasonMode() && STORY_getEventGameType() < 12 ? 5 : 7;
}

int matchFlags() {
    return TOURN_getContextFlags();
}

} // namespace GUI

bool GuiIsInSeasonMode() {
    return SettingsDatabase::Instance().GetIntDefault("SEASON_STORY_INITIALIZED", 0) == 1;
}
