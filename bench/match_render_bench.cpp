// The match scene drawn at 1280x720 by the software rasteriser (Mesa's llvmpipe through EGL with
// no display) on 2 threads, measured on the program of the build folder: a short CPU v CPU match
// (periods of 10 seconds of play, level at full time) drawn offscreen in 16:9 with the
// renderer's frame timer on ("RENDER_PASS_TIMES").
//
// FrameRate times whole frames (the device's work finished at the end of each, so that a frame's
// time holds its rasterising too) and reads the frames per second of the match scene: frames
// drawn over the time spent drawing them, the simulation and the rest of the loop left out. The
// goal is 60. It also reads the processor time of a presented frame over all the program's
// threads (the rasteriser's and the game's), the figure a loaded machine distorts least: the
// goal is 20 ms.
// PassShares plays the match again with the device's work finished at every stage boundary, so
// that each pass of the match scene (and each stage of the frame around it: the world update,
// the present, the HUD, ...) is charged with the rasterising it queued; it prints each one's
// share of the frame. Finishing that often makes the frames slower than in FrameRate, so the
// shares are read from this run and the rate from the other.
// DrawnMemory reads the peak resident memory of a drawn headless run (with its sound mixed) cut
// short after 1,000 and after 4,000 frames at the default size: a run whose memory does not grow
// with its frames has a ratio near 1.
#include "bench/median_reporter.h"
#include "bench/program_run.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace match_render_bench {

constexpr const char* kSize = "1280x720";
constexpr double kGoalFps = 60.0;
constexpr double kGoalCpuMs = 20.0;

struct Timed {
    bool ok = false;
    std::string failure;
    unsigned long long frames = 0;
    double seconds = 0.0, fps = 0.0, medianMs = 0.0;
    double cores = 0.0; // the program's processor time over its wall time
    // Processor time a presented frame, over all threads and in the game's own thread.
    double cpuMsPerFrame = 0.0, gameThreadMsPerFrame = 0.0;
    struct Stage {
        std::string name;
        double percent = 0.0, msPerFrame = 0.0;
    };
    std::vector<Stage> stages;
};

Timed playTimed(int mode) {
    const program_run::Played played =
        program_run::play("pitchside-match-render-bench",
                          {"-HEADLESS_RENDER=1", std::string("-HEADLESS_RENDER_SIZE=") + kSize,
                           "-OPTIONS/WIDESCREEN=1", "-RENDER_PASS_TIMES=" + std::to_string(mode),
                           "-HALF_SECONDS=10", "-AUTOSMOKE_90MIN=1"},
                          {"LP_NUM_THREADS=2", "LIBGL_ALWAYS_SOFTWARE=1"});
    Timed t;
    if (!played.ok) {
        t.failure = "the program did not play its match cleanly (is it built?)";
        return t;
    }
    if (played.out.find(std::string("GFX - display open: ") + kSize) == std::string::npos) {
        t.failure = std::string("the frames were not drawn at ") + kSize;
        return t;
    }
    const size_t at = played.out.find("GFX - frame times (");
    const size_t colon = at == std::string::npos ? at : played.out.find("): ", at);
    if (colon == std::string::npos ||
        std::sscanf(played.out.c_str() + colon,
                    "): %llu frames in %lf s, %lf frames a second, median frame %lf ms", &t.frames,
                    &t.seconds, &t.fps, &t.medianMs) != 4 ||
        t.frames == 0) {
        t.failure = "the program printed no frame times";
        return t;
    }
    unsigned presented = 0;
    double span = 0.0, processor = 0.0, thread = 0.0;
    const size_t closed = played.out.find("GFX - display closed: ");
    if (closed != std::string::npos &&
        std::sscanf(played.out.c_str() + closed,
                    "GFX - display closed: %u frames presented in %lf s (%lf s of processor time, "
                    "%lf s in the game's thread)",
                    &presented, &span, &processor, &thread) == 4 &&
        presented > 0) {
        t.cpuMsPerFrame = 1000.0 * processor / presented;
        t.gameThreadMsPerFrame = 1000.0 * thread / presented;
    }
    std::istringstream lines(played.out);
    for (std::string line; std::getline(lines, line);) {
        char name[128];
        Timed::Stage s;
        if (std::sscanf(line.c_str(), "GFX - pass time: %127s %lf%% %lf ms/frame", name, &s.percent,
                        &s.msPerFrame) == 3) {
            s.name = name;
            t.stages.push_back(s);
        }
    }
    t.cores = played.seconds > 0.0 ? played.processorSeconds / played.seconds : 0.0;
    t.ok = true;
    return t;
}

