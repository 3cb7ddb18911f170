// The pitch block and its queries, and the stadium collision geometry: its file, the ground
// segments taken from it, and bodies and the ball against goal frames and advertising boards.
#include "match/ball.h"
#include "match/ball_goal.h"
#include "match/environment_collision.h"
#include "match/pitch.h"
#include "platform/file_device.h"
#include "platform/maths.h"
#include "platform/mem/mem.h"
#include "system/asynch_loader.h"
#include "system/data_paths.h"
#include "system/settings_database.h"
#include "tools/lib/coll_writer.h"
#include "tools/lib/data_set.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace pitch_collision_test {

constexpr float W = 3000.0f, L = 5000.0f; // half 1500 x 2500: area line 1636, goal area 2212

class PitchBlockTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(AI::FIELD_init(W, L), AI::FIELD_OK); }
    void TearDown() override { AI::FIELD_reset(); }
};

TEST_F(PitchBlockTest, BlockHoldsTheMarkingsOfThePitchSize) {
    const AI::PitchGeometry& g = AI::FIELD_get();
    EXPECT_EQ(g.overallWidth, W + 2112.0f);
    EXPECT_EQ(g.overallHalfLength, (L + 2592.0f) / 2.0f);
    EXPECT_EQ(g.penaltyAreaLine, 1636.0f);
    EXPECT_EQ(g.goalAreaLine, 2212.0f);
    EXPECT_EQ(g.penaltySpots[0].z, -1924.0f);
    EXPECT_EQ(g.penaltySpots[1].z, 1924.0f);
    EXPECT_EQ(g.touchlinePoints[0].x, 2220.0f);
    EXPECT_EQ(g.touchlinePoints[3].z, 112.0f);
    EXPECT_EQ(g.goalLineZs[0], -2500.0f);
    EXPECT_FLOAT_EQ(g.thirdLineZs[1], L / 6.0f);
    EXPECT_EQ(g.goalCentres[1].z, 2500.0f);
    EXPECT_FLOAT_EQ(g.inverseHalfLength, 1.0f / 2500.0f);
}

TEST_F(PitchBlockTest, AreasCountTheirLinesAsTheQueryDefines) {
    struct Case {
        Vector3 p;
        bool inPenalty, inPenaltyOf0, inPenaltyOf1, inGoal, inGoalOf0, inGoalOf1, onPitch;
    } cases[] = {
        {{0, 0, 0}, false, false, false, false, false, false, true},
        // On a goal line: outside the goal area of the two-ended test, inside the end's own.
        {{0, 0, 2500}, true, false, true, false, false, true, true},
        {{480, 0, 2400}, true, false, true, true, false, true, true},
        {{481, 0, 2400}, true, false, true, false, false, false, true},
        {{0, 0, -2212}, true, true, false, true, true, false, true},
        // |x| exactly 1056: outside for the two-ended test, inside the end's own.
        {{1056, 0, -2000}, false, true, false, false, false, false, true},
        {{-1055, 0, -2000}, true, true, false, false, false, false, true},
        {{0, 0, 1636}, false, false, true, false, false, false, true},
        // Behind the goal line: past the area line but off the pitch.
        {{0, 0, 2600}, true, false, false, false, false, false, false},
        {{1500, 0, -2500}, false, false, false, false, false, false, true},
        {{1501, 0, 0}, false, false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.p.x << ", " << c.p.z);
        EXPECT_EQ(AI::FIELD_isInPenaltyArea(c.p), c.inPenalty);
        EXPECT_EQ(AI::FIELD_isInPenaltyAreaOf(0, c.p), c.inPenaltyOf0);
        EXPECT_EQ(AI::FIELD_isInPenaltyAreaOf(1, c.p), c.inPenaltyOf1);
        EXPECT_EQ(AI::FIELD_isInGoalArea(c.p), c.inGoal);
        EXPECT_EQ(AI::FIELD_isInGoalAreaOf(0, c.p), c.inGoalOf0);
        EXPECT_EQ(AI::FIELD_isInGoalAreaOf(1, c.p), c.inGoalOf1);
        EXPECT_EQ(AI::FIELD_isOnPitch(c.p), c.onPitch);
    }
    EXPECT_FALSE(AI::FIELD_isInGoalArea(nullptr));
}

