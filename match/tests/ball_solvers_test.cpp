// The launch solvers and the launchers that use them, on the real flight: every launch is
// predicted by the flight integrator and must arrive where and when it was asked to.
#include <algorithm>
#include <cmath>

#include "match/ball_solvers.h"
#include "match/kick_launch.h"
#include "match/match_player.h"
#include "match/tests/kick_fixture.h"

namespace {

using kick_test::KickTest;

class SolverTest : public KickTest {
  protected:
    void SetUp() override {
        KickTest::SetUp();
        kicker = AI::MatchPlayer{};
        kicker.body.facing = 0.0f;
    }
    // Puts the ball down at a point (nothing launched yet).
    void placeBall(const Vector3& at) { AI::BALL_placeAt(at, false); }
    Vector3 predicted(int ticks) {
        Vector3 p;
        EXPECT_EQ(AI::BALL_getPredictedPos(ticks, true, &p), 2);
        return p;
    }
    static float ground(const Vector3& a, const Vector3& b) {
        return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z));
    }
    AI::MatchPlayer kicker{};
};

struct FlightCase {
    Vector3 from, to;
    int ticks;
    float spin;
};

// Targets in the air and on the ground, short and long, spun and straight; all inside the pitch
// and clear of the goals.
const FlightCase kFlights[] = {
    {{0, 0, 0}, {0, 0, 900}, 40, 0.0f},           {{0, 0, 0}, {300, 60, 1200}, 45, 0.0f},
    {{-500, 0, -800}, {200, 150, 600}, 70, 0.0f}, {{0, 0, 0}, {800, 0, 1400}, 90, 0.0f},
    {{0, 10, 0}, {-400, 30, 300}, 12, 0.0f},      {{0, 0, -1000}, {0, 80, 1000}, 100, 0.01f},
    {{200, 0, 0}, {-600, 20, 1600}, 60, -0.02f},
};

TEST_F(SolverTest, SolveForTicksArrivesAtTheTargetAtTheTick) {
    for (const FlightCase& c : kFlights) {
        placeBall(c.from);
        Vector3 v;
        ASSERT_EQ(AI::BALL_solveForTicks(c.from, c.to, c.spin, c.ticks, &v), AI::BALLSOLVE_OK);
        AI::BALL_kick(&ball().path, v, c.spin, 0.0f, -1, AI::BALL_NO_FACING);
        const Vector3 p = predicted(c.ticks);
        const float d = ground(c.from, c.to);
        // The table's speeds are 16-bit: within a few tenths of a percent before correction.
        EXPECT_LT(ground(p, c.to), 2.0f + d * 0.003f) << c.ticks;
        EXPECT_NEAR(p.y, c.to.y, 0.5f) << c.ticks;
    }
}

TEST_F(SolverTest, KickToTargetCorrectsOntoTheTargetWithinOnePointSix) {
    for (const FlightCase& c : kFlights) {
        placeBall(c.from);
        const AI::KickToTarget k{&kicker, c.to, c.ticks, c.spin, 0, false, true};
        ASSERT_EQ(AI::BALL_kickToTarget(k), AI::KICK_LAUNCHED);
        EXPECT_LE(ground(predicted(c.ticks), c.to), 1.6f) << c.ticks;
        EXPECT_EQ(ball().lastKicker, &kicker);
    }
}

TEST_F(SolverTest, KickToTargetAfterOneBounceArrivesAtTheTargetHeight) {
    struct Case {
        Vector3 to;
        int ticks;
    } cases[] = {{{0, 40, 1200}, 90}, {{300, 0, 900}, 80}, {{-200, 100, 1500}, 120}};
    for (const Case& c : cases) {
        placeBall({0, 0, 0});
        const AI::KickToTarget k{&kicker, c.to, c.ticks, 0.05f, 0, true, false};
        ASSERT_EQ(AI::BALL_kickToTarget(k), AI::KICK_LAUNCHED);
        EXPECT_EQ(ball().spin, 0.0f); // one bounce flies without spin
        ASSERT_GE(ball().path.events[AI::BPE_FIRST_BOUNCE], 0);
        EXPECT_LT(ball().path.events[AI::BPE_FIRST_BOUNCE], c.ticks);
        const Vector3 p = predicted(c.ticks);
        EXPECT_LT(ground(p, c.to), 8.0f) << c.ticks;
        EXPECT_NEAR(p.y, c.to.y, 2.0f) << c.ticks;
    }
}

