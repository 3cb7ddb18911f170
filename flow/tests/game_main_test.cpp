// The program as a whole: start-up from its settings sources, the outer loop and the shut-down,
// run as a separate process.
#include "flow/game_main.h"
#include "flow/system_init.h"
#include "flow/tests/flow_test_support.h"
#include "platform/error.h"
#include "system/settings_database.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>

using namespace flow_test;
namespace fs = std::filesystem;

namespace {

struct RunResult {
    int status = -1;
    std::string output;
};

// Runs the built program in the current folder with its own configuration folder.
RunResult runProgram(const std::string& args) {
    std::string command = "PITCHSIDE_CONFIG_DIR=\"" + fs::current_path().string() +
                          "/config\" " PITCHSIDE_BUILD_DIR "/pitchside " + args + " 2>&1";
    RunResult r;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return r;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        r.output.append(buffer, n);
    int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

TEST(GameMainProgram, HeadlessRunEndsThroughTheAutomaticExit) {
    TempWorkingFolder folder;
    RunResult r = runProgram("-HEADLESS=1 -AUTO_EXIT_ENABLED=1 -AUTO_EXIT_FE_PASSES=1 "
                             "-AUTO_EXIT_TIMEOUT_IN_FRAMES=5");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("\n*****\n* Entering Game: 1\n*****\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("* Entering Game: 2"), std::string::npos);
    ASSERT_TRUE(fs::exists("finished.txt"));
    EXPECT_EQ(fs::file_size("finished.txt"), 0u);
}

// The first match is played through its periods on the clock until it ends by itself; the
// automatic exit then fires at the first frame of the second match and the program ends cleanly.
// That match is not announced: the run's last lines are the first match's result. With a frame
// to wait for, the second match begins and is announced.
TEST(GameMainProgram, HeadlessMatchPlaysToItsEndAndTheNextOneExits) {
    TempWorkingFolder folder;
    RunResult r = runProgram("-HEADLESS=1 -SKIP_FE=1 -HALF_SECONDS=3 -AUTO_EXIT_ENABLED=1 "
                             "-AUTO_EXIT_BE_PASSES=2 -AUTO_EXIT_TIMEOUT_IN_FRAMES=0");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("* Entering Game: 1"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Full time: "), std::string::npos)
        << "the first match did not end by itself:\n"
        << r.output;
    EXPECT_EQ(r.output.find("* Entering Game: 2"), std::string::npos) << r.output;
    EXPECT_TRUE(fs::exists("finished.txt"));

    fs::remove("finished.txt");
    r = runProgram("-HEADLESS=1 -SKIP_FE=1 -HALF_SECONDS=3 -AUTO_EXIT_ENABLED=1 "
                   "-AUTO_EXIT_BE_PASSES=2 -AUTO_EXIT_TIMEOUT_IN_FRAMES=5");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("\n*****\n* Entering Game: 2\n*****\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("* Entering Game: 3"), std::string::npos) << r.output;
    EXPECT_TRUE(fs::exists("finished.txt"));
}

TEST(GameMainProgram, FatalErrorEndsWithFailureStatus) {
    TempWorkingFolder folder;
    EXPECT_EXIT(
        {
            SystemInit(0, nullptr);
            std::fflush(stdout);
            SYS_error("GAME_test - DELIBERATE FAILURE\n");
        },
        ::testing::ExitedWithCode(1), "");
}

class SettingsSources : public ::testing::Test {
  protected:
    void SetUp() override {
        resetFlowState();
        std::ofstream("common.ini") << "[TEST]\nFROM_FILE = 7\nBOTH = \"file\"\n";
        std::ofstream("user.ini") << "USER_KEY = 0x10 // a comment\n";
        fs::create_directories("config");
        std::ofstream("config/registry.ini")
            << "[HKEY_LOCAL_MACHINE\\Software\\QVWORKS\\Pitchside]\n"
               "\"INSTALL DIR\"=\""
            << folder_.path()
            << "/\"\n\"FROM_REGISTRY\"=dword:0000002a\n\"TEST/BOTH\"=\"registry\"\n";
        setenv("PITCHSIDE_CONFIG_DIR", (folder_.path() + "/config").c_str(), 1);
    }
    void TearDown() override { unsetenv("PITCHSIDE_CONFIG_DIR"); }
    TempWorkingFolder folder_;
};

TEST_F(SettingsSources, CommandLineBeatsSettingsFilesWhichBeatTheRegistry) {
    const char* argv[] = {"pitchside", "-TEST/BOTH=command", "-flag", "-HEADLESS=1"};
    SystemInit(4, const_cast<char**>(argv));
    SettingsDatabase& db = SettingsDatabase::Instance();
    EXPECT_STREQ(db.GetString("TEST/BOTH"), "command");
    EXPECT_EQ(db.GetInt("TEST/FROM_FILE"), 7);
    EXPECT_EQ(db.GetInt("USER_KEY"), 16);
    EXPECT_EQ(db.GetInt("FROM_REGISTRY"), 42);
    EXPECT_EQ(db.GetInt("FLAG"), 1);
    EXPECT_FALSE(db.Exists("PITCHSIDE")) << "the program's path is not a setting";
    // Option variables are bound to their keys.
    db.SetInt("OPTIONS/GAME_SPEED", 70);
    EXPECT_EQ(gOptions.gameSpeed, 70);
}

} // namespace
