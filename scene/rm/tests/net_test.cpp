/*
 * Checks the goal net at three levels: the mesh tables and spring solver alone, the manager that
 * turns ball hits into net motion, and the match's ball simulation driving both. A hit reaches the
 * manager as event 69 or as a recorded hit in a replay frame, starts a five-second activity time,
 * and is worked off by RMNET_update, which steps the springs by the ticks passed since the last
 * call. The tests share global state: the settings, the event bus, the field and the two static
 * net models in gWVWorld, whose bEnable drops to 0 while the spring net stands in for them. The
 * fixtures therefore set that state up before each test and purge the net afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "match/tests/ball_fixture.h"
#include "scene/rm/net_manager.h"
#include "scene/rm/net_spring.h"
#include "scene/rm/rm_entry_points.h"
#include "scene/stadium/stadium_hooks.h"
#include "scene/world/world_view.h"
#include "system/settings_database.h"

namespace {

// Returns the largest change of a single coordinate, not a distance: a particle moved by (3, 4, 0)
// gives 4, not 5. The rest array must hold three floats for each of the net's particles.
float netTestLargestOffset(const Springnet* net, const float* rest) {
    float most = 0.0f;
    for (int i = 0; i < net->n * 3; ++i)
        most = std::max(most, std::fabs(net->positions[i] - rest[i]));
    return most;
}

// Passed to the bus as raw bytes with its size, so the field order and widths are the contract
// with the net's handler: two triples of floats, then a 32-bit integer.
struct NetTestHitPayload {
    float velocity[3];
    float position[3];
    int32_t part;
};

class NetManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SettingsDatabase::Instance().ResetForTests();
        // The tests count the handlers of event 69 exactly, so none may be left from an earlier
        // test.
        MatchEventBus::Clear();
        AI::FIELD_reset();
        // Both static nets start enabled, so a 0 seen later was written by the net code.
        gWVWorld.net[0].bEnable = gWVWorld.net[1].bEnable = 1;
    }
    void TearDown() override {
        RMNET_purgePhysics();
        MatchEventBus::Clear();
        AI::FIELD_reset();
    }
    // Copies the 149 particles' x, y, z (447 floats), so a test can compare against them after the
    // net has moved.
    std::vector<float> rest() const {
        return std::vector<float>(RMNET_getRestShape(), RMNET_getRestShape() + 149 * 3);
    }
};

TEST(NetMeshTest, TheBoxMeshHasItsParticlesSpringsAndTriangles) {
    const NetMesh::Tables& t = NetMesh::Build();
    int fixed = 0;
    for (float m : t.inverseMass)
        fixed += m == 0.0f ? 1 : 0;
    // An inverse mass of exactly 0 marks a fixed particle; 42 of the 149 hold the net in place.
    EXPECT_EQ(fixed, 42);
    int seams = 0;
    for (const SpringnetSpringDef& s : t.springs) {
        seams += s.type == 0 ? 1 : 0;
        float d = 0.0f;
        for (int a = 0; a < 3; ++a)
            d += std::fabs(t.grid[3 * s.a + a] - t.grid[3 * s.b + a]);
        // The three axis differences are summed, so 32 means one grid step along the axes; a
        // diagonal across a cell would give 64.
        EXPECT_EQ(d, 32.0f) << "springs join grid neighbours";
        // A spring between two fixed particles could never move anything, so the mesh must hold
        // none.
        EXPECT_FALSE(t.inverseMass[s.a] == 0.0f && t.inverseMass[s.b] == 0.0f);
    }
    EXPECT_EQ(seams, 28);
    // First and last particles of the stated order; the roof starts at index 21.
    EXPECT_EQ(t.grid[0], -192.0f);
    EXPECT_EQ(t.grid[2], -128.0f);
    // Coordinates are packed in threes, so index 21 * 3 + 1 is the y of particle 21.
    EXPECT_EQ(t.grid[21 * 3 + 1], 128.0f);
    EXPECT_EQ(t.grid[148 * 3], -160.0f);
    EXPECT_EQ(t.grid[148 * 3 + 1], 96.0f);
    // Every corner joins particles of one face; the first roof corner maps to (-0.5, -2.5).
    EXPECT_FLOAT_EQ(t.uv[0], -0.5f);
    EXPECT_FLOAT_EQ(t.uv[1], -2.5f);

    Springnet* net = SPRINGNET_create(t.rest, t.inverseMass, NetMesh::kParticles, t.springs,
                                      NetMesh::kSprings, NetMesh::kStiffness, NetMesh::kRestScale,
                                      2, NetMesh::kDamping, NetMesh::kDrag);
    ASSERT_NE(net, nullptr);
    EXPECT_EQ(net->GetSpringCount(), 236);
    // The solver's matrix has one diagonal block for each particle and two off-diagonal blocks for
    // each spring: 149 + 472 = 621.
    EXPECT_EQ(net->blockCount, 149 + 2 * 236);
    for (const SpringnetSpring* s = net->springs; s != net->springs + net->springCount; ++s) {
        // Each spring runs from the lower to the higher index, so its ij block sits in row i and
        // column j, as checked below.
        EXPECT_LT(s->i, s->j);
        EXPECT_TRUE(s->ii >= 0 && s->ij >= 0 && s->ji >= 0 && s->jj >= 0);
        EXPECT_EQ(net->blockList[s->ij].row, s->i);
        EXPECT_EQ(net->blockList[s->ij].column, s->j);
    }
    // Particles 0 and 148 share no spring, so their pair has no block, and the lookup reports -1.
    EXPECT_EQ(SPRINGNET_findBlock(net, 0, 148), -1);
    // Large implicit steps stay finite and the fixed particles stay put.
    SPRINGNET_applyImpulse(net, 0, 64, -128, 0, 0, -50);
    for (float h : {2.0f, 1.0f, 0.5f, 1.0f / 60})
        SPRINGNET_step(net, h);
    for (int i = 0; i < 149; ++i) {
        for (int a = 0; a < 3; ++a)
            ASSERT_TRUE(std::isfinite(net->positions[3 * i + a]));
        if (t.inverseMass[i] == 0.0f) {
            // Exact equality is meant: neither the impulse nor the steps may shift a fixed
            // particle's height by even a rounding error.
            EXPECT_EQ(net->positions[3 * i + 1], t.rest[3 * i + 1]);
        }
    }
    SPRINGNET_destroy(net);
}

TEST(NetMeshTest, CreationRejectsBadTablesAndImpulseFavoursTheLowerIndexOnATie) {
    const float pos[9] = {0, 0, 0, 10, 0, 0, -10, 0, 0};
    const float mass[3] = {0, 1, 1};
    const float k[1] = {100}, scale[1] = {0.8f};
    // Spring ends must be below the particle count: with three particles, 3 is one past the last
    // index.
    const SpringnetSpringDef bad[1] = {{0, 3, 0}};
    EXPECT_EQ(SPRINGNET_create(pos, mass, 3, bad, 1, k, scale, 1, 3, 1), nullptr);
    // Only one stiffness and one rest scale are supplied, so type 0 is valid and type 1 is not.
    const SpringnetSpringDef badType[1] = {{0, 1, 1}};
    EXPECT_EQ(SPRINGNET_create(pos, mass, 3, badType, 1, k, scale, 1, 3, 1), nullptr);
    // The first spring names its ends in descending order, which creation must accept.
    const SpringnetSpringDef good[2] = {{1, 0, 0}, {0, 2, 0}};
    Springnet* net = SPRINGNET_create(pos, mass, 3, good, 2, k, scale, 1, 3, 1);
    ASSERT_NE(net, nullptr);
    // Particles 1 and 2 are equally far from the origin: 1 gets the full weight, 2 five sixths;
    // the fixed particle 0 gets nothing.
    SPRINGNET_applyImpulse(net, 0, 0, 0, 0, 6, 0);
    EXPECT_FLOAT_EQ(net->positions[4], 6.0f);
    // Index 7 is the y of particle 2: 6 * 5/6 = 5.
    EXPECT_FLOAT_EQ(net->positions[7], 5.0f);
    // The impulse also sets a velocity of ten times the displacement: 6 gives 60.
    EXPECT_FLOAT_EQ(net->velocities[4], 60.0f);
    EXPECT_EQ(net->positions[1], 0.0f);
    // Particle 1 still has a velocity of 60 here, so a zero step that moved anything would show in
    // its height.
    SPRINGNET_step(net, 0.0f); // no step
    EXPECT_FLOAT_EQ(net->positions[4], 6.0f);
    SPRINGNET_reset(net, pos);
    EXPECT_EQ(net->positions[4], 0.0f);
    EXPECT_EQ(net->velocities[4], 0.0f);
    SPRINGNET_destroy(net);
}

TEST_F(NetManagerTest, AHitIsClampedAndTheNetStepsByTheTicksThatPassed) {
    ASSERT_EQ(RMNET_initPhysics(), RMNET_READY);
    EXPECT_EQ(MatchEventBus::HandlerCount(69), 1);
    // The plane from which a hit's depth is measured; using the field's own half length keeps the
    // expected values right for another pitch size.
    const float D = AI::FIELD_get().halfLength - 4.8f;
    // Gives the manager a first tick of 100, from which the later updates measure the time passed.
    RMNET_update({100, false, 0, nullptr});
    // A ball at the far end moving at 80 across the goal.
    NetTestHitPayload hit = {{80, -3, 90}, {10, 40, D + 60}, 4};
    MatchEventBus::Fire(69, &hit, int(sizeof(hit)));
    NetHitRecord r{};
    RMNET_getReplayState(&r);
    EXPECT_FLOAT_EQ(r.x, 10.0f);
    // Depth is D - z at the far end, so D + 60 becomes -60. The velocity's z is negated too: 90 is
    // limited to 50 and turned into -50, while -3 is within the limit and passes unchanged.
    EXPECT_FLOAT_EQ(r.z, -60.0f);
    EXPECT_EQ(r.vx, 50.0f);
    EXPECT_EQ(r.vy, -3.0f);
    EXPECT_EQ(r.vz, -50.0f);
    EXPECT_EQ(gWVWorld.net[0].bEnable, 0);
    EXPECT_FLOAT_EQ(RMNET_getActivityTime(), 5.0f);

    // The near end mirrors x and z.
    hit = {{-20, 0, -5}, {30, 20, -D - 40}, 4};
    MatchEventBus::Fire(69, &hit, int(sizeof(hit)));
    RMNET_getReplayState(&r);
    EXPECT_FLOAT_EQ(r.x, -30.0f);
    // At the near end the depth is z + D, so -D - 40 becomes -40 while x changes sign; -5 keeps
    // its sign.
    EXPECT_FLOAT_EQ(r.z, -40.0f);
    EXPECT_EQ(r.vx, 20.0f);
    EXPECT_EQ(r.vz, -5.0f);

    // Two frames in one tick still step 1/60; a two-second gap steps 0.5.
    EXPECT_TRUE(RMNET_update({100, false, 0, nullptr}));
    EXPECT_NEAR(RMNET_getActivityTime(), 5.0f - 1.0f / 60, 1e-5);
    // From tick 100 to 220 is 120 ticks, or two seconds at 60 a second, but one update takes at
    // most 0.5 off the activity time.
    EXPECT_TRUE(RMNET_update({220, false, 0, nullptr}));
    EXPECT_NEAR(RMNET_getActivityTime(), 5.0f - 1.0f / 60 - 0.5f, 1e-5);
    // Runs down to rest: the static nets come back, drawn this last frame all the same.
    int tick = 220;
    while (RMNET_getActivityTime() > 0.0f)
        RMNET_update({tick += 30, false, 0, nullptr});
    EXPECT_EQ(gWVWorld.net[0].bEnable, 1);
    EXPECT_FALSE(RMNET_update({tick + 1, false, 0, nullptr}));
}

TEST_F(NetManagerTest, ReplayAppliesTheRecordedHitOnceAndASeekBackResetsToRest) {
    ASSERT_EQ(RMNET_initPhysics(), RMNET_READY);
    const std::vector<float> restShape = rest();
    // The closing 300 is the time of the hit, compared with the frame's replayTime; the first six
    // values are its place and velocity.
    const NetHitRecord recorded = {0, 60, -100, 0, 0, -40, 300};
    RMNetFrame f{0, true, 290.0f, &recorded};
    EXPECT_TRUE(RMNET_update(f));
    EXPECT_EQ(netTestLargestOffset(RMNET_getNet(), restShape.data()), 0.0f) << "hit not reached";
    f.replayTime = 300.0f;
    RMNET_update(f);
    EXPECT_FLOAT_EQ(RMNET_getActivityTime(), 5.0f);
    EXPECT_GT(netTestLargestOffset(RMNET_getNet(), restShape.data()), 10.0f);
    f.replayTime = 310.0f;
    RMNET_update(f);
    // Ten ticks take 10/60 off 5, leaving about 4.833; applying the hit again would put the time
    // back to 5.
    EXPECT_NEAR(RMNET_getActivityTime(), 5.0f - 10.0f / 60, 1e-4)
        << "applied once, stepped by the ten ticks that passed";
    // Seeking back before the hit: the net is at rest again.
    f.replayTime = 200.0f;
    RMNET_update(f);
    EXPECT_EQ(netTestLargestOffset(RMNET_getNet(), restShape.data()), 0.0f);
    EXPECT_EQ(RMNET_getActivityTime(), 0.0f);
    EXPECT_EQ(gWVWorld.net[1].bEnable, 0) << "the spring net is drawn during replays";
}

TEST_F(NetManagerTest, DisabledOrUncreatedNetsKeepTheStaticModelsAndNoHandler) {
    SettingsDatabase::Instance().SetInt("RMCONFIG_DATA/DISABLE_NET_PHYSICS", 1);
    EXPECT_EQ(RMNET_initPhysics(), RMNET_PHYSICS_DISABLED);
    EXPECT_EQ(MatchEventBus::HandlerCount(69), 0);
    SettingsDatabase::Instance().SetInt("RMCONFIG_DATA/DISABLE_NET_PHYSICS", 0);
    RMNET_failNextCreateForTests();
    EXPECT_EQ(RMNET_initPhysics(), RMNET_CREATE_FAILED);
    EXPECT_EQ(MatchEventBus::HandlerCount(69), 0);
    EXPECT_EQ(RMNET_getNet(), nullptr);
    gWVWorld.net[0].bEnable = 0;
    NetTestHitPayload hit = {{1, 1, 1}, {0, 40, 3000}, 4};
    // Called directly because no handler is registered; with no net created the call must do no
    // harm, and the update after it brings the static model back.
    RMNET_onBallHitsNet(69, &hit);
    EXPECT_FALSE(RMNET_update({10, false, 0, nullptr}));
    EXPECT_EQ(gWVWorld.net[0].bEnable, 1);
}

// A shot into the goal in the match's ball simulation, with the net's scene entry points on the
// match's own clock (no loop hook installed): the ball posts its net hit, the net's free nodes
// move, then settle back to the rest shape once the five seconds have run.
class NetBallTest : public ball_test::BallTest {
  protected:
    void SetUp() override {
        ball_test::BallTest::SetUp();
        STADIUM_setHooks(nullptr);
        gWVWorld.net[0].bEnable = gWVWorld.net[1].bEnable = 1;
    }
    void TearDown() override {
        // The net is purged before the base fixture takes down the match it listens to.
        RMNET_purge(nullptr, nullptr);
        ball_test::BallTest::TearDown();
    }
};

TEST_F(NetBallTest, ShotsIntoEitherGoalMoveTheNetWhichSettlesBack) {
    RMNET_init(nullptr, nullptr);
    ASSERT_NE(RMNET_getNet(), nullptr);
    const std::vector<float> restShape(RMNET_getRestShape(), RMNET_getRestShape() + 149 * 3);
    const float HL = AI::FIELD_get().halfLength;
    struct Shot {
        float x, lift, speed;
        int end; // +1 the far goal, -1 the near one
    };
    // The shots cover both ends, both sides of the middle and several heights and speeds; end
    // gives the sign of both the start position and the speed along z.
    for (const Shot& shot : {Shot{40, 2.0f, 18.0f, 1}, Shot{-120, 4.0f, 24.0f, 1},
                             Shot{90, 1.0f, 15.0f, -1}, Shot{0, 5.0f, 30.0f, -1}}) {
        SCOPED_TRACE(shot.x);
        // Each shot starts from the rest shape, so the largest offset belongs to that shot alone.
        SPRINGNET_reset(RMNET_getNet(), restShape.data());
        launch({shot.x, 0, shot.end * (HL - 600)}, {0, shot.lift, shot.end * shot.speed});
        ball().lastKicker = ball_test::player(shot.end > 0 ? 0 : 2);
        float most = 0.0f;
        // One frame per simulation step: the net's clock is the match's time in sixtieths.
        for (int s = 0; s < 1500 && (most == 0.0f || RMNET_getActivityTime() > 0.0f); ++s) {
            step(1);
            RMNET_render(nullptr, nullptr);
            most = std::max(most, netTestLargestOffset(RMNET_getNet(), restShape.data()));
        }
        ASSERT_GT(most, 5.0f) << "the shot reached the net";
        EXPECT_LE(RMNET_getActivityTime(), 0.0f);
        // Settling is judged against the shot's own peak: a net pushed out by 20 must come back to
        // within 2.
        EXPECT_LT(netTestLargestOffset(RMNET_getNet(), restShape.data()), 0.1f * most);
        step(1);
        RMNET_render(nullptr, nullptr);
        EXPECT_EQ(gWVWorld.net[0].bEnable, 1);
        EXPECT_EQ(gWVWorld.net[1].bEnable, 1);
    }
}

} // namespace
