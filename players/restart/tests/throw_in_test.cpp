// The throw-in: its length held to 240..1440 units from the ball, and a computer thrower's throw
// from the touchline with its events in order: set up (99), throw chosen (97), restart taken (50)
// only once the ball is on the pitch, thrown (98); and a throw that never reaches the pitch.
#include <cmath>

#include "match/ball_path.h"
#include "players/restart/restart_states.h"
#include "players/tests/state_fixture.h"
#include "teamai/team_ai_for_players.h"

namespace {

using state_test::countOf;
using state_test::gEvents;

void playOn(int, const void*) {
    AI::MATCH_state().phase = AI::PHASE_IN_PLAY;
}

struct LengthCase {
    float distance;
    float expected;
};

TEST(ThrowInLength, HeldBetween240And1440FromTheBall) {
    const Vector3 ball{100.0f, 0.0f, 50.0f};
    const LengthCase cases[] = {{0.0f, 240.0f},    {100.0f, 240.0f},   {239.0f, 240.0f},
                                {600.0f, 600.0f},  {1440.0f, 1440.0f}, {1441.0f, 1440.0f},
                                {5000.0f, 1440.0f}};
    for (const LengthCase& c : cases) {
        Vector3 target{ball.x + 0.6f * c.distance, 0.0f, ball.z - 0.8f * c.distance};
        int ticks = 1000;
        AI::THROWIN_limitThrow(ball, &target, &ticks);
        const float d = std::hypot(target.x - ball.x, target.z - ball.z);
        EXPECT_NEAR(d, c.expected, 0.01f) << c.distance;
        EXPECT_GT(ticks, 0) << c.distance;
        if (c.distance > 240.0f && c.distance < 1440.0f) {
            EXPECT_LE(ticks, int(1.25f * float(AI::THROWIN_flightTicks(d)))) << c.distance;
            // Along the bearing from the ball to the target.
            EXPECT_NEAR((target.x - ball.x) / d, 0.6f, 1e-4f);
        }
    }
    // Longer throws fly longer.
    EXPECT_LT(AI::THROWIN_flightTicks(240.0f), AI::THROWIN_flightTicks(1440.0f));
}

class ThrowInTest : public state_test::StateTest {
  protected:
    void SetUp() override {
        StateTest::SetUp();
        MatchEventBus::Subscribe(50, 0, &playOn);
        AI::MatchState& ms = AI::MATCH_state();
        const float hw = AI::FIELD_get().halfWidth;
        ms.phase = AI::PHASE_THROW_IN;
        ms.restartSide = 0;
        ms.restartKind = 1;
        ms.restartPoint[0] = hw;
        ms.restartPoint[1] = 0.0f;
        ms.restartPoint[2] = 400.0f;
        AI::BALL_placeAt(Vector3{hw, 0.0f, 400.0f}, false);
        for (int side = 0; side < 2; ++side)
            for (int i = 1; i < 11; ++i)
                AI::PLAYER_setState(man(side, i), 1, false, 0, 0);
    }
    // The ball in the thrower's hands above his head (the fixture has no carry point of its own),
    // so that a throw starts off the pitch and must cross the touchline.
    static void carry(const AI::MatchPlayer* thrower) {
        if (AI::BALL_get().owner != thrower) return;
        const Vector3& at = thrower->body.position;
        AI::BALL_placeAt(Vector3{at.x, 200.0f, at.z}, true);
    }
};

TEST_F(ThrowInTest, ComputerThrowerThrowsInAndReportsTheRestartOnceTheBallIsOnThePitch) {
    AI::MatchPlayer* thrower = man(0, 7);
    AI::PLAYER_setState(thrower, 10, true, 0, 0);
    const float hw = AI::FIELD_get().halfWidth;
    // Placed just off the touchline with the ball in his hands.
    EXPECT_FLOAT_EQ(thrower->body.position.x, hw + 48.0f);
    EXPECT_EQ(AI::BALL_get().owner, thrower);
    EXPECT_NE(AI::BALL_get().flags & AI::BALLF_HELD, 0u);
    EXPECT_EQ(AI::THROWIN_throwerMark(), thrower);
    EXPECT_EQ(countOf(99), 1);

    Vector3 release{}, landing{};
    bool released = false, landed = false;
    bool offPitchAtTaken = false;
    const int steps = run(
        [&] {
            const AI::BallState& ball = AI::BALL_get();
            if (!released && countOf(97) > 0 && ball.owner != thrower) {
                released = true;
                release = ball.position;
                landing = ball.firstBouncePoint;
                landed = ball.firstBounceTick > 0;
            }
            if (countOf(50) > 0 && !offPitchAtTaken)
                offPitchAtTaken = std::fabs(ball.position.x) > hw;
            return thrower->state == 3;
        },
        1500);
    ASSERT_GT(steps, 0) << "the throw was never taken";
    ASSERT_TRUE(released);
    EXPECT_FALSE(offPitchAtTaken);
    EXPECT_EQ(AI::THROWIN_throwerMark(), nullptr);
    EXPECT_EQ(AI::BALL_get().owner, nullptr);
    EXPECT_EQ(AI::BALL_get().touchKind, 0x100);
    // In order: set up, throw chosen, taken, thrown; each once.
    std::vector<int> order;
    for (int e : gEvents)
        if (e == 99 || e == 97 || e == 50 || e == 98) order.push_back(e);
    EXPECT_EQ(order, (std::vector<int>{99, 97, 50, 98}));
    // The ball comes down between 240 and 1440 from where it was released, on the pitch.
    ASSERT_TRUE(landed);
    const float flown = std::hypot(landing.x - release.x, landing.z - release.z);
    EXPECT_GE(flown, 200.0f);
    EXPECT_LE(flown, 1440.0f);
    EXPECT_LT(landing.x, hw);
}

// A throw that never reaches the pitch (here every throw drops dead beyond the line as it leaves
// his hands, as one blocked on the line would) is taken again; after the retakes the ball is put
// down on the pitch, so the restart always ends and the ball is never in play off the pitch.
TEST_F(ThrowInTest, AThrowThatNeverReachesThePitchIsRetakenAndTheRestartStillEnds) {
    const float hw = AI::FIELD_get().halfWidth;
    AI::MatchPlayer* thrower = man(0, 7);
    AI::PLAYER_setState(thrower, 10, true, 0, 0);
    int throws = 0;
    bool inHands = true, offPitchAtTaken = false;
    const int steps = run(
        [&] {
            carry(thrower);
            AI::BallState& ball = AI::BALL_get();
            if (inHands && ball.owner != thrower && countOf(50) == 0) {
                ++throws;
                AI::BALL_placeAt(Vector3{hw + 200.0f, 0.0f, 400.0f}, false);
            }
            inHands = ball.owner == thrower;
            if (countOf(50) > 0 && !offPitchAtTaken)
                offPitchAtTaken = std::fabs(ball.position.x) > hw;
            return thrower->state == 3;
        },
        3000);
    ASSERT_GT(steps, 0) << "the restart never ended";
    EXPECT_GE(throws, 2) << "the lost throw was not taken again";
    EXPECT_EQ(countOf(50), 1);
    EXPECT_FALSE(offPitchAtTaken);
    EXPECT_TRUE(AI::FIELD_isOnPitch(AI::BALL_get().position));
}

TEST_F(ThrowInTest, PendingSubstitutionsSendTheThrowerBackToPlay) {
    AI::MATCH_state().holdFlags |= AI::HOLD_SUBS_PENDING;
    AI::MatchPlayer* thrower = man(0, 7);
    AI::PLAYER_setState(thrower, 10, true, 0, 0);
    EXPECT_EQ(thrower->state, 3);
    EXPECT_EQ(countOf(99), 0);
}

} // namespace
