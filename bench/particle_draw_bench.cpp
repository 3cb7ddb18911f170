// Drawing 10,000 particles a frame on the OpenGL device through EGL (Mesa llvmpipe, no display):
// the expiry update, the quads built on the processor and drawn through the "Particle" render
// method in batches of 2730, and the finished frame read back, in microseconds of processor time
// a frame over all the process's threads (the rasteriser's too). Beside it a plain frame (clear,
// present and read-back only) run in the same process; prints both medians, their difference and
// their ratio.
#include "bench/median_reporter.h"
#include "bench/offscreen_frame.h"
#include "gfx/device/device_layer.h"
#include "gfx/device/tests/offscreen_context.h"
#include "gfx/device/viewport.h"
#include "gfx/particle/particle_system.h"
#include "gfx/render/render_layer.h"
#include "tools/lib/fsh_writer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace particle_draw_bench {

constexpr uint32_t kWidth = 640, kHeight = 480;
constexpr int kParticles = 10000;

QVGL::PCDisplay* gDisplay = nullptr;
QVGL::ViewPort* gViewport = nullptr;
QVGL::ParticleSystem gSystem;

float unit(uint32_t* seed) {
    *seed = *seed * 1664525u + 1013904223u;
    return float(*seed >> 8) / float(1u << 24);
}

void spawnAll() {
    uint32_t seed = 7;
    for (int i = 0; i < kParticles; ++i) {
        // Lifetimes far beyond the run: every frame draws all of them.
        const int32_t slot = gSystem.Spawn(1000.0f + unit(&seed));
        QVGL::Particle& p = gSystem.extension.particles[slot];
        p.x = unit(&seed) * 10.0f - 5.0f;
        p.y = unit(&seed) * 8.0f - 4.0f;
        p.z = -5.0f - unit(&seed) * 15.0f;
        p.angle = unit(&seed) * 256.0f;
        p.u = p.v = 0.0f;
        p.size = 1.0f;
        p.startSize = 0.05f;
        p.sizeChange = 0.05f;
        p.startColour = 0xFFFFC040u;
        p.endColour = 0x00FF2000u;
    }
}

std::vector<uint32_t> gPixels;
void clearTarget() {
    offscreen_frame::clearTarget();
}
void finishFrame() {
    offscreen_frame::finishFrame(gDisplay, &gPixels, kWidth, kHeight);
}

void ParticleFrame(benchmark::State& state) {
    for (auto _ : state) {
        gViewport->Begin();
        clearTarget();
        gSystem.extension.step = 1.0f / 60.0f;
        gSystem.extension.now += 1.0f / 60.0f;
        benchmark::DoNotOptimize(gSystem.extension.Update(&gSystem));
        gSystem.extension.Draw(&gSystem);
        gViewport->End();
        finishFrame();
    }
    state.counters["particles"] = gSystem.extension.liveCount;
}

void PlainFrame(benchmark::State& state) {
    for (auto _ : state)
        offscreen_frame::plainFrame(gDisplay, gViewport, &gPixels, kWidth, kHeight);
}

BENCHMARK(ParticleFrame)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Repetitions(5);
BENCHMARK(PlainFrame)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Repetitions(5);

} // namespace particle_draw_bench

int main(int argc, char** argv) {
    using namespace particle_draw_bench;
    benchmark::Initialize(&argc, argv);
    Tools::ShapeHeapScope heap;
    QVGL::InstallRenderLayer();
    gfx_test::OffscreenContext offscreen;
    int32_t created = -1;
    if (!offscreen.Open(kWidth, kHeight, &created) || created != 0) {
        std::printf("no OpenGL 3.3 display through EGL on this machine\n");
        return 1;
    }
    gDisplay = offscreen.display;
    gViewport = gDisplay->CreateViewPort();
    gViewport->SetViewport(0.0f, 0.0f, float(kWidth), float(kHeight), 0.0f, 1.0f);
    gViewport->SetPerspective(60.0f, float(kWidth) / float(kHeight), 0.5f, 100.0f);
    if (!gSystem.Init(0) || !gSystem.InitPool(kParticles)) {
        std::printf("the particle system could not be made\n");
        return 1;
    }
    spawnAll();
    median_reporter::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double particles = 0, plain = 0;
    if (reporter.medianSeconds("ParticleFrame", &particles) &&
        reporter.medianSeconds("PlainFrame", &plain))
        std::printf(
            "%d particles a frame on EGL: %.0f us of CPU a frame; a plain frame %.0f us; the "
            "particles add %.0f us (%.1f times the plain frame)\n",
            kParticles, particles * 1e6, plain * 1e6, (particles - plain) * 1e6, particles / plain);
    gSystem.Release();
    gDisplay->DestroyViewPort(gViewport);
    offscreen.Close();
    benchmark::Shutdown();
    return 0;
}