TEST_F(SolverTest, LaunchToPointUsesGroundOrLobAndLandsWithinEight) {
    struct Case {
        Vector3 to;
        int ticks;
        bool ground; // the ground solver answers
    } cases[] = {
        {{0, 0, 300}, 40, true},   // under 480 units
        {{200, 0, 900}, 14, true}, // under 15 ticks
        {{0, 0, 900}, 15, false},  // the lob table from 15 ticks and 480 units
        {{400, 0, 1300}, 80, false}, {{-700, 0, 900}, 120, false},
    };
    for (const Case& c : cases) {
        placeBall({0, 0, 0});
        Vector3 v;
        AI::BALL_solveLaunchVelocity({0, 0, 0}, c.to, c.ticks, 0.0f, &v);
        EXPECT_EQ(v.y == 0.0f, c.ground) << c.ticks;
        ASSERT_EQ(AI::BALL_launchToPoint(&kicker, c.to, c.ticks, 0.0f, 0), AI::KICK_LAUNCHED);
        EXPECT_LT(ground(predicted(c.ticks), c.to), 8.0f) << c.ticks;
    }
}

TEST_F(SolverTest, GroundPassRollsToThePointAndCapsAtThirtyFive) {
    placeBall({0, 0, 0});
    Vector3 v;
    EXPECT_FALSE(AI::BALL_solveGroundPass({0, 0, 0}, {600, 0, 800}, 50.0f, 72.0f, &v));
    AI::BALL_kick(&ball().path, v, 0.0f, 0.0f, -1, AI::BALL_NO_FACING);
    EXPECT_LT(ground(predicted(50), {600, 0, 800}), 1.0f);
    // Needing more than the limit: the speed becomes 35.
    EXPECT_TRUE(AI::BALL_solveGroundPass({0, 0, 0}, {0, 0, 2000}, 5.0f, 72.0f, &v));
    EXPECT_NEAR(std::sqrt(v.x * v.x + v.z * v.z), 35.0f, 1e-3f);
    // Flight times under half a tick.
    EXPECT_EQ(AI::BALL_rollingSpeedFor(500.0f, 0.4f), 15.0f);
    EXPECT_EQ(AI::BALL_solveLaunchVy(0.0f, 100.0f, 0.3f), 15.0f);
}

TEST_F(SolverTest, ClosedFormsAgreeWithEachOther) {
    // A launch solved for n ticks crosses the target height at n (rising for a short climb,
    // else falling), and its apex is where the apex formula puts it.
    for (float n : {12.0f, 20.0f, 60.0f, 150.0f}) {
        for (float h : {0.0f, 80.0f}) {
            const float vy = AI::BALL_solveLaunchVy(0.0f, h, n);
            float later, earlier;
            ASSERT_TRUE(AI::BALL_crossingTicks(0.0f, h, vy, &later, &earlier)) << n;
            EXPECT_LT(std::min(std::fabs(later - n), std::fabs(earlier - n)), 0.1f)
                << n << " " << h;
            // Fly it: the highest point of the path.
            placeBall({0, 0, 0});
            AI::BALL_kick(&ball().path, {0, vy, 1}, 0.0f, 0.0f, 200, AI::BALL_NO_FACING);
            EXPECT_NEAR(ball().apexHeight, AI::BALL_apexHeightFor(0.0f, h, n), 0.6f) << n;
            const float apexTicks = AI::BALL_apexTicks(0.0f, ball().apexHeight);
            EXPECT_NEAR(AI::BALL_vyForApexTicks(apexTicks), vy, 0.05f) << n;
        }
    }
}

TEST_F(SolverTest, LobPassesThroughTheApexAndComesDownOnTheTarget) {
    struct Case {
        Vector3 to;
        float apex;
        bool rising;
    } cases[] = {{{0, 0, 1200}, 200.0f, false},
                 {{500, 50, 1000}, 300.0f, false},
                 {{0, 100, 500}, 250.0f, true}};
    for (const Case& c : cases) {
        placeBall({0, 0, 0});
        Vector3 v;
        ASSERT_EQ(AI::BALL_solveLob({0, 0, 0}, c.to, 0.0f, c.apex, c.rising, 100.0f, 100.0f, &v),
                  AI::BALLSOLVE_OK);
        AI::BALL_kick(&ball().path, v, 0.0f, 0.0f, 300, AI::BALL_NO_FACING);
        EXPECT_NEAR(ball().apexHeight, c.apex, 3.0f);
        const int ticks = AI::BALL_solveFlightTime({0, 0, 0}, c.to.y, c.apex);
        if (c.rising) continue;
        const Vector3 p = predicted(ticks);
        EXPECT_NEAR(p.y, c.to.y, 4.0f);
        EXPECT_LT(ground(p, c.to), 0.01f * ground({0, 0, 0}, c.to) + 2.0f);
    }
    // An apex asked below the start flies through 4 units above it.
    placeBall({0, 50, 0});
    Vector3 v;
    AI::BALL_solveLob({0, 50, 0}, {0, 0, 200}, 0.0f, 10.0f, false, 100.0f, 100.0f, &v);
    AI::BALL_kick(&ball().path, v, 0.0f, 0.0f, 100, AI::BALL_NO_FACING);
    EXPECT_NEAR(ball().apexHeight, 54.0f, 1.0f);
    // Limits scale the launch down.
    EXPECT_EQ(AI::BALL_solveLob({0, 0, 0}, {0, 0, 3000}, 0.0f, 400.0f, false, 5.0f, 3.0f, &v),
              AI::BALLSOLVE_LIMITED);
    EXPECT_LE(v.y, 3.0f);
}

