// The replay panel reads the keyboard itself while the menu's rows take their keys from the input
// system's samples. Over the headless window, keyboard and input system, in the order the match's
// loop runs them (the samples of the ticks due, the window's pumps, two steps a tick each
// updating the panel, the menu fetching each sample once), every key tapped while the replay
// plays or stands reaches both the rows and the panel once, wherever among the pumps it arrives,
// and a held key repeats for the rows as it does with the panel closed.
#include "frontend/natives/replay_natives.h"
#include "platform/input.h"
#include "port/input/input_device.h"
#include "port/input/key_codes.h"
#include "port/window/window.h"
#include "system/controller_config.h"
#include "system/controller_mapping.h"
#include "system/data_paths.h"
#include "system/input_system.h"
#include "system/settings_database.h"
#include "tools/lib/controller_config_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace replay_panel_keys_test {

namespace fs = std::filesystem;

// The rows' words for a press of Down (a fired direction).
constexpr int kDownWord = 0x2000;
constexpr int kUsageD = 7; // the panel's play and stop

intptr_t windowProc(port::window::Window* window, const WindowMsg& message) {
    return port::window::defaultProc(window, message);
}

// A key tapped (down and up) just before one of a frame's pumps: 0 the loop's own, 1 and 2 those
// of the tick's two steps.
struct Tap {
    int usage = 0;
    int pump = -1;
};

class ReplayPanelKeysTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/replay_panel_keys_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        SettingsDatabase& db = SettingsDatabase::Instance();
        db.ResetForTests();
        db.SetString("DATA_ROOT", (root_ + "/game").c_str());
        ASSERT_TRUE(Tools::writeControllerConfig(root_ + "/game/data/system/config.dat",
                                                 Tools::defaultControllerLayouts()));
        fs::create_directories(root_ + "/user");
        DATAPATH_reset();
        DATAPATH_setUserFolder((root_ + "/user/").c_str());
        DATAPATH_init();
        port::window::init(true);
        window_ = port::window::create("Pitchside", 640, 480, 0, &windowProc);
        ASSERT_NE(window_, nullptr);
        port::input::open(true);
        ASSERT_TRUE(INPUT_init());
        KEYBOARD_init();
        CONFIG_registerDevices();
        MAP_init();
        INPUTSYS_reset();
        INPUTSYS_command(INPUTCMD_INIT);
        savedControl_ = GUI_matchControl();
        GUI_matchControl() = GuiMatchControl();
        GUI_resetReplayInput();
        panel().ResetForTests();
    }
    void TearDown() override {
        panel().Close();
        panel().ResetForTests();
        GUI_matchControl() = savedControl_;
        INPUTSYS_command(INPUTCMD_SHUTDOWN);
        INPUTSYS_reset();
        MAP_reset();
        CONFIG_reset();
        KEYBOARD_shutdown();
        INPUT_shutdown();
        port::input::close();
        port::window::destroy(window_);
        port::window::shutdown();
        DATAPATH_reset();
        SettingsDatabase::Instance().ResetForTests();
        fs::remove_all(root_);
    }
    static GuiReplayPanel& panel() { return GuiReplayPanel::Instance(); }

    // What the rows heard in one fetch: the words of every controller slot.
    using Heard = std::vector<int>;

    void pump(int index, const Tap& tap) {
        if (tap.usage && tap.pump == index) {
            port::window::injectKey(window_, tap.usage, true);
            port::window::injectKey(window_, tap.usage, false);
        }
        port::window::pump();
    }
    // One frame of the match's loop. With a tick due: its sample, then the loop's pump, then two
    // steps, each pumping the window and updating the panel (when open); the menu fetches the
    // sample once, in the first step. Without a tick: the loop's pump alone.
    void Frame(bool tick, const Tap& tap = {}) {
        if (tick) INPUTSYS_command(INPUTCMD_SAMPLE);
        pump(0, tap);
        if (!tick) return;
        for (int step = 1; step <= 2; ++step) {
            pump(step, tap);
            if (panel().Active()) panel().Update();
            if (step != 1) continue;
            INPUTSYS_command(INPUTCMD_FETCH);
            int word = 0;
            for (int c = 0; c < kInputControllers; ++c)
                word |= INPUTSYS_getButtonEvents(0, c, nullptr);
            heard_.push_back(word);
            INPUTSYS_command(INPUTCMD_SET_DONE, 0);
        }
    }
    // How many fetches heard all the bits given.
    int Count(int bits) const {
        int n = 0;
        for (int word : heard_)
            if (bits && (word & bits) == bits) ++n;
        return n;
    }
    // The bits the rows hear for a key tapped with the panel closed (settled frames around it).
    int WordOf(int usage) {
        heard_.clear();
        Frame(true);
        Frame(true, {usage, 0});
        Frame(true);
        Frame(true);
        int bits = 0;
        for (int word : heard_)
            bits |= word;
        return bits;
    }

    std::string root_;
    port::window::Window* window_ = nullptr;
    GuiMatchControl savedControl_;
    Heard heard_;
};

