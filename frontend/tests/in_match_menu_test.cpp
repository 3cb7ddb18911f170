// The in-match menu: the match's menu event pauses the game behind a barrier and picks the
// menu's screens by its reason; the menu's natives and script commands close it (a barrier again,
// the game resumed) and set the match's exit code; the practice natives read and write the
// practice settings.
#include "frontend/gui_host.h"
#include "frontend/gui_mouse.h"
#include "frontend/host/gui_host_frame.h"
#include "frontend/native_table.h"
#include "frontend/natives/in_match_menu_natives.h"
#include "match/event_bus.h"
#include "platform/mem/mem.h"
#include "pres/control_listener.h"
#include "system/input_system.h"
#include "platform/timer.h"
#include "system/settings_database.h"
#include "ui/runtime/vex_api.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What the menu did to the game flow, in order.
std::vector<std::string> gCalls;
// -1 means that no exit code was set. The tests put it back before a case that expects none,
// because a code from an earlier close would otherwise still be here.
int gExitCode = -1;

void recordPause() {
    gCalls.push_back("pause");
}
void recordUnpause() {
    gCalls.push_back("unpause");
}
void recordSync() {
    gCalls.push_back("sync");
}
// The code is kept apart from gCalls, so the order checks there compare only pauses, resumes and
// barriers.
void recordExitCode(int code) {
    gExitCode = code;
}

class InMatchMenu : public ::testing::Test {
  protected:
    // The bus is cleared before the menu's listeners are registered; clearing it afterwards would
    // remove them, and open() would then fire into nothing.
    void SetUp() override {
        MEM_reset();
        ASSERT_GT(MEM_initmalloc(8 << 20), 0);
        SettingsDatabase::Instance().ResetForTests();
        MatchEventBus::Clear();
        gCalls.clear();
        gExitCode = -1;
        // Static storage keeps the table valid after SetUp returns, since the menu calls through
        // these hooks during the test body and again in TearDown.
        static constexpr InMatchMenuHooks hooks = {.pauseMatch = &recordPause,
                                                   .unpauseMatch = &recordUnpause,
                                                   .setExitCode = &recordExitCode,
                                                   .endFrontEnd = nullptr,
                                                   .syncMachines = &recordSync};
        GUI_setInMatchMenuHooks(&hooks);
        GUI::registerInMatchMenuListeners();
    }
    void TearDown() override {
        // A menu left open by a test is closed while the recording hooks are still set, because
        // closing resumes the match and passes the barrier through them.
        if (GUI::isInMatchMenuOpen()) GUI::closeInMatchMenu();
        GUI_setInMatchMenuHooks(nullptr);
        MatchEventBus::Clear();
        SettingsDatabase::Instance().ResetForTests();
        MEM_reset();
    }
    // Opens the menu the way the match does, by firing the event at the registered listener. The
    // middle values are 7, 8 and 9 so that a test can tell whether they come back in the close
    // event.
    static void open(int reason, int resume = 0) {
        const InMatchMenuPayload payload{reason, {7, 8, 9}, resume};
        MatchEventBus::Fire(MatchEventBus::EV_MENU_OPENED, &payload, int(sizeof payload));
    }
    // A key that was never written reads as "-", which lets a table row state that a reason leaves
    // a screen setting alone.
    static std::string setting(const char* key) {
        return SettingsDatabase::Instance().GetStringDefault(key, "-");
    }
};