TEST_F(PitchBlockTest, SpotsTakeTheirSignsFromTheReference) {
    struct Case {
        Vector3 reference, corner, goalKick;
    } cases[] = {
        {{10, 0, 10}, {1462, 0, 2484}, {464, 0, 2244}},
        {{-10, 0, 10}, {-1462, 0, 2484}, {-464, 0, 2244}},
        {{10, 0, -3000}, {1462, 0, -2484}, {464, 0, -2244}},
        {{-1600, 0, -2600}, {-1462, 0, -2484}, {-464, 0, -2244}},
    };
    for (const Case& c : cases) {
        Vector3 corner, kick;
        AI::FIELD_getCornerSpot(c.reference, &corner);
        AI::FIELD_getGoalKickSpot(c.reference, &kick);
        EXPECT_EQ(corner.x, c.corner.x);
        EXPECT_EQ(corner.z, c.corner.z);
        EXPECT_EQ(corner.y, 0.0f);
        EXPECT_EQ(kick.x, c.goalKick.x);
        EXPECT_EQ(kick.z, c.goalKick.z);
    }
}

TEST_F(PitchBlockTest, DistancesClampsAndTheGoalMouth) {
    EXPECT_EQ(AI::FIELD_distanceToBoundary({0, 0, 2500}), 0.0f);
    EXPECT_EQ(AI::FIELD_distanceToBoundary({1400, 0, 0}), 100.0f);
    EXPECT_EQ(AI::FIELD_distanceToBoundary({1600, 0, 0}), -100.0f);
    EXPECT_EQ(AI::FIELD_distanceToBoundary({0, 0, -2700}), -200.0f);

    Vector3 mouth;
    AI::FIELD_clampToGoalMouth({900, 300, 0}, 0, &mouth);
    EXPECT_FLOAT_EQ(mouth.x, 201.408f);
    EXPECT_FLOAT_EQ(mouth.y, 136.96f);
    EXPECT_EQ(mouth.z, -2500.0f);
    AI::FIELD_clampToGoalMouth({-50, -4, 0}, 1, &mouth);
    EXPECT_EQ(mouth.x, -50.0f);
    EXPECT_EQ(mouth.y, 0.0f);
    EXPECT_EQ(mouth.z, 2500.0f);
    // Straight in front of the goal; wide of the post the distance runs to the post.
    EXPECT_FLOAT_EQ(AI::FIELD_distanceToGoal({0, 0, 2000}), 500.0f);
    EXPECT_FLOAT_EQ(AI::FIELD_distanceToGoal({601.408f, 0, -2200}), 500.0f);

    Vector3 p = {9000, 7, -9000};
    AI::FIELD_clampToPitch(&p);
    EXPECT_EQ(p.x, 1484.0f);
    EXPECT_EQ(p.y, 7.0f);
    EXPECT_EQ(p.z, -2484.0f);
}

TEST_F(PitchBlockTest, RunsAreKeptOutOfThePenaltyArea) {
    AI::BALL_get().position = {0, 0, 2000};
    struct Case {
        Vector3 position, target, expected;
    } cases[] = {
        // Heading into the area from in front: held at its line.
        {{0, 0, 1590}, {0, 0, 2300}, {0, 0, 1604}},
        // From beside the area: held outside its side.
        {{1100, 0, 1900}, {0, 0, 1900}, {1088, 0, 1900}},
        // Far from the area, or running away from it: untouched.
        {{0, 0, 1000}, {0, 0, 2300}, {0, 0, 2300}},
        {{0, 0, 1590}, {0, 0, 1000}, {0, 0, 1000}},
        // The other half from the ball: untouched.
        {{0, 0, -1590}, {0, 0, -2300}, {0, 0, -2300}},
    };
    for (const Case& c : cases) {
        Vector3 target = c.target;
        AI::FIELD_keepOutOfPenaltyArea(c.position.z < 0.0f ? 0 : 1, c.position, &target);
        EXPECT_FLOAT_EQ(target.x, c.expected.x) << c.position.x << ", " << c.position.z;
        EXPECT_FLOAT_EQ(target.z, c.expected.z) << c.position.x << ", " << c.position.z;
    }
    AI::BALL_get().position = {0, 0, 0};
}

