#include "scene/stadium/light_man.h"

#include "scene/sgr/sgr.h"
#include "scene/stadium/stadium_hooks.h"
#include "scene/stadium/tests/stadium_files.h"
#include "scene/world/world_view.h"
#include "system/settings_database.h"
#include "tools/lib/data_set.h"
#include "tools/lib/stadium_env_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace light_man_test {

using stadium_test::MemoryFiles;
using stadium_test::putStadiumFile;

float gLightTestEyeHeight = 10.0f;
bool lightTestEye(float eye[3]) {
    eye[0] = eye[2] = 0.0f;
    eye[1] = gLightTestEyeHeight;
    return true;
}

Tools::IrradianceSettings distinctBlocks() {
    Tools::IrradianceSettings r;
    // Block k carries k + 1 in every channel of entry 0 and nothing else: a weighted sum shows
    // the weights directly.
    for (int k = 0; k < 6; ++k)
        for (int c = 0; c < 3; ++c)
            r.blocks[k][0][c] = float(k + 1);
    r.x0 = -100, r.x1 = 100, r.z0 = -300, r.z1 = 0, r.z2 = 300;
    return r;
}

std::string coverageMap(int w, int h, const std::vector<uint8_t>& values) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(Tools::buildCoverageMap(w, h, values, &bytes, &error)) << error;
    return std::string(bytes.begin(), bytes.end());
}

class LightManTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SettingsDatabase::Instance().ResetForTests();
        files_ = &stadium_test::installStadiumFiles();
        gWVWorld = WVWorld{};
        gWVWorld.pitch.fFieldWidth = 3200.0f;
        gWVWorld.pitch.fFieldLength = 5000.0f;
        gWVWorld.stadium.nWhichStadium = 3;
        gWVWorld.general.nLightingType = 3; // "cn"
        gLightTestEyeHeight = 10.0f;
        StadiumHooks hooks{};
        hooks.cameraEye = &lightTestEye;
        STADIUM_setHooks(&hooks);
        SGR_setIrradianceDisabled(0);
        Matrix44 identity{};
        for (int i = 0; i < 4; ++i)
            identity.m[i][i] = 1.0f;
        SGR_setViewMatrix(&identity);
        lm().SetStartValues();
    }
    void TearDown() override {
        lm().ReleaseCoverage();
        lm().ClearOverride();
        EXPECT_EQ(files_->live, 0);
        SGSM_setFileSource(nullptr);
        STADIUM_setHooks(nullptr);
    }
    static RM::LightMan& lm() { return RM::LIGHTMAN_instance(); }
    void parse(const std::string& text) {
        ASSERT_TRUE(lm().ParseIrradiance(text.data(), text.size()));
    }
    MemoryFiles* files_ = nullptr;
};

TEST_F(LightManTest, BlocksAreWeightedAcrossTheTwoByThreeGrid) {
    parse(Tools::writeIrradiance(distinctBlocks()));
    struct Case {
        float x, z;
        float weights[6];
    };
    const Case cases[] = {
        {-500, 900, {0, 0, 1, 0, 0, 0}},  // x < x0, z > z2: block 2 alone
        {500, -900, {0, 0, 0, 1, 0, 0}},  // x > x1, z < z0
        {0, 0, {0, 0.5f, 0, 0, 0.5f, 0}}, // the middle: z1 of both columns
        {-50, -150, {0.375f, 0.375f, 0, 0.125f, 0.125f, 0}},
        {50, 150, {0, 0.125f, 0.125f, 0, 0.375f, 0.375f}},
    };
    for (const Case& c : cases) {
        float w[6];
        lm().BlockWeights(c.x, c.z, w);
        float expected = 0.0f;
        for (int k = 0; k < 6; ++k) {
            EXPECT_NEAR(w[k], c.weights[k], 1e-6f) << c.x << "," << c.z << " block " << k;
            expected += c.weights[k] * float(k + 1);
        }
        // The output's entry 0 is the weighted sum (no coverage, light level and multiplier 1).
        const float* out = lm().GetLighting({c.x, 0.0f, c.z}, false);
        EXPECT_NEAR(out[0], expected, 1e-5f) << c.x << "," << c.z;
        EXPECT_NEAR(out[4], 0.0f, 1e-6f);
    }
}

