// Match control: the fixed-step driver's step counts, the play-mode request queue, pause and
// resume, the replay control and the restart of a period.
#include "flow/match_control.h"
#include "flow/game_loop.h"
#include "flow/system_init.h"
#include "flow/tests/flow_test_support.h"
#include "gamedb/team_sheet.h"
#include "match/aicmd.h"
#include "match/event_bus.h"
#include "match/match_state.h"
#include "matchrun/match_step.h"
#include "platform/exit_list.h"
#include "scene/world/world_view.h"
#include "system/settings_database.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace flow_test;

namespace {

class MatchControlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        resetFlowState();
        BE_resetMatchControl();
        AI::MATCH_resetState();
        AI::MATCH_state().baseGameSpeed = 50;
        db().SetInt("OPTIONS/GAME_SPEED", 1); // the base speed
        // The engine holds its step (in-match menu hold) so that only match control's own work
        // is measured; the driver still counts every step it hands to the engine.
        AI::MATCH_state().holdFlags = 0x10;
        LoopCounters::Reset();
    }
    void TearDown() override { BE_resetMatchControl(); }
    SettingsDatabase& db() { return SettingsDatabase::Instance(); }
};

struct SpeedCase {
    const char* name;
    int baseSpeed;
    int option; // "OPTIONS/GAME_SPEED"
    bool turbo; // "AI_UNLOCK/TURBO_MODE"
    int idle;   // Tick calls of a second that run no step
    int single; // ... that run one step
    int twice;  // ... that run two steps
};

class DriverSpeedTest : public MatchControlTest, public ::testing::WithParamInterface<SpeedCase> {};

// 60 Tick calls make one second of the match loop. The first second carries the accumulator's
// start from zero (the 16.16 quotient is truncated), so the steady pattern is read in the second.
TEST_P(DriverSpeedTest, StepsPerSecondFollowTheGameSpeed) {
    const SpeedCase& c = GetParam();
    AI::MATCH_state().baseGameSpeed = c.baseSpeed;
    db().SetInt("OPTIONS/GAME_SPEED", c.option);
    if (c.turbo) db().SetInt("AI_UNLOCK/TURBO_MODE", 1);
    BE_unpause(); // takes the rate from the game speed
    EXPECT_EQ(BE_getDriverRate(), AI::MATCH_getGameSpeed() << 16);
    for (int i = 0; i < 60; ++i)
        SimulationDriver();
    int histogram[3] = {0, 0, 0};
    const int before = LoopCounters::Get(LOOPCOUNT_SIM_STEPS);
    for (int i = 0; i < 60; ++i) {
        const int steps = SimulationDriver() >> 16;
        ASSERT_GE(steps, 0);
        ASSERT_LE(steps, 2);
        ++histogram[steps];
    }
    EXPECT_EQ(histogram[0], c.idle);
    EXPECT_EQ(histogram[1], c.single);
    EXPECT_EQ(histogram[2], c.twice);
    EXPECT_EQ(LoopCounters::Get(LOOPCOUNT_SIM_STEPS) - before, c.single + 2 * c.twice);
}

INSTANTIATE_TEST_SUITE_P(GameSpeeds, DriverSpeedTest,
                         ::testing::Values(SpeedCase{"Normal50", 50, 1, false, 10, 50, 0},
                                           SpeedCase{"Fast53", 50, 2, false, 7, 53, 0},
                                           SpeedCase{"Slow47", 50, 0, false, 13, 47, 0},
                                           SpeedCase{"Turbo70", 50, 1, true, 0, 50, 10},
                                           SpeedCase{"Sixty", 60, 1, false, 0, 60, 0}),
                         [](const ::testing::TestParamInfo<SpeedCase>& info) {
                             return info.param.name;
                         });

TEST_F(MatchControlTest, TicksOfTheMatchLoopDriveFiftyStepsASecond) {
    // Inside the match loop the divisor comes from its rate record: 30 ticker ticks of 2 Tick
    // calls each, 60 a second.
    LoopRateRecord offline{}, network{};
    LOOP_matchRates(offline, network);
    struct Loop final : GameLoop {
        using GameLoop::GameLoop;
        bool IsDone() override { return true; }
        void Render() override {}
    } loop(offline, network);
    BE_unpause();
    for (int i = 0; i < 600; ++i)
        SimulationDriver();
    // Ten seconds: the truncated quotient loses less than one step.
    EXPECT_EQ(LoopCounters::Get(LOOPCOUNT_SIM_STEPS), 499);
}

