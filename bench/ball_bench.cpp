// The ball's costs: rebuilding the whole 480-step predicted path after a launch, and a whole
// simulation step with the ball in flight.
#include <benchmark/benchmark.h>

#include "bench/ball_bench_setup.h"
#include "match/aicmd.h"
#include "match/ball.h"
#include "match/match_state.h"
#include "matchrun/match_step.h"

namespace {

using ball_bench_setup::launchShot;
using ball_bench_setup::relaunchEvery100;

void setUp() {
    ball_bench_setup::startBall();
    // Set after startBall(), which resets the match state.
    AI::MATCH_state().stepTicks = 1;
}

void BM_PathRebuild480(benchmark::State& state) {
    setUp();
    AI::BallState& ball = AI::BALL_get();
    for (auto _ : state) {
        // Each launch first puts the ball back on the same spot, so the iterations repeat the same
        // work.
        launchShot(480);
        // Index 479 is the last of the 480 entries.
        benchmark::DoNotOptimize(ball.path.ring[479]);
    }
    state.SetLabel("one launch pre-simulating all 480 steps");
}
BENCHMARK(BM_PathRebuild480);

void BM_SimulationStepBallInFlight(benchmark::State& state) {
    ball_bench_setup::simulationStepsBallInFlight(state);
}
BENCHMARK(BM_SimulationStepBallInFlight);

void BM_BallUpdateInFlight(benchmark::State& state) {
    setUp();
    launchShot(-1);
    int steps = 0;
    for (auto _ : state) {
        // The tick is advanced by hand, because this loop calls only the ball's update and not the
        // whole match step.
        AI::MATCH_state().tick++;
        AI::BALL_update();
        // The relaunch after every hundredth step pauses the timer, so its cost stays out of the
        // result.
        relaunchEvery100(state, steps);
    }
    state.SetLabel("the ball's own update per step, in flight");
}
BENCHMARK(BM_BallUpdateInFlight);

} // namespace

BENCHMARK_MAIN();
