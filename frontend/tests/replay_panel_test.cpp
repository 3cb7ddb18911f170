// The replay panel over a scripted match loop and scripted controls: the playback states the
// controls and natives give, the speeds they set, the recording's ends, the reply text, and
// opening and closing; and the in-match menu's choices.
#include "frontend/native_table.h"
#include "frontend/natives/replay_natives.h"
#include "platform/mem/tests/heap_checked_test.h"
#include "system/settings_database.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The scripted match loop and controls.
struct Loop {
    // Moves only when a test assigns it or the panel seeks: opening the panel seeks to 99, so a
    // test that needs another position must set it after GuiEnterReplay.
    float percent = 50.0f;
    std::vector<int32_t> speeds;
    std::vector<float> seeks;
    int starts = 0, stops = 0, pauses = 0, unpauses = 0, menuCloses = 0;
    bool paused = false;
    // Starts at a value that none of the in-match choices tested below sets, so an expected code
    // can only come from the call.
    int exitCode = -1;
    uint32_t bits[8] = {};
    // Stands still unless a test adds to it, which makes the elapsed counts exact.
    uint32_t timer = 1000;
};
// The functions installed in SetUp capture nothing and reach the running test's loop through this
// pointer, so it must be set before any of them is called.
Loop* gLoop = nullptr;

// Swaps the process-wide match control and replay input for functions that record into loop_ or
// answer from it. The tests drive the panel through natives and ticks, then check what was
// recorded. The panel, both tables and the settings outlive a test, so each is put back in
// TearDown.
class ReplayPanelTest : public HeapCheckedTest {
  protected:
    void SetUp() override {
        HeapCheckedTest::SetUp();
        SettingsDatabase::Instance().ResetForTests();
        gLoop = &loop_;
        GuiMatchControl& c = GUI_matchControl();
        // A copy, taken before the first assignment below, since c refers to the shared table
        // itself.
        saved_ = c;
        c.setReplaySpeed = [](int32_t s) { gLoop->speeds.push_back(s); };
        c.positionPercent = [] { return gLoop->percent; };
        // Writes the position back as well as recording it, so the panel's next read finds the
        // replay where it sought.
        c.seekPercent = [](float p) {
            gLoop->seeks.push_back(p);
            gLoop->percent = p;
        };
        c.startReplay = [] { ++gLoop->starts; };
        c.stopReplay = [] { ++gLoop->stops; };
        c.stepReplay = nullptr;
        c.paused = [] { return gLoop->paused; };
        // Counts the call but leaves paused alone: only a test decides whether the match was
        // already paused.
        c.pause = [] { ++gLoop->pauses; };
        c.unpause = [] { ++gLoop->unpauses; };
        c.setExitCode = [](int code) { gLoop->exitCode = code; };
        c.closeInMatchMenu = [] { ++gLoop->menuCloses; };
        GuiReplayInput& in = GUI_replayInput();
        in = GuiReplayInput();
        in.connected = [](int slot) { return slot < 2; };
        in.commandBits = [](int slot) { return gLoop->bits[slot]; };
        in.timerCount = [] { return gLoop->timer; };
        panel().ResetForTests();
    }
    void TearDown() override {
        // Done while the scripted functions and gLoop are still in place; gLoop is cleared only
        // after both tables have been replaced, so none of these functions is left to run on a
        // null pointer.
        panel().ResetForTests();
        GUI_matchControl() = saved_;
        GUI_resetReplayInput();
        gLoop = nullptr;
        SettingsDatabase::Instance().ResetForTests();
        HeapCheckedTest::TearDown();
    }
    static GuiReplayPanel& panel() { return GuiReplayPanel::Instance(); }
    // One tick with these bits held on a slot.
    void Tick(uint32_t bits, int slot = 0) {
        // The bits stay on the slot until the next Tick for it, so a second press needs a Tick(0)
        // in between; repeating the same bits is a held key.
        loop_.bits[slot] = bits;
        panel().Update();
    }
    static std::string Call(const char* text) { return GUI::callNative(text).c_str(); }
    // Gives a pair's value, or "?" when the name is absent, which differs from an empty value. The
    // added "&" lets the first pair match and keeps "save" from matching inside another name. It
    // also shifts positions by one, so at is where the name starts in reply: for "a=1&save=0", at
    // is 4 and the value starts at 4 + 4 + 1 = 9. For the last pair find returns npos and substr
    // stops at the end.
    static std::string Pair(const std::string& reply, const std::string& name) {
        const size_t at = ("&" + reply).find("&" + name + "=");
        if (at == std::string::npos) return "?";
        const size_t start = at + name.size() + 1;
        return reply.substr(start, reply.find('&', start) - start);
    }
    Loop loop_;
    GuiMatchControl saved_;
};

using namespace GuiReplayBits;

