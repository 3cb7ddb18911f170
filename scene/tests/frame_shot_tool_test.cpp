// The frameshot tool's exit status says whether every moment was taken: a frame that cannot be
// written fails the run, although the game ends itself through its own exit list.
#include "tools/lib/frame_shot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

TEST(FrameShotTool, AFrameThatCannotBeWrittenFailsTheRun) {
    const std::string program = PITCHSIDE_BUILD_DIR "/frameshot";
    if (!std::filesystem::exists(program)) GTEST_SKIP() << "frameshot is not built";
    std::string output;
    const int status = Tools::FrameShot::runTool(
        program, std::filesystem::current_path().string() + "/no/such/folder", {"step:1=shot"}, "",
        &output);
    if (output.find("no graphics device") != std::string::npos)
        GTEST_SKIP() << "no OpenGL 3.3 through EGL on this machine";
    EXPECT_EQ(status, 1) << output;
    EXPECT_NE(output.find("no/such/folder/shot.png"), std::string::npos) << output;
}

} // namespace
