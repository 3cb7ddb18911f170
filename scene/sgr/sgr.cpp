/*
 * Runs the renderer's start-up, frames, camera and viewports, and holds the settings block they
 * share. SGR_init builds the context, the display and the viewports, then registers memory blocks
 * by name; SGR_shutdown undoes this and also clears up after a failed start. Between
 * SGR_beginFrame and SGR_endFrame the main viewport is active, and choosing another one or
 * changing its rectangle or projection closes and reopens it. Projection changes go into the
 * settings first and are then pushed to the main viewport. The settings get their defaults during
 * static initialisation, before SGR_init can read them.
 */
#include "scene/sgr/sgr.h"

#include "scene/sgr/sgr_objects.h"

#include "anim/pose/animation_manager.h"
#include "gfx/core/cage.h"
#include "gfx/device/device_caps.h"
#include "gfx/device/device_layer.h"
#include "gfx/device/display.h"
#include "gfx/device/error_report.h"
#include "gfx/device/symbol_pool.h"
#include "gfx/device/viewport.h"
#include "platform/maths.h"
#include "port/gpu/gpu_device.h"
#include "port/gpu/gpu_types.h"
#include "port/os/clock.h"
#include "port/os/cpu.h"
#include "scene/system/asan_poison.h"
#include "scene/system/immediate_batch.h"
#include "scene/system/draw_arrays.h"
#include "scene/system/texture_pages.h"
#include "scene/system/sgsm_system.h"
#include "scene/transitions/screen_grab.h"
#include "system/settings_database.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <cstdarg>
#include <cstdio>
#include <initializer_list>

namespace sgr_detail {

constexpr float kPi = 3.14159265358979f;
constexpr int kViewports = 3;
constexpr uint32_t kSafeFrameColour = 0xFFFF00FFu;

// The blocks render methods import by name, kept in the pointer cage so that their addresses
// fit the 32-bit words of loaded objects.
struct CageBlocks {
    SGRSettings settings;
    float envmapColour[4];
    float shadowColour[4];
    float shadowColour2[4];
};

// Built on first use, so the static initialiser that resets the settings can rely on it whatever
// the order of start-up. The block is not moved or freed afterwards, because its addresses are
// handed out as symbols.
CageBlocks& blocks() {
    static CageBlocks* b = [] {
        static CageBlocks fallback; // only when the cage cannot be had at all
        auto* p = static_cast<CageBlocks*>(CAGE_alloc(sizeof(CageBlocks)));
        if (!p) p = &fallback;
        std::memset(static_cast<void*>(p), 0, sizeof(CageBlocks));
        return p;
    }();
    return *b;
}

// Measures the time from one present to the next. It also keeps three clocks (wall, process and
// thread) at the first and the last present, from which the span getters work.
struct FrameTimer {
    uint64_t ticksPerSecond = port::kClockFrequency;
    uint64_t lastCount = 0, previousCount = 0;
    float lastFrameSeconds = 0.0f;
    double totalSeconds = 0.0;
    float fps = 0.0f;
    uint32_t frames = 0;
    uint64_t firstPresent = 0, lastPresent = 0;
    std::clock_t firstCpu = 0, lastCpu = 0;       // the process's processor time at those presents
    uint64_t firstThreadNs = 0, lastThreadNs = 0; // and the presenting (game's) thread's own