TEST_F(InMatchMenu, EachReasonPausesBehindABarrierAndPicksItsScreens) {
    struct Case {
        int reason;
        const char* practice; // "PRACTICE_MODE" when not null
        int startedOnline, lanGame;
        const char* returnScreen;
        const char* unplugScreen;
        int barriersOnOpen;
        int endOfOnlineGame;
    };
    // Reason 2 is the one with a second barrier after the pause. It shows DRAW offline and in a
    // LAN game, but POSTGAME with the end-of-online flag for a game started online and not on a
    // LAN. Reason 3 raises that flag for a LAN game too. Reason 0 in practice writes the return
    // screen and leaves the unplug screen unset.
    const Case cases[] = {
        {0, nullptr, 0, 0, "MAINPAUSE", "MAINPAUSE", 1, 0},
        {0, "5", 0, 0, "PRACTICE", "-", 1, 0},
        {5, nullptr, 0, 0, "MAINPAUSE", "MAINPAUSE", 1, 0},
        {6, nullptr, 0, 0, "MAINPAUSE", "MAINPAUSE", 1, 0},
        {1, nullptr, 0, 0, "MATCHFACTS", "MATCHFACTS", 1, 0},
        {1, nullptr, 1, 0, "MAINPAUSE", "MAINPAUSE", 1, 0},
        {2, nullptr, 0, 0, "DRAW", "DRAW", 2, 0},
        {2, nullptr, 1, 0, "POSTGAME", "POSTGAME", 2, 1},
        {2, nullptr, 1, 1, "DRAW", "DRAW", 2, 0},
        {3, nullptr, 0, 0, "POSTGAME", "POSTGAME", 1, 0},
        {3, nullptr, 1, 1, "POSTGAME", "POSTGAME", 1, 1},
        {4, nullptr, 0, 0, "-", "-", 1, 0},
        {7, nullptr, 0, 0, "OFFLINE_SIDESELECT", "-", 1, 0},
        {8, nullptr, 0, 0, "PAUSEMESSAGE", "-", 1, 0},
    };
    for (const Case& c : cases) {
        SettingsDatabase& db = SettingsDatabase::Instance();
        // Each row starts from empty settings; otherwise a screen name written by the row before
        // would show up where "-" is expected.
        db.ResetForTests();
        if (c.practice) db.SetInt("PRACTICE_MODE", std::stoi(c.practice));
        db.SetInt("STARTED_ONLINE_GAME", c.startedOnline);
        db.SetInt("IS_PC_LAN_GAME", c.lanGame);
        gCalls.clear();
        open(c.reason);
        const std::string what = "reason " + std::to_string(c.reason);
        EXPECT_TRUE(GUI::isInMatchMenuOpen()) << what;
        EXPECT_EQ(setting("GUI/BE_RETURN_SCREEN"), c.returnScreen) << what;
        EXPECT_EQ(setting("GUI/UNPLUG_RETURN_SCREEN"), c.unplugScreen) << what;
        EXPECT_EQ(GuiGetEndOfOnlineGame(), c.endOfOnlineGame) << what;
        // The barrier comes first, then the pause, and for two-barrier rows another barrier: sync,
        // pause, sync.
        std::vector<std::string> expected(1, "sync");
        expected.push_back("pause");
        if (c.barriersOnOpen == 2) expected.push_back("sync");
        EXPECT_EQ(gCalls, expected) << what;

        // Closing undoes it in reverse: resumed, then the machines meet again.
        gCalls.clear();
        GUI::onExternalCommand("game_resume", "");
        EXPECT_FALSE(GUI::isInMatchMenuOpen()) << what;
        EXPECT_EQ(gCalls, (std::vector<std::string>{"unpause", "sync"})) << what;
    }
}

TEST_F(InMatchMenu, TheResumeFlagResumesPlayAndTheCloseCarriesReasonAndFlag) {
    std::vector<int> seen;
    // The handlers capture nothing, so they reach the vector through a static pointer. They stay
    // subscribed until TearDown clears the bus, after seen is gone, so the menu has to be closed
    // inside the test body.
    static std::vector<int>* sink = nullptr;
    sink = &seen;
    MatchEventBus::Subscribe(160, 0, [](int id, const void*) { sink->push_back(id); });
    MatchEventBus::Subscribe(MatchEventBus::EV_MENU_CLOSED, 20, [](int, const void* payload) {
        const auto* p = static_cast<const InMatchMenuPayload*>(payload);
        // Packs three payload fields into one number: reason 1, first value 0 and flag 1 give 101.
        // Had the opening event's 7 been carried over, it would be 171.
        sink->push_back(p->reason * 100 + p->values[0] * 10 + p->resume);
    });
    open(1, 1);
    GUI::onExternalCommand("game_resume", "");
    EXPECT_EQ(seen, (std::vector<int>{160, 101})) << "event 160, then 185 {1, 0, 0, 0, 1}";
}

TEST_F(InMatchMenu, FinalChoicesSetTheExitCodeInAnyCase) {
    struct Case {
        const char* argument;
        int exitCode;
        bool closed;
    };
    // "instantreplay" and an unknown word both leave the menu open with no exit code, while the
    // accepted choices set a code and close it.
    for (const Case& c :
         {Case{"Continue", 2, true}, Case{"CONTINUE", 2, true}, Case{"replaymatch", 6, true},
          Case{"instantreplay", -1, false}, Case{"whatever", -1, false}}) {
        gExitCode = -1;
        open(3);
        GUI::onExternalCommand("game_final", c.argument);
        EXPECT_EQ(gExitCode, c.exitCode) << c.argument;
        EXPECT_EQ(!GUI::isInMatchMenuOpen(), c.closed) << c.argument;
        // The choices that do not close the menu leave it open, so it is closed here to let the
        // next case start from a closed one.
        if (GUI::isInMatchMenuOpen()) GUI::closeInMatchMenu();
    }
}

