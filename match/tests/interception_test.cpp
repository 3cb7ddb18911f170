#include "match/interception.h"

#include <algorithm>
#include <cmath>

#include "match/tests/ball_fixture.h"
#include "platform/maths.h"

namespace {

using namespace ball_test;

using InterceptionTest = BallTest;

AI::InterceptRunner runnerAt(float x, float z, float travel = 0.0f, float speed = 0.0f) {
    AI::InterceptRunner r{};
    r.position = {x, 0, z};
    r.travelHeading = travel;
    r.facing = travel;
    r.speed = speed;
    return r;
}

float reachTo(const AI::InterceptRunner& r, const Vector3& p, float vmax) {
    const float dx = p.x - r.position.x, dz = p.z - r.position.z;
    const float heading = (dx == 0.0f && dz == 0.0f) ? 0.0f : MATH_atan2(dx, dz);
    return AI::PLAYER_estimateReachTime(r, MATH_sqrt(dx * dx + dz * dz), heading, vmax);
}

TEST_F(InterceptionTest, RunningModel) {
    // Time to cover: accelerating all the way, reaching top speed, slowing down.
    EXPECT_NEAR(AI::MOVE_timeToCover(0.0f, 20.0f, 8.0f), 10.0f, 1e-4f); // 0.2 t^2 = 20
    EXPECT_NEAR(AI::MOVE_timeToCover(0.0f, 100.0f, 4.0f), 10.0f + 80.0f / 4.0f, 1e-4f);
    EXPECT_NEAR(AI::MOVE_timeToCover(6.0f, 100.0f, 4.0f), 5.0f + 75.0f / 4.0f, 1e-4f);
    EXPECT_EQ(AI::MOVE_timeToCover(3.0f, 0.0f, 4.0f), 0.0f);
    EXPECT_FLOAT_EQ(AI::MOVE_reachDistance(0.0f, 0.0f), 40.0f);
    EXPECT_FLOAT_EQ(AI::MOVE_reachDistance(9.0f, 0.0f), 100.0f);

    // Turn costs: nothing up to 1/12 turn; |turn| ticks below speed 1.6; 100 x |turn| at 1.6
    // and above. The target lies within reach, so only the turn and the reaction count.
    struct Case {
        float turn, speed, expected;
    } cases[] = {
        {1.0f / 12.0f, 0.0f, 8.0f}, {0.25f, 1.0f, 8.25f}, {0.5f, 1.0f, 8.5f},
        {-0.25f, 1.0f, 8.25f},      {0.25f, 1.6f, 33.0f}, {0.5f, 2.0f, 58.0f},
    };
    for (const Case& c : cases) {
        const AI::InterceptRunner r = runnerAt(0, 0, 0.0f, c.speed);
        EXPECT_NEAR(AI::PLAYER_estimateReachTime(r, 30.0f, c.turn, c.speed), c.expected, 1e-3f)
            << c.turn << " at " << c.speed;
    }
}

// A ball at rest within reach straight ahead: the guesses run 8 x (1 - 0.75^n) and stop at the
// first above 7.9.
TEST_F(InterceptionTest, BallAtRestWithinReach) {
    AI::BALL_placeAt({0, 0, 30}, false);
    const AI::InterceptRunner r = runnerAt(0, 0);
    Vector3 at{};
    float tick = 0, time = 0;
    AI::BALL_intercept(r, 5.0f, 80.0f, &at, &tick, &time, false);
    const float expected = 8.0f * (1.0f - std::pow(0.75f, 16.0f));
    EXPECT_NEAR(tick, expected, 1e-3f);
    EXPECT_EQ(tick, time);
    EXPECT_EQ(at.z, 30.0f);
}

// Rolling balls and players placed around them: the solver's tick against a tick-by-tick search
// of the predicted path. The solver settles where the player arrives within the tick it names
// (reach time below the tick + 1.1), never before the first such tick and at most two ticks
// after it.
TEST_F(InterceptionTest, EarliestTickAgainstBruteForce) {
    struct Case {
        const char* name;
        Vector3 from, velocity;
        Vector3 runner;
        float travel, speed, vmax;
    } cases[] = {
        {"rolling towards him", {0, 0, -1500}, {0, 0, 9}, {0, 0, 0}, 0.5f, 0.0f, 5.0f},
        {"rolling across him", {-900, 0, -300}, {9, 0, 2}, {0, 0, 0}, 0.0f, 0.0f, 5.0f},
        {"running to meet it", {-900, 0, -300}, {9, 0, 2}, {300, 0, 200}, 0.6f, 2.0f, 6.0f},
        {"slow ball, player turned away", {300, 0, 300}, {-2, 0, -1}, {0, 0, 0}, 0.5f, 1.0f, 5.0f},
    };
    for (const Case& c : cases) {
        launch(c.from, c.velocity);
        AI::InterceptRunner r = runnerAt(c.runner.x, c.runner.z, c.travel, c.speed);
        float tick = 0, time = 0;
        Vector3 at{};
        AI::BALL_intercept(r, c.vmax, 80.0f, &at, &tick, &time, false);

        int earliest = -1;
        for (int k = 0; k <= AI::BALLPATH_SIZE && earliest < 0; ++k) {
            Vector3 p{};
            ASSERT_EQ(AI::BALL_getPredictedPos(k, true, &p), 2) << c.name << k;
            if (reachTo(r, p, c.vmax) < static_cast<float>(k) + 1.1f) earliest = k;
        }
        ASSERT_GE(earliest, 0) << c.name;
        const int solved = static_cast<int>(tick);
        EXPECT_GE(solved, earliest) << c.name;
        EXPECT_LE(solved, earliest + 2) << c.name;
        EXPECT_EQ(time, tick) << c.name;
        // The position is the ball's at the final guess, or at the guess before it when the
        // iteration ran out before settling.
        Vector3 p{}, q{};
        AI::BALL_getPredictedPos(solved, true, &p);
        AI::BALL_getPredictedPos(solved - 1, true, &q);
        EXPECT_TRUE((at.x == p.x && at.z == p.z) || (at.x == q.x && at.z == q.z)) << c.name;
    }
}

// A lofted ball is taken at a tick where it is playable: below the height limit (80 once it
// has bounced) or on the ground, and reached by the player by then unless it lies on the ground.
TEST_F(InterceptionTest, HighBallOnlyWherePlayable) {
    struct Case {
        float playable;
    } cases[] = {{40.0f}, {100.0f}, {400.0f}};
    for (const Case& c : cases) {
        launch({0, 0, -1600}, {0, 6, 12});
        const AI::InterceptRunner r = runnerAt(0, 0, 0.5f);
        float tick = 0, time = 0;
        Vector3 at{};
        AI::BALL_intercept(r, 5.0f, c.playable, &at, &tick, &time, false);
        const int k = static_cast<int>(tick);
        Vector3 p{};
        uint32_t flags = 0;
        ASSERT_EQ(AI::BALL_getPredictedPosAndFlags(k, true, &p, &flags), 2);
        EXPECT_EQ(at.y, p.y) << c.playable;
        const float limit = AI::BALL_countBouncesBy(k) ? 80.0f : c.playable;
        const bool onGround = (flags & AI::BPF_ON_GROUND) != 0;
        EXPECT_TRUE(onGround || p.y <= limit) << c.playable << " y " << p.y;
        if (!onGround) {
            EXPECT_LT(reachTo(r, p, 5.0f), tick) << c.playable;
        }
        EXPECT_LE(time, tick);
    }
}

// A ball running out of play before the player can get there: the intercept is two ticks
// before the ball stands over the line.
TEST_F(InterceptionTest, BallGoingOutIsTakenBeforeTheLine) {
    const float hw = AI::FIELD_get().halfWidth;
    launch({hw - 300, 0, 0}, {8, 0, 0});
    int outTick = -1;
    for (int k = 1; k <= AI::BALLPATH_SIZE && outTick < 0; ++k) {
        Vector3 p{};
        uint32_t flags = 0;
        AI::BALL_getPredictedPosAndFlags(k, true, &p, &flags);
        if (flags & AI::BPF_OUT) outTick = k;
    }
    ASSERT_GT(outTick, 2);
    const AI::InterceptRunner r = runnerAt(-hw + 200, 0);
    float tick = 0, time = 0;
    Vector3 at{};
    AI::BALL_intercept(r, 5.0f, 80.0f, &at, &tick, &time, false);
    EXPECT_EQ(tick, static_cast<float>(outTick - 2));
    Vector3 p{};
    AI::BALL_getPredictedPos(outTick - 2, true, &p);
    EXPECT_EQ(at.x, p.x);
    EXPECT_NEAR(time, reachTo(r, p, 5.0f), 1e-3f);
}

TEST_F(InterceptionTest, MovingTargetCappedExtrapolation) {
    Vector3 point{};
    float distance = 0, heading = 0;
    AI::MOVE_extrapolate({0, 5, 0}, {1, 9, 2}, {0, 0, 0}, 100.0f, &distance, &heading, &point);
    EXPECT_EQ(point.x, 45.0f);
    EXPECT_EQ(point.y, 5.0f);
    EXPECT_EQ(point.z, 90.0f);
    // A target coming towards the player is met where the extrapolated path meets his reach
    // time.
    const AI::InterceptRunner r = runnerAt(0, 0);
    float tick = 0;
    AI::MOVE_interceptMoving(r, {0, 0, 400}, {0, 0, -2}, 5.0f, &point, &tick);
    const float reach = reachTo(r, point, 5.0f);
    EXPECT_GT(tick - reach, -0.1f);
    EXPECT_LT(tick - reach, 2.0f);
    EXPECT_NEAR(point.z, 400.0f - 2.0f * std::min(tick, 45.0f), 1e-3f);
    // Beyond 45 ticks the target is taken to stop.
    AI::MOVE_interceptMoving(r, {0, 0, 400}, {0, 0, 2}, 5.0f, &point, &tick);
    EXPECT_EQ(point.z, 490.0f);
}

} // namespace

