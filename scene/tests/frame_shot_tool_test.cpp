// The frameshot tool's exit status says whether every moment was taken, although the game ends
// itself through its own exit list. It makes its output folder; an output it cannot write ends
// the run at once (before the match when the folder is unusable) rather than after a whole match;
// and a frame of a scene whose models could not be loaded is not kept as a picture of the match.
#include "tools/lib/frame_shot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

const std::string kProgram = PITCHSIDE_BUILD_DIR "/frameshot";

bool noDevice(const std::string& output) {
    return output.find("no graphics device") != std::string::npos;
}

// A fresh folder of the test's own under the working folder (which outlives the test run).
std::string freshFolder(const std::string& name) {
    const std::string folder = fs::current_path().string() + "/" + name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

TEST(FrameShotTool, AnOutputThatCannotBeWrittenFailsAtOnce) {
    if (!fs::exists(kProgram)) GTEST_SKIP() << "frameshot is not built";
    const std::string here = freshFolder("frame-shot-outputs");
    // A file where the output folder would go; a folder where a frame's picture would go (tests
    // run as root, for whom no permission bit refuses a write).
    std::ofstream(here + "/blocked") << "a file, not a folder";
    fs::create_directories(here + "/out/shot.png");
    const struct {
        const char* what;
        std::string folder;
        std::string named; // the path the message names
        bool matchStarted;
    } cases[] = {
        {"the folder cannot be made", here + "/blocked/shots", "blocked/shots", false},
        {"a frame cannot be written", here + "/out", "out/shot.png", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string output;
        // The second moment would come only late in the match: the run does not wait for it.
        const int status = Tools::FrameShot::runTool(
            kProgram, c.folder, {"step:1=shot", "step:100000=late"}, "", &output);
        if (noDevice(output)) GTEST_SKIP() << "no OpenGL 3.3 through EGL on this machine";
        EXPECT_EQ(status, 1) << output;
        EXPECT_NE(output.find(c.named), std::string::npos) << output;
        EXPECT_EQ(output.find("Entering Game") != std::string::npos, c.matchStarted) << output;
        EXPECT_EQ(output.find("Full time"), std::string::npos) << "the match played on:\n"
                                                               << output;
        EXPECT_EQ(output.find("late never came"), std::string::npos) << output;
    }
}

// A headless run plays one match: a moment the match never has (a goalless match has no goal)
// is reported when it ends, rather than waited for through match after match. Settings of the
// automatic exit given by the caller are left as they are, and a window run is the game as given.
TEST(FrameShotTool, AHeadlessRunPlaysOneMatch) {
    namespace shot = Tools::FrameShot;
    using List = std::vector<std::string>;
    const List oneMatch = {"-HEADLESS=1",
                           "-HEADLESS_RENDER=1",
                           "-SKIP_FE=1",
                           "-SIMRAND_SEED=5",
                           "-AUTO_EXIT_ENABLED=1",
                           "-AUTO_EXIT_BE_PASSES=2",
                           "-AUTO_EXIT_TIMEOUT_IN_FRAMES=0"};
    EXPECT_EQ(shot::runSettings(false, {"-SIMRAND_SEED=5"}), oneMatch);
    EXPECT_EQ(shot::runSettings(false, {"-AUTO_EXIT_BE_PASSES=4"}),
              (List{"-HEADLESS=1", "-HEADLESS_RENDER=1", "-SKIP_FE=1", "-AUTO_EXIT_BE_PASSES=4"}));
    EXPECT_EQ(shot::runSettings(true, {"-SIMRAND_SEED=5"}), List{"-SIMRAND_SEED=5"});
}

// A data set whose people, pitch and stadium models are damaged: the scene draws stand-ins, and
// a frame of them is refused. The default data set's frame goes into a folder made for it.
TEST(FrameShotTool, TheFolderIsMadeAndAFrameOfStandInsIsRefused) {
    if (!fs::exists(kProgram)) GTEST_SKIP() << "frameshot is not built";
    const std::string here = freshFolder("frame-shot-folders");
    std::string output;
    int status =
        Tools::FrameShot::runTool(kProgram, here + "/new/nested", {"kickoff:1=shot"}, "", &output);
    if (noDevice(output)) GTEST_SKIP() << "no OpenGL 3.3 through EGL on this machine";
    EXPECT_EQ(status, 0) << output;
    EXPECT_TRUE(fs::exists(here + "/new/nested/shot.png")) << output;
    EXPECT_EQ(output.find("nothing in this run read"), std::string::npos) << output;

    // A copy of the data set (never links into it: a later damage of a linked file would reach
    // the build's own data), with the scene's models cut short.
    const std::string root = here + "/damaged";
    fs::create_directories(root);
    fs::copy(PITCHSIDE_BUILD_DIR "/data", root + "/data", fs::copy_options::recursive);
    for (const auto& entry : fs::directory_iterator(PITCHSIDE_BUILD_DIR))
        if (entry.is_regular_file() && entry.path().extension() == ".ini")
            fs::copy_file(entry.path(), root + "/" + entry.path().filename().string());
    for (const char* model : {"player.o", "player_lo.o", "pitch.o", "stadium.o"}) {
        const std::string path = root + "/data/scene/" + model;
        fs::remove(path);
        std::ofstream(path) << "cut";
    }
    output.clear();
    status = Tools::FrameShot::runTool(kProgram, here + "/standins", {"kickoff:1=shot"},
                                       "-DATA_ROOT=" + root, &output);
    EXPECT_EQ(status, 1) << output;
    EXPECT_NE(output.find("data/scene/player.o"), std::string::npos) << output;
    EXPECT_NE(output.find("stand-ins"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(here + "/standins/shot.png")) << output;
    std::error_code ec;
    fs::remove_all(root, ec);
}

} // namespace
