#include "teamai/team_ai_for_players.h"

#include "teamai/cpu/dribble/cpu_dribble.h"
#include "teamai/cpu_team.h"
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

MatchPlayer* TeamAiForPlayers::controllingOpponent(const MatchPlayer* player) {
    return SPACE_findControllingOpponent(player);
}
void TeamAiForPlayers::createBlockSet() {
    tsvd::createBlocks();
}
void TeamAiForPlayers::destroyBlockSet() {
    tsvd::destroyBlocks();
}
int TeamAiForPlayers::blockClipCount() {
    return tsvd::blockCount();
}
const Animation::Sequence* TeamAiForPlayers::blockClip(int i, float* speed, float* travel) {
    return tsvd::blockClip(i, speed, travel);
}
int TeamAiForPlayers::shouldTakeLooseBall(MatchPlayer* player) {
    return tsvd::shouldTakeLooseBall(player);
}
int TeamAiForPlayers::lastHalfwayCrossTick() {
    return TACTICS_lastHalfwayCrossTick();
}
bool TeamAiForPlayers::hasPressOrder(const MatchPlayer* player) {
    return TEAM_playerHasPressOrder(player);
}
int TeamAiForPlayers::pressing(int side) {
    return CPUTEAM_getWithoutBall(side);
}
int TeamAiForPlayers::mentality(int side) {
    return CPUTEAM_getMentality(side);
}
// A flick over the challenger makes sense against a slide coming across the carrier's path.
bool TeamAiForPlayers::flickTest(const MatchPlayer* player, const MatchPlayer* opponent,
                                 float distance, float heading) {
    return CPU_canJumpTackle(player, opponent, distance, heading);
}

} // namespace AI
