// qvxa decoding in samples per second, beside a plain conversion of the same number of 16-bit
// samples to floats. Prints the ratio of the two at the end.
#include <benchmark/benchmark.h>

#include "sound/dsp/block_decoder.h"
#include "tools/lib/qvxa_encoder.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int kSamples = 22050 * 4; // four seconds of a 22.05 kHz sample
// 88200 samples make 344 full requests of 256 and a last one of 136.
constexpr int kRequest = 256;       // the mixer's block

std::vector<int16_t> gPcm;
std::vector<uint8_t> gBlocks;
// Samples per second of each benchmark's latest run; 0 until it has finished one.
double gDecodeRate = 0, gCopyRate = 0;

// Fills the samples and their encoded blocks once. Both benchmarks call it before they take their
// start time, so neither rate includes the encoding.
void makeData() {
    if (!gPcm.empty()) return;
    gPcm.resize(kSamples);
    uint32_t noise = 7;
    for (int i = 0; i < kSamples; ++i) {
        noise = noise * 1103515245u + 12345u;
        // The sum peaks near 8000 + 3000 + 32768 / 40, about 11819, so the cast to 16 bits cannot
        // overflow.
        gPcm[size_t(i)] =
            int16_t(std::lrint(8000.0 * std::sin(i * 0.05) + 3000.0 * std::sin(i * 0.31) +
                               double(int16_t(noise >> 16)) / 40.0));
    }
    gBlocks = Tools::encodeQvxa(gPcm.data(), gPcm.size());
}

// Call it straight after the loop: the rate is wall time since `start`, and each iteration counts
// as kSamples samples.
double perSecond(benchmark::State& state, std::chrono::steady_clock::time_point start) {
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double rate = double(state.iterations()) * kSamples / s;
    state.counters["samples/s"] = rate;
    return rate;
}

void BM_QvxaDecode(benchmark::State& state) {
    makeData();
    std::vector<float> out(kRequest);
    SndBlockDecoder d;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // Each iteration sets the decoder up again, because the inner loop has run it to the end
        // of its data.
        SND_blockDecoderInit(&d);
        SND_blockDecoderSetData(&d, gBlocks.data(), uint32_t(gBlocks.size()), kSamples);
        while (SND_blockDecoderDecode(&d, out.data(), kRequest) > 0)
            benchmark::DoNotOptimize(out.data());
    }
    // The library may call this function several times to settle the iteration count; the last
    // call's rate is the one kept.
    gDecodeRate = perSecond(state, start);
}
BENCHMARK(BM_QvxaDecode)->Unit(benchmark::kMicrosecond);

// The same length of plain 16-bit samples converted to floats in the same requests.
void BM_Plain16BitCopy(benchmark::State& state) {
    makeData();
    std::vector<float> out(kRequest);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int at = 0; at < kSamples; at += kRequest) {
            const int n = std::min(kRequest, kSamples - at);
            for (int i = 0; i < n; ++i)
                out[size_t(i)] = float(gPcm[size_t(at + i)]);
            benchmark::DoNotOptimize(out.data());
        }
    }
    gCopyRate = perSecond(state, start);
}
BENCHMARK(BM_Plain16BitCopy)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // A benchmark left out by a filter leaves its rate at 0, which would make the ratio
    // meaningless. Equal sample counts turn the rates into a time ratio: 1000 against 100 million
    // samples/s prints 10.00.
    if (gDecodeRate > 0 && gCopyRate > 0)
        std::printf(
            "qvxa decode: %.1f million samples/s; plain 16-bit copy: %.1f million samples/s; "
            "decode takes %.2f times as long\n",
            gDecodeRate / 1e6, gCopyRate / 1e6, gCopyRate / gDecodeRate);
    return 0;
}
