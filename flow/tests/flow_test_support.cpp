#include "flow/tests/flow_test_support.h"

#include "flow/auto_exit.h"
#include "flow/flow_hooks.h"
#include "flow/front_end.h"
#include "flow/game_loop.h"
#include "flow/game_main.h"
#include "flow/loop_clock.h"
#include "flow/match_control.h"
#include "flow/match_flow.h"
#include "platform/exit_list.h"
#include "platform/file_device.h"
#include "platform/timer.h"
#include "system/settings_database.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace flow_test {

std::vector<std::string> readLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> firstMatchLines(const std::string& path) {
    std::vector<std::string> lines;
    int match = 0;
    for (const std::string& line : readLines(path)) {
        if (line.rfind("match", 0) == 0)
            ++match;
        else if (match == 1)
            lines.push_back(line);
    }
    return lines;
}

std::vector<std::pair<int, int>> firstMatchPhaseChanges(const std::string& path) {
    std::vector<std::pair<int, int>> phases;
    for (const std::string& line : firstMatchLines(path)) {
        std::istringstream in(line);
        int step = 0, phase = 0;
        if (in >> step >> phase) phases.push_back({step, phase});
    }
    return phases;
}

std::vector<std::string> column(const std::string& path, const std::string& name) {
    const std::vector<std::string> lines = readLines(path);
    std::vector<std::string> values;
    if (lines.empty()) return values;
    auto split = [](const std::string& line) {
        std::vector<std::string> cells;
        std::stringstream in(line);
        for (std::string cell; std::getline(in, cell, ',');)
            cells.push_back(cell);
        return cells;
    };
    const std::vector<std::string> header = split(lines[0]);
    size_t at = 0;
    while (at < header.size() && header[at] != name)
        ++at;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> cells = split(lines[i]);
        values.push_back(at < cells.size() ? cells[at] : "");
    }
    return values;
}

TempWorkingFolder::TempWorkingFolder() {
    char pattern[] = "/tmp/pitchside-flow-XXXXXX";
    path_ = mkdtemp(pattern);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
    // A configuration folder of its own: the registry store and the single-instance lock of
    // tests running side by side stay apart.
    setenv("PITCHSIDE_CONFIG_DIR", (path_ + "/config").c_str(), 1);
}

TempWorkingFolder::~TempWorkingFolder() {
    std::filesystem::current_path(previous_);
    unsetenv("PITCHSIDE_CONFIG_DIR");
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void resetFlowState() {
    SettingsDatabase::Instance().ResetForTests();
    // Matches run on the clock now: give them real halves, so that a scripted match ends when
    // its script says and not by the final whistle.
    SettingsDatabase::Instance().SetInt("OPTIONS/HALF_LENGTH", 45);
    FE_reset();
    FlowHooks::ResetToDefault();
    BE_setExitCode(BE_EXIT_RUNNING);
    AUTOEXIT_configure(false, 0, 0, 0);
    GameMain_resetPassCount();
    SYS_resetfailure();
    // The scripted matches of these tests run without animations or teams.
    MATCHFLOW_setPlayableCheck([] { return true; });
    SYNCTASK_clear();
    LoopClock::SetFrameStepped(true);
    // The program starts the file system before anything else (the start-up checks); the flow
    // reads files (databases, the animation list) through it.
    if (!FILESYS_initialised()) FILESYS_start(0, 0, 0);
}

namespace {
Script* gScript = nullptr;
int gFrame = 0;
bool gInFrontEnd = false;
bool gInMatch = false;

int scriptTask(int, int) {
    if (!gScript) return 0;
    if (FE_isActive()) {
        if (!gInFrontEnd) {
            gInFrontEnd = true;
            gScript->frontEndRuns += 1;
            gFrame = 0;
        }
        if (gScript->frontEndFrame) gScript->frontEndFrame(gScript->frontEndRuns, ++gFrame);
        if (!FE_isActive()) gInFrontEnd = false;
    } else if (GameLoop::current() && BE_getExitCode() == BE_EXIT_RUNNING) {
        if (!gInMatch) {
            gInMatch = true;
            gScript->matches += 1;
            gFrame = 0;
        }
        if (gScript->matchTick) gScript->matchTick(gScript->matches, ++gFrame);
        if (BE_getExitCode() != BE_EXIT_RUNNING) gInMatch = false;
    }
    return 0;
}
} // namespace

ScriptedFlow::ScriptedFlow(Script& script) {
    gScript = &script;
    gFrame = 0;
    gInFrontEnd = false;
    gInMatch = false;
    SYNCTASK_add(&scriptTask, -1, 0);
}

ScriptedFlow::~ScriptedFlow() {
    SYNCTASK_remove(&scriptTask);
    gScript = nullptr;
}

bool VirtualDisplay::start() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24", "-nolisten",
               "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) {
        close(fds[0]);
        return false;
    }
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&p, 1, 15000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty()) return false;
    display_ = ":" + number;
    return true;
}

VirtualDisplay::~VirtualDisplay() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

int runGame(const std::string& args, std::string* output) {
    const std::string command = "PITCHSIDE_CONFIG_DIR=\"" +
                                std::filesystem::current_path().string() +
                                "/config\" " PITCHSIDE_BUILD_DIR "/pitchside " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output->append(buffer, n);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int runHeadlessMatch(int home, int away, int seed, const std::string& settings,
                     std::string* output) {
    return runGame("-HEADLESS=1 -SKIP_FE=1 -AUTO_EXIT_ENABLED=1 -AUTO_EXIT_BE_PASSES=2 "
                   "-AUTO_EXIT_TIMEOUT_IN_FRAMES=0 -HOME_TEAM=" +
                       std::to_string(home) + " -AWAY_TEAM=" + std::to_string(away) +
                       " -SIMRAND_SEED=" + std::to_string(seed) + " " + settings,
                   output);
}

} // namespace flow_test
