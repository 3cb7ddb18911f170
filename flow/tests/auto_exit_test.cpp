// The automatic exit: which pass and which frame it fires in.
#include "flow/auto_exit.h"
#include "flow/front_end.h"
#include "flow/match_control.h"
#include "flow/tests/flow_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

using namespace flow_test;

namespace {

struct AutoExitCase {
    const char* name;
    bool enabled;
    int frontEndPasses, matchPasses, timeout;
    // The passes in order: 'F' front end, 'M' match. Each pass runs up to 200 frames.
    const char* passes;
    // Where the exit fires: index into passes and the frame within it (1-based); -1 never.
    int firingPass, firingFrame;
};

void PrintTo(const AutoExitCase& c, std::ostream* os) {
    *os << c.name;
}

class AutoExitTest : public ::testing::TestWithParam<AutoExitCase> {
  protected:
    void SetUp() override { resetFlowState(); }
    TempWorkingFolder folder_;
};

TEST_P(AutoExitTest, FiresInThePassThatUsedUpItsCount) {
    const AutoExitCase& c = GetParam();
    AUTOEXIT_configure(c.enabled, c.frontEndPasses, c.matchPasses, c.timeout);
    int firedPass = -1, firedFrame = -1;
    for (int pass = 0; c.passes[pass] && firedPass < 0; ++pass) {
        if (c.passes[pass] == 'F')
            AUTOEXIT_frontEndPass();
        else
            AUTOEXIT_matchPass();
        for (int frame = 1; frame <= 200; ++frame) {
            AUTOEXIT_countFrame();
            AUTOEXIT_checkFrame();
            if (BE_getExitCode() == BE_EXIT_QUIT) {
                firedPass = pass;
                firedFrame = frame;
                break;
            }
        }
    }
    EXPECT_EQ(firedPass, c.firingPass);
    EXPECT_EQ(firedFrame, c.firingFrame);
    EXPECT_EQ(std::filesystem::exists("finished.txt"), c.firingPass >= 0);
    if (c.firingPass >= 0) {
        EXPECT_EQ(std::filesystem::file_size("finished.txt"), 0u);
    }
}

const AutoExitCase kCases[] = {
    {"Disabled", false, 1, 1, 0, "FMFM", -1, -1},
    {"FirstFrontEndPassAfter100Frames", true, 1, 5, 100, "FM", 0, 101},
    {"FirstMatchWithZeroTimeout", true, 3, 1, 0, "FMFM", 1, 1},
    {"SecondMatch", true, 9, 2, 4, "FMFMF", 3, 5},
    {"CountOfZeroMeansTheFirstPass", true, 0, 0, 5, "F", 0, 6},
    {"FrontEndCountNotReached", true, 3, 9, 0, "FMFM", -1, -1},
};

INSTANTIATE_TEST_SUITE_P(Cases, AutoExitTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AutoExitOnce, FiresOnceEvenWhileTheLoopKeepsRunning) {
    resetFlowState();
    TempWorkingFolder folder;
    AUTOEXIT_configure(true, 1, 1, 0);
    AUTOEXIT_frontEndPass();
    AUTOEXIT_countFrame();
    AUTOEXIT_checkFrame();
    ASSERT_TRUE(std::filesystem::remove("finished.txt"));
    // The front end keeps drawing frames while its music fades: the exit does not repeat.
    for (int i = 0; i < 5; ++i) {
        AUTOEXIT_countFrame();
        EXPECT_FALSE(AUTOEXIT_isDue());
        AUTOEXIT_checkFrame();
    }
    EXPECT_FALSE(std::filesystem::exists("finished.txt"));
}

} // namespace
