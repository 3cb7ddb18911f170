#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "flow/match_control.h"
#include "match/aicmd.h"
#include "match/ball.h"
#include "match/ball_tables.h"
#include "match/difficulty.h"
#include "match/event_bus.h"
#include "match/match_people.h"
#include "match/match_player.h"
#include "match/match_setup.h"
#include "matchrun/match_run.h"
#include "match/match_state.h"
#include "matchrun/match_step.h"
#include "match/rules/referee.h"
#include "match/state_hash.h"
#include "match/tests/people_fixture.h"
#include "match/tests/stoppage_presenter.h"
#include "system/game_random.h"
#include "system/settings_database.h"
#include "teamai/team_services.h"

namespace match_engine_test {

int g_afterStats;
bool g_override;
bool ballOverride() {
    return g_override;
}
void afterStats() {
    ++g_afterStats;
}

class MatchEngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SettingsDatabase::Instance().ResetForTests();
        set("OPTIONS/HALF_LENGTH", 4);
        MatchEventBus::Clear();
        BE_resetMatchControl();
        AI::AICMD_freeFrameBuffer();
        AI::AICMD_allocFrameBuffer();
        AI::CONTROL_resetAll();
        AI::REGION_resetCounts();
        g_afterStats = 0;
        g_override = false;
        AI::MATCH_setStepHooks(nullptr, &afterStats, nullptr);
        AI::MATCH_init(nullptr, nullptr, nullptr, 0, 0, 0, nullptr);
        // The engine's own tests have no restart takers: the referee starts play himself.
        AI::REF_setRestartsTakenByPlayers(false);
    }
    void TearDown() override {
        AI::MATCH_shutdown();
        // The ball tables the set-up built come from this fixture's bare tuning; a later fixture
        // of the same weather would take them for its own.
        AI::BALL_resetTables();
        MatchEventBus::Clear();
        AI::MATCH_setStepHooks(nullptr, nullptr, nullptr);
        AI::AICMD_freeFrameBuffer();
        TEAMSHEET_resetForTests();
        SettingsDatabase::Instance().ResetForTests();
    }
    static void set(const char* key, int value) { SettingsDatabase::Instance().SetInt(key, value); }
    // The seed command and the set-up, as the match control starts a match.
    static void startMatch(uint32_t seed) {
        AI::AICMD_write(AI::AICMD_SEED, &seed, 4);
        AI::AICMD_write(AI::AICMD_END_FRAME, nullptr, 0);
        AI::MATCH_setup();
    }
    static const AI::PeriodRow& row(int i) { return AI::MATCH_periodTable().rows[i]; }
};

TEST_F(MatchEngineTest, TieModeSetsThePeriodKinds) {
    struct Case {
        int tieMode;
        int k1, k2, k3;
    } cases[] = {
        {0, 1, 1, 1}, {1, 2, 0, 2}, {2, 2, 4, 4}, {3, 2, 3, 3},
        {4, 2, 0, 2}, {6, 2, 3, 3}, {7, 2, 2, 2}, {5, 1, 1, 1},
    };
    for (const Case& c : cases) {
        set("TIEMODE", c.tieMode);
        AI::MATCH_initPeriods(0);
        EXPECT_EQ(row(0).kind, 0) << c.tieMode;
        EXPECT_EQ(row(1).kind, c.k1) << c.tieMode;
        EXPECT_EQ(row(2).kind, c.k2) << c.tieMode;
        EXPECT_EQ(row(3).kind, c.k3) << c.tieMode;
        EXPECT_EQ(row(4).kind, 4);
        EXPECT_EQ(row(6).kind, 4);
        EXPECT_EQ(row(0).seconds, 240);
        EXPECT_EQ(row(2).seconds, 80);
        EXPECT_EQ(row(2).minutes, 15);
        EXPECT_EQ(row(4).seconds, 0);
        // Kick-off sides alternate; side 1 always starts the last row.
        EXPECT_NE(row(0).kickOffSide, row(1).kickOffSide);
        EXPECT_EQ(row(0).kickOffSide, row(2).kickOffSide);
        EXPECT_EQ(row(6).kickOffSide, 1);
        EXPECT_EQ(row(0).direction, AI::END_NEG_Z);
        EXPECT_EQ(row(1).direction, AI::END_POS_Z);
        EXPECT_EQ(row(6).direction, AI::END_POS_Z);
    }
    set("TIEMODE", 0);
    set("MLSGAME", 1);
    AI::MATCH_initPeriods(0);
    EXPECT_EQ(row(1).kind, 2);
    EXPECT_EQ(row(2).kind, 3);

    // A 90-minute run ends after the second half, level or not, in this very match: the golden
    // goal tie mode a friendly fixture sets gives way.
    set("MLSGAME", 0);
    set("TIEMODE", 3);
    set("AUTOSMOKE_90MIN", 1);
    AI::MATCH_initPeriods(0);
    EXPECT_EQ(row(1).kind, 1);
    EXPECT_EQ(SettingsDatabase::Instance().GetInt("TIEMODE"), 0);
}

