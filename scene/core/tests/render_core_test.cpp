// The render-manager core: render configurations and their refresh registry, the planes a
// frame draws with, and the match frame on the recording device (idle presentation, scene
// passes, blue-screen mode).
#include "platform/file_device.h"
#include "platform/tests/alert_capture.h"
#include "scene/core/match_render.h"
#include "scene/core/rm_config.h"
#include "scene/sgsm/scene_runner.h"
#include "scene/tests/recording_scene.h"
#include "scene/world/world_view.h"
#include "system/data_paths.h"
#include "system/settings_database.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// What the callbacks saw, in call order: A adds 1, B adds 100 plus the SKY_RENDER value it reads.
// One list thus shows the order of the calls and which configuration was loaded at the time.
std::vector<int> gRmCoreRefreshCalls;
void rmCoreRefreshA() {
    gRmCoreRefreshCalls.push_back(1);
}
void rmCoreRefreshB() {
    // What a refresh reads is the configuration just loaded.
    gRmCoreRefreshCalls.push_back(100 + SettingsDatabase::Instance().GetInt("RMCONFIG_DATA/SKY_RENDER"));
}

// A data root of its own with the render configurations a case writes.
class RenderConfig : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = "/tmp/rmcfg_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        fs::create_directories(root_ + "/data/cmn");
        SettingsDatabase::Instance().ResetForTests();
        SettingsDatabase::Instance().SetString("DATA_ROOT", root_.c_str());
        DATAPATH_reset();
        DATAPATH_init();
        ASSERT_EQ(FILESYS_start(0, 0, 0), 1);
        // The registry is shared by the whole program, so callbacks left by another case are
        // dropped first.
        RMCONFIG_clearRefresh();
        gRmCoreRefreshCalls.clear();
        // The files set overlapping keys: BASE_ONLY comes from the base and the low file, and the
        // medium file sets TRACK_RENDER alone. A value left over from an earlier configuration
        // therefore shows up.
        Write("cfg_def.ini", "[RMCONFIG_DATA]\nSKY_RENDER = 1\nTRACK_RENDER = 1\nBASE_ONLY = 7\n");
        Write("cfg_pc_l.ini", "[RMCONFIG_DATA]\nSKY_RENDER = 0\nBASE_ONLY = 3\n");
        Write("cfg_pc_m.ini", "[RMCONFIG_DATA]\nTRACK_RENDER = 0\n");
        Write("cfg_pc_h.ini", "[RMCONFIG_DATA]\nSKY_RENDER = 2\n");
    }
    void TearDown() override {
        RMCONFIG_clearRefresh();
        FILESYS_shutdown();
        SettingsDatabase::Instance().ResetForTests();
        fs::remove_all(root_);
    }
    void Write(const char* name, const char* text) {
        // The temporary stream is closed at the end of the statement, so the text is on disk
        // before a load reads it.
        std::ofstream(root_ + "/data/cmn/" + name) << text;
    }
    static int Key(const char* key) {
        return SettingsDatabase::Instance().GetInt((std::string("RMCONFIG_DATA/") + key).c_str());
    }

    std::string root_;
};

// SKY_RENDER is 2 from the high file over the base's 1, while TRACK_RENDER keeps the base's 1.
TEST_F(RenderConfig, StartUpLoadsTheBaseThenHighQuality) {
    RMCONFIG_init();
    EXPECT_EQ(RMCONFIG_getActive(), RMCONFIG_PC_H);
    EXPECT_EQ(Key("SKY_RENDER"), 2);
    EXPECT_EQ(Key("TRACK_RENDER"), 1);
}

// Every change loads the base first: a key only the base sets returns to its base value.
TEST_F(RenderConfig, EachChangeReloadsTheBaseFirstAndTellsTheRegistry) {
    RMCONFIG_init();
    RMCONFIG_registerRefresh(&rmCoreRefreshA);
    RMCONFIG_registerRefresh(&rmCoreRefreshB);
    RMCONFIG_registerRefresh(&rmCoreRefreshA); // once only
    EXPECT_EQ(RMCONFIG_getRefreshCount(), 2);

    ASSERT_TRUE(RMCONFIG_setActive(RMCONFIG_PC_L));
    EXPECT_EQ(Key("BASE_ONLY"), 3);
    EXPECT_EQ(Key("SKY_RENDER"), 0);
    // The medium file sets neither BASE_ONLY nor SKY_RENDER, so 7 and 1 can come only from the
    // base being loaded again over the low file's 3 and 0.
    ASSERT_TRUE(RMCONFIG_setActive(RMCONFIG_PC_M));
    EXPECT_EQ(Key("BASE_ONLY"), 7);
    EXPECT_EQ(Key("SKY_RENDER"), 1);
    EXPECT_EQ(Key("TRACK_RENDER"), 0);
    EXPECT_EQ(RMCONFIG_getActive(), RMCONFIG_PC_M);
    // Two changes, each calling A and then B: B read SKY_RENDER 0 under the low file and 1 under
    // the medium one. The second registration of A added no call.
    EXPECT_EQ(gRmCoreRefreshCalls, (std::vector<int>{1, 100, 1, 101}));

    // 7 is RMCONFIG_NONE, the first index past the table.
    EXPECT_FALSE(RMCONFIG_setActive(7));
    EXPECT_FALSE(RMCONFIG_setActive(-1));
    EXPECT_EQ(RMCONFIG_getActive(), RMCONFIG_PC_M);
    RMCONFIG_clearRefresh();
    RMCONFIG_setActive(RMCONFIG_PC_H);
    // The load of PC_H adds nothing to the four earlier calls, as the registry is empty.
    EXPECT_EQ(gRmCoreRefreshCalls.size(), 4u);
}