    void start() {
        *this = FrameTimer{};
        lastCount = port::clockNowNs();
    }
    void tick() {
        previousCount = lastCount;
        lastCount = port::clockNowNs();
        // A clock that steps back counts as no time; the unsigned difference would otherwise wrap
        // round to a huge value.
        const uint64_t delta = lastCount >= previousCount ? lastCount - previousCount : 0;
        // The rate of the frame before; none before any frame has been timed (no 1 / 0).
        fps = lastFrameSeconds > 0.0f ? 1.0f / lastFrameSeconds : 0.0f;
        // fps was set from the old value just above, so it runs one frame behind: with frames of
        // 0.02 s and then 0.04 s it reads 50 after the second tick and 25 after the third.
        lastFrameSeconds = float(double(delta) / double(ticksPerSecond));
        totalSeconds += lastFrameSeconds;
        const std::clock_t cpu = std::clock();
        const uint64_t threadNs = port::threadCpuNs();
        if (frames++ == 0) {
            firstPresent = lastCount;
            firstCpu = cpu;
            firstThreadNs = threadNs;
        }
        lastPresent = lastCount;
        lastCpu = cpu;
        lastThreadNs = threadNs;
    }
};

// The device side of the renderer, put back to these defaults as a whole by SGR_shutdown. main is
// one of the entries in viewports, and currentIndex equals kViewports, one past the last slot,
// while none is chosen.
struct SgrState {
    QVGL::Context* context = nullptr;
    bool ownsContext = false;
    QVGL::PCDisplay* display = nullptr;
    QVGL::ViewPort* displayViewport = nullptr; // the display's own, for clearing every buffer
    QVGL::ViewPort* viewports[kViewports] = {};
    int viewportCount = 0;
    QVGL::ViewPort* main = nullptr;
    int currentIndex = kViewports;
    uint32_t clearFlags = 7;
    uint8_t frameOpen = 0, initialised = 0, showFps = 0, widescreen = 0, irradianceDisabled = 0;
    Matrix44 viewMatrix{}, projectionMatrix{};
    FrameTimer timer;
    bool safeFrameBound = false;
    bool ownsAnimationBuffers = false;
};
SgrState gState;

void identity(Matrix44* m) {
    MATRIX_identity(m);
}

// End and begin the main viewport around a change made while a frame is open, so that the
// change reaches the device at once.
template <class F> void withMainViewport(F change) {
    QVGL::ViewPort* main = gState.main;
    if (!main) return;
    // Both tests are needed: End and Begin must stay paired, so a viewport that is not active is
    // changed without either.
    const bool reopen = gState.frameOpen && main->IsActive();
    if (reopen) main->End();
    change(main);
    if (reopen) main->Begin();
}

// Mode 1 is the flat 2D projection, any other value perspective. The 2D view matrix is a local
// one, so gState.viewMatrix keeps the camera and is sent again when perspective returns.
void applyProjectionTo(QVGL::ViewPort* viewport) {
    SGRSettings& s = SGR_settings();
    if (s.projectionMode == 1) {
        viewport->SetOrthoProjection(-1000.0f, 1000.0f);
        Matrix44 view;
        identity(&view);
        view.m[3][0] = -0.5f; // pixel centres on whole coordinates
        view.m[3][1] = -0.5f;
        viewport->SetViewMatrix(view);
    } else {
        viewport->SetPerspective(s.fov, SGR_getAspect(), s.nearPlane, s.farPlane);
        viewport->SetViewMatrix(gState.viewMatrix);
    }
}

void applyProjection() {
    withMainViewport(&applyProjectionTo);
}

// Five sizes at 16 bits, then the same five at 32, so entry i + 5 is entry i at the greater depth.
const SGRDisplayModeEntry kModeTable[10] = {
    {0, 0, 640, 480, 16},   {0, 0, 800, 600, 16},  {0, 0, 1024, 768, 16}, {0, 0, 1280, 1024, 16},
    {0, 0, 1600, 1200, 16}, {0, 0, 640, 480, 32},  {0, 0, 800, 600, 32},  {0, 0, 1024, 768, 32},
    {0, 0, 1280, 1024, 32}, {0, 0, 1600, 1200, 32}};

void drawSafeFrame() {
    SettingsDatabase& db = SettingsDatabase::Instance();
    if (!db.IsInitialised()) return;
    // The key is created with 0 only when it is absent, so a stored choice is kept. The flag
    // spares later frames the lookup.
    if (!gState.safeFrameBound) {
        if (!db.Exists("DRAW_SAFE_FRAME")) db.SetInt("DRAW_SAFE_FRAME", 0);
        gState.safeFrameBound = true;
    }
    if (db.GetInt("DRAW_SAFE_FRAME") == 0) return;
    const SGRSettings& s = SGR_settings();
    // The frame lies 20 pixels in from each edge: on a 640 by 480 screen it runs from (20, 20) to
    // (620, 460).
    const float x = 20.0f, y = 20.0f, w = s.width - 40.0f, h = s.height - 40.0f;
    // SGR_set2DMode returns early when the mode is unchanged. Going through 0 makes sure the 2D
    // projection is really sent again.
    SGR_set2DMode(0);
    SGR_set2DMode(1);
    SGSM_setZWrite(0);
    SGSM_setDepthTest(0);
    Matrix44 m;
    identity(&m);
    SGSM_setMatrix(&m);
    SGSM_setTexture(nullptr);
    SGSM_setColour(kSafeFrameColour);
    SGSM_begin(1);
    // The first corner is repeated at the end, so that the pair i and i + 1 also closes the last
    // side.
    const float corners[5][2] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}, {x, y}};
    for (int i = 0; i < 4; ++i) {
        SGSM_vertexXYZW(corners[i][0], corners[i][1], 0.0f, 1.0f);
        SGSM_vertexXYZW(corners[i + 1][0], corners[i + 1][1], 0.0f, 1.0f);
    }
    SGSM_end();
    SGSM_setZWrite(1);
    SGSM_setDepthTest(1);
}

