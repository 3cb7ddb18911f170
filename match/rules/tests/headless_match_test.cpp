#include <algorithm>
#include <cmath>

#include "matchrun/match_run.h"
#include "match/ball_path.h"
#include "match/rules/referee.h"
#include "match/rules/tests/rules_fixture.h"
#include "match/rules/tie_rules.h"
#include "matchrun/match_step.h"
#include "match/tests/stoppage_presenter.h"

namespace rules_test {

namespace {

int gRestartsTaken;
void countRestart(int, const void*) {
    ++gRestartsTaken;
}

// Kicks the ball from a point along the ground towards another, as a player of a side.
void kickBall(AI::MatchPlayer* kicker, const Vector3& from, const Vector3& to, float speed) {
    AI::BallState& ball = AI::BALL_get();
    AI::BALL_placeAt(from, false);
    const float dx = to.x - from.x, dz = to.z - from.z;
    const float len = std::sqrt(dx * dx + dz * dz);
    const Vector3 v{dx / len * speed, 0.0f, dz / len * speed};
    ball.lastKicker = kicker;
    ball.previousOwner = kicker;
    ball.lastToucher = kicker;
    ball.owner = nullptr;
    AI::BALL_kick(&ball.path, v, 0.0f, 0.0f, -1, AI::BALL_NO_FACING);
}

} // namespace

class HeadlessMatchTest : public RulesTest {
  protected:
    void SetUp() override {
        RulesTest::SetUp();
        gRestartsTaken = 0;
        MatchEventBus::Subscribe(50, 0, &countRestart);
        AI::MatchState& ms = AI::MATCH_state();
        ms.practiceMode = 0;
        ms.nextPeriod = 0;
        ms.periodLength = 0;
        ms.periodSeconds = 0;
        ms.goals[0] = ms.goals[1] = 0;
        ms.rulesFlags = 0;
        ms.phase = 0;
    }
    // Periods of 30 seconds with the given kinds (the shoot-out last).
    static void periods(std::initializer_list<int> kinds) {
        AI::PeriodTable& t = AI::MATCH_periodTable();
        int i = 0;
        for (int kind : kinds) {
            t.rows[i] = {45, kind, kind == AI::PERIOD_KIND_SHOOT_OUT ? 0 : 30, i % 2 == 0 ? 1 : 0,
                         i % 2};
            ++i;
        }
    }
    // Runs the match as the match control does: each halted period is followed by the next
    // until the result is decided. `act` plays the part of the players, once per step.
    template <typename Act> int play(Act act, int maxSteps = 40000) {
        AI::MatchState& ms = AI::MATCH_state();
        AI::MATCH_startPeriod();
        int steps = 0;
        for (; steps < maxSteps; ++steps) {
            if (ms.rulesFlags & AI::RULESF_MATCH_ENDED) {
                if (ms.rulesFlags & AI::RULESF_FULL_TIME) break;
                AI::MATCH_startPeriod();
            }
            act();
            AI::MATCH_step(0x10000, 0x10000);
            presentStoppagesAtOnce();
        }
        return steps;
    }
};

// A short match in which the ball goes out and in the goal: each ball out is restarted, the
// goals stand in the score and the match ends with the winner's end code.
TEST_F(HeadlessMatchTest, ShortHalvesEndWithTheScoreTheGoalsGave) {
    periods({0, 1});
    const AI::PitchGeometry& f = AI::FIELD_get();
    AI::MatchState& ms = AI::MATCH_state();
    int ballOuts = 0;
    int lastTick = -1000;
    int plan = 0;
    const int steps = play([&] {
        if (ms.phase != AI::PHASE_IN_PLAY || ms.tick - lastTick < 60 || plan >= 6) return;
        if (ms.tick - ms.phaseChangeTick < 10) return;
        lastTick = ms.tick;
        // Side 0 attacks +z in the first period and -z in the second.
        const int dir = int(AI::END_forwardSign(ms.sideDirection[0]));
        switch (plan++ % 3) {
        case 0: // over the touchline
            kickBall(man(0, 6), {f.halfWidth - 100, 0, 300}, {f.halfWidth + 400, 0, 400}, 12.0f);
            break;
        case 1: // into side 0's attacking goal
            kickBall(man(0, 9), {0, 0, dir * (f.halfLength - 500)},
                     {0, 0, dir * (f.halfLength + 200)}, 14.0f);
            break;
        default: // wide of side 1's attacking goal: a goal kick
            kickBall(man(1, 9), {900, 0, -dir * (f.halfLength - 400)},
                     {1200, 0, -dir * (f.halfLength + 300)}, 14.0f);
            break;
        }
        ++ballOuts;
    });

    EXPECT_LT(steps, 40000);
    EXPECT_EQ(ballOuts, 6);
    EXPECT_EQ(ms.goals[0], 2);
    EXPECT_EQ(ms.goals[1], 0);
    EXPECT_EQ(ms.phase, 17) << "over with a winner";
    EXPECT_EQ(AI::RULES_outcome().side, 0);
    EXPECT_EQ(AI::RULES_outcome().continueCode, 2);
    // Two kick-offs and a restart after every ball out.
    EXPECT_EQ(gRestartsTaken, 2 + ballOuts);
    EXPECT_EQ(ms.period, 1);
}

// A drawn cup tie goes to the shoot-out, which ends as soon as one side cannot be caught.
TEST_F(HeadlessMatchTest, DrawnCupTieGoesToTheShootOut) {
    set("TIEMODE", 2);
    periods({0, 2, 4});
    const AI::PitchGeometry& f = AI::FIELD_get();
    AI::MatchState& ms = AI::MATCH_state();
    int kicks = 0;
    bool sawShootOut = false;
    // The test takes the restarts: kick-offs at once, and the shoot-out kicks.
    AI::REF_setRestartsTakenByPlayers(true);
    const int steps = play([&] {
        if (ms.periodKind == AI::PERIOD_KIND_SHOOT_OUT) sawShootOut = true;
        if (ms.phase == AI::RESTART_KICK_OFF && AI::REF_state().state == 0) {
            MatchEventBus::Fire(50);
            return;
        }
        // The kicker strikes once the kick is set up: side 1 scores, side 0 misses.
        if (ms.phase != AI::RESTART_SHOOT_OUT || AI::REF_state().state != 0) return;
        const int side = ms.restartSide;
        const Vector3 spot{ms.restartPoint[0], 0.0f, ms.restartPoint[2]};
        const float goalZ = spot.z > 0.0f ? f.halfLength + 200.0f : -f.halfLength - 200.0f;
        AI::MatchPlayer* kicker = AI::SHOOTOUT_get().currentKicker;
        kickBall(kicker ? kicker : man(side, 10), spot, {side == 1 ? 0.0f : 900.0f, 0.0f, goalZ},
                 15.0f);
        ++kicks;
        MatchEventBus::Fire(51);
    });
    EXPECT_LT(steps, 40000);
    EXPECT_TRUE(sawShootOut);
    EXPECT_EQ(ms.goals[0], 0);
    EXPECT_EQ(ms.goals[1], 0);
    EXPECT_EQ(AI::SHOOTOUT_get().winner, 1);
    // 3-0 after side 0's third miss: side 0 can reach 2 at most.
    EXPECT_EQ(kicks, 6);
    EXPECT_EQ(AI::SHOOTOUT_get().goals[1], 3u);
    EXPECT_EQ(AI::RULES_getWinningTeam(), 1);
    EXPECT_NE(ms.rulesFlags & AI::RULESF_FULL_TIME, 0u);
    EXPECT_EQ(AI::RULES_outcome().side, 1);
}

} // namespace rules_test

