/*
 * Calls the charge handlers directly, with a made-up gesture and a value per tick, and checks the
 * bar level at the moment the action fires. The action is a recorder that stores the level and any
 * aim it is given in one global, which the fixture resets before each test. Other tests set the
 * bars by hand to check their kind, what the HUD reads, the charge formula and the keeper's alert.
 * Bars are kept per side, and the controlled player's is side 0.
 */
#include <cmath>

#include "players/keeper/keeper_record.h"
#include "players/team_orders.h"
#include "teamai/team_ai_for_players.h"
#include "teamai/human/tests/human_fixture.h"

namespace human_test {
namespace {

struct Fired {
    int count = 0;
    // Starts below any real level, so an action that did not fire differs from one that fired on
    // an empty bar.
    float level = -1.0f;
    float aim[2] = {0.0f, 0.0f};
};
Fired g_fired;
void record(AI::MatchPlayer* p, const float* argument) {
    ++g_fired.count;
    // The level is read inside the action because the flat charge stops the bar afterwards, and a
    // later read would give 0.
    g_fired.level = AI::POWERBAR_getLevel(p->side);
    if (argument) {
        g_fired.aim[0] = argument[0];
        g_fired.aim[1] = argument[1];
    }
}

class PowerBarTest : public HumanTest {
  protected:
    void SetUp() override {
        HumanTest::SetUp();
        g_fired = Fired{};
        giveBall(me);
    }
    AI::ButtonGesture gesture(int buttonId) {
        AI::ButtonGesture g{};
        g.buttonId = buttonId;
        g.player = me;
        g.action = &record;
        return g;
    }
    // Runs a handler as the gesture table does: value per tick, heldTicks growing after each call.
    static int run(AI::ButtonGesture& g, AI::GestureHandler h, int heldTicks, int value = 1) {
        // Returns the number of calls, including the one that finishes: two held ticks and the
        // release give 3. The handler sees heldTicks as 0 on its first call, and one that never
        // reports done would loop forever.
        int ticks = 0;
        for (;; ++ticks) {
            const int v = ticks < heldTicks ? value : 0;
            const bool done = h(&g, v);
            g.heldTicks += 1;
            if (done) return ticks + 1;
        }
    }
};

// A restart taker's state tells its side's bar what it charges (2 a throw-in, 4 a penalty).
TEST_F(PowerBarTest, TheRestartStatesSetTheKindOfTheirSidesBar) {
    AI::TEAMAI_installPlayerTeamAi();
    for (const int kind : {2, 4}) {
        // Both bars start from kind 1, so a change that reached the wrong side, or was left over
        // from the previous pass, would show.
        AI::POWERBAR_setKind(0, 1);
        AI::POWERBAR_setKind(1, 1);
        AI::POWERBAR_setMode(1, kind);
        EXPECT_EQ(AI::POWERBAR_getKind(1), kind);
        EXPECT_EQ(AI::POWERBAR_getKind(0), 1);
    }
}

TEST_F(PowerBarTest, FlatChargeFiresOnReleaseOrWhenFull) {
    AI::ButtonGesture g = gesture(2);
    EXPECT_EQ(run(g, &AI::GESTURE_chargeFlat, 2), 3);
    EXPECT_NEAR(g_fired.level, 2.0f * 825.0f / 16384.0f, 1e-6f); // released after two ticks
    EXPECT_EQ(AI::POWERBAR_getLevel(0), 0.0f) << "the flat charge stops the bar";
    EXPECT_EQ(AI::POWERBAR_getKind(0), 2);
    // A fresh gesture is needed because run has advanced heldTicks in the old one.
    g = gesture(2);
    g_fired = Fired{};
    // One tick adds 825/16384, so 19 ticks reach about 0.957 and the 20th passes 1 and is clamped.
    // The 21st call fires although the button is still down.
    EXPECT_EQ(run(g, &AI::GESTURE_chargeFlat, 100), 21) << "full after 20 ticks, still held";
    EXPECT_EQ(g_fired.count, 1);
    EXPECT_FLOAT_EQ(g_fired.level, 1.0f);
}

TEST_F(PowerBarTest, AnalogueChargeNeedsMoreThanEightTicks) {
    AI::ButtonGesture g = gesture(2);
    run(g, &AI::POWERBAR_chargeAnalogue, 8);
    EXPECT_EQ(g_fired.count, 0);
    g = gesture(2);
    run(g, &AI::POWERBAR_chargeAnalogue, 9);
    ASSERT_EQ(g_fired.count, 1);
    // Nine held ticks give the level of a single tick, so the first eight add nothing.
    EXPECT_NEAR(g_fired.level, 825.0f / 16384.0f, 1e-6f);
}

TEST_F(PowerBarTest, HudSeesAStoppedLevelOnce) {
    AI::POWERBAR_setLevel(0, 0.6f);
    AI::POWERBAR_setCharging(0, false);
    EXPECT_FLOAT_EQ(AI::POWERBAR_takeLevel(0), 0.6f);
    EXPECT_FLOAT_EQ(AI::POWERBAR_takeLevel(0), 0.0f);
    // Side 1 takes the steps in the other order, reading before the stop, so no level is left over
    // for a second read.
    AI::POWERBAR_setLevel(1, 0.3f);
    EXPECT_FLOAT_EQ(AI::POWERBAR_takeLevel(1), 0.3f);
    AI::POWERBAR_setCharging(1, false); // read already: cleared at once
    EXPECT_FLOAT_EQ(AI::POWERBAR_takeLevel(1), 0.0f);
}

TEST_F(PowerBarTest, ShotButtonChargesFasterUnderPressure) {
    // Both ten-tick expectations come to about 0.5035, since 22 * 75 / 32768 equals 825 / 16384.
    // Forty ticks would give about 2.01 and are clamped to 1.
    EXPECT_NEAR(AI::POWERBAR_levelFromCharge(me, 0, 10, 3), 22.0f * 10.0f * 75.0f / 32768.0f,
                1e-6f);
    EXPECT_NEAR(AI::POWERBAR_levelFromCharge(me, 0, 10, 1), 10.0f * 825.0f / 16384.0f, 1e-6f);
    EXPECT_FLOAT_EQ(AI::POWERBAR_levelFromCharge(me, 0, 40, 1), 1.0f);
}

TEST_F(PowerBarTest, PenaltyAimAveragesTheStickWithoutOverflow) {
    SettingsDatabase& s = SettingsDatabase::Instance();
    s.SetFloat("PK_WIDTH_SCALAR", 1.0f);
    s.SetFloat("PK_HEIGHT_SCALAR", 1.0f);
    s.SetFloat("PK_POWERUP_RATE", 1.0f);
    // The stick must be fed before the charge, because run passes only button values and the aim
    // comes from the controller record.
    step(Pad().stick(127, 0)); // full right
    AI::ButtonGesture g = gesture(3);
    g.action = &record;
    // A slow bar charges for 400 ticks at full deflection: sums far past 32 bits.
    run(g, &AI::GESTURE_chargePenalty, 400);
    ASSERT_EQ(g_fired.count, 1);
    // The level after 400 ticks is about 0.916, so the bar is not yet full and the release fires
    // it. A sum of 400 samples of 127 * 65536 is about 3.33 billion, beyond a signed 32-bit
    // integer, while their average stays 127 * 65536.
    const float L = 400.0f * 75.0f / 32768.0f;
    const float expectedX = 127.0f * 65536.0f * L * 201.408f * (1.0f / 128.0f);
    const float sign = AI::BALL_get().position.z > 0.0f ? -1.0f : 1.0f;
    // The expected aim is about 12 million, where neighbouring floats lie 1 apart, so the
    // tolerance is relative to its size.
    EXPECT_NEAR(g_fired.aim[0], sign * expectedX, std::fabs(expectedX) * 1e-4f);
    EXPECT_GT(std::fabs(g_fired.aim[0]), 0.0f);
}

// A bar being charged alerts the keeper who is to face the kick, not his own side's.
TEST_F(PowerBarTest, ChargingTheBarAlertsTheOpposingKeeper) {
    // Clears earlier alerts, so that the 1 and the 0 below come from this setLevel call alone.
    AI::KEEPER_resetRecords();
    AI::MatchPlayer* theirs = AI::TEAM_getGoalkeeper(AI::MATCH_team(1));
    AI::MatchPlayer* ours = AI::TEAM_getGoalkeeper(AI::MATCH_team(0));
    ASSERT_NE(theirs, nullptr);
    ASSERT_NE(ours, nullptr);
    AI::POWERBAR_setLevel(0, 0.4f);
    EXPECT_EQ(AI::KEEPER_record(theirs).alert, 1);
    EXPECT_EQ(AI::KEEPER_record(ours).alert, 0);
}

} // namespace
} // namespace human_test
