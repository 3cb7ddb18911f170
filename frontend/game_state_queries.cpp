#include "frontend/game_state_queries.h"

#include "career/tournament_queries.h"
#include "gamedb/team_sheet.h"
#include "system/settings_database.h"

// Least form until the front end's game-mode natives are built: the mode is the setting the
// menus write, and there is no match-flags word yet.
namespace GUI {

int getGameMode() {
    return SettingsDatabase::Instance().GetIntDefault("OPTIONS/GAMEMODE", 0);
}

int getBenchSize() {
    return GuiIsInSeasonMode() && STORY_getEventGameType() < 12 ? 5 : 7;
}

int matchFlags() {
    return 0;
}

} // namespace GUI

bool GuiIsInSeasonMode() {
    return SettingsDatabase::Instance().GetIntDefault("SEASON_STORY_INITIALIZED", 0) != 0;
}

bool GuiCurrentGameIsInternational() {
    return TEAMSHEET_isSetUp() && TEAMSHEET_get()->international != 0;
}
