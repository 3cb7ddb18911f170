/*
 * Checks how a stadium's fog, film grain, sky gradient and sub-surface settings travel from text
 * into the one shared ScreenFxState. Some tests hand text straight to the readers; others put
 * files into an in-memory source, start RMSCREENFX_loadStadiumConfig and pump the source, as the
 * contents arrive only then. Most texts come from the Tools writers, so writer and reader are held
 * to the same format. The state carries over from one read to the next within a test, and several
 * checks depend on that.
 */
#include "scene/stadium/screen_fx.h"

#include "scene/rm/rm_entry_points.h"
#include "scene/stadium/tests/stadium_files.h"
#include "scene/world/world_view.h"
#include "system/settings_database.h"
#include "tools/lib/stadium_env_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace screen_fx_test {

using stadium_test::MemoryFiles;
using stadium_test::putStadiumFile;

// Stadium 7 decides the file names the loads ask for, such as scfx7.txt and s_7_4.skn. The source
// is unhooked only after its live count is seen to be back at zero.
class ScreenFxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SettingsDatabase::Instance().ResetForTests();
        files_ = &stadium_test::installStadiumFiles();
        gWVWorld = WVWorld{};
        gWVWorld.stadium.nWhichStadium = 7;
        RMSCREENFX_resetState();
    }
    void TearDown() override {
        EXPECT_EQ(files_->live, 0);
        SGSM_setFileSource(nullptr);
    }
    // Goes past the file source, so the result is there at once and needs no pump.
    static void read(const std::string& text) { RMSCREENFX_readSettings(text.data(), text.size()); }
    static const ScreenFxState& state() { return RMSCREENFX_state(); }
    // Borrowed from installStadiumFiles; the fixture does not delete it.
    MemoryFiles* files_ = nullptr;
};

TEST_F(ScreenFxTest, FogLineOfTwelveOrEightValues) {
    Tools::ScreenFxSettings s;
    s.fogOn = 1;
    s.nearColour[0] = 10, s.nearColour[1] = 20, s.nearColour[2] = 30;
    s.farColour[0] = 40, s.farColour[1] = 50, s.farColour[2] = 60;
    s.start = 0.25f, s.end = 0.75f, s.falloff = 120.0f, s.density = 0.5f, s.mode = 2;
    read(Tools::writeScreenFx(s));
    // A reference into the live state, so it shows the outcome of each later read too.
    const FogSettings& f = state().env.fog;
    EXPECT_EQ(state().env.fogOn, 1);
    EXPECT_EQ(f.farGreen, 50u);
    EXPECT_FLOAT_EQ(f.falloffDistance, 120.0f);
    EXPECT_EQ(f.mode, 2u);

    // Eight values: one colour, which the far colour copies; no falloff.
    s.oneColour = true;
    // Near green moves from 20 to 99 while the settings' far green stays 50, so a far green of 99
    // can only have been copied from the near colour.
    s.nearColour[1] = 99;
    read(Tools::writeScreenFx(s));
    EXPECT_EQ(f.nearGreen, 99u);
    EXPECT_EQ(f.farRed, 10u);
    EXPECT_EQ(f.farGreen, 99u);
    EXPECT_EQ(f.farBlue, 30u);
    // The short form has no falloff, and the 120 of the previous read must not linger. Density is
    // in both forms.
    EXPECT_FLOAT_EQ(f.falloffDistance, 0.0f);
    EXPECT_FLOAT_EQ(f.density, 0.5f);

    // Neither form: fog off with its neutral values.
    read("fog please\n");
    // An unreadable fog line resets the fog instead of keeping the last values, unlike the records
    // and tiling in the next test.
    EXPECT_EQ(state().env.fogOn, 0);
    EXPECT_EQ(f.nearRed, 0u);
    EXPECT_FLOAT_EQ(f.endFraction, 1.0f);
}