// Lengths from the settings are held where they are read, with one message naming the key, and
// every later reader gets the held value: a half of 1000 minutes is a half of the longest
// length (its added time with it), a match joined part-way starts inside its period.
TEST_F(MatchEngineTest, LengthSettingsAreHeldOnceWithOneMessage) {
    struct Case {
        const char* key;
        double value;
        bool isFloat;
        int expected;
    } cases[] = {
        {"OPTIONS/HALF_LENGTH", 1000, false, AI::MATCH_MAX_HALF_MINUTES},
        {"OPTIONS/HALF_LENGTH", 99999999, false, AI::MATCH_MAX_HALF_MINUTES},
        {"OPTIONS/HALF_LENGTH", -3, false, 0},
        {"OPTIONS/HALF_LENGTH", 1e30, true, AI::MATCH_MAX_HALF_MINUTES},
        {"OPTIONS/HALF_LENGTH", 12, false, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " " << c.value);
        SettingsDatabase::Instance().ResetForTests();
        if (c.isFloat)
            SettingsDatabase::Instance().SetFloat(c.key, float(c.value));
        else
            set(c.key, int(c.value));
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        int read = 0;
        for (int i = 0; i < 50; ++i)
            read = AI::MATCH_halfLengthMinutes();
        AI::MATCH_initPeriods(0);
        const std::string said =
            testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        EXPECT_EQ(read, c.expected);
        EXPECT_EQ(row(0).seconds, c.expected * 60);
        EXPECT_EQ(SettingsDatabase::Instance().GetInt(c.key), c.expected) << "later readers";
        const size_t first = said.find(c.key);
        EXPECT_EQ(first != std::string::npos, double(c.expected) != c.value) << said;
        if (first != std::string::npos) {
            EXPECT_EQ(said.find(c.key, first + 1), std::string::npos) << "said once:\n" << said;
        }
    }

    // A match joined part-way: its clock starts inside the match and inside the period.
    for (int seconds : {-5, 2147483647}) {
        SCOPED_TRACE(seconds);
        SettingsDatabase::Instance().ResetForTests();
        set("OPTIONS/HALF_LENGTH", 4);
        set("INTERVENTION/INTERVENE_GAME", 1);
        set("INTERVENTION/HALF", 1);
        set("INTERVENTION/CURRENT_GAME_SECOND", seconds);
        set("INTERVENTION/HALF_GAME_SECOND", seconds);
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        startMatch(1);
        AI::MATCH_startPeriod();
        const std::string said =
            testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        const AI::MatchState& ms = AI::MATCH_state();
        EXPECT_GE(ms.periodSeconds, 0);
        EXPECT_LE(ms.periodSeconds, ms.periodLength);
        EXPECT_GE(ms.gameSeconds, 0);
        EXPECT_LE(ms.gameSeconds, 4 * 60 * 2 + 2 * 80);
        EXPECT_NE(said.find("INTERVENTION/CURRENT_GAME_SECOND"), std::string::npos) << said;
        EXPECT_NE(said.find("INTERVENTION/HALF_GAME_SECOND"), std::string::npos) << said;
    }
}

