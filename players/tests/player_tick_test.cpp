// One player's state pass: the order of handler and scheduled callback, the scripted-scene hold,
// the default speed-change rate, and breath and stamina by how hard he runs.
#include <gtest/gtest.h>

#include <vector>

#include "match/match_player.h"
#include "match/match_state.h"
#include "match/match_setup.h"
#include "match/pitch.h"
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

namespace {

class RestartDistanceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        AI::MATCH_resetState();
        AI::MatchState& ms = AI::MATCH_state();
        ms.restartSide = 0;
        ms.restartPoint[0] = 0.0f;
        ms.restartPoint[2] = 100.0f;
        ms.holdFlags = AI::HOLD_RESTART_PENDING;
        defender = MatchPlayer{};
        defender.side = 1;
        defender.role = 4;
        defender.state = 0;
        defender.body.maxSpeed = 9.0f;
    }
    void TearDown() override { AI::MATCH_resetState(); }
    void place(const Vector3& at, const Vector3& target) {
        defender.body.position = at;
        defender.body.moveTarget = target;
        defender.body.targetSpeed = 9.0f;
    }
    float targetGap() const {
        return AI::GEOM_groundDistance(defender.body.moveTarget, Vector3{0.0f, 0.0f, 100.0f});
    }
    MatchPlayer defender{};
};

TEST_F(RestartDistanceTest, ThrowInSendsATooCloseTargetBeyondTheDistance) {
    AI::MATCH_state().phase = AI::PHASE_THROW_IN;
    place(Vector3{0.0f, 0.0f, 500.0f}, Vector3{100.0f, 0.0f, 100.0f});
    AI::PLAYER_keepRestartDistance(&defender);
    EXPECT_FLOAT_EQ(defender.body.moveTarget.x, 240.0f); // 192 + 48, along the same line
    EXPECT_FLOAT_EQ(defender.body.moveTarget.z, 100.0f);
    EXPECT_EQ(defender.body.targetSpeed, 3.0f);
    EXPECT_EQ(defender.body.moveTargetActive, 1);
}

TEST_F(RestartDistanceTest, FreeKickDistanceGrowsBehindTheTaker) {
    MatchPlayer taker{};
    taker.body.position = Vector3{0.0f, 0.0f, 0.0f}; // facing the ball at z 100
    AI::MATCH_state().phase = AI::PHASE_FREE_KICK;
    AI::MATCH_state().restartTaker = &taker;
    place(Vector3{0.0f, 0.0f, -200.0f}, Vector3{0.0f, 0.0f, -200.0f});
    AI::PLAYER_keepRestartDistance(&defender);
    EXPECT_NEAR(targetGap(), 960.0f + 48.0f, 0.01f);

    AI::MATCH_state().holdFlags |= AI::HOLD_RESTART_PREPARING;
    place(Vector3{0.0f, 0.0f, -200.0f}, Vector3{0.0f, 0.0f, -200.0f});
    AI::PLAYER_keepRestartDistance(&defender);
    EXPECT_NEAR(targetGap(), 992.0f + 48.0f, 0.01f);
}

TEST_F(RestartDistanceTest, RunAcrossTheCircleStopsAtItsEdge) {
    AI::MATCH_state().phase = AI::PHASE_CORNER;
    // From 1000 units out towards a target 600 beyond the point, on one line.
    place(Vector3{0.0f, 0.0f, 1100.0f}, Vector3{0.0f, 0.0f, -500.0f});
    AI::PLAYER_keepRestartDistance(&defender);
    EXPECT_FLOAT_EQ(defender.body.moveTarget.z, 580.0f); // 480 short of the point
    EXPECT_EQ(defender.body.targetSpeed, 9.0f);
}

// At a kick-off everybody but its takers keeps out of the centre circle, the kicking side's
// other players too; only a player in his own half is moved.
TEST_F(RestartDistanceTest, KickOffKeepsAllButItsTakersOutOfTheCircle) {
    AI::MatchState& ms = AI::MATCH_state();
    ms.phase = AI::PHASE_KICK_OFF;
    ms.restartPoint[2] = 0.0f;
    AI::MATCH_team(0).direction = AI::END_NEG_Z;
    AI::MATCH_team(1).direction = AI::END_POS_Z;
    const struct {
        const char* name;
        int side, state;
        float z;      // where he stands and would stand
        float target; // his target's distance from the centre spot after the rule
    } cases[] = {
        {"an opponent", 1, 0, 300.0f, 480.0f + 48.0f},
        {"a team-mate of the takers", 0, 3, -300.0f, 480.0f + 48.0f},
        {"a taker", 0, 8, -300.0f, 300.0f},
        {"an opponent in the other half", 1, 0, -300.0f, 300.0f},
    };
    for (const auto& c : cases) {
        defender.side = c.side;
        defender.state = c.state;
        place(Vector3{0.0f, 0.0f, c.z}, Vector3{0.0f, 0.0f, c.z});
        AI::PLAYER_keepRestartDistance(&defender);
        EXPECT_NEAR(AI::GEOM_groundDistance(defender.body.moveTarget, Vector3{}), c.target, 0.01f)
            << c.name;
    }
}

struct LeaveCase {
    const char* name;
    int side;
    int state;
    uint32_t flags;
};

