// A whole 20-team league season (two legs) per second: the structure is built, the fixtures are
// generated, all 380 games are simulated and committed into the standings until the winner is
// known. The baseline simulates the same 380 matches alone, so the ratio shows what the
// tournament's bookkeeping adds to the simulation itself.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "bench/median_reporter.h"
#include "career/resultsim/result_simulator.h"
#include "career/tournament/tournament.h"
#include "platform/maths.h"
#include "tools/lib/sim_table_writer.h"

namespace {

constexpr int TEAMS = 20;

// The simulator's tables and the twenty teams (and an unused team 0, so that ids index them).
bool setUp(benchmark::State& state, std::vector<ResultSim::TeamInput>* teams) {
    std::vector<uint8_t> image;
    std::string error;
    // The || stops at the first failure, so tables are loaded only from an image that was made.
    // SkipWithError marks the run as failed, and the false makes the caller return before its
    // timed loop.
    if (!Tools::simTableImageFromSource(PITCHSIDE_SOURCE_DIR "/data", &image, &error) ||
        !ResultSim::RESULTSIM_loadTables(image.data(), image.size(), &error)) {
        std::fprintf(stderr, "tournament_season_bench: %s\n", error.c_str());
        state.SkipWithError("the simulator's tables could not be made");
        return false;
    }
    // Pushes 21 teams, ids 0 to 20. The first argument stays within 50 to 94: team 6 gets 50 + 42
    // = 92, while team 7 wraps round to 50 + 49 % 45 = 54.
    for (int i = 0; i <= TEAMS; ++i)
        teams->push_back(Tools::sampleSimTeam(50 + (i * 7) % 45, i * 100));
    return true;
}

void BM_LeagueSeason(benchmark::State& state) {
    std::vector<ResultSim::TeamInput> teams;
    if (!setUp(state, &teams)) return;
    ResultSim::ResultSimulator sim;
    uint32_t seed = 1;
    int games = 0;
    for (auto _ : state) {
        // A new seed per season varies the results, yet each run starts again from 1 and so
        // repeats the same sequence. The baseline seeds in the same way.
        RAND_seed(seed++);
        // Declared before the tournament, which is given its address, so that the tables are
        // destroyed after it.
        Tournaments::TournamentTables tables;
        tables.managers.push_back(Tournaments::ManagerRow{});
        Tournaments::Tournament t(&tables);
        t.searchFlag = false;
        int winner = -1;
        t.onTournamentWon = [&](int team, int) { winner = team; };
        int base = t.createCustomTournament(1, TEAMS, 2, 2, 2, 401);
        int id = 1;
        // Slots take ids 1, 2, 3 and so on in table order. These ids later index `teams` without a
        // bounds check, so they must not pass 20.
        for (Tournaments::SlotRow& s : tables.slots)
            s.teamId = id++;
        if (!t.generateStageFixtures(base).ok) {
            state.SkipWithError("the season's fixtures were refused");
            return;
        }
        // The season has no fixed game count here: it ends when advancing leaves a current game
        // with a negative group id.
        for (;;) {
            t.advanceToNextGame();
            const Tournaments::TournamentGame& g = t.currentGame();
            if (g.groupId < 0) break;
            ResultSim::MatchResult r =
                sim.play(teams[size_t(g.homeTeam)], teams[size_t(g.awayTeam)], ResultSim::FREE,
                         ResultSim::MAY_DRAW);
            // The setters act on the current game, so score and cards go in before recordResult
            // commits them and before the next advance.
            t.setScore(r.teams[0].goals, r.teams[1].goals);
            t.setYellowCards(r.teams[0].yellowCards, r.teams[1].yellowCards);
            t.setRedCards(r.teams[0].redCards, r.teams[1].redCards);
            t.recordResult();
            ++games;
        }
        benchmark::DoNotOptimize(winner);
    }
    // `games` runs on over all the iterations, so the division gives 20 * 19 = 380 for full
    // seasons.
    state.counters["games_per_season"] = double(games) / double(state.iterations());
    state.counters["seasons_per_second"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SeasonMatchesAlone(benchmark::State& state) {
    std::vector<ResultSim::TeamInput> teams;
    if (!setUp(state, &teams)) return;
    ResultSim::ResultSimulator sim;
    uint32_t seed = 1;
    for (auto _ : state) {
        RAND_seed(seed++);
        int goals = 0;
        // Ordered pairs without the diagonal: 400 - 20 = 380 matches, each pairing once at either
        // ground. The goals are summed only to keep the results in use.
        for (int h = 1; h <= TEAMS; ++h)
            for (int a = 1; a <= TEAMS; ++a)
                if (h != a)
                    goals += sim.play(teams[size_t(h)], teams[size_t(a)], ResultSim::FREE,
                                      ResultSim::MAY_DRAW)
                                 .teams[0]
                                 .goals;
        benchmark::DoNotOptimize(goals);
    }
}

BENCHMARK(BM_LeagueSeason)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_SeasonMatchesAlone)->Unit(benchmark::kMillisecond)->Repetitions(5);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    median_reporter::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double seconds = 0.0, ratio = 0.0;
    // One iteration is one season, so a median of 0.02 seconds prints 50.0.
    if (reporter.medianSeconds("BM_LeagueSeason", &seconds) && seconds > 0)
        std::printf("20-team league seasons simulated per CPU-second: %.1f\n", 1.0 / seconds);
    if (reporter.throughputRatio("BM_LeagueSeason", "BM_SeasonMatchesAlone", &ratio))
        std::printf("season speed as a ratio to its 380 matches simulated alone: %.2f\n", ratio);
    benchmark::Shutdown();
    return 0;
}
