// The launch solvers' costs: solver calls per second (closed forms and table rows, no
// simulation), and the time to rebuild the ball tables from the tuning (what the game spends
// when it has to compute them at match start).
#include <benchmark/benchmark.h>

#include "bench/ball_bench_setup.h"
#include "match/ball.h"
#include "match/ball_solvers.h"
#include "match/ball_tables.h"

namespace {

// Targets spread over the pitch, flight times 20-120 ticks.
struct Ask {
    Vector3 to;
    int ticks;
};
// The benchmarks pick an entry with `i++ & 7`, so the table's length must stay 8: call 7 takes the
// last entry and call 8 the first again. Three targets lie at y 0 and five above it.
const Ask kAsks[8] = {{{0, 0, 900}, 40},      {{300, 60, 1200}, 45}, {{200, 150, 600}, 70},
                      {{800, 0, 1400}, 90},   {{-400, 30, 300}, 20}, {{0, 80, 1000}, 100},
                      {{-600, 20, 1600}, 60}, {{900, 0, 2000}, 120}};

// The ball is set up before the loop, where the library's timer is not yet running, so only the
// solves are timed.
void BM_SolveForTicks(benchmark::State& state) {
    ball_bench_setup::startBall();
    Vector3 v;
    int i = 0;
    for (auto _ : state) {
        const Ask& a = kAsks[i++ & 7];
        benchmark::DoNotOptimize(AI::BALL_solveForTicks({0, 0, 0}, a.to, 0.01f, a.ticks, &v));
        // The solver writes its velocity through the pointer; using it here keeps that result from
        // being optimised away.
        benchmark::DoNotOptimize(v);
    }
    // One solve an iteration, so the reported items per second are solver calls per second.
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("in the air for n ticks (table rows + closed-form vy)");
}
BENCHMARK(BM_SolveForTicks);

void BM_SolveLob(benchmark::State& state) {
    ball_bench_setup::startBall();
    Vector3 v;
    int i = 0;
    for (auto _ : state) {
        const Ask& a = kAsks[i++ & 7];
        benchmark::DoNotOptimize(
            AI::BALL_solveLob({0, 0, 0}, a.to, 0.0f, 150.0f + float(a.ticks), false, 72, 25, &v));
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("through an apex (Lambert W twice)");
}
BENCHMARK(BM_SolveLob);

void BM_SolveLaunchVelocity(benchmark::State& state) {
    ball_bench_setup::startBall();
    Vector3 v;
    int i = 0;
    for (auto _ : state) {
        const Ask& a = kAsks[i++ & 7];
        // Unlike the tick solver above, this one takes the ticks before the float argument.
        benchmark::DoNotOptimize(AI::BALL_solveLaunchVelocity({0, 0, 0}, a.to, a.ticks, 0.2f, &v));
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("ground pass or lob-table row");
}
BENCHMARK(BM_SolveLaunchVelocity);

void BM_SolveBounceToHeight(benchmark::State& state) {
    ball_bench_setup::startBall();
    Vector3 v;
    int i = 0;
    for (auto _ : state) {
        const Ask& a = kAsks[i++ & 7];
        // The 30 extra ticks make the requested times 50 to 150.
        benchmark::DoNotOptimize(AI::BALL_solveBounceToHeight({0, 0, 0}, a.to, a.ticks + 30, &v));
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("one bounce to a height (bisection on closed forms)");
}
BENCHMARK(BM_SolveBounceToHeight);

// Each iteration is one whole rebuild, so the time per iteration is the cost of building the
// tables once.
void BM_RebuildBallTables(benchmark::State& state) {
    ball_bench_setup::startBall();
    for (auto _ : state) {
        AI::BALL_buildTables();
        // Reads one entry back after each rebuild, so that the tables count as used.
        benchmark::DoNotOptimize(AI::BALL_tables().lob[599]);
    }
    state.SetLabel("travel + curve + lob tables of one weather");
}
BENCHMARK(BM_RebuildBallTables)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
