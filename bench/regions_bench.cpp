// The regions of control for 22 players: one full rebuild (side 0, side 1, then the combined
// diagrams), with and without every diagram read after it, and one step of the per-step
// schedule, in microseconds. The players run as in open play, a few units between steps, so
// that every rebuild has new places to build from (a group whose players all stand where they
// stood keeps its diagrams, which the standing case shows).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "match/pitch.h"
#include "platform/mem/mem.h"
#include "teamai/pass/regions.h"
#include "teamai/team_records.h"

namespace {

constexpr int kFrames = 256;

struct Frame {
    Vector3 positions[2][11];
};

// Random walks inside the pitch, one frame a step: each player keeps a heading for a while and
// covers 2 to 12 units a step, as players between a walk and a sprint do.
const std::vector<Frame>& frames() {
    static const std::vector<Frame> all = [] {
        std::vector<Frame> out(kFrames);
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> xs(-1700.0f, 1700.0f), zs(-2700.0f, 2700.0f);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f), speed(2.0f, 12.0f);
        Vector3 at[2][11], velocity[2][11];
        for (int side = 0; side < 2; ++side)
            for (int i = 0; i < 11; ++i) {
                at[side][i] = Vector3{xs(rng), 0.0f, zs(rng)};
                velocity[side][i] = Vector3{unit(rng) * speed(rng), 0.0f, unit(rng) * speed(rng)};
            }
        for (Frame& frame : out)
            for (int side = 0; side < 2; ++side)
                for (int i = 0; i < 11; ++i) {
                    Vector3& p = at[side][i];
                    Vector3& v = velocity[side][i];
                    if (rng() % 40 == 0)
                        v = Vector3{unit(rng) * speed(rng), 0.0f, unit(rng) * speed(rng)};
                    p.x += v.x;
                    p.z += v.z;
                    if (p.x < -1700.0f || p.x > 1700.0f) v.x = -v.x;
                    if (p.z < -2700.0f || p.z > 2700.0f) v.z = -v.z;
                    frame.positions[side][i] = p;
                }
        return out;
    }();
    return all;
}

void place(const Frame& frame) {
    for (int side = 0; side < 2; ++side)
        for (int i = 0; i < 11; ++i)
            AI::TEAM_record(side, i)->body.position = frame.positions[side][i];
}

void startPlayers() {
    static bool started = false;
    if (started) return;
    started = true;
    MEM_reset();
    MEM_initmalloc(4 << 20);
    AI::FIELD_init(3570.0f, 5512.0f);
    AI::MATCH_createPlayers();
    for (int side = 0; side < 2; ++side) {
        AI::TeamRecord& team = AI::MATCH_team(side);
        team.count = 11;
        for (int i = 0; i < 11; ++i) {
            AI::MatchPlayer* p = AI::TEAM_record(side, i);
            team.players[i] = p;
            p->side = side;
            p->role = i == 0 ? 0 : 10 + i;
        }
    }
    place(frames()[0]);
    AI::InitRegionPools();
}

// Runs the step once an iteration, the players a frame further on each time.
template <typename Step> void whilePlayersRun(benchmark::State& state, Step step) {
    startPlayers();
    const std::vector<Frame>& all = frames();
    int frame = 0;
    for (auto _ : state) {
        place(all[frame++ % kFrames]);
        step();
        benchmark::ClobberMemory();
    }
}

void BM_RegionsFullRebuild(benchmark::State& state) {
    whilePlayersRun(state, [] { AI::REGION_rebuildGroups(); });
    state.SetLabel("22 players running: sides 0 and 1, both outfield, all players");
}
BENCHMARK(BM_RegionsFullRebuild)->Unit(benchmark::kMicrosecond);

// The same, with every diagram asked for after it: the builds and clips that the schedule puts
// off until a query are all made.
void BM_RegionsFullRebuildRead(benchmark::State& state) {
    whilePlayersRun(state, [] {
        AI::REGION_rebuildGroups();
        for (int id = 0; id < AI::REGION_LANE_0; ++id)
            benchmark::DoNotOptimize(AI::REGION_getDiagram(id)->state);
    });
    state.SetLabel("22 players running, every diagram read after each rebuild");
}
BENCHMARK(BM_RegionsFullRebuildRead)->Unit(benchmark::kMicrosecond);

void BM_RegionsOneStep(benchmark::State& state) {
    whilePlayersRun(state, [] { AI::REGION_stepUpdate(9); });
    state.SetLabel("per-step schedule, players running: one group of three each step");
}
BENCHMARK(BM_RegionsOneStep)->Unit(benchmark::kMicrosecond);

void BM_RegionsStanding(benchmark::State& state) {
    startPlayers();
    place(frames()[0]);
    for (auto _ : state) {
        AI::REGION_rebuildGroups();
        benchmark::ClobberMemory();
    }
    state.SetLabel("22 players standing: every group kept as it was");
}
BENCHMARK(BM_RegionsStanding)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
