// The controller screen's sides and counts, the display and option natives, the debug switches
// and the exchange of team choices between networked machines (over a scripted link that can
// fail).
#include "frontend/gui_input_driver.h"
#include "frontend/native_table.h"
#include "frontend/natives/frontend_misc_natives.h"
#include "frontend/natives/system_natives.h"
#include "platform/mem/mem.h"
#include "platform/tests/alert_capture.h"
#include "platform/timer.h"
#include "scene/core/loading_animation.h"
#include "scene/sgr/sgr.h"
#include "system/game_random.h"
#include "system/input_system.h"
#include "system/settings_database.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

namespace {

// Copies the reply into a std::string, so a test can keep it across later native calls.
std::string soCall(const char* text) {
    return GUI::callNative(text).c_str();
}

// Stands in for the pads plugged in. It is global because the input source takes a plain function
// pointer, which can carry no state of its own; SetUp clears it for each test.
bool gSoConnected[8];
bool soSlotConnected(int slot) {
    return slot >= 0 && slot < 8 && gSoConnected[slot];
}

class SoNatives : public ::testing::Test {
  protected:
    // The heap of 8 << 20 (8,388,608) bytes is set up before the settings and input systems are
    // reset. If that assertion fails, gtest skips the test body but still runs TearDown.
    void SetUp() override {
        MEM_reset();
        ASSERT_GT(MEM_initmalloc(8 << 20), 0);
        SettingsDatabase::Instance().ResetForTests();
        INPUTSYS_reset();
        INPUTSYS_command(INPUTCMD_INIT);
        for (bool& c : gSoConnected)
            c = false;
        GUI_inputSource().deviceSlotConnected = &soSlotConnected;
        GUI_resetSystemOptionNatives();
    }
    // Undoes the global state the tests change: the input source, the team exchange link, the
    // display modes and the settings. The memory reset comes last, mirroring SetUp, where it comes
    // first.
    void TearDown() override {
        GUI_resetInputSource();
        GUI_resetTeamExchange();
        INPUTSYS_command(INPUTCMD_SHUTDOWN);
        INPUTSYS_reset();
        SGR_resetSettings();
        SettingsDatabase::Instance().ResetForTests();
        MEM_reset();
    }
};

TEST_F(SoNatives, ControllerSidesFollowTheScreenUnlessSideSelectIsLocked) {
    EXPECT_EQ(soCall("GuiGetControllerSide"),
              "rtype=obj&padSides0=-1&padSides1=-1&padSides2=-1&padSides3=-1&padSides4=-1"
              "&padSides5=-1&padSides6=-1&padSides7=-1&arr_names=padSides&arr_nelements=8")
        << "nothing connected";
    // Pads 0 and 3 are used so that a gap shows: the flags keep their slot numbers while
    // numberOfPad counts just the two.
    gSoConnected[0] = gSoConnected[3] = true;
    EXPECT_EQ(soCall("GuiGetControllerCount"),
              "rtype=obj&isPadActive0=1&isPadActive1=0&isPadActive2=0&isPadActive3=1"
              "&isPadActive4=0&isPadActive5=0&isPadActive6=0&isPadActive7=0&numberOfPad=2"
              "&arr_names=isPadActive&arr_nelements=8");
    EXPECT_EQ(soCall("GuiGetMaxControllerCount"), "rtype=obj&maxNumberOfPads=8");

    // A pad moves from side to side and back to neither; a slot not connected stays.
    const std::pair<int, int> moves[] = {{0, 0}, {0, 0}, {3, 1}, {3, 0}, {0, 2}, {5, 1}};
    // Row k holds the sides of all eight pads after move k, and the moves add up. 2 means neither
    // side. After {3, 1} pad 3 is at 1, and {3, 0} takes it to 0. The last row equals the one
    // before it, as slot 5 is not connected.
    const int expected[][8] = {{0, 2, 2, 2, 2, 2, 2, 2}, {0, 2, 2, 2, 2, 2, 2, 2},
                               {0, 2, 2, 1, 2, 2, 2, 2}, {0, 2, 2, 0, 2, 2, 2, 2},
                               {2, 2, 2, 0, 2, 2, 2, 2}, {2, 2, 2, 0, 2, 2, 2, 2}};
    for (size_t k = 0; k < std::size(moves); ++k) {
        const std::string request = "GuiSetControllerSide?s=" + std::to_string(moves[k].first) +
                                    "&side=" + std::to_string(moves[k].second);
        soCall(request.c_str());
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(INPUTSYS_getControllerSide(0, i), expected[k][i]) << request << " pad " << i;
    }
    const std::string sides = soCall("GuiGetControllerSide");
    // The reply gives 2 for a connected pad on neither side, unlike the -1 of an empty slot. The
    // "&" in the search text stops a longer number from matching.
    EXPECT_NE(sides.find("padSides0=2&"), std::string::npos) << sides;
    EXPECT_NE(sides.find("padSides3=0&"), std::string::npos) << sides;

    // "--" locks the sides; any other text does not.
    SettingsDatabase::Instance().SetString("SIDE_SELECT", "--");
    // Pad 3 is on side 0 here, so a request for side 1 would show if the lock let it through. The
    // same request is made again under "-" and succeeds.
    soCall("GuiSetControllerSide?s=3&side=1");
    EXPECT_EQ(INPUTSYS_getControllerSide(0, 3), 0);
    SettingsDatabase::Instance().SetString("SIDE_SELECT", "-");
    soCall("GuiSetControllerSide?s=3&side=1");
    EXPECT_EQ(INPUTSYS_getControllerSide(0, 3), 1);
    soCall("GuiRemoveAllPads");
    EXPECT_EQ(INPUTSYS_getControllerSide(0, 3), 2);
}

TEST_F(SoNatives, ResolutionsCamerasPiecesAndDebugKeys) {
    // A device with only the 32-bit modes.
    SGRSettings& sgr = SGR_settings();
    // Modes 0 to 4 are off and 5 to 9 on. In the reply, resolutionN counts from 0 but resIndexN
    // keeps the place in displayModes, so mode 5 is listed as resolution0 with resIndex0=5.
    for (int i = 0; i < 10; ++i)
        sgr.displayModes[i].available = i >= 5 ? 1 : 0;
    EXPECT_EQ(soCall("GuiGetResolutionOptions"),
              "rtype=obj&resolution0=640x480x32&resIndex0=5&resolution1=800x600x32&resIndex1=6"
              "&resolution2=1024x768x32&resIndex2=7&resolution3=1280x1024x32&resIndex3=8"
              "&resolution4=1600x1200x32&resIndex4=9&numResolutions=5"
              "&arr_names=resolution,resIndex&arr_nelements=5,5");

    SettingsDatabase& s = SettingsDatabase::Instance();
    struct Camera {
        int xboxOnline, freeCam;
        const char* tail; // the elements after the four fixed ones
        int count;
    };
    // The rows cover the four mixes of the two settings. Camera 1 is listed when IS_XBOX_ONLINE is
    // 0, and the free camera, id 10, when its switch is 1. Elements are numbered without gaps, so
    // the free camera is element 4 when camera 1 is left out and element 5 otherwise.
    const Camera cameras[] = {
        {0, 0, "&name4=%24504&cameraId4=1", 5},
        {1, 1, "&name4=>>>Free Camera&cameraId4=10", 5},
        {0, 1, "&name4=%24504&cameraId4=1&name5=>>>Free Camera&cameraId5=10", 6},
        {1, 0, "", 4},
    };
    for (const Camera& c : cameras) {
        s.SetInt("IS_XBOX_ONLINE", c.xboxOnline);
        s.SetInt("ALLOW_DEBUG_FREE_CAM", c.freeCam);
        const std::string n = std::to_string(c.count);
        EXPECT_EQ(soCall("GuiPopulateCamera"),
                  "rtype=obj&name0=%24500&cameraId0=8&name1=%24501&cameraId1=5&name2=%24502"
                  "&cameraId2=2&name3=%24503&cameraId3=7" +
                      std::string(c.tail) + "&arr_names=name,cameraId&arr_nelements=" + n + "," + n)
            << c.xboxOnline << c.freeCam;
    }

    // Each list fills three places. The short b leaves piece5 at 0, and the fourth value of c, 10,
    // is dropped instead of running past piece8.
    soCall("GuiSetPieces?a=1,2,3&b=4,5&c=7,8,9,10");
    EXPECT_EQ(soCall("GuiGetPieces"), "rtype=obj&piece0=1&piece1=2&piece2=3&piece3=4&piece4=5"
                                      "&piece5=0&piece6=7&piece7=8&piece8=9");

    soCall("GuiSetQADebug1ProbBadCall?p=35");
    int keys = 0;
    SettingsDatabase::KeyIterator it("BAD_REF_DECISIONS");
    for (const char* key = it.Next(); key; key = it.Next()) {
        EXPECT_EQ(s.GetInt(key), 35) << key;
        ++keys;
    }
    // The count is needed as well as the values: if the iterator found no keys, the loop above
    // would check nothing and pass.
    EXPECT_EQ(keys, 18);

    struct Injury {
        const char* type;
        int injuries, percentage, winding;
    };
    // The row "SOMETHING" shows what a name outside the other three gives: injuries on at 100
    // percent with no winding. "none" clears OPTIONS/INJURIES but still writes 100 as the
    // percentage.
    const Injury injuries[] = {{"NORMAL", 1, 10, 70},
                               {"always wind", 1, 100, 100},
                               {"SOMETHING", 1, 100, 0},
                               {"none", 0, 100, 0}};
    for (const Injury& c : injuries) {
        soCall(("GuiSetQADebug1InjuryType?t=" + std::string(c.type)).c_str());
        EXPECT_EQ(s.GetInt("OPTIONS/INJURIES"), c.injuries) << c.type;
        EXPECT_EQ(s.GetInt("INJURY_PERCENTAGE"), c.percentage) << c.type;
        EXPECT_EQ(s.GetInt("INJURY_CHANCE_OF_WINDING"), c.winding) << c.type;
    }

    soCall("GuiSetQADebug1Audio?on=1");
    for (const char* key : {"AUDIO", "SPEECH", "CHANTS", "MUSIC", "SFX"})
        EXPECT_EQ(s.GetInt(key), 1) << key;

    EXPECT_EQ(soCall("checkVarInit"), s.IsInitialised() ? "1" : "0");
    soCall("GuiSetInternalGlobalCWD");
    // The directory differs from machine to machine, so the expected reply is built from the
    // stored value.
    const std::string cwd = s.GetString("CWD");
    EXPECT_FALSE(cwd.empty());
    EXPECT_EQ(soCall("GuiGetCWD"), "rtype=obj&CWD=" + cwd);
}

TEST_F(SoNatives, TheLoadingLogoShowsForOneOnlyAndForTheSecondsOfTheCoreTimer) {
    // The third request repeats the first after on=2 has switched the logo off, which proves it
    // can come back. The position is expected to be the same whether the logo is on or off.
    const std::pair<const char*, bool> shows[] = {{"GuiShowPreloader?on=1", true},
                                                  {"GuiShowPreloader?on=2", false},
                                                  {"GuiShowPreloader?on=1", true},
                                                  {"GuiShowPreloader?on=0", false}};
    for (const auto& [request, on] : shows) {
        soCall(request);
        EXPECT_EQ(LoadingAnimation_state().alwaysOn, on ? 1 : 0) << request;
        EXPECT_EQ(LoadingAnimation_state().position[0], 320);
        EXPECT_EQ(LoadingAnimation_state().position[1], 415);
    }
    // At 100 ticks a second, 3 seconds become 3 * 100 = 300 ticks in remaining. The timer is shut
    // down in this test because TearDown does not do it.
    ASSERT_EQ(TIMER_init(100), 100);
    soCall("GuiShowTimedPreloader?s=3");
    EXPECT_EQ(LoadingAnimation_state().remaining, 300);
    TIMER_shutdown();
}

TEST_F(SoNatives, TheSimulationsRandomValueStaysWithinOne) {
    // A fixed seed gives the same 2000 draws on each run, so a failure can be repeated. Both ends
    // of the range are accepted.
    GAMERAND_seed(12345);
    for (int i = 0; i < 2000; ++i) {
        const float v = GuiGetSimRand();
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, 1.0f);
    }
}

