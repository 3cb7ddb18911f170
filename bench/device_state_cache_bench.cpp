// The device state cache on the recording device: a state change the cache already holds
// against a device call for every change. Prints both rates and their ratio.
#include "bench/median_reporter.h"
#include "gfx/device/device_layer.h"
#include "gfx/device/display.h"
#include "gfx/device/geo_prim_state.h"
#include "port/gpu/gpu_device.h"
#include "port/gpu/recording_device.h"
#include "port/window/window.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace device_state_cache_bench {

// Both benchmarks multiply their iterations by this count, so the printed ratio compares single
// states, not passes. It also sizes kStates: a longer list there does not compile, and a shorter
// one is filled up with zero values.
constexpr int kStatesPerApply = 15; // the render states one primitive group's state holds

// Every state of a render state through the cache, already sent: hits only.
void CachedStateHits(benchmark::State& state) {
    QVGL::GeoPrimState s;
    s.SetDefaults();
    // The first Apply runs before the timed loop, so what it has to send is not counted as a hit.
    s.Apply();
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.Apply());
        // Makes the compiler treat memory as changed, so each pass has to read the cached values
        // again.
        benchmark::ClobberMemory();
    }
    // One iteration counts as 15 items: 1,000 iterations report 15,000 states.
    state.SetItemsProcessed(state.iterations() * kStatesPerApply);
}

// The plain baseline: one device call for every state.
void DeviceCallPerState(benchmark::State& state) {
    // Calls go straight to the device, so no cached value can filter them out.
    port::gpu::Device* device = QVGL::Device::Get();
    static const port::gpu::RenderState kStates[kStatesPerApply] = {port::gpu::RS_ZWRITEENABLE,
                                                                    port::gpu::RS_FILLMODE,
                                                                    port::gpu::RS_BLENDOP,
                                                                    port::gpu::RS_CULLMODE,
                                                                    port::gpu::RS_SHADEMODE,
                                                                    port::gpu::RS_SPECULARENABLE,
                                                                    port::gpu::RS_ZFUNC,
                                                                    port::gpu::RS_SRCBLEND,
                                                                    port::gpu::RS_DESTBLEND,
                                                                    port::gpu::RS_ALPHATESTENABLE,
                                                                    port::gpu::RS_ALPHAREF,
                                                                    port::gpu::RS_ALPHAFUNC,
                                                                    port::gpu::RS_ALPHABLENDENABLE,
                                                                    port::gpu::RS_PATCHEDGESTYLE,
                                                                    port::gpu::RS_DITHERENABLE};
    uint32_t value = 0;
    for (auto _ : state) {
        for (port::gpu::RenderState rs : kStates)
            benchmark::DoNotOptimize(device->SetRenderState(rs, value));
        // Each pass sends a value that differs from the last one: 0 to all 15 states, then 1, then
        // 2. Being unsigned, it wraps to 0 without trouble.
        ++value;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kStatesPerApply);
}

// The function names registered here are the keys that main passes to throughputRatio, so a rename
// must change both places.
BENCHMARK(CachedStateHits)->Repetitions(5)->UseRealTime();
BENCHMARK(DeviceCallPerState)->Repetitions(5)->UseRealTime();

} // namespace device_state_cache_bench

int main(int argc, char** argv) {
    using namespace device_state_cache_bench;
    benchmark::Initialize(&argc, argv);
    // The backend is picked before the context and display are set up, and both benchmarks need
    // that setup finished.
    port::gpu::SetBackend(port::gpu::Backend::Recording);
    // The log would grow without bound; the device still takes and checks every call.
    port::gpu::recording::GetLog().enabled = false;
    port::window::init(true);
    port::window::Window* window =
        port::window::create("bench", 640, 480, 0, &port::window::defaultProc);
    QVGL::Context* context = QVGL::Context::Construct();
    context->SetWindowedCaps(1);
    if (!context->Init()) return 1;
    QVGL::PCDisplay* display = context->CreateDisplay();
    display->SetDisplaySize(640.0f, 480.0f);
    display->SetHostWindow(window);
    display->SetDisplayMode(3);
    // Size, window and mode are set before Create. Success is 0 here, whereas Init above reports
    // it as true.
    if (display->Create() != 0) return 1;

    median_reporter::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double ratio = 0.0;
    // The first name's rate is divided by the second's: 300 against 100 million states a second
    // prints 3.00x. Without a ratio, nothing is printed.
    if (reporter.throughputRatio("CachedStateHits", "DeviceCallPerState", &ratio))
        std::printf("state changes filtered by the cache: %.2fx the rate of a device call each\n",
                    ratio);
    // The context goes before the window its display was given.
    context->Shutdown();
    port::window::destroy(window);
    benchmark::Shutdown();
    return 0;
}
