// The everyday states: standing idle under "STUPID_TEAM", watching the ball for 50 ticks, the end
// of a run close to its target, the team AI's orders in play (stopping to turn), and the walk to
// the restart spot that gives up after 750 ticks.
#include "players/generic/generic_states.h"
#include "players/tests/state_fixture.h"

namespace {

class GenericStatesTest : public state_test::StateTest {};

TEST_F(GenericStatesTest, StupidTeamStandsStillButStillGoesIntoPlay) {
    set("STUPID_TEAM", 1);
    AI::MATCH_state().phase = AI::PHASE_THROW_IN;
    AI::MatchPlayer* p = man(0, 5);
    AI::PLAYER_setState(p, 0, true, 0, 0);
    EXPECT_EQ(p->body.targetSpeed, 0.0f);
    EXPECT_EQ(p->state, 0);
    AI::MATCH_state().phase = AI::PHASE_IN_PLAY;
    AI::STATE_standIdle(p);
    EXPECT_EQ(p->state, 3);
    // A side without the bit is not held.
    AI::MATCH_state().phase = AI::PHASE_THROW_IN;
    AI::PLAYER_setState(man(1, 5), 0, true, 0, 0);
    EXPECT_NE(man(1, 5)->body.targetSpeed, 0.0f);
}

TEST_F(GenericStatesTest, WatchingTheBallHandsOverAfterFiftyTicks) {
    AI::MATCH_state().phase = AI::PHASE_THROW_IN;
    AI::MatchPlayer* p = man(0, 5);
    AI::PLAYER_setState(p, 1, false, 0, 0);
    const int steps = run([&] { return p->state != 1; }, 100);
    EXPECT_EQ(steps, 50);
    EXPECT_EQ(p->state, 0);
}

TEST_F(GenericStatesTest, RunCloseToItsTargetEndsAtOnce) {
    AI::MATCH_state().phase = AI::PHASE_IN_PLAY;
    AI::MatchPlayer* p = man(0, 5);
    p->positioning.runTarget = p->body.position;
    p->positioning.runTarget.x += 20.0f;
    p->runMode = 3;
    AI::PLAYER_setState(p, 2, true, 0, 0);
    EXPECT_EQ(p->state, 3);
    // Far away, the run goes on at full speed toward the target.
    p->positioning.runTarget.x += 1000.0f;
    AI::PLAYER_setState(p, 2, true, 0, 0);
    EXPECT_EQ(p->state, 2);
    EXPECT_EQ(p->body.targetSpeed, p->body.maxSpeed);
}

// A run that comes within 48 of the line he must not cross walks on the line, facing the ball, one
// tick of its hold-back budget at a time; with the budget spent he goes through at full speed.
TEST_F(GenericStatesTest, ARunnerWaitsOnTheLineWhileHisBudgetLasts) {
    AI::MATCH_state().phase = AI::PHASE_IN_PLAY;
    AI::MatchPlayer* p = man(0, 5);
    const float line = AI::PLAYERS_offsideLine(0);
    const float ahead = AI::PLAYERS_attackSign(0);
    p->body.position = Vector3{0.0f, 0.0f, line - ahead * 30.0f};
    p->positioning.runTarget = Vector3{0.0f, 0.0f, line + ahead * 1500.0f};
    p->runMode = 3;
    p->runOffsideWaits = 2;
    AI::PLAYER_setState(p, 2, true, 0, 0);
    for (int tick = 0; tick < 3; ++tick) {
        const bool waiting = tick < 2;
        if (tick > 0) AI::STATE_runToTarget(p);
        ASSERT_EQ(p->state, 2) << tick;
        EXPECT_EQ(p->body.targetSpeed, waiting ? 1.5f : p->body.maxSpeed) << tick;
        if (waiting) {
            EXPECT_FLOAT_EQ(p->body.moveTarget.z, line) << tick;
        }
    }
    EXPECT_EQ(p->runOffsideWaits, 0);
}

TEST_F(GenericStatesTest, ComputerPlayerStopsToTurnForATargetBehindHim) {
    AI::MATCH_state().phase = AI::PHASE_IN_PLAY;
    AI::MatchPlayer* p = man(0, 5);
    AI::PLAYER_setState(p, 3, false, 0, 0);
    // Facing and running along +z at 2.0; the target lies behind him.
    p->body.speed = 2.0f;
    p->body.facing = 0.0f;
    p->positioning.moveTarget = Vector3{p->body.position.x, 0.0f, p->body.position.z - 600.0f};
    p->positioning.speed = 7.0f;
    p->positioning.lookPoint = p->positioning.moveTarget;
    AI::STATE_inPlay(p);
    EXPECT_EQ(p->body.targetSpeed, 0.0f);
    // Ahead of him he takes the ordered speed.
    p->positioning.moveTarget = Vector3{p->body.position.x, 0.0f, p->body.position.z + 600.0f};
    AI::STATE_inPlay(p);
    EXPECT_EQ(p->body.targetSpeed, 7.0f);
    EXPECT_EQ(p->body.moveTarget.z, p->positioning.moveTarget.z);
}

TEST_F(GenericStatesTest, RestartWalkGivesUpAfter750Ticks) {
    AI::MatchState& ms = AI::MATCH_state();
    ms.phase = AI::PHASE_FREE_KICK;
    ms.restartSide = 1;
    ms.restartPoint[0] = 0.0f;
    ms.restartPoint[2] = 0.0f;
    ms.holdFlags = AI::HOLD_RESTART_PENDING;
    AI::MatchPlayer* p = man(0, 5);
    p->body.position = Vector3{100.0f, 0.0f, 0.0f}; // too close, not of the restart team
    p->stateTicks = 10;
    EXPECT_FALSE(AI::PLAYER_walkToRestartSpot(p, nullptr));
    EXPECT_TRUE(p->repositioning);
    p->stateTicks = 751;
    EXPECT_FALSE(AI::PLAYER_walkToRestartSpot(p, nullptr));
    EXPECT_FALSE(p->repositioning);
    // Far enough away: reached.
    p->body.position = Vector3{600.0f, 0.0f, 0.0f};
    EXPECT_TRUE(AI::PLAYER_walkToRestartSpot(p, nullptr));
    EXPECT_EQ(p->stateTicks, 0);
}

} // namespace
