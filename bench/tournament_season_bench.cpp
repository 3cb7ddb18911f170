// A whole 20-team league season (two legs) per second: the structure is built, the fixtures are
// generated, all 380 games are simulated and committed into the standings until the winner is
// known. The baseline simulates the same 380 matches alone, so the ratio shows what the
// tournament's bookkeeping adds to the simulation itself.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "bench/median_reporter.h"
#include "career/resultsim/result_simulator.h"
#include "career/tournament/tournament.h"
#include "platform/maths.h"
#include "tools/lib/sim_table_writer.h"

namespace {

constexpr int TEAMS = 20;

bool loadTables() {
    std::ifstream in(PITCHSIDE_SOURCE_DIR "/data/sim/result_tables.txt");
    std::stringstream text;
    text << in.rdbuf();
    std::vector<int32_t> words;
    std::string error;
    if (!Tools::parseSimTables(text.str(), &words, &error)) {
        std::fprintf(stderr, "tournament_season_bench: %s\n", error.c_str());
        return false;
    }
    std::vector<uint8_t> image = Tools::simTableImage(words);
    return ResultSim::RESULTSIM_loadTables(image.data(), image.size(), &error);
}

ResultSim::TeamInput teamOf(int teamId) {
    static const int positions[11] = {0, 2, 4, 5, 7, 12, 15, 17, 20, 27, 29};
    ResultSim::TeamInput t;
    int rating = 50 + (teamId * 7) % 45;
    for (int s = 0; s < ResultSim::SLOTS; ++s) {
        auto& p = t.slots[s];
        p.present = true;
        p.playerId = teamId * 100 + s;
        p.matchPosition = s < 11 ? positions[s] : 32;
        p.preferredPosition = positions[1 + s % 10];
        p.overall = p.passing = p.tackling = p.aggression = rating;
    }
    return t;
}

void BM_LeagueSeason(benchmark::State& state) {
    if (!loadTables()) {
        state.SkipWithError("the simulator's tables could not be made");
        return;
    }
    std::vector<ResultSim::TeamInput> teams;
    for (int i = 0; i <= TEAMS; ++i)
        teams.push_back(teamOf(i));
    ResultSim::ResultSimulator sim;
    uint32_t seed = 1;
    int games = 0;
    for (auto _ : state) {
        RAND_seed(seed++);
        Tournaments::TournamentTables tables;
        tables.managers.push_back(Tournaments::ManagerRow{});
        Tournaments::Tournament t(&tables);
        t.searchFlag = false;
        int winner = -1;
        t.onTournamentWon = [&](int team, int) { winner = team; };
        int base = t.createCustomTournament(1, TEAMS, 2, 2, 2, 401);
        int id = 1;
        for (Tournaments::SlotRow& s : tables.slots)
            s.teamId = id++;
        if (!t.generateStageFixtures(base).ok) {
            state.SkipWithError("the season's fixtures were refused");
            return;
        }
        for (;;) {
            t.advanceToNextGame();
            const Tournaments::TournamentGame& g = t.currentGame();
            if (g.groupId < 0) break;
            ResultSim::MatchResult r =
                sim.play(teams[size_t(g.homeTeam)], teams[size_t(g.awayTeam)], ResultSim::FREE,
                         ResultSim::MAY_DRAW);
            t.setScore(r.teams[0].goals, r.teams[1].goals);
            t.setYellowCards(r.teams[0].yellowCards, r.teams[1].yellowCards);
            t.setRedCards(r.teams[0].redCards, r.teams[1].redCards);
            t.recordResult();
            ++games;
        }
        benchmark::DoNotOptimize(winner);
    }
    state.counters["games_per_season"] = double(games) / double(state.iterations());
    state.counters["seasons_per_second"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SeasonMatchesAlone(benchmark::State& state) {
    if (!loadTables()) {
        state.SkipWithError("the simulator's tables could not be made");
        return;
    }
    std::vector<ResultSim::TeamInput> teams;
    for (int i = 0; i <= TEAMS; ++i)
        teams.push_back(teamOf(i));
    ResultSim::ResultSimulator sim;
    uint32_t seed = 1;
    for (auto _ : state) {
        RAND_seed(seed++);
        int goals = 0;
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
    if (reporter.medianSeconds("BM_LeagueSeason", &seconds) && seconds > 0)
        std::printf("20-team league seasons simulated per second: %.1f\n", 1.0 / seconds);
    if (reporter.throughputRatio("BM_LeagueSeason", "BM_SeasonMatchesAlone", &ratio))
        std::printf("season speed as a ratio to its 380 matches simulated alone: %.2f\n", ratio);
    benchmark::Shutdown();
    return 0;
}
