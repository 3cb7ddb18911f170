// The match heard and drawn, measured on the program of the build folder, headless with the
// README's settings (the first match to its end):
//
// MixerShare plays the match with its sound and reads what the output prints as it closes: the
// time spent in the mixer's cycles and the frames they rendered. The mixer's share of one core is
// that time over the sound's own length (frames over the rate); the goal is under 2%.
// PeakMemory plays the same match twice, once with the renderer drawing every frame offscreen
// (OpenGL through EGL) and its sound mixed, once undrawn as the plain baseline, and reads each
// process's peak resident memory when it ends. A windowed match has the goal of 256 MiB; headless
// the offscreen renderer stands in for the window (no window system's buffers are counted).
#include "bench/median_reporter.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace match_sound_bench {

namespace fs = std::filesystem;

struct Played {
    bool ok = false;
    std::string out;
    double peakMiB = 0.0;
    double seconds = 0.0;
};

// Plays the first match headless with the extra settings; standard output and error go to a file
// in a temporary folder, which also holds the user's folders.
Played play(const std::vector<std::string>& extra) {
    Played played;
    const fs::path home = fs::temp_directory_path() / "pitchside-match-sound-bench";
    fs::create_directories(home);
    const std::string outPath = (home / "out.txt").string();
    std::vector<std::string> args = {PITCHSIDE_BUILD_DIR "/pitchside",
                                     "-HEADLESS=1",
                                     "-SKIP_FE=1",
                                     "-AUTO_EXIT_ENABLED=1",
                                     "-AUTO_EXIT_BE_PASSES=2",
                                     "-AUTO_EXIT_TIMEOUT_IN_FRAMES=0",
                                     "-DATA_ROOT=" PITCHSIDE_BUILD_DIR};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    setenv("PITCHSIDE_CONFIG_DIR", (home / "config").c_str(), 1);
    setenv("PITCHSIDE_DOCUMENTS_DIR", (home / "documents").c_str(), 1);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = -1;
    const int spawned = posix_spawn(&child, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) return played;
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    played.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    played.peakMiB = double(usage.ru_maxrss) / 1024.0;
    std::stringstream text;
    text << std::ifstream(outPath).rdbuf();
    played.out = text.str();
    played.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                played.out.find("Full time: ") != std::string::npos;
    return played;
}

std::vector<double> gShares, gDrawnMiB, gUndrawnMiB;
bool gDrawn = true;

void MixerShare(benchmark::State& state) {
    for (auto _ : state) {
        const Played played = play({});
        unsigned rate = 0;
        unsigned long long cycles = 0, frames = 0;
        double mixing = 0.0;
        const size_t open = played.out.find("SND - output open: ");
        const size_t closed = played.out.find("SND - output closed: ");
        if (!played.ok || open == std::string::npos || closed == std::string::npos ||
            std::sscanf(played.out.c_str() + open, "SND - output open: %u Hz", &rate) != 1 ||
            std::sscanf(played.out.c_str() + closed,
                        "SND - output closed: %llu cycles, %llu frames rendered, %lf s mixing",
                        &cycles, &frames, &mixing) != 3 ||
            rate == 0 || frames == 0) {
            state.SkipWithError("the program did not play its match with sound (is it built?)");
            break;
        }
        const double share = mixing / (double(frames) / rate);
        state.SetIterationTime(played.seconds);
        state.counters["mixer_share_pct"] = 100.0 * share;
        gShares.push_back(share);
    }
}
BENCHMARK(MixerShare)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3);

void PeakMemory(benchmark::State& state) {
    for (auto _ : state) {
        const Played drawn = play({"-HEADLESS_RENDER=1"});
        const Played undrawn = play({});
        if (!drawn.ok || !undrawn.ok) {
            state.SkipWithError("the program did not play its match cleanly (is it built?)");
            break;
        }
        if (drawn.out.find("GFX - display open") == std::string::npos) gDrawn = false;
        state.SetIterationTime(drawn.seconds);
        state.counters["drawn_MiB"] = drawn.peakMiB;
        state.counters["undrawn_MiB"] = undrawn.peakMiB;
        gDrawnMiB.push_back(drawn.peakMiB);
        gUndrawnMiB.push_back(undrawn.peakMiB);
    }
}
BENCHMARK(PeakMemory)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(1);

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace match_sound_bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    median_reporter::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    using namespace match_sound_bench;
    if (!gShares.empty())
        std::printf("Mixer share of one core during the default headless match: %.4f (%.2f%%, "
                    "median of %zu; goal under 0.02)\n",
                    median(gShares), 100.0 * median(gShares), gShares.size());
    if (!gDrawnMiB.empty())
        std::printf("Peak memory of the default match with sound, %s: %.1f MiB; undrawn: %.1f "
                    "MiB; ratio %.2f (goal under 256 MiB for a windowed match)\n",
                    gDrawn ? "drawn offscreen (EGL)" : "NOT drawn (no EGL device)",
                    median(gDrawnMiB), median(gUndrawnMiB),
                    median(gDrawnMiB) / median(gUndrawnMiB));
    benchmark::Shutdown();
    return 0;
}