struct Symbol {
    const char* name;
    void* address;
};

void registerSymbols() {
    SGRSettings& s = SGR_settings();
    // A skin buffer that exists already is used as it is. Only one made here is marked, so that
    // shutdown does not free a buffer owned elsewhere.
    if (!Animation::AnimationManager::GetSkinBuffer()) {
        Animation::CreateRenderBuffers();
        gState.ownsAnimationBuffers = true;
    }
    // Addresses are registered, not values, so these blocks must stay where they are for as long
    // as the names are in the pool.
    const Symbol symbols[] = {
        {"SpecularColour", s.specularColour},
        {"SpecularmapColour", s.specularmapColour},
        {"SpecularConstants", s.specularConstants},
        {"DetailConstants", s.detailConstants},
        {"EnvmapColour", blocks().envmapColour},
        {"GlobalAlphaConstants", SGSM_getGlobalAlphaConstants()},
        {"QVGLAnimationBuffer", Animation::AnimationManager::GetSkinBuffer()},
        {"gShadowColour", blocks().shadowColour},
        {"gShadowColour2", blocks().shadowColour2},
        {"gFixedZValue", &s.fixedZ},
    };
    for (const Symbol& symbol : symbols)
        QVGL::SymbolPool::AddSymbol(symbol.name, symbol.address);
}

// The list is longer than the table in registerSymbols, because SGR_init has the fog and
// sub-surface names registered by separate calls. A name added to that table belongs here too.
void removeSymbols() {
    for (const char* name :
         {"SpecularColour", "SpecularmapColour", "SpecularConstants", "DetailConstants",
          "EnvmapColour", "GlobalAlphaConstants", "QVGLAnimationBuffer", "gShadowColour",
          "gShadowColour2", "gFixedZValue", "SGR::Fog::Parameters0", "SGR::Fog::Parameters1",
          "SGR::Fog::Parameters2", "SGR:SubSurf:SubSurfFactor", "SGR:SubSurf:SpecFactor"})
        QVGL::SymbolPool::RemoveSymbol(name);
}

void messageHandler(const char* format, va_list args) {
    char buffer[1024];
    std::vsnprintf(buffer, sizeof buffer, format, args);
}

// Which small-object class holds the block, or -1 when it lies outside the pool.
int classOf(const SGSMSmallObjectPool* pool, const void* block) {
    if (!pool || !pool->block) return -1;
    const auto* p = static_cast<const uint8_t*>(block);
    if (p < pool->block || p >= pool->block + pool->totalSize) return -1;
    const uint32_t offset = uint32_t(p - pool->block);
    int c = 0;
    // Keeps the last class that starts at or before the offset, which relies on the starts rising
    // with the class number. A class without capacity never claims a block.
    for (int i = 0; i < SGSMSmallObjectPool::kClasses; ++i)
        if (pool->classStart[i] <= offset && pool->capacity[i] > 0) c = i;
    return c;
}

} // namespace sgr_detail

using namespace sgr_detail;

// ---- Settings ------------------------------------------------------------------------------

SGRSettings& SGR_settings() {
    return blocks().settings;
}

