// A frame of 2,000 draws with 40 state changes on the OpenGL device through EGL (Mesa llvmpipe,
// no display), against a plain OpenGL loop making the same draws with the same state changes in
// the most direct OpenGL (a uniform for the texture factor and the world matrix, one of four ready
// programs for the colour operation and the fog, the blend switched on and off). Both sides start
// from the same states and draw the same picture, which is checked before the timing. Each frame
// is finished before the next; the two kinds take turns; prints the median draws per
// processor-second of both (all the process's threads) and their ratio.
#include "port/gpu/gpu_device.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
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

// The state changes of a frame, one every 50 draws: the texture factor (a uniform), the colour
// operation (a program), the world matrix, the blend and the fog (a program) in turn. Both sides
// make these, each in its own way.
std::vector<PlainStateChange> gChanges;
PlainDrawState gPlainState; // the plain loop's states, carried from frame to frame as the device's

void makeChanges() {
    for (uint32_t i = 0; i < kChanges; ++i) {
        PlainStateChange c;
        c.beforeDraw = i * (kDraws / kChanges);
        const uint32_t on = (i / 5) % 2;
        switch (i % 5) {
        case 0:
            c.kind = PlainStateChange::kTextureFactor;
            c.value = 0xFF000000u | (i * 0x010203u);
            break;
        case 1:
            c.kind = PlainStateChange::kColourOp;
            c.value = on ? TOP_MODULATE : TOP_ADD;
            break;
        case 2: {
            c.kind = PlainStateChange::kWorld;
            const float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, float(i % 3) * 0.01f,
                                     0, 0, 1};
            std::memcpy(c.world, world, sizeof world);
            break;
        }
        case 3:
            c.kind = PlainStateChange::kBlend;
            c.value = on;
            break;
        default:
            c.kind = PlainStateChange::kFog;
            c.value = on;
            break;
        }
        gChanges.push_back(c);
    }
}

void deviceChange(const PlainStateChange& c) {
    switch (c.kind) {
    case PlainStateChange::kTextureFactor:
        gDevice->SetRenderState(RS_TEXTUREFACTOR, c.value);
        break;
    case PlainStateChange::kColourOp:
        gDevice->SetTextureStageState(0, TSS_COLOROP, c.value);
        break;
    case PlainStateChange::kWorld:
        gDevice->SetTransform(TS_WORLD, c.world);
        break;
    case PlainStateChange::kBlend:
        gDevice->SetRenderState(RS_ALPHABLENDENABLE, c.value);
        break;
    case PlainStateChange::kFog:
        gDevice->SetRenderState(RS_FOGENABLE, c.value);
        break;
    }
}

// Both sides start from these states: the plain loop's defaults.
void deviceStates() {
    const PlainDrawState start;
    gDevice->SetRenderState(RS_LIGHTING, 0);
    gDevice->SetRenderState(RS_CULLMODE, CULL_NONE);
    gDevice->SetRenderState(RS_FOGTABLEMODE, FOG_LINEAR);
    const float fogStart = 0.0f, fogEnd = 1.0f;
    uint32_t bits;
    std::memcpy(&bits, &fogStart, 4);
    gDevice->SetRenderState(RS_FOGSTART, bits);
    std::memcpy(&bits, &fogEnd, 4);
    gDevice->SetRenderState(RS_FOGEND, bits);
    gDevice->SetRenderState(RS_TEXTUREFACTOR, start.textureFactor);
    gDevice->SetRenderState(RS_ALPHABLENDENABLE, start.blend);
    gDevice->SetRenderState(RS_FOGENABLE, start.fog);
    gDevice->SetTransform(TS_WORLD, start.world);
    gDevice->SetTextureStageState(0, TSS_COLOROP, start.colourOp);
    gDevice->SetTextureStageState(0, TSS_COLORARG1, TA_TFACTOR);
    gDevice->SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
    gDevice->SetVertexShader(FVF_XYZ | FVF_DIFFUSE);
    gDevice->SetStreamSource(0, gBuffer, sizeof(Vertex));
}

void deviceFrame() {
    gDevice->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    size_t next = 0;
    for (uint32_t d = 0; d < kDraws; ++d) {
        for (; next < gChanges.size() && gChanges[next].beforeDraw <= d; ++next)
            deviceChange(gChanges[next]);
        gDevice->DrawPrimitive(PT_TRIANGLELIST, d * 6, kTrianglesPerDraw);
    }
    Finish(gDevice);
}

void plainFrame() {
    gDevice->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    PlainGlDraws(gDevice, gBuffer, sizeof(Vertex), kTrianglesPerDraw, kDraws, kVertices,
                 &gPlainState, gChanges.data(), uint32_t(gChanges.size()));
    Finish(gDevice);
}

// Draws one frame of each kind from the same states and compares the pictures: the pixels that
// differ by more than rounding (a channel off by more than 2) must be under one in a thousand.
bool samePicture() {
    std::vector<uint32_t> device(size_t(kSize) * kSize), plain(device.size());
    deviceFrame();
    if (!ReadPixels(gDevice, device.data(), kSize, kSize)) return false;
    plainFrame();
    if (!ReadPixels(gDevice, plain.data(), kSize, kSize)) return false;
    size_t differing = 0, lit = 0;
    for (size_t i = 0; i < device.size(); ++i) {
        if ((device[i] & 0xFFFFFFu) != 0) ++lit;
        for (int shift = 0; shift < 24; shift += 8) {
            const int a = int(device[i] >> shift & 0xFF), b = int(plain[i] >> shift & 0xFF);
            if (std::abs(a - b) > 2) {
                ++differing;
                break;
            }
        }
    }
    std::printf("pictures of the two kinds: %zu of %zu pixels differ (%zu drawn)\n", differing,
                device.size(), lit);
    return lit > device.size() / 10 && differing * 1000 < device.size();
}

// The frames of the two kinds take turns, so that both meet the same load of a shared machine;
// the medians of each kind are compared. Each frame is timed by the processor time of the whole
// process (the rasteriser draws on threads of its own), which a loaded machine does not stretch
// as it stretches real time.
std::vector<double> gDeviceSeconds, gPlainSeconds;

double processSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double timed(void (*frame)()) {
    const double start = processSeconds();
    frame();
    return processSeconds() - start;
}

void AlternatingFrames(benchmark::State& state) {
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
    makeChanges();
    deviceStates();
    // The first frames of each kind build their programs, outside the timing.
    if (!samePicture()) {
        std::printf("the device and the plain loop do not draw the same picture: no comparison\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    const double device = median(gDeviceSeconds), plain = median(gPlainSeconds);
    if (device > 0 && plain > 0)
        std::printf("%u draws a frame, %u state changes on both sides: the device %.0f draws per "
                    "CPU-second, a plain OpenGL loop %.0f; ratio %.2f (goal: at least 0.5)\n",
                    kDraws, kChanges, kDraws / device, kDraws / plain, plain / device);
    gBuffer->Release();
    gDevice->Release();
    gD3d->Release();
    benchmark::Shutdown();
    return 0;
}
