// The cost of the headless match loop per simulation step, against the cost of the simulation
// step alone with the ball in flight, in one run.
//
// EmptyMatch plays a whole match per iteration (enter, both periods through the match loop and
// the fixed-step driver, leave) with frame-stepped loop time, so that the loop runs as fast as
// the machine allows; only the match run is timed, and the time reported is per simulation step.
// Prints the median steps per second and the ratio of the two per-step costs (the loop and
// everything it drives per step, over the plain step).
#include "bench/ball_bench_setup.h"
#include "bench/median_reporter.h"
#include "flow/game_loop.h"
#include "flow/layer_hooks.h"
#include "flow/loop_clock.h"
#include "flow/match_control.h"
#include "flow/match_flow.h"
#include "match/aicmd.h"
#include "platform/file_device.h"
#include "system/controller_mapping.h"
#include "system/settings_database.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

namespace empty_match_bench {

void EmptyMatch(benchmark::State& state) {
    SettingsDatabase& db = SettingsDatabase::Instance();
    db.ResetForTests();
    db.SetInt("HALF_SECONDS", int(state.range(0)));
    LoopClock::SetFrameStepped(true);
    // As the start-up checks do: the match's loads go through the file system.
    if (!FILESYS_initialised()) FILESYS_start(0, 0, 0);
    FLOW_installLayerHooks();
    AI::AICMD_allocFrameBuffer();
    AI::AICMD_init();
    double steps = 0.0;
    for (auto _ : state) {
        LoopCounters::Reset();
        BE_resetMatchControl();
        // Every match enter registers the devices again and the mapping layer keeps adding them:
        // each iteration starts from the devices of a fresh run, so that all repetitions measure
        // the same match.
        MAP_reset();
        MatchEnter();
        const auto start = std::chrono::steady_clock::now();
        MatchRun();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        MatchLeave();
        const int run = LoopCounters::Get(LOOPCOUNT_SIM_STEPS);
        if (run <= 0) {
            state.SkipWithError("the match ran no simulation step");
            break;
        }
        state.SetIterationTime(seconds / run);
        steps += run;
    }
    AI::AICMD_freeFrameBuffer();
    state.counters["steps"] = benchmark::Counter(steps, benchmark::Counter::kAvgIterations);
}
// Each iteration is a whole match of some 3,000 steps: a fixed count keeps the run short.
BENCHMARK(EmptyMatch)
    ->Arg(30)
    ->Unit(benchmark::kNanosecond)
    ->UseManualTime()
    ->Iterations(4)
    ->Repetitions(7);

void SimulationStepBallInFlight(benchmark::State& state) {
    ball_bench_setup::simulationStepsBallInFlight(state);
}
BENCHMARK(SimulationStepBallInFlight)->Unit(benchmark::kNanosecond)->UseRealTime()->Repetitions(7);

} // namespace empty_match_bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    median_reporter::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double matchStepNs = 0.0;
    if (reporter.medianTime("EmptyMatch", &matchStepNs) && matchStepNs > 0.0)
        std::printf("Empty match loop: %.0f simulation steps per second (headless, median)\n",
                    1e9 / matchStepNs);
    // Time per step of the match over time per plain step, which is the plain step's throughput
    // relative to the match loop's.
    double ratio = 0.0;
    if (reporter.throughputRatio("SimulationStepBallInFlight", "EmptyMatch", &ratio))
        std::printf("cost per step (match loop / simulation step, ball in flight): %.2f "
                    "(target <= 2)\n",
                    ratio);
    benchmark::Shutdown();
    return 0;
}
