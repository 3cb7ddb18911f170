#include "players/player_services.h"

namespace AI {
void EVALBALL_tick() {}
} // namespace AI
