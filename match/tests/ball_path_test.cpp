#include <cmath>

#include "match/tests/ball_fixture.h"

namespace {

using namespace ball_test;

using BallPathTest = BallTest;

// A kicked ball (lofted, curling, bouncing) does exactly what its path said it would, step by
// step, for the whole 480-entry horizon.
TEST_F(BallPathTest, KickedBallFollowsItsPredictionExactly) {
    launch({-300, 0, -1200}, {2.5f, 6.0f, 14.0f}, 0.02f, 0.1f);
    std::vector<Vector3> predicted(481);
    std::vector<uint32_t> flags(481);
    for (int k = 1; k <= 480; ++k)
        ASSERT_EQ(AI::BALL_getPredictedPosAndFlags(k, true, &predicted[k], &flags[k]), 2) << k;
    EXPECT_EQ(ball().path.ahead, 480);
    bool bounced = false;
    for (int k = 1; k <= 480; ++k) {
        step();
        ASSERT_EQ(ball().position.x, predicted[k].x) << "tick " << k;
        ASSERT_EQ(ball().position.y, predicted[k].y) << "tick " << k;
        ASSERT_EQ(ball().position.z, predicted[k].z) << "tick " << k;
        ASSERT_EQ(ball().stepFlags, flags[k]) << "tick " << k;
        bounced |= (flags[k] & AI::BPF_BOUNCE) != 0;
    }
    EXPECT_TRUE(bounced);
}

// Prediction queries at the edges of the horizon.
TEST_F(BallPathTest, PredictionQueriesAtTheEdgesOfTheHorizon) {
    launch({0, 0, -2000}, {0, 3.0f, 10.0f});
    EXPECT_EQ(ball().path.ahead, 25); // the launch pre-simulates 25 steps
    step(3);
    const Vector3 now = ball().position;

    struct Case {
        int k;
        bool maySimulate;
        int result;
        bool current; // the current position is returned
    } cases[] = {
        {-1, true, 0, true},   {0, false, 2, true},   {1, false, 2, false}, {100, false, 0, true},
        {100, true, 2, false}, {480, true, 2, false}, {481, true, 0, true},
    };
    for (const Case& c : cases) {
        Vector3 p{};
        uint32_t f = 0xdead;
        EXPECT_EQ(AI::BALL_getPredictedPosAndFlags(c.k, c.maySimulate, &p, &f), c.result) << c.k;
        if (c.current) {
            EXPECT_EQ(p.z, now.z) << c.k;
        } else {
            EXPECT_NE(p.z, now.z) << c.k;
        }
        if (c.k == 0) {
            EXPECT_EQ(f, ball().stepFlags);
        }
    }
    // k = 100 with permission simulated just what was missing; k = 480 then filled the ring.
    EXPECT_EQ(ball().path.ahead, 480);

    // k = 480 is where the ball stands 480 ticks later.
    Vector3 far;
    ASSERT_EQ(AI::BALL_getPredictedPos(480, true, &far), 2);
    Vector3 v1;
    AI::BALL_getPredictedVelocity(1, true, &v1);
    Vector3 p1;
    AI::BALL_getPredictedPos(1, true, &p1);
    EXPECT_FLOAT_EQ(v1.z, p1.z - now.z);
    step(480);
    EXPECT_EQ(ball().position.z, far.z);
    EXPECT_EQ(ball().position.x, far.x);
}

// A placed ball lies still: every query returns its position, and nothing is simulated for it.
TEST_F(BallPathTest, PlacedBallPredictsItsOwnPosition) {
    AI::BALL_placeAt({100, 0, 200}, false);
    EXPECT_EQ(ball().path.atRest, 1);
    for (int k : {0, 1, 50, 480}) {
        Vector3 p;
        EXPECT_EQ(AI::BALL_getPredictedPos(k, true, &p), 2) << k;
        EXPECT_EQ(p.x, 100.0f);
        EXPECT_EQ(p.z, 200.0f);
    }
    EXPECT_EQ(ball().path.ahead, 0);
}

// Event lookups: a step that has passed or never happened gives false; a step beyond the
// simulated entries reads the last simulated entry rather than a stale slot.
TEST_F(BallPathTest, PathEventsBeforeAndBeyondTheSimulatedEntries) {
    launch({0, 0, 0}, {0, 5.0f, 8.0f});
    // Fill the ring once with a different flight, so stale slots would hold other positions.
    Vector3 p;
    ASSERT_EQ(AI::BALL_getPredictedPos(480, true, &p), 2);
    launch({500, 0, 0}, {0, 5.0f, -8.0f});
    ASSERT_EQ(ball().path.ahead, 25);
    step(5);
    int offset = 0;
    EXPECT_FALSE(AI::BALL_getPathEvent(-1, &p, &offset, nullptr));
    EXPECT_FALSE(AI::BALL_getPathEvent(2, &p, &offset, nullptr));
    EXPECT_EQ(offset, -3);

    uint32_t f = 0;
    ASSERT_TRUE(AI::BALL_getPathEvent(10, &p, &offset, &f));
    EXPECT_EQ(offset, 5);
    Vector3 q;
    AI::BALL_getPredictedPos(6, false, &q);
    EXPECT_EQ(p.z, q.z);

    ASSERT_TRUE(AI::BALL_getPathEvent(300, &p, &offset, &f));
    EXPECT_EQ(offset, 295);
    Vector3 last;
    AI::BALL_getPredictedPos(ball().path.ahead, false, &last);
    EXPECT_EQ(p.x, last.x);
    EXPECT_EQ(p.z, last.z);

    EXPECT_EQ(AI::BALL_getPathSlot(ball().path, -1), -1);
    EXPECT_EQ(AI::BALL_getPathSlot(ball().path, ball().path.ahead), -1);
    const int slot = AI::BALL_getPathSlot(ball().path, 3);
    EXPECT_EQ(AI::BALL_slotTicksAhead(ball().path, slot), 4);
}

// Event ticks simulate as far as needed; bounce counting and the height scan read the lists.
TEST_F(BallPathTest, EventTicksBounceCountsAndHeightScan) {
    launch({0, 0, -2000}, {0, 8.0f, 12.0f});
    const int bounce = AI::BALL_getEventTick(1);
    ASSERT_GT(bounce, 25);
    const Vector3 bouncePoint = *AI::BALL_getEventPos(1);
    const int descent = AI::BALL_getEventTick(0);
    ASSERT_GT(descent, 0);
    EXPECT_LT(descent, bounce);
    EXPECT_EQ(AI::BALL_getEventPos(2), nullptr);
    EXPECT_EQ(AI::BALL_countBouncesBy(bounce), 0);
    EXPECT_EQ(AI::BALL_countBouncesBy(bounce + 1), 1);

    // The ball rises through 120 and comes back down through it.
    ASSERT_TRUE(AI::BALL_beginHeightScan(120.0f));
    Vector3 at;
    int ahead = 0;
    uint32_t f = 0;
    ASSERT_TRUE(AI::BALL_nextHeightCrossing(&at, &ahead, &f));
    EXPECT_NEAR(at.y, 120.0f, 8.0f);
    ASSERT_TRUE(AI::BALL_nextHeightCrossing(&at, &ahead, &f));
    EXPECT_NEAR(at.y, 120.0f, 12.0f);
    // The downward crossing is the descent step's entry (reached descent + 1 ticks ahead) or the
    // sample just before it, whichever lies nearer the height.
    EXPECT_TRUE(ahead == descent + 1 || ahead == descent) << ahead << " vs " << descent;

    step(bounce + 1);
    EXPECT_EQ(ball().bounceCount, 1);
    EXPECT_EQ(ball().position.x, bouncePoint.x);
    EXPECT_EQ(ball().position.z, bouncePoint.z);
}

// A height met exactly (e = 0) after coming from above counts as a crossing.
TEST_F(BallPathTest, HeightScanReportsAnExactTouchFromAbove) {
    AI::BALL_init();
    launch({0, 0, 0}, {0, 0, 0});
    // Hand-made path: 10, 5, 0, -... in y.
    AI::BallPath& path = ball().path;
    ball().position = {0, 10.0f, 0};
    const float ys[] = {5.0f, 0.0f, 0.0f};
    for (int i = 0; i < 3; ++i)
        path.ring[i] = {0, ys[i], 0, 0};
    path.readIndex = 0;
    path.writeIndex = 2;
    path.ahead = 3;
    path.freeSlots = AI::BALLPATH_SIZE - 3;
    ASSERT_TRUE(AI::BALL_beginHeightScan(0.0f));
    Vector3 at;
    int ahead = 0;
    ASSERT_TRUE(AI::BALL_nextHeightCrossing(&at, &ahead, nullptr));
    EXPECT_EQ(ahead, 2);
    EXPECT_EQ(at.y, 0.0f);
}

// Whether a ball left to itself stays on the pitch: a roll into the goal, over the goal line
// beside it or over the touchline leaves it (once far enough ahead to cross); one that dies on the
// pitch, or a horizon short of the line, keeps it.
TEST_F(BallPathTest, ARollStaysOnThePitchUntilItCrossesALine) {
    const float hl = AI::FIELD_get().halfLength, hw = AI::FIELD_get().halfWidth;
    struct Case {
        Vector3 from, velocity;
        int horizon;
        bool stays;
    };
    const Case cases[] = {
        {{0, 0, hl - 300}, {0, 0, 12.0f}, 120, false},     // into the goal
        {{900, 0, hl - 300}, {0, 0, 12.0f}, 120, false},   // over the goal line, wide
        {{hw - 200, 0, 0}, {10.0f, 0, 0}, 120, false},     // over the touchline
        {{0, 0, 0}, {0, 0, 4.0f}, 120, true},              // dies in midfield
        {{0, 0, hl - 300}, {0, 0, 12.0f}, 10, true},       // not yet at the line
        {{0, 0, -(hl - 300)}, {0, 0, -12.0f}, 120, false}, // into the other goal
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from.x);
        SCOPED_TRACE(c.from.z);
        launch(c.from, c.velocity);
        EXPECT_EQ(AI::BALLPATH_staysOnPitch(c.horizon), c.stays);
    }
}

} // namespace
