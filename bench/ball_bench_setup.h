// Shared start of the ball benchmarks: the ball tuning from the repository's data folder, a
// fresh match in play, the pitch and the ball (which builds the ball tables); and the shot that
// keeps the ball in flight.
#pragma once
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "match/aicmd.h"
#include "match/ball.h"
#include "match/match_state.h"
#include "matchrun/match_step.h"
#include "match/pitch.h"
#include "system/settings_database.h"

namespace ball_bench_setup {

// The repository root: this file lives in its bench/ folder.
inline std::string sourceRoot() {
    std::string file = __FILE__;
    const size_t at = file.rfind("bench/");
    return at == std::string::npos ? std::string(".") : file.substr(0, at);
}

inline void startBall() {
    SettingsDatabase::Instance().ResetForTests();
    std::ifstream in(sourceRoot() + "data/ini/ball.ini");
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    SettingsDatabase::Instance().LoadText(text.c_str(), text.size(), "");
    AI::MATCH_resetState();
    AI::MATCH_state().phase = AI::PHASE_IN_PLAY;
    AI::FIELD_initFromSettings();
    AI::BALL_init();
}

// A curling, lofted shot from midfield: flight, bounces, roll, pre-simulated for `steps` steps
// (-1: the launch's usual 25).
inline void launchShot(int steps) {
    AI::BALL_placeAt({-200.0f, 0.0f, 0.0f}, false);
    AI::BALL_kick(&AI::BALL_get().path, {1.5f, 7.0f, 18.0f}, 0.02f, 0.1f, steps,
                  AI::BALL_NO_FACING);
}

// Keeps the ball flying: relaunches it every hundred steps (two seconds), off the clock.
inline void relaunchEvery100(benchmark::State& state, int& steps) {
    if (++steps < 100) return;
    state.PauseTiming();
    steps = 0;
    launchShot(-1);
    state.ResumeTiming();
}

// Whole simulation steps with the ball in flight, one per iteration: the plain cost of a step
// that the match loop's overhead is measured against.
inline void simulationStepsBallInFlight(benchmark::State& state) {
    startBall();
    AI::MATCH_state().stepTicks = 1;
    AI::AICMD_allocFrameBuffer();
    AI::AICMD_init();
    launchShot(-1);
    int steps = 0;
    for (auto _ : state) {
        AI::MATCH_step(0x10000, 0x10000);
        relaunchEvery100(state, steps);
    }
    AI::AICMD_freeFrameBuffer();
    state.SetLabel("AI::MATCH_step, ball in flight");
}

} // namespace ball_bench_setup
