/*
 * Holds the renderer's system-wide state and prepares it for drawing: a small-object arena, the
 * display format, device workarounds, fog and sub-surface constants, screen-effect values and a
 * texture pool. Device caps go in before the display settings, because SGSM_applyDeviceCaps
 * decides stencilShadows, which SGSM_chooseDisplayFormat reads. The caps also decide whether fog
 * is allowed. Fog and sub-surface settings are stored as given, then converted into floats in one
 * parameter block whose addresses are registered as symbols. Both pools take their storage from
 * the pointer cage and keep their bookkeeping record on the ordinary heap.
 */
#include "scene/system/sgsm_system.h"

#include "gfx/core/cage.h"
#include "gfx/device/device_caps.h"
#include "gfx/device/device_layer.h"
#include "gfx/device/display.h"
#include "gfx/device/symbol_pool.h"
#include "scene/system/texture_pages.h"
#include "port/gpu/gpu_types.h"
#include "scene/sgr/sgr.h"
#include "scene/system/asan_poison.h"
#include "system/settings_database.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace sgsm_system_detail {

// Entry c counts blocks of (c + 1) * 16 bytes: 51700 of 16 bytes, 21700 of 32, and so on. The
// listed counts add up to 1640160 bytes.
constexpr uint32_t kGameCapacities[SGSMSmallObjectPool::kClasses] = {51700, 21700, 1530, 100,
                                                                     400,   20,    20,   20};

SGSMSmallObjectPool* gPool = nullptr;
int gProductId = 0;
char gDescription[256] = {};
port::window::Window* gWindow = nullptr;
SGSMResizeCallback gResize = nullptr;
int gSwapEffect = 0;
SGSMTextureConversions gConversions{};

// The parameter blocks render methods import by address: in the pointer cage.
struct ParameterBlocks {
    float fog[3][4];
    float subSurface[5]; // factor (4), specular factor
    float globalAlpha[4];
};
ParameterBlocks& parameters() {
    // Made once on first use and never freed or moved, because the symbol registrations keep its
    // addresses. If the cage has no room, a static block takes its place so that callers always
    // get writable memory.
    static ParameterBlocks* b = [] {
        static ParameterBlocks fallback;
        auto* p = static_cast<ParameterBlocks*>(CAGE_alloc(sizeof(ParameterBlocks)));
        if (!p) p = &fallback;
        std::memset(static_cast<void*>(p), 0, sizeof(ParameterBlocks));
        return p;
    }();
    return *b;
}

// The allowed flag comes from the device caps or SGSM_setFogAllowed, the on flag from callers. The
// settings outlive a switch-off, so fog can come back without passing them again.
struct FogState {
    uint8_t allowed = 0, on = 0;
    FogSettings settings{};
};
FogState gFog;

// Kept apart from the parameter block, so switching the effect off zeroes only what the render
// methods read, not these values.
struct SubSurfaceState {
    uint8_t on = 1;
    int values[4] = {};
    float specular = 0.0f;
};
SubSurfaceState gSubSurface;

constexpr int kScreenFxSlots = 16;
// The six leading defaults are repeated in SGSM_resetForTests, so change both together; the other
// ten slots start at zero.
float gScreenFx[kScreenFxSlots] = {0.0f, 0.0f, 500.0f, 1.0f, 3500.0f, 1.0f};

TexturePool* gTexturePool = nullptr;

