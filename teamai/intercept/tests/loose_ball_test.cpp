#include "teamai/intercept/loose_ball.h"

#include "match/ball.h"
#include "teamai/position/tests/position_fixture.h"

namespace {

using namespace position_test;

// The ball tuning of the default data, so the ball rolls and slows as in a match.
class LooseBallTest : public PositionTest {
  protected:
    void SetUp() override {
        PositionTest::SetUp();
        ASSERT_TRUE(loadIni("ball.ini"));
        AI::BALL_init();
        AI::CPU_resetReactionValues();
        for (int side = 0; side < 2; ++side)
            for (int i = 1; i < team(side).count; ++i)
                place(player(side, i), -1500.0f + 100.0f * float(i),
                      side == 0 ? -2000.0f : 2000.0f);
    }
    // A ground ball from the centre spot along +z.
    void rollBall() {
        AI::BALL_placeAt(Vector3{0.0f, 0.0f, 0.0f}, false);
        AI::BALL_kick(&AI::BALL_get().path, Vector3{0.0f, 0.0f, 20.0f}, 0.0f, 0.0f, -1,
                      AI::BALL_NO_FACING);
    }
};

TEST_F(LooseBallTest, ReactionSettingsByLevel) {
    struct Case {
        int level;
        float delay, margin;
    } cases[] = {{0, 4, 0}, {1, 7, 5}, {2, 12, 10}, {3, 15, 15}, {4, 15, 15}, {-1, 15, 15}};
    for (const Case& c : cases) {
        AI::CPU_setReactionDelayLevel(c.level);
        AI::CPU_setReactionMarginLevel(c.level);
        EXPECT_FLOAT_EQ(AI::CPU_reactionDelay(), c.delay) << c.level;
        EXPECT_FLOAT_EQ(AI::CPU_challengeMargin(), c.margin) << c.level;
    }
    AI::CPU_resetReactionDelay();
    AI::CPU_resetReactionMargin();
    EXPECT_FLOAT_EQ(AI::CPU_reactionDelay(), 7.0f);
    EXPECT_FLOAT_EQ(AI::CPU_challengeMargin(), 5.0f);
}

TEST_F(LooseBallTest, FirstInterceptorIsTheEarliestArrival) {
    AI::MatchPlayer* ahead = player(1, 5);
    AI::MatchPlayer* further = player(1, 6);
    AI::MatchPlayer* aside = player(1, 7);
    place(ahead, 40.0f, 700.0f);
    place(further, 0.0f, 1300.0f);
    place(aside, 900.0f, 400.0f);
    rollBall();
    float tick = 0.0f, reach = 0.0f;
    Vector3 point{};
    EXPECT_EQ(AI::CPU_findFirstInterceptor(1, 10.0f, 5.0f, &tick, &reach, &point), nullptr);
    EXPECT_EQ(AI::CPU_findFirstInterceptor(1, 200.0f, 5.0f, &tick, &reach, &point), ahead);
    EXPECT_EQ(AI::PLAYER_getInterceptTick(ahead) <= AI::PLAYER_getInterceptTick(further), true);
    EXPECT_GT(point.z, 0.0f);
    // Side 0 has nobody near the path.
    EXPECT_EQ(AI::CPU_findFirstInterceptor(0, 200.0f, 5.0f, &tick, &reach, &point), nullptr);
    float t = 0.0f;
    EXPECT_EQ(AI::CPU_findInterceptorOfSides(200.0f, &t, -1), ahead);
    EXPECT_EQ(AI::CPU_findInterceptorOfSides(200.0f, &t, 0), nullptr);
    EXPECT_FLOAT_EQ(t, 1000.0f);
}

TEST_F(LooseBallTest, TrapStateWinsTiesByItsBonus) {
    AI::MatchPlayer* first = player(1, 5);
    AI::MatchPlayer* second = player(1, 6);
    place(first, -40.0f, 700.0f);
    place(second, 80.0f, 700.0f); // a little farther from the ball's line
    rollBall();
    float tick = 0.0f;
    EXPECT_EQ(AI::CPU_findFirstInterceptor(1, 200.0f, 5.0f, &tick, nullptr, nullptr), first);
    const float plain = tick;
    second->state = 28;
    EXPECT_EQ(AI::CPU_findFirstInterceptor(1, 200.0f, 5.0f, &tick, nullptr, nullptr), second);
    EXPECT_LT(tick, plain);
}

TEST_F(LooseBallTest, ChaserAndLeavingATackleFollowTheArrivals) {
    AI::MatchPlayer* ahead = player(1, 5);
    AI::MatchPlayer* tackler = player(1, 8);
    place(ahead, 40.0f, 700.0f);
    place(tackler, -1200.0f, 2400.0f);
    rollBall();
    // Nobody expects the ball: the side's first interceptor chases it.
    EXPECT_EQ(AI::CPU_findBallChaser(1), ahead);
    EXPECT_EQ(AI::CPU_findBallChaser(0), nullptr);
    // A tackler far from the ball stays in his tackle and the interceptor starts his trap.
    EXPECT_FALSE(AI::CPU_mayLeaveTackleForBall(tackler));
    EXPECT_EQ(ahead->state, 28);
    // Near the ball, with no team-mate waiting to receive it, he may go for it himself.
    ahead->state = 3;
    place(tackler, -40.0f, 700.0f);
    EXPECT_TRUE(AI::CPU_mayLeaveTackleForBall(tackler));
}

// Side 1's challenger at the centre faces a ball at z = -300; side 0's opponent expects it.
class ChallengeTest : public LooseBallTest {
  protected:
    void SetUp() override {
        LooseBallTest::SetUp();
        challenger = player(1, 6);
        opponent = player(0, 6);
        place(challenger, 0.0f, 0.0f);
        challenger->body.facing = -0.5f;
        challenger->stamina = 1.0f;
        place(opponent, 0.0f, -600.0f);
        AI::BallState& ball = AI::BALL_get();
        ball.position = Vector3{0.0f, 6.75f, -300.0f};
        ball.apexHeight = 0.0f;
        ball.ticksSinceLaunch = 20;
    }
    bool challenge(float r, float T, const Vector3& point) {
        return AI::CPU_shouldChallengeForBall(challenger, r, r, opponent, T, point);
    }
    AI::MatchPlayer* challenger = nullptr;
    AI::MatchPlayer* opponent = nullptr;
};

TEST_F(ChallengeTest, ReachAgainstTheOpponentsTicks) {
    const Vector3 open{0.0f, 0.0f, -400.0f};
    const Vector3 box{0.0f, 0.0f, -AI::FIELD_get().halfLength + 200.0f};
    EXPECT_TRUE(challenge(40.0f, 25.0f, box));   // in a penalty area: always, after the delay
    EXPECT_FALSE(challenge(30.0f, 25.0f, open)); // slower than the opponent
    EXPECT_FALSE(challenge(25.0f, 25.0f, open)); // equal, but the margin is 5
    EXPECT_TRUE(challenge(20.0f, 25.0f, open));  // by the margin
    AI::CPU_setReactionMarginLevel(0);
    EXPECT_TRUE(challenge(25.0f, 25.0f, open)); // margin 0: equal is enough
    AI::BALL_get().ticksSinceLaunch = 5;        // before the reaction delay
    EXPECT_FALSE(challenge(10.0f, 25.0f, box));
}

} // namespace
