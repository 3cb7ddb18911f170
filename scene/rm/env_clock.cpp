#include "scene/rm/env_clock.h"

#include "match/match_state.h"
#include "scene/stadium/stadium_hooks.h"

int32_t RMENV_tick() {
    const StadiumHooks& h = STADIUM_hooks();
    if (h.loopTick) return h.loopTick();
    // 50 simulation steps a second; widened so a long match cannot overflow the product.
    return int32_t(int64_t(AI::MATCH_state().tick) * 60 / 50);
}

bool RMENV_replayPlaying() {
    const StadiumHooks& h = STADIUM_hooks();
    return h.replayPlaying && h.replayPlaying();
}

float RMENV_replayTime() {
    const StadiumHooks& h = STADIUM_hooks();
    return h.replayTime ? h.replayTime() : 0.0f;
}