TEST_F(MatchControlTest, PauseAndResumeInOneTickEndsInPlayWithThePauseKept) {
    ASSERT_TRUE(BE_queuePlayModeRequest(BE_REQUEST_PAUSE));
    ASSERT_TRUE(BE_queuePlayModeRequest(BE_REQUEST_RESUME));
    EXPECT_FALSE(MatchPlayModeRequests()) << "play to play is no change";
    EXPECT_EQ(BE_getPlayMode(), BE_PLAYMODE_PLAY);
    EXPECT_TRUE(BE_isPaused()) << "the resume only unpauses a tick that began paused";

    // The next tick's resume, beginning paused, unpauses.
    BE_queuePlayModeRequest(BE_REQUEST_PAUSE);
    EXPECT_TRUE(MatchPlayModeRequests());
    EXPECT_EQ(BE_getPlayMode(), BE_PLAYMODE_PAUSED);
    BE_queuePlayModeRequest(BE_REQUEST_RESUME);
    EXPECT_TRUE(MatchPlayModeRequests());
    EXPECT_EQ(BE_getPlayMode(), BE_PLAYMODE_PLAY);
    EXPECT_FALSE(BE_isPaused());
}

TEST_F(MatchControlTest, AFifthRequestInOneTickIsDropped) {
    for (int i = 0; i < BE_MAX_PLAYMODE_REQUESTS; ++i)
        EXPECT_TRUE(BE_queuePlayModeRequest(BE_REQUEST_PAUSE));
    EXPECT_FALSE(BE_queuePlayModeRequest(BE_REQUEST_RESUME));
    MatchPlayModeRequests();
    EXPECT_EQ(BE_getPlayMode(), BE_PLAYMODE_PAUSED) << "the dropped resume did not run";
    // The queue is empty again: the next tick takes four requests anew.
    EXPECT_TRUE(BE_queuePlayModeRequest(BE_REQUEST_RESUME));
}

TEST_F(MatchControlTest, ATickThatChangesThePlayModeDoesNothingElse) {
    BE_unpause();
    BE_queuePlayModeRequest(BE_REQUEST_PAUSE);
    EXPECT_EQ(MatchTick(), 0);
    EXPECT_EQ(LoopCounters::Get(LOOPCOUNT_PRES_PASSES), 0);
    EXPECT_EQ(BE_getDriverAccumulator(), 0) << "the driver did not run";
    // While paused the simulation stands still, but the tick runs the presentation.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(MatchTick(), 1);
    EXPECT_EQ(LoopCounters::Get(LOOPCOUNT_SIM_STEPS), 0);
    EXPECT_EQ(LoopCounters::Get(LOOPCOUNT_PRES_PASSES), 10);
}

TEST_F(MatchControlTest, PauseDelayKeepsSteppingForItsTicks) {
    BE_unpause();
    BE_pause();
    BE_setPauseDelay(6);
    for (int i = 0; i < 12; ++i)
        BE_stepPlayMode();
    // Six ticks at 50/60 of a step each come just short of five steps; then the pause holds.
    EXPECT_EQ(LoopCounters::Get(LOOPCOUNT_SIM_STEPS), 4);
}

// The stall guard counts only play that should be moving: ten minutes of the loop at the
// in-match menu (half time, a pause, the replay panel's menu) add nothing towards a stall, and
// once the menu is answered a match that stands still in play is stopped after two minutes of
// that play, not sooner.
TEST_F(MatchControlTest, TheStallGuardCountsOnlyPlayThatShouldBeMoving) {
    constexpr int kSecond = 60; // Tick calls of the match loop
    BE_unpause();
    // The engine's step does nothing: neither the clock nor the phase ever moves.
    AI::MATCH_state().rulesFlags = AI::RULESF_MATCH_ENDED;
    const struct {
        uint32_t hold;
        int seconds;
        bool stopped;
    } spans[] = {{0x10, 600, false}, {0, 115, false}, {0x10, 600, false}, {0, 10, true}};
    for (const auto& span : spans) {
        AI::MATCH_state().holdFlags = span.hold;
        for (int i = 0; i < span.seconds * kSecond && BE_getExitCode() == BE_EXIT_RUNNING; ++i)
            SimulationDriver();
        EXPECT_EQ(BE_getExitCode() == BE_EXIT_QUIT, span.stopped)
            << span.seconds << " s with hold flags " << span.hold;
        EXPECT_EQ(SYS_exitstatus(), span.stopped ? 1 : 0);
    }
    SYS_resetfailure();
}

TEST_F(MatchControlTest, HaltedPeriodRestartsTheRunButAFinishedMatchDoesNot) {
    struct Case {
        uint32_t rules;
        int code;
    };
    for (const Case& c : {Case{0x20, BE_EXIT_RESTART}, Case{0x30, BE_EXIT_RUNNING},
                          Case{0x10, BE_EXIT_RUNNING}, Case{0x00, BE_EXIT_RUNNING}}) {
        BE_setExitCode(BE_EXIT_RUNNING);
        AI::MATCH_state().rulesFlags = c.rules;
        BE_stepPlayMode();
        EXPECT_EQ(BE_getExitCode(), c.code) << "rules flags " << c.rules;
    }
}

// ---- Replay control --------------------------------------------------------------------------

namespace replay_double {
int frames = 0;
float stepped = 0.0f; // frames from the start of playback
bool playing = false;
int startPlayback(int) {
    playing = true;
    stepped = 0.0f;
    return frames;
}
bool stepBy(float n) {
    stepped += n;
    if (stepped >= float(frames - 1)) {
        stepped = float(frames - 1);
        return n > 0;
    }
    if (stepped <= 0.0f) {
        stepped = 0.0f;
        return n < 0;
    }
    return false;
}
int stopPlayback(int) {
    playing = false;
    return 1;
}
bool isPlaying() {
    return playing;
}
const BeReplayHooks hooks = {&startPlayback, &stepBy, &stopPlayback, &isPlaying};
} // namespace replay_double

