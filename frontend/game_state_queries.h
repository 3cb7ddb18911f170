// What the game database's services ask of the front end: the game mode, the bench size, the
// match-flags word and whether the current game is international.
#pragma once

#include "frontend/natives/game_mode_natives.h"

#include <cstdint>

namespace GUI {
// 5 in season mode while the story match type is below 12, else 7.
int getBenchSize();
// The front end's match-flags word (0x40000: final game), the tournament's context flags.
int matchFlags();
} // namespace GUI

// The flag word the match context hands to the commentary in tournament play: bits are only ever
// added (0x100000 once a captain has been chosen in the team-management screens).
void TOURN_addContextFlags(int32_t bits);
int32_t TOURN_getContextFlags();
// Back to no flags (tests).
void TOURN_resetContextFlags();

bool GuiIsInSeasonMode();
