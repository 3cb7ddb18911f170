// The front-end pass: skipping it, controller sides, the weather of the coming match; and the
// soak-run machinery that runs every frame (score pinning, timing stamps, statistics slots).
#include "flow/auto_exit.h"
#include "flow/flow_hooks.h"
#include "flow/front_end.h"
#include "flow/perf_stats.h"
#include "flow/tests/flow_test_support.h"
#include "frontend/native_table.h"
#include "match/match_stats.h"
#include "net/online/browser_host.h"
#include "net/online/matchmaking.h"
#include "port/os/clock.h"
#include "system/input_system.h"
#include "system/settings_database.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace flow_test;

namespace {

// Counts the calls of the two match hooks. An object of this class is installed by address from a
// test's own scope, which is why the fixture's TearDown puts the default hooks back before the
// next test runs.
class CountingHooks : public FlowHooks {
  public:
    void BeforeMatch() override { ++before; }
    void AfterMatch() override { ++after; }
    int before = 0;
    int after = 0;
};

class FrontEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The settings store is a singleton that these tests write to freely, so each one starts
        // from a reset store; otherwise a key such as "SKIP_FE" would carry over into the next
        // test.
        resetFlowState();
        INPUTSYS_reset();
    }
    void TearDown() override {
        FlowHooks::ResetToDefault();
        INPUTSYS_reset();
    }
    SettingsDatabase& db() { return SettingsDatabase::Instance(); }
    // As a member it is built before SetUp and destroyed after TearDown, so the whole test runs
    // inside the temporary folder, and files written there, such as quit.lobby, go with it.
    TempWorkingFolder folder_;
};

TEST_F(FrontEndTest, SkipFeRunsNoMenusAndLeavesAfterTheControllerSides) {
    db().SetInt("SKIP_FE", 1);
    // 'h' stands for side 0 and 'a' for side 1, dealt out from device 1: device 1 should end on
    // side 0 and device 2 on side 1.
    db().SetString("SIDE_SELECT", "ha");
    CountingHooks hooks;
    FlowHooks::SetCurrent(&hooks);
    Script script;
    script.frontEndFrame = [](int, int) { ADD_FAILURE() << "a front-end frame ran"; };
    ScriptedFlow flow(script);
    FrontEndEnter();
    EXPECT_FALSE(FE_isActive());
    // False because no menus ran; the tests that end a run with FE_requestQuit expect true.
    EXPECT_FALSE(FrontEndRun());
    FrontEndLeave();
    EXPECT_EQ(hooks.after, 0);
    EXPECT_EQ(hooks.before, 0) << "leave stops before the flow hook";
    EXPECT_EQ(INPUTSYS_getControllerSide(0, 1), 0);
    EXPECT_EQ(INPUTSYS_getControllerSide(0, 2), 1);
}