// The rows are one continuous run: each expected state depends on the one the row before left
// behind.
TEST_F(ReplayPanelTest, PlayStopTogglesAndAReleasedWindStops) {
    Call("GuiEnterReplay");
    ASSERT_TRUE(panel().Active());
    const struct {
        uint32_t bits;
        int state;
    } ticks[] = {
        {kPlayStop, REPLAYSPEED_PLAYING},       // press: plays
        {0, REPLAYSPEED_PLAYING},               // release of play/stop changes nothing
        {kPlayStop, REPLAYSPEED_STOPPED},       // press while playing: stops
        {kFastRewind, REPLAYSPEED_FAST_REWIND}, // held: winds back
        {kFastRewind, REPLAYSPEED_FAST_REWIND},
        {0, REPLAYSPEED_STOPPED}, // released: stopped, not playing
        {kSlowForward, REPLAYSPEED_SLOW_FORWARD},
        {kSlowForward | kPlayStop, REPLAYSPEED_SLOW_FORWARD}, // holding a wind wins
        {0, REPLAYSPEED_STOPPED},
        {kPlayStop, REPLAYSPEED_PLAYING}, // from a wind's stop: plays at 1.0
    };
    for (const auto& t : ticks) {
        Tick(t.bits);
        EXPECT_EQ(panel().State(), t.state) << std::hex << t.bits;
    }
    EXPECT_EQ(panel().Speed(), 65536);
}

// Speeds are fixed point with 65536 as 1.0 and a negative sign for backwards: fast is 4 times
// (262144), slow a quarter (16384). At 100 percent slow rewind gives -65536 instead of -16384.
TEST_F(ReplayPanelTest, EachStateSetsItsSpeedAndSlowRewindRunsFullFromTheEnd) {
    Call("GuiEnterReplay");
    const struct {
        const char* native;
        float percent;
        int32_t speed;
    } cases[] = {{"GuiReplayFR", 50, -4 * 65536}, {"GuiReplaySR", 50, -65536 / 4},
                 {"GuiReplaySR", 100, -65536},    {"GuiReplayStop", 50, 0},
                 {"GuiReplayPlay", 50, 65536},    {"GuiReplaySF", 50, 65536 / 4},
                 {"GuiReplayFF", 50, 4 * 65536}};
    for (const auto& c : cases) {
        // Set before the native runs, because the speed is chosen from the position at that
        // moment.
        loop_.percent = c.percent;
        Call(c.native);
        ASSERT_FALSE(loop_.speeds.empty());
        EXPECT_EQ(loop_.speeds.back(), c.speed) << c.native << " at " << c.percent;
    }
}

TEST_F(ReplayPanelTest, TheRecordingsEndsStopTheReplay) {
    Call("GuiEnterReplay");
    Call("GuiReplayPlay");
    loop_.percent = 99.9f;
    Tick(0);
    EXPECT_EQ(panel().State(), REPLAYSPEED_PLAYING);
    loop_.percent = 100.0f;
    Tick(0);
    EXPECT_EQ(panel().State(), REPLAYSPEED_STOPPED);
    Call("GuiReplayFR");
    loop_.percent = 0.0f;
    // The rewind bit is held here so that the stop comes from reaching the start; a released wind
    // would stop the replay too.
    Tick(kFastRewind);
    EXPECT_EQ(panel().State(), REPLAYSPEED_STOPPED);
}

TEST_F(ReplayPanelTest, EscIsReportedOnlyAfterFiftyCountsAndSaveInExactlyOneReply) {
    Call("GuiEnterReplay");
    // The panel opened at 1000, so this press comes at 1049, 49 counts in; the one below comes at
    // 1050 and is reported.
    loop_.timer += 49;
    Tick(kExit);
    EXPECT_EQ(Pair(Call("GuiGetReplayData"), "exit"), "0");
    Tick(0);
    loop_.timer += 1;
    Tick(kExit);
    EXPECT_EQ(Pair(Call("GuiGetReplayData"), "exit"), "1");
    // Save: from the keyboard's F2 and from the native, each in one reply only; a controller's
    // save bit only shows as held.
    Tick(kSave);
    EXPECT_EQ(Pair(Call("GuiGetReplayData"), "save"), "1");
    // This is a second reply to the same press: the one above used up "save", while "save_down"
    // still shows the key held.
    EXPECT_EQ(Pair(Call("GuiGetReplayData"), "save_down"), "1");
    Tick(kSave);
    EXPECT_EQ(Pair(Call("GuiGetReplayData"), "save"), "0");
    Tick(0);
    Call("GuiSaveReplay");
    Tick(0);
    EXPECT_EQ(Pair(Call("GuiGetReplayData"), "save"), "1");
    Tick(0);
    EXPECT_EQ(Pair(Call("GuiGetReplayData"), "save"), "0");
    Tick(kSave, 1);
    EXPECT_EQ(Pair(Call("GuiGetReplayData"), "save"), "0");
}

