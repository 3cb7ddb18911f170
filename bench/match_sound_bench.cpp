// The match heard and drawn, measured on the program of the build folder, headless with the
// README's settings (the first match to its end):
//
// MixerShare plays the match with its sound (kept into /dev/null: a headless run that keeps
// none mixes none), the commentary spoken, and reads what the output
// prints as it closes: the time spent in the mixer's cycles, the time its cycles spent in the
// sound library's services (the streams fed from their files: the commentary's clips, the crowd
// bed), and the frames they rendered. The mixer's share of one core is the cycles' time over the
// sound's own length (frames over the rate); the goal is under 2%. MixerShareUnspoken plays the
// same match with "SPEECH" 0 (nothing spoken) as the plain baseline: the ratio is what the
// commentary costs the mixer.
//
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

struct Shares {
    std::vector<double> mixing, withServices;
};
Shares gSpoken, gUnspoken;
std::vector<double> gDrawnMiB, gUndrawnMiB;
int gClips = 0;
bool gDrawn = true;

// One match played and measured into `shares`; `spoken` says whether its commentary must have
// been loaded (and for the baseline, must not).
void mixerShare(benchmark::State& state, bool spoken, Shares& shares) {
    for (auto _ : state) {
        // A run that keeps no sound mixes none: the sound is kept, into a file that holds
        // nothing, so that the mixer does its whole work and the writes cost next to nothing.
        std::vector<std::string> args{"-SOUND_WAV_FILE=/dev/null"};
        if (!spoken) args.push_back("-SPEECH=0");
        const Played played = play(args);
        unsigned rate = 0;
        unsigned long long cycles = 0, frames = 0;
        double mixing = 0.0, services = 0.0;
        const size_t open = played.out.find("SND - output open: ");
        const size_t closed = played.out.find("SND - output closed: ");
        if (!played.ok || open == std::string::npos || closed == std::string::npos ||
            std::sscanf(played.out.c_str() + open, "SND - output open: %u Hz", &rate) != 1 ||
            std::sscanf(played.out.c_str() + closed,
                        "SND - output closed: %llu cycles, %llu frames rendered, %lf s mixing, "
                        "%lf s in the services",
                        &cycles, &frames, &mixing, &services) != 4 ||
            rate == 0 || frames == 0) {
            state.SkipWithError("the program did not play its match with sound (is it built?)");
            break;
        }
        // The commentary is part of the mix measured: its clips are loaded for the match.
        int clips = 0;
        const size_t loaded = played.out.find("Commentary: ");
        const size_t count = loaded == std::string::npos ? loaded : played.out.find(", ", loaded);
        if (count != std::string::npos)
            std::sscanf(played.out.c_str() + count, ", %d clips", &clips);
        if (spoken && clips == 0) {
            state.SkipWithError("the match was played without its commentary");
            break;
        }
        if (!spoken && loaded != std::string::npos) {
            state.SkipWithError("the commentary was loaded with \"SPEECH\" 0");
            break;
        }
        if (spoken) gClips = clips;
        const double seconds = double(frames) / rate;
        state.SetIterationTime(played.seconds);
        state.counters["mixer_share_pct"] = 100.0 * mixing / seconds;
        state.counters["with_services_pct"] = 100.0 * (mixing + services) / seconds;
        shares.mixing.push_back(mixing / seconds);
        shares.withServices.push_back((mixing + services) / seconds);
    }
}

void MixerShare(benchmark::State& state) {
    mixerShare(state, true, gSpoken);
}
BENCHMARK(MixerShare)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5);

void MixerShareUnspoken(benchmark::State& state) {
    mixerShare(state, false, gUnspoken);
}
BENCHMARK(MixerShareUnspoken)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5);

void PeakMemory(benchmark::State& state) {
    for (auto _ : state) {
        // Both mix their sound as a windowed match does (kept into a file that holds nothing).
        const Played drawn = play({"-HEADLESS_RENDER=1", "-SOUND_WAV_FILE=/dev/null"});
        const Played undrawn = play({"-SOUND_WAV_FILE=/dev/null"});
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
    if (!gSpoken.mixing.empty()) {
        const double mixing = median(gSpoken.mixing), all = median(gSpoken.withServices);
        std::printf("Mixer share of one core during the default headless match with its "
                    "commentary (%d clips): %.4f (%.3f%%; with the services feeding its streams "
                    "%.3f%%; median of %zu; goal under 2%%)\n",
                    gClips, mixing, 100.0 * mixing, 100.0 * all, gSpoken.mixing.size());
        if (!gUnspoken.mixing.empty())
            std::printf("The same match unspoken (\"SPEECH\" 0), the baseline: %.3f%% (with "
                        "the services %.3f%%); spoken / unspoken %.2f (with the services %.2f)\n",
                        100.0 * median(gUnspoken.mixing), 100.0 * median(gUnspoken.withServices),
                        mixing / median(gUnspoken.mixing), all / median(gUnspoken.withServices));
    }
    if (!gDrawnMiB.empty())
        std::printf("Peak memory of the default match with sound, %s: %.1f MiB; undrawn: %.1f "
                    "MiB; ratio %.2f (goal under 256 MiB for a windowed match)\n",
                    gDrawn ? "drawn offscreen (EGL)" : "NOT drawn (no EGL device)",
                    median(gDrawnMiB), median(gUndrawnMiB),
                    median(gDrawnMiB) / median(gUndrawnMiB));
    benchmark::Shutdown();
    return 0;
}
