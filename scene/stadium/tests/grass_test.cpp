#include "scene/stadium/grass.h"

#include "platform/maths.h"
#include "scene/rm/rm_entry_points.h"
#include "scene/stadium/stadium_hooks.h"
#include "system/settings_database.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace grass_test {

uint32_t gGrassTestDraws = 0;
std::mt19937 gGrassTestGenerator;
uint32_t grassTestRandom() {
    ++gGrassTestDraws;
    return uint32_t(gGrassTestGenerator());
}

TEST(GrassTexture, SpecklesTakeTheirShareOfTheTexels) {
    StadiumHooks hooks{};
    hooks.random = &grassTestRandom;
    STADIUM_setHooks(&hooks);
    gGrassTestDraws = 0;
    gGrassTestGenerator.seed(4357u);
    std::vector<uint32_t> argb;
    EXPECT_EQ(RMGRASS_makeTexturePixels(&argb), 5898);
    EXPECT_EQ(gGrassTestDraws, 5898u * 6u); // x, y, blue, green, red, alpha
    ASSERT_EQ(argb.size(), 128u * 128u);
    int speckled = 0;
    for (uint32_t p : argb) {
        if (!p) continue;
        ++speckled;
        const uint32_t a = p >> 24, r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        // Each channel within its base +/- half its scale.
        EXPECT_NEAR(double(a) / 255.0, 0.5, 0.155);
        EXPECT_NEAR(double(r) / 255.0, 0.13, 0.08);
        EXPECT_NEAR(double(g) / 255.0, 0.369, 0.105);
        EXPECT_NEAR(double(b) / 255.0, 0.11, 0.055);
    }
    // Draws may land on the same texel; most do not.
    EXPECT_GT(speckled, 4000);
    STADIUM_setHooks(nullptr);
}

TEST(GrassSwitch, TheKeyDecidesWhenItExists) {
    SettingsDatabase& db = SettingsDatabase::Instance();
    db.ResetForTests();
    RMGRASS_resetForTests();
    EXPECT_TRUE(RMGRASS_isEnabled());
    db.SetInt("RMGRASS_ENABLED", 0);
    RMGRASS_init(nullptr, nullptr);
    EXPECT_FALSE(RMGRASS_isEnabled());
    db.ResetForTests(); // absent: the state holds
    RMGRASS_init(nullptr, nullptr);
    EXPECT_FALSE(RMGRASS_isEnabled());
    db.SetInt("RMGRASS_ENABLED", 2); // only 1 switches it on
    RMGRASS_init(nullptr, nullptr);
    EXPECT_FALSE(RMGRASS_isEnabled());
    RMGRASS_resetForTests();
    db.ResetForTests();
}

// A camera at a height looking along +z and pitched down by `down` turns.
GrassView grassTestView(float height, float down) {
    GrassView g{};
    Matrix44 world;
    MATRIX_identity(&world);
    // Camera to world: turn half a turn about y (look along +z), pitch down, then place it.
    const float half = 0.5f, pitch = -down;
    Matrix44 yawed, pitched;
    MATH_matrixRotateX(&world, &pitch, &pitched);
    MATH_matrixRotateY(&pitched, &half, &yawed);
    const Vector3 eye{0.0f, height, -2000.0f};
    MATH_matrixMulTranslation(&yawed, &eye, &world);
    g.view = world;
    g.view.InvertAffine();
    g.fovDegrees = 60.0f;
    g.screenWidth = 640.0f;
    g.screenHeight = 480.0f;
    g.nearPlane = 20.0f;
    g.halfWidth = 1600.0f;
    g.halfLength = 2500.0f;
    return g;
}

TEST(GrassShells, DrawnOnlyWhereTheCameraSeesThePitchNearby) {
    std::vector<GrassVertex> v;
    RMGRASS_buildVertices(grassTestView(200.0f, 0.12f), &v);
    ASSERT_FALSE(v.empty());
    ASSERT_EQ(v.size() % (3 * kGrassShells), 0u);
    const size_t perShell = v.size() / kGrassShells;
    for (size_t i = 0; i < v.size(); ++i) {
        const int shell = int(i / perShell);
        EXPECT_NEAR(v[i].y, 0.12f * float(shell + 1) / 6.0f * 10.0f + 0.4f, 1e-5f);
        // Within the fade distance of the eye (the near plane and 652 beyond it).
        EXPECT_LT(std::hypot(v[i].x, v[i].z + 2000.0f), 900.0f);
        // No coverage map: a middle grey.
        EXPECT_EQ(v[i].colour & 0xFFFFFFu, 0x7F7F7Fu);
    }
    // Higher shells are fainter.
    uint32_t firstMax = 0, lastMax = 0;
    for (size_t i = 0; i < perShell; ++i) {
        firstMax = std::max(firstMax, v[i].colour >> 24);
        lastMax = std::max(lastMax, v[v.size() - perShell + i].colour >> 24);
    }
    EXPECT_GT(firstMax, lastMax);

    // Looking up into the stands: no ground within reach, nothing drawn.
    RMGRASS_buildVertices(grassTestView(200.0f, -0.1f), &v);
    EXPECT_TRUE(v.empty());
}

TEST(GrassShells, CornersFadeWithDistanceAndBeyondThePitch) {
    const float hw = 1600.0f, hl = 2500.0f;
    struct Case {
        float x, z, c, opacity;
    };
    const Case cases[] = {
        {0, 0, -5, 1.0f},         {0, 0, 326, 0.5f},
        {0, 0, 652, 0.0f},        {1.1f * hw, 0, 0, 0.0f}, // the widened edge of the area
        {1.05f * hw, 0, 0, 0.5f}, {0, 1.06f * hl, 0, 0.5f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(RMGRASS_cornerOpacity(c.x, c.z, c.c, hw, hl), c.opacity, 1e-5f)
            << c.x << "," << c.z << "," << c.c;
}

} // namespace grass_test
