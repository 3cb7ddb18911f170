#include "flow/layer_hooks.h"

#include "anim/anim_services.h"
#include "career/career_hooks.h"
#include "flow/flow_hooks.h"
#include "flow/match_control.h"
#include "frontend/frontend_hooks.h"
#include "gamedb/game_mode_hooks.h"
#include "match/match_hooks.h"
#include "net/net_hooks.h"
#include "players/player_services.h"
#include "teamai/team_services.h"

namespace layer_hooks_detail {
void fullTime() {
    BE_setExitCode(BE_EXIT_COMPLETED);
}
} // namespace layer_hooks_detail

void FLOW_installHooks() {
    static constexpr AI::MatchFlowHooks match = {.fullTime = &layer_hooks_detail::fullTime};
    AI::MATCH_setFlowHooks(&match);
    GAMEDB_modeHooks().homeAwaySecondLegDue = &HOMEAWAY_isSecondLegDue;
}

void FLOW_installLayerHooks() {
    AI::ANIM_installHooks();
    AI::PLAYERS_installHooks();
    AI::TEAMAI_installHooks();
    FRONTEND_installHooks();
    CAREER_installHooks();
    NET_installHooks();
    FLOW_installHooks();
}
