// The match in the game's window as a player starts it, measured on the program of the build
// folder: a virtual X server (Xvfb) of 1280x720, the game in a window of that size with the
// software rasteriser (Mesa's llvmpipe) on 2 threads, and keys sent with xdotool from the title
// screen through the main menu and the friendly set-up (the computer playing both sides) into a
// short match (periods of 10 seconds of play, level at full time), the same match of the same
// seed that match_render_bench draws offscreen.
//
// WindowFrameRate reads two figures of each match: the frames the window presented a second while
// the match ran (what the player sees, the loop's waits, its simulation and the in-match menus
// included; the loop draws a frame after each of its 60 steps a second where the machine keeps
// up), and the frames per second of the match scene alone, timed whole frame by whole frame
// as match_render_bench times them offscreen ("RENDER_PASS_TIMES"), so that the two paths compare.
// The goal is 60. WindowPassShares plays the match once more with the device finished at every
// stage and prints each stage's share of the window's frame (match_render_bench prints the same
// of the offscreen frame). Both are skipped where Xvfb or xdotool is not installed.
#include "bench/median_reporter.h"
#include "bench/program_run.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace match_window_bench {

constexpr const char* kSize = "1280x720";
constexpr double kGoalFps = 60.0;

bool installed(const char* program) {
    return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

std::string readFile(const std::string& path) {
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

// A virtual X server of the bench's size; its display number, -1 when it did not start.
struct VirtualDisplay {
    pid_t pid = -1;
    int number = -1;
    VirtualDisplay() {
        const std::string file =
            std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
            "/pitchside-window-bench-display";
        std::remove(file.c_str());
        const std::string command = "Xvfb -displayfd 3 -screen 0 " + std::string(kSize) +
                                    "x24 -nolisten tcp 3>" + file + " >/dev/null 2>&1 & echo $!";
        if (FILE* pipe = popen(command.c_str(), "r")) {
            if (std::fscanf(pipe, "%d", &pid) != 1) pid = -1;
            pclose(pipe);
        }
        for (int i = 0; i < 150 && pid > 0 && number < 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const std::string text = readFile(file);
            if (!text.empty() && text.back() == '\n') number = std::atoi(text.c_str());
        }
    }
    ~VirtualDisplay() {
        if (pid > 0) kill(pid, SIGTERM);
    }
};

// Drives the game's menus with xdotool, reading its output file for what each screen says.
class MenuDriver {
  public:
    MenuDriver(std::string out, pid_t game, int display)
        : out_(std::move(out)), game_(game), display_(":" + std::to_string(display)) {}

    bool waitFor(const std::string& line, int seconds) {
        for (int i = 0; i < seconds * 10; ++i) {
            if (readFile(out_).find(line) != std::string::npos) return true;
            if (kill(game_, 0) != 0) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    // The key held long enough for the input sampling to see it.
    void press(const char* key) {
        xdotool("search --name Pitchside windowfocus --sync");
        xdotool(std::string("keydown ") + key);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        xdotool(std::string("keyup ") + key);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // Presses the key until the line is printed.
    bool pressUntil(const char* key, const std::string& line) {
        for (int i = 0; i < 4; ++i) {
            press(key);
            if (waitFor(line, 8)) return true;
        }
        return false;
    }
    // The last value printed after a prefix ("GUI/FOCUS&value=" ...), up to the next space.
    std::string last(const std::string& prefix) {
        const std::string text = readFile(out_);
        const size_t at = text.rfind(prefix);
        if (at == std::string::npos) return "";
        const size_t start = at + prefix.size();
        return text.substr(start, text.find_first_of(" \"&\n", start) - start);
    }
    // Moves the focus to the row among the screen's rows (in their order) with Up and Down.
    bool focus(const std::string& row, const std::vector<std::string>& rows) {
        const auto index = [&](const std::string& name) {
            const auto it = std::find(rows.begin(), rows.end(), name);
            return it == rows.end() ? -1 : int(it - rows.begin());
        };
        const int want = index(row);
        for (int i = 0; i < 20; ++i) {
            const int at = index(last("GUI/FOCUS&value="));
            if (at == want) return true;
            press(at < want ? "Down" : "Up");
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        return false;
    }

  private:
    void xdotool(const std::string& arguments) {
        const std::string command =
            "DISPLAY=" + display_ + " xdotool " + arguments + " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) {
            // A key that did not reach the window is pressed again by the caller.
        }
    }
    std::string out_;
    pid_t game_;
    std::string display_;
};

struct Measured {
    bool ok = false;
    std::string failure;
    unsigned frames = 0;
    double seconds = 0.0, windowFps = 0.0; // presented while the match ran
    unsigned long long sceneFrames = 0;
    double sceneSeconds = 0.0, sceneFps = 0.0, medianMs = 0.0;
    double cores = 0.0;
    struct Stage {
        std::string name;
        double percent = 0.0, msPerFrame = 0.0;
    };
    std::vector<Stage> stages;
};

// Title, main menu, the friendly set-up with the computer on both sides, and the match; the run
// ends itself once the match is over. False (the game stopped) when a screen did not come.
bool walkIntoTheMatch(MenuDriver& menus, pid_t game, std::string* failure) {
    const std::vector<std::string> rows = {"homeLeague", "homeTeam", "awayLeague", "awayTeam",
                                           "side",       "half",     "diff",       "cam",
                                           "start",      "backRow"};
    const char* missed = nullptr;
    if (!menus.waitFor("GUI/CURRENT_SCREEN&value=title", 120))
        missed = "the title screen was not shown";
    else if (!menus.pressUntil("Return", "GUI/CURRENT_SCREEN&value=mainmenu"))
        missed = "Enter did not leave the title";
    else if (!menus.pressUntil("Return", "GUI/CURRENT_SCREEN&value=friendly"))
        missed = "the friendly set-up was not shown";
    else if (!menus.waitFor("GuiGetInt?key=OPTIONS/CAMERA", 30) || !menus.focus("side", rows))
        missed = "the side row did not take the focus";
    if (!missed) {
        for (int i = 0; i < 6 && menus.last("GuiSetInt?key=FE_FRIENDLY_SIDE&value=") != "2"; ++i) {
            menus.press("Right");
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        if (menus.last("GuiSetInt?key=FE_FRIENDLY_SIDE&value=") != "2")
            missed = "the side did not change to the computer playing both";
        else if (!menus.focus("start", rows) ||
                 !menus.pressUntil("Return", "script command game_start"))
            missed = "Play did not start the match";
    }
    if (!missed) return true;
    *failure = missed;
    kill(game, SIGTERM);
    return false;
}

// `mode` is the frame timer's: 1 whole frames, 2 the device finished at every stage, so that
// each stage of the frame is charged with the rasterising it queued.
Measured playInWindow(int display, int mode) {
    Measured m;
    const std::string seat = ":" + std::to_string(display);
    bool walked = false;
    std::string failure;
    const program_run::Played played = program_run::run(
        "pitchside-match-window-bench",
        {"-DATA_ROOT=" PITCHSIDE_BUILD_DIR, "-WINDOWED=1", "-VIDEO=0", "-GUI/TRACE_NATIVES=1",
         "-OPTIONS/WIDESCREEN=1", "-HALF_SECONDS=10", "-AUTOSMOKE_90MIN=1", "-SIMRAND_SEED=1",
         "-RENDER_PASS_TIMES=" + std::to_string(mode), "-AUTO_EXIT_ENABLED=1",
         "-AUTO_EXIT_FE_PASSES=2", "-AUTO_EXIT_BE_PASSES=2", "-AUTO_EXIT_TIMEOUT_IN_FRAMES=0"},
        {"DISPLAY=" + seat, "SDL_AUDIODRIVER=dummy", "LP_NUM_THREADS=2", "LIBGL_ALWAYS_SOFTWARE=1"},
        [&](const std::string& out, pid_t game) {
            MenuDriver menus(out, game, display);
            walked = walkIntoTheMatch(menus, game, &failure);
        });
    if (!walked) {
        m.failure = failure;
        return m;
    }
    if (!played.ok) {
        m.failure = "the match in the window did not end cleanly";
        return m;
    }
    if (played.out.find(std::string("GFX - display open: ") + kSize) == std::string::npos) {
        m.failure = std::string("the window was not ") + kSize;
        return m;
    }
    const size_t match = played.out.find("GFX - the match presented ");
    const size_t times = played.out.find("GFX - frame times (");
    const size_t colon = times == std::string::npos ? times : played.out.find("): ", times);
    if (match == std::string::npos || colon == std::string::npos ||
        std::sscanf(played.out.c_str() + match, "GFX - the match presented %u frames in %lf s: %lf",
                    &m.frames, &m.seconds, &m.windowFps) != 3 ||
        std::sscanf(played.out.c_str() + colon,
                    "): %llu frames in %lf s, %lf frames a second, median frame %lf ms",
                    &m.sceneFrames, &m.sceneSeconds, &m.sceneFps, &m.medianMs) != 4) {
        m.failure = "the program printed no frame rates of its match";
        return m;
    }
    std::istringstream lines(played.out);
    for (std::string line; std::getline(lines, line);) {
        char name[128];
        Measured::Stage stage;
        if (std::sscanf(line.c_str(), "GFX - pass time: %127s %lf%% %lf ms/frame", name,
                        &stage.percent, &stage.msPerFrame) == 3) {
            stage.name = name;
            m.stages.push_back(stage);
        }
    }
    m.cores = played.seconds > 0.0 ? played.processorSeconds / played.seconds : 0.0;
    m.ok = true;
    return m;
}

std::vector<Measured> gRuns;
Measured gShares;

// One match in a window of a virtual display of its own, the frame timer in the mode given; false
// (the benchmark skipped with the reason) when it could not be played.
bool playOnce(benchmark::State& state, int mode, Measured* out) {
    if (!installed("Xvfb") || !installed("xdotool")) {
        state.SkipWithError("Xvfb or xdotool is not installed");
        return false;
    }
    VirtualDisplay display;
    if (display.number < 0) {
        state.SkipWithError("Xvfb did not start");
        return false;
    }
    *out = playInWindow(display.number, mode);
    if (!out->ok) {
        state.SkipWithError(out->failure.c_str());
        return false;
    }
    state.SetIterationTime(out->seconds);
    return true;
}

void WindowFrameRate(benchmark::State& state) {
    for (auto _ : state) {
        Measured m;
        if (!playOnce(state, 1, &m)) break;
        state.counters["window_fps"] = m.windowFps;
        state.counters["scene_fps"] = m.sceneFps;
        state.counters["median_frame_ms"] = m.medianMs;
        gRuns.push_back(m);
    }
}
BENCHMARK(WindowFrameRate)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3);

// The match again with the device finished at every stage: each stage's share of the window's
// frame, to set beside match_render_bench's shares of the offscreen frame.
void WindowPassShares(benchmark::State& state) {
    for (auto _ : state) {
        if (!playOnce(state, 2, &gShares)) break;
        state.counters["scene_fps_settled"] = gShares.sceneFps;
    }
}
BENCHMARK(WindowPassShares)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

double loadAverage() {
    double load = 0.0;
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = 0.0;
        std::fclose(f);
    }
    return load;
}

} // namespace match_window_bench

int main(int argc, char** argv) {
    using namespace match_window_bench;
    benchmark::Initialize(&argc, argv);
    // The rasteriser's threads share the machine: the load before and after the matches says how
    // much of it they had.
    const double loadBefore = loadAverage();
    median_reporter::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (!gRuns.empty()) {
        std::vector<Measured> byRate = gRuns;
        std::sort(byRate.begin(), byRate.end(),
                  [](const Measured& a, const Measured& b) { return a.windowFps < b.windowFps; });
        const Measured& m = byRate[byRate.size() / 2];
        std::printf("\nThe match in its window at %s through the menus, llvmpipe on 2 threads "
                    "(median of %zu matches, load average %.1f before, %.1f after):\n"
                    "  %.1f frames a second presented while the match ran (%u frames in %.1f s); "
                    "ratio to the goal of %.0f: %.2f\n"
                    "  %.1f frames a second of the match scene alone (%llu frames, median frame "
                    "%.2f ms), to compare with match_render_bench's offscreen frames\n"
                    "  the program used %.2f cores\n",
                    kSize, byRate.size(), loadBefore, loadAverage(), m.windowFps, m.frames,
                    m.seconds, kGoalFps, m.windowFps / kGoalFps, m.sceneFps, m.sceneFrames,
                    m.medianMs, m.cores);
    }
    if (gShares.ok) {
        std::printf("\nShare of the window's frame per stage, the device finished at every stage "
                    "(%.1f frames a second so settled):\n",
                    gShares.sceneFps);
        for (const Measured::Stage& stage : gShares.stages)
            std::printf("  %6.2f %%  %7.3f ms/frame  %s\n", stage.percent, stage.msPerFrame,
                        stage.name.c_str());
    }
    benchmark::Shutdown();
    return 0;
}
