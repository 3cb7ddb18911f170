// The software mixer at the game's load: 64 voices, each resampled (linear and cubic) and mixed
// into stereo at 44.1 kHz, in percent of one core, beside a plain stereo mix of the same voices:
// one loop per voice that steps through its looped 16-bit sample at the same 16.16 pitch step,
// interpolates the same way (linear, or the same four-point cubic), adds the sample times the
// voice's left and right gains into two sums, and converts the sums to interleaved 16-bit words
// with the same saturation. Both sides are timed by the CPU time of their thread. Prints the ratio
// of each mix to the plain mix of its kind at the end.
#include <benchmark/benchmark.h>

#include "port/sound/output_device.h"
#include "sound/dsp/mixer.h"
#include "sound/dsp/resampler.h"
#include "sound/snd/snd.h"
#include "sound/snd/snd_output.h"

#include <time.h>

#include <algorithm>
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

constexpr float kGainLeft = 0.3f, kGainRight = 0.2f;

std::vector<std::vector<int16_t>> gSamples;
std::vector<uint8_t> gHeap(0x40000);
// [0] linear, [1] cubic.
double gMixNsPerBlock[2] = {0, 0};
double gPlainNsPerBlock[2] = {0, 0};

// The CPU time of the calling thread: a shared machine's waits are neither side's cost.
double threadNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return 1e9 * double(t.tv_sec) + double(t.tv_nsec);
}

uint32_t voiceStep(int v) {
    return SND_pitchToStep(3800 + v * 13, 22050, kRate);
}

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
        SND_setVoicePitch(v, voiceStep(v));
        SND_setMixVoiceGain(v, 0, kGainLeft);
        SND_setMixVoiceGain(v, 1, kGainRight);
        SND_runMixVoice(v);
    }
}

void BM_Mix64Voices(benchmark::State& state) {
    const int quality = int(state.range(0));
    const int simd = int(state.range(1));
    startMixer(quality, simd);
    std::vector<int16_t> out(size_t(kFrames) * 2);
    const double start = threadNs();
    for (auto _ : state) {
        SND_mixBlocks(out.data(), kFrames);
        benchmark::DoNotOptimize(out.data());
    }
    const double perBlock = (threadNs() - start) / double(state.iterations());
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

// The plain baseline: the same 64 voices mixed into stereo by the most direct loops. Each voice
// reads its 16-bit sample at a 16.16 position advanced by the same step, wraps at the loop's end
// as the mixer's looped source does, interpolates (linear, or the four-point cubic with the
// sample before the position), and adds the result times its left and right gains; the sums are
// saturated and rounded to interleaved 16-bit words.
struct PlainVoice {
    std::vector<int16_t> looped; // the sample, with the loop's first samples after it
    uint64_t position = 0;       // 16.16 in samples
    uint32_t step = 0;
};

int16_t saturate(float v) {
    v = std::min(std::max(v, -32768.0f), 32767.0f);
    return int16_t(std::lrint(v));
}

template <bool kCubic>
void plainMix(std::vector<PlainVoice>& voices, float* left, float* right, int16_t* out) {
    std::fill(left, left + kFrames, 0.0f);
    std::fill(right, right + kFrames, 0.0f);
    constexpr uint64_t kLoop = uint64_t(kSampleLength) << 16;
    for (PlainVoice& v : voices) {
        // Index 0 of `s` is the sample before position 0 (the loop's last), for the cubic form.
        const int16_t* s = v.looped.data() + 1;
        uint64_t p = v.position;
        for (int k = 0; k < kFrames; ++k) {
            const uint32_t i = uint32_t(p >> 16);
            const float t = float(uint32_t(p) & 0xFFFFu) * (1.0f / 65536.0f);
            float x;
            if constexpr (kCubic) {
                const float sm = float(s[int(i) - 1]), s0 = float(s[i]), s1 = float(s[i + 1]),
                            s2 = float(s[i + 2]);
                const float a = (3.0f * (s0 - s1) - sm + s2) * 0.5f;
                const float b = 2.0f * s1 + sm - (5.0f * s0 + s2) * 0.5f;
                const float c = (s1 - sm) * 0.5f;
                x = ((a * t + b) * t + c) * t + s0;
            } else {
                const float s0 = float(s[i]), s1 = float(s[i + 1]);
                x = s0 + (s1 - s0) * t;
            }
            left[k] += x * kGainLeft;
            right[k] += x * kGainRight;
            p += v.step;
            if (p >= kLoop) p -= kLoop;
        }
        v.position = p;
    }
    for (int k = 0; k < kFrames; ++k) {
        out[2 * k] = saturate(left[k]);
        out[2 * k + 1] = saturate(right[k]);
    }
}

void BM_PlainMix64Voices(benchmark::State& state) {
    const bool cubic = state.range(0) > 49;
    makeSamples();
    std::vector<PlainVoice> voices(kVoices);
    for (int v = 0; v < kVoices; ++v) {
        const std::vector<int16_t>& sample = gSamples[size_t(v)];
        PlainVoice& pv = voices[size_t(v)];
        pv.looped.push_back(sample.back());
        pv.looped.insert(pv.looped.end(), sample.begin(), sample.end());
        pv.looped.insert(pv.looped.end(), sample.begin(), sample.begin() + 3);
        pv.step = voiceStep(v);
    }
    std::vector<float> left(kFrames), right(kFrames);
    std::vector<int16_t> out(size_t(kFrames) * 2);
    const double start = threadNs();
    for (auto _ : state) {
        if (cubic)
            plainMix<true>(voices, left.data(), right.data(), out.data());
        else
            plainMix<false>(voices, left.data(), right.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    const double perBlock = (threadNs() - start) / double(state.iterations());
    gPlainNsPerBlock[cubic ? 1 : 0] = perBlock;
    state.counters["core_%"] = perBlock / 10e6 * 100.0;
    state.SetLabel(cubic ? "64 voices, cubic" : "64 voices, linear");
}
BENCHMARK(BM_PlainMix64Voices)->Arg(25)->Arg(80)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (int k = 0; k < 2; ++k)
        if (gMixNsPerBlock[k] > 0 && gPlainNsPerBlock[k] > 0)
            std::printf("mix of 64 voices (%s): %.2f%% of one core at 44.1 kHz (goal: under 2%%); "
                        "plain stereo resampling mix %.2f%%; time ratio to the plain mix %.2f "
                        "(thread CPU time)\n",
                        k ? "cubic" : "linear", gMixNsPerBlock[k] / 10e6 * 100.0,
                        gPlainNsPerBlock[k] / 10e6 * 100.0,
                        gMixNsPerBlock[k] / gPlainNsPerBlock[k]);
    return 0;
}
