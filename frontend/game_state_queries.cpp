#include "frontend/game_state_queries.h"

#include "career/tournament_queries.h"
#include "gamedb/team_sheet.h"
#include "system/settings_database.h"

// The game mode and the international test are the game-mode natives'
// (frontend/natives/game_mode_natives.h); there is no match-flags word yet.
namespace GUI {

int getBenchSize() {
    return GuiIsInSeasonMode() && STORY_getEventGameType() < 12 ? 5 : 7;
}

int matchFlags() {
    return 0;
}

} // namespace GUI

bool GuiIsInSeasonMode() {
    return SettingsDatabase::Instance().GetIntDefault("SEASON_STORY_INITIALIZED", 0) == 1;
}