// One row for a family of adapters, matched by words in the device description. The first count
// entries of modes are indices into the displayModes settings table, naming the modes to disable.
struct Workaround {
    const char* words;
    uint8_t clearVsync, setLowEnd, clearShadows, setHalfSize;
    int count;
    int modes[10];
};
// Words must be in lower case, since the description is lowered before the search. A comma
// separates words that may occur in either order, while a space belongs to the word, so "xpert128"
// and "xpert 128" need separate rows. The row with null words ends the search loop.
const Workaround kWorkarounds[] = {
    {"voodoo", 1, 1, 0, 1, 0, {}},        {"rage,fury", 1, 1, 1, 1, 0, {}},
    {"rage,pro", 1, 1, 1, 1, 0, {}},      {"xpert128", 1, 1, 1, 1, 0, {}},
    {"xpert 128", 1, 1, 1, 1, 0, {}},     {"xpert,2000", 1, 1, 1, 1, 0, {}},
    {"intel,810", 1, 1, 0, 1, 0, {}},     {"intel,865", 1, 0, 0, 0, 4, {4, 7, 8, 9}},
    {"sis,315", 1, 1, 0, 1, 0, {}},       {"viper", 1, 1, 0, 1, 0, {}},
    {"velocity", 1, 1, 0, 1, 0, {}},      {"kyro", 1, 1, 0, 0, 0, {}},
    {"3d,prophet", 1, 1, 0, 0, 0, {}},    {"parhelia", 1, 0, 0, 0, 0, {}},
    {"matrox,g400", 1, 1, 0, 0, 0, {}},   {"matrox,g450", 1, 1, 0, 0, 0, {}},
    {"matrox,g550", 1, 1, 0, 0, 0, {}},   {"radeon,7500", 1, 1, 0, 0, 0, {}},
    {"radeon,7200", 1, 1, 0, 0, 0, {}},   {"radeon,7000", 1, 1, 0, 0, 0, {}},
    {"radeon ve", 1, 1, 0, 0, 0, {}},     {"riva,tnt", 1, 1, 0, 0, 0, {}},
    {"xabre", 1, 0, 0, 0, 2, {4, 9}},     {"via,unichrome", 1, 1, 0, 0, 0, {}},
    {"3dlabs,oxygen", 1, 1, 0, 0, 0, {}}, {nullptr, 0, 0, 0, 0, 0, {}},
};

// Every comma-separated word of the entry occurs in the (lower-cased) description.
bool allWordsOccur(const char* words, const char* description) {
    char word[64];
    const char* p = words;
    while (*p) {
        const char* comma = std::strchr(p, ',');
        const size_t n = comma ? size_t(comma - p) : std::strlen(p);
        // A word of 64 characters or more cannot fit with its terminator, so the whole entry
        // counts as not matching.
        if (n >= sizeof word) return false;
        std::memcpy(word, p, n);
        word[n] = '\0';
        if (n && !std::strstr(description, word)) return false;
        p += n;
        if (*p == ',') ++p;
    }
    return true;
}

// The first character lands in the low byte, as in the format codes of the device: 'D', 'X', 'T',
// '1' gives 0x31545844. Sprite frame ids use the opposite order.
constexpr uint32_t fourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}

// The answer depends on windowedMode, so that setting has to be final before a format is chosen.
bool supports(int colour, int depth, int stencil) {
    return QVGL::PC::IsModeSupported(0, uint32_t(colour), uint32_t(depth), uint32_t(stencil),
                                     SGR_settings().windowedMode != 0);
}

void setColour(int bits) {
    SGR_settings().colourBits = bits;
    SGR_settings().displayBits = bits;
}

void recomputeFog() {
    if (!gFog.allowed) return;
    float(&p)[3][4] = parameters().fog;
    QVGL::PCDisplay* display = QVGL::Context::GetCurrentDisplay();
    // Fog is done by the render methods, never by the fixed-function state.
    if (display) display->SetFogEnable(0);
    if (!SGR_settings().shadersAvailable) return;
    // Scale 0 with offset 1 gives 1 at every distance, the same value the enabled case gives at
    // the start of the fog, so a render method needs no separate switch.
    if (!gFog.on) {
        p[0][0] = 0.0f;
        p[0][1] = 1.0f;
        p[0][3] = 0.0f;
        return;
    }
    const FogSettings& f = gFog.settings;
    const float nearPlane = SGR_settings().nearPlane, farPlane = SGR_settings().farPlane;
    // The fractions are positions between the near and far planes. With planes 1 and 1001 and
    // fractions 0.1 and 0.6, fog starts at 101 and ends at 601.
    const float start = nearPlane + (farPlane - nearPlane) * f.startFraction;
    const float end = nearPlane + (farPlane - nearPlane) * f.endFraction;
    const float span = end - start;
    // Scale and offset of a straight line that is 1 at start and 0 at end. For 101 and 601 the
    // span is 500, so they are -0.002 and 1.202: 101 * -0.002 + 1.202 = 1, and 601 gives 0.
    p[0][0] = -1.0f / span;
    p[0][1] = end / span;
    if (f.mode == 1) p[0][3] = f.density * 0.0002f * 1.442695f;
    if (f.mode == 2) p[0][3] = f.density * 0.0002f * 1.2011224f;
    const float nr = float(f.nearRed) / 255.0f, ng = float(f.nearGreen) / 255.0f,
                nb = float(f.nearBlue) / 255.0f;
    p[1][0] = nr;
    p[1][1] = ng;
    p[1][2] = nb;
    p[1][3] = 1.0f;
    // Stores the far colour as a difference from the near one, so row 1 plus t times row 2 blends
    // between them. Near red 51 and far red 255 give 0.2 and 0.8, which add up to 1 at t = 1.
    p[2][0] = float(f.farRed) / 255.0f - nr;
    p[2][1] = float(f.farGreen) / 255.0f - ng;
    p[2][2] = float(f.farBlue) / 255.0f - nb;
    // The reciprocal saves a division later; a distance of zero or less becomes 0 instead of a
    // division by zero.
    p[2][3] = f.falloffDistance > 0.0f ? 1.0f / f.falloffDistance : 0.0f;
}

} // namespace sgsm_system_detail

