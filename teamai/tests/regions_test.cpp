// Regions of control: diagrams against a brute-force nearest-site search, failed builds and
// their answers, copies, lane triangles, the per-step rebuild schedule and the player queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
#include <random>
#include <vector>

#include "platform/mem/mem.h"
#include "teamai/pass/regions.h"
#include "team_fixture.h"

namespace {

constexpr int kWidth = 3570, kLength = 5512;

// The diagram pools come from the memory manager.
class RegionDiagram : public ::testing::Test {
  protected:
    void SetUp() override {
        team_test::releaseTestMemory();
        ASSERT_GT(MEM_initmalloc(4 << 20), 0);
    }
    void TearDown() override { team_test::releaseTestMemory(); }
};

struct Site {
    int x, z;
};

class Diagram {
  public:
    Diagram(int nodes, int edges, int sites) {
        EXPECT_TRUE(AI::REGION_createPools(&d, nodes, edges, sites));
    }
    ~Diagram() { AI::REGION_freeDiagramPools(&d); }
    AI::RegionDiagram d{};
};

// The site nearest the point among the sites that got a region and the three outer sites; 255
// when an outer site is nearest. ambiguous is set when the two nearest are almost level.
uint8_t bruteNearest(const AI::RegionDiagram& d, int px, int pz, bool* ambiguous) {
    int64_t best = INT64_MAX, second = INT64_MAX;
    int bestSite = -1;
    auto consider = [&](int s) {
        const int64_t dx = d.sites[s].x - px, dz = d.sites[s].z - pz;
        const int64_t dist = dx * dx + dz * dz;
        if (dist < best) {
            second = best;
            best = dist;
            bestSite = s;
        } else if (dist < second) {
            second = dist;
        }
    };
    for (int s = 0; s < d.siteCount; ++s)
        if (d.sites[s].firstEdge != AI::REGION_NONE) consider(s);
    for (int s = d.siteCapacity - 3; s < d.siteCapacity; ++s)
        consider(s);
    // Node coordinates are whole units: points within a few units of a boundary are skipped.
    const double gap = std::sqrt(double(second)) - std::sqrt(double(best));
    *ambiguous = gap < 4.0;
    return bestSite >= d.siteCapacity - 3 ? AI::REGION_NONE : uint8_t(bestSite);
}

// Builds a diagram of the sites and compares every grid point's owner with the brute force.
void checkAgainstBruteForce(const std::vector<Site>& sites, int nodes = 110, int edges = 125,
                            int capacity = 14) {
    Diagram g(nodes, edges, capacity);
    AI::REGION_reset(&g.d, kWidth, kLength);
    for (const Site& s : sites)
        ASSERT_NE(AI::VORONOI_insertSite(&g.d, s.x, s.z, nullptr), AI::REGION_NONE);
    ASSERT_TRUE(AI::REGION_advance(&g.d));
    ASSERT_EQ(g.d.state, AI::REGION_STATE_READY);
    int compared = 0;
    for (int z = -kLength / 2; z <= kLength / 2; z += 61) {
        for (int x = -kWidth / 2; x <= kWidth / 2; x += 53) {
            bool ambiguous = false;
            const uint8_t expected = bruteNearest(g.d, x, z, &ambiguous);
            if (ambiguous) continue;
            ++compared;
            ASSERT_EQ(AI::SPACE_findRegionAt(Vector3{float(x), 0, float(z)}, &g.d), expected)
                << "point " << x << "," << z;
        }
    }
    EXPECT_GT(compared, 1000);
    // The regions tile the pitch: their areas add up to the pitch (whole-unit corners).
    float total = 0.0f;
    for (int s = 0; s < g.d.siteCount; ++s)
        if (g.d.sites[s].firstEdge != AI::REGION_NONE) total += AI::SPACE_getRegionArea(&g.d, s);
    bool outerOnPitch = false;
    for (int z = -kLength / 2; z <= kLength / 2 && !outerOnPitch; z += 61)
        for (int x = -kWidth / 2; x <= kWidth / 2 && !outerOnPitch; x += 53) {
            bool ambiguous = false;
            outerOnPitch = bruteNearest(g.d, x, z, &ambiguous) == AI::REGION_NONE && !ambiguous;
        }
    if (!outerOnPitch) {
        EXPECT_NEAR(total, float(kWidth) * kLength, kWidth * 20.0f);
    }
}

TEST_F(RegionDiagram, RandomSitesMatchTheNearestSite) {
    std::mt19937 rng(77);
    std::uniform_int_distribution<int> xs(-kWidth / 2, kWidth / 2), zs(-kLength / 2, kLength / 2);
    for (int round = 0; round < 40; ++round) {
        std::vector<Site> sites;
        for (int i = 0; i < 11; ++i)
            sites.push_back({xs(rng), zs(rng)});
        SCOPED_TRACE(round);
        checkAgainstBruteForce(sites);
    }
    for (int round = 0; round < 15; ++round) {
        std::vector<Site> sites;
        for (int i = 0; i < 22; ++i)
            sites.push_back({xs(rng), zs(rng)});
        SCOPED_TRACE(round);
        checkAgainstBruteForce(sites, 200, 250, 25);
    }
}

TEST_F(RegionDiagram, DegenerateSites) {
    struct Case {
        const char* name;
        std::vector<Site> sites;
    };
    std::vector<Case> cases = {
        {"single centre", {{0, 0}}},
        {"single corner", {{kWidth / 2, kLength / 2}}},
        {"collinear along z", {{0, -2000}, {0, -1000}, {0, 0}, {0, 1000}, {0, 2000}}},
        {"collinear along x", {{-1500, 100}, {-500, 100}, {500, 100}, {1500, 100}}},
        {"collinear diagonal", {{-900, -1400}, {-300, -467}, {300, 467}, {900, 1400}}},
        {"square (cocircular)", {{-500, -500}, {500, -500}, {500, 500}, {-500, 500}}},
        {"on the touch line", {{kWidth / 2, 0}, {-kWidth / 2, 0}, {0, kLength / 2}}},
        {"coincident", {{100, 100}, {100, 100}, {101, 102}, {-700, 900}}},
        {"off the pitch", {{kWidth, 0}, {0, 0}, {0, -kLength}, {300, 1000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        checkAgainstBruteForce(c.sites);
    }
}

TEST_F(RegionDiagram, SitesWithoutRegions) {
    Diagram g(110, 125, 14);
    AI::REGION_reset(&g.d, kWidth, kLength);
    EXPECT_EQ(AI::VORONOI_insertSite(&g.d, 0, 0, nullptr), 0);
    // Two units away in x and z: recorded, no region.
    EXPECT_EQ(AI::VORONOI_insertSite(&g.d, 2, -2, nullptr), 1);
    // Off the pitch: recorded, no region.
    EXPECT_EQ(AI::VORONOI_insertSite(&g.d, kWidth, 0, nullptr), 2);
    EXPECT_EQ(AI::VORONOI_insertSite(&g.d, 3, 0, nullptr), 3);
    ASSERT_TRUE(AI::REGION_advance(&g.d));
    EXPECT_EQ(g.d.siteCount, 4);
    EXPECT_NE(g.d.sites[0].firstEdge, AI::REGION_NONE);
    EXPECT_EQ(g.d.sites[1].firstEdge, AI::REGION_NONE);
    EXPECT_EQ(g.d.sites[2].firstEdge, AI::REGION_NONE);
    EXPECT_NE(g.d.sites[3].firstEdge, AI::REGION_NONE);
    EXPECT_FALSE(AI::SPACE_isInRegion(Vector3{2, 0, -2}, &g.d, 1));
    EXPECT_EQ(AI::SPACE_getRegionArea(&g.d, 1), 0.0f);
    // A second finalize changes nothing.
    EXPECT_FALSE(AI::REGION_advance(&g.d));
    EXPECT_EQ(g.d.state, AI::REGION_STATE_READY);
}

// What every query answers for a diagram that is not ready.
void expectNoAnswers(const AI::RegionDiagram& d) {
    const Vector3 centre{0, 0, 0};
    EXPECT_EQ(AI::SPACE_findRegionAt(centre, &d), AI::REGION_NONE);
    EXPECT_FALSE(AI::SPACE_isInRegion(centre, &d, 0));
    EXPECT_EQ(AI::SPACE_getRegionArea(&d, 0), 0.0f);
    EXPECT_EQ(AI::SPACE_getRegionArea(&d, AI::REGION_NONE), -1.0f);
    Vector3 c{};
    EXPECT_FALSE(AI::SPACE_getRegionCentroid(&d, 0, &c));
    AI::RegionIterator it;
    EXPECT_EQ(AI::SPACE_iterBegin(&it, &d, 0), AI::REGION_NONE);
    EXPECT_TRUE(it.done);
}

TEST_F(RegionDiagram, FailedBuildsAnswerNone) {
    {
        SCOPED_TRACE("reset only");
        Diagram g(110, 125, 14);
        AI::REGION_reset(&g.d, kWidth, kLength);
        expectNoAnswers(g.d);
        EXPECT_FALSE(AI::REGION_advance(&g.d));
        EXPECT_EQ(g.d.state, AI::REGION_STATE_FAILED);
        expectNoAnswers(g.d);
    }
    {
        SCOPED_TRACE("every site off the pitch");
        Diagram g(110, 125, 14);
        AI::REGION_reset(&g.d, kWidth, kLength);
        AI::VORONOI_insertSite(&g.d, 4000, 0, nullptr);
        AI::VORONOI_insertSite(&g.d, 0, -6000, nullptr);
        EXPECT_EQ(g.d.state, AI::REGION_STATE_RESET);
        EXPECT_FALSE(AI::REGION_advance(&g.d));
        expectNoAnswers(g.d);
    }
    {
        // A node pool too small for the build fails it rather than writing past the pool.
        SCOPED_TRACE("node pool exhausted");
        Diagram g(12, 125, 14);
        AI::REGION_reset(&g.d, kWidth, kLength);
        uint8_t last = 0;
        for (int i = 0; i < 11 && last != AI::REGION_NONE; ++i)
            last = AI::VORONOI_insertSite(&g.d, -1500 + 300 * i, -2500 + 500 * i, nullptr);
        EXPECT_EQ(last, AI::REGION_NONE);
        EXPECT_EQ(g.d.state, AI::REGION_STATE_FAILED);
        EXPECT_LE(g.d.nodeCount, g.d.nodeCapacity);
        EXPECT_EQ(AI::VORONOI_insertSite(&g.d, 0, 0, nullptr), AI::REGION_NONE);
        EXPECT_FALSE(AI::REGION_advance(&g.d));
        expectNoAnswers(g.d);
    }
    {
        SCOPED_TRACE("edge pool exhausted");
        Diagram g(110, 16, 14);
        AI::REGION_reset(&g.d, kWidth, kLength);
        uint8_t last = 0;
        for (int i = 0; i < 11 && last != AI::REGION_NONE; ++i)
            last = AI::VORONOI_insertSite(&g.d, -1500 + 300 * i, 2500 - 500 * i, nullptr);
        EXPECT_EQ(last, AI::REGION_NONE);
        expectNoAnswers(g.d);
    }
    {
        SCOPED_TRACE("more sites than slots");
        Diagram g(110, 125, 5);
        AI::REGION_reset(&g.d, kWidth, kLength);
        EXPECT_EQ(AI::VORONOI_insertSite(&g.d, 0, 0, nullptr), 0);
        EXPECT_EQ(AI::VORONOI_insertSite(&g.d, 500, 0, nullptr), 1);
        EXPECT_EQ(AI::VORONOI_insertSite(&g.d, -500, 0, nullptr), AI::REGION_NONE);
        expectNoAnswers(g.d);
    }
    {
        // After a failure the next reset builds normally.
        Diagram g(20, 125, 14);
        AI::REGION_reset(&g.d, kWidth, kLength);
        for (int i = 0; i < 11; ++i)
            AI::VORONOI_insertSite(&g.d, -1500 + 300 * i, -2500 + 500 * i, nullptr);
        AI::REGION_reset(&g.d, kWidth, kLength);
        EXPECT_EQ(AI::VORONOI_insertSite(&g.d, 0, 0, nullptr), 0);
        EXPECT_TRUE(AI::REGION_advance(&g.d));
        EXPECT_EQ(AI::SPACE_findRegionAt(Vector3{100, 0, 100}, &g.d), 0);
    }
}

TEST_F(RegionDiagram, CopyThenInsertEqualsOneBuild) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> xs(-kWidth / 2, kWidth / 2), zs(-kLength / 2, kLength / 2);
    std::vector<Site> a, b;
    for (int i = 0; i < 10; ++i)
        a.push_back({xs(rng), zs(rng)});
    for (int i = 0; i < 10; ++i)
        b.push_back({xs(rng), zs(rng)});
    Diagram small(110, 125, 14), copy(200, 250, 25), whole(200, 250, 25);
    AI::REGION_reset(&small.d, kWidth, kLength);
    AI::REGION_reset(&whole.d, kWidth, kLength);
    for (const Site& s : a) {
        AI::VORONOI_insertSite(&small.d, s.x, s.z, nullptr);
        AI::VORONOI_insertSite(&whole.d, s.x, s.z, nullptr);
    }
    AI::REGION_reset(&copy.d, kWidth, kLength);
    AI::REGION_copy(&small.d, &copy.d);
    for (const Site& s : b) {
        AI::VORONOI_insertSite(&copy.d, s.x, s.z, nullptr);
        AI::VORONOI_insertSite(&whole.d, s.x, s.z, nullptr);
    }
    ASSERT_TRUE(AI::REGION_advance(&copy.d));
    ASSERT_TRUE(AI::REGION_advance(&whole.d));
    for (int z = -kLength / 2; z <= kLength / 2; z += 97)
        for (int x = -kWidth / 2; x <= kWidth / 2; x += 89) {
            const Vector3 p{float(x), 0, float(z)};
            ASSERT_EQ(AI::SPACE_findRegionAt(p, &copy.d), AI::SPACE_findRegionAt(p, &whole.d))
                << x << "," << z;
        }
}

// The free edges in list order, checked as the list is walked: no edge past the pool, none twice,
// and the walk ends at the tail.
std::vector<int> freeList(const AI::RegionDiagram& d) {
    std::vector<int> order;
    std::vector<bool> seen(d.edgeCapacity, false);
    int last = AI::REGION_NONE;
    for (int e = d.freeHead; e != AI::REGION_NONE; e = d.edges[e].nextFree) {
        EXPECT_LT(e, d.edgeCapacity);
        if (e >= d.edgeCapacity || seen[e]) {
            ADD_FAILURE() << "free list runs past the pool or loops at " << e;
            break;
        }
        seen[e] = true;
        order.push_back(e);
        last = e;
    }
    EXPECT_EQ(last, d.freeTail);
    return order;
}

TEST_F(RegionDiagram, ResetAndCopyLeaveEveryFreeEdgeOnTheList) {
    // Resets of every pool size a diagram may have, after a build had used the pools; then
    // copies into larger pools, whose extra edges follow the source's free list in order.
    std::mt19937 rng(9);
    std::uniform_int_distribution<int> xs(-kWidth / 2, kWidth / 2), zs(-kLength / 2, kLength / 2);
    const int sizes[][3] = {{110, 125, 14}, {200, 250, 25}, {254, 254, 254}, {40, 60, 8}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(size[1]);
        Diagram g(size[0], size[1], size[2]);
        for (int pass = 0; pass < 2; ++pass) {
            AI::REGION_reset(&g.d, kWidth, kLength);
            // The reset's own nine edges are taken in order from the front.
            std::vector<int> expected;
            for (int e = 9; e < size[1]; ++e)
                expected.push_back(e);
            EXPECT_EQ(freeList(g.d), expected);
            for (int s = 0; s < g.d.siteCapacity; ++s) {
                const bool outer = s >= g.d.siteCapacity - 3;
                const AI::RegionSite& site = g.d.sites[s];
                EXPECT_EQ(site.firstEdge == AI::REGION_NONE, !outer) << s;
                EXPECT_EQ(site.real, 0) << s;
                EXPECT_EQ(site.spare, outer ? 0 : AI::REGION_NONE) << s;
                EXPECT_TRUE(outer ||
                            (site.x == 0 && site.z == 0 && site.nearest == AI::REGION_NONE))
                    << s;
            }
            for (int i = 0; i < 6; ++i)
                AI::VORONOI_insertSite(&g.d, xs(rng), zs(rng), nullptr);
        }
        const std::vector<int> before = freeList(g.d);
        Diagram bigger(254, 254, 254);
        ASSERT_TRUE(AI::REGION_copy(&g.d, &bigger.d));
        std::vector<int> expected = before;
        for (int e = size[1]; e < 254; ++e)
            expected.push_back(e);
        EXPECT_EQ(freeList(bigger.d), expected);
        // The copy goes on building as the source would (within the source's slots).
        for (int i = 0; i < 4; ++i) {
            const int x = xs(rng), z = zs(rng);
            EXPECT_EQ(AI::VORONOI_insertSite(&bigger.d, x, z, nullptr),
                      AI::VORONOI_insertSite(&g.d, x, z, nullptr));
        }
    }
}

TEST_F(RegionDiagram, AreaCentroidAndWalk) {
    Diagram g(110, 125, 14);
    AI::REGION_reset(&g.d, kWidth, kLength);
    // Two sites split the pitch along z = 0.
    AI::VORONOI_insertSite(&g.d, 0, -1000, nullptr);
    AI::VORONOI_insertSite(&g.d, 0, 1000, nullptr);
    ASSERT_TRUE(AI::REGION_advance(&g.d));
    EXPECT_NEAR(AI::SPACE_getRegionArea(&g.d, 0), kWidth * kLength / 2.0f, 50.0f);
    Vector3 c{};
    ASSERT_TRUE(AI::SPACE_getRegionCentroid(&g.d, 1, &c));
    EXPECT_NEAR(c.x, 0.0f, 2.0f);
    EXPECT_NEAR(c.z, kLength / 4.0f, 2.0f);
    AI::RegionIterator it;
    int edges = 0;
    for (uint8_t e = AI::SPACE_iterBegin(&it, &g.d, 0); e != AI::REGION_NONE;
         e = AI::SPACE_iterNext(&it))
        ++edges;
    EXPECT_EQ(edges, 4);
    EXPECT_TRUE(it.done);
}

TEST_F(RegionDiagram, LaneTriangle) {
    Diagram g(3, 3, 1);
    AI::SPACE_buildLaneTriangle(&g.d, Vector3{0, 0, 0}, Vector3{0, 0, 1000}, 8.0f);
    ASSERT_EQ(g.d.state, AI::REGION_STATE_READY);
    EXPECT_TRUE(AI::SPACE_isInRegion(Vector3{0, 0, 900}, &g.d, 0));
    EXPECT_TRUE(AI::SPACE_isInRegion(Vector3{400, 0, 500}, &g.d, 0));
    EXPECT_FALSE(AI::SPACE_isInRegion(Vector3{600, 0, 500}, &g.d, 0));
    EXPECT_FALSE(AI::SPACE_isInRegion(Vector3{0, 0, -10}, &g.d, 0));
    EXPECT_NEAR(AI::SPACE_getRegionArea(&g.d, 0), 1000.0f * 1000.0f, 10.0f);
    AI::SPACE_buildLaneTriangle(&g.d, Vector3{0, 0, 0}, Vector3{0, 0, 1000}, 0.0f);
    EXPECT_EQ(g.d.state, AI::REGION_STATE_FAILED);
    EXPECT_EQ(g.d.siteCount, 0);
    AI::SPACE_buildLaneTriangle(&g.d, Vector3{5, 0, 5}, Vector3{5, 0, 5}, 8.0f);
    EXPECT_EQ(g.d.state, AI::REGION_STATE_FAILED);
}

// The match's diagram set over the fixture's two teams.
class RegionSetTest : public team_test::TeamTest {
  protected:
    void SetUp() override {
        TeamTest::SetUp();
        team_test::releaseTestMemory();
        ASSERT_GT(MEM_initmalloc(4 << 20), 0);
        AI::InitRegionPools();
    }
    void TearDown() override {
        AI::REGION_freePools();
        team_test::releaseTestMemory();
        TeamTest::TearDown();
    }
    void place(int side, int i, float x, float z) {
        player(side, i)->body.position = Vector3{x, 0, z};
    }
    // Every player of both rosters (on the pitch or not) a random step, kept on the pitch.
    void jostle(std::mt19937& rng, float reach) {
        std::uniform_real_distribution<float> d(-reach, reach);
        for (int side = 0; side < 2; ++side)
            for (int i = 0; i < 11; ++i) {
                Vector3& p = team(side).players[i]->body.position;
                p.x = std::clamp(p.x + d(rng), -1700.0f, 1700.0f);
                p.z = std::clamp(p.z + d(rng), -2700.0f, 2700.0f);
            }
    }
};

TEST_F(RegionSetTest, InitMarksEveryDiagramNotBuilt) {
    for (int i = 0; i < AI::REGION_LANE_0; ++i)
        EXPECT_EQ(AI::REGION_getDiagram(i)->state, AI::REGION_STATE_FAILED) << i;
    EXPECT_EQ(AI::SPACE_getRegionOwnerAt(Vector3{0, 0, 0}, 2), nullptr);
    // The controlling opponent falls back to the nearest opponent.
    place(1, 3, 10, 10);
    place(0, 5, 0, 0);
    for (int i = 0; i < 11; ++i)
        if (i != 3) place(1, i, -1500, 2000 + 10 * i);
    EXPECT_EQ(AI::SPACE_findControllingOpponent(player(0, 5)), player(1, 3));
}

TEST_F(RegionSetTest, ScheduleFollowsSteps) {
    // The first tracked step does the requested full rebuild, then one group per step.
    struct Step {
        int phase;
        int side0, side1, combined;
    };
    const Step steps[] = {
        {9, 1, 1, 1},                // full rebuild (requested at start)
        {9, 1, 1, 2},                // k = 2: combined
        {9, 2, 1, 2},                // k = 3: side 0
        {9, 2, 2, 2},                // k = 4: side 1
        {7, 2, 2, 2},                // phase 7: nothing, full rebuild requested
        {12, 2, 2, 2}, {1, 3, 3, 3}, // the requested full rebuild
        {1, 4, 3, 3},                // k = 6: side 0
    };
    int k = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(k++);
        AI::REGION_stepUpdate(s.phase);
        EXPECT_EQ(AI::REGION_rebuildCount(0), s.side0);
        EXPECT_EQ(AI::REGION_rebuildCount(1), s.side1);
        EXPECT_EQ(AI::REGION_rebuildCount(2), s.combined);
    }
    EXPECT_EQ(AI::REGION_stepCount(), 6);
}

TEST_F(RegionSetTest, SameStepsGiveSameRegions) {
    // Two runs over the same moves agree step by step: the schedule depends on steps alone.
    auto run = [&](std::vector<int>* owners) {
        AI::InitRegionPools();
        std::mt19937 rng(3);
        for (int step = 0; step < 30; ++step) {
            jostle(rng, 30.0f);
            AI::REGION_stepUpdate(9);
            for (int z = -2500; z <= 2500; z += 500)
                owners->push_back(AI::REGION_siteIndexOf(
                    AI::SPACE_getRegionOwnerAt(Vector3{float(z) / 2, 0, float(z)}, 2), 5));
        }
    };
    std::vector<Vector3> start;
    for (int side = 0; side < 2; ++side)
        for (int i = 0; i < 11; ++i)
            start.push_back(player(side, i)->body.position);
    std::vector<int> first, second;
    run(&first);
    for (int side = 0, k = 0; side < 2; ++side)
        for (int i = 0; i < 11; ++i)
            player(side, i)->body.position = start[k++];
    run(&second);
    EXPECT_EQ(first, second);
}

TEST_F(RegionSetTest, GroupsAndPlayerQueries) {
    // Side 0 (attacking +z) in a line across its half; side 1 mirrored.
    for (int i = 0; i < 11; ++i) {
        place(0, i, -1500.0f + 300.0f * i, i == 0 ? -2600.0f : -600.0f);
        place(1, i, -1500.0f + 300.0f * i, i == 0 ? 2600.0f : 600.0f);
    }
    AI::REGION_rebuildGroups();
    for (int d = 0; d < AI::REGION_LANE_0; ++d)
        EXPECT_EQ(AI::REGION_getDiagram(d)->state,
                  d == AI::REGION_SIDE0_SEED ? AI::REGION_STATE_INSERTING : AI::REGION_STATE_READY)
            << d;
    AI::MatchPlayer* keeper0 = AI::REGION_sideKeeper(0);
    ASSERT_EQ(keeper0, player(0, 0));
    // The keeper is in the all diagrams only.
    EXPECT_EQ(AI::REGION_siteIndexOf(keeper0, AI::REGION_SIDE0_OUTFIELD), AI::REGION_NONE);
    EXPECT_NE(AI::REGION_siteIndexOf(keeper0, AI::REGION_SIDE0_ALL), AI::REGION_NONE);
    EXPECT_EQ(AI::SPACE_getRegionOwnerAt(Vector3{-1500, 0, -2500}, 0), keeper0);
    EXPECT_EQ(AI::SPACE_getRegionOwnerAt(Vector3{-1500, 0, -2500}, 5), keeper0);
    EXPECT_EQ(AI::SPACE_getRegionOwnerAt(Vector3{-1490, 0, 610}, 5), player(1, 1));
    EXPECT_EQ(AI::SPACE_getRegionOwnerAt(Vector3{-1490, 0, 610}, 1), player(1, 1));
    // Every site index of diagram 5 names its player.
    for (int side = 0; side < 2; ++side)
        for (int i = 0; i < 11; ++i) {
            const int s = AI::REGION_siteIndexOf(player(side, i), AI::REGION_ALL_PLAYERS);
            ASSERT_NE(s, AI::REGION_NONE);
            EXPECT_EQ(AI::REGION_siteOwner(AI::REGION_getDiagram(5), uint8_t(s)), player(side, i));
        }
    // A side-0 player standing among side 1 is in an opponent's region.
    place(0, 6, 310, 650);
    EXPECT_EQ(AI::SPACE_findControllingOpponent(player(0, 6)), player(1, 6));
    // Corners of player (0, 5) in diagram 5: his region reaches z = 0 (between the lines).
    Vector3 corner{};
    AI::SPACE_getMostAdvancedRegionCorner(&corner, player(0, 5));
    EXPECT_NEAR(corner.z, 0.0f, 1.5f);
    EXPECT_LE(std::fabs(corner.x), 150.0f);
    AI::SPACE_getRegionCornerNearestGoal(&corner, player(0, 10));
    EXPECT_NEAR(corner.z, 0.0f, 1.5f);
    EXPECT_NEAR(corner.x, 1350.0f, 1.5f);
}

// Every site that a player holds in the six built diagrams stands where he stands now, and every
// player who belongs in a diagram holds a site there.
void expectSitesWherePlayersStand(const char* what) {
    SCOPED_TRACE(what);
    const int diagrams[] = {AI::REGION_SIDE0_OUTFIELD, AI::REGION_SIDE1_OUTFIELD,
                            AI::REGION_SIDE0_ALL,      AI::REGION_SIDE1_ALL,
                            AI::REGION_BOTH_OUTFIELD,  AI::REGION_ALL_PLAYERS};
    for (int id : diagrams) {
        const AI::RegionDiagram* d = AI::REGION_getDiagram(id);
        ASSERT_EQ(d->state, AI::REGION_STATE_READY) << id;
        for (int side = 0; side < 2; ++side)
            for (int i = 0; i < 11; ++i) {
                AI::MatchPlayer* p = AI::TEAM_playerAt(side, i);
                const bool keeper = p == AI::REGION_sideKeeper(side);
                const bool ofSide = id == side || id == 2 + side;
                const bool outfield = id <= AI::REGION_SIDE1_OUTFIELD || id == 4;
                const bool belongs = (ofSide || id >= 4) && !(keeper && outfield);
                const int s = AI::REGION_siteIndexOf(p, id);
                if (!belongs) continue;
                ASSERT_NE(s, AI::REGION_NONE) << id << " " << side << "/" << i;
                EXPECT_EQ(AI::REGION_siteOwner(d, uint8_t(s)), p) << id << " " << side << "/" << i;
                EXPECT_EQ(d->sites[s].x, int(p->body.position.x)) << id << " " << side << "/" << i;
                EXPECT_EQ(d->sites[s].z, int(p->body.position.z)) << id << " " << side << "/" << i;
            }
    }
}

TEST_F(RegionSetTest, RebuildsFollowEveryChangeOfTheirPlayers) {
    // A group whose players all stand where they stood is not built again; any change one
    // whole unit or one role wide must still show in every diagram that holds the player.
    for (int i = 0; i < 11; ++i) {
        place(0, i, -1500.0f + 300.0f * i, i == 0 ? -2600.0f : -600.0f - 40.0f * i);
        place(1, i, -1400.0f + 280.0f * i, i == 0 ? 2600.0f : 650.0f + 30.0f * i);
    }
    const int roles[2] = {player(0, 0)->role, player(0, 9)->role};
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"the first build", [] {}},
        {"nobody moved", [] {}},
        {"a side-1 player a unit across", [&] { player(1, 4)->body.position.x += 1.0f; }},
        {"a side-0 player a unit up", [&] { player(0, 7)->body.position.z += 1.0f; }},
        {"within the same unit", [&] { player(0, 7)->body.position.z += 0.25f; }},
        {"two side-0 players swap places",
         [&] { std::swap(player(0, 2)->body.position, player(0, 3)->body.position); }},
        {"a keeper a unit out", [&] { player(1, 0)->body.position.z -= 1.0f; }},
        {"a new keeper by role",
         [&] {
             player(0, 0)->role = 5;
             player(0, 9)->role = 0;
         }},
    };
    for (const auto& [what, change] : changes) {
        change();
        // Both ways the match builds: all groups at once, and one group a step.
        AI::REGION_rebuildGroups();
        expectSitesWherePlayersStand(what);
        for (int step = 0; step < 3; ++step)
            AI::REGION_stepUpdate(9);
        expectSitesWherePlayersStand(what);
    }
    player(0, 0)->role = roles[0];
    player(0, 9)->role = roles[1];
}

