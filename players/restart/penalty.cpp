#include "match/match_player.h"
#include "match/match_state.h"
#include "players/player_services.h"
#include "players/restart/restart_states.h"

namespace AI {

int STATE_penaltyTaker(MatchPlayer* p) {
    const int phase = MATCH_state().phase;
    if (phase != PHASE_PENALTY && phase != PHASE_SHOOT_OUT && phase != 7 && phase != PHASE_IN_PLAY)
        return PLAYER_setState(p, 3, true, 0, 0);
    return 0;
}

} // namespace AI
