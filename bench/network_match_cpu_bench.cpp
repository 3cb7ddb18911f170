// The processor time each side of a two-process network match takes, against the same match
// played by one process alone: a machine waiting for the other (its next lockstep frame, a
// barrier, a transfer) sleeps until the comm layer's next service instead of spinning.
//
// TwoMachines runs the program of the build folder twice on loopback, a direct game's host and
// guest (the host given the seed), and a run alone with the same seed and settings; each is a
// process of its own, timed with wait4. The machines of a network match are held to the clock by
// their waits for each other, so the run alone keeps the real clock too ("HEADLESS_REAL_TIME"),
// and the ratio compares the same work: the match and its frames paced in time. It prints each
// side's user and system time, the run alone's, and their ratio (goal: at most 2), beside the wall
// times, and the processor time of the same match run as fast as it goes, for reference.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/program_run.h"

namespace network_match_cpu_bench {

// A UDP port on loopback that nothing holds at this moment.
int freePort() {
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

// One of the runs: the match with 30-second halves between teams 1 and 11.
program_run::Running start(const std::string& name, std::vector<std::string> extra) {
    extra.insert(extra.begin(),
                 {"-HOME_TEAM=1", "-AWAY_TEAM=11", "-HALF_SECONDS=30", "-AUTOSMOKE_90MIN=1"});
    return program_run::spawn("pitchside-network-cpu-bench-" + name, extra);
}

// The run's user and system time; -1 when it failed.
double processorTime(const program_run::Running& running) {
    const program_run::Played played = program_run::finish(running);
    return played.exited ? played.processorSeconds : -1.0;
}

void TwoMachines(benchmark::State& state) {
    double host = 0, guest = 0, alone = 0, wall = 0, aloneWall = 0, fast = 0;
    for (auto _ : state) {
        const std::string port = std::to_string(freePort());
        const auto begin = std::chrono::steady_clock::now();
        const program_run::Running h =
            start("host", {"-DIRECT_HOST=1", "-DIRECT_PORT=" + port, "-SIMRAND_SEED=4242"});
        // The host listens within moments; a guest that calls first calls again.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const program_run::Running g =
            start("guest", {"-DIRECT_JOIN=127.0.0.1", "-DIRECT_PORT=" + port});
        guest = processorTime(g);
        host = processorTime(h);
        wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        const auto aloneBegin = std::chrono::steady_clock::now();
        alone = processorTime(start("alone", {"-SIMRAND_SEED=4242", "-HEADLESS_REAL_TIME=1"}));
        aloneWall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - aloneBegin).count();
        fast = processorTime(start("fast", {"-SIMRAND_SEED=4242"}));
        if (host < 0 || guest < 0 || alone <= 0 || fast <= 0) {
            state.SkipWithError("a run failed (see its out.txt under the temporary folder)");
            return;
        }
    }
    state.counters["host_cpu_s"] = host;
    state.counters["guest_cpu_s"] = guest;
    state.counters["alone_cpu_s"] = alone;
    state.counters["network_wall_s"] = wall;
    state.counters["alone_wall_s"] = aloneWall;
    state.counters["as_fast_cpu_s"] = fast;
    std::printf("Network match: host %.2f s, guest %.2f s of processor time; the same match alone "
                "on the real clock %.2f s: host %.2fx, guest %.2fx (goal: at most 2x); %.1f s and "
                "%.1f s of wall time; the match alone as fast as it goes: %.2f s\n",
                host, guest, alone, host / alone, guest / alone, wall, aloneWall, fast);
}
BENCHMARK(TwoMachines)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace network_match_cpu_bench

BENCHMARK_MAIN();