using namespace sgsm_system_detail;

// ---- System record -------------------------------------------------------------------------

bool SGSM_createSystemWith(const uint32_t capacities[SGSMSmallObjectPool::kClasses]) {
    // An existing arena is kept and reported as success, even when the capacities asked for differ
    // from its own.
    if (gPool) return true;
    auto* pool = static_cast<SGSMSmallObjectPool*>(std::calloc(1, sizeof(SGSMSmallObjectPool)));
    if (!pool) return false;
    uint32_t total = 0;
    for (int c = 0; c < SGSMSmallObjectPool::kClasses; ++c) {
        // Classes lie one after another in a single block, so each start is the byte total of the
        // classes before it. With the game capacities class 1 starts at 827200 and class 2 at
        // 1521600.
        pool->classStart[c] = total;
        pool->capacity[c] = capacities[c];
        total += capacities[c] * uint32_t(c + 1) * 16;
    }
    pool->totalSize = total;
    // The blocks are handed to the graphics library, whose objects keep 32-bit addresses.
    pool->block = total ? static_cast<uint8_t*>(CAGE_alloc(total, 16)) : nullptr;
    if (total && !pool->block) {
        std::free(pool);
        return false;
    }
    // Every block starts poisoned, so whoever hands one out must unpoison it before its bytes are
    // touched.
    SCENE_poison(pool->block, total);
    gPool = pool;
    return true;
}

void SGSM_createSystem() {
    SGSM_createSystemWith(kGameCapacities);
}

void SGSM_destroySystem() {
    if (!gPool) return;
    // Blocks the graphics library still holds keep the arena: they are freed into it later.
    for (int c = 0; c < SGSMSmallObjectPool::kClasses; ++c) {
        uint32_t returned = 0;
        // A free block stores the pointer to the next one in its own first bytes. Those bytes are
        // poisoned, so they are opened just for the read and closed again.
        for (void* b = gPool->freeHead[c]; b; ++returned) {
            SCENE_unpoison(b, sizeof(void*));
            void* next = nullptr;
            std::memcpy(&next, b, sizeof next);
            SCENE_poison(b, sizeof(void*));
            b = next;
        }
        // The capacities cancel out, so the test is whether returned equals untouched: with
        // untouched at 30, 30 blocks on the free list let the class pass and 29 do not. On a
        // mismatch gPool stays set, and a later SGSM_createSystemWith finds the same arena.
        if (returned + gPool->capacity[c] - gPool->untouched[c] != gPool->capacity[c]) return;
    }
    if (gPool->block) {
        SCENE_unpoison(gPool->block, gPool->totalSize);
        CAGE_free(gPool->block);
    }
    std::free(gPool);
    gPool = nullptr;
}

SGSMSmallObjectPool* SGSM_getSmallObjectPool() {
    return gPool;
}
void SGSM_setProductId(int productId) {
    gProductId = productId;
}
int SGSM_getProductId() {
    return gProductId;
}

// ---- Display set-up ------------------------------------------------------------------------

