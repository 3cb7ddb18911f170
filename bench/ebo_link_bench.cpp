// Linking a 1 MiB ".ebo" object with 10,000 pointer fix-ups in place (the full check of the
// object, the fix pass, its export) through the object registry, in microseconds, against a plain
// memcpy of the same bytes in the same run. Unlinking between runs is not timed.
#include "bench/median_reporter.h"
#include "gfx/core/core_result.h"
#include "gfx/core/ebo.h"
#include "gfx/core/object_registry.h"
#include "gfx/core/type_registry.h"
#include "tools/lib/ebo_writer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace ebo_link_bench {

constexpr int kRecords = 10000;
constexpr uint32_t kRecordSize = 104;
std::vector<uint8_t> gFile;
void* gObject = nullptr;

// 10,000 records of 104 bytes, each pointing to the next, and a plain block that brings the
// object to 1 MiB.
bool makeObject() {
    using namespace QvglCore;
    if (Init() != kOk) return false;
    Tools::EboWriter w(GetTypeRegistry());
    if (w.AddTypes("BenchRecord { ptr next; i8 filler[100]; }\nBenchPad { i8 b[8400]; }") != kOk)
        return false;
    const int records = w.AddBlock(1, 0);
    std::vector<Tools::EboPlace> places(kRecords);
    uint8_t bytes[kRecordSize] = {};
    for (int i = 0; i < kRecords; ++i) {
        bytes[4] = uint8_t(i);
        if (w.AddInstance(records, "BenchRecord", bytes, 0, &places[size_t(i)]) != kOk)
            return false;
    }
    for (int i = 0; i < kRecords; ++i)
        w.SetPointer(places[size_t(i)], 0, places[size_t((i + 1) % kRecords)]);
    const int pad = w.AddBlock(2, 0);
    std::vector<uint8_t> padBytes(8400, 7);
    Tools::EboPlace padPlace;
    if (w.AddInstance(pad, "BenchPad", padBytes.data(), 0, &padPlace) != kOk) return false;
    w.AddExport("Records", {"BenchRecord", 0}, places[0]);
    if (w.Write(&gFile) != kOk) return false;
    gObject = QvglEbo::LoadObject(gFile.data(), gFile.size());
    return gObject != nullptr;
}

void Link(benchmark::State& state) {
    QvglCore::QvglObjectRegistry* registry = QvglCore::GetObjectRegistry();
    for (auto _ : state) {
        if (registry->RegisterObject(gObject) != QvglCore::kOk) state.SkipWithError("link failed");
        state.PauseTiming();
        registry->Unregister(gObject, nullptr, nullptr);
        state.ResumeTiming();
    }
}

void Memcpy(benchmark::State& state) {
    std::vector<uint8_t> out(gFile.size());
    for (auto _ : state) {
        std::memcpy(out.data(), gFile.data(), gFile.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

// Shared machines vary from run to run: compare medians of several repetitions.
BENCHMARK(Link)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5);
BENCHMARK(Memcpy)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5);

} // namespace ebo_link_bench

int main(int argc, char** argv) {
    using namespace ebo_link_bench;
    benchmark::Initialize(&argc, argv);
    if (!makeObject()) {
        std::fprintf(stderr, "could not build the object\n");
        return 1;
    }
    std::printf("object %zu bytes, %d pointer fix-ups\n", gFile.size(), kRecords);
    median_reporter::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double link = 0, copy = 0;
    if (reporter.medianTime("Link", &link) && reporter.medianTime("Memcpy", &copy))
        std::printf("link: %.1f us; memcpy of the same bytes: %.1f us; link / memcpy %.1f\n", link,
                    copy, link / copy);
    benchmark::Shutdown();
    QvglEbo::FreeObject(gObject);
    QvglCore::Shutdown();
    return 0;
}