// Within one tick the same runner is asked about again and again: each answer is the one for
// the ball as it is at that moment, whether it was moved, kicked or left alone in between.
TEST_F(InterceptionTest, RepeatedQuestionsInOneTickFollowTheBall) {
    struct Answer {
        Vector3 at;
        float tick, time;
        bool operator==(const Answer& o) const {
            return at.x == o.at.x && at.y == o.at.y && at.z == o.at.z && tick == o.tick &&
                   time == o.time;
        }
    };
    const AI::InterceptRunner r = runnerAt(0, 0, 0.25f, 2.0f);
    auto ask = [&r] {
        Answer a{};
        AI::BALL_intercept(r, 5.0f, 80.0f, &a.at, &a.tick, &a.time, false);
        return a;
    };
    // A ball at rest is met where it lies: a moved ball must not be met at its old place.
    AI::BALL_placeAt({0, 0, 30}, false);
    EXPECT_EQ(ask().at.z, 30.0f);
    AI::BALL_placeAt({20, 0, 10}, false);
    const Answer moved = ask();
    EXPECT_EQ(moved.at.x, 20.0f);
    EXPECT_EQ(moved.at.z, 10.0f);

    // A rolling ball asked about twice, then kicked again the same way and asked afresh: all
    // three agree to the bit, and a different kick gives a different answer.
    launch({-900, 0, -300}, {9, 0, 2});
    const Answer first = ask();
    EXPECT_TRUE(ask() == first);
    launch({-900, 0, -300}, {9, 0, 2});
    EXPECT_TRUE(ask() == first);
    launch({-900, 0, -300}, {9, 0, 6});
    EXPECT_FALSE(ask() == first);
}