// A place a restart sends a player to is left where it is when it lies on the pitch (lines
// included) clear of the restart, pulled onto the pitch (margin 96: within 1404 x 2404) when off
// it, and moved round the restart's circle to the nearest point on the pitch when the pull would
// leave it too near the ball; a place on the ball itself goes towards the middle of the pitch.
TEST_F(PitchBlockTest, RestartPlacesAreKeptOnThePitch) {
    enum How { kKept, kPulled, kRound, kTowardsMiddle };
    struct Case {
        const char* what;
        Vector3 centre;
        float radius;
        Vector3 place;
        How how;
    } cases[] = {
        {"on the pitch and clear", {0, 0, 0}, 480, {600, 0, 0}, kKept},
        {"on a goal line, clear", {0, 0, 1000}, 480, {100, 0, 2500}, kKept},
        {"beyond a touch line", {0, 0, 0}, 0, {1700, 0, 300}, kPulled},
        {"beyond a goal line, clear of the ball", {0, 0, 2000}, 480, {900, 0, 2700}, kPulled},
        {"straight out from a ball at the touch line", {1480, 0, 0}, 480, {1960, 0, 0}, kRound},
        {"straight out from a ball at the corner", {1500, 0, 2500}, 480, {1800, 0, 2800}, kRound},
        {"on the ball itself at the corner", {1500, 0, 2500}, 480, {1500, 0, 2500}, kTowardsMiddle},
    };
    for (const Case& c : cases) {
        Vector3 place = c.place;
        EXPECT_EQ(AI::FIELD_keepPlaceOnPitch(c.centre, c.radius, 96.0f, &place), c.how != kKept)
            << c.what;
        if (c.how != kKept) {
            EXPECT_LE(std::fabs(place.x), 1404.0f + 1e-3f) << c.what;
            EXPECT_LE(std::fabs(place.z), 2404.0f + 1e-3f) << c.what;
        }
        EXPECT_GE(std::hypot(place.x - c.centre.x, place.z - c.centre.z), c.radius - 0.5f)
            << c.what;
        switch (c.how) {
        case kKept:
            EXPECT_EQ(place.x, c.place.x) << c.what;
            EXPECT_EQ(place.z, c.place.z) << c.what;
            break;
        case kPulled:
            EXPECT_FLOAT_EQ(place.x, std::fmin(std::fmax(c.place.x, -1404.0f), 1404.0f)) << c.what;
            EXPECT_FLOAT_EQ(place.z, std::fmin(std::fmax(c.place.z, -2404.0f), 2404.0f)) << c.what;
            break;
        case kRound: {
            // On the circle, within a 128th of a turn of where it leaves the pitch.
            EXPECT_NEAR(std::hypot(place.x - c.centre.x, place.z - c.centre.z), c.radius, 0.5f)
                << c.what;
            const float edge =
                std::fmin(1404.0f - std::fabs(place.x), 2404.0f - std::fabs(place.z));
            EXPECT_LT(edge, c.radius * 2.0f * 3.1416f / 128.0f) << c.what;
            break;
        }
        case kTowardsMiddle:
            EXPECT_NEAR(place.x * c.centre.z - place.z * c.centre.x, 0.0f, 1.0f) << c.what;
            break;
        }
    }
}

// ---- The collision file ----------------------------------------------------------------------

std::vector<uint8_t> fileOf(const std::vector<Tools::CollObject>& objects) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(Tools::buildCollisionFile(objects, &bytes, &error)) << error;
    return bytes;
}

class CollisionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        MEM_reset();
        ASSERT_GT(MEM_initmalloc(8 << 20), 0);
    }
    void TearDown() override {
        AI::FIELD_shutdownCollision();
        AI::FIELD_reset();
        MEM_reset();
    }
};