// The loop keeping up (a tick every other frame) or drawing the replay slowly (a tick every
// frame), a tap arriving at each of a frame's pumps or between ticks: the rows hear Down and
// Enter once each, and the panel's own key (d) plays and then stops the replay.
TEST_F(ReplayPanelKeysTest, EveryTapReachesTheRowsAndThePanelOnce) {
    const int enterWord = WordOf(port::keys::USAGE_RETURN);
    ASSERT_NE(enterWord, 0) << "Enter reaches the rows with the panel closed";
    ASSERT_EQ(WordOf(port::keys::USAGE_DOWN) & kDownWord, kDownWord);

    const struct {
        const char* name;
        std::vector<bool> ticks; // the frames of the tap's stretch, with a tick or without
    } rates[] = {{"keeping up", {false, true, false, true, false, true}},
                 {"drawing slowly", {true, true, true, true}}};
    for (const auto& rate : rates) {
        for (size_t frame = 0; frame < 2; ++frame) {
            for (int at = 0; at <= 2; ++at) {
                if (!rate.ticks[frame] && at > 0) continue;
                const std::string where = std::string(rate.name) + ", frame " +
                                          std::to_string(frame) + ", pump " + std::to_string(at);
                panel().Open();
                panel().SetState(REPLAYSPEED_PLAYING);
                for (const auto& [usage, bits] : {std::pair{port::keys::USAGE_DOWN, kDownWord},
                                                  std::pair{port::keys::USAGE_RETURN, enterWord}}) {
                    heard_.clear();
                    for (size_t f = 0; f < rate.ticks.size(); ++f)
                        Frame(rate.ticks[f], f == frame ? Tap{usage, at} : Tap{});
                    EXPECT_EQ(Count(bits), 1) << where << ", key " << usage;
                }
                EXPECT_EQ(panel().State(), REPLAYSPEED_PLAYING) << where;
                panel().SetState(REPLAYSPEED_STOPPED);
                for (int press = 0; press < 2; ++press) {
                    for (size_t f = 0; f < rate.ticks.size(); ++f)
                        Frame(rate.ticks[f], f == frame ? Tap{kUsageD, at} : Tap{});
                    EXPECT_EQ(panel().State(),
                              press == 0 ? REPLAYSPEED_PLAYING : REPLAYSPEED_STOPPED)
                        << where << ", d pressed " << press + 1 << " times";
                }
                panel().Close();
            }
        }
    }
}

// Down held through forty ticks while the replay plays: the rows hear it at once and then
// repeating, the same presses as with the panel closed.
TEST_F(ReplayPanelKeysTest, AHeldKeyRepeatsAsWithThePanelClosed) {
    const int scan = port::keys::fromUsage(port::keys::USAGE_DOWN).scan;
    const auto held = [&] {
        heard_.clear();
        Frame(true);
        port::input::script::setKey(scan, true);
        for (int tick = 0; tick < 40; ++tick)
            Frame(true);
        port::input::script::setKey(scan, false);
        Frame(true);
        return Count(kDownWord);
    };
    const int closed = held();
    EXPECT_GT(closed, 1) << "a held key repeats";
    panel().Open();
    panel().SetState(REPLAYSPEED_PLAYING);
    EXPECT_EQ(held(), closed);
    panel().Close();
}

} // namespace replay_panel_keys_test