void SGSM_setDeviceDescription(const char* text) {
    // Null becomes an empty string, and longer text is cut to 255 characters.
    std::snprintf(gDescription, sizeof gDescription, "%s", text ? text : "");
}
const char* SGSM_getDeviceDescription() {
    return gDescription;
}
void SGSM_setWindow(port::window::Window* window) {
    gWindow = window;
}
port::window::Window* SGSM_getWindow() {
    return gWindow;
}
void SGSM_setResizeCallback(SGSMResizeCallback callback) {
    gResize = callback;
}

void SGSM_setSwapEffect(int mode) {
    // Stored even with no display yet, because SGSM_applyDisplaySettings sends it again. Values
    // outside 0 to 2 are remembered but never passed to the display.
    gSwapEffect = mode;
    QVGL::PCDisplay* display = SGR_getDisplay();
    if (display && mode >= 0 && mode <= 2) display->SetSwapEffect(uint32_t(mode));
}

void SGSM_setWindowed(int flag) {
    // Records only the request. The format choice and display set-up read windowedMode, which is a
    // separate setting.
    SGR_settings().windowedRequested = flag ? 1 : 0;
}
void SGSM_setForceDirectionalLights(int flag) {
    // The sense is inverted: forcing directional lights clears irradianceLighting.
    // SGSM_applyDeviceCaps writes the same setting, so a call made before it is overwritten.
    SGR_settings().irradianceLighting = flag ? 0 : 1;
}

// Tries formats from most to least wanted and stops at the first supported one. With stencil
// shadows, a stencil buffer ranks above colour depth: a 32-bit request without 32/24/8 support
// drops to 16-bit colour with stencil before 32-bit without it is tried.
void SGSM_chooseDisplayFormat() {
    SGRSettings& s = SGR_settings();
    if (s.stencilShadows) {
        if (s.colourBits == 32 && supports(32, 24, 8)) {
            s.depthBits = 24;
            s.stencilBits = 8;
            return;
        }
        if (supports(16, 24, 8)) {
            setColour(16);
            s.depthBits = 24;
            s.stencilBits = 8;
            return;
        }
        if (supports(16, 15, 1)) {
            setColour(16);
            s.depthBits = 15;
            s.stencilBits = 1;
            return;
        }
    }
    s.stencilBits = 0;
    if (s.colourBits == 32) {
        for (int depth : {32, 16})
            if (supports(32, depth, 0)) {
                setColour(32);
                s.depthBits = depth;
                return;
            }
    }
    // Last resort, also reached when 32-bit colour has failed. If neither depth is supported, the
    // colour and depth settings keep their former values and stencilBits stays 0.
    for (int depth : {32, 16})
        if (supports(16, depth, 0)) {
            setColour(16);
            s.depthBits = depth;
            return;
        }
}

void SGSM_applyDisplaySettings() {
    SGRSettings& s = SGR_settings();
    SGSM_chooseDisplayFormat();
    // Has to follow the format choice, which sets stencilBits; the extra bit in 7 is added only
    // when there is a stencil buffer to clear.
    SGR_setClearFlags(s.stencilBits > 0 ? 7u : 3u);
    QVGL::PCDisplay* display = SGR_getDisplay();
    if (display) {
        if (gWindow) display->SetHostWindow(gWindow);
        // Windowed gives 3 with a host window and 1 without; full screen gives 2 and 0.
        const int mode = s.windowedMode ? (gWindow ? 3 : 1) : (gWindow ? 2 : 0);
        display->SetDisplayMode(mode);
        display->SetStencilBits(uint32_t(s.stencilBits));
        if (gSwapEffect >= 0 && gSwapEffect <= 2) display->SetSwapEffect(uint32_t(gSwapEffect));
    }
    // Called even when there is no display, so the host still learns the size.
    if (gResize) gResize(int(s.width), int(s.height), s.windowedMode ? 1 : 0);
}

