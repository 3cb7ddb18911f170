// Simulation steps per second of the empty match loop, headless: a whole match (enter, both
// periods through the match loop and the fixed-step driver, leave) with frame-stepped loop time,
// so that the loop runs as fast as the machine allows. Prints the steps per second.
#include "flow/game_loop.h"
#include "flow/loop_clock.h"
#include "flow/match_control.h"
#include "flow/match_flow.h"
#include "match/aicmd.h"
#include "platform/file_device.h"
#include "system/settings_database.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

namespace empty_match_bench {

double gStepsPerSecond = 0.0;

void EmptyMatch(benchmark::State& state) {
    SettingsDatabase& db = SettingsDatabase::Instance();
    db.ResetForTests();
    db.SetInt("HALF_SECONDS", int(state.range(0)));
    LoopClock::SetFrameStepped(true);
    // As the start-up checks do: the match's loads go through the file system.
    if (!FILESYS_initialised()) FILESYS_start(0, 0, 0);
    AI::AICMD_allocFrameBuffer();
    AI::AICMD_init();
    double steps = 0.0;
    double seconds = 0.0;
    for (auto _ : state) {
        LoopCounters::Reset();
        BE_resetMatchControl();
        const auto start = std::chrono::steady_clock::now();
        MatchEnter();
        MatchRun();
        MatchLeave();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        steps += LoopCounters::Get(LOOPCOUNT_SIM_STEPS);
    }
    AI::AICMD_freeFrameBuffer();
    state.counters["steps"] = benchmark::Counter(steps, benchmark::Counter::kAvgIterations);
    state.counters["steps_per_second"] = benchmark::Counter(steps, benchmark::Counter::kIsRate);
    if (seconds > 0.0) gStepsPerSecond = steps / seconds;
}
BENCHMARK(EmptyMatch)->Arg(30)->Unit(benchmark::kMillisecond);

} // namespace empty_match_bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("Empty match loop: %.0f simulation steps per second (headless)\n",
                empty_match_bench::gStepsPerSecond);
    return 0;
}