TEST_F(ReplayPanelTest, TheReplyCarriesTheTimeCameraAndPanelState) {
    Call("GuiEnterReplay");
    Call("GuiHideReplay");
    Tick(kNextCamera);
    const std::string reply = Call("GuiGetReplayData");
    // rfind from position 0 tests for a prefix, leaving the camera's number open. The 99.0 comes
    // from the seek made on opening, not from the scripted 50.
    EXPECT_EQ(reply.rfind("rtype=obj&time=00:00&percent=99.0&zoom=0&xrot=0&yrot=0&camera=", 0), 0u)
        << reply;
    EXPECT_EQ(Pair(reply, "camera_down"), "1");
    EXPECT_EQ(Pair(reply, "replay_speed"), "2");
    EXPECT_EQ(Pair(reply, "hide_panel"), "1");
    EXPECT_EQ(Pair(reply, "exit"), "0");
}

TEST_F(ReplayPanelTest, TheNextCameraCyclesAndLeavesTheFreeCameraForTheFirst) {
    Call("GuiEnterReplay");
    // The ring is 5, 2, 7, 1, 8 and back to 5; 10, the free camera, and 3 lie outside it and both
    // lead to 5.
    const std::pair<int, int> cases[] = {{5, 2}, {2, 7}, {7, 1}, {1, 8}, {8, 5}, {10, 5}, {3, 5}};
    for (const auto& [from, to] : cases) {
        Call(("GuiSetReplayCamera?scheme=" + std::to_string(from)).c_str());
        Call("GuiSetNextReplayCam");
        EXPECT_EQ(panel().ReplayCamera(), to) << from;
    }
}

// Up and Down move between the panel's rows while it shows: they leave the replay's camera
// alone then (held for a press, they used to fly the free camera off the play); Left and Right
// turn it, and with the panel hidden all four do.
TEST_F(ReplayPanelTest, UpAndDownFlyTheFreeCameraOnlyWithThePanelHidden) {
    // Static so that the function below can read it without a capture; it is cleared after each
    // tick to keep one case's key out of the next.
    static uint32_t keys = 0;
    GUI_replayInput().cameraKeys = [] { return keys; };
    const struct {
        bool hidden;
        uint32_t keys;
        bool flies;
    } cases[] = {{false, 16, false}, {false, 32, false}, {false, 4, true},
                 {false, 8, true},   {true, 16, true},   {true, 32, true}};
    for (const auto& c : cases) {
        Call("GuiEnterReplay");
        Call("GuiSetReplayCamera?scheme=5");
        Call(c.hidden ? "GuiHideReplay" : "GuiShowReplay");
        keys = c.keys;
        Tick(0);
        keys = 0;
        // Flying shows as a change of camera: the scheme set to 5 becomes 10, and stays 5 when the
        // key is left to the rows.
        EXPECT_EQ(panel().ReplayCamera(), c.flies ? 10 : 5) << c.hidden << " " << c.keys;
        Call("GuiExitReplay");
    }
}

TEST_F(ReplayPanelTest, OpeningTwicePushesOnceAndClosingPutsEverythingBack) {
    SettingsDatabase& db = SettingsDatabase::Instance();
    // Both settings start opposite to what opening writes, so the change and the return to the old
    // value can each be seen.
    db.SetInt("USERINTERRUPT_STARTONLY", 0);
    db.SetInt("OPTIONS/VISUALINDICATORS", 1);
    Call("GuiEnterReplay");
    Call("GuiEnterReplay");
    panel().Open();
    EXPECT_EQ(loop_.starts, 1);
    EXPECT_EQ(loop_.pauses, 1);
    ASSERT_EQ(loop_.seeks.size(), 1u);
    EXPECT_FLOAT_EQ(loop_.seeks[0], 99.0f);
    EXPECT_EQ(db.GetInt("USERINTERRUPT_STARTONLY"), 1);
    EXPECT_EQ(db.GetInt("OPTIONS/VISUALINDICATORS"), 0);
    Call("GuiExitReplay");
    Call("GuiExitReplay");
    EXPECT_FALSE(panel().Active());
    EXPECT_EQ(loop_.stops, 1);
    EXPECT_EQ(loop_.unpauses, 1);
    EXPECT_EQ(db.GetInt("USERINTERRUPT_STARTONLY"), 0);
    EXPECT_EQ(db.GetInt("OPTIONS/VISUALINDICATORS"), 1);
    // A match paused before the panel opened stays paused after it.
    loop_.paused = true;
    // The counts stay at 1 from the first round: with the match already paused, opening does not
    // pause and closing does not unpause.
    Call("GuiEnterReplay");
    Call("GuiExitReplay");
    EXPECT_EQ(loop_.pauses, 1);
    EXPECT_EQ(loop_.unpauses, 1);
}

TEST_F(ReplayPanelTest, TheInMatchChoicesSetHowTheMatchGoesOnAndCloseTheMenu) {
    Call("GuiSetRematch");
    EXPECT_EQ(loop_.exitCode, 6);
    Call("GuiSetContinue");
    EXPECT_EQ(loop_.exitCode, 2);
    Call("GuiSetExtraTime");
    // Extra time is passed on through a setting, where the two choices above use the exit code.
    EXPECT_EQ(SettingsDatabase::Instance().GetInt("TIEMODE"), 1);
    EXPECT_EQ(loop_.menuCloses, 3);
}

} // namespace