TEST_F(SolverTest, UnreachableAsksAreRefusedAndNeverLaunched) {
    Vector3 v{1, 1, 1};
    for (int ticks : {-1, 480, 1000}) {
        EXPECT_EQ(AI::BALL_solveForTicks({0, 0, 0}, {0, 0, 500}, 0.0f, ticks, &v),
                  AI::BALLSOLVE_REFUSED);
        EXPECT_EQ(v.x, 0.0f);
        EXPECT_EQ(v.y, 0.0f);
        EXPECT_EQ(v.z, 0.0f);
    }
    EXPECT_EQ(AI::BALL_launchSpeedFor({0, 0, 500}, 500), 0.0f);
    EXPECT_EQ(AI::BALL_solveLaunchVelocity({0, 0, 0}, {0, 0, 900}, 601, 0.0f, &v),
              AI::BALLSOLVE_REFUSED);
    // An apex no launch reaches within the sampled Lambert range.
    EXPECT_EQ(AI::BALL_solveLob({0, 0, 0}, {0, 0, 500}, 0.0f, 100000.0f, false, 100, 100, &v),
              AI::BALLSOLVE_REFUSED);
    float w;
    EXPECT_FALSE(AI::BALL_lambertW(0.5f, &w));
    EXPECT_FALSE(AI::BALL_lambertW(-0.05f, &w));
    EXPECT_FALSE(AI::BALL_lambertW(-1.0f, &w));
    float w0, wm1;
    EXPECT_FALSE(AI::BALL_lambertW2(-0.05f, &w0, &wm1));
    EXPECT_TRUE(AI::BALL_lambertW2(-0.3f, &w0, &wm1));
    EXPECT_NEAR(w0 * std::exp(w0), -0.3f, 1e-3f);
    EXPECT_NEAR(wm1 * std::exp(wm1), -0.3f, 1e-3f);
    EXPECT_LT(wm1, -1.0f);
    EXPECT_GT(w0, -1.0f);

    // The launchers report the refusal and leave the ball as it was.
    placeBall({0, 0, 0});
    const int serial = ball().flightSerial;
    EXPECT_EQ(AI::BALL_kickToTarget({&kicker, {0, 0, 900}, 480, 0.0f, 0, false, true}),
              AI::KICK_REFUSED);
    EXPECT_EQ(AI::BALL_launchToPoint(&kicker, {0, 0, 900}, 700, 0.0f, 0), AI::KICK_REFUSED);
    EXPECT_EQ(ball().flightSerial, serial);
    EXPECT_EQ(ball().lastKicker, nullptr);
}

TEST_F(SolverTest, LaunchersThatNeedAKickerRefuseNone) {
    placeBall({0, 0, 0});
    const int serial = ball().flightSerial;
    EXPECT_EQ(AI::BALL_kickWithVelocity(nullptr, {1, 2, 3}, 0, 0, 1, 0), AI::KICK_NO_PLAYER);
    EXPECT_EQ(AI::BALL_rollToPoint(nullptr, 0.0f, {0, 0, 100}, 20, 0), AI::KICK_NO_PLAYER);
    EXPECT_EQ(AI::BALL_kickToTarget({nullptr, {0, 0, 900}, 40, 0.0f, 0, false, true}),
              AI::KICK_NO_PLAYER);
    EXPECT_EQ(AI::BALL_launchToPoint(nullptr, {0, 0, 900}, 40, 0.0f, 0), AI::KICK_NO_PLAYER);
    EXPECT_EQ(ball().flightSerial, serial);
    // A facing that is not a number launches as "no facing".
    kicker.body.facing = NAN;
    EXPECT_EQ(AI::KICK_facingOf(&kicker), AI::BALL_NO_FACING);
    EXPECT_EQ(AI::KICK_facingOf(nullptr), AI::BALL_NO_FACING);
}

} // namespace
