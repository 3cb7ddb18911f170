// Unpacking throughput of packed data, in MB of output per second, against a plain memcpy of the
// same output size in the same run. The input is 16 MiB of settings-like text and record-like
// binary data packed by the tools' packer. Prints both medians and their ratio.
#include "platform/packed_data.h"
#include "tools/lib/packer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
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

void Unpack(benchmark::State& state) {
    std::vector<uint8_t> out(kOutputSize);
    for (auto _ : state) {
        uint32_t size = 0;
        if (PACK_decodechecked(out.data(), out.size(), gPacked.data(), gPacked.size(), &size,
                               nullptr) != PACK_OK ||
            size != kOutputSize)
            state.SkipWithError("unpack failed");
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    reportRate(state);
}

void Memcpy(benchmark::State& state) {
    std::vector<uint8_t> out(kOutputSize);
    for (auto _ : state) {
        std::memcpy(out.data(), gPlain.data(), kOutputSize);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    reportRate(state);
}

// Shared machines vary from run to run: compare medians of several repetitions.
BENCHMARK(Unpack)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

// Keeps the median real time per iteration of each benchmark.
class MedianReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" &&
                !run.error_occurred)
                seconds[run.run_name.function_name] =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

} // namespace unpack_bench

int main(int argc, char** argv) {
    using namespace unpack_bench;
    benchmark::Initialize(&argc, argv);
    makeData();
    std::printf("output %zu bytes, packed %zu bytes (%.1f%%)\n", gPlain.size(), gPacked.size(),
                100.0 * double(gPacked.size()) / double(gPlain.size()));
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (reporter.seconds.count("Unpack") && reporter.seconds.count("Memcpy")) {
        double unpack = double(kOutputSize) / 1e6 / reporter.seconds["Unpack"];
        double copy = double(kOutputSize) / 1e6 / reporter.seconds["Memcpy"];
        std::printf("unpack: %.0f MB/s of output; memcpy baseline: %.0f MB/s; ratio %.3f\n", unpack,
                    copy, unpack / copy);
    }
    benchmark::Shutdown();
    return 0;
}
