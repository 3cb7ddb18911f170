#include "flow/app_shell.h"

#include "flow/front_end.h"
#include "flow/loop_clock.h"
#include "flow/match_control.h"
#include "flow/tests/flow_test_support.h"
#include "platform/exit_list.h"
#include "platform/input.h"
#include "platform/timer.h"
#include "port/input/input_device.h"
#include "port/input/key_codes.h"
#include "port/window/window.h"
#include "scene/transitions/transitions.h"
#include "system/settings_database.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace app_shell_test {

SettingsDatabase& settings() {
    return SettingsDatabase::Instance();
}

class AppShell : public ::testing::Test {
  protected:
    void SetUp() override {
        settings().ResetForTests();
        APP_resetForTests();
    }
    void TearDown() override {
        APP_setMachineFactsForTests(nullptr);
        APP_resetForTests();
        settings().ResetForTests();
    }
};

TEST_F(AppShell, MemoryBudgetFromPhysicalMemory) {
    const struct {
        int physicalMB;
        int budget;
        bool halfSize;
        int shapeMemory;
    } cases[] = {
        {512, 75 << 20, false, 18 << 20},
        {71, 75 << 20, false, 18 << 20},
        {70, 51 << 20, true, 6 << 20},
        {64, 51 << 20, true, 6 << 20},
    };
    for (const auto& c : cases) {
        bool half = !c.halfSize;
        int shape = 0;
        EXPECT_EQ(APP_memoryBudgetFor(c.physicalMB, &half, &shape), c.budget) << c.physicalMB;
        EXPECT_EQ(half, c.halfSize) << c.physicalMB;
        EXPECT_EQ(shape, c.shapeMemory) << c.physicalMB;
    }
}

TEST_F(AppShell, DefaultResolutionAndQualityFromMachineFacts) {
    constexpr unsigned kAll = (1u << APP_RESOLUTION_ROWS) - 1;
    const struct {
        AppMachineFacts facts;
        int row;
        int quality;
    } cases[] = {
        // A strong machine with a high-end device carries 800x600x32 and so starts widescreen
        // (1280x720x32); without the widescreen row it keeps 800x600x32.
        {{512, 2000, 64, false, true, kAll}, 10, 2},
        {{512, 2000, 64, false, true, kAll & ~(1u << 10)}, 6, 2},
        // Without the high-end flag: 480 lines below 700 MHz, quality 2 becomes 1.
        {{512, 650, 64, false, false, kAll}, 5, 0},
        {{512, 1000, 64, false, false, kAll}, 10, 1},
        {{512, 2000, 64, false, false, kAll}, 10, 1},
        // 32 MB of video memory or less: 16 bits and 480 lines.
        {{512, 2000, 32, false, true, kAll}, 0, 0},
        // Low-end device: 16 bits, 480 lines.
        {{512, 2000, 64, true, true, kAll}, 0, 0},
        // The 32-bit row not offered: the search falls back to 16 bits.
        {{512, 2000, 64, false, true, kAll & ~((1u << 5) | (1u << 6))}, 1, 2},
        // Nothing fits: mode 0.
        {{512, 2000, 64, false, true, 0}, 0, 2},
        // 64 MB of memory switches off the large rows, widescreen among them, but not 800x600.
        {{64, 2000, 64, false, true, kAll}, 6, 2},
    };
    for (const auto& c : cases) {
        APP_setMachineFactsForTests(&c.facts);
        EXPECT_EQ(APP_chooseDefaultResolution(), c.row)
            << c.facts.physicalMB << " MB, " << c.facts.cpuMHz << " MHz, " << c.facts.videoMB;
        EXPECT_EQ(settings().GetInt("OPTIONS/DEFAULTRESOLUTION"), c.row);
        EXPECT_EQ(APP_chooseQualityDefaults(), c.quality) << c.facts.cpuMHz;
    }
}