TEST_F(LightManTest, CameraHeightChoosesTheMultiplier) {
    Tools::IrradianceSettings r = distinctBlocks();
    r.multiplierLow = 0.5f;
    r.multiplierHigh = 2.0f;
    parse(Tools::writeIrradiance(r));
    // Both positions 0: High for any camera above the ground, Low at or below it.
    EXPECT_FLOAT_EQ(lm().HeightMultiplier(0.1f), 2.0f);
    EXPECT_FLOAT_EQ(lm().HeightMultiplier(0.0f), 0.5f);
    EXPECT_FLOAT_EQ(lm().HeightMultiplier(-3.0f), 0.5f);
    r.multiplierLowPos = 100.0f;
    r.multiplierHighPos = 300.0f;
    parse(Tools::writeIrradiance(r));
    EXPECT_FLOAT_EQ(lm().HeightMultiplier(200.0f), 1.25f);
    gLightTestEyeHeight = 400.0f;
    EXPECT_NEAR(lm().GetLighting({-500, 0, 900}, false)[0], 3.0f * 2.0f, 1e-5f);
}

TEST_F(LightManTest, LightKeysMapToBothSetsAndDirectionsAreNormalised) {
    Tools::LightsSettings l{};
    for (int s = 0; s < 2; ++s)
        for (int i = 0; i < 3; ++i) {
            l.direction[s][i][0] = float(s);
            l.direction[s][i][1] = 2.0f;
            l.direction[s][i][2] = 0.0f;
            for (int c = 0; c < 3; ++c)
                l.colour[s][i][c] = 0.1f * float(s * 9 + i * 3 + c);
        }
    l.ambient[1][2] = 0.75f;
    std::string text = Tools::writeLightsSettings(l);
    // A key that is not there leaves its value.
    text.erase(text.find("COL_1_3_0"),
               text.find('\n', text.find("COL_1_3_0")) - text.find("COL_1_3_0") + 1);
    SettingsDatabase::Instance().LoadText(text.data(), text.size(), "");
    lm().ApplyLightsSettings();
    const RM::LightMan::LightSet& a = lm().Set(0);
    EXPECT_FLOAT_EQ(a.lights[0].direction[0], 0.0f);
    EXPECT_FLOAT_EQ(a.lights[0].direction[1], 1.0f); // (0, 2, 0) stored as (0, 1, 0)
    const RM::LightMan::LightSet& b = lm().Set(1);
    EXPECT_NEAR(b.lights[2].direction[0], 1.0f / std::sqrt(5.0f), 1e-6f);
    EXPECT_NEAR(b.lights[2].colour[1], 0.1f * 16, 1e-6f);
    EXPECT_NEAR(a.lights[1].colour[2], 0.1f * 5, 1e-6f);
    EXPECT_FLOAT_EQ(b.ambient[2], 0.75f);
    EXPECT_FLOAT_EQ(b.ambient[0], 0.1f);
}

TEST_F(LightManTest, AnIrradianceTextThatEndsEarlyKeepsWhatWasRead) {
    Tools::IrradianceSettings r = distinctBlocks();
    r.irradianceScale = 0.6f;
    const std::string full = Tools::writeIrradiance(r);
    // Cut inside the third block.
    size_t cut = full.find("end of block 1");
    cut = full.find('\n', full.find('\n', cut) + 1);
    EXPECT_FALSE(lm().ParseIrradiance(full.data(), cut));
    EXPECT_FLOAT_EQ(lm().IrradianceScale(), 0.6f);
    EXPECT_FLOAT_EQ(lm().Irradiance(1)[0][0], 2.0f);
    EXPECT_FLOAT_EQ(lm().Irradiance(4)[0][0], 1.0834f); // not reached: its start value
    // A 0 byte ends the text like its end.
    std::string zero = full;
    zero[full.find("blocks")] = '\0';
    EXPECT_FALSE(lm().ParseIrradiance(zero.data(), zero.size()));
}

