// One full rebuild of the regions of control for 22 players (side 0, side 1, then the combined
// diagrams), in microseconds, beside one group rebuild as the per-step schedule does it.
#include <benchmark/benchmark.h>

#include <random>

#include "match/pitch.h"
#include "platform/mem/mem.h"
#include "teamai/pass/regions.h"
#include "teamai/team_records.h"

namespace {

void startPlayers() {
    static bool started = false;
    if (started) return;
    started = true;
    MEM_reset();
    MEM_initmalloc(4 << 20);
    AI::FIELD_init(3570.0f, 5512.0f);
    AI::MATCH_createPlayers();
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> xs(-1700.0f, 1700.0f), zs(-2700.0f, 2700.0f);
    for (int side = 0; side < 2; ++side) {
        AI::TeamRecord& team = AI::MATCH_team(side);
        team.count = 11;
        for (int i = 0; i < 11; ++i) {
            AI::MatchPlayer* p = AI::TEAM_record(side, i);
            team.players[i] = p;
            p->side = side;
            p->role = i == 0 ? 0 : 10 + i;
            p->body.position = Vector3{xs(rng), 0.0f, zs(rng)};
        }
    }
    AI::InitRegionPools();
}

void BM_RegionsFullRebuild(benchmark::State& state) {
    startPlayers();
    for (auto _ : state) {
        AI::REGION_rebuildGroups();
        benchmark::ClobberMemory();
    }
    state.SetLabel("22 players: sides 0 and 1, both outfield, all players");
}
BENCHMARK(BM_RegionsFullRebuild)->Unit(benchmark::kMicrosecond);

void BM_RegionsOneStep(benchmark::State& state) {
    startPlayers();
    for (auto _ : state) {
        AI::REGION_stepUpdate(9);
        benchmark::ClobberMemory();
    }
    state.SetLabel("per-step schedule: one group of three each step");
}
BENCHMARK(BM_RegionsOneStep)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
