// The shadow settings file as the default data set writes it and the reader takes it, the choice
// the render configuration makes, and the soft and foot quads.
#include "scene/people/player_render.h"
#include "scene/people/shadow_settings.h"
#include "scene/people/soft_shadow.h"
#include "scene/world/world_view.h"
#include "system/settings_database.h"
#include "tools/lib/shadow_settings_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

class Shadows : public ::testing::Test {
  protected:
    void SetUp() override {
        SettingsDatabase::Instance().ResetForTests();
        SHADOW_resetForTests();
        gWVWorld = WVWorld{};
        // A scene loaded earlier in the process leaves its models registered with the player
        // renderer; these people have none.
        RMPLAYER_clearModelList();
    }
    void TearDown() override {
        SettingsDatabase::Instance().ResetForTests();
        SHADOW_resetForTests();
        gWVWorld = WVWorld{};
    }
};

ShadowSettings shadowsParsed(const std::string& text) {
    ShadowSettings s = SHADOW_defaultSettings();
    SHADOW_parseSettings(text.data(), text.size(), &s);
    return s;
}

TEST_F(Shadows, TheWrittenFileReadsBackWholeAndAShortOneKeepsWhatItDoesNotSay) {
    const ShadowSettings written = Tools::defaultShadowSettings(3);
    const std::string text = Tools::writeShadowSettings(written);
    ShadowSettings read = SHADOW_defaultSettings();
    EXPECT_EQ(SHADOW_parseSettings(text.data(), text.size(), &read), 11 + 4 * 7 + 4 * 6);
    EXPECT_EQ(read.hardCount, written.hardCount);
    EXPECT_EQ(read.softCount, 4) << "a floodlit night: a soft shadow from each mast";
    EXPECT_FLOAT_EQ(read.softMinAlpha, written.softMinAlpha);
    EXPECT_FLOAT_EQ(read.hardPos[1][2], written.hardPos[1][2]);
    EXPECT_FLOAT_EQ(read.soft[3].pos[0], written.soft[3].pos[0]);

    // Reading stops at the first missing line; a line that does not match keeps its value and
    // reading goes on; the last line need not end.
    const ShadowSettings s = shadowsParsed("Num_Hard_Shadows 3\r\nNum_Soft_Shadows two\n"
                                           "Draw_Soft_Foot_Shadow 0\nSoft_Shadow_Min_Dist_Alpha 90");
    EXPECT_EQ(s.hardCount, 3);
    EXPECT_EQ(s.softCount, 1);
    EXPECT_EQ(s.drawFoot, 0);
    EXPECT_FLOAT_EQ(s.softMinAlpha, 90.0f);
    EXPECT_FLOAT_EQ(s.footMinHeight, 7.4f) << "values after the end keep their start values";
}

TEST_F(Shadows, TheRenderConfigurationChoosesTheShadowsDrawn) {
    ShadowSettings s = SHADOW_defaultSettings();
    s.hardCount = 2;
    s.softCount = 1;
    s.drawFoot = 0;
    const struct {
        int enabled, lowEnd, replace;
        ShadowChoice want;
    } cases[] = {
        {0, 0, 0, {0, 0, 0}}, // shadows off
        {1, 1, 1, {0, 1, 1}}, // the low-end soft shadow wins over everything
        {1, 0, 0, {2, 1, 0}}, // as loaded
        {1, 0, 1, {0, 2, 1}}, // "REPLACEHARDWITHSOFT": the larger count, all soft, feet on
    };
    SettingsDatabase& db = SettingsDatabase::Instance();
    for (const auto& c : cases) {
        db.SetInt("RMCONFIG_DATA/PLAYERSHADOW_ENABLED", c.enabled);
        db.SetInt("RMCONFIG_DATA/PLAYERSHADOW_USELOWENDSOFTSHADOWS", c.lowEnd);
        db.SetInt("RMCONFIG_DATA/PLAYERSHADOW_REPLACEHARDWITHSOFT", c.replace);
        const ShadowChoice got = SHADOW_choose(s);
        EXPECT_EQ(got.hard, c.want.hard) << c.enabled << c.lowEnd << c.replace;
        EXPECT_EQ(got.soft, c.want.soft) << c.enabled << c.lowEnd << c.replace;
        EXPECT_EQ(got.foot, c.want.foot) << c.enabled << c.lowEnd << c.replace;
    }
}

