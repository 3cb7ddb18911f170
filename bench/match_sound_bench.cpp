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
#include "bench/program_run.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace match_sound_bench {

using program_run::Played;

Played play(const std::vector<std::string>& extra) {
    return program_run::play("pitchside-match-sound-bench", extra);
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