TEST_F(InMatchMenu, QuitGameEndsTheMatchToTheMenusOrTheProgram) {
    open(0);
    GUI::callNative("GuiQuitGame");
    EXPECT_EQ(gExitCode, 3);
    EXPECT_FALSE(GUI::isInMatchMenuOpen());
    // With this setting on, the same native gives exit code 4 instead of 3. The menu is opened
    // again because the first quit closed it.
    SettingsDatabase::Instance().SetInt("EVLOG_BATCH_RUN", 1);
    open(0);
    GUI::callNative("GuiQuitGame");
    EXPECT_EQ(gExitCode, 4);
}

TEST_F(InMatchMenu, WithoutAMenuMovieTheScriptedCommandAnswersAfterItsFrames) {
    SettingsDatabase& db = SettingsDatabase::Instance();
    db.SetString("INMATCH_MENU_SCRIPT", "game_final=Continue");
    // The count is in calls to updateInMatchMenu: the first two leave the menu open and the third
    // runs "game_final=Continue", which closes it with exit code 2.
    db.SetInt("INMATCH_MENU_FRAMES", 3);
    open(3);
    GUI::updateInMatchMenu();
    GUI::updateInMatchMenu();
    EXPECT_TRUE(GUI::isInMatchMenuOpen());
    GUI::updateInMatchMenu();
    EXPECT_FALSE(GUI::isInMatchMenuOpen());
    EXPECT_EQ(gExitCode, 2);
    // An empty script leaves the menu to its movie.
    db.SetString("INMATCH_MENU_SCRIPT", "");
    open(0);
    for (int i = 0; i < 10; ++i)
        GUI::updateInMatchMenu();
    EXPECT_TRUE(GUI::isInMatchMenuOpen());
}

TEST_F(InMatchMenu, PracticeInfoReadsTheModeAndPlayers) {
    SettingsDatabase& db = SettingsDatabase::Instance();
    struct Case {
        int mode, players, cpu;
        const char* reply;
    };
    // The stored mode splits into a mode and a location: 12 reads as 3 and 1, 4 as 1 and 0, 7 as 2
    // and 2, and 17 as 0 and 0. Players 0, 9 and 10 read as user 0, 1 and 2. For the CPU side 9
    // reads as 1, while 0 and 11 both read as 3. Of these modes only 4 sets location2.
    for (const Case& c : {Case{12, 0, 0, "rtype=obj&mode=3&user=0&cpu=3&location=1&location2=0"},
                          Case{4, 10, 9, "rtype=obj&mode=1&user=2&cpu=1&location=0&location2=1"},
                          Case{7, 9, 11, "rtype=obj&mode=2&user=1&cpu=3&location=2&location2=0"},
                          Case{17, 0, 0, "rtype=obj&mode=0&user=0&cpu=3&location=0&location2=0"}}) {
        db.SetInt("PRACTICE_MODE", c.mode);
        db.SetInt("PRACTICE_PLAYERS", c.players);
        db.SetInt("PRACTICE_PLAYERS_CPU", c.cpu);
        EXPECT_EQ(std::string(GUI::callNative("GuiGetPracticeInfo").c_str()), c.reply) << c.mode;
    }
}

TEST_F(InMatchMenu, ResumePracticeWritesAChangedChoiceAndAlwaysCloses) {
    SettingsDatabase& db = SettingsDatabase::Instance();
    // Mode 4 differs from the 12 that type 3 with variant 1 stands for, so a write made despite
    // changed=0 would be seen.
    db.SetInt("PRACTICE_MODE", 4);
    open(0);
    GUI::callNative("GuiResumePractice?changed=0&type=3&variant=1&players=10&cpu=9");
    EXPECT_FALSE(GUI::isInMatchMenuOpen());
    EXPECT_EQ(db.GetInt("PRACTICE_MODE"), 4) << "unchanged: the menu only closes";
    EXPECT_EQ(gExitCode, -1);
    open(0);
    // Type 3 and variant 1 are stored as mode 12, the reverse of what GuiGetPracticeInfo does when
    // it reads 12 as mode 3, location 1. A changed choice also sets exit code 6, the code that
    // "replaymatch" and "game_restart" give.
    GUI::callNative("GuiResumePractice?changed=1&type=3&variant=1&players=10&cpu=9");
    EXPECT_EQ(db.GetInt("PRACTICE_MODE"), 12);
    EXPECT_EQ(db.GetInt("PRACTICE_PLAYERS"), 10);
    EXPECT_EQ(db.GetInt("PRACTICE_PLAYERS_CPU"), 9);
    EXPECT_EQ(gExitCode, 6);
    EXPECT_EQ(std::string(GUI::callNative("GuiGetPracticeInfo").c_str()),
              "rtype=obj&mode=3&user=2&cpu=1&location=1&location2=0");
}

} // namespace

