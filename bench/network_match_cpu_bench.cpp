// The processor time each side of a two-process network match takes, against the same match
// played by one process alone: a machine waiting for the other (its next lockstep frame, a
// barrier, a transfer) sleeps until the comm layer's next service instead of spinning.
//
// TwoMachines runs the program of the build folder twice on loopback, a direct game's host and
// guest (the host given the seed), and a run alone with the same seed and settings; each is a
// process of its own, timed with wait4. It prints each side's user and system time, the run
// alone's, and their ratio (goal: at most 2), beside the wall time of the network match.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace network_match_cpu_bench {

namespace fs = std::filesystem;

struct Process {
    pid_t pid = -1;
};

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

pid_t start(const std::string& name, const std::vector<std::string>& extra) {
    const fs::path home = fs::temp_directory_path() / ("pitchside-network-cpu-bench-" + name);
    fs::create_directories(home);
    std::vector<std::string> args = {PITCHSIDE_BUILD_DIR "/pitchside",
                                     "-HEADLESS=1",
                                     "-SKIP_FE=1",
                                     "-AUTO_EXIT_ENABLED=1",
                                     "-AUTO_EXIT_BE_PASSES=2",
                                     "-AUTO_EXIT_TIMEOUT_IN_FRAMES=0",
                                     "-DATA_ROOT=" PITCHSIDE_BUILD_DIR,
                                     "-HOME_TEAM=1",
                                     "-AWAY_TEAM=11",
                                     "-HALF_SECONDS=30",
                                     "-AUTOSMOKE_90MIN=1"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = {"PITCHSIDE_CONFIG_DIR=" + (home / "config").string(),
                                    "PITCHSIDE_DOCUMENTS_DIR=" + (home / "documents").string()};
    for (char** e = environ; *e; ++e)
        env.push_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string out = (home / "out.txt").string();
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&files);
    return pid;
}

// The process's user and system time; -1 when it failed.
double finish(pid_t pid) {
    if (pid <= 0) return -1.0;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1.0;
    return double(usage.ru_utime.tv_sec) + usage.ru_utime.tv_usec / 1e6 +
           double(usage.ru_stime.tv_sec) + usage.ru_stime.tv_usec / 1e6;
}

void TwoMachines(benchmark::State& state) {
    double host = 0, guest = 0, alone = 0, wall = 0;
    for (auto _ : state) {
        const std::string port = std::to_string(freePort());
        const auto begin = std::chrono::steady_clock::now();
        const pid_t h =
            start("host", {"-DIRECT_HOST=1", "-DIRECT_PORT=" + port, "-SIMRAND_SEED=4242"});
        // The host listens within moments; a guest that calls first calls again.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const pid_t g = start("guest", {"-DIRECT_JOIN=127.0.0.1", "-DIRECT_PORT=" + port});
        guest = finish(g);
        host = finish(h);
        wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        alone = finish(start("alone", {"-SIMRAND_SEED=4242"}));
        if (host < 0 || guest < 0 || alone <= 0) {
            state.SkipWithError("a run failed (see its out.txt under the temporary folder)");
            return;
        }
    }
    state.counters["host_cpu_s"] = host;
    state.counters["guest_cpu_s"] = guest;
    state.counters["alone_cpu_s"] = alone;
    state.counters["network_wall_s"] = wall;
    std::printf("Network match: host %.2f s, guest %.2f s of processor time; the same match alone "
                "%.2f s: host %.2fx, guest %.2fx (goal: at most 2x); %.1f s of wall time\n",
                host, guest, alone, host / alone, guest / alone, wall);
}
BENCHMARK(TwoMachines)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace network_match_cpu_bench

BENCHMARK_MAIN();
