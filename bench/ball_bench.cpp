// The ball's costs: rebuilding the whole 480-step predicted path after a launch, and a whole
// simulation step with the ball in flight.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "match/aicmd.h"
#include "match/ball.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "match/sim_step.h"
#include "system/settings_database.h"

namespace {

// The repository root: this file lives in its bench/ folder.
std::string sourceRoot() {
    std::string file = __FILE__;
    const size_t at = file.rfind("bench/");
    return at == std::string::npos ? std::string(".") : file.substr(0, at);
}

void setUp() {
    SettingsDatabase::Instance().ResetForTests();
    std::ifstream in(sourceRoot() + "data/ini/ball.ini");
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    SettingsDatabase::Instance().LoadText(text.c_str(), text.size(), "");
    AI::MATCH_resetState();
    AI::MATCH_state().phase = AI::PHASE_IN_PLAY;
    AI::MATCH_state().stepTicks = 1;
    AI::FIELD_initFromSettings();
    AI::BALL_init();
}

// A curling, lofted shot from midfield: flight, bounces, roll.
void launchShot() {
    AI::BALL_placeAt({-200.0f, 0.0f, 0.0f}, false);
}

void BM_PathRebuild480(benchmark::State& state) {
    setUp();
    AI::BallState& ball = AI::BALL_get();
    for (auto _ : state) {
        launchShot();
        AI::BALL_kick(&ball.path, {1.5f, 7.0f, 18.0f}, 0.02f, 0.1f, 480, AI::BALL_NO_FACING);
        benchmark::DoNotOptimize(ball.path.ring[479]);
    }
    state.SetLabel("one launch pre-simulating all 480 steps");
}
BENCHMARK(BM_PathRebuild480);

void BM_SimulationStepBallInFlight(benchmark::State& state) {
    setUp();
    AI::AICMD_allocFrameBuffer();
    AI::AICMD_init();
    AI::BallState& ball = AI::BALL_get();
    launchShot();
    AI::BALL_kick(&ball.path, {1.5f, 7.0f, 18.0f}, 0.02f, 0.1f, -1, AI::BALL_NO_FACING);
    int steps = 0;
    for (auto _ : state) {
        AI::MATCH_step(0x10000, 0x10000);
        // Keep the ball flying: relaunch it every two seconds.
        if (++steps == 100) {
            state.PauseTiming();
            steps = 0;
            launchShot();
            AI::BALL_kick(&ball.path, {1.5f, 7.0f, 18.0f}, 0.02f, 0.1f, -1, AI::BALL_NO_FACING);
            state.ResumeTiming();
        }
    }
    AI::AICMD_freeFrameBuffer();
    state.SetLabel("AI::MATCH_step, ball in flight");
}
BENCHMARK(BM_SimulationStepBallInFlight);

void BM_BallUpdateInFlight(benchmark::State& state) {
    setUp();
    AI::BallState& ball = AI::BALL_get();
    launchShot();
    AI::BALL_kick(&ball.path, {1.5f, 7.0f, 18.0f}, 0.02f, 0.1f, -1, AI::BALL_NO_FACING);
    int steps = 0;
    for (auto _ : state) {
        AI::MATCH_state().tick++;
        AI::BALL_update();
        if (++steps == 100) {
            state.PauseTiming();
            steps = 0;
            launchShot();
            AI::BALL_kick(&ball.path, {1.5f, 7.0f, 18.0f}, 0.02f, 0.1f, -1, AI::BALL_NO_FACING);
            state.ResumeTiming();
        }
    }
    state.SetLabel("the ball's own update per step, in flight");
}
BENCHMARK(BM_BallUpdateInFlight);

} // namespace

BENCHMARK_MAIN();
