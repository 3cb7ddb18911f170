// The stages of a camera record: where the target sources look, how the filters hold and box the
// point, the orbit's limits, the attract orbit's period and the follow-then-switch motion.
#include "match/ball.h"
#include "match/event_bus.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "pres/camera.h"
#include "pres/camera/camera_record.h"
#include "pres/camera_control.h"
#include "pres/match_pres_services.h"
#include "system/settings_database.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class CameraStages : public ::testing::Test {
  protected:
    void SetUp() override {
        SettingsDatabase::Instance().ResetForTests();
        MatchEventBus::Clear();
        AI::MATCH_resetState();
        AI::BALL_reset();
        record_.Reset();
    }
    void TearDown() override {
        AI::MATCH_state().restartTaker = nullptr;
        AI::MATCH_team(0).count = 0;
        CAMERA_destroy();
    }
    // The raw point of a source kind.
    void stagesSource(int kind, float out[3]) {
        record_.SetTargetSource(0, kind, 0, 0);
        record_.ComputeSource(out);
    }
    CameraRecord record_;
};

TEST_F(CameraStages, SourcesLookAtTheirPoints) {
    const float L = AI::FIELD_get().halfLength, W = AI::FIELD_get().halfWidth;
    AI::BALL_get().position = {300.0f, 20.0f, -900.0f};
    const struct {
        int kind;
        float x, y, z;
    } cases[] = {
        {2, 0.0f, 0.0f, L - 576.0f},
        {3, 0.0f, 0.0f, -(L - 576.0f)},
        {12, 0.0f, 0.0f, -(L - 576.0f)}, // the spot at the ball's end
        {14, W, 0.0f, -L},               // the corner nearest the ball
        {16, 300.0f, 20.0f, -900.0f},
        {17, 0.0f, 0.0f, 0.0f},       // nobody owns the ball
        {22, 300.0f, 20.0f, -900.0f}, // no taker: the ball
        {23, 0.0f, 0.0f, 0.0f},       // no player in slot 25
        {99, 0.0f, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        float p[3] = {-1, -1, -1};
        stagesSource(c.kind, p);
        EXPECT_FLOAT_EQ(p[0], c.x) << c.kind;
        EXPECT_FLOAT_EQ(p[1], c.y) << c.kind;
        EXPECT_FLOAT_EQ(p[2], c.z) << c.kind;
    }
}

TEST_F(CameraStages, TakerSourcesBlendTowardTheBallAndFollowAPlayerBySlot) {
    AI::MatchPlayer taker{};
    taker.side = 0;
    taker.index = 4;
    AI::MATCH_state().restartTaker = &taker;
    AI::MATCH_team(0).players[0] = &taker;
    AI::MATCH_team(0).count = 1;
    AI::MATCH_team(0).direction = AI::END_NEG_Z; // attacks +z
    const struct {
        float apart, m;
    } cases[] = {{200.0f, 0.5f}, {300.0f, 0.658203125f}, {500.0f, 1.0f}};
    for (const auto& c : cases) {
        taker.body.position = {0.0f, 0.0f, 0.0f};
        AI::BALL_get().position = {c.apart, 10.0f, 0.0f};
        float p[3];
        stagesSource(22, p);
        EXPECT_NEAR(p[0], c.m * c.apart, 1e-3f) << c.apart;
        EXPECT_FLOAT_EQ(p[1], 10.0f);
    }
    // The held point (event 176) is kept until a source is set again.
    record_.slots[26] = 1;
    AI::BALL_get().position = {-999.0f, 0.0f, 0.0f};
    float held[3];
    record_.ComputeSource(held);
    EXPECT_FLOAT_EQ(held[0], 500.0f);

    // The throw-in source moves the ball 144 toward the taker side's attack.
    float p[3];
    AI::BALL_get().position = {1785.0f, 0.0f, 100.0f};
    stagesSource(15, p);
    EXPECT_FLOAT_EQ(p[2], 244.0f);
    EXPECT_EQ(record_.throwInFlag, 1);

    // Slot 25 names a player as side x 11 + team-sheet slot + 1.
    taker.body.position = {12.0f, 0.0f, 34.0f};
    record_.slots[25] = 0 * 11 + 4 + 1;
    stagesSource(23, p);
    EXPECT_FLOAT_EQ(p[0], 12.0f);
    record_.slots[25] = 1 * 11 + 4 + 1; // nobody there
    stagesSource(23, p);
    EXPECT_FLOAT_EQ(p[0], 0.0f);
}

TEST_F(CameraStages, FiltersHoldAfterTheirCountdownWhileThePointIsOutAndBoxIt) {
    const float W = AI::FIELD_get().halfWidth;
    const float outside[3] = {W + 500.0f, 0.0f, 0.0f};
    AI::BALL_get().position = {W + 500.0f, 0.0f, 0.0f};
    record_.SetTargetFilter(0, 4, 100, 0);
    float out[3];
    for (int i = 0; i < 100; ++i) {
        record_.ComputeFilter(outside, out);
        ASSERT_FLOAT_EQ(out[0], W + 500.0f) << "nothing held while counting down, step " << i;
    }
    record_.ComputeFilter(outside, out);
    EXPECT_FLOAT_EQ(out[0], W + 100.0f) << "held, clamped into the extended pitch";
    const float furtherOut[3] = {W + 900.0f, 0.0f, 300.0f};
    record_.ComputeFilter(furtherOut, out);
    EXPECT_FLOAT_EQ(out[0], W + 100.0f) << "and kept while the point stays out";
    EXPECT_FLOAT_EQ(out[2], 0.0f);
    // Play can resume under the camera already running, with no new event to set the filter
    // again: once the point is back in the pitch the camera follows it.
    const float inside[3] = {200.0f, 0.0f, -300.0f};
    record_.ComputeFilter(inside, out);
    EXPECT_FLOAT_EQ(out[0], 200.0f) << "let go once the point is back in";
    EXPECT_FLOAT_EQ(out[2], -300.0f);

    // The box: 48 units without an argument; a fresh setting snaps the smoothed centre.
    record_.SetTargetFilter(0, 5, 0, 0);
    const float far[3] = {1000.0f, 0.0f, 0.0f};
    record_.ComputeFilter(far, out);
    EXPECT_FLOAT_EQ(out[0], 952.0f);
    record_.filterNew = 0;
    const float further[3] = {1100.0f, 0.0f, 0.0f};
    record_.ComputeFilter(further, out);
    EXPECT_FLOAT_EQ(out[0], 0.8f * 952.0f + 0.2f * 1052.0f);
    SettingsDatabase::Instance().SetInt("CAM_OVERRIDE_BOUNDING_BOX", 10);
    record_.SetTargetFilter(0, 5, 0, 0);
    const float across[3] = {-1000.0f, 0.0f, 0.0f};
    record_.ComputeFilter(across, out);
    EXPECT_FLOAT_EQ(out[0], -1000.0f + 160.0f) << "the key's box, 16 units a step";
}

TEST_F(CameraStages, OrbitNeverPassesTheVerticalAndTheAttractOrbitTurnsIn6000Steps) {
    record_.slots[19] = 16383;
    record_.ComputeShot(15, &record_.desired);
    EXPECT_NEAR(record_.desired.pitch, 1.58f - 3.14159265f, 1e-5f);
    EXPECT_GT(record_.desired.eye[1], 40.0f);

    record_.attractAngle = 3.14159265f * 0.5f;
    CameraView start{};
    record_.ComputeShot(33, &start);
    for (int i = 1; i < 6000; ++i)
        record_.ComputeShot(33, &record_.desired);
    EXPECT_NEAR(record_.desired.target[0], start.target[0], 1.0f);
    EXPECT_NEAR(record_.desired.target[2], start.target[2], 1.0f);
}

TEST_F(CameraStages, FollowThenSwitchSendsItsEventAfterItsTime) {
    ASSERT_TRUE(CAMERA_create());
    CameraRecord* r = CAMERA_getRecord();
    r->SetMotion(0, 3, 120, 29); // two seconds, then the kick-off event
    for (int i = 0; i < 95; ++i)
        CAMERA_update(0.02f);
    EXPECT_NE(CAMERA_getLastEvent(), 29) << "1.9 s";
    for (int i = 0; i < 10; ++i)
        CAMERA_update(0.02f);
    EXPECT_EQ(CAMERA_getLastEvent(), 29) << "2.1 s";
    EXPECT_EQ(r->slots[1], 50);
}

} // namespace