// A scripted link: what each machine would receive, and what was sent.
std::deque<int> gSoIncoming;
std::vector<int> gSoSent;
bool gSoHost = false;
bool soNetwork() {
    return true;
}
bool soIsHost() {
    return gSoHost;
}
// Takes blocks of exactly 4 bytes and returns 0, a failure, for other lengths. The value is
// rebuilt with the lowest byte first: 0B 00 00 00 is recorded as 11. The top byte is shifted as
// unsigned to keep it out of an int's sign bit.
int soSend(const void* block, int length) {
    const unsigned char* b = static_cast<const unsigned char*>(block);
    if (length != 4) return 0;
    gSoSent.push_back(int(b[0] | b[1] << 8 | b[2] << 16 | unsigned(b[3]) << 24));
    return 1;
}
// Hands out the scripted values in order, lowest byte first, to match soSend. An empty queue fails
// at once, so a test of a missing answer takes no real waiting time.
int soReceive(void* block, int length) {
    if (length != 4 || gSoIncoming.empty()) return 0; // the wait gave up
    const unsigned v = unsigned(gSoIncoming.front());
    gSoIncoming.pop_front();
    unsigned char* b = static_cast<unsigned char*>(block);
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<unsigned char>(v >> (8 * i));
    return 1;
}

TEST_F(SoNatives, TeamChoicesAreExchangedAndAFailedExchangeWritesNothing) {
    SettingsDatabase& s = SettingsDatabase::Instance();
    // Outside a network game only the settings are written.
    soCall("GuiExchangeTeamInfo?h=3&a=9");
    EXPECT_EQ(s.GetInt("HOME_TEAM"), 3);
    EXPECT_EQ(s.GetInt("AWAY_TEAM"), 9);

    // From here on the natives see a network game. The link is installed after the first call so
    // that the plain path is tested without it, and TearDown takes it off again.
    GUI_teamExchange() = {soNetwork, soIsHost, soSend, soReceive};
    struct Case {
        bool lan, host;
        std::vector<int> incoming, sent;
        int home, away; // as written; -1 for nothing written
    };
    // In the last row the client receives 12 and then nothing, yet home stays -1: both values must
    // have arrived before either is written.
    const Case cases[] = {
        {false, true, {40}, {11}, 11, 40},   // the host sends home, receives away
        {false, false, {11}, {40}, 11, 40},  // the other sends away, receives home
        {true, true, {}, {11, 40}, 11, 40},  // a LAN host sends both
        {true, false, {12, 41}, {}, 12, 41}, // a LAN client receives both
        {false, true, {}, {11}, -1, -1},     // no answer within the wait
        {true, false, {12}, {}, -1, -1},     // half an exchange
    };
    for (const Case& c : cases) {
        s.SetInt("IS_PC_LAN_GAME", c.lan ? 1 : 0);
        // Both teams are set to -1 before the call, so a failed exchange can be told from one that
        // wrote a value.
        s.SetInt("HOME_TEAM", -1);
        s.SetInt("AWAY_TEAM", -1);
        gSoHost = c.host;
        gSoIncoming.assign(c.incoming.begin(), c.incoming.end());
        gSoSent.clear();
        platform_test::AlertCapture alerts;
        // A client passes 99 as its home team, a value no row expects, so a client that kept its
        // own home choice in place of the received one would fail.
        soCall(c.host ? "GuiExchangeTeamInfo?h=11&a=40" : "GuiExchangeTeamInfo?h=99&a=40");
        EXPECT_EQ(gSoSent, c.sent) << c.lan << c.host;
        EXPECT_EQ(s.GetInt("HOME_TEAM"), c.home) << c.lan << c.host;
        EXPECT_EQ(s.GetInt("AWAY_TEAM"), c.away) << c.lan << c.host;
        // The alert must be raised in the two failing rows and stay silent in the others. The
        // capture is created anew for each case, so an earlier alert cannot count.
        EXPECT_EQ(alerts.saw("the team choices did not reach"), c.home == -1);
    }
}

