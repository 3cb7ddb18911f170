#include "teamai/tackle_services.h"

#include "players/tackle/tackle_outside.h"
#include "teamai/ai_geometry.h"
#include "teamai/cpu_team.h"
#include "teamai/human/tackle_controls.h"
#include "teamai/intercept/loose_ball.h"
#include "teamai/pass/regions.h"
#include "teamai/position/positioning.h"
#include "teamai/position/run_helpers.h"
#include "teamai/sequence_data_sets.h"

namespace tackle_services_detail {

AI::SequenceDataSet* g_blocks = nullptr;

void createBlocks() {
    AI::SequenceDataSet::destroy(&g_blocks);
    g_blocks = AI::SEQSET_create(AI::SEQSET_BLOCKS);
}
void destroyBlocks() {
    AI::SequenceDataSet::destroy(&g_blocks);
}
int blockCount() {
    return g_blocks ? g_blocks->count : 0;
}
const Animation::Sequence* blockClip(int i, float* speed, float* travel) {
    if (!g_blocks || i < 0 || i >= g_blocks->count) return nullptr;
    const AI::SequenceDataEntry* e = AI::SequenceDataSet::getEntry(g_blocks, i);
    *speed = e->speed;
    *travel = e->motionValue;
    return e->sequence;
}

// A player coming out of a challenge goes for the loose ball when nobody of his side is meant to
// take it and he gets there about as soon as anyone of either side (the arrival times of both
// sides compared); else the first to get there is sent for it.
int shouldTakeLooseBall(AI::MatchPlayer* player) {
    return player && AI::CPU_mayLeaveTackleForBall(player) ? 1 : 0;
}

} // namespace tackle_services_detail

namespace AI {

namespace tsvd = tackle_services_detail;

void TEAM_installTackleHooks() {
    static constexpr TackleTeamHooks hooks = {
        .findControllingOpponent = &SPACE_findControllingOpponent,
        .hasDefensiveTask = &PLAYER_hasDefensiveTask,
        .footOnLine = &GEOM_footOnLine,
        .createBlockSet = &tsvd::createBlocks,
        .destroyBlockSet = &tsvd::destroyBlocks,
        .blockClipCount = &tsvd::blockCount,
        .blockClip = &tsvd::blockClip,
        .shouldTakeLooseBall = &tsvd::shouldTakeLooseBall,
        .lastHalfwayCrossTick = &TACTICS_lastHalfwayCrossTick,
        .hasPressOrder = &TEAM_playerHasPressOrder,
        .pressing = &CPUTEAM_getWithoutBall,
        .mentality = &CPUTEAM_getMentality,
    };
    TACKLE_setTeamHooks(&hooks);
    HUMAN_installTackleHooks();
}

} // namespace AI
