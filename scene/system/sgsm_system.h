// The scene system layer's system-wide pieces: the small-object pool of the graphics library's
// allocations, the display set-up (format choice, window mode, swap effect), the capability probe
// with its driver workarounds, the texture pool, and the fog, sub-surface and full-screen pass
// parameters that render methods read by name.
#pragma once
#include <cstddef>
#include <cstdint>

namespace QVGL {
struct PCCaps;
}
namespace port::window {
struct Window;
}

// ---- System record and its small-object pool -------------------------------------------------

struct SGSMSmallObjectPool {
    static constexpr int kClasses = 8; // 16, 32, ..., 128 bytes
    uint8_t* block;
    uint32_t totalSize;
    uint32_t classStart[kClasses]; // offset of each class's blocks
    uint32_t capacity[kClasses];
    void* freeHead[kClasses]; // blocks given back, the last first
    // Blocks of each class never handed out yet, from this index on: the arena's pages are
    // touched only as blocks are first taken, not all at start-up for a free list through them.
    uint32_t untouched[kClasses];
};

// Creates the record with its arena (the capacities the game uses); nothing when one exists.
void SGSM_createSystem();
// Creates it with other capacities (tests); false when the arena cannot be had.
bool SGSM_createSystemWith(const uint32_t capacities[SGSMSmallObjectPool::kClasses]);
void SGSM_destroySystem();
SGSMSmallObjectPool* SGSM_getSmallObjectPool();
void SGSM_setProductId(int productId);
int SGSM_getProductId();

// ---- Display set-up ----------------------------------------------------------------------------

void SGSM_setDeviceDescription(const char* text);
const char* SGSM_getDeviceDescription();
void SGSM_setWindow(port::window::Window* window);
port::window::Window* SGSM_getWindow();
using SGSMResizeCallback = void (*)(int width, int height, int windowed);
void SGSM_setResizeCallback(SGSMResizeCallback callback);
void SGSM_setSwapEffect(int mode);
void SGSM_setWindowed(int flag);
void SGSM_setForceDirectionalLights(int flag);
void SGSM_chooseDisplayFormat();
void SGSM_applyDisplaySettings();
// Reads the capability record (making the library context when there is none); false when no
// record can be had (hardware device is then 0 and nothing else changes).
bool SGSM_probeDeviceCaps();
// The flags and tables from a capability record (the probe's second half).
void SGSM_applyDeviceCaps(const QVGL::PCCaps& caps);
uint32_t SGSM_getVideoMemory();
int SGSM_graphicsMessageHook(const char* format, ...);
// Settings back to their start (tests): driver switches, mode table, fog, sub-surface.
void SGSM_resetForTests();

// Texture conversions the texture pages apply when the device lacks a format.
struct SGSMTextureConversions {
    uint8_t convertDxt1, convertDxt3, convertDxt5, convert8888To4444;
};
const SGSMTextureConversions& SGSM_getTextureConversions();
// Index 1, 3 or 5 for DXT1, DXT3, DXT5 (other indexes: no effect, read as 0).
void SGSM_setDxtConversion(int index, int on);
int SGSM_getDxtConversion(int index);
void SGSM_setConvert8888(int on);
void SGSM_setHalfSizeTextures(int on);

// ---- Fog, sub-surface and full-screen pass parameters ------------------------------------------

struct FogSettings {
    uint32_t nearRed, nearGreen, nearBlue;
    uint32_t farRed, farGreen, farBlue;
    float startFraction, endFraction;
    float falloffDistance;
    float density;
    uint32_t mode; // 0 linear, 1 exponential, 2 exponential squared
};
static_assert(sizeof(FogSettings) == 44, "the fog settings are 11 words");

void SGSM_registerFogSymbols();
void SGSM_setFog(const FogSettings* settings, int on);
void SGSM_reapplyFog();
void SGSM_setFogAllowed(int flag);
void SGSM_enableFogIfAllowed();
void SGSM_disableFog();
int SGSM_isFogOn();
// The three registered vectors ("SGR::Fog::Parameters0" .. "2").
const float* SGSM_getFogParameters(int index);

void SGSM_registerSubSurfaceSymbols();
void SGSM_setSubSurface(const int values[4], float specular, int on);
void SGSM_reapplySubSurface();
const float* SGSM_getSubSurfaceFactor(); // four floats, then the specular factor

void SGR_setScreenFxParam(int slot, float value);
float SGR_getScreenFxParam(int slot);

// The global alpha constants render methods read ("GlobalAlphaConstants").
float* SGSM_getGlobalAlphaConstants();

// ---- Texture pool ------------------------------------------------------------------------------

struct TexturePool {
    uint8_t* base;
    uint8_t* end;
    uint8_t* cursor;
    uint32_t usedBytes;
    uint32_t size;
};

// Kind 0 the front end, 1 the match; false (and no current pool) when it cannot be had.
bool SGSM_createTexturePool(int kind);
// A pool of any size (tests).
bool SGSM_createTexturePoolOfSize(uint32_t size);
void SGSM_destroyTexturePool();
TexturePool* SGSM_getTexturePool();
void* SGSM_texturePoolAlloc(uint32_t size, uint32_t alignment, uint32_t headerBytes);
