/*
 * Answers the goalkeeper's questions about a shot, a throw and the space around him. The free
 * functions do the work and the TeamAiForPlayers methods at the end forward to them, except for
 * the expected receiver, which goes straight to human control. The space queries share one path:
 * fetch a region diagram, find the player's site in it, then walk that site's edges, where an
 * edge's twin leads to the region on its other side. No result is kept between calls, so an answer
 * follows the ball, players and diagrams as they stand.
 */
#include "teamai/keeper_services.h"
#include "teamai/team_ai_for_players.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "match/ball.h"
#include "match/ball_path.h"
#include "match/match_player.h"
#include "match/pitch.h"
#include "players/keeper/keeper_ai.h"
#include "players/keeper/keeper_record.h"
#include "teamai/cpu/keeper/save_decision.h"
#include "teamai/human/human_facts.h"
#include "teamai/human/user_actions.h"
#include "teamai/pass/regions.h"
#include "teamai/team_records.h"

namespace keeper_services_detail {

using AI::MatchPlayer;
using AI::RegionDiagram;

// The kicks carry no save value of their own and judge the keeper at his full skill.
constexpr float kSaveValue = 0.0f;
constexpr float kSkillScale = 1.0f;

// Where the shot's path meets the goal: a predicted goal, a frame hit, the ball going out, else
// the first predicted point on a goal line's plane (the ball itself when none is predicted).
Vector3 shotCrossing() {
    const AI::BallState& ball = AI::BALL_get();
    Vector3 p;
    int ahead = 0;
    uint32_t flags = 0;
    for (const int event : {AI::BPE_GOAL, AI::BPE_FRAME, AI::BPE_OUT})
        if (AI::BALL_getPathEvent(ball.path.events[event], &p, &ahead, &flags)) return p;
    const float hl = AI::FIELD_get().halfLength;
    // Steps through the prediction from entry 1 and stops at the first one that does not report 2,
    // so a short prediction falls through to the ball's own position. The first entry at or past
    // the line is returned as it is, without going back to the exact crossing.
    for (int k = 1; k < AI::BALLPATH_SIZE; ++k) {
        if (AI::BALL_getPredictedPos(k, true, &p) != 2) break;
        if (std::fabs(p.z) >= hl) return p;
    }
    return ball.position;
}

// The player's site in a ready diagram, or none.
uint8_t siteOf(const RegionDiagram* d, const MatchPlayer* player, int diagram) {
    if (!d || d->state != AI::REGION_STATE_READY) return AI::REGION_NONE;
    const int site = AI::REGION_siteIndexOf(player, diagram);
    // The index is checked before it is narrowed to eight bits, so a negative or too large one
    // becomes REGION_NONE instead of another region's number.
    return site >= 0 && site < d->siteCount ? uint8_t(site) : AI::REGION_NONE;
}

// The first pitch-boundary edge of the site's region with both ends on the goal line (z in 16.16
// equal to lineFixed): its x-extent clipped to [-width/2, width/2]; 0 without one.
float frontage(const RegionDiagram* d, uint8_t site, int32_t lineFixed, float width) {
    AI::RegionIterator it;
    for (uint8_t e = AI::SPACE_iterBegin(&it, d, site); e != AI::REGION_NONE;
         e = AI::SPACE_iterNext(&it)) {
        const AI::RegionEdge& edge = d->edges[e];
        // An edge with a twin is shared with another region; one without lies on the outer
        // boundary.
        if (edge.twin != AI::REGION_NONE) continue;
        const AI::RegionNode& u = d->nodes[edge.from];
        const AI::RegionNode& v = d->nodes[edge.to];
        // Exact comparison works because the values are fixed-point and attackedLine takes the
        // line from the same diagram's zMin or zMax.
        if (u.zFixed != lineFixed || v.zFixed != lineFixed) continue;
        // With width 100, an edge from x -80 to 30 is cut to -50..30 and gives 80. An edge wholly
        // outside the width ends with hi below lo and gives 0.
        const float lo = std::max(float(std::min(u.x, v.x)), -0.5f * width);
        const float hi = std::min(float(std::max(u.x, v.x)), 0.5f * width);
        return hi > lo ? hi - lo : 0.0f;
    }
    return 0.0f;
}

// The 16.16 z of the goal line the player's side attacks, as the diagram clips it.
int32_t attackedLine(const RegionDiagram* d, const MatchPlayer* player) {
    // An own goal at positive z means the side attacks towards negative z, hence zMin.
    return AI::TEAM_ownGoalZ(AI::TEAM_of(player)) > 0.0f ? d->zMin : d->zMax;
}

} // namespace keeper_services_detail

