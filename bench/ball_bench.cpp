// The ball's costs: rebuilding the whole 480-step predicted path after a launch, and a whole
// simulation step with the ball in flight.
#include <benchmark/benchmark.h>

#include "bench/ball_bench_setup.h"
#include "match/aicmd.h"
#include "match/ball.h"
#include "match/match_state.h"
#include "match/sim_step.h"

namespace {

void setUp() {
    ball_bench_setup::startBall();
    AI::MATCH_state().stepTicks = 1;
}

// A curling, lofted shot from midfield: flight, bounces, roll, pre-simulated for `steps` steps
// (-1: the launch's usual 25).
void launchShot(int steps) {
    AI::BALL_placeAt({-200.0f, 0.0f, 0.0f}, false);
    AI::BALL_kick(&AI::BALL_get().path, {1.5f, 7.0f, 18.0f}, 0.02f, 0.1f, steps,
                  AI::BALL_NO_FACING);
}

// Keeps the ball flying: relaunches it every hundred steps (two seconds), off the clock.
void relaunchEvery100(benchmark::State& state, int& steps) {
    if (++steps < 100) return;
    state.PauseTiming();
    steps = 0;
    launchShot(-1);
    state.ResumeTiming();
}

void BM_PathRebuild480(benchmark::State& state) {
    setUp();
    AI::BallState& ball = AI::BALL_get();
    for (auto _ : state) {
        launchShot(480);
        benchmark::DoNotOptimize(ball.path.ring[479]);
    }
    state.SetLabel("one launch pre-simulating all 480 steps");
}
BENCHMARK(BM_PathRebuild480);

void BM_SimulationStepBallInFlight(benchmark::State& state) {
    setUp();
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
BENCHMARK(BM_SimulationStepBallInFlight);

void BM_BallUpdateInFlight(benchmark::State& state) {
    setUp();
    launchShot(-1);
    int steps = 0;
    for (auto _ : state) {
        AI::MATCH_state().tick++;
        AI::BALL_update();
        relaunchEvery100(state, steps);
    }
    state.SetLabel("the ball's own update per step, in flight");
}
BENCHMARK(BM_BallUpdateInFlight);

} // namespace

BENCHMARK_MAIN();
