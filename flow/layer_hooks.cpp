#include "flow/layer_hooks.h"

#include "anim/anim_services.h"
#include "flow/match_control.h"
#include "match/match_hooks.h"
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
}

void FLOW_installLayerHooks() {
    AI::ANIM_installHooks();
    AI::PLAYERS_installHooks();
    AI::TEAMAI_installHooks();
    FLOW_installHooks();
}