TEST_F(RestartDistanceTest, WhoIsLeftAlone) {
    AI::MATCH_state().phase = AI::PHASE_THROW_IN;
    const LeaveCase cases[] = {
        {"taking side", 0, 0, AI::HOLD_RESTART_PENDING},
        {"no restart pending", 1, 0, 0},
        {"in the wall", 1, 44, AI::HOLD_RESTART_PENDING},
    };
    for (const LeaveCase& c : cases) {
        defender.side = c.side;
        defender.state = c.state;
        AI::MATCH_state().holdFlags = c.flags;
        place(Vector3{0.0f, 0.0f, 500.0f}, Vector3{100.0f, 0.0f, 100.0f});
        AI::PLAYER_keepRestartDistance(&defender);
        EXPECT_EQ(defender.body.moveTarget.x, 100.0f) << c.name;
        EXPECT_EQ(defender.body.targetSpeed, 9.0f) << c.name;
    }
}

// A free kick given beside the touch line: an opponent standing between the ball and the line is
// sent round the ball to a place on the pitch, not out along his line beyond it, and still as far
// from the ball as the rule asks.
TEST_F(RestartDistanceTest, AFreeKickAtTheTouchLineSendsNobodyOffThePitch) {
    const float hw = AI::FIELD_get().halfWidth;
    AI::MatchState& ms = AI::MATCH_state();
    ms.phase = AI::PHASE_FREE_KICK;
    ms.restartPoint[0] = hw - 60.0f;
    ms.restartPoint[2] = 0.0f;
    place(Vector3{hw - 20.0f, 0.0f, 100.0f}, Vector3{hw - 20.0f, 0.0f, 100.0f});
    AI::PLAYER_keepRestartDistance(&defender);
    const Vector3& T = defender.body.moveTarget;
    EXPECT_LE(T.x, hw - 96.0f + 1e-3f);
    EXPECT_NEAR(AI::GEOM_groundDistance(T, Vector3{hw - 60.0f, 0.0f, 0.0f}), 480.0f + 48.0f, 0.5f);
    EXPECT_GT(T.z, 0.0f) << "round the side he stood on";
}

// While a restart is set, the place of everyone but its taker is on the pitch: a man sent beyond a
// line, or standing beyond one, is brought onto it, an opponent still outside the restart's
// distance, and at a throw-in the thrower's team-mates keep out of his way too. The taker, and
// anyone once the ball is in play, are left alone.
TEST_F(RestartDistanceTest, RestartPlacesAreKeptOnThePitch) {
    const float hw = AI::FIELD_get().halfWidth;
    MatchPlayer taker{};
    taker.side = 0;
    const struct {
        const char* name;
        int phase, side, state;
        bool isTaker, active;
        Vector3 target;
        float x, minGap; // the place's x afterwards, its least distance from the restart point
    } cases[] = {
        {"a team-mate sent beyond the line",
         AI::PHASE_FREE_KICK,
         0,
         3,
         false,
         true,
         {hw + 300.0f, 0.0f, 900.0f},
         hw - 96.0f,
         0.0f},
        {"a man standing beyond the line",
         AI::PHASE_CORNER,
         0,
         0,
         false,
         false,
         {hw + 300.0f, 0.0f, 900.0f},
         hw - 96.0f,
         0.0f},
        {"an opponent sent beyond the line",
         AI::PHASE_FREE_KICK,
         1,
         3,
         false,
         true,
         {hw + 100.0f, 0.0f, 150.0f},
         -1.0f,
         480.0f},
        {"the thrower's team-mate at his feet",
         AI::PHASE_THROW_IN,
         0,
         3,
         false,
         true,
         {hw - 120.0f, 0.0f, 30.0f},
         -1.0f,
         192.0f},
        {"the taker",
         AI::PHASE_FREE_KICK,
         0,
         3,
         true,
         true,
         {hw + 30.0f, 0.0f, 0.0f},
         hw + 30.0f,
         0.0f},
        {"the thrower",
         AI::PHASE_THROW_IN,
         0,
         10,
         false,
         true,
         {hw + 30.0f, 0.0f, 0.0f},
         hw + 30.0f,
         0.0f},
        {"in play",
         AI::PHASE_IN_PLAY,
         0,
         3,
         false,
         true,
         {hw + 300.0f, 0.0f, 900.0f},
         hw + 300.0f,
         0.0f},
    };
    for (const auto& c : cases) {
        AI::MatchState& ms = AI::MATCH_state();
        ms.phase = c.phase;
        ms.restartSide = 0;
        ms.restartPoint[0] = hw - 40.0f;
        ms.restartPoint[2] = 0.0f;
        ms.restartTaker = c.isTaker ? &defender : &taker;
        defender.side = c.side;
        defender.state = c.state;
        defender.body.position = c.target;
        defender.body.moveTarget = c.target;
        defender.body.moveTargetActive = c.active ? 1 : 0;
        AI::PLAYER_keepRestartPlaceOnPitch(&defender);
        const Vector3& at = defender.body.moveTarget;
        EXPECT_EQ(defender.body.moveTargetActive != 0, c.active || c.x <= hw) << c.name;
        if (c.x >= 0.0f) {
            EXPECT_FLOAT_EQ(at.x, c.x) << c.name;
        }
        EXPECT_LE(at.x, c.x >= 0.0f ? c.x : hw - 96.0f + 1e-3f) << c.name;
        EXPECT_GE(AI::GEOM_groundDistance(at, Vector3{hw - 40.0f, 0.0f, 0.0f}), c.minGap - 0.5f)
            << c.name;
    }
}

TEST_F(RestartDistanceTest, TargetOnTheRestartPointIsSentTowardsThePlayer) {
    AI::MATCH_state().phase = AI::PHASE_THROW_IN;
    place(Vector3{0.0f, 0.0f, 400.0f}, Vector3{0.0f, 0.0f, 100.0f});
    AI::PLAYER_keepRestartDistance(&defender);
    EXPECT_FLOAT_EQ(defender.body.moveTarget.x, 0.0f);
    EXPECT_FLOAT_EQ(defender.body.moveTarget.z, 340.0f);
}

} // namespace
