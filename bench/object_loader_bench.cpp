// Loading the default render-method object "qvglrm.o" (copied into its cage image, opened,
// resolved, relocated and its render methods prepared on the recording device), per load in
// microseconds, against a plain memcpy of the same bytes in the same run. Unloading between
// runs is not timed.
#include "bench/median_reporter.h"
#include "gfx/core/cage.h"
#include "gfx/device/display.h"
#include "gfx/object/dynamic_loader.h"
#include "gfx/render/render_layer.h"
#include "port/gpu/gpu_device.h"
#include "port/gpu/recording_device.h"
#include "port/window/window.h"
#include "tools/lib/render_object_writer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace object_loader_bench {

std::vector<uint8_t> gFile;
uint8_t* gImage = nullptr;

void Load(benchmark::State& state) {
    QVGL::DynamicLoader* loader = QVGL::DynamicLoader::Create();
    for (auto _ : state) {
        std::memcpy(gImage, gFile.data(), gFile.size());
        if (!loader->Load(gImage, uint32_t(gFile.size()), nullptr))
            state.SkipWithError("load failed");
        state.PauseTiming();
        loader->Unload();
        port::gpu::recording::GetLog().clear(); // the recording device logs every call
        state.ResumeTiming();
    }
    QVGL::DynamicLoader::Destroy(loader);
}

void Memcpy(benchmark::State& state) {
    for (auto _ : state) {
        std::memcpy(gImage, gFile.data(), gFile.size());
        benchmark::DoNotOptimize(gImage);
        benchmark::ClobberMemory();
    }
}

// Shared machines vary from run to run: compare medians of several repetitions.
BENCHMARK(Load)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5);
BENCHMARK(Memcpy)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5);

} // namespace object_loader_bench

int main(int argc, char** argv) {
    using namespace object_loader_bench;
    benchmark::Initialize(&argc, argv);
    QVGL::InstallRenderLayer();
    port::gpu::SetBackend(port::gpu::Backend::Recording);
    port::window::init(true);
    port::window::Window* window =
        port::window::create("bench", 640, 480, 0, &port::window::defaultProc);
    QVGL::Context* context = QVGL::Context::Construct();
    context->SetWindowedCaps(1);
    QVGL::PCDisplay* display = context->Init() ? context->CreateDisplay() : nullptr;
    if (!display) {
        std::fprintf(stderr, "no recording device\n");
        return 1;
    }
    display->SetDisplaySize(640.0f, 480.0f);
    display->SetHostWindow(window);
    display->SetDisplayMode(3);
    if (display->Create() != 0) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    gFile = Tools::buildRenderMethodObject();
    gImage = static_cast<uint8_t*>(CAGE_alloc(gFile.size()));
    std::printf("qvglrm.o: %zu bytes\n", gFile.size());
    median_reporter::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double load = 0, copy = 0;
    if (reporter.medianTime("Load", &load) && reporter.medianTime("Memcpy", &copy))
        std::printf("load and link: %.1f us; memcpy of the same bytes: %.2f us; load / memcpy "
                    "%.0f\n",
                    load, copy, load / copy);
    benchmark::Shutdown();
    CAGE_free(gImage);
    context->Shutdown();
    port::window::destroy(window);
    port::window::shutdown();
    return 0;
}