TEST_F(LightManTest, CoverageMapsPitchPositionsToShade) {
    // One grey value everywhere: fully lit.
    std::string one = coverageMap(4, 4, std::vector<uint8_t>(16, 90));
    void* copy = std::malloc(one.size());
    std::memcpy(copy, one.data(), one.size());
    ++files_->live;
    ASSERT_TRUE(lm().SetCoverageMap(copy, one.size()));
    for (float x : {-2000.0f, 0.0f, 1500.0f})
        EXPECT_FLOAT_EQ(lm().GetCoverage({x, 0, 100}), 1.0f);

    // Rows run across the pitch (x), columns along it (from +z to -z): the -x half in shadow.
    std::vector<uint8_t> values(16);
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            values[size_t(row * 4 + col)] = row < 2 ? 200 : 20;
    const std::string half = coverageMap(4, 4, values);
    copy = std::malloc(half.size());
    std::memcpy(copy, half.data(), half.size());
    ++files_->live;
    ASSERT_TRUE(lm().SetCoverageMap(copy, half.size()));
    EXPECT_FLOAT_EQ(lm().GetCoverage({-1500, 0, 0}), 0.0f);
    EXPECT_FLOAT_EQ(lm().GetCoverage({1500, 0, 0}), 1.0f);

    // The extents come from the pitch, so a scene without corner flags maps the same way; with
    // no pitch size at all there is nothing to map and the pitch counts as lit.
    gWVWorld.cornerFlags[0] = WVCornerFlag{};
    EXPECT_FLOAT_EQ(lm().GetCoverage({-1500, 0, 0}), 0.0f);
    gWVWorld.pitch.fFieldWidth = gWVWorld.pitch.fFieldLength = 0.0f;
    const float c = lm().GetCoverage({-1500, 0, 0});
    EXPECT_FALSE(std::isnan(c));
    EXPECT_FLOAT_EQ(c, 1.0f);

    // What is not a shape file is refused and released by the loader.
    EXPECT_FALSE(lm().SetCoverageMap(nullptr, 0));
    EXPECT_FALSE(lm().HasCoverageMap());
}

TEST_F(LightManTest, ShadowAndOverride) {
    Tools::IrradianceSettings r = distinctBlocks();
    r.shadowScale[0] = 0.25f;
    r.shadowToneDown = 0.5f;
    r.scalar[0] = 2.0f;
    parse(Tools::writeIrradiance(r));
    std::vector<uint8_t> values(16, 10);
    values[0] = 250;
    const std::string map = coverageMap(4, 4, values);
    void* copy = std::malloc(map.size());
    std::memcpy(copy, map.data(), map.size());
    ++files_->live;
    ASSERT_TRUE(lm().SetCoverageMap(copy, map.size()));
    // Coverage 1 (darkest value 10 is full coverage) toned down to d = 0.5: E = 0.5.
    const float* out = lm().GetLighting({-500, 0, 900}, true);
    EXPECT_NEAR(out[0], 0.5f * 0.25f + 3.0f * 0.5f, 1e-5f);
    EXPECT_NEAR(out[3], 2.0f * 0.5f, 1e-5f); // the scalar's value times E
    const float* lit = lm().GetLighting({-500, 0, 900}, false);
    EXPECT_NEAR(lit[0], 3.0f, 1e-5f);

    float own[40];
    for (int i = 0; i < 40; ++i)
        own[i] = float(i);
    RMLIGHT_sequenceLight(own);
    EXPECT_EQ(RMLIGHT_lightModel({0, 0, 0}, -1.0f, 1)[7], 7.0f);
    RMLIGHT_reset();
    EXPECT_NEAR(RMLIGHT_lightModel({-500, 0, 900}, -1.0f, 0)[0], 3.0f, 1e-5f);
}