namespace {

// The menu takes the UI mouse while it is open (and shows it on a client for the match's draw
// and end), and a controller pulled out meanwhile leaves the match when it closes, except in
// practice.
TEST_F(InMatchMenu, TheMenuTakesTheMouseAndDropsPulledControllersOnClosing) {
    for (int reason : {0, 1, 2, 3, 7}) {
        open(reason);
        EXPECT_TRUE(GUI::isMouseEnabled()) << reason;
        EXPECT_EQ(GUI::showMouseOnClient(), reason == 2 || reason == 3) << reason;
        GUI::onExternalCommand("game_resume", "");
        EXPECT_FALSE(GUI::isMouseEnabled()) << reason;
        EXPECT_FALSE(GUI::showMouseOnClient()) << reason;
    }
    for (const char* practice : {"0", "5"}) {
        // The input system's assignments are not part of the fixture's reset, so each pass clears
        // them itself and the test clears them once more at the end.
        INPUTSYS_reset();
        SettingsDatabase::Instance().SetInt("PRACTICE_MODE", std::stoi(practice));
        ASSERT_EQ(INPUTSYS_assignController(0, 1, 3), 3);
        open(0);
        GUI::onExternalCommand("game_resume", ""); // no frame says controller 3 is there
        // Outside practice the controller loses its side when the menu closes; with practice mode
        // 5 it keeps side 1.
        EXPECT_EQ(INPUTSYS_getControllerSide(0, 3), practice[0] == '0' ? INPUT_SIDE_NONE : 1)
            << "practice " << practice;
    }
    INPUTSYS_reset();
}

// Leaving the match from the menu leaves nothing of the pause or the presentation's queued
// scripts to act afterwards.
TEST_F(InMatchMenu, QuitAndRestartDropThePauseAndTheQueuedScripts) {
    // This is the presentation's shared state, held by reference, so the checks below see what the
    // menu's natives changed in it.
    PRES::ControlState& cs = PRES::controlState();
    open(0);
    cs.autoResumeArmed = 1;
    cs.noPausesLeftPending = 1;
    GUI::callNative("GuiQuitGame");
    EXPECT_EQ(cs.autoResumeArmed, 0);
    EXPECT_EQ(cs.noPausesLeftPending, 0);
    open(0);
    // Scripts waiting on a channel must be gone after a restart, or they would run into the next
    // match.
    cs.channels[1].queued = 2;
    GUI::onExternalCommand("game_restart", "");
    EXPECT_EQ(cs.channels[1].queued, 0);
    EXPECT_EQ(gExitCode, 6);
    // The fixture does not reset the control state, so the test does it to keep its changes from
    // later tests.
    PRES::resetControlStateForTests();
}

} // namespace

namespace {

std::vector<std::string> gPrinted;
// Copies the text, so nothing depends on the line's buffer after the callback returns.
void capturePrint(const char* line) {
    gPrinted.push_back(line);
}

// "timeMe" prints the timer count, the ticks since the previous "timeMe" and its own argument
// through the host's print callback.
TEST_F(InMatchMenu, TimeMePrintsTheCountAndTheTicksSinceTheLastThroughTheHostsCallback) {
    // A manual timer moves only when the test steps it, which makes the tick difference exactly 7
    // however slowly the test runs.
    TIMER_setmanualForTests(true);
    TIMER_init(100);
    VEX_setPrintHook(&capturePrint);
    gPrinted.clear();
    // This call only sets the point the next one measures from. What it prints depends on any
    // earlier "timeMe", so its own line is not compared.
    GUI::onExternalCommand("timeMe", "first");
    const uint32_t start = TIMER_getcount();
    TIMER_stepForTests(7);
    GUI::onExternalCommand("timeMe", "menu shown");
    // The hook and the manual timer are undone before the checks, because a failed ASSERT returns
    // at once and would leave them on for later tests.
    VEX_setPrintHook(nullptr);
    TIMER_shutdown();
    TIMER_setmanualForTests(false);
    ASSERT_EQ(gPrinted.size(), 2u);
    EXPECT_EQ(gPrinted[1],
              "##############TIMEME," + std::to_string(start + 7) + ",7  (menu shown)\n");
}

} // namespace
