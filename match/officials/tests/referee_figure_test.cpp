// The referee figure's positions: following play from a distance, the z-band he never enters,
// players pushing his target away, a focus that hardly moved, and his place for each restart and
// end of period, all on a stand-in body.
#include "match/officials/referee_figure.h"
#include "match/officials/tests/officials_fixture.h"

namespace officials_test {
namespace {

using AI::FIGURE_REFEREE;

class RefereeFigure : public OfficialsTest {
  protected:
    void SetUp() override {
        OfficialsTest::SetUp();
        ASSERT_TRUE(AI::REFEREE_create());
        AI::REFEREE_resetFigure();
    }
    static FakeBody& ref() { return gBodies[FIGURE_REFEREE]; }
    static Vector3 run(const Vector3& focus) {
        Vector3 t;
        AI::REFEREE_choosePosition(focus, &t);
        return t;
    }
};

TEST_F(RefereeFigure, FarFromPlayHeHurriesTo720FromTheBallAndASmallMoveKeepsHisTarget) {
    ref().position = {0.0f, 0.0f, 0.0f};
    const Vector3 t = run({0.0f, 0.0f, 1500.0f});
    EXPECT_NEAR(t.z, 780.0f, 1e-3f);
    EXPECT_NEAR(t.x, 390.0f, 1e-3f);
    EXPECT_FLOAT_EQ(ref().speedRequest, 9.0f);
    // The ball moves by less than the square root of 20: the target stays.
    ref().position = {200.0f, 0.0f, 300.0f};
    const Vector3 same = run({2.0f, 0.0f, 1503.0f});
    EXPECT_FLOAT_EQ(same.x, t.x);
    EXPECT_FLOAT_EQ(same.z, t.z);
    // A little more and he chooses again.
    const Vector3 again = run({2.0f, 0.0f, 1506.0f});
    EXPECT_NE(again.z, t.z);
}

TEST_F(RefereeFigure, PlayersNearTheTargetPushItAway) {
    gCount[0] = 1;
    gMen[0][0] = {0, {625.0f - 100.0f, 0.0f, 1000.0f}}; // 100 to the -x of the target
    Vector3 t = {625.0f, 0.0f, 1000.0f};
    EXPECT_TRUE(AI::REFEREE_avoidPlayers(&t));
    EXPECT_NEAR(t.x, 625.0f + 100.0f * 92.0f / 100.01f, 1e-2f);
    EXPECT_FLOAT_EQ(t.z, 1000.0f);
    gMen[0][0].position = {0.0f, 0.0f, 0.0f};
    EXPECT_FALSE(AI::REFEREE_avoidPlayers(&t));
}

TEST_F(RefereeFigure, TheTargetNeverEntersTheDepthOfTheAreas) {
    // Play all over the pitch, the referee arriving from near and far: every target stays within
    // the band |z| <= L/2 - 864 and inside the touchlines.
    const float zLimit = hl() - 864.0f;
    for (float bz = -hl(); bz <= hl(); bz += 97.0f) {
        for (float bx : {-hw(), -400.0f, 0.0f, 350.0f, hw()}) {
            for (float gap : {60.0f, 300.0f, 600.0f, 2000.0f}) {
                ref().position = {bx * 0.5f, 0.0f, bz - gap};
                const Vector3 t = run({bx, 0.0f, bz});
                ASSERT_LE(std::fabs(t.z), zLimit + 1e-3f) << bx << " " << bz << " " << gap;
                ASSERT_LE(std::fabs(t.x), hw() + 1e-3f);
                EXPECT_FLOAT_EQ(t.y, 0.0f);
            }
        }
    }
}

TEST_F(RefereeFigure, RestartPlacesByKind) {
    AI::MatchState& ms = AI::MATCH_state();
    AI::MatchPlayer taker{};
    taker.side = 0; // his goal is the -z end
    const float touchX = hw() + 720.0f;
    struct Case {
        int kind;
        Vector3 restart;
        AI::MatchPlayer* taker;
        Vector3 expected;
        float speed;
    } cases[] = {
        {0, {0, 0, 0}, nullptr, {342.857f, 0, 342.857f}, 7.0f},
        {4, {0, 0, -(hl() - 528.0f)}, nullptr, {-384.0f, 0, -(hl() - 528.0f) - 144.0f}, 7.0f},
        {6, {0, 0, hl() - 528.0f}, nullptr, {384.0f, 0, hl() - 528.0f + 144.0f}, 7.0f},
        {3, {0, 0, -hl()}, nullptr, {-160.0f, 0, 0}, 9.0f},
        {3, {0, 0, -hl()}, &taker, {-0.3f * hl(), 0, -0.6f * hl()}, 9.0f},
        {8, {0, 0, 0}, nullptr, {123.0f, 0, -45.0f}, 7.0f},
        {13, {0, 0, 0}, nullptr, {342.857f, 0, 342.857f}, 6.0f},
        {15, {0, 0, 0}, nullptr, {touchX, 0, -80.0f}, 3.0f},
        {12, {0, 0, 0}, nullptr, {touchX, 0, -80.0f}, 3.0f},
    };
    for (const Case& c : cases) {
        ref().position = {123.0f, 0.0f, -45.0f};
        ms.restartSide = 0;
        ms.restartTaker = c.taker;
        for (int i = 0; i < 3; ++i)
            ms.restartPoint[i] = (&c.restart.x)[i];
        AI::REFEREE_placeForRestart(c.kind);
        EXPECT_NEAR(ref().target.x, c.expected.x, 1e-2f) << c.kind;
        EXPECT_NEAR(ref().target.z, c.expected.z, 1e-2f) << c.kind;
        EXPECT_FLOAT_EQ(ref().speedRequest, c.speed) << c.kind;
    }
    // Kinds without a place keep the target.
    ref().target = {1.0f, 0.0f, 2.0f};
    for (int kind : {7, 10, 11, 18}) {
        AI::REFEREE_placeForRestart(kind);
        EXPECT_FLOAT_EQ(ref().target.x, 1.0f) << kind;
    }
}

TEST_F(RefereeFigure, WhenNotShownEveryPlacementSendsHimToTheTouchline) {
    AI::MATCH_state().refereeEnabled = 0;
    for (int kind : {0, 1, 2, 3, 4, 5, 6, 8, 9, 13, 12, 14, 17}) {
        ref().target = {0.0f, 0.0f, 0.0f};
        AI::REFEREE_placeForRestart(kind);
        EXPECT_FLOAT_EQ(ref().target.x, hw() + 720.0f) << kind;
        EXPECT_FLOAT_EQ(ref().target.z, -80.0f) << kind;
    }
    AI::REFEREE_startPeriodFigure(1);
    EXPECT_FLOAT_EQ(ref().position.x, hw() + 720.0f);
    EXPECT_FLOAT_EQ(ref().position.z, -80.0f);
}

TEST_F(RefereeFigure, PeriodStartPlacesHimAtOnceAndTheShootOutSetsHisMode) {
    AI::MatchState& ms = AI::MATCH_state();
    ms.period = 1;
    ms.restartSide = 1; // his goal is the +z end: the referee waits on the -z side
    AI::REFEREE_startPeriodFigure(0);
    EXPECT_NEAR(ref().position.x, 342.857f, 1e-2f);
    EXPECT_NEAR(ref().position.z, -342.857f, 1e-2f);
    EXPECT_EQ(AI::REFEREE_mode(), 0);
    ms.restartPoint[2] = -(hl() - 528.0f);
    AI::REFEREE_startPeriodFigure(4);
    EXPECT_EQ(AI::REFEREE_mode(), 2);
    EXPECT_NEAR(ref().position.x, -384.0f, 1e-2f);
    // Before the first period he waits at the touchline.
    ms.period = 0;
    AI::REFEREE_startPeriodFigure(0);
    EXPECT_FLOAT_EQ(ref().position.x, hw() + 720.0f);
}

TEST_F(RefereeFigure, UpdateFollowsTheBallInPlayAndFacesIt) {
    AI::BALL_get().position = {0.0f, 0.0f, 1500.0f};
    ref().position = {0.0f, 0.0f, 0.0f};
    AI::REFEREE_update();
    EXPECT_NEAR(ref().target.z, 780.0f, 1e-3f);
    EXPECT_GT(ref().position.z, 0.0f) << "he moved toward his target";
    EXPECT_NEAR(ref().facingTarget,
                std::atan2(-ref().position.x, 1500.0f - ref().position.z) / 6.2831853f, 1e-3f);
    // Out of play he only keeps walking where he was sent.
    AI::MATCH_state().phase = AI::PHASE_THROW_IN;
    ref().target = {5.0f, 0.0f, 5.0f};
    AI::REFEREE_update();
    EXPECT_FLOAT_EQ(ref().target.x, 5.0f);
}

} // namespace
} // namespace officials_test