void SGSM_applyDeviceCaps(const QVGL::PCCaps& caps) {
    SGRSettings& s = SGR_settings();
    const port::gpu::Caps& c = caps.deviceCaps;
    s.hardwareDevice = c.DeviceType != 3 ? 1 : 0;
    char description[sizeof caps.adapterDescription];
    std::memcpy(description, caps.adapterDescription, sizeof description);
    // Works on a local copy with a forced terminator, so lowering the case leaves the caps
    // untouched and the scans below stop inside the array.
    description[sizeof description - 1] = '\0';
    for (char* p = description; *p; ++p)
        *p = char(std::tolower(static_cast<unsigned char>(*p)));
    for (const Workaround* w = kWorkarounds; w->words; ++w) {
        // The search goes on after a match, so an adapter can collect the switches of several
        // rows; the switches are only ever turned one way here.
        if (!allWordsOccur(w->words, description)) continue;
        if (w->clearVsync) s.vsyncAllowed = 0;
        if (w->setLowEnd) s.lowEndCard = 1;
        if (w->clearShadows) s.playerShadowsAllowed = 0;
        if (w->setHalfSize) s.halfSizeTextures = 1;
        for (int i = 0; i < 10; ++i) {
            bool listed = false;
            for (int k = 0; k < w->count; ++k)
                listed = listed || w->modes[k] == i;
            s.displayModes[i].disabledByDriver = listed ? 1 : 0;
        }
    }
    // Both 0 and 0xFFFFFFFF count as having no hardware lights, and that also disallows fog just
    // below.
    const bool noLights = c.MaxActiveLights == 0 || c.MaxActiveLights == 0xFFFFFFFFu;
    s.noHardwareLights = noLights ? 1 : 0;
    s.hardwareLights = noLights ? 0 : 1;
    gFog.allowed = s.hardwareLights;
    // Only the low 16 bits carry the version: 0xFFFE0101 counts as shader support, 0xFFFE0000 does
    // not. Both vertex and pixel shaders are needed.
    s.shadersAvailable =
        (c.VertexShaderVersion & 0xFFFF) != 0 && (c.PixelShaderVersion & 0xFFFF) != 0 ? 1 : 0;
    s.irradianceLighting = s.shadersAvailable;
    s.stencilShadows = (c.StencilCaps & 0x12) != 0 ? 1 : 0;
    for (uint32_t format : caps.textureFormats) {
        // Each compressed format the device lists is taken as supported, DXT1 included.
        if (format == fourCC('D', 'X', 'T', '1')) s.dxt1 = 1;
        if (format == fourCC('D', 'X', 'T', '3')) s.dxt3 = 1;
        if (format == fourCC('D', 'X', 'T', '5')) s.dxt5 = 1;
        if (format == 21) s.a8r8g8b8 = 1;
    }
    // Conversion is switched on exactly where the format flag is unset. Overrides from
    // SGSM_setDxtConversion and SGSM_setConvert8888 are lost when the caps are applied again, so
    // make them afterwards.
    gConversions.convertDxt1 = s.dxt1 ? 0 : 1;
    gConversions.convertDxt3 = s.dxt3 ? 0 : 1;
    gConversions.convertDxt5 = s.dxt5 ? 0 : 1;
    gConversions.convert8888To4444 = s.a8r8g8b8 ? 0 : 1;
    // Must come after the workaround loop, since a mode listed there stays unavailable even when
    // the device reports it.
    for (uint32_t m = 0; m < caps.modeCount && m < 256; ++m) {
        const QVGL::PCModeEntry& mode = caps.modes[m];
        if (!mode.inUse) continue;
        for (SGRDisplayModeEntry& e : s.displayModes) {
            if (e.width != int32_t(mode.width) || e.height != int32_t(mode.height)) continue;
            if ((mode.format == 23 && e.colourBits == 16) ||
                (mode.format == 22 && e.colourBits == 32))
                e.available = e.disabledByDriver ? 0 : 1;
        }
    }
}

bool SGSM_probeDeviceCaps() {
    QVGL::PCCaps* caps = QVGL::PC::GetCurrentCaps();
    if (!caps) {
        // Without caps only this flag changes; the other settings and conversions keep their
        // values.
        SGR_settings().hardwareDevice = 0;
        return false;
    }
    SGSM_applyDeviceCaps(*caps);
    return true;
}

const SGSMTextureConversions& SGSM_getTextureConversions() {
    return gConversions;
}

