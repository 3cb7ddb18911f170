#include "frontend/game_state_queries.h"

#include "career/tournament_queries.h"
#include "frontend/natives/tournament_natives.h"
#include "gamedb/team_sheet.h"
#include "system/settings_database.h"

// The game mode and the international test are the game-mode natives'
// (frontend/natives/game_mode_natives.h); the match-flags word of a tournament game is the
// tournament's context flags (frontend/natives/tournament_natives.h).
namespace GUI {

int getBenchSize() {
    return GuiIsInSeasonMode() && STORY_getEventGameType() < 12 ? 5 : 7;
}

int matchFlags() {
    return getGameMode() == 1 ? int(TOURN_getContextFlags()) : 0;
}

} // namespace GUI

bool GuiIsInSeasonMode() {
    return SettingsDatabase::Instance().GetIntDefault("SEASON_STORY_INITIALIZED", 0) == 1;
}