void SGR_resetSettings() {
    SGRSettings& s = SGR_settings();
    // Zeroing has to come first, as it would wipe anything set before it. The block is refilled in
    // place, so addresses already registered stay valid.
    std::memset(static_cast<void*>(&s), 0, sizeof s);
    SGR_setLightingDefaults();
    s.lodScale = 1.0f;
    s.width = 640.0f;
    s.height = 480.0f;
    s.colourBits = s.displayBits = s.depthBits = 16;
    s.stencilBits = 0;
    const float specular[4] = {0.6f, 0.6f, 0.6f, 20.0f};
    const float specularmap[4] = {0.75f, 0.75f, 0.75f, 10.0f};
    const float constants[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    const float detail[4] = {0.3f, 0.3f, 1.0f, 1.0f};
    std::memcpy(s.specularColour, specular, sizeof specular);
    std::memcpy(s.specularmapColour, specularmap, sizeof specularmap);
    std::memcpy(s.specularConstants, constants, sizeof constants);
    std::memcpy(s.detailConstants, detail, sizeof detail);
    s.nearPlane = 20.0f;
    s.farPlane = 17500.0f;
    s.fov = 22.5f;
    // Holds only until SGR_setProjection works out the focal length from the angle and the screen
    // height.
    s.focalPixels = 1.0f;
    s.projectionMode = 2;
    s.aspect = 4.0f / 3.0f;
    s.irradianceLighting = 1;
    s.videoMemoryMB = 32;
    s.vsyncAllowed = 1;
    s.playerShadowsAllowed = 1;
    std::memcpy(s.displayModes, kModeTable, sizeof kModeTable);
    // The envmap colour lies outside the settings, so the memset above does not reach it. Only its
    // fourth component is set here; the other three keep what they had.
    blocks().envmapColour[3] = 1.0f;
}

namespace {
// Runs the reset during static initialisation. The comma expression only gives the constant a
// value to hold.
[[maybe_unused]] const bool gSettingsReady = (SGR_resetSettings(), true);
}

// ---- Allocation hooks ----------------------------------------------------------------------

void* SGR_qvglAlloc(uint32_t size, const char* name) {
    if (size == 0) return nullptr;
    SGSMSmallObjectPool* pool = SGSM_getSmallObjectPool();
    if (size <= 128 && pool) {
        // Sizes are rounded up to steps of 16 bytes: 20 bytes give c = 1, a 32-byte block, and 128
        // bytes give c = 7, the largest class.
        const int c = int((size + 15) / 16) - 1;
        if (void* block = pool->freeHead[c]) {
            // The link to the next free block sits in this block's own first bytes, so the memory
            // has to be opened before it is read.
            SCENE_unpoison(block, size_t(c + 1) * 16);
            void* next = nullptr;
            std::memcpy(&next, block, sizeof next); // the free list runs through the blocks
            pool->freeHead[c] = next;
            return block;
        }
        // The first blocks are handed out first: those never taken follow the ones given back.
        if (pool->untouched[c] < pool->capacity[c]) {
            // Block n of a class lies n block sizes past the class start: in class 1, with 32-byte
            // blocks, n = 2 is 64 bytes in.
            uint8_t* block =
                pool->block + pool->classStart[c] + pool->untouched[c] * uint32_t(c + 1) * 16;
            ++pool->untouched[c];
            SCENE_unpoison(block, size_t(c + 1) * 16);
            return block;
        }
    }
    // Reached by sizes over 128, when there is no pool, and when the class has run out of blocks.
    return QVGL::DefaultAlloc(size, name);
}

void SGR_qvglFree(void* block, uint32_t size) {
    if (!block) return;
    SGSMSmallObjectPool* pool = SGSM_getSmallObjectPool();
    // The address decides where the block goes back to, not the size. A small block may have come
    // from DefaultAlloc because its class was full.
    const int c = classOf(pool, block);
    if (c < 0) {
        QVGL::DefaultFree(block, size);
        return;
    }
    // Room for the link is opened first, since the block may not be writable under the checker,
    // and the whole block is closed once the link is stored. The block becomes the new head, so
    // the last one freed is the first reused.
    SCENE_unpoison(block, sizeof(void*));
    std::memcpy(block, &pool->freeHead[c], sizeof(void*));
    pool->freeHead[c] = block;
    SCENE_poison(block, size_t(c + 1) * 16);
}

// ---- Start-up and end ----------------------------------------------------------------------

bool SGR_init() {
    if (gState.initialised) return true;
    SGRSettings& s = SGR_settings();
    gState.clearFlags = 7;
    QVGL::SetErrorHandler(&messageHandler);
    // The hooks go in before the context is made, so that what the library allocates while
    // building it already comes through them.
    QVGL::SetAllocFunction(&SGR_qvglAlloc);
    QVGL::SetFreeFunction(&SGR_qvglFree);

    gState.context = QVGL::Context::Get();
    // A context that was there before is borrowed: it is neither configured here nor shut down at
    // the end.
    gState.ownsContext = gState.context == nullptr;
    if (!gState.context) {
        gState.context = QVGL::Context::Construct();
        if (!gState.context) {
            SGR_shutdown();
            return false;
        }
        gState.context->SetVertexBufferBudget(10000);
        gState.context->SetIndexBufferBudget(1000);
        gState.context->SetWindowedCaps(s.windowedRequested);
        if (!gState.context->Init()) {
            SGR_shutdown();
            return false;
        }
    }
    if (s.windowedRequested) s.windowedMode = 1;
    if (!QVGL::PC::GetCurrentCaps() || !SGSM_probeDeviceCaps()) {
        SGR_shutdown();
        return false;
    }
    gState.display = gState.context->CreateDisplay();
    if (!gState.display) {
        SGR_shutdown();
        return false;
    }
    gState.display->SetWindowName("Pitchside");
    SGSM_setSwapEffect(0);
    SGSM_applyDisplaySettings();
    gState.display->SetDisplaySize(s.width, s.height);
    gState.display->SetColourBits(uint32_t(s.colourBits));
    gState.display->SetDepthBits(uint32_t(s.depthBits));
    gState.displayViewport = gState.display->CreateViewPort();
    if (gState.display->Create() != 0 || !gState.displayViewport) {
        SGR_shutdown();
        return false;
    }
    SGR_resetDisplay();
    // Bytes to megabytes: 67108864 >> 20 is 64.
    s.videoMemoryMB = int32_t(SGSM_getVideoMemory() >> 20);

    gState.main = nullptr;
    gState.currentIndex = kViewports;
    gState.viewportCount = 0;
    for (int i = 0; i < kViewports; ++i)
        SGR_createViewport();
    // Has to come before applyProjection below, which does nothing while there is no main
    // viewport.
    SGR_selectViewport(0);

    registerSymbols();
    SGSM_registerFogSymbols();
    SGSM_registerSubSurfaceSymbols();
    if (!SGSM_initImmediateBatch()) {
        SGR_shutdown();
        return false;
    }
    applyProjection();
    gState.timer.start();
    // Set last, because SGR_beginFrame refuses to open a frame until it is 1.
    gState.initialised = 1;
    return true;
}

uint8_t SGR_isInitialised() {
    return gState.initialised;
}

void SGR_purgeObjects() {
    SGR_purgeSceneObjects();
    SGSM_freeAllTexturePages();
    SGSM_destroyAllDrawArrays();
    SGSM_releaseShapeTextureCache();
}

float* SGR_envmapColourBlock() {
    return blocks().envmapColour;
}

float* SGR_shadowColourBlock(int second) {
    return second ? blocks().shadowColour2 : blocks().shadowColour;
}

// Also called after a start that stopped half-way, so the display and the context are tested
// before use. Names are withdrawn before the skin buffer behind one of them is freed, and the
// display is destroyed before its context is shut down.
void SGR_shutdown() {
    if (gState.frameOpen && gState.main) gState.main->End();
    gState.frameOpen = 0;
    SGR_purgeObjects();
    SGSM_releaseImmediateBatch();
    SGSM_destroyTexturePool();
    removeSymbols();
    if (gState.ownsAnimationBuffers) Animation::FreeRenderBuffers();
    if (gState.context && gState.display) gState.context->DestroyDisplay(gState.display);
    if (gState.context && gState.ownsContext) gState.context->Shutdown();
    // The memory hooks stay: blocks the library still holds go back to the pool they came from.
    QVGL::SetErrorHandler(nullptr);
    // Clears initialised and all device pointers together, so that SGR_init can run again. The
    // settings live in another block and keep their values.
    gState = SgrState{};
}

// ---- Frame ---------------------------------------------------------------------------------

void SGR_beginFrame(int clear) {
    // Frames do not nest: a second begin before SGR_endFrame is ignored.
    if (!gState.initialised || gState.frameOpen || !gState.main) return;
    gState.main->Begin();
    // Taken before the clear, which would wipe what the target still holds.
    SGSM_takePendingScreenGrab();
    if (clear) gState.main->Clear(gState.clearFlags);
    SGSM_reapplySubSurface();
    gState.frameOpen = 1;
}

void SGR_endFrame() {
    if (!gState.frameOpen) return;
    // Drawn while the viewport is still active and ahead of the grab, so the guide lines become
    // part of a grabbed picture.
    drawSafeFrame();
    SGSM_takePendingScreenGrab();
    gState.main->End();
    gState.display->Present();
    // Ticked after Present, so any time spent waiting there counts towards this frame.
    gState.timer.tick();
    gState.frameOpen = 0;
}

void SGR_handOnQueuedDrawing() {
    if (port::gpu::Device* device = QVGL::Device::Get()) port::gpu::Flush(device);
}

void SGR_clearDepth() {
    if (!gState.main) return;
    // Bit 4 is added to 2 only when the display has stencil bits.
    gState.main->Clear(SGR_settings().stencilBits >= 1 ? 6u : 2u);
}

void SGR_setClearColour(float r, float g, float b) {
    if (!gState.main) return;
    // Clamps to the range 0 to 1 and rounds to the nearest step: 0.5 gives 128, so the colour (1,
    // 0.5, 0) packs to 0xFFFF8000.
    const auto byte = [](float v) {
        v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
        return uint32_t(v * 255.0f + 0.5f);
    };
    gState.main->SetClearColour(0xFF000000u | byte(r) << 16 | byte(g) << 8 | byte(b));
}

void SGR_setShowFps(int on) {
    gState.showFps = on ? 1 : 0;
}
float SGR_getFps() {
    return gState.timer.fps;
}
uint32_t SGR_getFramesPresented() {
    return gState.timer.frames;
}
// Runs from the first present to the last, so N frames span N - 1 intervals: 101 frames over 2
// seconds make 50 a second. It is 0 until a second frame has been presented.
double SGR_getPresentSpanSeconds() {
    const FrameTimer& t = gState.timer;
    return double(t.lastPresent - t.firstPresent) / double(t.ticksPerSecond);
}
// Counts the work of all the process's threads, so it can come out longer than the wall-clock
// span.
double SGR_getPresentSpanProcessorSeconds() {
    const FrameTimer& t = gState.timer;
    return double(t.lastCpu - t.firstCpu) / double(CLOCKS_PER_SEC);
}
double SGR_getPresentSpanThreadSeconds() {
    const FrameTimer& t = gState.timer;
    return double(t.lastThreadNs - t.firstThreadNs) / 1e9;
}

// ---- Projection and view -------------------------------------------------------------------

void SGR_setProjection(float fov, float nearPlane, float farPlane) {
    SGRSettings& s = SGR_settings();
    s.nearPlane = nearPlane;
    s.farPlane = farPlane;
    // Setting a projection also leaves 2D mode.
    s.projectionMode = 2;
    // fov is the horizontal angle in degrees. Widescreen widens it so that the height of the view
    // stays the same: 22.5 becomes about 29.7, and half its tangent divided by 16/9 equals the old
    // one divided by 4/3.
    if (gState.widescreen)
        fov = 2.0f * std::atan(std::tan(fov * kPi / 360.0f) * (4.0f / 3.0f)) * 180.0f / kPi;
    s.fov = fov;
    const float a = SGR_getAspect();
    const float t = std::tan(fov * kPi / 360.0f) / a;
    const float h = t * nearPlane;
    const float w = 2.0f * a * h;
    // This copy is for SGR_getProjectionMatrix; the viewport builds its own through
    // SetPerspective. With row vectors w becomes -z, so the view looks along -z, and the near and
    // far planes land at depths -1 and 1.
    Matrix44& p = gState.projectionMatrix;
    std::memset(&p, 0, sizeof p);
    p.m[0][0] = 2.0f * nearPlane / w;
    p.m[1][1] = 2.0f * nearPlane / (2.0f * h);
    p.m[2][2] = -(farPlane + nearPlane) / (farPlane - nearPlane);
    p.m[2][3] = -1.0f;
    p.m[3][2] = -2.0f * nearPlane * farPlane / (farPlane - nearPlane);
    // Turns size over distance into pixels. At 4:3 with fov 22.5 and height 480, t is about 0.149
    // and the result about 1609.
    s.focalPixels = s.height / (2.0f * t);
    applyProjection();
}

void SGR_refreshProjection() {
    applyProjection();
}

void SGR_set2DMode(int on) {
    // Only the mode number changes. The fov and the planes stay in the settings, so switching 2D
    // off brings the same perspective back.
    const int32_t mode = on ? 1 : 2;
    if (SGR_settings().projectionMode == mode) return;
    SGR_settings().projectionMode = mode;
    applyProjection();
}

// Stores the shape and pushes nothing. The angle is widened only when SGR_setProjection next runs,
// so this call belongs before it.
void SGR_setWidescreen(int on) {
    gState.widescreen = on ? 1 : 0;
    SGR_settings().aspect = on ? 16.0f / 9.0f : 4.0f / 3.0f;
}
uint8_t SGR_isWidescreen() {
    return gState.widescreen;
}

// Viewport 0 takes the picture shape from the settings, while the others take it from their own
// rectangle. In widescreen that is corrected for the screen: a full 640 by 480 rectangle gives 4/3
// times 4/3, which is 16/9.
float SGR_getAspect() {
    if (gState.currentIndex == 0 || !gState.main) return SGR_settings().aspect;
    float w = 0.0f, h = 0.0f;
    gState.main->GetViewport(nullptr, nullptr, &w, &h, nullptr, nullptr);
    // A viewport reaching beyond the screen is drawn clipped to it, and its picture keeps the
    // shape of the whole rectangle asked for (the clipped part's shape would stretch it).
    w *= gState.main->ScaleX();
    h *= gState.main->ScaleY();
    // Written as a negation so that a not-a-number height is turned away along with zero.
    if (!(h > 0.0f)) return SGR_settings().aspect;
    // A widescreen picture is shown 16:9 whatever the screen's own shape: a 4:3 screen's pixels
    // are stretched 4/3 wide by the display, a 16:9 window's are square.
    if (!gState.widescreen) return w / h;
    const SGRSettings& s = SGR_settings();
    const float stretch =
        s.width > 0.0f && s.height > 0.0f ? (16.0f / 9.0f) / (s.width / s.height) : 4.0f / 3.0f;
    return w / h * stretch;
}

// The copy is kept because applyProjectionTo sends it again whenever the perspective is set up,
// also to a viewport chosen later.
void SGR_setViewMatrix(const Matrix44* matrix) {
    if (!matrix) return;
    gState.viewMatrix = *matrix;
    if (gState.main) gState.main->SetViewMatrix(*matrix);
}
void SGR_getViewMatrix(Matrix44* out) {
    if (out) *out = gState.viewMatrix;
}
void SGR_getProjectionMatrix(Matrix44* out) {
    if (out) *out = gState.projectionMatrix;
}
void SGR_getProjection(float* fov, float* nearPlane, float* farPlane) {
    const SGRSettings& s = SGR_settings();
    if (fov) *fov = s.fov;
    if (nearPlane) *nearPlane = s.nearPlane;
    if (farPlane) *farPlane = s.farPlane;
}
// Changes the stored copies only; no viewport is told here.
void SGR_resetViewMatrices() {
    identity(&gState.viewMatrix);
    identity(&gState.projectionMatrix);
}
float SGR_getLodScale() {
    return SGR_settings().lodScale;
}
void SGR_setLodScale(float value) {
    SGR_settings().lodScale = value;
}
float SGR_getScreenWidth() {
    return SGR_settings().width;
}
float SGR_getScreenHeight() {
    return SGR_settings().height;
}
int32_t SGR_getDepthBits() {
    return SGR_settings().depthBits;
}
int32_t SGR_getStencilBits() {
    return SGR_settings().stencilBits;
}

// ---- Viewports and display -----------------------------------------------------------------

int SGR_createViewport() {
    // Returns the new index, or -1 without a display, with all slots taken or when creation fails.
    // Slots are filled in order and not given back before shutdown, so every index below
    // viewportCount is valid.
    if (!gState.display || gState.viewportCount >= kViewports) return -1;
    QVGL::ViewPort* v = gState.display->CreateViewPort();
    if (!v) return -1;
    const SGRSettings& s = SGR_settings();
    v->SetViewport(0.0f, 0.0f, s.width, s.height, 0.0f, 1.0f);
    v->SetClearColour(0xFF000000u);
    gState.viewports[gState.viewportCount] = v;
    return gState.viewportCount++;
}

// An index out of range leaves the choice as it was. The projection is not sent here, so the
// chosen viewport keeps its own until applyProjection next runs.
void SGR_selectViewport(int index) {
    if (index < 0 || index >= gState.viewportCount) return;
    const bool open = gState.frameOpen && gState.main && gState.main->IsActive();
    if (open) gState.main->End();
    gState.main = gState.viewports[index];
    gState.currentIndex = index;
    if (open) gState.main->Begin();
}

// Size comes before position here, the other way round from SGR_getViewportRect.
void SGR_setViewportRect(int index, float width, float height, float x, float y) {
    if (index < 0 || index >= gState.viewportCount) return;
    QVGL::ViewPort* v = gState.viewports[index];
    const bool open = gState.frameOpen && v == gState.main && v->IsActive();
    if (open) v->End();
    v->SetViewport(x, y, width, height, 0.0f, 1.0f);
    // A new rectangle can change what SGR_getAspect returns, so the projection is worked out
    // again, after SetViewport and while the viewport is closed.
    if (v == gState.main) applyProjectionTo(v);
    if (open) v->Begin();
}

void SGR_getViewportRect(int index, float* x, float* y, float* width, float* height) {
    if (index < 0 || index >= gState.viewportCount) return;
    gState.viewports[index]->GetViewport(x, y, width, height, nullptr, nullptr);
}

int SGR_getViewportIndex() {
    return gState.currentIndex;
}

QVGL::ViewPort* SGR_getViewport(int index) {
    return index >= 0 && index < gState.viewportCount ? gState.viewports[index] : nullptr;
}

void SGR_resetViewports() {
    const SGRSettings& s = SGR_settings();
    for (int i = 0; i < gState.viewportCount; ++i)
        SGR_setViewportRect(i, s.width, s.height, 0.0f, 0.0f);
}

void SGR_setDisplayMode(int width, int height, int colourBits, int displayBits, int depthBits,
                        int windowedMode) {
    SGRSettings& s = SGR_settings();
    // The same mode asked for again costs nothing; otherwise the display would be rebuilt and
    // shown black.
    if (s.width == float(width) && s.height == float(height) && s.colourBits == colourBits &&
        s.displayBits == displayBits && s.depthBits == depthBits && s.windowedMode == windowedMode)
        return;
    s.width = float(width);
    s.height = float(height);
    s.colourBits = colourBits;
    s.displayBits = displayBits;
    s.depthBits = depthBits;
    s.windowedMode = windowedMode;
    // Before start-up the values are only stored, and SGR_init later builds the display from them.
    if (!gState.display) return;
    SGSM_applyDisplaySettings();
    gState.display->SetDisplaySize(s.width, s.height);
    gState.display->SetColourBits(uint32_t(s.colourBits));
    gState.display->SetDepthBits(uint32_t(s.depthBits));
    // Only the current viewport follows the new size; SGR_resetViewports does it for all of them.
    if (gState.main) SGR_setViewportRect(gState.currentIndex, s.width, s.height, 0.0f, 0.0f);
    SGR_resetDisplay();
}

void SGR_resetDisplay() {
    if (!gState.display || !gState.displayViewport) return;
    SGRSettings& s = SGR_settings();
    if (gState.display->Create() != 0) return;
    // The display may settle on another colour depth than the one asked for, so the settings take
    // over the real one.
    s.colourBits = s.displayBits = int32_t(gState.display->GetActualColourBits());
    QVGL::ViewPort* v = gState.displayViewport;
    v->SetViewport(0.0f, 0.0f, s.width, s.height, 0.0f, 1.0f);
    v->SetClearColour(0xFF000000u);
    // Every buffer of the swap chain starts black.
    for (int i = 0; i < 3; ++i) {
        // These presents do not tick the frame timer, so they are missing from the frame count and
        // the spans.
        v->Begin();
        v->Clear(port::gpu::CLEAR_TARGET);
        v->End();
        gState.display->Present();
    }
}

void SGR_setVSync(int on) {
    // The display takes the switch itself (nonzero: wait for the vertical blank).
    if (gState.display) gState.display->SetVerticalSync(on ? 1u : 0u);
}
void SGR_setIrradianceDisabled(int on) {
    gState.irradianceDisabled = on ? 1 : 0;
}
uint8_t SGR_isIrradianceDisabled() {
    return gState.irradianceDisabled;
}
void SGR_addSymbol(const char* name, void* address) {
    QVGL::SymbolPool::AddSymbol(name, address);
}
QVGL::PCDisplay* SGR_getDisplay() {
    return gState.display;
}
float SGR_getFadeLevel() {
    return 0.0f;
}
uint32_t SGR_getAllocFlags() {
    return 0;
}
// Takes effect at the next SGR_beginFrame that is asked to clear. SGR_init sets the flags back to
// 7, so a change made before it is lost.
void SGR_setClearFlags(uint32_t flags) {
    gState.clearFlags = flags;
}
uint32_t SGR_getClearFlags() {
    return gState.clearFlags;
}
