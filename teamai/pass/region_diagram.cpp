#include "teamai/pass/region_diagram.h"

#include <array>
#include <cmath>
#include <cstring>

#include "platform/mem/mem.h"
#include "teamai/team_records.h"

namespace region_diagram_detail {

using AI::RegionDiagram;
using AI::RegionEdge;
using AI::RegionLine;
using AI::RegionNode;
using AI::RegionSite;

constexpr uint8_t NONE = AI::REGION_NONE;
constexpr int32_t ONE = 0x10000;
constexpr int kMaxCycle = 200;       // edges in one cycle during the nearest-site walk
constexpr int kMaxWalkSteps = 2000;  // cells visited around one new site
constexpr int kMaxFreed = 300;       // edges returned by one insertion
constexpr int kMaxClipVisits = 5000; // edge visits of one finalize

// Rounded half away from zero, as llround rounds, without its library call (the rebuild makes
// thousands a step): the truncation's remainder is exact below 2^52, and larger values are whole.
int32_t toFixed(double v) {
    const double t = v * 65536.0;
    if (!(std::fabs(t) < 4611686018427387904.0)) return static_cast<int32_t>(std::llround(t));
    const int64_t i = static_cast<int64_t>(t);
    const double remainder = t - static_cast<double>(i);
    // Comparisons as numbers, not branches: the rounding direction is as good as random.
    return static_cast<int32_t>(i + int64_t(remainder >= 0.5) - int64_t(remainder <= -0.5));
}
double fromFixed(int32_t v) {
    return static_cast<double>(v) / 65536.0;
}
// 16.16 product, rounded by the carried half bit.
int64_t mulFixed(int32_t a, int32_t b) {
    return (static_cast<int64_t>(a) * b + 0x8000) >> 16;
}
int64_t lineValue(const RegionLine& l, int32_t x, int32_t z) {
    return mulFixed(l.a, x) + mulFixed(l.b, z) - l.c;
}

void failBuild(RegionDiagram* d) {
    d->siteCount = 0;
    d->state = AI::REGION_STATE_FAILED;
}

bool fail(RegionDiagram* d) {
    failBuild(d);
    return false;
}

// What a reset writes into every site slot and every edge, made once: a site slot empty, and
// edge i free, linked to i - 1 and i + 1 (the pool's last edge ends the list). A rebuild resets
// a diagram several times a step, and a copy of the tables is far cheaper than filling them.
constexpr int kMaxPool = 254;
constexpr std::array<RegionSite, kMaxPool> kEmptySites = [] {
    std::array<RegionSite, kMaxPool> sites{};
    for (RegionSite& s : sites) {
        s.firstEdge = NONE;
        s.nearest = NONE;
        s.spare = NONE;
    }
    return sites;
}();
constexpr std::array<RegionEdge, kMaxPool> kFreeEdges = [] {
    std::array<RegionEdge, kMaxPool> edges{};
    for (int i = 0; i < kMaxPool; ++i) {
        edges[i].index = static_cast<uint8_t>(i);
        edges[i].prevFree = i == 0 ? NONE : static_cast<uint8_t>(i - 1);
        edges[i].nextFree = i + 1 == kMaxPool ? NONE : static_cast<uint8_t>(i + 1);
        edges[i].twin = NONE;
    }
    return edges;
}();

int newNode(RegionDiagram* d, int32_t xFixed, int32_t zFixed) {
    // The pool is bounded: a build that would run past it fails instead of writing beyond it.
    if (d->nodeCount >= d->nodeCapacity) return -1;
    RegionNode& n = d->nodes[d->nodeCount];
    n.xFixed = xFixed;
    n.zFixed = zFixed;
    n.x = static_cast<int16_t>(xFixed >> 16);
    n.z = static_cast<int16_t>(zFixed >> 16);
    n.edge = NONE;
    n.index = d->nodeCount;
    return d->nodeCount++;
}

// The builders below take the pool addresses apart from the diagram: they write the records
// through byte fields, which may alias anything, so addresses read through the diagram would be
// read again after every such write.
int takeEdge(RegionDiagram* d, RegionEdge* edges) {
    const uint8_t e = d->freeHead;
    if (e == NONE) return -1;
    RegionEdge& edge = edges[e];
    d->freeHead = edge.nextFree;
    if (d->freeHead == NONE)
        d->freeTail = NONE;
    else
        edges[d->freeHead].prevFree = NONE;
    edge.nextFree = edge.prevFree = NONE;
    edge.twin = NONE;
    edge.flag = 0;
    if (e + 1 > d->edgeCount) d->edgeCount = static_cast<uint8_t>(e + 1);
    return e;
}

int takeEdge(RegionDiagram* d) {
    return takeEdge(d, d->edges);
}

void giveEdge(RegionDiagram* d, RegionEdge* edges, uint8_t e) {
    RegionEdge& edge = edges[e];
    edge.nextFree = NONE;
    edge.prevFree = d->freeTail;
    if (d->freeTail == NONE)
        d->freeHead = e;
    else
        edges[d->freeTail].nextFree = e;
    d->freeTail = e;
}

void setEdge(RegionEdge* edges, RegionNode* nodes, int e, int from, int to, int site,
             const RegionLine& line) {
    RegionEdge& edge = edges[e];
    edge.from = static_cast<uint8_t>(from);
    edge.to = static_cast<uint8_t>(to);
    edge.site = static_cast<uint8_t>(site);
    edge.line = line;
    nodes[to].edge = static_cast<uint8_t>(e);
}
void setEdge(RegionDiagram* d, int e, int from, int to, int site, const RegionLine& line) {
    setEdge(d->edges, d->nodes, e, from, to, site, line);
}

void link(RegionEdge* edges, int a, int b) {
    edges[a].next = static_cast<uint8_t>(b);
    edges[b].prev = static_cast<uint8_t>(a);
}
void link(RegionDiagram* d, int a, int b) {
    link(d->edges, a, b);
}

int64_t squaredDistance(const RegionSite& s, int x, int z) {
    const int64_t dx = int64_t(s.x) - x;
    const int64_t dz = int64_t(s.z) - z;
    return dx * dx + dz * dz;
}

// Greedy walk over neighbouring regions to the site nearest (x, z); -1 when a cycle is too long.
int findNearest(const RegionDiagram* d, int x, int z) {
    const RegionEdge* const edges = d->edges;
    const RegionSite* const sites = d->sites;
    int best = d->startSite;
    int64_t bestDistance = squaredDistance(sites[best], x, z);
    for (;;) {
        if (bestDistance == 0) return best;
        int next = -1;
        int64_t nextDistance = bestDistance;
        const uint8_t first = sites[best].firstEdge;
        uint8_t e = first;
        int steps = 0;
        do {
            if (++steps > kMaxCycle) return -1;
            const RegionEdge& edge = edges[e];
            if (edge.twin != NONE) {
                const int neighbour = edges[edge.twin].site;
                const int64_t dist = squaredDistance(sites[neighbour], x, z);
                if (dist < nextDistance) {
                    nextDistance = dist;
                    next = neighbour;
                }
            }
            e = edge.next;
        } while (e != first);
        if (next < 0) return best;
        best = next;
        bestDistance = nextDistance;
    }
}

// The insertion asks for one per cell it cuts: inline there, where the public function is a call.
inline void bisector(const RegionSite& a, const RegionSite& b, RegionLine* out) {
    if (a.x == b.x && a.z == b.z) return;
    const int32_t dx = (int32_t(b.x) - a.x) * ONE;
    const int32_t dz = (int32_t(b.z) - a.z) * ONE;
    RegionLine l;
    if (std::abs(dz) < std::abs(dx)) {
        l.a = ONE;
        l.b = toFixed(double(dz) / double(dx));
    } else {
        l.b = ONE;
        l.a = toFixed(double(dx) / double(dz));
    }
    // The midpoint, in 16.16 (sums of two 16-bit coordinates stay in range).
    const int32_t mx = (int32_t(a.x) + b.x) * (ONE / 2);
    const int32_t mz = (int32_t(a.z) + b.z) * (ONE / 2);
    l.c = static_cast<int32_t>(mulFixed(l.a, mx) + mulFixed(l.b, mz));
    *out = l;
}

// Where a node lies against the bisector: +1 on the new site's side, -1 on the old site's side,
// 0 within a tenth of a unit of the line.
// The tolerance belongs to the line: lineTolerance gives it once per bisector.
int64_t lineTolerance(const RegionLine& line) {
    return mulFixed(std::abs(line.a) + std::abs(line.b), ONE / 10);
}
int64_t nodeValue(const RegionNode* nodes, const RegionLine& line, uint8_t node) {
    const RegionNode& n = nodes[node];
    return lineValue(line, n.xFixed, n.zFixed);
}
int classOf(int64_t value, int64_t tolerance, int newSign) {
    if (value > tolerance) return newSign;
    if (value < -tolerance) return -newSign;
    return 0;
}

// The node where the line crosses the edge's segment, from the line's values at its ends (the
// walk that found the edge has them).
int crossingNode(RegionDiagram* d, const RegionNode* nodes, const RegionEdge& edge,
                 int64_t fromValue, int64_t toValue) {
    const RegionNode& u = nodes[edge.from];
    const RegionNode& v = nodes[edge.to];
    const double vu = static_cast<double>(fromValue);
    const double vv = static_cast<double>(toValue);
    double t = vu == vv ? 0.5 : vu / (vu - vv);
    if (t < 0.0) t = 0.0;
    if (t > 1.0) t = 1.0;
    const double x = fromFixed(u.xFixed) + t * (fromFixed(v.xFixed) - fromFixed(u.xFixed));
    const double z = fromFixed(u.zFixed) + t * (fromFixed(v.zFixed) - fromFixed(u.zFixed));
    return newNode(d, toFixed(x), toFixed(z));
}

struct Cut {
    uint8_t cell;
    uint8_t entry, exit; // edges of the cell crossed into and out of the new region
    uint8_t in, out;     // crossing nodes
    bool inSplit;        // the entry edge is cut (its start stays with the cell)
    bool outSplit;       // the exit edge is cut (its end stays with the cell)
    RegionLine line;
};

bool insertRegion(RegionDiagram* d, int site) {
    RegionEdge* const edges = d->edges;
    RegionNode* const nodes = d->nodes;
    RegionSite* const sites = d->sites;
    const RegionSite p = sites[site];
    const int32_t px = int32_t(p.x) * ONE;
    const int32_t pz = int32_t(p.z) * ONE;
    static thread_local Cut cuts[256];
    int cutCount = 0;

    // The first cell: both crossings are searched.
    {
        Cut& c = cuts[cutCount++];
        c.cell = p.nearest;
        bisector(p, sites[c.cell], &c.line);
        const int sign = lineValue(c.line, px, pz) > 0 ? 1 : -1;
        const int64_t tolerance = lineTolerance(c.line);
        uint8_t ring[kMaxCycle + 1];
        // The line's value at each edge's start and its class; the first repeated after the
        // last, so i + 1 needs no wrap.
        int64_t values[kMaxCycle + 1];
        int8_t cls[kMaxCycle + 1];
        int n = 0;
        const uint8_t first = sites[c.cell].firstEdge;
        uint8_t e = first;
        do {
            if (n >= kMaxCycle) return false;
            ring[n] = e;
            values[n] = nodeValue(nodes, c.line, edges[e].from);
            cls[n] = static_cast<int8_t>(classOf(values[n], tolerance, sign));
            ++n;
            e = edges[e].next;
        } while (e != first);
        ring[n] = ring[0];
        values[n] = values[0];
        cls[n] = cls[0];
        // The value at the end of edge i: the next edge's start, when that is the same node.
        const auto endValue = [&](int i) {
            const uint8_t end = edges[ring[i]].to;
            return edges[ring[i + 1]].from == end ? values[i + 1] : nodeValue(nodes, c.line, end);
        };
        int entry = -1;
        for (int i = 0; i < n && entry < 0; ++i)
            if (cls[i] <= 0 && cls[i + 1] > 0) entry = i;
        if (entry < 0) return false;
        int exit = -1;
        for (int k = 1; k < n && exit < 0; ++k) {
            const int j = entry + k < n ? entry + k : entry + k - n;
            if (cls[j] > 0 && cls[j + 1] <= 0) exit = j;
        }
        if (exit < 0) return false;
        c.entry = ring[entry];
        c.exit = ring[exit];
        c.inSplit = cls[entry] < 0;
        c.outSplit = cls[exit + 1] < 0;
        int in = c.inSplit ? crossingNode(d, nodes, edges[c.entry], values[entry], endValue(entry))
                           : edges[c.entry].from;
        if (in < 0) return false;
        c.in = static_cast<uint8_t>(in);
        int out = c.outSplit ? crossingNode(d, nodes, edges[c.exit], values[exit], endValue(exit))
                             : edges[c.exit].to;
        if (out < 0) return false;
        c.out = static_cast<uint8_t>(out);
    }

    // Around the new site, cell by cell, until the walk is back at the first cell.
    int steps = 0;
    for (;;) {
        const Cut& last = cuts[cutCount - 1];
        const uint8_t across = edges[last.exit].twin;
        if (across == NONE) return false;
        if (across == cuts[0].entry) break;
        const uint8_t cell = edges[across].site;
        if (cell == cuts[0].cell || cutCount >= 255 || ++steps > kMaxWalkSteps) return false;
        Cut& c = cuts[cutCount++];
        c.cell = cell;
        c.entry = across;
        c.in = last.out;
        c.inSplit = last.outSplit;
        bisector(p, sites[cell], &c.line);
        const int sign = lineValue(c.line, px, pz) > 0 ? 1 : -1;
        const int64_t tolerance = lineTolerance(c.line);
        uint8_t e = across;
        int walked = 0;
        int to;
        // The line's value at the end of the edge walked, and at the end of the one before it.
        int64_t value = 0, before = 0;
        uint8_t beforeNode = NONE;
        for (;;) {
            if (++walked > kMaxCycle) return false;
            const uint8_t end = edges[e].to;
            value = nodeValue(nodes, c.line, end);
            to = classOf(value, tolerance, sign);
            if (to <= 0) break;
            before = value;
            beforeNode = end;
            e = edges[e].next;
            if (e == across) return false;
        }
        c.exit = e;
        const uint8_t back = edges[e].twin;
        if (back == cuts[0].entry) {
            // The last cell closes on the first crossing.
            c.out = cuts[0].in;
            c.outSplit = cuts[0].inSplit;
        } else {
            if (e == across && !c.inSplit) return false;
            c.outSplit = to < 0;
            const uint8_t start = edges[e].from;
            const int out =
                c.outSplit
                    ? crossingNode(d, nodes, edges[e],
                                   start == beforeNode ? before : nodeValue(nodes, c.line, start),
                                   value)
                    : edges[e].to;
            if (out < 0) return false;
            c.out = static_cast<uint8_t>(out);
        }
        if (c.exit == c.entry) return false;
    }
    if (cutCount < 2) return false;

    // Apply: each cell gets its piece of bisector, the new site the twins in reverse order.
    static thread_local uint8_t removed[256];
    int removedCount = 0;
    uint8_t newEdges[256];
    for (int k = 0; k < cutCount; ++k) {
        const Cut c = cuts[k];
        const int own = takeEdge(d, edges);
        const int twin = own < 0 ? -1 : takeEdge(d, edges);
        if (twin < 0) return false;
        const uint8_t prevEdge = c.inSplit ? c.entry : edges[c.entry].prev;
        const uint8_t nextEdge = c.outSplit ? c.exit : edges[c.exit].next;
        // Edges between the kept ends now lie inside the new region.
        uint8_t e = edges[prevEdge].next;
        int guard = 0;
        while (e != nextEdge) {
            if (removedCount >= kMaxFreed || ++guard > kMaxCycle) return false;
            removed[removedCount++] = e;
            e = edges[e].next;
        }
        if (c.inSplit) edges[c.entry].to = c.in;
        if (c.outSplit) edges[c.exit].from = c.out;
        if (c.inSplit) nodes[c.in].edge = c.entry;
        setEdge(edges, nodes, own, c.in, c.out, c.cell, c.line);
        setEdge(edges, nodes, twin, c.out, c.in, site, c.line);
        edges[own].twin = static_cast<uint8_t>(twin);
        edges[twin].twin = static_cast<uint8_t>(own);
        link(edges, prevEdge, own);
        link(edges, own, nextEdge);
        sites[c.cell].firstEdge = static_cast<uint8_t>(own);
        newEdges[k] = static_cast<uint8_t>(twin);
    }
    for (int k = 0; k < cutCount; ++k)
        link(edges, newEdges[k + 1 < cutCount ? k + 1 : 0], newEdges[k]);
    sites[site].firstEdge = newEdges[0];
    if (d->freeHead == NONE && removedCount == 0) return false;
    for (int i = 0; i < removedCount; ++i)
        giveEdge(d, edges, removed[i]);
    return true;
}

// Clips one region against the half-plane where coordinate Axis (0 x, 1 z) times Sign is at most
// bound times Sign; false when the pools run out or the walk runs too long. *edges gets the
// number of edges of the region's cycle afterwards.
template <int Axis, int Sign>
bool clipRegion(RegionDiagram* d, int site, int32_t bound, int* visits, int* edges) {
    RegionEdge* const pool = d->edges;
    RegionNode* const nodes = d->nodes;
    const auto along = [](const RegionNode& n) { return Axis == 0 ? n.xFixed : n.zFixed; };
    const auto across = [](const RegionNode& n) { return Axis == 0 ? n.zFixed : n.xFixed; };
    const auto inside = [&](uint8_t node) {
        const int32_t v = along(nodes[node]);
        return Sign > 0 ? v <= bound : v >= bound;
    };
    const uint8_t first = d->sites[site].firstEdge;
    uint8_t leaving = NONE, entering = NONE;
    int leavingAt = 0, enteringAt = 0;
    uint8_t e = first;
    int count = 0;
    do {
        if (++*visits > kMaxClipVisits || ++count > kMaxCycle) return false;
        const RegionEdge& edge = pool[e];
        const bool a = inside(edge.from), b = inside(edge.to);
        if (a && !b) {
            leaving = e;
            leavingAt = count;
        }
        if (!a && b) {
            entering = e;
            enteringAt = count;
        }
        e = edge.next;
    } while (e != first);
    *edges = count;
    if (leaving == NONE && entering == NONE) {
        // Wholly inside, or wholly outside (a region cannot vanish while its site is inside).
        return inside(pool[first].from);
    }
    if (leaving == NONE || entering == NONE) return false;
    const auto crossing = [&](const RegionEdge& edge) {
        const RegionNode& u = nodes[edge.from];
        const RegionNode& v = nodes[edge.to];
        const double ua = fromFixed(along(u));
        const double va = fromFixed(along(v));
        const double ub = fromFixed(across(u));
        const double vb = fromFixed(across(v));
        const double t = (fromFixed(bound) - ua) / (va - ua);
        const int32_t other = toFixed(ub + t * (vb - ub));
        return Axis == 0 ? newNode(d, bound, other) : newNode(d, other, bound);
    };
    const int a = crossing(pool[leaving]);
    const int b = a < 0 ? -1 : crossing(pool[entering]);
    const int side = b < 0 ? -1 : takeEdge(d, pool);
    if (side < 0) return false;
    pool[leaving].to = static_cast<uint8_t>(a);
    nodes[a].edge = leaving;
    pool[entering].from = static_cast<uint8_t>(b);
    RegionLine line{Axis == 0 ? ONE : 0, Axis == 0 ? 0 : ONE, bound};
    setEdge(pool, nodes, side, a, b, site, line);
    link(pool, leaving, side);
    link(pool, side, entering);
    d->sites[site].firstEdge = static_cast<uint8_t>(side);
    // What is left runs from the entering edge on to the leaving one, closed by the new side.
    const int kept = leavingAt - enteringAt + count; // 1 .. 2 * count - 1
    *edges = (kept < count ? kept : kept - count) + 2;
    return true;
}

// The bounds of the nodes of a region's cycle (every edge's both ends) and the number of its
// edges; 0 when the cycle is too long.
struct Extent {
    int32_t xMin, xMax, zMin, zMax;
};
int cycleExtent(const RegionDiagram* d, int site, Extent* out) {
    const RegionEdge* const edges = d->edges;
    const RegionNode* const nodes = d->nodes;
    Extent x{INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN};
    auto add = [&](uint8_t node) {
        const RegionNode& n = nodes[node];
        x.xMin = n.xFixed < x.xMin ? n.xFixed : x.xMin;
        x.xMax = n.xFixed > x.xMax ? n.xFixed : x.xMax;
        x.zMin = n.zFixed < x.zMin ? n.zFixed : x.zMin;
        x.zMax = n.zFixed > x.zMax ? n.zFixed : x.zMax;
    };
    const uint8_t first = d->sites[site].firstEdge;
    uint8_t e = first;
    int count = 0;
    // In a closed cycle each edge starts where the one before it ends, so the starts are every
    // node; should one not, the ends are taken in as well.
    bool chained = true;
    uint8_t end = edges[first].from;
    do {
        if (++count > kMaxCycle) return 0;
        const RegionEdge& edge = edges[e];
        chained = chained && edge.from == end;
        add(edge.from);
        end = edge.to;
        e = edge.next;
    } while (e != first);
    if (!chained || end != edges[first].from) {
        do {
            add(edges[e].to);
            e = edges[e].next;
        } while (e != first);
    }
    *out = x;
    return count;
}

// Clips one region to the pitch rectangle, one side after another. A side that every node
// already lies within changes nothing: its walk is skipped but counted, as clipRegion would
// count it. The extent taken before the first clip still bounds the region after any clip
// (the new corners lie on its old edges), so it serves for every side.
bool clipToPitch(RegionDiagram* d, int site, int* visits) {
    Extent x;
    int edges = cycleExtent(d, site, &x);
    if (edges == 0) return false;
    const auto skip = [&] {
        *visits += edges;
        return *visits <= kMaxClipVisits;
    };
    return (x.xMin >= d->xMin ? skip() : clipRegion<0, -1>(d, site, d->xMin, visits, &edges)) &&
           (x.xMax <= d->xMax ? skip() : clipRegion<0, 1>(d, site, d->xMax, visits, &edges)) &&
           (x.zMin >= d->zMin ? skip() : clipRegion<1, -1>(d, site, d->zMin, visits, &edges)) &&
           (x.zMax <= d->zMax ? skip() : clipRegion<1, 1>(d, site, d->zMax, visits, &edges));
}

} // namespace region_diagram_detail