std::vector<Timed> gRates;
Timed gShares;

void FrameRate(benchmark::State& state) {
    for (auto _ : state) {
        const Timed t = playTimed(1);
        if (!t.ok) {
            state.SkipWithError(t.failure.c_str());
            break;
        }
        state.SetIterationTime(t.seconds);
        state.counters["fps"] = t.fps;
        state.counters["median_frame_ms"] = t.medianMs;
        state.counters["frames"] = double(t.frames);
        state.counters["cpu_ms_per_frame"] = t.cpuMsPerFrame;
        gRates.push_back(t);
    }
}
BENCHMARK(FrameRate)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3);

void PassShares(benchmark::State& state) {
    for (auto _ : state) {
        const Timed t = playTimed(2);
        if (!t.ok) {
            state.SkipWithError(t.failure.c_str());
            break;
        }
        state.SetIterationTime(t.seconds);
        state.counters["fps_settled"] = t.fps;
        gShares = t;
    }
}
BENCHMARK(PassShares)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

std::map<int64_t, double> gPeakMiB; // by frames drawn

void DrawnMemory(benchmark::State& state) {
    const int64_t frames = state.range(0);
    for (auto _ : state) {
        const program_run::Played played = program_run::play(
            "pitchside-match-render-bench",
            {"-HEADLESS_RENDER=1", "-SOUND_WAV_FILE=/dev/null", "-AUTO_EXIT_BE_PASSES=1",
             "-AUTO_EXIT_TIMEOUT_IN_FRAMES=" + std::to_string(frames)},
            {"LP_NUM_THREADS=2", "LIBGL_ALWAYS_SOFTWARE=1"});
        if (!played.exited) {
            state.SkipWithError("the drawn run did not end cleanly (is the program built?)");
            break;
        }
        state.SetIterationTime(played.seconds);
        state.counters["peak_MiB"] = played.peakMiB;
        gPeakMiB[frames] = played.peakMiB;
    }
}
BENCHMARK(DrawnMemory)
    ->Arg(1000)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

} // namespace match_render_bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    median_reporter::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    using namespace match_render_bench;
    if (!gRates.empty()) {
        std::vector<Timed> byRate = gRates;
        std::sort(byRate.begin(), byRate.end(),
                  [](const Timed& a, const Timed& b) { return a.fps < b.fps; });
        const Timed& m = byRate[byRate.size() / 2];
        std::printf("\nMatch scene at %s, llvmpipe on 2 threads: %.1f frames per second (median "
                    "of %zu matches; %llu frames, median frame %.2f ms; the program used %.2f "
                    "cores); ratio to the goal of %.0f: %.2f\n",
                    kSize, m.fps, byRate.size(), m.frames, m.medianMs, m.cores, kGoalFps,
                    m.fps / kGoalFps);
        std::vector<Timed> byCpu = gRates;
        std::sort(byCpu.begin(), byCpu.end(),
                  [](const Timed& a, const Timed& b) { return a.cpuMsPerFrame < b.cpuMsPerFrame; });
        const Timed& c = byCpu[byCpu.size() / 2];
        double load[3] = {0.0, 0.0, 0.0};
        getloadavg(load, 3);
        std::printf("Processor time a presented frame over all threads: %.2f ms (median of %zu; "
                    "%.2f ms in the game's thread), goal %.0f ms: ratio %.2f; load average %.2f "
                    "%.2f %.2f\n",
                    c.cpuMsPerFrame, byCpu.size(), c.gameThreadMsPerFrame, kGoalCpuMs,
                    c.cpuMsPerFrame / kGoalCpuMs, load[0], load[1], load[2]);
    }
    if (gShares.ok) {
        std::printf("\nShare of the frame per stage, the device finished at every stage (%.1f "
                    "frames per second so settled):\n",
                    gShares.fps);
        for (const Timed::Stage& s : gShares.stages)
            std::printf("  %6.2f %%  %7.3f ms/frame  %s\n", s.percent, s.msPerFrame,
                        s.name.c_str());
    }
    if (gPeakMiB.count(1000) && gPeakMiB.count(4000))
        std::printf("\nDrawn headless run, peak resident memory: %.0f MiB after 1,000 frames, "
                    "%.0f MiB after 4,000; ratio 4,000 to 1,000: %.2f (1 is a run whose memory "
                    "does not grow with its frames)\n",
                    gPeakMiB[1000], gPeakMiB[4000], gPeakMiB[4000] / gPeakMiB[1000]);
    benchmark::Shutdown();
    return 0;
}
