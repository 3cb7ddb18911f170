// frameshot: plays a headless match with the renderer under EGL and writes the frames of chosen
// moments as PNG files, each with a text file of where the camera put the people and the ball.
//
//   frameshot [--out FOLDER] [--without-ball] [--window] --at MOMENT [--at MOMENT...]
//             [-SETTING[=VALUE]...]
//
// --without-ball also draws each moment's frame a second time without the ball (NAME.noball.png),
// so that a test can find the ball's own pixels.
//
// MOMENT is "kickoff[:STEPS]", "corner[:STEPS]", "goal[:STEPS]", "replay[:FRAMES]",
// "panel[:FRAMES]" or "step:N", optionally followed by "=NAME" (the file name); STEPS counts
// simulation steps after the moment, FRAMES the frames of the first goal's replay or of the replay
// panel's playback after its Play. Every other argument is a game setting; the run is headless,
// drawn offscreen and skips the front end. With --window it is the game as a player starts it
// instead: its window (a display is needed) at the title screen, and the match the menus start,
// whose frames are read back from the window. The output folder is made when it is not there. The
// run ends once every moment is taken, at once when a frame cannot be kept, or (headless, unless
// -AUTO_EXIT_ settings are given) when its match ends; a moment that never came, or a frame that
// could not be written, makes the exit status 1.
#include "flow/game_main.h"
#include "platform/exit_list.h"
#include "tools/lib/frame_shot.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

void reportAtExit() {
    namespace fs = Tools::FrameShot;
    const std::vector<std::string> pending = fs::pendingMoments();
    // After a failure the run was ended early: the moments after it did not get their chance.
    if (fs::failures() == 0)
        for (const std::string& name : pending)
            std::fprintf(stderr, "frameshot: the moment %s never came\n", name.c_str());
    std::fflush(stdout);
    std::fflush(stderr);
    if (!pending.empty() || fs::failures() > 0) _exit(1);
}

int usage(const char* problem) {
    std::fprintf(stderr,
                 "frameshot: %s\nUsage: frameshot [--out FOLDER] [--without-ball] [--window] --at "
                 "MOMENT [--at MOMENT...] [-SETTING[=VALUE]...]\n  MOMENT: kickoff[:STEPS] "
                 "corner[:STEPS] goal[:STEPS] replay[:FRAMES] panel[:FRAMES] step:N, each "
                 "optionally =NAME\n",
                 problem);
    return 2;
}

// Makes the output folder and checks that a file can be written in it, before a match is played
// for pictures that could not be kept; false with the reason said.
bool prepareFolder(const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "frameshot: the output folder %s cannot be made: %s\n", folder.c_str(),
                     error.message().c_str());
        return false;
    }
    const std::string probe = folder + "/.frameshot-" + std::to_string(getpid());
    std::FILE* file = std::fopen(probe.c_str(), "wb");
    if (!file || std::fclose(file) != 0) {
        std::fprintf(stderr, "frameshot: nothing can be written in the output folder %s: %s\n",
                     folder.c_str(), std::strerror(errno));
        return false;
    }
    std::remove(probe.c_str());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::string folder = ".";
    std::vector<Tools::FrameShot::Moment> moments;
    bool withoutBall = false;
    bool window = false;
    std::vector<std::string> settings;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if ((std::strcmp(a, "--out") == 0 || std::strcmp(a, "--at") == 0) && i + 1 >= argc)
            return usage("an option without its value");
        if (std::strcmp(a, "--out") == 0) {
            folder = argv[++i];
        } else if (std::strcmp(a, "--without-ball") == 0) {
            withoutBall = true;
        } else if (std::strcmp(a, "--window") == 0) {
            window = true;
        } else if (std::strcmp(a, "--at") == 0) {
            Tools::FrameShot::Moment m;
            if (!Tools::FrameShot::parseMoment(argv[++i], &m)) return usage("not a moment");
            moments.push_back(m);
        } else {
            settings.push_back(a);
        }
    }
    if (moments.empty()) return usage("no moment to take");
    settings = Tools::FrameShot::runSettings(window, settings);
    if (!prepareFolder(folder)) return 1;
    std::vector<char*> args = {argv[0]};
    for (std::string& s : settings)
        args.push_back(s.data());
    args.push_back(nullptr);
    Tools::FrameShot::install(folder, moments, withoutBall);
    GameMain_setHowTheRunEnds("frameshot ends it once its last frame is taken (the match is "
                              "then stopped where it stands)");
    // The game ends itself through its exit list, which the C library's exit handlers never see;
    // listed first, the report runs last, after the game's own shut-down.
    SYS_addexit(&reportAtExit);
    std::atexit(&reportAtExit);
    const int status = Flow_main(int(args.size()) - 1, args.data());
    reportAtExit();
    return status;
}