TEST_F(AppShell, ResolutionAndQualitySettingsWin) {
    const AppMachineFacts facts{512, 2000, 64, false, true, (1u << APP_RESOLUTION_ROWS) - 1};
    APP_setMachineFactsForTests(&facts);
    settings().SetString("RESOLUTION", "1024x768x32");
    settings().SetInt("RENDER_QUALITY", 0);
    EXPECT_EQ(APP_chooseQualityDefaults(), 0);
    EXPECT_EQ(settings().GetInt("OPTIONS/RESOLUTION"), 7);
    EXPECT_EQ(APP_findResolution("1600x1200x16"), 4);
    EXPECT_EQ(APP_findResolution("1024x700x32"), -1);
    EXPECT_EQ(APP_findResolution("junk"), -1);
}

TEST_F(AppShell, MessageBoxWithoutADisplayTakesItsDefault) {
    port::window::init(true);
    EXPECT_EQ(APP_messageBox("Check", "just so you know", 1, 0), 3);
    EXPECT_EQ(APP_messageBox(nullptr, "go on?", 4, 0), 5);
    // A box offering retry answers cancel, so that a failing check cannot loop forever; with
    // kind 2 a cancel ends the process as a failure.
    EXPECT_EXIT(APP_messageBox(nullptr, "no memory", 3, 2), ::testing::ExitedWithCode(1),
                "Pitchside: no memory");
    EXPECT_EXIT(APP_messageBox(nullptr, APP_getMessageText(6, nullptr), 1, 1),
                ::testing::ExitedWithCode(1), "needs OpenGL");
}

TEST_F(AppShell, GameCursorAndPerformanceCounter) {
    port::window::init(true);
    APP_showCursor(true, false);
    APP_hideCursorForGame();
    EXPECT_FALSE(APP_isCursorShown());
    // Nanoseconds of the monotonic clock: a second is its frequency, and it never goes back.
    EXPECT_EQ(APP_getPerfFrequency(), 1000000000u);
    const uint64_t first = APP_getPerfCounter();
    EXPECT_GE(APP_getPerfCounter(), first);
    port::window::shutdown();
}

TEST_F(AppShell, HeadlessWindowCloseQuitsTheFrontEndAndTheMatch) {
    char arg0[] = "pitchside";
    char arg1[] = "-HEADLESS=1";
    char* argv[] = {arg0, arg1, nullptr};
    APP_initDisplay(2, argv);
    ASSERT_TRUE(APP_isHeadless());
    WindowHandle window = getmainwindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(port::window::title(window), "Pitchside");
    FE_reset();
    FE_setActive(true);
    BE_setExitCode(BE_EXIT_RUNNING);
    port::window::injectClose(window);
    APP_pumpMessages();
    EXPECT_FALSE(FE_isActive());
    EXPECT_EQ(BE_getExitCode(), BE_EXIT_QUIT);
    FE_reset();
    BE_setExitCode(BE_EXIT_RUNNING);
    port::window::shutdown();
    WINDOW_reset();
}

// A headless run draws as fast as the machine allows, so a transition timed by the machine's clock
// is still fading (or long over) at a frame the game's own time puts elsewhere: the same moment
// came out darker, differently on every run. Its frames follow the game's stepped clock instead.
TEST_F(AppShell, HeadlessTransitionsCountFramesByTheGameClock) {
    const bool wasFrameStepped = LoopClock::IsFrameStepped();
    TIMER_shutdown();
    TIMER_setmanualForTests(true);
    TIMER_init(100);
    char arg0[] = "pitchside";
    char arg1[] = "-HEADLESS=1";
    char* argv[] = {arg0, arg1, nullptr};
    APP_initDisplay(2, argv);
    ASSERT_TRUE(APP_isHeadless());
    RMTransitions_load();
    // Row 4 is the 45-frame fade of the frozen frame; with no frame grabbed it draws nothing, so
    // it runs without a graphics device.
    RMTransitions_Start(4, 0, 0);
    ASSERT_EQ(RMTransitions_getLength(), 45);
    // A second of the machine's time with no game frame: the fade has not moved.
    TIMER_stepForTests(100);
    RMTransitions_Draw(1);
    EXPECT_EQ(RMTransitions_getFrame(), 0);
    // A quarter of a second of game time is 15 frames at 60 a second.
    LoopClock::StepRaw(LoopClock::Frequency() / 4);
    RMTransitions_Draw(1);
    EXPECT_EQ(RMTransitions_getFrame(), 15);

    RMTransitions_leave();
    RMTransitions_setClock(nullptr);
    LoopClock::SetFrameStepped(wasFrameStepped);
    WINTIMER_shutdown();
    TIMER_shutdown();
    TIMER_setmanualForTests(false);
    port::window::shutdown();
    WINDOW_reset();
}

