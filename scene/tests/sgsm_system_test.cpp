// The scene system layer: the display format chosen from what the device offers, the capability
// probe with its driver workarounds, the texture pool's aligned allocations, and the fog and
// sub-surface parameters render methods read.
#include "scene/tests/recording_scene.h"

#include <cmath>

namespace {

using namespace port::gpu;
namespace rec = scene_test::rec;

class SceneSystem : public scene_test::RecordingScene {};

// Each case gives the adapter's formats, the stencil wish and the colour depth asked for, then the
// three depths that must come out. In the first case 32-bit colour is asked, but D15S1 goes with
// 16-bit colour alone, so colour drops to 16 rather than the stencil being given up.
TEST_F(SceneSystem, FormatChoiceTakesTheFirstCombinationTheDeviceOffers) {
    struct Case {
        std::vector<uint32_t> depthFormats;
        uint8_t stencilShadows;
        int colourAsked;
        int colour, depth, stencil;
    } cases[] = {
        // Stencil shadows on a device with few formats: only (16, 15, 1) is left.
        {{FMT_D15S1}, 1, 32, 16, 15, 1},
        {{FMT_D24S8}, 1, 32, 32, 24, 8},
        {{FMT_D24S8}, 1, 16, 16, 24, 8},
        // With stencil asked but none to be had, the depth-only choices follow.
        {{FMT_D16}, 1, 32, 32, 16, 0},
        {{FMT_D32, FMT_D16}, 0, 32, 32, 32, 0},
        {{FMT_D16}, 0, 16, 16, 16, 0},
    };
    for (const Case& c : cases) {
        // Both adapter lists get the same formats, so they cannot disagree about what is on offer.
        rec::Adapter().depthFormats = c.depthFormats;
        rec::Adapter().depthMatches = c.depthFormats;
        SGRSettings& s = SGR_settings();
        s.stencilShadows = c.stencilShadows;
        s.colourBits = s.displayBits = c.colourAsked;
        // No case expects 99, so a depth or stencil field that the choice fails to write shows up
        // at once.
        s.depthBits = 99;
        s.stencilBits = 99;
        SGSM_chooseDisplayFormat();
        EXPECT_EQ(s.colourBits, c.colour) << c.colourAsked << " " << c.depthFormats[0];
        EXPECT_EQ(s.displayBits, c.colour);
        EXPECT_EQ(s.depthBits, c.depth) << c.depthFormats[0];
        EXPECT_EQ(s.stencilBits, c.stencil) << c.depthFormats[0];
    }
    // Nothing offered: colour and depth stay, stencil 0.
    rec::Adapter().depthFormats.clear();
    // The last case left 16 here. Putting in 24 by hand shows that an empty list really leaves the
    // depth alone.
    SGR_settings().depthBits = 24;
    SGSM_chooseDisplayFormat();
    EXPECT_EQ(SGR_settings().depthBits, 24);
    EXPECT_EQ(SGR_settings().stencilBits, 0);
}

TEST_F(SceneSystem, DisplaySettingsClearStencilOnlyWhenThereIsOne) {
    int resized[3] = {};
    // A lambda that captures nothing can still name a static local, so the callback reports
    // through this pointer. It points at an array on this test's stack, which is why the callback
    // is taken out again before the test returns.
    static int* out;
    out = resized;
    SGSM_setResizeCallback([](int w, int h, int windowed) {
        out[0] = w;
        out[1] = h;
        out[2] = windowed;
    });
    rec::Adapter().depthFormats = rec::Adapter().depthMatches = {FMT_D24S8};
    SGR_settings().stencilShadows = 1;
    SGSM_applyDisplaySettings();
    // The flags are 1 for target, 2 for depth and 4 for stencil: 7 with D24S8, and 3 once D16
    // leaves no stencil to clear.
    EXPECT_EQ(SGR_getClearFlags(), 7u);
    // The wish for stencil shadows is still on here; what changes is the adapter's offer.
    rec::Adapter().depthFormats = rec::Adapter().depthMatches = {FMT_D16};
    SGSM_applyDisplaySettings();
    EXPECT_EQ(SGR_getClearFlags(), 3u);
    EXPECT_EQ(resized[0], 640);
    EXPECT_EQ(resized[1], 480);
    EXPECT_EQ(resized[2], 1);
    SGSM_setResizeCallback(nullptr);
}

// The braces zero the whole structure, so whatever a test does not fill in counts as absent: no
// display modes, no texture formats, shader versions 0. A long description is cut to the array and
// stays terminated.
QVGL::PCCaps capsWith(const char* description) {
    QVGL::PCCaps caps{};
    std::snprintf(caps.adapterDescription, sizeof caps.adapterDescription, "%s", description);
    caps.deviceCaps.DeviceType = 1;
    caps.deviceCaps.MaxActiveLights = 8;
    return caps;
}

// Letter case does not matter in the match: "RAGE Fury Pro" satisfies the entry written
// "rage,fury".
TEST_F(SceneSystem, DriverWorkaroundsNeedEveryWordOfTheirEntry) {
    struct Case {
        const char* description;
        uint8_t vsync, lowEnd, shadows, halfSize;
    } cases[] = {
        {"ATI RAGE Fury Pro", 0, 1, 0, 1}, // both "rage,fury" and "rage,pro"
        {"ATI Rage 128", 1, 0, 1, 0},      // rage alone matches neither
        {"NVIDIA RIVA TNT2", 0, 1, 1, 0},
        {"Pitchside OpenGL adapter", 1, 0, 1, 0},
    };
    for (const Case& c : cases) {
        // Without the reset, the low-end flag set for the first description could carry over to
        // the second, which expects 0.
        SGR_resetSettings();
        SGSM_applyDeviceCaps(capsWith(c.description));
        const SGRSettings& s = SGR_settings();
        EXPECT_EQ(s.vsyncAllowed, c.vsync) << c.description;
        EXPECT_EQ(s.lowEndCard, c.lowEnd) << c.description;
        EXPECT_EQ(s.playerShadowsAllowed, c.shadows) << c.description;
        EXPECT_EQ(s.halfSizeTextures, c.halfSize) << c.description;
    }
}

TEST_F(SceneSystem, DisplayModesAreAvailableUnlessTheDriverDisablesThem) {
    QVGL::PCCaps caps = capsWith("Intel 865G");
    // The first number marks an entry as in use. The 800x600 entry in R5G6B5 has 0 there, so the
    // mode is listed but must not become available.
    const QVGL::PCModeEntry modes[] = {{1, 640, 480, 60, 60, FMT_R5G6B5},
                                       {1, 1600, 1200, 60, 60, FMT_R5G6B5},
                                       {1, 1024, 768, 60, 60, FMT_X8R8G8B8},
                                       {1, 800, 600, 60, 60, FMT_X8R8G8B8},
                                       {0, 800, 600, 60, 60, FMT_R5G6B5}};
    // The count has to agree with the five entries copied into the array below.
    caps.modeCount = 5;
    std::memcpy(caps.modes, modes, sizeof modes);
    SGR_resetSettings();
    SGSM_applyDeviceCaps(caps);
    // Entries of this table have fixed places by size and depth, whatever the order of the
    // driver's list: 800x600 is entry 1 at 16 bits and entry 6 at 32.
    const SGRDisplayModeEntry* t = SGR_settings().displayModes;
    EXPECT_EQ(t[0].available, 1);        // 640x480x16
    EXPECT_EQ(t[1].available, 0);        // 800x600x16 not in use
    EXPECT_EQ(t[4].disabledByDriver, 1); // 1600x1200x16 on the intel 865
    EXPECT_EQ(t[4].available, 0);
    EXPECT_EQ(t[6].available, 1);        // 800x600x32
    EXPECT_EQ(t[7].disabledByDriver, 1); // 1024x768x32
    EXPECT_EQ(t[7].available, 0);
}

TEST_F(SceneSystem, ProbeTakesCompressedFormatsTheDeviceListsDxt1Included) {
    QVGL::PCCaps caps = capsWith("Pitchside OpenGL adapter");
    caps.textureFormats[0] = FMT_DXT1;
    caps.textureFormats[1] = FMT_DXT3;
    caps.textureFormats[2] = FMT_DXT5;
    caps.deviceCaps.StencilCaps = 0x2; // replace
    // A light count of all ones must end as no hardware lights, not as a huge number of them.
    caps.deviceCaps.MaxActiveLights = 0xFFFFFFFFu;
    SGR_resetSettings();
    SGSM_applyDeviceCaps(caps);
    const SGRSettings& s = SGR_settings();
    EXPECT_EQ(s.dxt1, 1);
    EXPECT_EQ(SGSM_getTextureConversions().convertDxt1, 0);
    EXPECT_EQ(SGSM_getTextureConversions().convertDxt3, 0);
    EXPECT_EQ(SGSM_getTextureConversions().convertDxt5, 0);
    // No A8R8G8B8 listed: such textures go to 4444.
    EXPECT_EQ(SGSM_getTextureConversions().convert8888To4444, 1);
    EXPECT_EQ(s.stencilShadows, 1);
    EXPECT_EQ(s.noHardwareLights, 1);
    EXPECT_EQ(s.hardwareLights, 0);
    // Shader versions 0 (the device's): no shaders and no irradiance lighting.
    EXPECT_EQ(s.shadersAvailable, 0);
    EXPECT_EQ(s.irradianceLighting, 0);
    // Slot 0 is emptied while DXT3 and DXT5 stay in slots 1 and 2. Probed again, the device no
    // longer lists DXT1, so such textures have to be converted.
    caps.textureFormats[0] = 0;
    SGR_resetSettings();
    SGSM_applyDeviceCaps(caps);
    EXPECT_EQ(SGSM_getTextureConversions().convertDxt1, 1);
}

TEST_F(SceneSystem, TexturePoolPlacesDataBehindItsHeaderOnTheBoundary) {
    ASSERT_TRUE(SGSM_createTexturePoolOfSize(4096));
    TexturePool* pool = SGSM_getTexturePool();
    uint8_t* base = pool->base;
    ASSERT_EQ(uintptr_t(base) % 128, 0u);
    struct Case {
        uint32_t cursorOffset, expected;
    } cases[] = {{8, 8 + 104}, {128, 128 + 112}, {200, 256 - 16}, {120, 256 - 16}};
    for (const Case& c : cases) {
        pool->cursor = base + c.cursorOffset;
        pool->usedBytes = 0;
        auto* p = static_cast<uint8_t*>(SGSM_texturePoolAlloc(64, 128, 16));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(uint32_t(p - base), c.expected) << c.cursorOffset;
        EXPECT_EQ(uintptr_t(p + 16) % 128, 0u);
        EXPECT_EQ(pool->cursor, p + 64);
        // The gap skipped for alignment counts as used: from 120 to 240 is 120 bytes, plus 64
        // makes 184.
        EXPECT_EQ(pool->usedBytes, uint32_t(p - (base + c.cursorOffset)) + 64);
    }
    // What does not fit leaves the pool as it was.
    pool->cursor = base + 3968;
    // From 3968 the next fitting start is 4080, because 4080 + 16 = 4096. There 200 bytes overrun
    // the 4096-byte pool, while 16 end exactly on its limit and leave no room for even one more
    // byte.
    EXPECT_EQ(SGSM_texturePoolAlloc(200, 128, 16), nullptr);
    EXPECT_EQ(pool->cursor, base + 3968);
    EXPECT_NE(SGSM_texturePoolAlloc(16, 128, 16), nullptr); // exactly to the end
    EXPECT_EQ(SGSM_texturePoolAlloc(1, 16, 0), nullptr);
    SGSM_destroyTexturePool();
    EXPECT_EQ(SGSM_texturePoolAlloc(16, 128, 16), nullptr);
    // The argument here selects a size instead of giving one: 7 is refused and leaves no pool,
    // while 0 yields 1048576 bytes.
    EXPECT_FALSE(SGSM_createTexturePool(7));
    EXPECT_EQ(SGSM_getTexturePool(), nullptr);
    ASSERT_TRUE(SGSM_createTexturePool(0));
    EXPECT_EQ(SGSM_getTexturePool()->size, 1048576u);
}

TEST_F(SceneSystem, FogParametersFollowTheSettingsAndMode) {
    SGR_settings().shadersAvailable = 1;
    SGSM_setFogAllowed(1);
    // The fractions 0.25 and 0.75 are taken of the 17480 between the planes: 20 + 4370 = 4390 and
    // 20 + 13110 = 13130.
    FogSettings fog{255, 0, 51, 0, 255, 51, 0.25f, 0.75f, 400.0f, 10.0f, 1};
    SGSM_setFog(&fog, 1);
    // These pointers are fetched once and read again after each later call, so the parameters must
    // be rewritten in place.
    const float* p0 = SGSM_getFogParameters(0);
    const float* p1 = SGSM_getFogParameters(1);
    const float* p2 = SGSM_getFogParameters(2);
    // Planes 20 and 17500: fog from 4390 to 13130.
    EXPECT_NEAR(p0[0], -1.0f / 8740.0f, 1e-9f);
    // Scale times depth plus offset gives 1 at 4390 and 0 at 13130. With fog off, scale 0 and
    // offset 1 give 1 at any depth.
    EXPECT_NEAR(p0[1], 13130.0f / 8740.0f, 1e-5f);
    EXPECT_NEAR(p0[3], 10.0f * 0.0002f * 1.442695f, 1e-7f);
    EXPECT_EQ(p1[0], 1.0f);
    EXPECT_NEAR(p1[2], 0.2f, 1e-6f);
    EXPECT_EQ(p1[3], 1.0f);
    // This block holds the second colour less the first: red 0 - 1 = -1 and green 1 - 0 = 1.
    EXPECT_EQ(p2[0], -1.0f);
    EXPECT_EQ(p2[1], 1.0f);
    EXPECT_NEAR(p2[3], 1.0f / 400.0f, 1e-9f);
    // Mode 0 keeps the density term it had.
    fog.mode = 0;
    // A density of 99 would show in the fourth value if mode 0 wrote it; the result of 10 has to
    // remain.
    fog.density = 99.0f;
    SGSM_setFog(&fog, 1);
    EXPECT_NEAR(p0[3], 10.0f * 0.0002f * 1.442695f, 1e-7f);
    // Off: the ramp becomes none.
    SGSM_setFog(nullptr, 0);
    EXPECT_EQ(p0[0], 0.0f);
    EXPECT_EQ(p0[1], 1.0f);
    EXPECT_FALSE(SGSM_isFogOn());
    // Not allowed: fog stays off whatever is asked.
    SGSM_setFogAllowed(0);
    SGSM_setFog(&fog, 1);
    EXPECT_FALSE(SGSM_isFogOn());
}

TEST_F(SceneSystem, SubSurfaceFactorsAreReappliedEachFrame) {
    const int values[4] = {255, 51, 0, 102};
    // The four integers are divided by 255, so 51 becomes 0.2 and 102 becomes 0.4. The fifth
    // factor is passed on unscaled.
    SGSM_setSubSurface(values, 0.5f, 1);
    const float* f = SGSM_getSubSurfaceFactor();
    EXPECT_EQ(f[0], 1.0f);
    EXPECT_NEAR(f[1], 0.2f, 1e-6f);
    EXPECT_NEAR(f[3], 0.4f, 1e-6f);
    EXPECT_EQ(f[4], 0.5f);
    // Something else writes the block; the next frame's begin puts the kept values back.
    float* writable = const_cast<float*>(f);
    writable[0] = 7.0f;
    SGR_beginFrame(1);
    SGR_endFrame();
    EXPECT_EQ(f[0], 1.0f);
    // The same values are passed, but with the switch at 0 the five factors must all read zero
    // through the pointer taken earlier.
    SGSM_setSubSurface(values, 0.5f, 0);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(f[i], 0.0f);
}

// This test has no fixture, so it resets the shared state itself, before to get the start values
// and after so that its changes do not stay.
TEST(ScreenFxParameters, StartValuesAndSlotsOutsideTheTable) {
    SGSM_resetForTests();
    const float start[6] = {0.0f, 0.0f, 500.0f, 1.0f, 3500.0f, 1.0f};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(SGR_getScreenFxParam(i), start[i]);
    SGR_setScreenFxParam(0, 1.0f);
    EXPECT_EQ(SGR_getScreenFxParam(0), 1.0f);
    SGR_setScreenFxParam(-1, 5.0f);
    SGR_setScreenFxParam(1 << 20, 5.0f);
    // The 5 written to this slot was dropped: reading outside the table gives 0.
    EXPECT_EQ(SGR_getScreenFxParam(1 << 20), 0.0f);
    SGSM_resetForTests();
}

} // namespace
