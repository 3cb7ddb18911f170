// Regions of control during a match: the seven diagrams of player groups and two lane
// triangles, their per-step rebuild schedule, the players' site indices and the space queries
// the CPU decisions ask (who controls a point, which opponent's region a player stands in, the
// useful corners of a player's region, its area and centroid).
//
// The schedule runs on simulation steps only: the same command stream gives the same rebuilds
// and so the same AI answers, however frames are paced.
#pragma once
#include <cstdint>

#include "platform/math_types.h"
#include "teamai/pass/region_diagram.h"

namespace AI {

enum RegionDiagramId : int {
    REGION_SIDE0_OUTFIELD = 0,
    REGION_SIDE1_OUTFIELD = 1,
    REGION_SIDE0_ALL = 2,
    REGION_SIDE1_ALL = 3,
    REGION_BOTH_OUTFIELD = 4,
    REGION_ALL_PLAYERS = 5,
    REGION_SIDE0_SEED = 6,
    REGION_LANE_0 = 7,
    REGION_LANE_1 = 8,
    REGION_DIAGRAMS = 9,
};

// Match AI start: the pools of all nine diagrams, diagrams 0-6 reset to the pitch and marked not
// built, a full rebuild requested and the step counter cleared.
void InitRegionPools();
void REGION_freePools();
// Diagram 0..8 (null outside; its pools are null before InitRegionPools), up to date: the
// schedule puts builds and clips off until a diagram or a site index is asked for, so take the
// diagram again after a rebuild rather than keep it.
RegionDiagram* REGION_getDiagram(int id);

// Group rebuilds. Each side rebuild returns the goalkeeper it used (null when none), which the
// combined rebuild inserts into the all-players diagram.
MatchPlayer* REGION_rebuildSide0();
MatchPlayer* REGION_rebuildSide1();
void REGION_rebuildCombined(MatchPlayer* const keepers[2]);
// The three group rebuilds in the order side 0, side 1, combined.
void REGION_rebuildGroups();
// The per-step schedule, called once per simulation step with the step's match phase: in phases
// 0-6 and 8-11 it counts the step and rebuilds the requested full set or one group by the count
// (0 side 0, 1 side 1, 2 combined); in other phases it only requests a full rebuild.
void REGION_stepUpdate(int phase);
void REGION_requestFullRebuild();
int REGION_stepCount();
// Group rebuilds done since InitRegionPools, by group (0 side 0, 1 side 1, 2 combined).
int REGION_rebuildCount(int group);

// The player's site index in diagram 0..6 (255 when he is not in it).
int REGION_siteIndexOf(const MatchPlayer* player, int diagram);
// The side's goalkeeper as the diagrams take him: the first on-pitch player with role 0, else the
// team record's goalkeeper.
MatchPlayer* REGION_sideKeeper(int side);

// Queries. A diagram not ready answers none (255, null, false, 0).
bool SPACE_isInRegion(const Vector3& point, const RegionDiagram* diagram, uint8_t site);
uint8_t SPACE_findRegionAt(const Vector3& point, const RegionDiagram* diagram);
// which 0: diagram 2, 1: diagram 3, otherwise diagram 5.
MatchPlayer* SPACE_getRegionOwnerAt(const Vector3& point, int which);
MatchPlayer* SPACE_findControllingOpponent(const MatchPlayer* player);

struct RegionIterator {
    uint8_t firstEdge;
    uint8_t currentEdge;
    bool done;
    const RegionDiagram* diagram;
    int steps;
};
uint8_t SPACE_iterBegin(RegionIterator* it, const RegionDiagram* diagram, uint8_t site);
uint8_t SPACE_iterNext(RegionIterator* it);

float SPACE_getRegionArea(const RegionDiagram* diagram, uint8_t site);
bool SPACE_getRegionCentroid(const RegionDiagram* diagram, uint8_t site, Vector3* out);
Vector3* SPACE_getRegionCornerNearestGoal(Vector3* out, const MatchPlayer* player);
Vector3* SPACE_getMostAdvancedRegionCorner(Vector3* out, const MatchPlayer* player);
// One triangle: apex, baseCentre + n * w, baseCentre - n * w with w = 8 * |apex - baseCentre| /
// ratio; a ratio of 0 or coinciding points leave the diagram failed.
void SPACE_buildLaneTriangle(RegionDiagram* diagram, const Vector3& apex, const Vector3& baseCentre,
                             float ratio);

} // namespace AI