TEST(SideSelect, CharactersAssignDevicesFromOne) {
    struct Case {
        const char* text;
        std::vector<int> sides; // devices 1-7
    };
    // A '-' uses up a device and leaves it at -1, so "-a" puts device 2 on side 1. An unknown
    // character uses up none: in "h?a" the 'a' still goes to device 2. Text beyond the seventh
    // device is ignored, and devices the text doesn't reach get -1.
    const Case cases[] = {
        {"--", {-1, -1, -1, -1, -1, -1, -1}}, {"ha", {0, 1, -1, -1, -1, -1, -1}},
        {"-a", {-1, 1, -1, -1, -1, -1, -1}},  {"h?a", {0, 1, -1, -1, -1, -1, -1}},
        {"hhhhhhhhh", {0, 0, 0, 0, 0, 0, 0}}, {"", {-1, -1, -1, -1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        // Indexed by device number, with entry 0 belonging to no device. The array is left
        // uninitialised on purpose of the check: the parser has to fill all eight entries, even
        // for an empty text.
        int sides[8];
        FE_parseSideSelect(c.text, sides);
        EXPECT_EQ(std::vector<int>(sides + 1, sides + 8), c.sides) << c.text;
        EXPECT_EQ(sides[0], -1);
    }
}

TEST(RandomWeather, LightingFollowsTheStadiumsModels) {
    struct Case {
        bool overcast, night, online;
        uint32_t rand;
        int lighting;
    };
    // The results fit a remainder over the lightings on offer. With both models, 5 % 3 gives 2 and
    // 4 % 3 gives 1; with one model, an odd number picks it and an even one gives 0. Online, the
    // night model is not offered: night alone stays at 0, and both models with 5 give 1.
    const Case cases[] = {
        {false, false, false, 7, 0}, {true, true, false, 5, 2},  {true, true, false, 4, 1},
        {true, false, false, 3, 1},  {false, true, false, 3, 2}, {false, true, false, 2, 0},
        {true, true, true, 5, 1},    {false, true, true, 5, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FE_randomLighting(c.overcast, c.night, c.online, c.rand), c.lighting)
            << c.overcast << c.night << c.online << " " << c.rand;
}

TEST_F(FrontEndTest, WeatherOfTheComingMatch) {
    struct Case {
        int stadium, raw, lighting, practice;
        int wantWeather, wantLighting;
    };
    const Case cases[] = {
        {-1, 1, 2, 0, 0, 0}, // no stadium: clear day
        {4, 1, 2, 1, 0, 0},  // practice
        {4, 1, 2, 0, 1, 2},  // as chosen
        {4, 2, 2, 0, 0, 0},  // random, the stadium has neither model: clear day, no weather
    };
    for (const Case& c : cases) {
        db().SetInt("STADIUM", c.stadium);
        db().SetInt("OPTIONS/WEATHER_RAW", c.raw);
        // "LIGHTING" is both the choice read and the result written by FE_chooseWeather, so it
        // must be set again for each case; the second case, for one, leaves 0 behind.
        db().SetInt("LIGHTING", c.lighting);
        db().SetInt("PRACTICE_MODE", c.practice);
        FE_chooseWeather();
        EXPECT_EQ(db().GetInt("OPTIONS/WEATHER"), c.wantWeather) << c.stadium << " " << c.raw;
        EXPECT_EQ(db().GetInt("LIGHTING"), c.wantLighting) << c.stadium << " " << c.raw;
    }
}

TEST_F(FrontEndTest, ALostLinkIsHandledOnceInTheNextFrame) {
    BE_installCommCallbacks();
    FE_onLinkLost();
    EXPECT_TRUE(FE_isLinkLost());
    Script script;
    // The loss was reported before the run began, so the flag must already be clear by the first
    // frame the script sees, and stay clear until the quit on frame 2.
    script.frontEndFrame = [](int, int frame) {
        EXPECT_FALSE(FE_isLinkLost()) << "frame " << frame;
        if (frame == 2) FE_requestQuit();
    };
    ScriptedFlow flow(script);
    FrontEndEnter();
    EXPECT_TRUE(FrontEndRun());
}

TEST_F(FrontEndTest, SoakScorePinning) {
    struct Case {
        int superSoak, nilNil, randomInput, neverending;
        int home, away;    // -1: the real score stays
        int realScore = 0; // a soak run asking for its matches' own scores
    };
    // A score is pinned with "SUPER_SOAK" unless real scores are asked for, or with random input
    // and a never-ending game together. The pinned score is 1-0, or 0-0 with the nil-nil key.
    const Case cases[] = {
        {1, 1, 0, 0, 0, 0},      {1, 0, 0, 0, 1, 0},
        {0, 0, 1, 0, -1, -1}, // random input in a real match keeps its real score
        {0, 0, 1, 1, 1, 0},      {0, 0, 0, 1, -1, -1},
        {1, 0, 0, 0, -1, -1, 1}, {1, 1, 0, 0, -1, -1, 1},
        {0, 0, 1, 1, 1, 0, 1}, // without "SUPER_SOAK" the key changes nothing
    };
    for (const Case& c : cases) {
        db().SetInt("SUPER_SOAK", c.superSoak);
        db().SetInt("SUPER_SOAK_NIL_NIL", c.nilNil);
        db().SetInt("RANDOM_INGAME_INPUT", c.randomInput);
        db().SetInt("SOAK_NEVERENDING_GAME", c.neverending);
        db().SetInt("SUPER_SOAK_REAL_SCORE", c.realScore);
        // 3-2 differs from both pinned scores, so a score left alone can't be mistaken for a
        // pinned one.
        AI::STATS_get().goals[0] = 3;
        AI::STATS_get().goals[1] = 2;
        EXPECT_EQ(SOAK_pinScore(), c.home >= 0);
        EXPECT_EQ(AI::STATS_get().goals[0], c.home >= 0 ? c.home : 3);
        EXPECT_EQ(AI::STATS_get().goals[1], c.away >= 0 ? c.away : 2);
    }
}

TEST_F(FrontEndTest, TimingStampsPrintOnlyWhenAskedAndTimePassed) {
    CDTIMING_reset();
    testing::internal::CaptureStdout();
    CDTIMING_print("Audio - Starting");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "CD_TIMING_ON absent";

    // Nothing is reset after switching on, so the setting has to take effect at the next print.
    db().SetInt("CD_TIMING_ON", 1);
    testing::internal::CaptureStdout();
    CDTIMING_print("Audio - Starting");
    CDTIMING_print("Should be 0");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("TIME {  0} (0.00)["), std::string::npos) << out;
    EXPECT_NE(out.find("] (Audio - Starting)\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Should be 0"), std::string::npos) << "no time passed: " << out;
    CDTIMING_reset();
}

TEST(PerfStats, WindowsOfTheStatisticSlots) {
    PERFSTATS_reset();
    PERFSTATS_init();
    const int all = PERFSTATS_slotOf("aPOLY"), last = PERFSTATS_slotOf("POLY"),
              block = PERFSTATS_slotOf("POLY60");
    ASSERT_EQ(all, 6);
    EXPECT_EQ(PERFSTATS_slotOf("STRM60"), 20);
    EXPECT_EQ(PERFSTATS_slotOf("nope"), -1);
    // Fifty-nine samples are one short of a block, and a partial block must not show in the value.
    for (int i = 1; i <= 59; ++i)
        PERFSTATS_accumulate(block, float(i));
    EXPECT_EQ(PERFSTATS_value(block), 0.0f) << "no complete block of 60 yet";
    PERFSTATS_accumulate(block, 60.0f);
    // The sum of 1 to 60 is 1830, and 1830 / 60 = 30.5.
    EXPECT_FLOAT_EQ(PERFSTATS_value(block), 30.5f);
    for (int i = 0; i < 60; ++i)
        PERFSTATS_accumulate(block, 2.0f);
    // The second block replaces the first; a mean over all 120 samples would be 1950 / 120 =
    // 16.25.
    EXPECT_FLOAT_EQ(PERFSTATS_value(block), 2.0f);

    for (float v : {4.0f, 8.0f, 30.0f}) {
        PERFSTATS_accumulate(all, v);
        PERFSTATS_accumulate(last, v);
    }
    // The "a" slot averages every sample, (4 + 8 + 30) / 3 = 14, while the plain slot keeps just
    // the latest.
    EXPECT_FLOAT_EQ(PERFSTATS_value(all), 14.0f);
    EXPECT_FLOAT_EQ(PERFSTATS_value(last), 30.0f);
    PERFSTATS_reset();
}

TEST(PerfStats, FrameRateSamplesFollowTheClock) {
    PERFSTATS_reset();
    port::useManualClock();
    port::manualClockSet(1000000000ull);
    PERFSTATS_sample(); // the first sample has no previous frame
    EXPECT_EQ(PERFSTATS_slot(PERFSTATS_slotOf("aFPS"))->count, 0);
    // A fiftieth of a second between two samples makes 50 frames a second.
    port::manualClockAdvance(port::kClockFrequency / 50);
    PERFSTATS_sample();
    EXPECT_NEAR(PERFSTATS_value(PERFSTATS_slotOf("FPS")), 50.0f, 0.01f);
    PERFSTATS_sample(); // no time passed: no frame-rate sample, counters still sampled
    EXPECT_EQ(PERFSTATS_slot(PERFSTATS_slotOf("aFPS"))->count, 1);
    // Three samples were taken, but only the middle one had a time step to work out a rate from.
    EXPECT_EQ(PERFSTATS_slot(PERFSTATS_slotOf("aVERT"))->count, 3);
    // The clock source is shared by the whole process; left on manual, time would stand still for
    // later tests.
    port::setClockSource(nullptr);
    PERFSTATS_reset();
}

} // namespace

namespace {

// The online entry of the main menu: with no lobby to run the entry answers 0 and the menus stay;
// with a lobby that quits, the browser flow runs it and goes back to the main menu with the
// engine released.
TEST_F(FrontEndTest, TheOnlineEntryWithoutPlayGoesBackToTheMainMenu) {
    EXPECT_EQ(std::string(GUI::callNative("MainMenu_LaunchQvso").c_str()), "0");
    EXPECT_FALSE(FE_isBrowserRequested());
    {
        std::ofstream out("quit.lobby");
        out << "SetIsGameHost -1\nQuit\n";
    }
    db().SetString("QVSO_LOBBY_SCRIPT",
                   (std::filesystem::current_path() / "quit.lobby").string().c_str());
    // Stays empty if frame 1 never comes, which then fails the check for "1".
    std::string launched;
    Script script;
    script.frontEndFrame = [&](int, int frame) {
        if (frame == 1) launched = GUI::callNative("MainMenu_LaunchQvso").c_str();
        // Quitting three frames after the launch leaves the browser flow frames in which to run
        // the lobby and return.
        if (frame == 4) FE_requestQuit();
    };
    ScriptedFlow flow(script);
    FrontEndEnter();
    EXPECT_TRUE(FrontEndRun());
    EXPECT_EQ(launched, "1");
    EXPECT_STREQ(db().GetStringDefault("GUI/FE_RETURN_SCREEN", ""), "MAINMENU");
    EXPECT_EQ(MM_getStatus(), MM_STATUS_IDLE);
    EXPECT_FALSE(FEB_isEngineRunning());
}

} // namespace
