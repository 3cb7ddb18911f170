// The software mixer at the game's load: 64 voices, each resampled (linear and cubic) and mixed
// into stereo at 44.1 kHz, in percent of one core, beside a plain loop that only sums the same
// samples. Prints the ratio of the two at the end.
#include <benchmark/benchmark.h>

#include "port/sound/output_device.h"
#include "sound/dsp/mixer.h"
#include "sound/dsp/resampler.h"
#include "sound/snd/snd.h"
#include "sound/snd/snd_output.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kVoices = 64;
constexpr int kRate = 44100;
constexpr int kFrames = 441; // 10 ms of output
constexpr int kSampleLength = 22050;

std::vector<std::vector<int16_t>> gSamples;
std::vector<uint8_t> gHeap(0x40000);
double gMixNsPerBlock[2] = {0, 0};
double gSumNsPerBlock = 0;

void makeSamples() {
    if (!gSamples.empty()) return;
    for (int v = 0; v < kVoices; ++v) {
        std::vector<int16_t> s(kSampleLength);
        const double f = 110.0 + 17.0 * v;
        for (int i = 0; i < kSampleLength; ++i)
            s[size_t(i)] =
                int16_t(std::lrint(400.0 * std::sin(2.0 * 3.14159265358979 * f * i / 22050.0)));
        gSamples.push_back(std::move(s));
    }
}

void startMixer(int quality, int simd) {
    makeSamples();
    if (SND_isInitialised()) SND_shutdown();
    SND_reset();
    SND_setOutputDevice(std::make_unique<port::sound::NullOutput>());
    SND_setMixerThreadEnabled(false);
    SndConfig c;
    SND_getConfig(&c);
    c.settings.outputRate = kRate;
    c.settings.softwareVoices = kVoices;
    c.settings.mainOutputChannels = 2;
    c.settings.resamplingQuality = uint8_t(quality);
    c.settings.useSimdKernels = uint8_t(simd);
    SND_setConfig(&c);
    if (SND_init(gHeap.data(), uint32_t(gHeap.size()), 0x80501) != 0) std::abort();
    for (int v = 0; v < kVoices; ++v) {
        // 22050 Hz samples at pitches around 1.0: steps near 0.5, none of them unity.
        SND_startMixVoice(v, 8, gSamples[size_t(v)].data(), nullptr, 1, kSampleLength, 0,
                          kSampleLength - 1, nullptr, 0, 0);
        SND_setVoicePitch(v, SND_pitchToStep(3800 + v * 13, 22050, kRate));
        SND_setMixVoiceGain(v, 0, 0.3f);
        SND_setMixVoiceGain(v, 1, 0.2f);
        SND_runMixVoice(v);
    }
}

void BM_Mix64Voices(benchmark::State& state) {
    const int quality = int(state.range(0));
    const int simd = int(state.range(1));
    startMixer(quality, simd);
    std::vector<int16_t> out(size_t(kFrames) * 2);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        SND_mixBlocks(out.data(), kFrames);
        benchmark::DoNotOptimize(out.data());
    }
    const double ns = double(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count());
    const double perBlock = ns / double(state.iterations());
    if (simd) gMixNsPerBlock[quality > 49 ? 1 : 0] = perBlock;
    state.counters["core_%"] = perBlock / 10e6 * 100.0;
    state.SetLabel(std::string(quality > 49 ? "64 voices, cubic" : "64 voices, linear") +
                   (simd ? ", SSE2 kernels" : ", plain kernels"));
    SND_shutdown();
}
BENCHMARK(BM_Mix64Voices)
    ->Args({25, 1})
    ->Args({80, 1})
    ->Args({25, 0})
    ->Args({80, 0})
    ->Unit(benchmark::kMicrosecond);

// The same samples, summed into one buffer and converted, with nothing else.
void BM_PlainSum64Voices(benchmark::State& state) {
    makeSamples();
    std::vector<float> sum(kFrames);
    std::vector<int16_t> out(kFrames);
    size_t position = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (int v = 0; v < kVoices; ++v) {
            const int16_t* s = gSamples[size_t(v)].data();
            for (int i = 0; i < kFrames; ++i)
                sum[size_t(i)] += float(s[(position + size_t(i)) % kSampleLength]);
        }
        for (int i = 0; i < kFrames; ++i)
            out[size_t(i)] = int16_t(sum[size_t(i)]);
        position = (position + kFrames) % kSampleLength;
        benchmark::DoNotOptimize(out.data());
    }
    const double ns = double(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count());
    gSumNsPerBlock = ns / double(state.iterations());
    state.counters["core_%"] = gSumNsPerBlock / 10e6 * 100.0;
}
BENCHMARK(BM_PlainSum64Voices)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (gSumNsPerBlock > 0) {
        for (int k = 0; k < 2; ++k)
            if (gMixNsPerBlock[k] > 0)
                std::printf(
                    "mix of 64 voices (%s): %.2f%% of one core at 44.1 kHz (goal: under 2%%); "
                    "plain sum %.2f%%; ratio to the plain sum %.2f\n",
                    k ? "cubic" : "linear", gMixNsPerBlock[k] / 10e6 * 100.0,
                    gSumNsPerBlock / 10e6 * 100.0, gMixNsPerBlock[k] / gSumNsPerBlock);
    }
    return 0;
}
