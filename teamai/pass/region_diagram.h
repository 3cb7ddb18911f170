// Region-of-control diagrams: the Voronoi cells of a group of players clipped to the pitch, in a
// fixed-capacity planar subdivision with byte indices and 16.16 fixed-point coordinates. A
// diagram is reset around three outer sites, filled one site at a time, then finalized (clipped
// to the pitch rectangle); the queries live in teamai/pass/regions.h.
#pragma once
#include <cstdint>

namespace AI {

struct MatchPlayer;

constexpr uint8_t REGION_NONE = 255;

enum RegionState : uint8_t {
    REGION_STATE_RESET = 0,
    REGION_STATE_INSERTING = 1,
    REGION_STATE_READY = 2,
    REGION_STATE_FAILED = 3,
};

struct RegionLine {
    int32_t a, b, c; // a*x + b*z = c, 16.16, max(|a|, |b|) = 1.0
};

struct RegionNode {
    int16_t x, z; // integer parts
    uint8_t edge; // an edge that ends here (255 on creation)
    uint8_t index;
    uint8_t pad[2];
    int32_t xFixed, zFixed;
};

// A half-edge of one site's boundary cycle (counter-clockwise around the site).
struct RegionEdge {
    uint8_t from, to, site, next, prev;
    uint8_t twin; // 255 on the pitch boundary
    uint8_t flag;
    uint8_t index;
    RegionLine line;
    uint8_t nextFree, prevFree; // free-list links (255 none)
    uint8_t pad[2];
};

struct RegionSite {
    uint8_t firstEdge; // 255 while the site has no region
    uint8_t real;      // 1 a player's site, 0 an outer site
    int16_t x, z;
    uint8_t nearest; // the site the walk found when this one was inserted
    uint8_t spare;   // 255 for an empty slot
    uint8_t pad[2];
    // The player: his record number (side * 11 + roster slot) plus one, 0 for none; a 32-bit
    // word keeps the record at 16 bytes.
    uint32_t owner;
};

struct RegionDiagram {
    RegionNode* nodes;
    uint8_t nodeCount, nodeCapacity;
    RegionEdge* edges;
    uint8_t edgeCount; // one more than the highest edge index handed out
    uint8_t edgeCapacity;
    RegionSite* sites; // the last three slots hold the outer sites
    uint8_t siteCount, siteCapacity;
    uint8_t state;
    uint8_t startSite;
    int32_t xMax, xMin, zMax, zMin; // 16.16 clip rectangle
    uint8_t freeHead, freeTail;     // free-edge list (255 empty)
};

// Allocates the three pools ("AI::voronoi"); false when a pool cannot be had (the diagram then
// stays failed). Capacities are at most 254 (255 means none) and sites at least 4.
bool REGION_createPools(RegionDiagram* diagram, int nodeCapacity, int edgeCapacity,
                        int siteCapacity);
void REGION_freeDiagramPools(RegionDiagram* diagram);
// Empties the diagram around the three outer sites of a width x length pitch.
void REGION_reset(RegionDiagram* diagram, int width, int length);
// Adds a site at integer pitch coordinates; its slot index, or 255 when the diagram failed.
uint8_t VORONOI_insertSite(RegionDiagram* diagram, int x, int z, MatchPlayer* owner);
// Clips every region to the pitch and makes the diagram ready; false when it was not filling.
bool REGION_advance(RegionDiagram* diagram);
// Copies source into destination (capacities at least as large) so that more sites can be
// inserted into the copy; false (the destination failed, when it has pools) when it cannot.
bool REGION_copy(const RegionDiagram* source, RegionDiagram* destination);
// The bisector of two sites (nothing written when they coincide).
void REGION_bisector(const RegionSite& a, const RegionSite& b, RegionLine* out);

// The player of a site (null for an outer or empty site).
MatchPlayer* REGION_siteOwner(const RegionDiagram* diagram, uint8_t site);

} // namespace AI
