/*
 * Points the query hooks of the game database and the input system at front-end functions, so
 * those lower layers reach the front end through function pointers.
 */
#include "frontend/frontend_hooks.h"

#include "frontend/game_state_queries.h"
#include "frontend/gui_mouse.h"
#include "gamedb/game_mode_hooks.h"
#include "system/input_hooks.h"

void FRONTEND_installHooks() {
    GameModeHooks& mode = GAMEDB_modeHooks();
    mode.gameMode = &GUI::getGameMode;
    mode.benchSize = &GUI::getBenchSize;
    mode.inSeasonMode = &GuiIsInSeasonMode;
    mode.currentGameIsInternational = &GuiCurrentGameIsInternational;
    INPUTSYS_hooks().mouseEnabled = &GUI::isMouseEnabled;
}
