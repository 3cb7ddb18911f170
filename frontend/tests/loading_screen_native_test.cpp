// The loading screen read ahead into the UI host's cache (one read however often it is asked, a
// packed archive unpacked, the cache used by the first opening of the screen and thrown away on
// request), and the main menu reloaded on every other call.
#include "frontend/gui_host.h"
#include "frontend/host/gui_host_frame.h"
#include "frontend/host/gui_host_resources.h"
#include "frontend/match_ui_services.h"
#include "frontend/native_table.h"
#include "frontend/natives/frontend_misc_natives.h"
#include "frontend/natives/system_natives.h"
#include "platform/async_file.h"
#include "platform/file_device.h"
#include "platform/mem/mem.h"
#include "system/data_paths.h"
#include "system/settings_database.h"
#include "tools/lib/packer.h"
#include "tools/lib/screen_archive_writer.h"
#include "ui/runtime/vex_api.h"
#include "ui/runtime/vex_movie_registry.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A one-frame screen of the stage width given.
std::vector<uint8_t> lsScreen(const std::string& name, int width) {
    const std::string text = "movie period 33 width " + std::to_string(width) +
                             " height 480\nframe\n  label \"start\"\n  actions\n    Stop\n"
                             "    End\n  .end\n";
    std::vector<uint8_t> archive;
    std::string error;
    EXPECT_TRUE(VexBuildScreenArchiveFromText(name, text, &archive, &error)) << error;
    return archive;
}

// The screens in a data root of their own; no databases are needed.
class LoadingScreenNatives : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/loading_screen_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        gui_ = root_ + "/data/gui/";
        std::filesystem::create_directories(gui_ + "loading");
        MEM_reset();
        ASSERT_GT(MEM_initmalloc(32 << 20), 0);
        SettingsDatabase::Instance().ResetForTests();
        SettingsDatabase::Instance().SetString("DATA_ROOT", root_.c_str());
        DATAPATH_reset();
        DATAPATH_init();
        ASSERT_EQ(FILESYS_start(0, 0, 0), 1);
        ASYNCFILE_init(48, 0);
        GUI_resetSystemOptionNatives();
    }
    void TearDown() override {
        GUI::resetHostFrame();
        GUI::resetResources();
        ASYNCFILE_shutdown();
        FILESYS_shutdown();
        DATAPATH_reset();
        SettingsDatabase::Instance().ResetForTests();
        MEM_reset();
        std::filesystem::remove_all(root_);
    }
    void write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream out(gui_ + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // Updates until the stage has the width (or a while has passed); the width reached.
    static int updateUntilWidth(int width) {
        int w = 0, h = 0;
        for (int i = 0; i < 300; ++i) {
            GUI::update(0);
            VEX_getStageSize(&w, &h);
            if (w == width) break;
            usleep(1000);
        }
        return w;
    }
    std::string root_;
    std::string gui_;
};

TEST_F(LoadingScreenNatives, OneReadFillsTheCacheThatTheFirstOpeningUses) {
    // On disk a screen 500 wide, packed; read ahead it must show as that screen, from the cache.
    const std::vector<uint8_t> screen = lsScreen("load37", 500);
    write("loading/load37.big", Tools::packData(screen.data(), screen.size()));
    GUI::init(0);
    GuiPreloadLoadingScreen();
    EXPECT_TRUE(GUI::loadingScreenReadPending());
    EXPECT_STREQ(GUI::loadingScreenCacheName(), "loading/load37");
    EXPECT_FALSE(GUI::startLoadingScreenRead("loading/load37")) << "a second call starts none";
    GuiPreloadLoadingScreen();
    char name[32];
    GUI::getDefaultLoadingScreen(name, sizeof name);
    VEX_loadMovie(name, "_level0");
    EXPECT_EQ(updateUntilWidth(500), 500);
    EXPECT_TRUE(GUI::lastOpen().fromCache);
    EXPECT_FALSE(GUI::loadingScreenReadPending());
    EXPECT_STREQ(GUI::loadingScreenCacheName(), "") << "used once";

    // Asked again and thrown away before it is used: the next opening reads the disk.
    GuiPreloadLoadingScreen();
    EXPECT_TRUE(GUI::loadingScreenReadPending());
    GuiTrashLoadingScreen();
    EXPECT_FALSE(GUI::loadingScreenReadPending());
    EXPECT_FALSE(GUI::loadingScreenCached());
    EXPECT_STREQ(GUI::loadingScreenCacheName(), "");
    VEX_loadMovie("", "_level0");
    GUI::update(0);
    VexMovieRegistry::UnloadAll();
    VEX_loadMovie(name, "_level0");
    EXPECT_EQ(updateUntilWidth(500), 500);
    EXPECT_FALSE(GUI::lastOpen().fromCache);

    // No archive, no read (and nothing to throw away).
    std::filesystem::remove(gui_ + "loading/load37.big");
    GuiPreloadLoadingScreen();
    EXPECT_FALSE(GUI::loadingScreenReadPending());
    EXPECT_STREQ(GUI::loadingScreenCacheName(), "");
}

TEST_F(LoadingScreenNatives, TheMainMenuIsReloadedOnEveryOtherCall) {
    write("mainbe.big", lsScreen("mainbe", 320));
    write("other.big", lsScreen("other", 200));
    GUI::init(0);
    // After each call the main menu shows (320 wide) or the other screen stays (200).
    const int expected[] = {320, 200, 320, 200};
    for (int call = 0; call < 4; ++call) {
        VEX_loadMovie("other", "_level0");
        ASSERT_EQ(updateUntilWidth(200), 200);
        GUI::callNative("ReloadMainBE");
        EXPECT_EQ(updateUntilWidth(320), expected[call]) << "call " << call + 1;
    }
}

} // namespace
