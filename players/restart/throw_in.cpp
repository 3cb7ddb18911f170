#include "match/match_player.h"
#include "players/player_services.h"
#include "players/restart/restart_states.h"

namespace AI {

MatchPlayer*& THROWIN_throwerMark() {
    static MatchPlayer* mark = nullptr;
    return mark;
}

int STATE_throwInTaker(MatchPlayer* p) {
    return PLAYER_setState(p, 3, true, 0, 0);
}

} // namespace AI