TEST_F(MatchEngineTest, LengthOverridesAndSpecialTables) {
    struct Case {
        bool present;
        int halfSeconds;
        int expected;
    } cases[] = {{false, 0, 240},    {true, 0, 5},       {true, 1, 5},
                 {true, -7, 5},      {true, 3, 5},       {true, 7, 7},
                 {true, 3600, 3600}, {true, 3601, 3600}, {true, 99999, 3600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.halfSeconds);
        SettingsDatabase::Instance().ResetForTests();
        set("OPTIONS/HALF_LENGTH", 4);
        if (c.present) set("HALF_SECONDS", c.halfSeconds);
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        AI::MATCH_initPeriods(0);
        AI::MATCH_initPeriods(0); // the next match
        const std::string said =
            testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        EXPECT_EQ(row(0).seconds, c.expected);
        EXPECT_EQ(row(1).seconds, c.expected);
        EXPECT_EQ(row(4).seconds, 0); // period 4 is left alone
        // A value that is not played is named once.
        const bool clamped = c.present && c.expected != c.halfSeconds;
        size_t messages = 0;
        for (size_t at = said.find("\"HALF_SECONDS\""); at != std::string::npos;
             at = said.find("\"HALF_SECONDS\"", at + 1))
            ++messages;
        EXPECT_EQ(messages, clamped ? 1u : 0u) << said;
    }
    // A fractional length is read as its whole seconds, then held to the playable range.
    SettingsDatabase::Instance().ResetForTests();
    SettingsDatabase::Instance().SetFloat("HALF_SECONDS", 3.5f);
    AI::MATCH_initPeriods(0);
    EXPECT_EQ(row(0).seconds, 5);

    // Practice mode 2: one period of 4 minutes and 240 seconds.
    SettingsDatabase::Instance().ResetForTests();
    set("PRACTICE_MODE", 2);
    startMatch(1);
    EXPECT_EQ(row(0).minutes, 4);
    EXPECT_EQ(row(0).kind, 1);
    EXPECT_EQ(row(0).seconds, 240);
    EXPECT_EQ(AI::MATCH_state().practicePlayers, 10);

    // The shoot-out debug switch makes the first period a shoot-out and sets tie mode 2.
    SettingsDatabase::Instance().ResetForTests();
    set("DEBUG_SHOOTOUT", 1);
    startMatch(1);
    EXPECT_EQ(row(0).kind, 4);
    EXPECT_EQ(SettingsDatabase::Instance().GetInt("TIEMODE"), 2);
}

// A shoot-out period puts the match into phase 6 and does not advance the period counter, so
// starting it again restarts the same row.
TEST_F(MatchEngineTest, ShootOutPeriodRestartsTheSameRow) {
    startMatch(5);
    AI::MATCH_setCurrentPeriod(2);
    AI::MATCH_initPeriods(2);
    EXPECT_EQ(row(2).kind, 4);
    EXPECT_EQ(row(2).kickOffSide, 1);
    AI::MATCH_startPeriod();
    const AI::MatchState& ms = AI::MATCH_state();
    EXPECT_EQ(ms.period, 2);
    EXPECT_EQ(ms.phase, 12) << "the referee sets the shoot-out up";
    EXPECT_EQ(ms.sideDirection[0], ms.sideDirection[1]);
    EXPECT_EQ(ms.nextPeriod, 2);
    EXPECT_EQ(ms.addedSeconds, 60 * (ms.addedSeconds / 60)); // periods 0-3 get whole minutes
    AI::MATCH_setCurrentPeriod(4);
    EXPECT_EQ(row(2).minutes, 0);
    EXPECT_EQ(row(3).minutes, 0);
}

