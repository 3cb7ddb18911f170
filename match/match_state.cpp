#include "match/match_state.h"

#include <cstring>

#include "match/setpiece_requests.h"

namespace AI {

namespace match_state_detail {
MatchState g_state;
TeamRecord g_teams[2];
} // namespace match_state_detail

void MATCH_resetState() {
    std::memset(&match_state_detail::g_state, 0, sizeof(match_state_detail::g_state));
    std::memset(match_state_detail::g_teams, 0, sizeof(match_state_detail::g_teams));
    // Until the first period gives the sides their ends, both count as defending the +z end: the
    // match set-up brings the players on beside that end.
    for (int side = 0; side < 2; ++side) {
        match_state_detail::g_state.sideDirection[side] = END_POS_Z;
        match_state_detail::g_teams[side].direction = END_POS_Z;
    }
    // The throw-in record points at players of the match being left.
    SETPIECE_closeThrowIn();
}

} // namespace AI