TEST_F(CollisionTest, WrittenFileReadsBack) {
    Tools::CollObject box = Tools::makeCollisionBox({-10, 0, 20}, {10, 52, 28});
    const std::vector<uint8_t> bytes =
        fileOf({box, Tools::makeCollisionBox({0, 40, 0}, {4, 60, 4})});
    AI::CollisionObjectSet set;
    ASSERT_EQ(set.Read(bytes.data(), bytes.size()), AI::COLL_OK);
    ASSERT_EQ(set.Count(), 2);
    const AI::CollisionObject& o = set.Objects()[0];
    EXPECT_EQ(o.boxMin.z, 20.0f);
    EXPECT_EQ(o.boxMax.y, 52.0f);
    ASSERT_EQ(o.vertexCount, 8);
    ASSERT_EQ(o.normalCount, 6);
    ASSERT_EQ(o.faceCount, 12);
    ASSERT_EQ(o.edgeCount, 12);
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(o.vertices[k].x, box.vertices[size_t(k)].x);
        EXPECT_EQ(o.vertices[k].y, box.vertices[size_t(k)].y);
        EXPECT_EQ(o.vertices[k].z, box.vertices[size_t(k)].z);
    }
    for (int k = 0; k < 12; ++k) {
        EXPECT_EQ(o.faces[k].tag, box.faces[size_t(k)][0]);
        EXPECT_EQ(o.faces[k].v[2], box.faces[size_t(k)][3]);
        EXPECT_EQ(o.edges[k].b, box.edges[size_t(k)][1]);
    }
    EXPECT_EQ(set.Objects()[1].boxMin.y, 40.0f);

    // No objects is a valid stadium.
    const std::vector<uint8_t> empty = fileOf({});
    EXPECT_EQ(empty.size(), 12u);
    EXPECT_EQ(set.Read(empty.data(), empty.size()), AI::COLL_OK);
    EXPECT_EQ(set.Count(), 0);
}

TEST_F(CollisionTest, DamagedFilesAreRefusedWhole) {
    const std::vector<uint8_t> good = fileOf({Tools::makeCollisionBox({0, 0, 0}, {8, 52, 8}),
                                              Tools::makeCollisionBox({20, 0, 0}, {28, 52, 8})});
    AI::CollisionObjectSet set;
    // Every cut refuses the file: none reads past the end.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        const std::vector<uint8_t> part(good.begin(), good.begin() + long(cut));
        const int error = set.Read(part.data(), part.size());
        EXPECT_TRUE(error == AI::COLL_TRUNCATED || error == AI::COLL_BAD_COUNT) << cut;
        EXPECT_EQ(set.Count(), 0);
    }
    struct Case {
        const char* what;
        size_t offset;
        std::vector<uint8_t> value;
        int error;
    } cases[] = {
        {"object count past the end", 8, {0x40, 0, 0, 0}, AI::COLL_BAD_COUNT},
        {"huge object count", 8, {0xFF, 0xFF, 0xFF, 0x7F}, AI::COLL_BAD_COUNT},
        {"negative object count", 8, {0xFF, 0xFF, 0xFF, 0xFF}, AI::COLL_BAD_COUNT},
        {"vertex count past the end", 12 + 24, {0xFF, 0xFF}, AI::COLL_TRUNCATED},
        {"edge count past the end", 12 + 30, {0x00, 0x10}, AI::COLL_TRUNCATED},
        {"face vertex out of range", 12 + 32 + 12 * 14 + 2, {8, 0}, AI::COLL_BAD_INDEX},
        {"fewer objects than the file holds", 8, {1, 0, 0, 0}, AI::COLL_TRAILING},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        for (size_t i = 0; i < c.value.size(); ++i)
            bad[c.offset + i] = c.value[i];
        size_t where = 0;
        EXPECT_EQ(set.Read(bad.data(), bad.size(), &where), c.error) << c.what;
        EXPECT_EQ(set.Count(), 0) << c.what;
        EXPECT_STRNE(AI::COLL_errorText(c.error), "unknown error");
    }
    // A refused image leaves the stadium without collision, and a good one replaces it.
    ASSERT_EQ(AI::FIELD_setCollisionImage(good.data(), good.size()), AI::COLL_OK);
    EXPECT_EQ(AI::FIELD_collisionObjectCount(), 2);
    EXPECT_EQ(AI::FIELD_setCollisionImage(good.data(), 12 + 32 + 4), AI::COLL_BAD_COUNT);
    EXPECT_EQ(AI::FIELD_collisionObjectCount(), 0);
    EXPECT_EQ(AI::FIELD_groundSegmentCount(), 0);
}