TEST_F(ScreenFxTest, RecordsAndTilingKeepTheirValuesWhenALineIsShortOrMissing) {
    Tools::ScreenFxSettings s;
    s.filmGrain[0] = 1, s.filmGrain[4] = 77;
    s.skyGradient[9] = 1;
    s.grainTiling[0] = 4.0f;
    read(Tools::writeScreenFx(s));
    EXPECT_EQ(state().filmGrain.words[4], 77);
    EXPECT_EQ(state().skyGradient.words[9], 1);
    EXPECT_FLOAT_EQ(state().grainTiling[0], 4.0f);
    // A valid fog line of eight values, then a grain line of only three, and nothing for the sky
    // or the tiling. The 77, 1 and 4.0 from the first read must survive.
    read("1 1 2 3 0.1 0.2 0.3 0\n1 2 3\n");
    EXPECT_EQ(state().filmGrain.words[4], 77);
    EXPECT_EQ(state().skyGradient.words[9], 1);
    EXPECT_FLOAT_EQ(state().grainTiling[0], 4.0f);
}

TEST_F(ScreenFxTest, SubSurfaceValuesStartAtZero) {
    const std::string only = "enabled 1\n";
    RMSCREENFX_readSubSurface(only.data(), only.size());
    const StadiumEnvConfig& e = state().env;
    EXPECT_EQ(e.subSurfaceOn, 1);
    // Keys that the text doesn't name read as zero. The array holds the colour in 0 to 2 and the
    // density in 3.
    EXPECT_EQ(e.subSurface[0], 0);
    EXPECT_EQ(e.subSurface[3], 0);
    EXPECT_FLOAT_EQ(e.specular, 0.0f);
    Tools::SubSurfaceSettings s;
    s.enabled = 1, s.colour[2] = 9, s.density = 44, s.specular = 0.3f;
    const std::string full = Tools::writeSubSurface(s);
    RMSCREENFX_readSubSurface(full.data(), full.size());
    EXPECT_EQ(e.subSurface[2], 9);
    EXPECT_EQ(e.subSurface[3], 44);
    EXPECT_FLOAT_EQ(e.specular, 0.3f);
}

TEST_F(ScreenFxTest, ClampsBringEveryConfigurationWithinItsLimits) {
    Tools::ScreenFxSettings s;
    // Each value lies outside its range: the switch 5 comes down to 1, near red 400 to 255,
    // density 3 to 1 and mode 9 to 3.
    s.fogOn = 5;
    s.nearColour[0] = 400, s.farColour[0] = 400;
    s.start = 0.9f, s.end = 0.5f, s.density = 3.0f, s.mode = 9;
    putStadiumFile("data\\scfx7.txt", Tools::writeScreenFx(s));
    RMSCREENFX_loadStadiumConfig();
    files_->pump();
    const StadiumEnvConfig& e = state().env;
    EXPECT_EQ(e.fogOn, 1);
    EXPECT_EQ(e.fog.nearRed, 255u);
    EXPECT_EQ(e.fog.farRed, 400u); // the far colour is not clamped
    EXPECT_FLOAT_EQ(e.fog.endFraction, 0.5f);
    EXPECT_FLOAT_EQ(e.fog.startFraction, 0.49f); // start above end: end - 0.01
    EXPECT_FLOAT_EQ(e.fog.density, 1.0f);
    EXPECT_EQ(e.fog.mode, 3u);
    // The lower limit of the start is 0. The end may go past 1, but no further than 4.
    s.start = -1.0f, s.end = 9.0f;
    putStadiumFile("data\\scfx7.txt", Tools::writeScreenFx(s));
    RMSCREENFX_loadStadiumConfig();
    files_->pump();
    EXPECT_FLOAT_EQ(e.fog.startFraction, 0.0f);
    EXPECT_FLOAT_EQ(e.fog.endFraction, 4.0f);
}

