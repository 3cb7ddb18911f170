// The headless program as a user starts it: the time from starting the process to the first
// banner ("* Entering Game: 1"), and the peak resident memory of the default headless match.
//
// StartUp runs the program of the build folder with the README's headless settings (the
// automatic exit at the second match: one that ends at the first ends as it begins, before its
// banner), times the process from its start to the banner on its standard output and ends it
// there; the processor time it had used by then is printed beside it (on a busy machine the wall
// time also holds waits for a processor).
// DefaultMatch plays the README's run (the first match to its end) and reads the process's peak
// resident memory and its processor time (user and system, all threads) when it ends; one more
// run of the same command line keeps its per-step state hashes to count the simulation steps it
// played, and the whole process's steps per CPU-second are printed. Each repetition is a new
// process; medians are printed beside the goals.
#include "bench/median_reporter.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace headless_run_bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The user and system time a running process has used, from /proc; -1 when unreadable.
double processCpuSeconds(pid_t pid) {
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f) return -1.0;
    char text[1024] = {};
    const size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = 0;
    // Fields 14 and 15 (user, system ticks) follow the command name's closing parenthesis.
    const char* p = std::strrchr(text, ')');
    if (!p) return -1.0;
    unsigned long long user = 0, system = 0;
    if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user,
                    &system) != 2)
        return -1.0;
    return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

struct Run {
    bool ok = false;
    double secondsToBanner = -1.0;
    double cpuSecondsToBanner = -1.0; // user and system time of the process until the banner
    double peakMiB = 0.0;
    double cpuSeconds = 0.0; // user and system time of the whole process, when it ended
};

// Starts the program with the README's headless settings (and `passes` for the automatic
// exit), its user folders in a temporary folder; reads its standard output until the end, or
// with `stopAtBanner` until the banner, where the process is ended.
Run runProgram(int passes, bool stopAtBanner = false, const std::string& extra = "") {
    Run run;
    const fs::path home = fs::temp_directory_path() / "pitchside-headless-run-bench";
    fs::create_directories(home);
    const std::string program = PITCHSIDE_BUILD_DIR "/pitchside";
    const std::string root = "-DATA_ROOT=" PITCHSIDE_BUILD_DIR;
    const std::string exitPasses = "-AUTO_EXIT_BE_PASSES=" + std::to_string(passes);
    std::vector<std::string> args = {program,        "-HEADLESS=1",
                                     "-SKIP_FE=1",   "-AUTO_EXIT_ENABLED=1",
                                     exitPasses,     "-AUTO_EXIT_TIMEOUT_IN_FRAMES=0",
                                     root,           "-HOME_TEAM=1",
                                     "-AWAY_TEAM=11"};
    if (!extra.empty()) args.push_back(extra);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return run;
    const Clock::time_point start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        if (FILE* null = std::fopen("/dev/null", "w")) dup2(fileno(null), 2);
        setenv("PITCHSIDE_CONFIG_DIR", (home / "config").c_str(), 1);
        setenv("PITCHSIDE_DOCUMENTS_DIR", (home / "documents").c_str(), 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    if (child < 0) {
        close(fds[0]);
        return run;
    }
    std::string out;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fds[0], buffer, sizeof buffer)) > 0) {
        out.append(buffer, size_t(got));
        if (run.secondsToBanner < 0.0 && out.find("* Entering Game: 1") != std::string::npos) {
            run.secondsToBanner = std::chrono::duration<double>(Clock::now() - start).count();
            run.cpuSecondsToBanner = processCpuSeconds(child);
            if (stopAtBanner) {
                kill(child, SIGKILL);
                break;
            }
        }
    }
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    run.peakMiB = double(usage.ru_maxrss) / 1024.0;
    run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    const bool ended = stopAtBanner ? WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL
                                    : WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.ok = ended && run.secondsToBanner >= 0.0;
    return run;
}

double gStartCpu[16];
int gStarts = 0;

void StartUp(benchmark::State& state) {
    for (auto _ : state) {
        const Run run = runProgram(2, true);
        if (!run.ok) {
            state.SkipWithError("the program did not start and end cleanly (is it built?)");
            break;
        }
        state.SetIterationTime(run.secondsToBanner);
        state.counters["cpu_s"] = run.cpuSecondsToBanner;
        if (gStarts < 16) gStartCpu[gStarts++] = run.cpuSecondsToBanner;
    }
}
BENCHMARK(StartUp)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(7);

double gPeakMiB[16];
double gRunCpu[16];
int gPeaks = 0;

// The simulation steps the README's run plays: its state hash file holds one line per step under
// a "match N" line per match; 0 when the run fails.
long countSteps() {
    const fs::path file = fs::temp_directory_path() / "pitchside-headless-run-bench-hashes.txt";
    const Run run = runProgram(2, false, "-STATE_HASH_FILE=" + file.string());
    long steps = 0;
    if (std::FILE* f = run.ok ? std::fopen(file.c_str(), "r") : nullptr) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "match", 5) != 0) ++steps;
        std::fclose(f);
    }
    std::error_code ignored;
    fs::remove(file, ignored);
    return steps;
}

void DefaultMatch(benchmark::State& state) {
    for (auto _ : state) {
        const auto start = Clock::now();
        const Run run = runProgram(2);
        if (!run.ok) {
            state.SkipWithError("the program did not play its match cleanly (is it built?)");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        state.counters["peak_MiB"] = run.peakMiB;
        state.counters["cpu_s"] = run.cpuSeconds;
        if (gPeaks < 16) {
            gRunCpu[gPeaks] = run.cpuSeconds;
            gPeakMiB[gPeaks++] = run.peakMiB;
        }
    }
}
BENCHMARK(DefaultMatch)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3);

} // namespace headless_run_bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    median_reporter::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double seconds = 0.0;
    if (reporter.medianSeconds("StartUp", &seconds))
        std::printf("Start-up to the first banner: %.3f s (headless, median; goal under 0.25)\n",
                    seconds);
    using namespace headless_run_bench;
    if (gStarts > 0) {
        std::sort(gStartCpu, gStartCpu + gStarts);
        std::printf("  its processor time (user and system, a busy machine's waits left out): "
                    "%.3f s median, %.3f-%.3f s\n",
                    gStartCpu[gStarts / 2], gStartCpu[0], gStartCpu[gStarts - 1]);
    }
    double low = 1e30, high = 0.0;
    for (int i = 0; i < gPeaks; ++i) {
        low = gPeakMiB[i] < low ? gPeakMiB[i] : low;
        high = gPeakMiB[i] > high ? gPeakMiB[i] : high;
    }
    if (gPeaks > 0)
        std::printf("Peak memory of the default headless match: %.1f-%.1f MiB over %d runs (goal "
                    "under 24)\n",
                    low, high, gPeaks);
    const long steps = gPeaks > 0 ? countSteps() : 0;
    if (steps > 0) {
        std::sort(gRunCpu, gRunCpu + gPeaks);
        std::printf("The README's whole headless process: %ld simulation steps, %.0f steps per "
                    "CPU-second of the whole process (median of %d runs; %.0f-%.0f; goal 40,000 or "
                    "more)\n",
                    steps, double(steps) / gRunCpu[gPeaks / 2], gPeaks,
                    double(steps) / gRunCpu[gPeaks - 1], double(steps) / gRunCpu[0]);
    }
    benchmark::Shutdown();
    return 0;
}
