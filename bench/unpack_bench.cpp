// Unpacking throughput of packed data, in MB of output per CPU-second, against a plain memcpy of
// the same output size. The input is 16 MiB of settings-like text and record-like binary data
// packed by the tools' packer. Each side runs in a process of its own, forked once the data is
// made, and writes into an output block of its own touched beforehand, so that only the unpack (or
// the copy) is timed and neither meets what the other left behind. Each pass is timed by the CPU
// time of its thread, so that a loaded machine (which stretches the wall clock of both sides by
// whatever else runs) does not count against either. Prints both medians in MB/s and their ratio.
#include "bench/median_reporter.h"
#include "platform/packed_data.h"
#include "tools/lib/packer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace unpack_bench {

constexpr size_t kOutputSize = size_t(16) << 20;
std::vector<uint8_t> gPlain;
std::vector<uint8_t> gPacked;

// Text lines and small records with repeats near and far, roughly what archives hold.
void makeData() {
    std::mt19937 random(2024);
    gPlain.reserve(kOutputSize);
    while (gPlain.size() < kOutputSize) {
        if (random() % 2) {
            std::string line = "PLAYER_" + std::to_string(random() % 500) +
                               "_SPEED = " + std::to_string(random() % 100) + "\n";
            gPlain.insert(gPlain.end(), line.begin(), line.end());
        } else {
            uint8_t record[32];
            for (size_t i = 0; i < sizeof record; ++i)
                record[i] = i < 8 ? uint8_t(random()) : uint8_t(i * 3 + random() % 4);
            gPlain.insert(gPlain.end(), record, record + sizeof record);
        }
    }
    gPlain.resize(kOutputSize);
    gPacked = Tools::packData(gPlain.data(), gPlain.size());
}

void reportRate(benchmark::State& state) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kOutputSize));
    state.counters["MB/s"] = benchmark::Counter(double(state.iterations()) * kOutputSize / 1e6,
                                                benchmark::Counter::kIsRate);
}

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

void Unpack(benchmark::State& state) {
    std::vector<uint8_t> out(kOutputSize);
    for (auto _ : state) {
        const double start = threadSeconds();
        uint32_t size = 0;
        if (PACK_decodechecked(out.data(), out.size(), gPacked.data(), gPacked.size(), &size,
                               nullptr) != PACK_OK ||
            size != kOutputSize) {
            state.SkipWithError("unpack failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        state.SetIterationTime(threadSeconds() - start);
    }
    reportRate(state);
}

void Memcpy(benchmark::State& state) {
    std::vector<uint8_t> out(kOutputSize);
    for (auto _ : state) {
        const double start = threadSeconds();
        std::memcpy(out.data(), gPlain.data(), kOutputSize);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        state.SetIterationTime(threadSeconds() - start);
    }
    reportRate(state);
}

// Shared machines vary from run to run: compare medians of several repetitions.
BENCHMARK(Unpack)->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(5);
BENCHMARK(Memcpy)->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(5);

} // namespace unpack_bench

int main(int argc, char** argv) {
    using namespace unpack_bench;
    benchmark::Initialize(&argc, argv);
    makeData();
    // A fast unpack that gets the bytes wrong measures nothing.
    {
        std::vector<uint8_t> out(kOutputSize);
        uint32_t size = 0;
        if (PACK_decodechecked(out.data(), out.size(), gPacked.data(), gPacked.size(), &size,
                               nullptr) != PACK_OK ||
            out != gPlain) {
            std::fprintf(stderr, "unpack_bench: the packed data does not unpack to the input\n");
            return 1;
        }
    }
    std::printf("output %zu bytes, packed %zu bytes (%.1f%%)\n", gPlain.size(), gPacked.size(),
                100.0 * double(gPacked.size()) / double(gPlain.size()));
    median_reporter::MedianReporter reporter;
    reporter.runEachInOwnProcess({"Unpack", "Memcpy"});
    double unpackSeconds = 0.0, copySeconds = 0.0;
    if (reporter.medianSeconds("Unpack", &unpackSeconds) &&
        reporter.medianSeconds("Memcpy", &copySeconds)) {
        const double unpack = double(kOutputSize) / 1e6 / unpackSeconds;
        const double copy = double(kOutputSize) / 1e6 / copySeconds;
        std::printf("unpack: %.0f MB of output per CPU-second (goal >= 1500); memcpy baseline: "
                    "%.0f MB per CPU-second; ratio %.3f (medians, each side in its own process)\n",
                    unpack, copy, unpack / copy);
    }
    benchmark::Shutdown();
    return 0;
}
