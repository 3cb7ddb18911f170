#include "players/tackle/poke.h"

namespace AI {

bool PLAYER_tryAvoidTackle(MatchPlayer*, int*, bool) {
    return false;
}

bool TACKLE_startPoke(MatchPlayer*) {
    return false;
}

} // namespace AI