TEST_F(ScreenFxTest, TheLightingKindSetsTheDefaultsAndRainTakesItsOwnFile) {
    gWVWorld.general.nLightingType = 4; // "ss"
    // No file has been put in place and nothing is pumped yet, so the checks that follow see the
    // defaults of lighting kind 4 alone.
    RMSCREENFX_loadStadiumConfig();
    const ScreenFxState& s = state();
    EXPECT_EQ(s.env.fogOn, 0);
    EXPECT_EQ(s.env.subSurfaceOn, 1);
    EXPECT_EQ(s.env.fog.nearBlue, 220u);
    EXPECT_EQ(s.env.fog.farRed, 255u);
    EXPECT_FLOAT_EQ(s.env.specular, 0.1f);
    // The grain colour's words pack with the first as the low byte: blue, green, red, alpha.
    EXPECT_EQ(RMSCREENFX_recordColour(s.filmGrain, 0), 0x2D81BEBEu);
    // The shared sub-surface file is asked for without a test.
    ASSERT_FALSE(files_->pending.empty());
    // The 4 is the lighting kind, and xx stands where a stadium's own file has its number, as in
    // s_7_4.skn below.
    EXPECT_EQ(files_->pending.back().name, "data\\s_xx_4.skn");
    files_->pump();

    putStadiumFile("data\\scfx7.txt", "0 1 1 1 0.1 0.2 0.3 0\n");
    putStadiumFile("data\\scfxR7.txt", "1 2 2 2 0.1 0.2 0.3 0\n");
    putStadiumFile("data\\s_7_4.skn", "enabled 0\ncolour 1 2 3\ndensity 5\nspecular 0.2\n");
    // The dry file has a near red of 1 and the rain file 2, so that one value tells which of them
    // was loaded.
    SettingsDatabase::Instance().SetInt("OPTIONS/WEATHER", 1);
    RMSCREENFX_loadStadiumConfig();
    files_->pump();
    EXPECT_EQ(s.env.fog.nearRed, 2u);
    EXPECT_EQ(s.env.subSurfaceOn, 0);
    EXPECT_EQ(s.env.subSurface[2], 3);
    EXPECT_FLOAT_EQ(s.env.specular, 0.2f);
    // A stadium's file cut short after its colour is named, and the skin has no sub-surface
    // light rather than half of the file's.
    putStadiumFile("data\\s_7_4.skn", "enabled 1\ncolour 1 2 3\n");
    RMSCREENFX_loadStadiumConfig();
    files_->pump();
    EXPECT_EQ(s.env.subSurfaceOn, 0);
    // With the weather back at 0 the same stadium reads its dry file again, and near red returns
    // to 1.
    SettingsDatabase::Instance().SetInt("OPTIONS/WEATHER", 0);
    RMSCREENFX_loadStadiumConfig();
    files_->pump();
    EXPECT_EQ(s.env.fog.nearRed, 1u);
}

TEST_F(ScreenFxTest, GrainAmountCountsOnlyWithGrainSwitchedOn) {
    ScreenFxState& s = RMSCREENFX_state();
    s.filmGrain.words[0] = 1;
    s.filmGrain.words[4] = 40;
    // The test has not set FILM_GRAIN_ON yet, so init leaves the stadium's grain as it was and
    // ignores the 90.
    SettingsDatabase::Instance().SetInt("FILM_GRAIN_AMOUNT", 90);
    RMSCREENFX_init(nullptr, nullptr);
    EXPECT_EQ(s.filmGrain.words[0], 1);
    EXPECT_EQ(s.filmGrain.words[4], 40);
    // Once FILM_GRAIN_ON is set, even to 0, init takes both settings over: the switch becomes 0
    // and the amount 90 replaces the stadium's 40.
    SettingsDatabase::Instance().SetInt("FILM_GRAIN_ON", 0);
    RMSCREENFX_init(nullptr, nullptr);
    EXPECT_EQ(s.filmGrain.words[0], 0);
    EXPECT_EQ(s.filmGrain.words[4], 90);
}

} // namespace screen_fx_test