// The quality option: 0, 1, 2 choose low, medium, high; other values high when applied, and
// nothing in the per-frame check. Player shadows stay off where the driver forbids them.
TEST_F(RenderConfig, QualityOptionChoosesTheConfiguration) {
    SettingsDatabase& db = SettingsDatabase::Instance();
    RMCONFIG_init();
    struct Case {
        int quality;
        bool onlyWhenChanged;
        bool loads;
        int active;
    } cases[] = {
        {0, true, true, RMCONFIG_PC_L},  {0, true, false, RMCONFIG_PC_L},
        {1, false, true, RMCONFIG_PC_M}, {9, true, false, RMCONFIG_PC_M},
        {9, false, true, RMCONFIG_PC_H}, {2, true, false, RMCONFIG_PC_H},
    };
    // The cases build on one another: each starts from the configuration the one before left, the
    // first from PC_H. So the second row loads nothing because PC_L is already active, and 9
    // leaves PC_M alone until it is applied without the check.
    for (const Case& c : cases) {
        db.SetInt("OPTIONS/QUALITY", c.quality);
        EXPECT_EQ(RMCONFIG_applyQualityOption(c.onlyWhenChanged), c.loads) << c.quality;
        EXPECT_EQ(RMCONFIG_getActive(), c.active) << c.quality;
    }
    // The high file now turns shadows on, so a 0 below must have been written after the load.
    Write("cfg_pc_h.ini", "[RMCONFIG_DATA]\nPLAYERSHADOW_ENABLED = 1\n");
    SGR_resetSettings();
    SGR_settings().playerShadowsAllowed = 0;
    db.SetInt("OPTIONS/QUALITY", 2);
    RMCONFIG_applyQualityOption(false);
    EXPECT_EQ(Key("PLAYERSHADOW_ENABLED"), 0);
    // The driver settings are shared, so the refusal must not reach the next case.
    SGR_resetSettings();
}

int gRmCoreCounter = 0;
template <int I>
void rmCoreCounted() {
    ++gRmCoreCounter;
}
// Expands 0 to 32 into pointers to the 33 functions, one more than the registry holds.
template <int... I>
std::vector<RMConfigRefresh> rmCoreCountedList(std::integer_sequence<int, I...>) {
    return {&rmCoreCounted<I>...};
}

// The 33rd registration is refused and reported rather than lost without a word.
TEST_F(RenderConfig, AFullRegistryRefusesAndReports) {
    gRmCoreCounter = 0;
    const std::vector<RMConfigRefresh> fns = rmCoreCountedList(std::make_integer_sequence<int, 33>());
    for (int i = 0; i < 32; ++i)
        EXPECT_TRUE(RMCONFIG_registerRefresh(fns[size_t(i)])) << i;
    platform_test::AlertCapture alerts;
    EXPECT_FALSE(RMCONFIG_registerRefresh(fns[32]));
    EXPECT_TRUE(alerts.saw("refresh registry is full"));
    EXPECT_EQ(RMCONFIG_getRefreshCount(), 32);
    // Choosing the base itself also calls the registry, so the counter gains one for each function
    // held: 32, and 33 had the last one been taken.
    RMCONFIG_setActive(RMCONFIG_DEF);
    EXPECT_EQ(gRmCoreCounter, 32);
}

TEST_F(RenderConfig, AMissingFileIsReported) {
    fs::remove(root_ + "/data/cmn/cfg_pc_l.ini");
    platform_test::AlertCapture alerts;
    // A missing file does not make the change fail: PC_L becomes active and SKY_RENDER stays at
    // the base's 1.
    EXPECT_TRUE(RMCONFIG_setActive(RMCONFIG_PC_L));
    EXPECT_TRUE(alerts.saw("cfg_pc_l.ini is missing"));
    EXPECT_EQ(Key("SKY_RENDER"), 1);
}

// The near plane is raised to 5, or to 40 under 24 depth bits, and the far plane lowered to 25000.
// A near plane of 30 thus passes at 24 bits and becomes 40 at 16, and the last row lies on both
// limits and stays as it is.
TEST(RenderPlanes, NearAndFarClamps) {
    struct Case {
        float cameraNear, cameraFar;
        int depthBits;
        float nearPlane, farPlane;
    } cases[] = {
        {1.0f, 40000.0f, 24, 5.0f, 25000.0f}, {1.0f, 40000.0f, 16, 40.0f, 25000.0f},
        {30.0f, 9000.0f, 24, 30.0f, 9000.0f}, {30.0f, 9000.0f, 16, 40.0f, 9000.0f},
        {50.0f, 9000.0f, 16, 50.0f, 9000.0f}, {5.0f, 25000.0f, 32, 5.0f, 25000.0f},
    };
    for (const Case& c : cases) {
        float n = 0, f = 0;
        RM_computePlanes(c.cameraNear, c.cameraFar, c.depthBits, &n, &f);
        EXPECT_EQ(n, c.nearPlane) << c.cameraNear << " " << c.depthBits;
        EXPECT_EQ(f, c.farPlane) << c.cameraFar;
    }
}

} // namespace
