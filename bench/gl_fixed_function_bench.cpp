// A frame of 2,000 draws with 40 state changes on the OpenGL device through EGL (Mesa llvmpipe,
// no display), against a plain OpenGL loop drawing the same buffer with one fixed program and no
// state changes. Each frame is finished before the next; the two kinds take turns; prints the
// median draws per second of both and their ratio.
#include "port/gpu/gpu_device.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace gl_fixed_function_bench {

using namespace port::gpu;

constexpr uint32_t kSize = 256;
constexpr uint32_t kDraws = 2000, kChanges = 40, kTrianglesPerDraw = 2;
constexpr uint32_t kVertices = kDraws * kTrianglesPerDraw * 3;

struct Vertex {
    float x, y, z;
    uint32_t colour;
};

Direct3D* gD3d = nullptr;
Device* gDevice = nullptr;
VertexBuffer* gBuffer = nullptr;

// Small quads scattered over the target, two triangles a draw.
bool makeBuffer() {
    if (gDevice->CreateVertexBuffer(kVertices * sizeof(Vertex), USAGE_WRITEONLY,
                                    FVF_XYZ | FVF_DIFFUSE, POOL_MANAGED, &gBuffer) != D3D_OK)
        return false;
    uint8_t* data = nullptr;
    gBuffer->Lock(0, 0, &data, 0);
    auto* v = reinterpret_cast<Vertex*>(data);
    uint32_t seed = 11;
    for (uint32_t d = 0; d < kDraws; ++d) {
        seed = seed * 1664525u + 1013904223u;
        const float x = float(seed >> 8) / float(1u << 24) * 1.8f - 0.9f;
        seed = seed * 1664525u + 1013904223u;
        const float y = float(seed >> 8) / float(1u << 24) * 1.8f - 0.9f;
        const float s = 0.05f;
        const uint32_t colour = 0xFF000000u | (seed & 0xFFFFFFu);
        const Vertex quad[6] = {{x, y, 0.5f, colour},         {x + s, y, 0.5f, colour},
                                {x, y + s, 0.5f, colour},     {x + s, y, 0.5f, colour},
                                {x + s, y + s, 0.5f, colour}, {x, y + s, 0.5f, colour}};
        std::memcpy(v + d * 6, quad, sizeof quad);
    }
    gBuffer->Unlock();
    return true;
}

// The state changes of a frame: a uniform, a program, a matrix, a blend and fog in turn.
void change(uint32_t i) {
    switch (i % 5) {
    case 0:
        gDevice->SetRenderState(RS_TEXTUREFACTOR, 0xFF000000u | (i * 0x010203u));
        break;
    case 1:
        gDevice->SetTextureStageState(0, TSS_COLOROP, (i / 5) % 2 ? TOP_MODULATE : TOP_ADD);
        break;
    case 2: {
        const float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, float(i % 3) * 0.01f, 0, 0, 1};
        gDevice->SetTransform(TS_WORLD, world);
        break;
    }
    case 3:
        gDevice->SetRenderState(RS_ALPHABLENDENABLE, (i / 5) % 2);
        break;
    default:
        gDevice->SetRenderState(RS_FOGENABLE, (i / 5) % 2);
        break;
    }
}

void deviceStates() {
    gDevice->SetRenderState(RS_LIGHTING, 0);
    gDevice->SetRenderState(RS_CULLMODE, CULL_NONE);
    gDevice->SetRenderState(RS_FOGTABLEMODE, FOG_LINEAR);
    gDevice->SetTextureStageState(0, TSS_COLORARG1, TA_TFACTOR);
    gDevice->SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
    gDevice->SetVertexShader(FVF_XYZ | FVF_DIFFUSE);
    gDevice->SetStreamSource(0, gBuffer, sizeof(Vertex));
}

void deviceFrame() {
    gDevice->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    for (uint32_t d = 0; d < kDraws; ++d) {
        if (d % (kDraws / kChanges) == 0) change(d / (kDraws / kChanges));
        gDevice->DrawPrimitive(PT_TRIANGLELIST, d * 6, kTrianglesPerDraw);
    }
    // The plain loop starts from the same render states: no blending, no fog.
    change(kChanges + 8);
    change(kChanges + 9);
    Finish(gDevice);
}

void plainFrame() {
    gDevice->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    PlainGlDraws(gDevice, gBuffer, sizeof(Vertex), kTrianglesPerDraw, kDraws, kVertices);
    Finish(gDevice);
}

// The frames of the two kinds take turns, so that both meet the same load of a shared machine;
// the medians of each kind are compared.
std::vector<double> gDeviceSeconds, gPlainSeconds;

double timed(void (*frame)()) {
    const auto start = std::chrono::steady_clock::now();
    frame();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void AlternatingFrames(benchmark::State& state) {
    deviceStates();
    deviceFrame(); // the programs of the frame are built here, outside the timing
    for (auto _ : state) {
        gDeviceSeconds.push_back(timed(deviceFrame));
        gPlainSeconds.push_back(timed(plainFrame));
    }
    state.counters["draws/s"] =
        benchmark::Counter(double(kDraws) * 2, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(AlternatingFrames)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(3.0);

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

} // namespace gl_fixed_function_bench

int main(int argc, char** argv) {
    using namespace gl_fixed_function_bench;
    benchmark::Initialize(&argc, argv);
    SetBackend(Backend::OpenGL);
    gD3d = Create(220);
    PresentParameters p{};
    p.BackBufferWidth = p.BackBufferHeight = kSize;
    p.BackBufferFormat = FMT_X8R8G8B8;
    p.BackBufferCount = 1;
    p.Windowed = 1;
    p.EnableAutoDepthStencil = 1;
    p.AutoDepthStencilFormat = FMT_D24S8;
    if (!gD3d ||
        gD3d->CreateDevice(0, DEVTYPE_HAL, nullptr, CREATE_HARDWARE_VERTEXPROCESSING, &p,
                           &gDevice) != D3D_OK ||
        !makeBuffer()) {
        std::printf("no OpenGL 3.3 device through EGL on this machine\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    const double device = median(gDeviceSeconds), plain = median(gPlainSeconds);
    if (device > 0 && plain > 0)
        std::printf("%u draws a frame, %u state changes: the device %.0f draws/s, a plain OpenGL "
                    "loop %.0f draws/s; ratio %.2f (goal: at least 0.5)\n",
                    kDraws, kChanges, kDraws / device, kDraws / plain, plain / device);
    gBuffer->Release();
    gDevice->Release();
    gD3d->Release();
    benchmark::Shutdown();
    return 0;
}
