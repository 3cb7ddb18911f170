// Runs the built frameshot program for a test: a fresh folder for its shots under the test's
// working folder, the moments asked for (with further game settings), and why the test cannot
// run here when it cannot.
#pragma once
#include "tools/lib/frame_shot.h"

#include <filesystem>
#include <string>
#include <vector>

namespace scene_test {

struct FrameShotRun {
    std::string folder, output;
    int status = -1;
    std::string skipReason; // not empty: the program or an OpenGL device is missing
};

inline FrameShotRun runFrameShot(const std::string& folderName,
                                 const std::vector<std::string>& moments,
                                 const std::string& settings = "") {
    FrameShotRun run;
    const std::string program = PITCHSIDE_BUILD_DIR "/frameshot";
    if (!std::filesystem::exists(program)) {
        run.skipReason = "frameshot is not built";
        return run;
    }
    run.folder = std::filesystem::current_path().string() + "/" + folderName;
    std::filesystem::remove_all(run.folder);
    std::filesystem::create_directories(run.folder);
    run.status = Tools::FrameShot::runTool(program, run.folder, moments, settings, &run.output);
    if (run.output.find("no graphics device") != std::string::npos)
        run.skipReason = "no OpenGL 3.3 through EGL on this machine";
    return run;
}

} // namespace scene_test