class ReplayControlTest : public MatchControlTest {
  protected:
    void SetUp() override {
        MatchControlTest::SetUp();
        replay_double::frames = 101;
        BE_setReplayHooks(&replay_double::hooks);
        BE_initReplayControl(0x5F000);
    }
};

TEST_F(ReplayControlTest, StartsAtTheLastFrameAndSeeksWithinTheRecording) {
    BE_startReplayControl();
    ASSERT_TRUE(BE_isReplayControlActive());
    EXPECT_EQ(BE_getReplayPosition(), 100 << 16);
    EXPECT_FLOAT_EQ(BE_getReplayPositionPercent(), 100.0f);
    BE_seekReplayPercent(25.0f);
    EXPECT_EQ(BE_getReplayPosition(), 25 << 16);
    BE_seekReplayPercent(150.0f);
    EXPECT_EQ(BE_getReplayPosition(), 100 << 16) << "seeks are clamped to 100 percent";
    BE_seekReplayPercent(-5.0f);
    EXPECT_EQ(BE_getReplayPosition(), 0);
}

TEST_F(ReplayControlTest, PlayingPastEitherEndStopsThere) {
    BE_startReplayControl();
    BE_seekReplayPercent(97.0f);
    BE_setReplaySpeed(0x10000);
    for (int i = 0; i < 10; ++i)
        BE_replayStep();
    EXPECT_EQ(BE_getReplayPosition(), 100 << 16);
    EXPECT_EQ(BE_getReplaySpeed(), 0);

    BE_seekReplayPercent(2.0f);
    BE_setReplaySpeed(-0x20000);
    for (int i = 0; i < 10; ++i)
        BE_replayStep();
    EXPECT_EQ(BE_getReplayPosition(), 0);
    EXPECT_EQ(BE_getReplaySpeed(), 0);

    BE_stopReplayControl();
    EXPECT_FALSE(BE_isReplayControlActive());
    EXPECT_FALSE(replay_double::playing);
    const int32_t position = BE_getReplayPosition();
    BE_replayStepBy(0x10000, true);
    EXPECT_EQ(BE_getReplayPosition(), position) << "no stepping while inactive";
}

// ---- Simulation (re)start -------------------------------------------------------------------

// The seed commands (24) in a recording of the command stream.
std::vector<uint32_t> recordedSeeds() {
    std::vector<uint32_t> seeds;
    const uint8_t* data = AI::AICMD_recordingData();
    const int size = AI::AICMD_recordingSize();
    for (int at = 0; at < size;) {
        const int code = data[at];
        const int length = AI::AICMD_payloadLength(code);
        if (length == 0 && code != AI::AICMD_SEED) {
            at += 1;
            continue;
        }
        const int n = data[at + 1] | (data[at + 2] << 8);
        if (code == AI::AICMD_SEED && n == 4) {
            uint32_t seed;
            std::memcpy(&seed, data + at + 3, 4);
            seeds.push_back(seed);
        }
        at += 3 + n;
    }
    return seeds;
}

TEST_F(MatchControlTest, AFixedSeedIsWrittenAtEveryRestart) {
    AI::AICMD_allocFrameBuffer();
    AI::AICMD_init();
    db().SetInt("SIMRAND_SEED", 1234);
    AI::AICMD_startRecording();
    BE_restartSimulation(0);
    BE_restartSimulation(1);
    AI::AICMD_stopRecording();
    EXPECT_EQ(recordedSeeds(), (std::vector<uint32_t>{1234u, 1234u}));
    AI::AICMD_freeFrameBuffer();
}

} // namespace

namespace {
// The first start also resolves the weather (before the match's sound banks, which depend on it,
// load) and listens for the kits' dirt; a rematch starts in clean kits.
TEST_F(MatchControlTest, ARematchStartsFromTheTeamSheetsOfTheFirstKickOff) {
    TeamSheetTeam& home = TEAMSHEET_get()->teams[0];
    home.formationId = 7;
    home.players[3].position = 12;
    db().SetInt("WV_WEATHER", 1);
    MatchEventBus::Clear();
    BE_restartMatchState(0); // first start: the sheets are saved
    EXPECT_EQ(db().GetInt("OPTIONS/WEATHER"), 1);
    EXPECT_EQ(MatchEventBus::HandlerCount(84), 1);
    home.formationId = 9; // changed during the match
    home.players[3].position = 20;
    gWVWorld.player[4].kitTextures[2] = 5;
    BE_restartMatchState(1); // rematch
    EXPECT_EQ(home.formationId, 7);
    EXPECT_EQ(home.players[3].position, 12);
    EXPECT_EQ(gWVWorld.player[4].kitTextures[2], 0);
    MatchEventBus::Clear();
}
} // namespace