namespace {
// Maps a DXT number to its switch. Null for numbers other than 1, 3 and 5 makes the setter do
// nothing and the getter return 0.
uint8_t* dxtSwitch(int index) {
    switch (index) {
    case 1: return &gConversions.convertDxt1;
    case 3: return &gConversions.convertDxt3;
    case 5: return &gConversions.convertDxt5;
    default: return nullptr;
    }
}
} // namespace

void SGSM_setDxtConversion(int index, int on) {
    if (uint8_t* s = dxtSwitch(index)) *s = on ? 1 : 0;
}

int SGSM_getDxtConversion(int index) {
    const uint8_t* s = dxtSwitch(index);
    return s ? *s : 0;
}

void SGSM_setConvert8888(int on) {
    gConversions.convert8888To4444 = on ? 1 : 0;
}

void SGSM_setHalfSizeTextures(int on) {
    SGR_settings().halfSizeTextures = on ? 1 : 0;
}

uint32_t SGSM_getVideoMemory() {
    if (!QVGL::Context::Get()) return 0;
    const uint32_t total = QVGL::PC::GetTotalVideoMemory();
    // A total of 0xFFFFFFFF is reported as 0, the same answer as when there is no graphics
    // context.
    return total == 0xFFFFFFFFu ? 0 : total;
}

int SGSM_graphicsMessageHook(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format ? format : "", args);
    va_end(args);
    return 1;
}

void SGSM_resetForTests() {
    gFog = FogState{};
    gSubSurface = SubSurfaceState{};
    gConversions = SGSMTextureConversions{};
    // Cleared in place rather than replaced, so symbols already registered still point at the
    // block. The two pools and the product id are left alone.
    std::memset(static_cast<void*>(&parameters()), 0, sizeof(ParameterBlocks));
    const float fx[6] = {0.0f, 0.0f, 500.0f, 1.0f, 3500.0f, 1.0f};
    std::memset(gScreenFx, 0, sizeof gScreenFx);
    std::memcpy(gScreenFx, fx, sizeof fx);
    gWindow = nullptr;
    gResize = nullptr;
    gSwapEffect = 0;
    gDescription[0] = '\0';
}

// ---- Fog, sub-surface, full-screen pass ----------------------------------------------------

void SGSM_registerFogSymbols() {
    // Registers addresses, not values, so later writes by recomputeFog need no new registration.
    QVGL::SymbolPool::AddSymbol("SGR::Fog::Parameters0", parameters().fog[0]);
    QVGL::SymbolPool::AddSymbol("SGR::Fog::Parameters1", parameters().fog[1]);
    QVGL::SymbolPool::AddSymbol("SGR::Fog::Parameters2", parameters().fog[2]);
}

void SGSM_setFog(const FogSettings* settings, int on) {
    if (!gFog.allowed) {
        gFog.on = 0;
        return;
    }
    // Settings are taken only when switching on. Passing null with on set brings back the ones
    // used last.
    if (on && settings) gFog.settings = *settings;
    gFog.on = on ? 1 : 0;
    recomputeFog();
}
void SGSM_reapplyFog() {
    recomputeFog();
}
void SGSM_setFogAllowed(int flag) {
    // This call and the next two change flags only; the parameter block follows at the next
    // SGSM_reapplyFog or SGSM_setFog.
    gFog.allowed = flag ? 1 : 0;
}
void SGSM_enableFogIfAllowed() {
    gFog.on = gFog.allowed;
}
void SGSM_disableFog() {
    gFog.on = 0;
}
int SGSM_isFogOn() {
    return gFog.on;
}
const float* SGSM_getFogParameters(int index) {
    return index >= 0 && index < 3 ? parameters().fog[index] : nullptr;
}

void SGSM_registerSubSurfaceSymbols() {
    QVGL::SymbolPool::AddSymbol("SGR:SubSurf:SubSurfFactor", parameters().subSurface);
    QVGL::SymbolPool::AddSymbol("SGR:SubSurf:SpecFactor", &parameters().subSurface[4]);
}

void SGSM_setSubSurface(const int values[4], float specular, int on) {
    // Null keeps the earlier four values, while the specular factor and the switch are always
    // replaced.
    if (values) std::memcpy(gSubSurface.values, values, sizeof gSubSurface.values);
    gSubSurface.specular = specular;
    gSubSurface.on = on ? 1 : 0;
    SGSM_reapplySubSurface();
}

