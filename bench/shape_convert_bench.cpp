// Pixel conversion throughput: a 1024 x 1024 A8R8G8B8 shape converted to R5G6B5 and to DXT1, in
// MB of source pixels per second, against a plain memcpy of the same 4 MiB in the same run.
// Prints the medians and each conversion's ratio to the copy.
#include "bench/median_reporter.h"
#include "image/shape.h"
#include "image/shape_convert.h"
#include "tools/lib/fsh_writer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace shape_convert_bench {

constexpr int kSide = 1024;
constexpr size_t kBytes = size_t(kSide) * kSide * 4;
ShapeRecord* gSource = nullptr;

// A picture with smooth areas, edges and noise, roughly what textures hold.
void makeSource() {
    gSource = SHAPE_create(kSide, kSide, 32, 0, 0, 0, 0, 0);
    uint32_t noise = 12345;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const uint32_t r = uint32_t(x / 4), g = uint32_t(y / 4);
            const uint32_t b = ((x / 64 + y / 64) & 1) ? 200 : 40 + (noise >> 28);
            SHAPE_wr32(SHAPE_pixels(gSource) + 4 * (size_t(y) * kSide + size_t(x)),
                       0xFF000000u | r << 16 | g << 8 | b);
        }
}

void reportRate(benchmark::State& state) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
    state.counters["MB/s"] = benchmark::Counter(double(state.iterations()) * double(kBytes) / 1e6,
                                                benchmark::Counter::kIsRate);
}

void convertTo(benchmark::State& state, int type) {
    for (auto _ : state) {
        ShapeRecord* out = SHAPE_converttype(gSource, type, 1, 0, 0);
        if (!out) state.SkipWithError(SHAPE_lastErrorText());
        benchmark::DoNotOptimize(out);
        SHAPE_free(out);
    }
    reportRate(state);
}

void ToR5G6B5(benchmark::State& state) {
    convertTo(state, SHAPE_565);
}

void ToDxt1(benchmark::State& state) {
    convertTo(state, SHAPE_DXT1);
}

void Memcpy(benchmark::State& state) {
    std::vector<uint8_t> out(kBytes);
    for (auto _ : state) {
        std::memcpy(out.data(), SHAPE_pixels(gSource), kBytes);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    reportRate(state);
}

// Shared machines vary from run to run: compare medians of several repetitions.
BENCHMARK(ToR5G6B5)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(ToDxt1)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

} // namespace shape_convert_bench

int main(int argc, char** argv) {
    using namespace shape_convert_bench;
    benchmark::Initialize(&argc, argv);
    Tools::ShapeHeapScope heap;
    makeSource();
    median_reporter::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double s565 = 0, sDxt = 0, sCopy = 0;
    if (reporter.medianSeconds("ToR5G6B5", &s565) && reporter.medianSeconds("ToDxt1", &sDxt) &&
        reporter.medianSeconds("Memcpy", &sCopy)) {
        const double mb = double(kBytes) / 1e6;
        std::printf("1024x1024 A8R8G8B8 (%.1f MB), MB per CPU-second: to R5G6B5 %.0f (%.3f of "
                    "memcpy), to DXT1 %.1f (%.4f of memcpy); memcpy baseline %.0f\n",
                    mb, mb / s565, sCopy / s565, mb / sDxt, sCopy / sDxt, mb / sCopy);
    }
    SHAPE_free(gSource);
    benchmark::Shutdown();
    return 0;
}
