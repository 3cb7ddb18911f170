// What the game database's services ask of the front end: the game mode, the bench size, the
// match-flags word and whether the current game is international.
#pragma once

#include "frontend/natives/game_mode_natives.h"

#include <cstdint>

namespace GUI {
// 5 in season mode while the story match type is below 12, else 7.
int getBenchSize();
// The front end's match-flags word: in a tournament game the tournament's context flags, else 0.
int matchFlags();
} // namespace GUI

bool GuiIsInSeasonMode();