// A headless run steps its clock by whole frames as fast as the machine allows, unless
// "HEADLESS_REAL_TIME" keeps it on the real clock (the pace of a network match's machines).
TEST_F(AppShell, HeadlessRunStepsItsClockUnlessKeptToRealTime) {
    const bool wasFrameStepped = LoopClock::IsFrameStepped();
    const struct {
        const char* setting;
        bool stepped;
    } cases[] = {{"-HEADLESS_REAL_TIME=0", true}, {"-HEADLESS_REAL_TIME=1", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        settings().ResetForTests();
        APP_resetForTests();
        char arg0[] = "pitchside";
        char arg1[] = "-HEADLESS=1";
        std::string arg2 = c.setting;
        char* argv[] = {arg0, arg1, arg2.data(), nullptr};
        APP_initDisplay(3, argv);
        ASSERT_TRUE(APP_isHeadless());
        EXPECT_EQ(LoopClock::IsFrameStepped(), c.stepped);
        port::window::shutdown();
        WINDOW_reset();
    }
    LoopClock::SetFrameStepped(wasFrameStepped);
}

// ---- With a display ----------------------------------------------------------------------------

bool onPath(const char* program) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string rest = path;
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        const std::string dir = rest.substr(0, colon);
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
        if (colon == std::string::npos) break;
        rest = rest.substr(colon + 1);
    }
    return false;
}

// The whole run happens in a child process that ends without the leak check: the window
// system's libraries keep their caches to the end of the process.
[[noreturn]] void windowedRun(const std::string& display) {
    auto fail = [](const char* what) {
        std::fprintf(stderr, "FAILED: %s\n", what);
        std::fflush(stderr);
        _exit(1);
    };
    setenv("DISPLAY", display.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    char arg0[] = "pitchside";
    char arg1[] = "-WINDOWED=1";
    char* argv[] = {arg0, arg1, nullptr};
    APP_initDisplay(2, argv);
    if (APP_isHeadless() || port::window::isHeadless()) fail("no window system");
    WindowHandle window = getmainwindow();
    if (!window) fail("no main window");
    if (port::window::title(window) != "Pitchside") fail("window title");
    port::input::open(port::window::isHeadless());
    KEYBOARD_init();
    port::window::injectKey(window, port::keys::USAGE_A, true);
    port::window::injectKey(window, port::keys::USAGE_A, false);
    APP_pumpMessages();
    if (KEYBOARD_getkey() != 'a') fail("scripted key press");
    FE_reset();
    FE_setActive(true);
    BE_setExitCode(BE_EXIT_RUNNING);
    port::window::injectClose(window);
    APP_pumpMessages();
    if (FE_isActive()) fail("front end still active after the close request");
    if (BE_getExitCode() != BE_EXIT_QUIT) fail("match exit code");
    std::fputs("window Pitchside: key, close, quit 4\n", stderr);
    std::fflush(stderr);
    _exit(0);
}

TEST_F(AppShell, WindowOnADisplayTakesAKeyAndClosesAsAQuit) {
    if (!onPath("Xvfb")) GTEST_SKIP() << "Xvfb is not on PATH";
    flow_test::VirtualDisplay x;
    ASSERT_TRUE(x.start()) << "Xvfb did not start";
    EXPECT_EXIT(windowedRun(x.display()), ::testing::ExitedWithCode(0),
                "window Pitchside: key, close, quit 4");
}

} // namespace app_shell_test