TEST_F(MatchEngineTest, AddedTimeDrawTakesTheFirstWeightReached) {
    struct Case {
        int period;
        uint32_t r;
        int seconds;
    } cases[] = {
        {0, 0, 60},   {0, 30, 60},  {0, 31, 120}, {0, 75, 120}, {0, 76, 180},
        {0, 95, 180}, {0, 96, 240}, {1, 10, 60},  {1, 50, 120}, {3, 90, 120},
        {3, 99, 180}, {2, 99, 180}, {4, 0, 0},    {6, 50, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AI::MATCH_addedSecondsFor(c.period, c.r), c.seconds) << c.period << " " << c.r;
}

TEST_F(MatchEngineTest, ClockStopsAtTheEndOfThePeriodAndReportsAddedTime) {
    startMatch(9);
    AI::MatchState& ms = AI::MATCH_state();
    AI::MATCH_startPeriod();
    AI::MATCH_startPeriod(); // the second half: 45 minutes before it
    ASSERT_EQ(ms.period, 1);
    ASSERT_EQ(ms.periodLength, 240);
    struct Case {
        int seconds, subTicks;
        int regular, added;
    } cases[] = {
        {0, 0, 2700, 0},      {120, 0, 2700 + 1350, 0},
        {0, 25, 2700 + 5, 0}, // half a second of 240 is 5.6 clock seconds, truncated
        {240, 0, 5400, 0},    {250, 0, 5400, 112},
    };
    for (const Case& c : cases) {
        ms.periodSeconds = c.seconds;
        ms.periodSubTicks = c.subTicks;
        int regular = -1, added = -1;
        AI::MATCH_getClock(&regular, &added);
        EXPECT_EQ(regular, c.regular) << c.seconds;
        EXPECT_EQ(added, c.added) << c.seconds;
    }
}

TEST_F(MatchEngineTest, StepGateHoldsTheMatch) {
    startMatch(3);
    AI::MATCH_startPeriod();
    AI::MatchState& ms = AI::MATCH_state();
    struct Case {
        uint32_t hold;
        int practice;
        uint32_t rules;
        int32_t step;
        bool ticks;
    } cases[] = {
        {0, 0, 0, 0x10000, true},
        {AI::HOLD_PRESENTATION, 0, 0, 0x10000, false},
        {AI::HOLD_PRESENTATION | AI::HOLD_SCRIPT, 0, 0, 0x10000, false},
        {AI::HOLD_PRESENTATION | AI::HOLD_SCRIPT, 3, 0, 0x10000, true},
        {0, 0, AI::RULESF_MATCH_ENDED, 0x10000, false},
        {0, 0, 0, 0xFF, false}, // below one tick: nothing after the low bits are cleared
    };
    for (const Case& c : cases) {
        const int before = ms.tick;
        const int after = g_afterStats;
        ms.holdFlags = c.hold;
        ms.practiceMode = c.practice;
        ms.rulesFlags = (ms.rulesFlags & ~0x20u) | c.rules;
        ms.stepAccum = 0;
        AI::MATCH_step(c.step, 0x10000);
        EXPECT_EQ(ms.tick - before, c.ticks ? 1 : 0) << c.hold << " " << c.rules;
        EXPECT_EQ(g_afterStats - after, c.ticks ? 1 : 0);
    }
    // Half steps accumulate into whole ticks.
    ms.holdFlags = 0;
    ms.rulesFlags &= ~0x20u;
    const int before = ms.tick;
    for (int i = 0; i < 4; ++i)
        AI::MATCH_step(0x8000, 0x10000);
    EXPECT_EQ(ms.tick - before, 2);
}

TEST_F(MatchEngineTest, GameSpeedFollowsTurboAndTheOption) {
    struct Case {
        int turbo, option, speed;
    } cases[] = {{0, 0, 47}, {0, 1, 50}, {0, 2, 53}, {0, 3, 53},
                 {0, 4, 50}, {1, 0, 70}, {1, 4, 70}};
    for (const Case& c : cases) {
        set("AI_UNLOCK/TURBO_MODE", c.turbo);
        set("OPTIONS/GAME_SPEED", c.option);
        EXPECT_EQ(AI::MATCH_getGameSpeed(), c.speed) << c.turbo << " " << c.option;
    }
}

// Region diagrams: one set per step in turn; a phase outside the region phases asks for a full
// rebuild, which the first update after play resumes makes at once.
TEST_F(MatchEngineTest, RegionScheduleRoundRobinAndRebuild) {
    startMatch(4);
    AI::MATCH_startPeriod();
    AI::MatchState& ms = AI::MATCH_state();
    ms.phase = AI::PHASE_IN_PLAY;
    AI::REGION_resetCounts();
    for (int i = 0; i < 6; ++i)
        AI::MATCH_step(0x10000, 0x10000);
    EXPECT_EQ(AI::REGION_buildCount(0), 2);
    EXPECT_EQ(AI::REGION_buildCount(1), 2);
    EXPECT_EQ(AI::REGION_buildCount(2), 2);

    ms.phase = 16;
    AI::MATCH_step(0x10000, 0x10000);
    EXPECT_EQ(ms.regionRebuildAll, 1);
    EXPECT_EQ(AI::REGION_buildCount(0), 2);
    ms.phase = AI::PHASE_IN_PLAY;
    AI::MATCH_step(0x10000, 0x10000);
    EXPECT_EQ(ms.regionRebuildAll, 0);
    EXPECT_EQ(AI::REGION_buildCount(0), 3);
    EXPECT_EQ(AI::REGION_buildCount(1), 3);
    EXPECT_EQ(AI::REGION_buildCount(2), 3);

    // Suspended updates make no builds.
    AI::REGION_setStepUpdates(0);
    AI::MATCH_step(0x10000, 0x10000);
    EXPECT_EQ(AI::REGION_buildCount(2), 3);
}

// The never-ending soak match: the period's time runs up, but no period ends by time.
TEST_F(MatchEngineTest, NeverendingGameNeverEndsAPeriodByTime) {
    set("HALF_SECONDS", 5);
    set("NEVERENDING_GAME", 1);
    startMatch(77);
    AI::REF_registerListeners();
    AI::MATCH_startPeriod();
    AI::MatchState& ms = AI::MATCH_state();
    for (int step = 0; step < 2000; ++step) {
        AI::MATCH_step(0x10000, 0x10000);
        presentStoppagesAtOnce();
    }
    EXPECT_NE(ms.rulesFlags & AI::RULESF_PERIOD_OVER, 0u) << "the period's time is up";
    EXPECT_EQ(ms.rulesFlags & AI::RULESF_MATCH_ENDED, 0u);
    EXPECT_EQ(ms.period, 0);
    EXPECT_NE(BE_getExitCode(), BE_EXIT_COMPLETED);
    EXPECT_GE(ms.periodSeconds, 30) << "the clock runs on";
}

// One seed and one command stream give the same match, step by step, with both teams of the
// team sheet on the pitch.
TEST_F(MatchEngineTest, SameSeedAndCommandsGiveTheSameMatch) {
    auto run = [](uint32_t seed) {
        AI::MATCH_shutdown();
        AI::MATCH_init(nullptr, nullptr, nullptr, 0, 0, 0, nullptr);
        AI::CONTROL_resetAll();
        SettingsDatabase::Instance().SetInt("HALF_SECONDS", 5);
        people_test::buildSquads();
        startMatch(seed);
        EXPECT_EQ(AI::PEOPLE_playersOnPitch(0), 11);
        EXPECT_EQ(AI::PEOPLE_playersOnPitch(1), 11);
        AI::MATCH_startPeriod();
        std::vector<uint64_t> hashes;
        for (int step = 0; step < 400; ++step) {
            int16_t state[48];
            for (int w = 0; w < 48; ++w)
                state[w] = static_cast<int16_t>((step * 7 + w) % 255 - 127);
            AI::AICMD_write(step % 4, state, 96);
            if (step % 50 == 10) {
                const uint32_t reseed = seed + static_cast<uint32_t>(step);
                AI::AICMD_write(AI::AICMD_SEED, &reseed, 4);
            }
            AI::MATCH_step(0x10000, 0x10000);
            hashes.push_back(AI::MATCH_stateHash());
        }
        return hashes;
    };
    const std::vector<uint64_t> first = run(1234);
    const std::vector<uint64_t> second = run(1234);
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i)
        ASSERT_EQ(first[i], second[i]) << "step " << i;
    EXPECT_NE(run(4321), first); // the seed reaches the match
}