namespace AI {

namespace ksd = keeper_services_detail;

bool GOALIE_judgeShot(MatchPlayer* keeper, float* reach) {
    // Without a keeper the answer is true and reach keeps whatever the caller put there.
    if (!keeper) return true;
    return KEEPER_decideSave(keeper, ksd::shotCrossing(), nullptr, ksd::kSaveValue,
                             ksd::kSkillScale, reach);
}

bool PASS_findReceiverInDirection(MatchPlayer* keeper, KeeperDistributionPlan* plan,
                                  float heading) {
    // The plan is written only once a receiver is known; a false return leaves its old contents.
    if (!keeper || !plan) return false;
    MatchPlayer* mate = KEEPER_pickThrowReceiver(keeper, heading);
    if (!mate) return false;
    const Vector3& k = keeper->body.position;
    const Vector3& m = mate->body.position;
    const float dx = m.x - k.x, dz = m.z - k.z;
    *plan = KeeperDistributionPlan{1, mate, m.x, m.z, std::sqrt(dx * dx + dz * dz)};
    return true;
}

float SPACE_goalLineFrontage(const MatchPlayer* player, float width) {
    const RegionDiagram* d = REGION_getDiagram(REGION_BOTH_OUTFIELD);
    const uint8_t site = ksd::siteOf(d, player, REGION_BOTH_OUTFIELD);
    // A diagram that is not ready gives 0, the same answer as a region that does not touch the
    // line, so a caller cannot tell the two apart.
    if (site == REGION_NONE) return 0.0f;
    return ksd::frontage(d, site, ksd::attackedLine(d, player), width);
}

float SPACE_largestMateFrontage(const MatchPlayer* player, float width) {
    const RegionDiagram* d = REGION_getDiagram(REGION_BOTH_OUTFIELD);
    const uint8_t site = ksd::siteOf(d, player, REGION_BOTH_OUTFIELD);
    if (site == REGION_NONE) return 0.0f;
    // The line is worked out once from the player. The neighbours measured below are on his side,
    // so it is their line too.
    const int32_t line = ksd::attackedLine(d, player);
    float largest = 0.0f;
    RegionIterator it;
    // Crosses each edge to the neighbour through its twin. A neighbour sharing several edges is
    // measured more than once, which does not change a maximum.
    for (uint8_t e = SPACE_iterBegin(&it, d, site); e != REGION_NONE; e = SPACE_iterNext(&it)) {
        const uint8_t twin = d->edges[e].twin;
        if (twin == REGION_NONE || twin >= d->edgeCount) continue;
        const uint8_t next = d->edges[twin].site;
        const MatchPlayer* owner = REGION_siteOwner(d, next);
        // Regions without an owner and those of opponents are passed over, so a player hemmed in
        // by opponents gets 0.
        if (!owner || owner == player || owner->side != player->side) continue;
        largest = std::max(largest, ksd::frontage(d, next, line, width));
    }
    return largest;
}

bool SPACE_bordersKeeperRegion(const MatchPlayer* keeper, const MatchPlayer* mate) {
    // The side picks the diagram, so a side other than 0 or 1 has none to ask and answers false,
    // as a missing player does.
    if (!keeper || !mate || (keeper->side != 0 && keeper->side != 1)) return false;
    const int id = keeper->side == 0 ? REGION_SIDE0_ALL : REGION_SIDE1_ALL;
    const RegionDiagram* d = REGION_getDiagram(id);
    const uint8_t site = ksd::siteOf(d, keeper, id);
    const uint8_t mateSite = ksd::siteOf(d, mate, id);
    // This also answers true when the diagram is ready but either player has no site in it.
    if (site == REGION_NONE || mateSite == REGION_NONE) return true;
    RegionIterator it;
    for (uint8_t e = SPACE_iterBegin(&it, d, site); e != REGION_NONE; e = SPACE_iterNext(&it)) {
        const uint8_t twin = d->edges[e].twin;
        if (twin != REGION_NONE && twin < d->edgeCount && d->edges[twin].site == mateSite)
            return true;
    }
    return false;
}

void TEAM_noteKeeperHasBall(MatchPlayer* keeper) {
    TEAM_updatePossessionFlag(keeper, true);
}

bool TeamAiForPlayers::judgeShot(MatchPlayer* keeper, float* reach) {
    return GOALIE_judgeShot(keeper, reach);
}
bool TeamAiForPlayers::findReceiverInDirection(MatchPlayer* keeper, KeeperDistributionPlan* plan,
                                               float heading) {
    return PASS_findReceiverInDirection(keeper, plan, heading);
}
float TeamAiForPlayers::threatFrontage(const MatchPlayer* player, float width) {
    return SPACE_goalLineFrontage(player, width);
}
float TeamAiForPlayers::neighbourFrontage(const MatchPlayer* player, float width) {
    return SPACE_largestMateFrontage(player, width);
}
bool TeamAiForPlayers::bordersRegion(const MatchPlayer* keeper, const MatchPlayer* mate) {
    return SPACE_bordersKeeperRegion(keeper, mate);
}
void TeamAiForPlayers::keeperHasBall(MatchPlayer* keeper) {
    TEAM_noteKeeperHasBall(keeper);
}
void TeamAiForPlayers::expectReceiver(MatchPlayer* receiver) {
    HUMAN_setExpectedReceiver(receiver);
}

} // namespace AI
