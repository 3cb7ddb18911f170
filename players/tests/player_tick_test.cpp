// One player's state pass: the order of handler and scheduled callback, the scripted-scene hold,
// the default speed-change rate, and breath and stamina by how hard he runs.
#include <gtest/gtest.h>

#include <vector>

#include "match/match_player.h"
#include "match/match_state.h"
#include "match/match_setup.h"
#include "players/player_services.h"
#include "players/player_states.h"

namespace {

using AI::MatchPlayer;

std::vector<char> g_order;

void callbackRecord(MatchPlayer*) {
    g_order.push_back('c');
}
// The handler schedules a callback for the tick it runs in.
int handlerSchedules(MatchPlayer* p) {
    g_order.push_back('h');
    AI::PLAYER_scheduleCallback(p, &callbackRecord, 0);
    return 0;
}

class PlayerTickTest : public ::testing::Test {
  protected:
    void SetUp() override {
        AI::MATCH_resetState();
        AI::MATCH_periodTable().rows[0].seconds = 2700;
        g_order.clear();
        for (int s = 0; s < AI::PLAYER_STATE_COUNT; ++s)
            rows[s] = AI::PlayerStateTable[s];
        rows[1] = {&handlerSchedules, nullptr, 0};
        rows[2] = {&handlerSchedules, nullptr, AI::PSF_OWN_SPEED_RATE};
        AI::PLAYERSTATE_useRows(rows);
        player = MatchPlayer{};
        player.role = 4;
        player.callbackTick = -1;
        player.stamina = 0.5f;
        player.fitness = 0.8f;
        player.recovery = 0.01f;
        player.body.maxSpeed = 9.0f;
        AI::MATCH_state().tick = 200;
    }
    void TearDown() override {
        AI::PLAYERSTATE_useRows(nullptr);
        AI::MATCH_resetState();
    }
    AI::PlayerStateRow rows[AI::PLAYER_STATE_COUNT];
    MatchPlayer player{};
};

TEST_F(PlayerTickTest, CallbackScheduledByTheHandlerRunsInTheSameStep) {
    AI::PLAYER_setState(&player, 1, false, 0, 0);
    AI::PLAYER_stepState(&player);
    EXPECT_EQ(g_order, (std::vector<char>{'h', 'c'}));
    EXPECT_EQ(player.callback, nullptr);
    EXPECT_EQ(player.callbackTick, -1);
}

TEST_F(PlayerTickTest, CallbackWaitsForItsTick) {
    AI::PLAYER_scheduleCallback(&player, &callbackRecord, 3);
    AI::PLAYER_stepState(&player);
    EXPECT_TRUE(g_order.empty());
    AI::MATCH_state().tick += 3;
    AI::PLAYER_stepState(&player);
    EXPECT_EQ(g_order, (std::vector<char>{'c'}));
}

TEST_F(PlayerTickTest, ScriptedSceneHoldsTheHandlerButNotTheCallback) {
    AI::PLAYER_setState(&player, 1, false, 0, 0);
    AI::PLAYER_scheduleCallback(&player, &callbackRecord, 0);
    AI::MATCH_state().holdFlags |= AI::HOLD_SCRIPT;
    AI::PLAYER_stepState(&player);
    EXPECT_EQ(g_order, (std::vector<char>{'c'}));
}

TEST_F(PlayerTickTest, SpeedChangeRateIsPutBackUnlessTheStateKeepsItsOwn) {
    AI::PLAYER_setState(&player, 2, false, 0, 0);
    player.body.speedChangeRate = 1.5f;
    AI::PLAYER_stepState(&player);
    EXPECT_EQ(player.body.speedChangeRate, 1.5f);
    AI::PLAYER_setState(&player, 1, false, 0, 0);
    AI::PLAYER_stepState(&player);
    EXPECT_EQ(player.body.speedChangeRate, 0.4f);
}

struct StaminaCase {
    float speed;
    float breathAfter; // breath 0.5, stamina 0.8, recovery 0.01
};

TEST_F(PlayerTickTest, BreathFollowsHowHardHeRuns) {
    const StaminaCase cases[] = {
        {0.0f, 0.5f + 0.6f * 0.8f * 0.01f},
        {4.5f, 0.5f + 0.6f * 0.8f * 0.01f}, // walking pace still rests
        {4.6f, 0.5f},                       // neither rests nor spends
        {8.0f, 0.5f},                       // below 0.9 of top speed (8.1)
        {8.1f, 0.5f - 0.5f * 0.0015f},      // near top speed: spends
    };
    for (const StaminaCase& c : cases) {
        player.stamina = 0.5f;
        player.fitness = 0.8f;
        player.body.speed = c.speed;
        AI::PLAYER_updateStamina(&player);
        EXPECT_FLOAT_EQ(player.stamina, c.breathAfter) << "speed " << c.speed;
    }
}

TEST_F(PlayerTickTest, StaminaNeverDropsBelowItsFloor) {
    player.body.speed = 9.0f;
    player.stamina = 0.0f;
    player.fitness = 0.1f;
    AI::MATCH_periodTable().rows[0].seconds = 1; // the fastest possible drain
    for (int i = 0; i < 5000; ++i)
        AI::PLAYER_updateStamina(&player);
    EXPECT_EQ(player.fitness, 0.1f);
    EXPECT_GE(player.stamina, 0.0f);
}

} // namespace