namespace rules_test {

// Without takers the referee strikes the shoot-out kicks himself, and the shoot-out still comes
// to its end.
TEST_F(HeadlessMatchTest, ShootOutEndsWithoutTakers) {
    set("TIEMODE", 2);
    periods({0, 2, 4});
    AI::MatchState& ms = AI::MATCH_state();
    const int steps = play([] {});
    EXPECT_LT(steps, 40000);
    EXPECT_NE(ms.rulesFlags & AI::RULESF_FULL_TIME, 0u);
    const AI::ShootOut& so = AI::SHOOTOUT_get();
    EXPECT_NE(so.goals[0], so.goals[1]);
    EXPECT_EQ(AI::RULES_getWinningTeam(), so.goals[1] > so.goals[0] ? 1 : 0);
}

} // namespace rules_test

namespace rules_test {

// With players taking the restarts, a side with no one on the pitch still has its kick-off
// started (by the referee), so the match plays to its end instead of waiting for a taker who
// never comes. The side with players takes its own kick-off, as its taker would.
TEST_F(HeadlessMatchTest, SideWithNoPlayersDoesNotHoldItsKickOff) {
    struct Case {
        const char* name;
        bool empty[2];
    };
    const Case cases[] = {
        {"no one on either side", {true, true}},
        {"no one on the side kicking off first", {true, false}},
        {"no one on the side kicking off second", {false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        periods({0, 1});
        AI::REF_setRestartsTakenByPlayers(true);
        for (int side = 0; side < 2; ++side)
            if (c.empty[side]) AI::MATCH_team(side).count = 0;
        AI::MatchState& ms = AI::MATCH_state();
        const int steps = play([&] {
            if (ms.phase != AI::PHASE_KICK_OFF || AI::REF_state().state != 0) return;
            if (AI::MATCH_team(ms.restartSide).count > 0) MatchEventBus::Fire(50);
        });
        EXPECT_LT(steps, 40000);
        EXPECT_NE(ms.rulesFlags & AI::RULESF_FULL_TIME, 0u);
        EXPECT_EQ(ms.period, 1);
        EXPECT_EQ(gRestartsTaken, 2) << "both kick-offs taken, each once";
    }
}

// A goal in a golden-goal period ends the match at once.
TEST_F(HeadlessMatchTest, GoldenGoalEndsTheMatch) {
    periods({0, 3});
    const AI::PitchGeometry& f = AI::FIELD_get();
    AI::MatchState& ms = AI::MATCH_state();
    bool shot = false;
    int secondsAtGoal = -1;
    play([&] {
        if (ms.period != 1 || ms.phase != AI::PHASE_IN_PLAY || shot) return;
        if (ms.tick - ms.phaseChangeTick < 100) return;
        shot = true;
        secondsAtGoal = ms.periodSeconds;
        const int dir = int(AI::END_forwardSign(ms.sideDirection[1]));
        kickBall(man(1, 9), {0, 0, dir * (f.halfLength - 500)}, {0, 0, dir * (f.halfLength + 200)},
                 14.0f);
    });
    EXPECT_TRUE(shot);
    EXPECT_EQ(ms.goals[1], 1);
    EXPECT_NE(ms.rulesFlags & AI::RULESF_FULL_TIME, 0u);
    EXPECT_EQ(AI::RULES_outcome().side, 1);
    EXPECT_EQ(AI::RULES_outcome().endCode, 17);
    EXPECT_LT(ms.periodSeconds, ms.periodLength) << "ended before its time";
    EXPECT_GE(secondsAtGoal, 0);
}

} // namespace rules_test

namespace rules_test {

// A restart's taker knocked off the ball before he plays it leaves nobody to take it: the referee
// sets the restart up again at the same spot, its taker takes it there, and the match plays on to
// its end. Before, the match stayed in the restart for ever.
TEST_F(HeadlessMatchTest, ARestartWhoseTakerLostTheBallIsSetUpAgain) {
    struct Case {
        const char* name;
        int phase;
        int takerState;
    };
    const Case cases[] = {
        {"kick-off", AI::PHASE_KICK_OFF, 8},
        {"throw-in", AI::PHASE_THROW_IN, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        periods({0, 1});
        AI::REF_setRestartsTakenByPlayers(true);
        const AI::PitchGeometry& f = AI::FIELD_get();
        AI::MatchState& ms = AI::MATCH_state();
        bool kickedOut = false, knocked = false;
        int setUps = 0;
        Vector3 firstSpot{}, secondSpot{};
        const int steps = play([&] {
            AI::BallState& ball = AI::BALL_get();
            if (c.phase == AI::PHASE_THROW_IN && !kickedOut && ms.phase == AI::PHASE_IN_PLAY &&
                ms.tick - ms.phaseChangeTick > 10) {
                kickedOut = true;
                kickBall(man(0, 6), {f.halfWidth - 100, 0, 300}, {f.halfWidth + 400, 0, 400},
                         12.0f);
                return;
            }
            if (ms.phase > AI::PHASE_SHOOT_OUT || AI::REF_state().state != 0) return;
            AI::MatchPlayer* taker = man(ms.restartSide, 9);
            const Vector3 spot{ms.restartPoint[0], 0.0f, ms.restartPoint[2]};
            if (ball.owner == taker) {
                // The case's taker is knocked off the ball once; the ball runs away from him.
                if (ms.phase == c.phase && ms.period == 0 && !knocked) {
                    knocked = true;
                    taker->state = 34;
                    AI::BALL_releaseOwner(taker, false, false);
                    AI::BALL_placeAt({spot.x * 0.5f, 0.0f, spot.z + 300.0f}, false);
                    return;
                }
                // He plays it into the pitch, where it is in play.
                AI::BALL_releaseOwner(taker, false, false);
                const float inside = f.halfWidth - 50.0f;
                kickBall(taker, {std::clamp(spot.x, -inside, inside), 0.0f, spot.z},
                         {0.0f, 0.0f, spot.z + 400.0f}, 6.0f);
                MatchEventBus::Fire(50);
                return;
            }
            // A taker takes the ball only where it lies on its spot.
            if (ball.owner || AI::GEOM_groundDistance(ball.position, spot) > 1.0f) return;
            if (ms.phase == c.phase && ms.period == 0) {
                (setUps == 0 ? firstSpot : secondSpot) = spot;
                ++setUps;
            }
            taker->state = c.takerState;
            AI::BALL_setOwner(taker, false);
        });
        EXPECT_LT(steps, 40000);
        EXPECT_NE(ms.rulesFlags & AI::RULESF_FULL_TIME, 0u);
        EXPECT_TRUE(knocked);
        EXPECT_EQ(setUps, 2) << "set up again once";
        EXPECT_EQ(secondSpot.x, firstSpot.x);
        EXPECT_EQ(secondSpot.z, firstSpot.z);
        EXPECT_EQ(gRestartsTaken, c.phase == AI::PHASE_KICK_OFF ? 2 : 3) << "each taken once";
    }
}

} // namespace rules_test