TEST_F(CollisionTest, GroundSegmentsComeFromLowFaceEdges) {
    // A tall box gives its four bottom side edges and its bottom face's four edges.
    const std::vector<uint8_t> tall = fileOf({Tools::makeCollisionBox({0, 0, 0}, {8, 52, 8})});
    ASSERT_EQ(AI::FIELD_setCollisionImage(tall.data(), tall.size()), AI::COLL_OK);
    ASSERT_EQ(AI::FIELD_groundSegmentCount(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(AI::FIELD_groundSegments()[i].start.y, 0.0f);
        EXPECT_EQ(AI::FIELD_groundSegments()[i].end.y, 0.0f);
    }
    // An object whose faces lie above 32 gives none.
    const std::vector<uint8_t> high = fileOf({Tools::makeCollisionBox({0, 33, 0}, {8, 52, 8})});
    ASSERT_EQ(AI::FIELD_setCollisionImage(high.data(), high.size()), AI::COLL_OK);
    EXPECT_EQ(AI::FIELD_collisionObjectCount(), 1);
    EXPECT_EQ(AI::FIELD_groundSegmentCount(), 0);
    AI::FIELD_freeGroundSegments();
    EXPECT_EQ(AI::FIELD_groundSegments(), nullptr);
}

TEST_F(CollisionTest, BodiesAndBallMeetGoalFramesAndBoards) {
    ASSERT_EQ(AI::FIELD_init(W, L), AI::FIELD_OK);
    const std::vector<uint8_t> bytes = fileOf(Tools::defaultStadiumObjects(W, L, 0));
    ASSERT_EQ(AI::FIELD_setCollisionImage(bytes.data(), bytes.size()), AI::COLL_OK);
    ASSERT_EQ(AI::FIELD_collisionObjectCount(), 6);
    const float board = 1500.0f + 240.0f; // stadium 0: boards 240 outside the touch line
    struct Case {
        const char* what;
        Vector3 body, expected;
    } cases[] = {
        {"outside a side board", {board + 8 + 20, 0, 300}, {board + 8 + 48, 0, 300}},
        {"in front of a side board", {board - 30, 0, -700}, {board - 48, 0, -700}},
        {"beside a goal post", {211.008f + 10, 0, 2505}, {211.008f + 48, 0, 2505}},
        {"behind the net frame", {0, 0, -2500 - 124 - 40}, {0, 0, -2500 - 124 - 48}},
        {"in open play", {0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        Vector3 p = c.body;
        AI::FIELD_pushOffGroundSegments(&p, 48.0f);
        EXPECT_NEAR(p.x, c.expected.x, 1e-3f) << c.what;
        EXPECT_NEAR(p.z, c.expected.z, 1e-3f) << c.what;
    }
    // The ball sweeps against the same objects: into a board, and into the side of a post.
    Vector3 normal{};
    const float t = AI::BALL_hitStadium({board - 40, 10, 0}, {board + 20, 10, 0}, 6.75f, &normal);
    EXPECT_GE(t, 0.0f);
    EXPECT_LE(t, 1.0f);
    EXPECT_EQ(normal.x, -1.0f);
    EXPECT_GE(AI::BALL_hitStadium({260, 40, 2504}, {200, 40, 2504}, 6.75f, &normal), 0.0f);
    EXPECT_EQ(normal.x, 1.0f);
    AI::FIELD_shutdownCollision();
    EXPECT_LT(AI::BALL_hitStadium({board - 40, 10, 0}, {board + 20, 10, 0}, 6.75f, &normal), 0.0f);
}

// ---- Through the loader, from the default data set --------------------------------------------

class CollisionLoadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char folder[] = "/tmp/pitch_collision_test_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        root_ = folder;
        MEM_reset();
        ASSERT_GT(MEM_initmalloc(32 << 20), 0);
        ASSERT_EQ(FILESYS_start(8, 0, 64), 1);
        SettingsDatabase::Instance().ResetForTests();
        ASSERT_TRUE(Tools::buildCollisionData(PITCHSIDE_SOURCE_DIR "/data", root_.c_str()));
        ASSERT_TRUE(Tools::buildFileTable(nullptr, root_.c_str()));
        SettingsDatabase::Instance().ResetForTests();
        DATAPATH_reset();
        DATAPATH_setProgramFolder(root_.c_str());
        DATAPATH_init();
        ASSERT_TRUE(System::AsynchLoader::Create(nullptr, 502));
        ASSERT_TRUE(System::AsynchLoader::LoadFat("data/koru.fat", 502));
        ASSERT_TRUE(System::AsynchLoader::CreateRequestPools(20));
    }
    void TearDown() override {
        AI::FIELD_shutdownCollision();
        AI::FIELD_reset();
        System::AsynchLoader::Shutdown();
        DATAPATH_reset();
        SettingsDatabase::Instance().Shutdown();
        FILESYS_shutdown();
        MEM_reset();
        std::filesystem::remove_all(root_);
    }
    std::string root_;
};

TEST_F(CollisionLoadTest, EveryStadiumOfTheWorldLoadsAndAMissingOneIsTolerated) {
    ASSERT_GT(Tools::worldStadiumCount(), 0);
    std::vector<int> numbers = {0}; // the fallback when no stadium model is known
    for (int i = 0; i < Tools::worldStadiumCount(); ++i)
        numbers.push_back(Tools::worldStadiumNumber(i));
    for (int number : numbers) {
        ASSERT_EQ(AI::FIELD_init(3570.0f, 5512.0f, number), AI::FIELD_OK);
        EXPECT_EQ(AI::FIELD_collisionObjectCount(), 0); // not before the load completes
        System::AsynchLoader::LoadAll(nullptr, 1);
        EXPECT_EQ(AI::FIELD_collisionObjectCount(), 6) << number;
        EXPECT_GT(AI::FIELD_groundSegmentCount(), 0) << number;
        // The loader's block went back when the objects were built.
        char name[32];
        AI::FIELD_collisionFileName(number, name, sizeof name);
        EXPECT_EQ(System::AsynchLoader::GetBuffer(name), nullptr);
    }
    AI::FIELD_loadCollisionFile(999);
    EXPECT_EQ(AI::FIELD_collisionObjectCount(), 0);
    System::AsynchLoader::LoadAll(nullptr, 1);
    EXPECT_EQ(AI::FIELD_collisionObjectCount(), 0);
    EXPECT_EQ(AI::FIELD_groundSegmentCount(), 0);
    AI::FIELD_onCollisionLoaded(nullptr, 0, 0, nullptr);
    EXPECT_EQ(AI::FIELD_collisionObjectCount(), 0);
}

// The push keeps away from every ground segment exactly as a test of each segment in turn does,
// also for points just inside and just outside the reach, where culling by boxes must not skip.
TEST_F(CollisionLoadTest, PushOffMatchesTheTestOfEverySegment) {
    ASSERT_EQ(AI::FIELD_init(3570.0f, 5512.0f, 0), AI::FIELD_OK);
    System::AsynchLoader::LoadAll(nullptr, 1);
    const int count = AI::FIELD_groundSegmentCount();
    const AI::GroundSegment* segments = AI::FIELD_groundSegments();
    ASSERT_GT(count, 0);
    const float reach = 48.0f;
    auto everySegment = [&](Vector3 p) {
        for (int i = 0; i < count; ++i) {
            Vector3 c;
            AI::GEOM_closestPointOnSegment(&c, segments[i].end, segments[i].start, p);
            const float dx = p.x - c.x, dz = p.z - c.z;
            const float d = std::sqrt(dx * dx + dz * dz);
            if (d >= reach || d == 0.0f) continue;
            p.x = c.x + dx / d * reach;
            p.z = c.z + dz / d * reach;
        }
        return p;
    };
    const float offsets[] = {0.5f, reach - 0.01f, reach, reach + 0.01f, reach + 0.6f, reach + 2.0f};
    int probes = 0, moved = 0;
    for (int i = 0; i < count; ++i) {
        const Vector3& a = segments[i].start;
        const Vector3& b = segments[i].end;
        const Vector3 points[3] = {a, b, {(a.x + b.x) * 0.5f, a.y, (a.z + b.z) * 0.5f}};
        for (const Vector3& at : points)
            for (int k = 0; k < 8; ++k)
                for (float r : offsets) {
                    const float turn = float(k) / 8.0f;
                    const Vector3 p{at.x + r * MATH_cos(turn), 0.0f, at.z + r * MATH_sin(turn)};
                    Vector3 pushed = p;
                    const bool didMove = AI::FIELD_pushOffGroundSegments(&pushed, reach);
                    const Vector3 expected = everySegment(p);
                    ASSERT_EQ(pushed.x, expected.x) << i << " " << k << " " << r;
                    ASSERT_EQ(pushed.z, expected.z) << i << " " << k << " " << r;
                    ++probes;
                    moved += didMove;
                }
    }
    // The probes come near enough to push and far enough to be left alone.
    EXPECT_GT(moved, 0);
    EXPECT_LT(moved, probes);
}

} // namespace pitch_collision_test
