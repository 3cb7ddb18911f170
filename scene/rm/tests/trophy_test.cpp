/*
 * Drives the trophy through the match event bus and checks the shared world state it leaves
 * behind. The fixture gives every test a newly subscribed handler and a visible ball at a known
 * place. Checks on the world's transform call the render step first, because the event handler
 * only sets flags and the angle. The carried transform is also tested on its own with chosen bone
 * positions.
 */
#include "scene/rm/trophy.h"

#include "match/event_bus.h"
#include "scene/world/world_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace trophy_test {

struct TrophyTest : ::testing::Test {
    // The bus is emptied before init subscribes, so a handler left from an earlier test cannot
    // answer as well.
    void SetUp() override {
        MatchEventBus::Clear();
        RMTROPHY_init(nullptr, nullptr);
        gWVWorld.ball.bRender = 1;
        gWVWorld.ball.position = {100.0f, 6.75f, -250.0f};
    }
    // The query is a global that outlives the test; left set, it could turn the next test's
    // standing trophy into a carried one.
    void TearDown() override {
        MatchEventBus::Clear();
        RMTROPHY_setCarrierQuery(nullptr);
    }
    static void fire(int kind, int action, int angle) {
        const int32_t payload[4] = {kind, action, 0, angle};
        MatchEventBus::Fire(27, payload, 16);
    }
};

TEST_F(TrophyTest, ActionOneStandsTheTrophyWhereTheBallIs) {
    fire(7, 1, 45); // not the trophy's kind
    EXPECT_EQ(gWVWorld.trophy.bRender, 0);
    EXPECT_EQ(gWVWorld.ball.bRender, 1);

    fire(8, 1, 90);
    EXPECT_EQ(gWVWorld.trophy.bRender, 1);
    EXPECT_EQ(gWVWorld.ball.bRender, 0);
    EXPECT_EQ(RMTROPHY_angle(), 90);
    RMTROPHY_render(nullptr, nullptr);
    const Matrix44& m = gWVWorld.trophy.transform;
    // A quarter turn about y: x goes to the z axis and back, y stays up.
    EXPECT_NEAR(m.m[0][0], 0.0f, 1e-5f);
    // The magnitude is compared so that either direction of turn passes.
    EXPECT_NEAR(std::fabs(m.m[0][2]), 1.0f, 1e-5f);
    EXPECT_NEAR(m.m[1][1], 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(m.m[3][0], 100.0f);
    // Ball height 6.75 less the radius 6.75 puts the trophy on the ground.
    EXPECT_FLOAT_EQ(m.m[3][1], 0.0f);
    EXPECT_FLOAT_EQ(m.m[3][2], -250.0f);

    fire(8, 0, 0);
    EXPECT_EQ(gWVWorld.trophy.bRender, 0);
    EXPECT_EQ(gWVWorld.ball.bRender, 1);
    EXPECT_EQ(RMTROPHY_angle(), 0);
}

TEST_F(TrophyTest, ACarriedTrophyLeansFromTheBoneLineToTheHandAxis) {
    const Vector3 a{0.0f, 100.0f, 0.0f};
    const Vector3 k{1.0f, 0.0f, 0.0f};
    struct Case {
        float apart;
        Vector3 up;
    };
    // Bones along y: 18.5 apart the up axis is that line; 38.5 or more, bone 17's third axis.
    const Case cases[] = {
        {18.5f, {0.0f, 1.0f, 0.0f}}, {38.5f, {1.0f, 0.0f, 0.0f}}, {60.0f, {1.0f, 0.0f, 0.0f}}};
    for (const Case& c : cases) {
        const Matrix44 m = RMTROPHY_carriedTransform(a, k, {0.0f, 100.0f + c.apart, 0.0f});
        EXPECT_NEAR(m.m[0][0], c.up.x, 1e-5f) << c.apart;
        EXPECT_NEAR(m.m[0][1], c.up.y, 1e-5f) << c.apart;
        EXPECT_FALSE(std::isnan(m.m[3][0])) << c.apart;
        EXPECT_FLOAT_EQ(m.m[3][3], 1.0f);
    }
    // Bones in one place give a degenerate frame, never not-a-number.
    const Matrix44 same = RMTROPHY_carriedTransform(a, {0.0f, 0.0f, 0.0f}, a);
    for (int i = 0; i < 16; ++i)
        EXPECT_FALSE(std::isnan(same.m[i / 4][i % 4]));
    // Static, so that the lambda can read it without a capture; a capturing lambda would not
    // convert to a plain function pointer.
    static const Vector3 kA{0.0f, 100.0f, 0.0f};
    RMTROPHY_setCarrierQuery([](Vector3* a17, Vector3* axis, Vector3* b11) {
        *a17 = kA;
        *axis = {0.0f, 0.0f, 1.0f};
        *b11 = {0.0f, 118.5f, 0.0f};
        return true;
    });
    fire(8, 1, 0);
    RMTROPHY_render(nullptr, nullptr);
    EXPECT_NEAR(gWVWorld.trophy.transform.m[0][1], 1.0f, 1e-5f);
    // The middle of an 18.5 line starting at height 100 is 109.25, which the ball's place could
    // not give.
    EXPECT_NEAR(gWVWorld.trophy.transform.m[3][1], 100.0f + 18.5f / 2.0f, 1e-3f);
}

} // namespace trophy_test