// The program seeds the game generator from the clock at start-up, before any match is loaded:
// whatever the generator held before the match's seed must not reach the match. One match seed
// gives one goal allowance and one hash stream whatever the start-up seed was.
TEST_F(MatchEngineTest, OnlyTheMatchSeedDecidesTheMatchWhateverTheStartUpSeed) {
    struct Result {
        int32_t goalAllowance;
        std::vector<uint64_t> hashes;
    };
    auto run = [](uint32_t startUpSeed) {
        AI::MATCH_shutdown();
        GAMERAND_seed(startUpSeed);
        AI::MATCH_init(nullptr, nullptr, nullptr, 0, 0, 0, nullptr);
        AI::CONTROL_resetAll();
        SettingsDatabase::Instance().SetInt("HALF_SECONDS", 5);
        people_test::buildSquads();
        startMatch(1234);
        Result r{AI::DIFFICULTY_get().goalAllowance, {}};
        AI::MATCH_startPeriod();
        for (int step = 0; step < 200; ++step) {
            AI::MATCH_step(0x10000, 0x10000);
            r.hashes.push_back(AI::MATCH_stateHash());
        }
        return r;
    };
    const Result first = run(1);
    // Start-up seeds whose first draws fall in each band of the allowance.
    for (uint32_t startUpSeed : {2u, 3u, 5u, 8u, 13u, 0xBAFFDEF7u, 0xBB56F6B5u}) {
        const Result other = run(startUpSeed);
        EXPECT_EQ(other.goalAllowance, first.goalAllowance) << "start-up seed " << startUpSeed;
        EXPECT_EQ(other.hashes, first.hashes) << "start-up seed " << startUpSeed;
    }
}

