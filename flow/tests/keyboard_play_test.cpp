// The program on a display (a virtual X server) with the keyboard given to the home side: keys of
// the default layout, sent as a person would press them, take the kick-off with the pass key and
// move the controlled player with the arrow keys. What happened is read from the control trace
// the program writes step by step. Skipped where no X server can be started or no xdotool is
// installed.
#include "flow/tests/flow_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

bool installed(const char* program) {
    return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// One step line of the control trace.
struct TraceLine {
    int step = 0;
    std::string player; // "<side>/<slot>" or "-"
    double x = 0.0, z = 0.0;
    std::string lastKicker;
    int passes = 0;
};

std::vector<TraceLine> readTrace(const std::string& path) {
    std::vector<TraceLine> lines;
    std::ifstream in(path);
    for (std::string text; std::getline(in, text);) {
        if (text.rfind("match ", 0) == 0) continue;
        std::istringstream fields(text);
        TraceLine line;
        if (fields >> line.step >> line.player >> line.x >> line.z >> line.lastKicker >>
            line.passes)
            lines.push_back(line);
    }
    return lines;
}

// The ground the player bound to the keyboard covered over lines [from, to), counted only
// between consecutive steps that kept the same player.
double pathLength(const std::vector<TraceLine>& t, size_t from, size_t to) {
    double length = 0.0;
    for (size_t i = from + 1; i < to && i < t.size(); ++i)
        if (t[i].player == t[i - 1].player && t[i].player != "-")
            length += std::hypot(t[i].x - t[i - 1].x, t[i].z - t[i - 1].z);
    return length;
}

// The trace lines around line i, for failure messages.
std::string around(const std::vector<TraceLine>& t, size_t i) {
    std::ostringstream text;
    for (size_t j = i > 5 ? i - 5 : 0; j < i + 3 && j < t.size(); ++j)
        text << t[j].step << " " << t[j].player << " " << t[j].x << " " << t[j].z << " "
             << t[j].lastKicker << " " << t[j].passes << "\n";
    return text.str();
}

size_t lineOfStep(const std::vector<TraceLine>& t, int step) {
    size_t i = 0;
    while (i < t.size() && t[i].step < step)
        ++i;
    return i;
}

class KeyboardPlay : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(PITCHSIDE_BUILD_DIR "/pitchside"))
            GTEST_SKIP() << "the program is not built";
        if (!installed("Xvfb")) GTEST_SKIP() << "Xvfb is not installed: no X server can start";
        if (!installed("xdotool")) GTEST_SKIP() << "xdotool is not installed: no keys can be sent";
        if (!display_.start()) GTEST_SKIP() << "Xvfb did not start: no X server";
    }
    void TearDown() override {
        if (game_ > 0) {
            kill(game_, SIGKILL);
            waitpid(game_, nullptr, 0);
        }
    }
    // Starts the program on the display; its output goes to out.txt.
    void start(const std::string& args) {
        const std::string command =
            "exec " PITCHSIDE_BUILD_DIR "/pitchside " + args + " >out.txt 2>&1";
        const std::string display = display_.display();
        const std::string config = fs::current_path().string() + "/config";
        game_ = fork();
        if (game_ == 0) {
            setenv("DISPLAY", display.c_str(), 1);
            setenv("PITCHSIDE_CONFIG_DIR", config.c_str(), 1);
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    // An xdotool command on the display; true when it succeeded.
    bool xdotool(const std::string& args) {
        return std::system(("DISPLAY=" + display_.display() + " timeout 20 xdotool " + args +
                            " >/dev/null 2>&1")
                               .c_str()) == 0;
    }
    bool running() { return game_ > 0 && waitpid(game_, nullptr, WNOHANG) == 0; }
    // Waits (up to the seconds given) until the trace holds a line that the test accepts.
    template <typename Test> bool waitFor(Test test, int seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end && running()) {
            if (test(readTrace("control.txt"))) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return test(readTrace("control.txt"));
    }
    static void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

    flow_test::TempWorkingFolder folder_;
    flow_test::VirtualDisplay display_;
    pid_t game_ = -1;
};

TEST_F(KeyboardPlay, DefaultKeysPassAndMoveTheControlledPlayer) {
    // The home side kicks off with this seed, and "SIDE_SELECT" gives the keyboard (device 1) to
    // the home side.
    start("-WINDOWED=1 -SKIP_FE=1 -SIMRAND_SEED=5 -SIDE_SELECT=h -HALF_SECONDS=60 "
          "-AUTO_EXIT_ENABLED=1 -AUTO_EXIT_BE_PASSES=2 -AUTO_EXIT_TIMEOUT_IN_FRAMES=0 "
          "-CONTROL_TRACE_FILE=control.txt");
    // The match is under way with a player bound to the keyboard.
    ASSERT_TRUE(waitFor(
        [](const std::vector<TraceLine>& t) { return t.size() >= 30 && t.back().player != "-"; },
        120))
        << "no match with a controlled player";
    ASSERT_TRUE(xdotool("search --sync --name Pitchside windowfocus --sync"))
        << "the program's window was not found";

    // Waiting for the kick-off nobody moves the controlled player.
    std::vector<TraceLine> t = readTrace("control.txt");
    EXPECT_EQ(t.back().passes, 0);
    EXPECT_LT(pathLength(t, 0, t.size()), 1.0) << "he moved before any key";

    // The pass key ("S") takes the kick-off: taps until the pass is made.
    const int pressedAt = t.back().step;
    const bool passed = waitFor(
        [&](const std::vector<TraceLine>& lines) {
            if (!lines.empty() && lines.back().passes > 0) return true;
            xdotool("keydown s");
            pause(300);
            xdotool("keyup s");
            return false;
        },
        30);
    ASSERT_TRUE(passed) << "the pass key made no pass";
    t = readTrace("control.txt");
    // The kick was the kick-off taker's on the keyboard (the receiver takes the keyboard as the
    // ball goes to him), made long before a taker kicks off by himself (1500 steps).
    size_t kick = 0;
    while (kick < t.size() && t[kick].lastKicker == "-")
        ++kick;
    ASSERT_LT(kick, t.size());
    ASSERT_GT(kick, 0u);
    EXPECT_EQ(t[kick].lastKicker, t[kick - 1].player) << around(t, kick);
    EXPECT_LT(t[kick].step - pressedAt, 1000) << around(t, kick);

    // An arrow key ("Up") held for a second and a half of match time moves the controlled
    // player. The key is held by match steps, not by the wall clock: a busy machine draws fewer
    // frames a second, and the match goes slower with them.
    pause(500);
    const int heldFrom = readTrace("control.txt").back().step;
    ASSERT_TRUE(xdotool("keydown Up"));
    const bool held = waitFor(
        [&](const std::vector<TraceLine>& lines) {
            return !lines.empty() && lines.back().step >= heldFrom + 75;
        },
        60);
    ASSERT_TRUE(xdotool("keyup Up"));
    ASSERT_TRUE(held) << "the match did not go on while the key was held";
    pause(200);
    t = readTrace("control.txt");
    const size_t from = lineOfStep(t, heldFrom);
    ASSERT_GT(t.size() - from, 20u) << "the match did not go on while the key was held";
    EXPECT_GT(pathLength(t, from, t.size()), 150.0)
        << "from step " << heldFrom << " to " << t.back().step;
}

} // namespace