void SGSM_reapplySubSurface() {
    float* f = parameters().subSurface;
    // Brings the 0 to 255 range down to 0 to 1, so 51 becomes 0.2; when off, all five floats are
    // zero.
    for (int i = 0; i < 4; ++i)
        f[i] = gSubSurface.on ? float(gSubSurface.values[i]) * (1.0f / 255.0f) : 0.0f;
    f[4] = gSubSurface.on ? gSubSurface.specular : 0.0f;
}

const float* SGSM_getSubSurfaceFactor() {
    return parameters().subSurface;
}

void SGR_setScreenFxParam(int slot, float value) {
    // Callers use slots 0-5; one outside the table is refused rather than written past it.
    if (slot >= 0 && slot < kScreenFxSlots) gScreenFx[slot] = value;
}
float SGR_getScreenFxParam(int slot) {
    return slot >= 0 && slot < kScreenFxSlots ? gScreenFx[slot] : 0.0f;
}

float* SGSM_getGlobalAlphaConstants() {
    return parameters().globalAlpha;
}

// ---- Texture pool --------------------------------------------------------------------------

bool SGSM_createTexturePoolOfSize(uint32_t size) {
    // The old pool and its pages go first, so a failure here leaves no pool at all. Pointers into
    // the old pool are dead after this call.
    SGSM_destroyTexturePool();
    auto* pool = static_cast<TexturePool*>(std::calloc(1, sizeof(TexturePool)));
    if (!pool) return false;
    // Texture pages hold their pixels here and the library addresses them by 32-bit words.
    pool->base = static_cast<uint8_t*>(CAGE_alloc(size ? size : 1, 128));
    if (!pool->base) {
        std::free(pool);
        return false;
    }
    pool->size = size;
    pool->end = pool->base + size;
    pool->cursor = pool->base;
    pool->usedBytes = 0;
    gTexturePool = pool;
    return true;
}

bool SGSM_createTexturePool(int kind) {
    // An unknown kind still removes the current pool before it reports failure.
    if (kind != 0 && kind != 1) {
        SGSM_destroyTexturePool();
        return false;
    }
    return SGSM_createTexturePoolOfSize(kind == 0 ? 1048576u : 16462643u);
}

void SGSM_destroyTexturePool() {
    if (!gTexturePool) return;
    // Pages are freed while the pool is still in place, because their pixels lie in its memory.
    SGSM_freeAllTexturePages();
    CAGE_free(gTexturePool->base);
    std::free(gTexturePool);
    gTexturePool = nullptr;
}

TexturePool* SGSM_getTexturePool() {
    return gTexturePool;
}

// Hands out memory by moving a cursor forward, so that the data after the header is aligned while
// the returned address is the header's. The size includes the header, and there is no release of
// single allocations.
void* SGSM_texturePoolAlloc(uint32_t size, uint32_t alignment, uint32_t headerBytes) {
    TexturePool* pool = gTexturePool;
    if (!pool || alignment == 0) return nullptr;
    const uintptr_t cursor = uintptr_t(pool->cursor);
    // Runs from 1 to alignment, never 0. With cursor 1000, alignment 128 and header 16 the pad is
    // 24, so the header sits at 1008 and the data at 1024.
    uintptr_t pad = alignment - cursor % alignment;
    // Adds whole alignment steps until the header fits. With cursor 1000, alignment 16 and header
    // 40 the pad grows from 8 to 56, giving header 1016 and data 1056.
    if (pad < headerBytes) pad += uintptr_t(alignment) * (headerBytes / alignment + 1);
    const uintptr_t address = cursor + pad - headerBytes;
    const uintptr_t end = uintptr_t(pool->end);
    // The first test must come first: past the end, the unsigned subtraction would wrap to a huge
    // number and let the request through.
    if (address > end || size > end - address) return nullptr;
    pool->cursor = reinterpret_cast<uint8_t*>(address + size);
    // Counts the full cursor movement, padding included, not just the bytes asked for.
    pool->usedBytes += uint32_t(pad + size - headerBytes);
    return reinterpret_cast<void*>(address);
}