// Every player's position, facing, velocity, state and sub-state reaches the hash.
TEST_F(MatchEngineTest, StateHashCoversEveryPlayer) {
    people_test::buildSquads();
    startMatch(9);
    AI::MATCH_startPeriod();
    const uint64_t base = AI::MATCH_stateHash();
    EXPECT_EQ(AI::MATCH_stateHash(), base) << "hashing changes nothing";
    for (int side = 0; side < 2; ++side) {
        for (int i = 0; i < AI::PEOPLE_playersOnPitch(side); ++i) {
            AI::MatchPlayer* p = AI::PEOPLE_playerAt(side, i);
            ASSERT_NE(p, nullptr);
            for (int field = 0; field < 6; ++field) {
                AI::MatchPlayer saved = *p;
                switch (field) {
                case 0:
                    p->body.position.x += 1.0f;
                    break;
                case 1:
                    p->body.position.z -= 0.5f;
                    break;
                case 2:
                    p->body.facing += 0.125f;
                    break;
                case 3:
                    p->state ^= 1;
                    break;
                case 4:
                    p->body.velocity.z += 0.25f;
                    break;
                default:
                    p->subState += 1;
                    break;
                }
                EXPECT_NE(AI::MATCH_stateHash(), base) << side << "/" << i << " field " << field;
                *p = saved;
            }
        }
    }
    EXPECT_EQ(AI::MATCH_stateHash(), base);
}

TEST_F(MatchEngineTest, ScriptHoldPostsItsEventAndRestartsSetTheirPhase) {
    static int held;
    held = 0;
    MatchEventBus::Subscribe(47, 0, [](int, const void*) { ++held; });
    AI::MATCH_setScriptHold();
    EXPECT_NE(AI::MATCH_state().holdFlags & AI::HOLD_SCRIPT, 0u);
    EXPECT_EQ(held, 1);
    AI::MATCH_clearScriptHold();
    EXPECT_EQ(AI::MATCH_state().holdFlags & AI::HOLD_SCRIPT, 0u);

    startMatch(2);
    AI::MATCH_startPeriod();
    AI::MatchState& ms = AI::MATCH_state();
    ms.sideDirection[0] = AI::END_NEG_Z;
    ms.sideDirection[1] = AI::END_POS_Z;
    AI::MATCH_setupCorner(0, 1);
    EXPECT_EQ(ms.phase, AI::PHASE_CORNER);
    EXPECT_LT(ms.restartPoint[0], 0.0f);
    EXPECT_GT(ms.restartPoint[2], 0.0f);
    AI::MATCH_setupGoalKick(1);
    EXPECT_EQ(ms.phase, AI::PHASE_GOAL_KICK);
    EXPECT_GT(ms.restartPoint[2], 0.0f); // side 1 attacks -z: its own goal is at +z
    EXPECT_EQ(ms.restartSide, 1);
    AI::MATCH_setPhase(AI::PHASE_IN_PLAY, 5);
    EXPECT_EQ(ms.restartSide, 0);
    EXPECT_EQ(ms.previousPhase, AI::PHASE_GOAL_KICK);
}

} // namespace match_engine_test