// The light tables hold four lights: a file asking for more draws four, and a negative count
// none, whichever way the configuration goes.
TEST_F(Shadows, CountsBeyondTheLightTablesAreHeldToFour) {
    const ShadowSettings s = shadowsParsed("Num_Hard_Shadows 9\nNum_Soft_Shadows -3\n");
    SettingsDatabase& db = SettingsDatabase::Instance();
    db.SetInt("RMCONFIG_DATA/PLAYERSHADOW_ENABLED", 1);
    ShadowChoice c = SHADOW_choose(s);
    EXPECT_EQ(c.hard, kShadowLights);
    EXPECT_EQ(c.soft, 0);
    db.SetInt("RMCONFIG_DATA/PLAYERSHADOW_REPLACEHARDWITHSOFT", 1);
    c = SHADOW_choose(s);
    EXPECT_EQ(c.soft, kShadowLights);

    // No file: the start values and their choice stay.
    SHADOW_readSettings(nullptr, 0);
    db.SetInt("RMCONFIG_DATA/PLAYERSHADOW_REPLACEHARDWITHSOFT", 0);
    SHADOW_applySettings();
    EXPECT_EQ(gWVWorld.lighting.nNumShadowLights, 1);
}

TEST_F(Shadows, AFootShadowFadesAndGrowsWithHeight) {
    const ShadowSettings s = SHADOW_defaultSettings();
    const struct {
        float y;
        int alpha;
        float half;
    } cases[] = {{0.0f, 42, 3.2f}, {7.4f, 42, 3.2f}, {56.5f, 0, 24.0f}, {90.0f, 0, 24.0f}};
    for (const auto& c : cases) {
        const float p[3] = {100.0f, c.y, -50.0f};
        const ShadowQuad q = SOFTSHADOW_footQuad(s, p);
        EXPECT_EQ(q.alpha, c.alpha) << c.y;
        EXPECT_NEAR(q.corner[3][0] - 100.0f, c.half, 1e-4f) << c.y;
        EXPECT_NEAR(-50.0f - q.corner[0][1], c.half, 1e-4f) << c.y;
    }
}

TEST_F(Shadows, ASoftShadowStretchesAwayFromItsLightAndOneWithoutLengthStaysFinite) {
    ShadowSettings s = SHADOW_defaultSettings();
    s.softMinAlpha = 100.0f;
    s.softMaxAlpha = 40.0f;
    s.soft[0] = {1.0f, 1.0f, 1.0f, {-2000.0f, 2000.0f, 0.0f}};
    const float g[3] = {0, 0, 0}, t[3] = {0, 93, 0};
    const ShadowQuad q = SOFTSHADOW_softQuad(s, 0, t, g, 0.0f);
    // The light stands to the -x side: the far end lies towards +x.
    const float farX = (q.corner[2][0] + q.corner[3][0]) * 0.5f;
    const float nearX = (q.corner[0][0] + q.corner[1][0]) * 0.5f;
    EXPECT_GT(farX, nearX);
    EXPECT_GT(q.alpha, 0);
    EXPECT_LE(q.alpha, 100);

    // A light straight above, and one level with the top of the body: no direction to stretch
    // along, yet a finite quad with an alpha in range.
    for (const float lightY : {2000.0f, 93.0f}) {
        s.soft[0].pos[0] = 0.0f;
        s.soft[0].pos[1] = lightY;
        const ShadowQuad flat = SOFTSHADOW_softQuad(s, 0, t, g, 0.5f);
        for (const auto& c : flat.corner) {
            EXPECT_TRUE(std::isfinite(c[0]) && std::isfinite(c[1])) << lightY;
        }
        EXPECT_GE(flat.alpha, 0);
        EXPECT_LE(flat.alpha, 255);
    }
}

TEST_F(Shadows, EveryDrawnPersonAndTheBallCastTheirQuads) {
    SettingsDatabase::Instance().SetInt("RMCONFIG_DATA/PLAYERSHADOW_ENABLED", 1);
    for (int i = 0; i < 3; ++i) {
        gWVWorld.player[i].bDrawn = gWVWorld.player[i].bOnField = 1;
    }
    gWVWorld.player[2].bDrawn = 0; // not in view this frame
    SHADOW_applySettings();
    ShadowQuad quads[200];
    // Start values: one soft light, feet on. Two people, two feet each (the detail level of a
    // person without a model counts as none), and the ball.
    const int n = SOFTSHADOW_buildQuads(quads, 200);
    EXPECT_EQ(n, 2 * 1 + 1 + 1);
}

} // namespace
