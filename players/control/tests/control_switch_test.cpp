// Control switching: the team-mate in a direction by mode (distance window, angle tolerance, the
// goalkeeper only in mode 0), the best team-mate when control must move, and the turn-and-run
// estimate.
#include <cmath>

#include "match/controller_record.h"
#include "players/control/control_switch.h"
#include "players/tests/state_fixture.h"
#include "teamai/team_services.h"

namespace {

class ControlSwitchTest : public state_test::StateTest {
  protected:
    void SetUp() override {
        StateTest::SetUp();
        for (int i = 0; i < 11; ++i)
            man(0, i)->body.position = Vector3{-5000.0f + float(i), 0.0f, -5000.0f};
        man(0, 0)->role = 0;
        for (int i = 1; i < 11; ++i)
            man(0, i)->role = i; // distinct roles
    }
    void TearDown() override {
        AI::CONTROL_resetAll();
        StateTest::TearDown();
    }
};

TEST_F(ControlSwitchTest, ModeZeroDistanceWindowAndGoalkeeperPenalty) {
    AI::MatchPlayer* me = man(0, 5);
    const Vector3 from{0.0f, 0.0f, 0.0f};
    me->body.position = from;
    // 90 along x: approximate distance 90, below the minimum of 96.
    man(0, 6)->body.position = Vector3{90.0f, 0.0f, 0.0f};
    EXPECT_EQ(AI::PLAYER_findTeammateInDirection(me, from, 0.25f, 0, 0.0f, false), nullptr);
    // 80 and 80: approximate distance 120, qualifies.
    man(0, 6)->body.position = Vector3{80.0f, 0.0f, 80.0f};
    EXPECT_EQ(AI::PLAYER_findTeammateInDirection(me, from, 0.125f, 0, 0.0f, false), man(0, 6));
    // Out of the angle tolerance unless any direction is asked for.
    EXPECT_EQ(AI::PLAYER_findTeammateInDirection(me, from, -0.375f, 0, 0.0f, false), nullptr);
    EXPECT_EQ(AI::PLAYER_findTeammateInDirection(me, from, -0.375f, 0, 0.0f, true), man(0, 6));
    // The goalkeeper competes in mode 0 only, with a score half as large again.
    man(0, 6)->body.position = Vector3{-5000.0f, 0.0f, -5000.0f};
    man(0, 0)->body.position = Vector3{0.0f, 0.0f, 512.0f};
    EXPECT_EQ(AI::PLAYER_findTeammateInDirection(me, from, 0.0f, 0, 0.0f, false), man(0, 0));
    EXPECT_EQ(AI::PLAYER_findTeammateInDirection(me, from, 0.0f, 3, 0.0f, false), nullptr);
    // Distance dominates: 16 units off the preferred distance cost a full turn at shift 4.
    man(0, 7)->body.position = Vector3{0.0f, 0.0f, 512.0f + 32.0f};
    EXPECT_EQ(AI::PLAYER_findTeammateInDirection(me, from, 0.0f, 0, 0.0f, false), man(0, 0));
}

TEST_F(ControlSwitchTest, BestTeamMateWhenControlMustMove) {
    AI::MATCH_state().phase = 10; // a foul stoppage: nobody takes a restart yet
    AI::ControllerRecord* pad = AI::CONTROL_get(0);
    AI::CONTROL_bind(pad, man(0, 5));
    man(0, 3)->body.position = Vector3{100.0f, 0.0f, 0.0f};
    man(0, 4)->body.position = Vector3{900.0f, 0.0f, 0.0f};
    EXPECT_EQ(AI::CONTROL_switchToBest(man(0, 5), false), 1);
    EXPECT_EQ(man(0, 5)->controller, pad);
    EXPECT_EQ(AI::CONTROL_switchToBest(man(0, 5), true), 1);
    EXPECT_EQ(man(0, 3)->controller, pad);
    // The ball owner keeps control, and so does the goalkeeper at a goal kick.
    AI::BALL_get().owner = man(0, 3);
    EXPECT_EQ(AI::CONTROL_switchToBest(man(0, 3), true), 0);
    AI::BALL_get().owner = nullptr;
    AI::MATCH_state().phase = AI::PHASE_GOAL_KICK;
    EXPECT_EQ(AI::CONTROL_switchToBest(man(0, 0), true), 0);
}

TEST_F(ControlSwitchTest, TurnAndRunEstimate) {
    // No turn, from a standstill to 8 over 80: 20 ticks of acceleration cover exactly 80.
    EXPECT_NEAR(AI::PLAYER_estimateTurnAndRunTime(80.0f, 0.0f, 0.0f, 0.0f, 8.0f), 20.0f, 1e-3f);
    // Half a turn standing takes 0.5 / 0.06 ticks, during which he gains speed.
    const float t = AI::PLAYER_estimateTurnAndRunTime(0.0f, 0.5f, 0.0f, 0.0f, 8.0f);
    EXPECT_NEAR(t, 0.5f / 0.06f, 1e-3f);
    // At speed above 4 he turns at 0.02 a tick; negative distances count as 0.
    EXPECT_NEAR(AI::PLAYER_estimateTurnAndRunTime(-50.0f, 0.1f, 0.0f, 6.0f, 6.0f), 5.0f, 1e-3f);
}

} // namespace