namespace AI {

using namespace region_diagram_detail;

bool REGION_createPools(RegionDiagram* d, int nodeCapacity, int edgeCapacity, int siteCapacity) {
    std::memset(d, 0, sizeof(*d));
    d->state = REGION_STATE_FAILED;
    d->freeHead = d->freeTail = NONE;
    if (nodeCapacity < 1 || nodeCapacity > 254 || edgeCapacity < 1 || edgeCapacity > 254 ||
        siteCapacity < 1 || siteCapacity > 254)
        return false;
    d->nodes = static_cast<RegionNode*>(
        MEM_allocquiet("AI::voronoi", nodeCapacity * int(sizeof(RegionNode)), MEM_defaultmemtype));
    d->edges = static_cast<RegionEdge*>(
        MEM_allocquiet("AI::voronoi", edgeCapacity * int(sizeof(RegionEdge)), MEM_defaultmemtype));
    d->sites = static_cast<RegionSite*>(
        MEM_allocquiet("AI::voronoi", siteCapacity * int(sizeof(RegionSite)), MEM_defaultmemtype));
    if (!d->nodes || !d->edges || !d->sites) {
        REGION_freeDiagramPools(d);
        return false;
    }
    std::memset(d->nodes, 0, nodeCapacity * sizeof(RegionNode));
    std::memset(d->edges, 0, edgeCapacity * sizeof(RegionEdge));
    std::memset(d->sites, 0, siteCapacity * sizeof(RegionSite));
    d->nodeCapacity = static_cast<uint8_t>(nodeCapacity);
    d->edgeCapacity = static_cast<uint8_t>(edgeCapacity);
    d->siteCapacity = static_cast<uint8_t>(siteCapacity);
    return true;
}

void REGION_freeDiagramPools(RegionDiagram* d) {
    if (d->nodes) MEM_free(d->nodes);
    if (d->edges) MEM_free(d->edges);
    if (d->sites) MEM_free(d->sites);
    std::memset(d, 0, sizeof(*d));
    d->state = REGION_STATE_FAILED;
    d->freeHead = d->freeTail = NONE;
}

void REGION_bisector(const RegionSite& a, const RegionSite& b, RegionLine* out) {
    bisector(a, b, out);
}

void REGION_reset(RegionDiagram* d, int width, int length) {
    if (!d->nodes || d->siteCapacity < 4 || d->nodeCapacity < 4 || d->edgeCapacity < 9) {
        d->state = REGION_STATE_FAILED;
        return;
    }
    d->xMax = width * (ONE / 2);
    d->xMin = -d->xMax;
    d->zMax = length * (ONE / 2);
    d->zMin = -d->zMax;
    const int64_t f = width > length ? width : length;
    d->nodeCount = d->edgeCount = d->siteCount = 0;
    std::memcpy(d->sites, kEmptySites.data(), d->siteCapacity * sizeof(RegionSite));
    std::memcpy(d->edges, kFreeEdges.data(), d->edgeCapacity * sizeof(RegionEdge));
    d->edges[d->edgeCapacity - 1].nextFree = NONE;
    d->freeHead = 0;
    d->freeTail = static_cast<uint8_t>(d->edgeCapacity - 1);
    for (int i = 0; i < d->nodeCapacity; ++i)
        d->nodes[i].index = static_cast<uint8_t>(i);

    // Three outer sites around the pitch; their common vertex is the pitch centre.
    const int top = d->siteCapacity - 3, left = d->siteCapacity - 2, right = d->siteCapacity - 1;
    const auto outer = [&](int slot, int64_t x, int64_t z) {
        RegionSite& s = d->sites[slot];
        s.x = static_cast<int16_t>(x);
        s.z = static_cast<int16_t>(z);
        s.real = 0;
        s.spare = 0;
    };
    outer(top, 0, f * 69511 / 32768);
    outer(left, -(f * 120389 / 65536), -(f * 69511 / 65536));
    outer(right, f * 120389 / 65536, -(f * 69511 / 65536));
    d->startSite = static_cast<uint8_t>(top);

    // The vertex of the outer sites and three far nodes on their bisectors, joined by the
    // bisector edges and closed by three far edges, so that every region is a closed cycle.
    const int32_t far = static_cast<int32_t>(5 * f) * ONE;
    const int32_t farZ = toFixed(5.0 * double(f) / std::sqrt(3.0));
    const int centre = newNode(d, 0, 0);
    const int farLeft = newNode(d, -far, farZ);
    const int farBottom = newNode(d, 0, -far);
    const int farRight = newNode(d, far, farZ);
    RegionLine lTopLeft, lLeftRight, lTopRight, lFar{0, 0, 0};
    REGION_bisector(d->sites[top], d->sites[left], &lTopLeft);
    REGION_bisector(d->sites[left], d->sites[right], &lLeftRight);
    REGION_bisector(d->sites[top], d->sites[right], &lTopRight);
    int e[9];
    for (int& i : e)
        i = takeEdge(d);
    // Top: centre -> far right -> far left -> centre.
    setEdge(d, e[0], centre, farRight, top, lTopRight);
    setEdge(d, e[1], farRight, farLeft, top, lFar);
    setEdge(d, e[2], farLeft, centre, top, lTopLeft);
    // Left: centre -> far left -> far bottom -> centre.
    setEdge(d, e[3], centre, farLeft, left, lTopLeft);
    setEdge(d, e[4], farLeft, farBottom, left, lFar);
    setEdge(d, e[5], farBottom, centre, left, lLeftRight);
    // Right: centre -> far bottom -> far right -> centre.
    setEdge(d, e[6], centre, farBottom, right, lLeftRight);
    setEdge(d, e[7], farBottom, farRight, right, lFar);
    setEdge(d, e[8], farRight, centre, right, lTopRight);
    for (int c = 0; c < 3; ++c) {
        link(d, e[3 * c], e[3 * c + 1]);
        link(d, e[3 * c + 1], e[3 * c + 2]);
        link(d, e[3 * c + 2], e[3 * c]);
    }
    const auto pair = [&](int a, int b) {
        d->edges[e[a]].twin = static_cast<uint8_t>(e[b]);
        d->edges[e[b]].twin = static_cast<uint8_t>(e[a]);
    };
    pair(0, 8);
    pair(2, 3);
    pair(5, 6);
    d->sites[top].firstEdge = static_cast<uint8_t>(e[0]);
    d->sites[left].firstEdge = static_cast<uint8_t>(e[3]);
    d->sites[right].firstEdge = static_cast<uint8_t>(e[6]);
    d->state = REGION_STATE_RESET;
}

uint8_t VORONOI_insertSite(RegionDiagram* d, int x, int z, MatchPlayer* owner) {
    if (!d->sites || (d->state != REGION_STATE_RESET && d->state != REGION_STATE_INSERTING))
        return NONE;
    if (d->siteCount + 3 >= d->siteCapacity) {
        failBuild(d);
        return NONE;
    }
    const int index = d->siteCount++;
    RegionSite& s = d->sites[index];
    s.firstEdge = NONE;
    s.real = 1;
    s.x = static_cast<int16_t>(x);
    s.z = static_cast<int16_t>(z);
    const int record = TEAM_recordNumber(owner);
    s.owner = record < 0 ? 0 : uint32_t(record + 1);
    s.nearest = NONE;
    s.spare = 0;
    const int64_t fx = int64_t(x) * ONE, fz = int64_t(z) * ONE;
    if (fx < d->xMin || fx > d->xMax || fz < d->zMin || fz > d->zMax)
        return static_cast<uint8_t>(index);
    const int nearest = findNearest(d, x, z);
    if (nearest < 0) {
        d->state = REGION_STATE_FAILED;
        return NONE;
    }
    s.nearest = static_cast<uint8_t>(nearest);
    const RegionSite& n = d->sites[nearest];
    if (std::abs(int(n.x) - x) <= 2 && std::abs(int(n.z) - z) <= 2)
        return static_cast<uint8_t>(index);
    if (!insertRegion(d, index)) {
        failBuild(d);
        return NONE;
    }
    d->state = REGION_STATE_INSERTING;
    return static_cast<uint8_t>(index);
}

bool REGION_advance(RegionDiagram* d) {
    if (d->state == REGION_STATE_READY) return false;
    if (d->state != REGION_STATE_INSERTING) {
        d->state = REGION_STATE_FAILED;
        return false;
    }
    int visits = 0;
    for (int s = 0; s < d->siteCount; ++s) {
        if (d->sites[s].firstEdge == NONE) continue;
        if (!clipToPitch(d, s, &visits)) return fail(d);
    }
    d->state = REGION_STATE_READY;
    return true;
}

bool REGION_copy(const RegionDiagram* src, RegionDiagram* dst) {
    if (!src->sites || !dst->sites || dst->nodeCapacity < src->nodeCapacity ||
        dst->edgeCapacity < src->edgeCapacity || dst->siteCapacity < src->siteCapacity) {
        if (dst->sites) dst->state = REGION_STATE_FAILED;
        return false;
    }
    std::memcpy(dst->nodes, src->nodes, src->nodeCapacity * sizeof(RegionNode));
    for (int i = src->nodeCapacity; i < dst->nodeCapacity; ++i)
        dst->nodes[i].index = static_cast<uint8_t>(i);
    std::memcpy(dst->edges, src->edges, src->edgeCapacity * sizeof(RegionEdge));
    const int shift = dst->siteCapacity - src->siteCapacity;
    const int outerFirst = src->siteCapacity - 3;
    std::memcpy(dst->sites, src->sites, src->siteCount * sizeof(RegionSite));
    std::memcpy(dst->sites + src->siteCount, kEmptySites.data(),
                (dst->siteCapacity - src->siteCount) * sizeof(RegionSite));
    for (int k = 0; k < 3; ++k)
        dst->sites[dst->siteCapacity - 3 + k] = src->sites[outerFirst + k];
    // Between pools of one size the outer sites keep their slots.
    if (shift != 0) {
        for (int i = 0; i < src->edgeCapacity; ++i) {
            RegionEdge& e = dst->edges[i];
            if (e.site >= outerFirst && e.site < src->siteCapacity)
                e.site = static_cast<uint8_t>(e.site + shift);
        }
        for (int s = 0; s < src->siteCount; ++s)
            if (dst->sites[s].nearest >= outerFirst && dst->sites[s].nearest != NONE)
                dst->sites[s].nearest = static_cast<uint8_t>(dst->sites[s].nearest + shift);
    }
    dst->nodeCount = src->nodeCount;
    dst->edgeCount = src->edgeCount;
    dst->siteCount = src->siteCount;
    dst->state = src->state;
    dst->startSite = src->startSite >= outerFirst && src->startSite != NONE
                         ? static_cast<uint8_t>(src->startSite + shift)
                         : src->startSite;
    dst->xMax = src->xMax;
    dst->xMin = src->xMin;
    dst->zMax = src->zMax;
    dst->zMin = src->zMin;
    // The free list in the source's order, continued by the destination's extra edges. Its links
    // came over with the edges (every edge taken has none, every free one both), so the ends
    // are all that is left to set.
    dst->freeHead = src->freeHead;
    dst->freeTail = src->freeTail;
    if (dst->edgeCapacity > src->edgeCapacity) {
        // The extra edges join the list's end in order: linked among themselves as a reset
        // links them, the first after the old end.
        const int first = src->edgeCapacity, last = dst->edgeCapacity - 1;
        std::memcpy(&dst->edges[first], &kFreeEdges[first],
                    (last + 1 - first) * sizeof(RegionEdge));
        dst->edges[first].prevFree = dst->freeTail;
        dst->edges[last].nextFree = NONE;
        if (dst->freeTail == NONE)
            dst->freeHead = static_cast<uint8_t>(first);
        else
            dst->edges[dst->freeTail].nextFree = static_cast<uint8_t>(first);
        dst->freeTail = static_cast<uint8_t>(last);
    }
    return true;
}

MatchPlayer* REGION_siteOwner(const RegionDiagram* d, uint8_t site) {
    if (!d->sites || site >= d->siteCapacity) return nullptr;
    const uint32_t owner = d->sites[site].owner;
    if (owner == 0 || owner > 2 * TEAM_MAX_PLAYERS) return nullptr;
    return TEAM_record(int(owner - 1) / TEAM_MAX_PLAYERS, int(owner - 1) % TEAM_MAX_PLAYERS);
}

} // namespace AI