// The nodes and edges a diagram's build wrote, as bytes.
std::vector<uint8_t> builtBytes(const AI::RegionDiagram* d) {
    std::vector<uint8_t> out;
    const auto add = [&](const void* p, size_t n) {
        out.insert(out.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    };
    add(&d->state, 1);
    add(&d->siteCount, 1);
    add(d->nodes, d->nodeCount * sizeof(AI::RegionNode));
    add(d->edges, d->edgeCount * sizeof(AI::RegionEdge));
    add(d->sites, d->siteCount * sizeof(AI::RegionSite));
    return out;
}

TEST_F(RegionSetTest, DiagramsAreTheSameWhenEverAskedFor) {
    // Builds are put off (side 0's group and the combined group whole, the other diagrams' clip)
    // until a diagram or a site index is asked for: what the asker gets, and what later builds
    // copy, must not depend on when anybody asked.
    const int diagrams = AI::REGION_SIDE0_SEED + 1;
    // Every player of the roster, on it or not.
    const auto at = [&](int side, int i) { return team(side).players[i]; };
    AI::MatchPlayer* const roster[2][11] = {
        {at(0, 0), at(0, 1), at(0, 2), at(0, 3), at(0, 4), at(0, 5), at(0, 6), at(0, 7), at(0, 8),
         at(0, 9), at(0, 10)},
        {at(1, 0), at(1, 1), at(1, 2), at(1, 3), at(1, 4), at(1, 5), at(1, 6), at(1, 7), at(1, 8),
         at(1, 9), at(1, 10)}};
    const auto restoreRosters = [&] {
        for (int side = 0; side < 2; ++side) {
            std::copy(roster[side], roster[side] + 11, team(side).players);
            team(side).count = 11;
        }
    };
    // The fewest sites side 1's outfield diagram held on a step its players stood crowded.
    int fewestInCrowd = 11;
    // Long enough for a run that seldom asks to put off more builds than are kept.
    constexpr int kSteps = 450;
    auto run = [&](int askEvery, std::vector<std::vector<uint8_t>>* out) {
        AI::InitRegionPools();
        restoreRosters();
        std::mt19937 rng(21);
        std::uniform_real_distribution<float> across(-1600.0f, 1600.0f), deep(100.0f, 2600.0f);
        // Spread over the halves: players in a line would fail many builds.
        for (int side = 0; side < 2; ++side)
            for (int i = 0; i < 11; ++i)
                at(side, i)->body.position =
                    Vector3{across(rng), 0, side == 0 ? -deep(rng) : deep(rng)};
        for (int step = 0; step < kSteps; ++step) {
            jostle(rng, 25.0f);
            if (step == 12) AI::REGION_requestFullRebuild();
            // Side 0's roster changes order, then a player leaves it (off the end of the
            // roster): his site indices stay as the last build that held him left them.
            if (step == 20) std::swap(team(0).players[2], team(0).players[5]);
            if (step == 22) {
                std::swap(team(0).players[5], team(0).players[10]);
                team(0).count = 10;
            }
            if (step == 25) team(1).count = 10;
            // Players crowded into a few yards for a while, as in a goalmouth scramble: crowds
            // fail many builds (the ones listed every one). A failed side-1 build leaves the
            // combined group fewer of side 1's sites than it was asked for, and a failed seed
            // changes the indices side 1's players get: the site indices must be the ones the
            // builds before left, however seldom anyone asks. Crowds also fill the run-up to the
            // rarest asks, when more builds have been put off than are kept.
            const bool crowd = (step % 75 >= 3 && step % 75 < 12) || step % 225 >= 190;
            if (crowd) {
                // Ten places a crowd, x and z in turn.
                static const int failing[5][20] = {
                    {-137, -984, -145, -989,  -175, -984, -169, -975, -159, -991,
                     -149, -994, -163, -1005, -162, -991, -140, -983, -139, -981},
                    {636, 712, 628, 731, 636, 729, 629, 705, 658, 705,
                     633, 715, 634, 734, 658, 738, 658, 731, 649, 736},
                    {314, 1773, 305, 1759, 326, 1779, 319, 1767, 340, 1777,
                     322, 1747, 321, 1749, 329, 1773, 325, 1752, 342, 1758},
                    {-397, -1051, -369, -1028, -389, -1041, -396, -1041, -370, -1059,
                     -369, -1058, -379, -1030, -402, -1033, -372, -1023, -390, -1060},
                    {827, -1337, 808, -1333, 827, -1328, 814, -1334, 831, -1339,
                     796, -1360, 821, -1348, 814, -1324, 811, -1354, 821, -1342}};
                std::uniform_real_distribution<float> within(0.0f, 40.0f);
                // Side 1 in a listed crowd three steps in four and in a drawn one on the fourth;
                // side 0 in a listed one on some steps.
                for (int side = 0; side < 2; ++side) {
                    const AI::MatchPlayer* keeper = AI::REGION_sideKeeper(side);
                    const bool listed = side == 1 ? step % 4 != 0 : step % 5 < 2;
                    const int* crowdAt = failing[side == 1 ? step / 2 % 3 : 3 + step % 2];
                    for (int i = 0, k = 0; i < team(side).count; ++i) {
                        AI::MatchPlayer* p = at(side, i);
                        if (p == keeper) continue;
                        if (listed)
                            p->body.position =
                                Vector3{float(crowdAt[2 * k]), 0, float(crowdAt[2 * k + 1])};
                        else if (side == 1)
                            p->body.position =
                                Vector3{300.0f + within(rng), 0, 900.0f + within(rng)};
                        ++k;
                    }
                }
            }
            AI::REGION_stepUpdate(9);
            if (crowd && askEvery == 1)
                fewestInCrowd = std::min<int>(
                    fewestInCrowd, AI::REGION_getDiagram(AI::REGION_SIDE1_OUTFIELD)->siteCount);
            if (step % askEvery != askEvery - 1) continue;
            // The site indices first: asking for them alone must bring the builds up to date.
            std::vector<uint8_t> sites;
            for (int side = 0; side < 2; ++side)
                for (int i = 0; i < 11; ++i)
                    for (int id = 0; id < diagrams; ++id)
                        sites.push_back(uint8_t(AI::REGION_siteIndexOf(at(side, i), id)));
            out->push_back(sites);
            for (int id = 0; id < diagrams; ++id)
                out->push_back(builtBytes(AI::REGION_getDiagram(id)));
        }
        EXPECT_EQ(AI::REGION_getDiagram(AI::REGION_SIDE0_OUTFIELD)->state, AI::REGION_STATE_READY);
        EXPECT_EQ(AI::REGION_getDiagram(AI::REGION_SIDE0_SEED)->state, AI::REGION_STATE_INSERTING);
    };
    std::vector<std::vector<uint8_t>> always;
    run(1, &always);
    restoreRosters();
    const int records = diagrams + 1; // the site indices, then each diagram
    ASSERT_EQ(always.size(), size_t(kSteps * records));
    for (const int every : {5, 225}) {
        SCOPED_TRACE(every);
        std::vector<std::vector<uint8_t>> seldom;
        run(every, &seldom);
        restoreRosters();
        ASSERT_EQ(seldom.size(), size_t(kSteps / every * records));
        for (int k = 0; k < kSteps / every; ++k)
            for (int r = 0; r < records; ++r)
                EXPECT_EQ(always[(every * k + every - 1) * records + r], seldom[k * records + r])
                    << "step " << every * k + every - 1 << " record " << r
                    << " (0 the site indices, then diagram r - 1)";
    }
    EXPECT_LT(fewestInCrowd, 10) << "no side-1 build failed in the crowd";
}

TEST_F(RegionSetTest, KeeperFromTheTeamRecordOnlyWithoutRoleZero) {
    for (int i = 0; i < 11; ++i) {
        place(0, i, -1500.0f + 300.0f * i, -600.0f - 50.0f * i);
        place(1, i, -1500.0f + 300.0f * i, 600.0f + 50.0f * i);
    }
    AI::MatchPlayer* roleKeeper = AI::REGION_sideKeeper(0);
    ASSERT_NE(roleKeeper, nullptr);
    EXPECT_EQ(roleKeeper->role, 0);
    const int saved = roleKeeper->role;
    roleKeeper->role = 5;
    team(0).goalkeeper = player(0, 4);
    EXPECT_EQ(AI::REGION_sideKeeper(0), player(0, 4));
    team(0).goalkeeper = nullptr;
    EXPECT_EQ(AI::REGION_sideKeeper(0), nullptr);
    AI::REGION_rebuildGroups();
    EXPECT_EQ(AI::REGION_siteIndexOf(roleKeeper, AI::REGION_SIDE0_OUTFIELD),
              AI::REGION_siteIndexOf(roleKeeper, AI::REGION_SIDE0_ALL));
    roleKeeper->role = saved;
}

} // namespace
