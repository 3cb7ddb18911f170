// For tests that play the match without the presentation: each stoppage counts as shown as soon
// as its whistle has gone, as the presentation's restart release would report it.
#pragma once
#include "match/match_state.h"
#include "match/rules/referee.h"

inline void presentStoppagesAtOnce() {
    if (AI::REF_state().awaitingReady && !(AI::MATCH_state().rulesFlags & AI::RULESF_MATCH_ENDED))
        AI::RESTART_release(0);
}