TEST_F(SoNatives, ACallbackHolderCallsItsFunctionAndClonesIt) {
    // Being static, the counter can be used by a lambda without a capture. It is set to 0
    // separately because the initialiser runs once per process, even if the test is repeated.
    static int calls = 0;
    calls = 0;
    FunctionCallback* callback = FunctionCallback::Create([] { ++calls; });
    ASSERT_NE(callback, nullptr);
    FunctionCallback* copy = callback->Clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, callback);
    // The original is destroyed before the copy is called, which shows that the copy does not
    // depend on it. Each of the two needs its own Destroy.
    FunctionCallback::Destroy(callback);
    copy->Invoke();
    copy->Invoke();
    EXPECT_EQ(calls, 2);
    FunctionCallback::Destroy(copy);
}

TEST_F(SoNatives, TheFlowsServicesAreUsedAndTheirAbsenceIsSaid) {
    // Without the flow's services the natives say so rather than answer as if done.
    GUI_systemHooks() = GuiSystemHooks{};
    platform_test::AlertCapture alerts;
    EXPECT_EQ(soCall("GuiDidUserQuit"), "0");
    soCall("GuiHideMouse");
    EXPECT_TRUE(alerts.saw("GuiDidUserQuit: the game flow gave no service"));
    EXPECT_TRUE(alerts.saw("GuiHideMouse: the game flow gave no service"));
    static std::vector<int> cursor;
    cursor.clear();
    GUI_systemHooks().showCursor = [](bool show, bool centre) {
        // Packs both arguments into one number: show adds 2 and centre adds 1, so a centred hide
        // is 1 and a centred show is 3.
        cursor.push_back(int(show) * 2 + int(centre));
    };
    GUI_systemHooks().matchUnfinished = [] { return true; };
    soCall("GuiHideMouse");
    soCall("GuiShowMouse");
    EXPECT_EQ(cursor, (std::vector<int>{1, 3})) << "hidden, shown; both centred";
    EXPECT_EQ(soCall("GuiDidUserQuit"), "1");
    // TearDown does not reset these hooks, so they are cleared here; otherwise the lambdas would
    // still be installed for the tests that follow.
    GUI_systemHooks() = GuiSystemHooks{};
}

} // namespace
