// A soak run of the whole program: the never-ending game between teams 1 and 11, played
// headless and ended by the automatic exit.
#include "flow/tests/flow_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(SoakRun, NeverEndingGameEndsThroughTheAutomaticExit) {
    if (!fs::exists(PITCHSIDE_BUILD_DIR "/pitchside")) GTEST_SKIP() << "the program is not built";
    flow_test::TempWorkingFolder folder;
    std::string output;
    const int status =
        flow_test::runGame("-HEADLESS=1 -SOAK_NEVERENDING_GAME=1 -AUTO_EXIT_ENABLED=1 "
                           "-AUTO_EXIT_BE_PASSES=1 -AUTO_EXIT_TIMEOUT_IN_FRAMES=200",
                           &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("* Entering Game: 1"), std::string::npos) << output;
    EXPECT_EQ(output.find("* Entering Game: 2"), std::string::npos) << output;
    EXPECT_TRUE(fs::exists("finished.txt"));
}

} // namespace
