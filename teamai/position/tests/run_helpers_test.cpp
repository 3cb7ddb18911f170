#include "teamai/position/run_helpers.h"

#include <cmath>

#include "system/game_random.h"
#include "teamai/ai_geometry.h"
#include "teamai/human/user_actions.h"
#include "teamai/position/tests/animated_fixture.h"
#include "teamai/position/tests/position_fixture.h"

namespace {

using namespace position_test;

TEST_F(PositionTest, RunsAreRefusedOutsideTheirConditions) {
    AI::MatchPlayer* p = player(0, 6);
    place(p, 0.0f, 0.0f);
    const Vector3 far{0.0f, 0.0f, 400.0f};
    struct Case {
        const char* name;
        int phase, state, delay;
        Vector3 point;
        bool goalkeeper;
    } cases[] = {
        {"not in play", AI::PHASE_THROW_IN, 3, 0, far, false},
        {"controlling the ball", AI::PHASE_IN_PLAY, 27, 0, far, false},
        {"trapping", AI::PHASE_IN_PLAY, 28, 0, far, false},
        {"move delay running", AI::PHASE_IN_PLAY, 3, 5, far, false},
        {"target too close", AI::PHASE_IN_PLAY, 3, 0, Vector3{0.0f, 0.0f, 47.0f}, false},
        {"goalkeeper", AI::PHASE_IN_PLAY, 3, 0, far, true},
    };
    for (const Case& c : cases) {
        AI::MATCH_state().phase = c.phase;
        p->state = c.state;
        p->moveDelay = c.delay;
        const int role = p->role;
        if (c.goalkeeper) p->role = 0;
        p->positioning.runActive = 0;
        EXPECT_FALSE(AI::PLAYER_startRunTo(p, c.point)) << c.name;
        EXPECT_EQ(p->positioning.runActive, 0) << c.name;
        p->role = role;
    }
    AI::MATCH_state().phase = AI::PHASE_IN_PLAY;
    p->state = 3;
    p->moveDelay = 0;
    ASSERT_TRUE(AI::PLAYER_startRunTo(p, far));
    EXPECT_EQ(p->positioning.runActive, 1);
    EXPECT_EQ(p->positioning.runKind, 3);
    EXPECT_FLOAT_EQ(p->positioning.runSpeed,
                    float(AI::PLAYER_getAttribute(p, 3, false)) * 60.0f / 100.0f);
    // The run-to-target state runs it as a computer run to a point, which never waits on the
    // defenders' line.
    EXPECT_EQ(p->runMode, 3);
    EXPECT_EQ(p->runOffsideWaits, 0);
    EXPECT_FLOAT_EQ(p->body.moveTarget.z, 400.0f);
    EXPECT_EQ(p->state, 2);
}

TEST_F(PositionTest, TackleAttempts) {
    AI::MatchPlayer* p = player(1, 3);
    AI::MatchPlayer* target = player(0, 9);
    place(p, 0.0f, 0.0f);
    AI::MATCH_state().tick = 1000;
    // A CPU-only question while the side has a person: no.
    team(1).humanCount = 1;
    EXPECT_FALSE(AI::CPU_shouldAttemptTackle(p, target, true, 0));
    team(1).humanCount = 0;
    // The chance roll runs at most once in 100 ticks, for all players together.
    AI::CPU_resetTackleClock();
    (void)AI::CPU_rollTackleChance(p, target);
    EXPECT_FALSE(AI::CPU_rollTackleChance(player(1, 4), target));
    AI::MATCH_state().tick += 99;
    EXPECT_FALSE(AI::CPU_rollTackleChance(p, target));
    EXPECT_EQ(AI::CPU_shouldAttemptTackle(p, target, false, 5), false); // no such situation
}

TEST(RunSpeeds, TablesByLine) {
    AI::RunMeasures base{};
    base.halfLength = 2756.0f;
    base.t = 500.0f;
    base.offsideMargin = -1600.0f;
    struct Case {
        const char* name;
        float (*table)(const AI::RunMeasures&);
        float dT, bearing, dbz, dB, bz, margin;
        bool keeper, longBall;
        float expected;
    } cases[] = {
        {"defender at his spot", AI::POSITIONING_defenderSpeed, 60, 0.3f, 0, 500, 0, -1600, false,
         false, 1.5f},
        {"defender forward", AI::POSITIONING_defenderSpeed, 900, 0.1f, 0, 500, 0, -1600, false,
         false, 4.5f},
        {"defender back, ball far", AI::POSITIONING_defenderSpeed, 900, 0.4f, 2000, 500, 0, -1600,
         false, false, 9.0f},
        {"defender back", AI::POSITIONING_defenderSpeed, 900, 0.4f, 100, 500, 0, -1600, false,
         false, 7.0f},
        {"defender, keeper holds", AI::POSITIONING_defenderSpeed, 900, 0.4f, 100, 700, 0, -1600,
         true, false, 9.0f},
        {"midfielder deep", AI::POSITIONING_midfielderSpeed, 700, 0.1f, 0, 500, -1000, -1600, false,
         false, 7.0f},
        {"midfielder high", AI::POSITIONING_midfielderSpeed, 300, 0.1f, 0, 500, 2000, -1600, false,
         false, 9.0f},
        {"midfielder near", AI::POSITIONING_midfielderSpeed, 100, 0.1f, 0, 500, 0, -1600, false,
         false, 1.5f},
        {"attacker, ball far ahead", AI::POSITIONING_attackerSpeed, 500, 0.1f, 400, 500, 0, -1600,
         false, false, 9.0f},
        {"attacker offside back", AI::POSITIONING_attackerSpeed, 500, 0.4f, 0, 500, 0, 200, false,
         false, 8.0f},
        {"attacker, long ball", AI::POSITIONING_attackerSpeed, 700, 0.1f, -500, 500, 0, -1600,
         false, true, 8.0f},
        {"attacker, ball far behind", AI::POSITIONING_attackerSpeed, 700, 0.1f, -1300, 500, 0,
         -1600, false, false, 3.0f},
        {"attacker, keeper holds", AI::POSITIONING_attackerSpeed, 100, 0.1f, 0, 500, 0, -1600, true,
         false, 1.5f},
    };
    for (const Case& c : cases) {
        AI::RunMeasures m = base;
        m.dT = c.dT;
        m.bearing = c.bearing;
        m.dbz = c.dbz;
        m.dB = c.dB;
        m.bz = c.bz;
        m.offsideMargin = c.margin;
        m.keeperHolds = c.keeper;
        m.longBall = c.longBall;
        EXPECT_FLOAT_EQ(c.table(m), c.expected) << c.name;
    }
    // A midfielder turned away shortly after the change: an offside one hurries back at 8.
    AI::RunMeasures m = base;
    m.t = 10.0f;
    m.bearing = 0.4f;
    m.dT = 60.0f;
    EXPECT_FLOAT_EQ(AI::POSITIONING_midfielderSpeed(m), 1.5f);
    m.offsideMargin = 20.0f;
    EXPECT_FLOAT_EQ(AI::POSITIONING_midfielderSpeed(m), 8.0f);
}

TEST(InterceptTime, SmallestPositiveRoot) {
    float t = -1.0f;
    // Carrier coming straight at a player 100 away: they meet at 100 / (9 + 1).
    ASSERT_TRUE(AI::POSITIONING_interceptTime({0, 0, 100}, {0, 0, 0}, {0, 0, -9}, 1.0f, &t));
    EXPECT_NEAR(t, 10.0f, 1e-4f);
    // Running away faster than the chaser: never.
    EXPECT_FALSE(AI::POSITIONING_interceptTime({0, 0, 100}, {0, 0, 0}, {0, 0, 9}, 8.0f, &t));
    // Running away slower: caught after 100 / (9.01 - 9).
    ASSERT_TRUE(AI::POSITIONING_interceptTime({0, 0, 100}, {0, 0, 0}, {0, 0, 9}, 9.01f, &t));
    EXPECT_NEAR(t, 10000.0f, 20.0f);
}

TEST(Geometry, SetLengthGuardsTheZeroVector) {
    Vector3 v{3.0f, 7.0f, 4.0f};
    EXPECT_FLOAT_EQ(AI::GEOM_setLength(&v, 10.0f), 5.0f);
    EXPECT_FLOAT_EQ(v.x, 6.0f);
    EXPECT_FLOAT_EQ(v.z, 8.0f);
    EXPECT_FLOAT_EQ(v.y, 0.0f);
    Vector3 zero{0.0f, 5.0f, 0.0f};
    EXPECT_FLOAT_EQ(AI::GEOM_setLength(&zero, 9.0f), 0.0f);
    EXPECT_FALSE(std::isnan(zero.x) || std::isnan(zero.z));
    EXPECT_FLOAT_EQ(zero.x, 0.0f);
    EXPECT_FLOAT_EQ(zero.z, 0.0f);
}

TEST(Geometry, ClosestApproachAndRange) {
    // Two movers 200 apart closing at 10 per tick, passing 60 apart.
    const AI::RelativeMotion m =
        AI::GEOM_closestApproach({0, 0, 0}, {0, 0, 5}, {60, 0, 200}, {0, 0, -5});
    float t = 0.0f;
    EXPECT_NEAR(AI::GEOM_closestApproachDistanceSq(m, &t), 3600.0f, 1e-2f);
    EXPECT_NEAR(t, 20.0f, 1e-4f);
    EXPECT_NEAR(AI::GEOM_timeToRange(m, 100.0f), 12.0f, 1e-3f); // 80 closing at 10
    EXPECT_FLOAT_EQ(AI::GEOM_timeToRange(m, 50.0f), -1.0f);
    EXPECT_NEAR(AI::GEOM_angleBetween({0, 0, 0}, {0, 0, 10}, {10, 0, 0}), 0.25f, 1e-5f);
}

// Calling for the ball switches a running player into the calling run (arm raised) while a
// team-mate keeps the ball, and 30 ticks later back into the ordinary run.
TEST_F(AnimatedPositionTest, CallingForTheBallSwitchesToTheCallingRun) {
    const AI::PlayerMoveGroups& groups = AI::PLAYER_moveGroups();
    ASSERT_NE(groups.armUp, nullptr);
    ASSERT_NE(groups.phase, nullptr);
    AI::MatchPlayer* runner = player(0, 7);
    AI::BallState& ball = AI::BALL_get();
    struct Case {
        const char* name;
        AI::MatchPlayer* owner;
        int state;
        bool calls;
    } cases[] = {
        {"team-mate owns the ball", player(0, 6), 2, true},
        {"nobody owns it", nullptr, 2, false},
        {"an opponent owns it", player(1, 6), 2, false},
        {"he controls the ball", player(0, 6), 27, false},
        {"he traps it", player(0, 6), 28, false},
    };
    for (const Case& c : cases) {
        runInPhaseGroup(runner);
        runner->state = c.state;
        runner->callback = nullptr;
        ball.owner = c.owner;
        AI::PLAYER_callForBall(runner);
        EXPECT_EQ(AI::PLAYER_currentMoveGroup(runner), c.calls ? groups.armUp : groups.phase)
            << c.name;
        EXPECT_EQ(runner->callback == &AI::PLAYER_endCallForBall, c.calls) << c.name;
    }
    runInPhaseGroup(runner);
    runner->state = 2;
    ball.owner = player(0, 6);
    AI::PLAYER_callForBall(runner);
    EXPECT_EQ(runner->callbackTick, AI::MATCH_state().tick + 30);
    // Calling again while he calls keeps the playback he has and books the end again.
    const Animation::SequenceInstance* calling = AI::PLAYER_animController(runner)->Current().Get();
    AI::MATCH_state().tick += 10;
    AI::PLAYER_callForBall(runner);
    EXPECT_EQ(AI::PLAYER_animController(runner)->Current().Get(), calling);
    EXPECT_EQ(runner->callbackTick, AI::MATCH_state().tick + 30);
    // The end puts the ordinary run back.
    AI::PLAYER_endCallForBall(runner);
    EXPECT_EQ(AI::PLAYER_currentMoveGroup(runner), groups.phase);
    // An end that comes after he moved on to something else leaves that alone.
    AI::PLAYER_switchMoveGroup(runner, groups.walk);
    AI::PLAYER_endCallForBall(runner);
    EXPECT_EQ(AI::PLAYER_currentMoveGroup(runner), groups.walk);
}

// A run a person sends a team-mate on: while another team-mate keeps the ball and the runner is
// onside, its follow-up is booked 5-34 ticks on (seven times in ten), and it is the call for the
// ball, which switches him into the calling run.
TEST_F(AnimatedPositionTest, APersonsRunCallsForTheBall) {
    const AI::PlayerMoveGroups& groups = AI::PLAYER_moveGroups();
    ASSERT_NE(groups.armUp, nullptr);
    AI::MatchPlayer* runner = player(0, 7);
    AI::BallState& ball = AI::BALL_get();
    ball.owner = player(0, 6);
    ASSERT_LT(AI::PLAYER_getOffsideMargin(runner), 0.0f);
    int booked = 0;
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        GAMERAND_seed(seed);
        runner->callback = nullptr;
        runner->positioning.runKind = 0;
        runner->positioning.runTarget = Vector3{runner->body.position.x, 0.0f, 1500.0f};
        runInPhaseGroup(runner);
        const int start = AI::MATCH_state().tick;
        AI::USERACT_startRun(runner);
        ASSERT_EQ(runner->state, 2);
        // He may wait on the line for attribute 3 x 60 / 100 ticks before he goes through.
        EXPECT_EQ(runner->runOffsideWaits, AI::PLAYER_getAttribute(runner, 3, false) * 60 / 100);
        EXPECT_GT(runner->runOffsideWaits, 0);
        if (!runner->callback) continue;
        ++booked;
        EXPECT_EQ(runner->callback, &AI::PLAYER_callForBall);
        EXPECT_GE(runner->callbackTick - start, 5);
        EXPECT_LE(runner->callbackTick - start, 34);
        // When it falls due he raises his arm and calls.
        AI::MATCH_state().tick = runner->callbackTick;
        void (*due)(AI::MatchPlayer*) = runner->callback;
        runner->callback = nullptr;
        due(runner);
        EXPECT_EQ(AI::PLAYER_currentMoveGroup(runner), groups.armUp);
    }
    EXPECT_GT(booked, 5);
    EXPECT_LT(booked, 20);
}

} // namespace
