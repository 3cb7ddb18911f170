// Requests per second through the menus' native protocol (the request cut into name and
// arguments, the table's lookup, the adapter's conversion, the body and the reply text) for a
// typical call, a settings read by name, beside a plain call of the same body with the same key
// and the reply made from its value.
#include <benchmark/benchmark.h>

#include "bench/median_reporter.h"
#include "frontend/native_table.h"
#include "frontend/natives/system_natives.h"
#include "platform/mem/mem.h"
#include "system/settings_database.h"

#include <cstdio>

namespace native_protocol_bench {

constexpr const char* kKey = "OPTIONS/DIFFICULTY_LEVEL";
constexpr const char* kRequest = "GuiGetInt?key=OPTIONS/DIFFICULTY_LEVEL";

void setUp() {
    static bool done = false;
    if (done) return;
    done = true;
    MEM_initmalloc(16 << 20);
    SettingsDatabase::Instance().Init();
    SettingsDatabase::Instance().SetInt(kKey, 3);
    GUI::callNative("gPlatform"); // the table is sorted once, before the runs
}

void NativeProtocolCall(benchmark::State& state) {
    setUp();
    for (auto _ : state) {
        SYSTEM::STRING reply = GUI::callNative(kRequest);
        benchmark::DoNotOptimize(reply.c_str());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(NativeProtocolCall)->UseRealTime()->Repetitions(7);

void PlainFunctionCall(benchmark::State& state) {
    setUp();
    for (auto _ : state) {
        SYSTEM::STRING key(kKey);
        SYSTEM::STRING reply(GuiGetInt(key));
        benchmark::DoNotOptimize(reply.c_str());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PlainFunctionCall)->UseRealTime()->Repetitions(7);

} // namespace native_protocol_bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    median_reporter::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* name : {"NativeProtocolCall", "PlainFunctionCall"}) {
        double seconds = 0.0;
        if (reporter.medianSeconds(name, &seconds) && seconds > 0.0)
            std::printf("%s: %.2f million requests per CPU-second\n", name, 1e-6 / seconds);
    }
    double ratio = 0.0;
    if (reporter.throughputRatio("NativeProtocolCall", "PlainFunctionCall", &ratio))
        std::printf("throughput ratio (protocol / plain call): %.3f\n", ratio);
    benchmark::Shutdown();
    return 0;
}
