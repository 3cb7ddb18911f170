#include "teamai/position/auto_switch.h"

#include "match/controller_record.h"
#include "players/team_orders.h"
#include "teamai/team_ai_for_players.h"
#include "teamai/position/tests/position_fixture.h"
#include "teamai/team_services.h"

namespace {

using namespace position_test;

// A person controls side 1's player 8 far up the pitch while side 0 has the ball near halfway;
// side 1's player 4 stands between the ball and his goal.
class AutoSwitchTest : public PositionTest {
  protected:
    void SetUp() override {
        PositionTest::SetUp();
        AI::CONTROL_resetAll();
        for (int i = 1; i < team(1).count; ++i)
            place(player(1, i), -1500.0f, -2000.0f);
        toucher = player(0, 9);
        place(toucher, 0.0f, 300.0f);
        AI::BALL_get().lastToucher = toucher;
        AI::BALL_get().position = Vector3{0.0f, 0.0f, 400.0f};
        current = player(1, 8);
        place(current, 0.0f, -1400.0f);
        better = player(1, 4);
        place(better, 0.0f, 600.0f);
        AI::CONTROL_bind(AI::CONTROL_get(0), current);
    }
    void TearDown() override {
        AI::CONTROL_resetAll();
        PositionTest::TearDown();
    }
    void advance(int ticks) { AI::MATCH_state().tick += ticks; }
    AI::MatchPlayer* toucher = nullptr;
    AI::MatchPlayer* current = nullptr;
    AI::MatchPlayer* better = nullptr;
};

TEST_F(AutoSwitchTest, ControlMovesToTheBetterPlacedDefender) {
    ASSERT_TRUE(AI::CONTROL_autoSwitch(current, true, 1.0f));
    EXPECT_EQ(better->controller, AI::CONTROL_get(0));
    EXPECT_EQ(current->controller, nullptr);
    EXPECT_EQ(AI::CONTROL_lastSwitchTick(), AI::MATCH_state().tick);
}

TEST_F(AutoSwitchTest, DelaysKeepControlFromFlickering) {
    ASSERT_TRUE(AI::CONTROL_autoSwitch(current, true, 1.0f));
    // Now the old player is the better placed one.
    place(current, 0.0f, 550.0f);
    place(better, 0.0f, -1400.0f);
    struct Step {
        int advance;
        bool switches;
    } steps[] = {
        {19, false}, // within 20 ticks of the last switch
        {30, false}, // 49 ticks: within 75 of this controller's own switch
        {25, false}, // 74
        {1, true},   // 75
    };
    for (const Step& s : steps) {
        advance(s.advance);
        EXPECT_EQ(AI::CONTROL_autoSwitch(better, true, 1.0f), s.switches)
            << "at " << AI::MATCH_state().tick - AI::CONTROL_lastSwitchTick();
    }
    EXPECT_EQ(current->controller, AI::CONTROL_get(0));
}

TEST_F(AutoSwitchTest, AFreshSwitchHoldsWhileTheStickStaysInItsCone) {
    AI::ControllerRecord* pad = AI::CONTROL_get(0);
    pad->magnitude = 1.0f;
    pad->direction = 0.25f;
    ASSERT_TRUE(AI::CONTROL_autoSwitch(current, true, 1.0f));
    EXPECT_TRUE(AI::CONTROL_isSwitchRecent(better));
    advance(15);
    pad->direction = 0.25f + 0.05f; // within 22 degrees
    EXPECT_TRUE(AI::CONTROL_isSwitchRecent(better));
    pad->direction = 0.25f + 0.1f; // out of the cone: the hold ends for good
    EXPECT_FALSE(AI::CONTROL_isSwitchRecent(better));
    pad->direction = 0.25f;
    EXPECT_FALSE(AI::CONTROL_isSwitchRecent(better));
    EXPECT_FALSE(AI::CONTROL_isSwitchRecent(current)); // not human-controlled any more
}

TEST_F(AutoSwitchTest, RequestedSwitchesWaitForEachOther) {
    ASSERT_TRUE(AI::CONTROL_autoSwitch(current, false, 0.0f)); // strength is for automatic only
    EXPECT_EQ(better->controller, AI::CONTROL_get(0));
    // A second person's request within 10 ticks of that switch is refused.
    AI::MatchPlayer* other = player(1, 9);
    place(other, 0.0f, -1800.0f);
    AI::CONTROL_bind(AI::CONTROL_get(1), other);
    advance(5);
    EXPECT_FALSE(AI::CONTROL_autoSwitch(other, false, 0.0f));
    advance(5);
    EXPECT_TRUE(AI::CONTROL_autoSwitch(other, false, 0.0f));
}

// A player state that finds nobody to hand control to in play asks for the switch a person would.
TEST_F(AutoSwitchTest, ThePlayerStatesSwitchInPlayAsAPersonAsks) {
    AI::TEAMAI_installPlayerTeamAi();
    ASSERT_TRUE(AI::CONTROL_switchInPlay(current, false));
    EXPECT_EQ(better->controller, AI::CONTROL_get(0));
    EXPECT_EQ(current->controller, nullptr);
}

TEST_F(AutoSwitchTest, NoSwitchWithoutStrengthOrNearTheBall) {
    EXPECT_FALSE(AI::CONTROL_autoSwitch(current, true, 0.0f)); // nobody scores exactly 0
    place(current, 60.0f, 450.0f);                             // within 128 of the ball
    EXPECT_FALSE(AI::CONTROL_autoSwitch(current, true, 1.0f));
    EXPECT_EQ(current->controller, AI::CONTROL_get(0));
}

TEST_F(AutoSwitchTest, FarTeammatesAreNeverChosen) {
    AI::BALL_get().position = Vector3{0.0f, 0.0f, -2500.0f};
    place(toucher, 0.0f, -2500.0f);
    place(better, 1500.0f, 2600.0f); // 6600 away, Manhattan
    EXPECT_FLOAT_EQ(AI::CONTROL_switchScore(better, toucher, current, 3, nullptr, nullptr),
                    100000.0f);
    float v = 0.0f, d = 0.0f;
    const float s = AI::CONTROL_switchScore(current, toucher, current, 0, &v, &d);
    EXPECT_GE(s, 0.0f);
    EXPECT_LE(s, 1.0f);
    EXPECT_NEAR(s, d + 0.15f * v, 1e-5f);
}

} // namespace