TEST_F(LightManTest, InitLoadsTheFilesOfTheStadiumAndLightingKind) {
    Tools::IrradianceSettings r = distinctBlocks();
    r.irradianceScale = 0.4f;
    Tools::LightsSettings l{};
    for (int s = 0; s < 2; ++s)
        for (int i = 0; i < 3; ++i)
            l.direction[s][i][2] = 1.0f;
    l.ambient[0][0] = 0.3f;
    putStadiumFile("data\\direct_cn.ini", Tools::writeLightsSettings(l));
    putStadiumFile("data\\i_xx_3.irr", Tools::writeIrradiance(r));
    putStadiumFile("data\\covmap03.fsh", coverageMap(2, 2, {0, 0, 0, 0}));
    lm().Init();
    files_->pump();
    EXPECT_FLOAT_EQ(lm().IrradianceScale(), 0.4f);
    EXPECT_FLOAT_EQ(RMLIGHT_getLevel(), 0.4f);
    EXPECT_FLOAT_EQ(lm().Set(0).ambient[0], 0.3f);
    EXPECT_TRUE(lm().HasCoverageMap());
    EXPECT_EQ(files_->live, 1); // the map stays loaded
    RMLIGHT_purge();
    EXPECT_EQ(files_->live, 0);

    // The stadium's own irradiance comes first; baked lighting takes "baked.ini".
    r.irradianceScale = 0.9f;
    putStadiumFile("data\\i_3_3.irr", Tools::writeIrradiance(r));
    putStadiumFile("data\\baked.ini", "[LIGHTS]\nCOL_0_3_0 = 0.8\n");
    SGR_setIrradianceDisabled(1);
    lm().Init();
    files_->pump();
    SGR_setIrradianceDisabled(0);
    EXPECT_FLOAT_EQ(lm().IrradianceScale(), 0.9f);
    EXPECT_FLOAT_EQ(lm().Set(0).ambient[0], 0.8f);
}

TEST_F(LightManTest, MissingFilesLeaveTheStartValues) {
    lm().Init();
    files_->pump();
    EXPECT_FLOAT_EQ(lm().IrradianceScale(), 1.0f);
    EXPECT_FLOAT_EQ(lm().Irradiance(5)[9][2], 0.7217f);
    EXPECT_FLOAT_EQ(lm().GetCoverage({0, 0, 0}), 1.0f);
    EXPECT_FLOAT_EQ(lm().Set(0).lights[1].colour[1], 1.0f);
}

} // namespace light_man_test

namespace light_man_test {

std::string readWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The default data set's files, loaded as a match loads them: a night match is lit less than a
// day match everywhere on the pitch.
TEST_F(LightManTest, TheDefaultFilesLightANightMatchLessThanADay) {
    const std::filesystem::path out =
        std::filesystem::temp_directory_path() / "pitchside_stadium_env_data";
    ASSERT_TRUE(Tools::buildStadiumEnvData("", out.c_str()));
    const auto load = [&](int kind) {
        files_->files.clear();
        for (const char* name : {"direct_od.ini", "direct_cn.ini", "i_xx_0.irr", "i_xx_3.irr",
                                 "covmap103.fsh", "covmap303.fsh"})
            putStadiumFile(std::string("data\\") + name, readWholeFile(out / "data" / name));
        // Stadium 3's clear-day and clear-night models.
        gWVWorld.stadium.nWhichStadium = kind == 0 ? 103 : 303;
        gWVWorld.general.nLightingType = kind;
        lm().Init();
        files_->pump();
    };
    const QV::Math::Vector3 spots[] = {{0, 0, 0}, {-1500, 0, 2000}, {1500, 0, -2000}};
    float day[3], night[3];
    load(0);
    ASSERT_TRUE(lm().HasCoverageMap());
    for (int i = 0; i < 3; ++i)
        day[i] = lm().GetLighting(spots[i], true)[0];
    const float dayKey = lm().Set(0).lights[0].colour[0];
    load(3);
    for (int i = 0; i < 3; ++i) {
        night[i] = lm().GetLighting(spots[i], true)[0];
        EXPECT_LT(night[i], day[i] * 0.75f) << i;
        EXPECT_GT(night[i], 0.0f) << i;
    }
    EXPECT_LT(lm().Set(0).lights[0].colour[0], dayKey);
    // The main stand's side lies in shade.
    EXPECT_LT(lm().GetCoverage({1500, 0, 0}), lm().GetCoverage({-1500, 0, 0}));
    std::filesystem::remove_all(out);
}

} // namespace light_man_test
