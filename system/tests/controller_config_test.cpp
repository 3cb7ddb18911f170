// Controller layouts, device registration and the mapping layer, on the scripted devices of the
// headless input port.
#include "system/controller_config.h"
#include "system/controller_mapping.h"

#include "flow/match_control.h"
#include "platform/input.h"
#include "platform/window.h"
#include "port/input/input_device.h"
#include "port/os/file_lookup.h"
#include "system/data_paths.h"
#include "system/input_system.h"
#include "system/input_record.h"
#include "system/settings_database.h"
#include "tools/lib/controller_config_writer.h"
#include "tools/lib/mappings_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using port::input::script::addPad;
using port::input::script::setKey;
using port::input::script::setPadAxis;
using port::input::script::setPadButton;

constexpr uint32_t kButton(int n) {
    return 1u << (12 + n);
}

TEST(ControllerNames, ModelsByProductName) {
    struct Case {
        const char* product;
        int byPrefix;  // CONFIG_modelFromName
        int byCompare; // CONFIG_modelOfProduct
    };
    const Case cases[] = {
        {"Logitech Dual Action", 23, 23},
        {"Logitech Dual Action (USB)", 23, 23},
        {"WingMan Gamepad Extreme", 18, 18},
        {"Microsoft\xAE SideWinder\xAE Game Pad USB", 32, 28},
        {"SideWinder Game Pad USB version 1.0", 31, 31},
        {"Saitek P880 Pad USB", 45, 45},
        {"Gravis Foo Bar", 0, 3},
        {"", 0, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CONFIG_modelFromName(c.product), c.byPrefix) << c.product;
        EXPECT_EQ(CONFIG_modelOfProduct(c.product, false), c.byCompare) << c.product;
    }
    EXPECT_EQ(CONFIG_modelOfProduct("Anything", true), CONFIG_MODEL_KEYBOARD);
    EXPECT_EQ(CONFIG_namesEqual("Logitech Dual Action (USB)", "LogitechDualActionUSB"), 0);
    EXPECT_NE(CONFIG_namesEqual("Logitech Dual", "LogitechDualActionUSB"), 0);
}

TEST(ControllerNames, BuiltInLayoutsByMaker) {
    int32_t values[CONFIG_LAYOUT_VALUES] = {};
    EXPECT_EQ(CONFIG_builtinLayout("Gravis Destroyer", values), 7);
    EXPECT_EQ((std::vector<int32_t>(values, values + 12)),
              (std::vector<int32_t>{1, 2, 3, 5, 4, 9, 7, 8, 10, 6, 11, 0}));
    EXPECT_EQ(CONFIG_builtinLayout("wingman thing", values), 16);
    EXPECT_EQ(values[5], 10);
    int32_t untouched[CONFIG_LAYOUT_VALUES] = {42};
    EXPECT_EQ(CONFIG_builtinLayout("Acme Pad", untouched), 3);
    EXPECT_EQ(untouched[0], 42);
}

TEST(ControllerLayoutText, RecordsAreFoundClampedAndCutShort) {
    const std::string text = "YES\t\"Old Pad\"\n"
                             "\"Big Pad\" 40 \"x\" 0 3 2 1 0 0 0 0 0 0 0 0 -1 0 0 0 0\n"
                             "\"Tiny Pad\" 0 \"x\" 0 1 2 3 4 5 6 7 8 9 10 11 12 0 0 0 0\n"
                             "\"Cut Pad\" 8 \"x\" 0 1 2 3\n"
                             "\"After Cut\" 8 \"x\" 0 1 2 3 4 5 6 7 8 9 10 11 12 0 0 0 0\n";
    ControllerLayoutInfo info{};
    int32_t values[CONFIG_LAYOUT_VALUES] = {};
    EXPECT_NE(CONFIG_readLayoutText(text.c_str(), "BigPad", &info, values), 0);
    EXPECT_EQ(info.buttonCount, 16);
    EXPECT_EQ(values[0], 3);
    EXPECT_EQ(values[11], -1);
    EXPECT_NE(CONFIG_readLayoutText(text.c_str(), "tiny pad", &info, values), 0);
    EXPECT_EQ(info.buttonCount, 2);
    EXPECT_EQ(CONFIG_readLayoutText(text.c_str(), "Cut Pad", &info, values), 0);
    EXPECT_EQ(CONFIG_readLayoutText(text.c_str(), "After Cut", &info, values), 0)
        << "a record cut short ends the search";
    EXPECT_EQ(CONFIG_readLayoutText(nullptr, "Big Pad", &info, values), 0);
}

TEST(ControllerLayoutText, ATextChangedInPlaceIsReadAgain) {
    std::string text = "\"Pad One\" 8 \"x\" 0 3 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
    ControllerLayoutInfo info{};
    int32_t values[CONFIG_LAYOUT_VALUES] = {};
    ASSERT_NE(CONFIG_readLayoutText(text.c_str(), "Pad One", &info, values), 0);
    EXPECT_EQ(values[0], 3);
    text[text.find(" 3 ") + 1] = '5'; // the same buffer, other contents
    ASSERT_NE(CONFIG_readLayoutText(text.c_str(), "Pad One", &info, values), 0);
    EXPECT_EQ(values[0], 5);
    text[1] = 'Q';
    EXPECT_EQ(CONFIG_readLayoutText(text.c_str(), "Pad One", &info, values), 0);
}

// A data root with the shipped layouts, a user folder and the scripted input devices.
class Controllers : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/controllers_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        SettingsDatabase::Instance().ResetForTests();
        SettingsDatabase::Instance().SetString("DATA_ROOT", (root_ + "/game").c_str());
        ASSERT_TRUE(Tools::writeControllerConfig(root_ + "/game/data/system/config.dat",
                                                 Tools::defaultControllerLayouts()));
        fs::create_directories(root_ + "/user");
        reset();
    }
    void TearDown() override {
        stopDevices();
        MAP_reset();
        CONFIG_reset();
        DATAPATH_reset();
        fs::remove_all(root_);
    }
    void reset() {
        stopDevices();
        MAP_reset();
        CONFIG_reset();
        DATAPATH_reset();
        DATAPATH_setUserFolder((root_ + "/user/").c_str());
        DATAPATH_init();
        port::input::open(true);
    }
    void stopDevices() {
        KEYBOARD_shutdown();
        INPUT_shutdown();
        port::input::close();
    }
    // Registers the devices added so far (a start of the game).
    void start() {
        ASSERT_TRUE(INPUT_init());
        KEYBOARD_init();
        CONFIG_registerDevices();
        MAP_init();
    }
    std::string read(const std::string& path) {
        size_t size = 0;
        unsigned char* data = port::readWholeFile(path, &size);
        std::string text = data ? std::string(reinterpret_cast<char*>(data), size) : "";
        delete[] data;
        return text;
    }
    // The device slot registered for an input-layer device.
    ControllerDevice* deviceOf(int index) {
        for (int s = 0; s < MAP_deviceCount(); ++s)
            if (MAP_device(s)->deviceIndex == index) return MAP_device(s);
        return nullptr;
    }
    std::string userConfig() { return root_ + "/user/user/config.dat"; }
    std::string root_;
};

TEST_F(Controllers, RegistrationUsesTheShippedLayoutsAndReportsEachPad) {
    const int known = addPad("Logitech Dual Action", false);
    const int maker = addPad("Logitech Mystery Pad", false);
    const int unknown = addPad("Acme Fourteen", false);
    start();
    ASSERT_NE(deviceOf(known), nullptr);
    EXPECT_EQ(deviceOf(known)->modelId, 23);
    EXPECT_EQ(MAP_getModelValue(23, 5), 10) << "the model takes the shipped record";
    EXPECT_EQ(deviceOf(maker)->modelId, 16) << "built-in layout by maker";
    EXPECT_EQ(deviceOf(maker)->layout[9], 6);
    EXPECT_EQ(deviceOf(unknown)->modelId, CONFIG_MODEL_DEFAULT);
    EXPECT_EQ(deviceOf(unknown)->layout[0], 0) << "no remapping";
    EXPECT_EQ(MAP_getMode(), 1);
    EXPECT_EQ(MAP_getModelFlag(23), 1);
    ASSERT_GE(MAP_attachDevice(known, 0), 0);
    EXPECT_EQ(deviceOf(known)->layout[5], 10) << "the attached pad plays its model's layout";

    const std::string report = read(userConfig());
    EXPECT_NE(report.find("YES\t\"Logitech Dual Action\"\n"), std::string::npos) << report;
    EXPECT_NE(report.find("NO\t\"Acme Fourteen\"\n"), std::string::npos) << report;
}

TEST_F(Controllers, UserLayoutRecordsAreReadBeforeTheReportAndSurviveIt) {
    fs::create_directories(root_ + "/user/user");
    const std::string record = "\"Acme Fourteen\" 14 \"x\" 0 2 1 0 0 0 0 0 0 0 0 0 -1 0 0 0 0\n";
    ASSERT_TRUE(port::writeWholeFile(userConfig(), record.data(), record.size()));
    for (int run = 0; run < 2; ++run) {
        reset();
        const int pad = addPad("Acme Fourteen", false);
        start();
        ASSERT_NE(deviceOf(pad), nullptr) << "run " << run;
        EXPECT_EQ(deviceOf(pad)->layout[0], 2) << "run " << run;
        EXPECT_EQ(deviceOf(pad)->layout[11], -1) << "run " << run;
        EXPECT_EQ(deviceOf(pad)->buttonCount, 14);
        EXPECT_NE(read(userConfig()).find("YES\t\"Acme Fourteen\""), std::string::npos);
    }
}

TEST_F(Controllers, AnEditedLayoutIsSavedAndFoundAgainAfterARestart) {
    const int pad = addPad("Logitech Dual Action", false);
    start();
    const int before0 = MAP_getModelValue(23, 0), before1 = MAP_getModelValue(23, 1);
    MAP_editLayout(23, 1 << 0, 1 << 1, 1); // swap logical buttons 0 and 1
    EXPECT_EQ(MAP_getModelValue(23, 0), before1);
    EXPECT_EQ(MAP_getModelValue(23, 1), before0);
    MAP_setKey(57, 0x001); // the keyboard's button 0 on Space
    ASSERT_TRUE(MAP_saveMappings());
    EXPECT_TRUE(fs::exists(root_ + "/user/user/mappings.dat"));

    reset(); // the game starts again
    addPad("Logitech Dual Action", false);
    start();
    EXPECT_EQ(MAP_getModelValue(23, 0), before1);
    EXPECT_EQ(MAP_getModelValue(23, 1), before0);
    EXPECT_EQ(MAP_getKey(0x001), 57);
    ASSERT_GE(MAP_attachDevice(pad, 0), 0);
    EXPECT_EQ(deviceOf(pad)->layout[0], before1) << "the attached pad plays the edited layout";
}

TEST_F(Controllers, ADamagedMappingsFileIsIgnored) {
    fs::create_directories(root_ + "/user/user");
    ASSERT_TRUE(port::writeWholeFile(root_ + "/user/user/mappings.dat", "short", 5));
    addPad("Logitech Dual Action", false);
    start();
    EXPECT_EQ(MAP_getMode(), 1);
    EXPECT_EQ(MAP_getModelValue(23, 5), 10);
}

TEST_F(Controllers, TheDeviceNameDumpGoesToTheUserFolder) {
    SettingsDatabase::Instance().SetInt("DUMPDEVICENAMES", 1);
    addPad("Acme Fourteen", false);
    start();
    const std::string dump = read(root_ + "/user/devicenames.txt");
    EXPECT_NE(dump.find("product=Acme Fourteen, devicename=Acme Fourteen\n"), std::string::npos)
        << dump;
}

TEST_F(Controllers, MatchPollingAppliesTheLayout) {
    const int pad = addPad("Acme Fourteen", false);
    start();
    for (int i = 0; i < 12; ++i)
        MAP_setModelValue(CONFIG_MODEL_DEFAULT, i, 0);
    MAP_setModelValue(CONFIG_MODEL_DEFAULT, 0, 3);  // physical button 3 fires logical 0
    MAP_setModelValue(CONFIG_MODEL_DEFAULT, 1, -1); // logical 1 never fires
    ASSERT_GE(MAP_attachDevice(pad, 0), 0);
    BE_setPlayMode(BE_PLAYMODE_PLAY);

    setPadButton(pad, 2, true);
    setPadButton(pad, 1, true);
    InputPadRecord record{};
    MAP_fillMatch(&record);
    const uint32_t buttons = record.controllers[0].state & 0xFFF000;
    EXPECT_TRUE(buttons & kButton(0));
    EXPECT_FALSE(buttons & kButton(1));
    EXPECT_TRUE(buttons & kButton(2)) << "logical 2 keeps its own button";
    EXPECT_TRUE(record.controllers[0].state & MAP_ENTRY_PRESENT);
}

TEST_F(Controllers, StartIsReportedOnReleaseAndEscapeOnce) {
    const int pad = addPad("Acme Fourteen", false);
    start();
    ASSERT_GE(MAP_attachDevice(pad, 0), 0);
    InputPadRecord record{};
    setPadButton(pad, 8, true);
    for (int i = 0; i < 3; ++i) {
        record = InputPadRecord{};
        MAP_fillMatch(&record);
        EXPECT_FALSE(record.controllers[0].state & kButton(8)) << "poll " << i;
        EXPECT_EQ(record.request, 0);
    }
    setPadButton(pad, 8, false);
    record = InputPadRecord{};
    MAP_fillMatch(&record);
    EXPECT_TRUE(record.controllers[0].state & kButton(8));
    EXPECT_EQ(record.request, 1);

    // Escape on the keyboard (a free device) held over several polls: one Start.
    setKey(1, true);
    int starts = 0;
    for (int i = 0; i < 5; ++i) {
        if (i == 3) setKey(1, false);
        record = InputPadRecord{};
        MAP_fillMatch(&record);
        starts += record.request == 1;
    }
    EXPECT_EQ(starts, 1);
}

TEST_F(Controllers, KeyboardWithNoKeyDownIsPresentAtRestAndEscapeIsSeenAgain) {
    start();
    ControllerPollFrame frame{};
    CONFIG_pollKeyboard(nullptr, &frame);
    EXPECT_EQ(frame.present, 1);
    EXPECT_EQ(frame.state, 0u);
    EXPECT_EQ(frame.requestCode, 0);
    EXPECT_EQ(std::vector<int>(frame.stick, frame.stick + 4),
              (std::vector<int>{127, 127, 127, 127}));

    // Two presses of Escape with polls in between that find no key down: two Starts.
    int starts = 0;
    for (bool down : {true, true, false, false, true, true, false, false}) {
        setKey(1, down);
        InputPadRecord record{};
        MAP_fillMatch(&record);
        starts += record.request == 1;
    }
    EXPECT_EQ(starts, 2);
}

TEST_F(Controllers, FrontEndDirectionsRepeatAndButtonsFireOnce) {
    const int pad = addPad("Acme Fourteen", false);
    start();
    int slot = -1;
    for (int s = 0; s < MAP_deviceCount(); ++s)
        if (MAP_device(s)->deviceIndex == pad) slot = s;
    ASSERT_GE(slot, 0);
    setPadAxis(pad, 1, 0); // stick up
    std::vector<int> fired;
    for (int sample = 0; sample <= 36; ++sample) {
        InputPadRecord record{};
        MAP_fillFrontEnd(&record);
        if (record.controllers[slot].events & 0xF000) fired.push_back(sample);
    }
    EXPECT_EQ(fired, (std::vector<int>{0, 25, 30, 35}));

    setPadAxis(pad, 1, 32767);
    int presses = 0, releases = 0;
    for (int sample = 0; sample < 6; ++sample) {
        setPadButton(pad, 0, sample < 3);
        InputPadRecord record{};
        MAP_fillFrontEnd(&record);
        presses += (record.controllers[slot].state & kButton(0)) != 0;
        releases += (record.controllers[slot].events & 1u) != 0;
    }
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(releases, 1);
}

// The menus read the pointer from the window's cursor: its place as a fraction of the window's
// size (set to the window's own), and a held button (which the cursor reads as 112, not 0x80)
// as held.
TEST_F(Controllers, TheMenusPointerIsReadOverTheWindowWithItsButtons) {
    start();
    MOUSE_init();
    ControllerDevice* mouse = CONFIG_mouseDevice();
    ASSERT_NE(mouse, nullptr);
    CONFIG_setDisplaySize(1280, 720);
    const struct {
        int x, y, buttons;
        uint32_t word;
    } cases[] = {
        {640, 360, 0, 1023u | 1023u << 12},
        {320, 180, 1, 511u | 511u << 12 | 1u << 24},
        {1279, 719, 2,
         (1256u * 2047 / 1280) | (700u * 2047 / 720) << 12 | 1u << 25}, // held off the edge
    };
    for (const auto& c : cases) {
        WINDOW_updateMouse(c.x, c.y, c.buttons);
        ControllerPollFrame frame;
        mouse->poll(mouse, &frame);
        EXPECT_EQ(frame.mouseWord, c.word) << c.x << "," << c.y;
    }
    WINDOW_updateMouse(0, 0, 0);
    MOUSE_shutdown();
}

TEST_F(Controllers, KeyMapEdits) {
    start();
    MAP_setKey(30, 0x002); // A, held by row 0, moves to button 1
    EXPECT_EQ(MAP_getWorkingRow(1).key, 30);
    EXPECT_EQ(MAP_getWorkingRow(0).key, -1);
    size_t size = 0;
    const uint8_t* block = MAP_getBlock(&size);
    EXPECT_EQ(size, 4595u);
    EXPECT_EQ(block[0], 1);
    EXPECT_EQ(block[9], 30) << "pair 1 holds the new key";
    MAP_resetKeyMap();
    EXPECT_EQ(MAP_getWorkingRow(0).key, 30);
    EXPECT_EQ(MAP_getKey(0x800), 63);
}

ino_t inodeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST_F(Controllers, TheUserFileKeepsEveryLineButTheOldReport) {
    const std::string record = "\"Acme Fourteen\" 14 \"x\" 0 2 1 0 0 0 0 0 0 0 0 0 -1 0 0 0 0\n";
    struct Case {
        const char* name;
        std::string mine;     // the player's file
        int layout0;          // logical button 0 of the pad after the start
        std::string expected; // the file afterwards
    };
    const Case cases[] = {
        {"a comment on line 1 stops the reader but is kept with all after it",
         "# my pads\n" + record + "NO\t\"Old Pad\"\r\nhalf a line", 0,
         "# my pads\n" + record + "half a line\nNO\t\"Acme Fourteen\"\n"},
        {"records before a line the reader cannot use are read",
         record + "YES\t\"Acme Fourteen\"\n!! not a record\n\"Second\" 4 \"x\" 0 1\n", 2,
         record + "!! not a record\n\"Second\" 4 \"x\" 0 1\nYES\t\"Acme Fourteen\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        fs::create_directories(root_ + "/user/user");
        ASSERT_TRUE(port::writeWholeFile(userConfig(), c.mine.data(), c.mine.size()));
        const int pad = addPad("Acme Fourteen", false);
        start();
        ASSERT_NE(deviceOf(pad), nullptr);
        EXPECT_EQ(deviceOf(pad)->layout[0], c.layout0);
        EXPECT_EQ(read(userConfig()), c.expected);
        // The next start finds the same devices and files: nothing is written.
        const ino_t written = inodeOf(userConfig());
        reset();
        addPad("Acme Fourteen", false);
        start();
        EXPECT_EQ(inodeOf(userConfig()), written);
        EXPECT_EQ(read(userConfig()), c.expected);
    }
}

TEST_F(Controllers, AStartWithNoPadsAndNoUserFileWritesNone) {
    start();
    EXPECT_FALSE(fs::exists(userConfig()));
    EXPECT_GE(MAP_deviceCount(), 1) << "the keyboard";
}

TEST_F(Controllers, RegistrationRunsAgainOnlyWhenDevicesOrLayoutsChange) {
    const int pad = addPad("Logitech Dual Action", false);
    start();
    const int devices = MAP_deviceCount();
    const ino_t written = inodeOf(userConfig());
    MAP_editLayout(23, 1 << 0, 1 << 1, 1); // an edit not saved yet
    const int edited = MAP_getModelValue(23, 0);
    for (int pass = 0; pass < 3; ++pass) // each display mode change asks again
        CONFIG_registerDevices();
    EXPECT_EQ(MAP_deviceCount(), devices) << "no pad is registered twice";
    EXPECT_EQ(inodeOf(userConfig()), written);
    EXPECT_EQ(MAP_getModelValue(23, 0), edited) << "the edit is not thrown away";

    // A pad plugged in: the new device is registered and reported.
    INPUT_shutdown();
    const int added = addPad("Acme Fourteen", false);
    ASSERT_TRUE(INPUT_init());
    CONFIG_registerDevices();
    EXPECT_NE(deviceOf(added), nullptr);
    EXPECT_NE(deviceOf(pad), nullptr);
    EXPECT_NE(read(userConfig()).find("NO\t\"Acme Fourteen\"\n"), std::string::npos);

    // The player's file edited: its record is used from then on.
    const std::string mine =
        read(userConfig()) + "\"Acme Fourteen\" 14 \"x\" 0 7 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
    ASSERT_TRUE(port::writeWholeFile(userConfig(), mine.data(), mine.size()));
    CONFIG_registerDevices();
    const ControllerDevice* latest = nullptr;
    for (int s = 0; s < MAP_deviceCount(); ++s)
        if (MAP_device(s)->deviceIndex == added) latest = MAP_device(s);
    ASSERT_NE(latest, nullptr);
    EXPECT_EQ(latest->layout[0], 7);
}

TEST_F(Controllers, ASavedLayoutNamingButtonsPastThirtyTwoIsBounded) {
    Tools::MappingsImage image;
    image.mode = 1;
    Tools::MappingsModel& model = image.models[23];
    model.name = "LogitechDualActionUSB";
    model.customised = true;
    const int16_t values[12] = {40, 32, 1, -1, 0, 32767, -300, 0, 0, 0, 0, 0};
    std::copy(values, values + 12, model.values);
    ASSERT_TRUE(Tools::writeMappings(root_ + "/user/user/mappings.dat", image));
    const int pad = addPad("Logitech Dual Action", false);
    start();
    struct Case {
        int index;
        int physical; // the answer of command 30
    };
    const Case cases[] = {{0, -1}, {1, int(0x80000000u)}, {2, 1}, {3, -1}, {4, 0}, {5, -1},
                          {6, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        int32_t args[2] = {23, 1 << c.index};
        EXPECT_EQ(MAP_command(30, args, 0), c.physical);
    }
    // In the match, logical button 0 (physical 40) never fires; logical 2 is physical button 1.
    ASSERT_GE(MAP_attachDevice(pad, 0), 0);
    for (int b = 0; b < 16; ++b)
        setPadButton(pad, b, true);
    InputPadRecord record{};
    MAP_fillMatch(&record);
    EXPECT_FALSE(record.controllers[0].state & kButton(0));
    EXPECT_TRUE(record.controllers[0].state & kButton(2));
}

} // namespace

// A key typed once is seen once by the menus, however many samples come before the next fetch:
// a loop that samples twice before it fetches (catching up, or holding its steps under the
// in-match menu) used to lose it under the second sample's record.
// A click's press and release sampled with no fetch between (the match's loop holding its steps
// under the in-match menu) reach the menus as a press in one frame and the release in the next.
TEST_F(Controllers, AClickBetweenTwoFetchesReachesTheMenusAsAPressThenARelease) {
    start();
    MOUSE_init();
    INPUTSYS_reset();
    INPUTSYS_command(INPUTCMD_INIT);
    const auto sampleWith = [](int buttons) {
        WINDOW_updateMouse(100, 100, buttons);
        INPUTSYS_command(INPUTCMD_SAMPLE);
    };
    const auto fetch = [] {
        INPUTSYS_command(INPUTCMD_FETCH);
        const int click = INPUTSYS_getMouse(0, nullptr, nullptr);
        INPUTSYS_command(INPUTCMD_SET_DONE, 0);
        return click;
    };
    sampleWith(1);
    sampleWith(0);
    sampleWith(0);
    EXPECT_EQ(fetch(), 2) << "the press";
    sampleWith(0);
    EXPECT_EQ(fetch(), 1) << "then the release";
    sampleWith(0);
    EXPECT_EQ(fetch(), 0) << "and nothing more";
    INPUTSYS_command(INPUTCMD_SHUTDOWN);
    INPUTSYS_reset();
    WINDOW_updateMouse(0, 0, 0);
    MOUSE_shutdown();
}

// The pointer keeps its place in the match's records, without its clicks: the menu that opens
// over the match finds it where it rests. Records that left it out put it at the corner, and its
// jump back moved the menu's focus to the row under the resting pointer.
TEST_F(Controllers, ThePointerKeepsItsPlaceThroughTheMatchsRecords) {
    start();
    MOUSE_init();
    INPUTSYS_reset();
    INPUTSYS_command(INPUTCMD_INIT);
    const auto place = [](int mode, int buttons) {
        INPUTSYS_command(INPUTCMD_SET_RECORD_MODE, mode);
        WINDOW_updateMouse(300, 200, buttons);
        INPUTSYS_command(INPUTCMD_SAMPLE);
        INPUTSYS_command(INPUTCMD_FETCH);
        int x = 0, y = 0;
        const int click = INPUTSYS_getMouse(0, &x, &y);
        INPUTSYS_command(INPUTCMD_SET_DONE, 0);
        return std::vector<int>{x, y, click};
    };
    const std::vector<int> menus = place(INPUTMODE_FRONT_END, 0);
    ASSERT_NE(menus[0] | menus[1], 0);
    const std::vector<int> match = place(INPUTMODE_MATCH, 1);
    EXPECT_EQ(match[0], menus[0]);
    EXPECT_EQ(match[1], menus[1]);
    EXPECT_EQ(match[2], 0) << "a click in the match is not a click of the menus";
    EXPECT_EQ(place(INPUTMODE_FRONT_END, 0), menus) << "the menus again: no move, no click";
    INPUTSYS_command(INPUTCMD_SHUTDOWN);
    INPUTSYS_reset();
    WINDOW_updateMouse(0, 0, 0);
    MOUSE_shutdown();
}

// A pause asked in the match (Escape let go) is raised by the one sample that sees the release;
// when the loop samples again before a step fetches (a busy machine's loop catching up), the
// request stays for that step instead of being lost under the next sample's record, and it is
// taken once.
TEST_F(Controllers, AMatchRequestSampledTwiceBeforeAFetchReachesTheNextStepOnce) {
    start();
    INPUTSYS_reset();
    INPUTSYS_command(INPUTCMD_INIT);
    INPUTSYS_command(INPUTCMD_SET_RECORD_MODE, INPUTMODE_MATCH);
    const auto fetchRequest = [] {
        INPUTSYS_command(INPUTCMD_FETCH);
        const int code = INPUTSYS_command(INPUTCMD_REQUEST, nullptr, 0);
        INPUTSYS_command(INPUTCMD_SET_DONE, 0);
        return code;
    };
    setKey(1, true);
    INPUTSYS_command(INPUTCMD_SAMPLE);
    setKey(1, false);
    INPUTSYS_command(INPUTCMD_SAMPLE); // the release: Start's request
    INPUTSYS_command(INPUTCMD_SAMPLE); // sampled again before any step fetched
    EXPECT_EQ(fetchRequest(), 1) << "the pause reaches the step";
    INPUTSYS_command(INPUTCMD_SAMPLE);
    EXPECT_EQ(fetchRequest(), 0) << "and is taken once";
    INPUTSYS_command(INPUTCMD_SHUTDOWN);
    INPUTSYS_reset();
}

TEST_F(Controllers, AKeyTypedBeforeTwoSamplesReachesTheNextFrameOnce) {
    start();
    INPUTSYS_reset();
    INPUTSYS_command(INPUTCMD_INIT);
    WINDOW_pushKey(13, 28);
    INPUTSYS_command(INPUTCMD_SAMPLE);
    INPUTSYS_command(INPUTCMD_SAMPLE); // nothing typed since
    INPUTSYS_command(INPUTCMD_FETCH);
    const int typed = INPUTSYS_getTypedChar();
    EXPECT_NE(typed, 0);
    INPUTSYS_command(INPUTCMD_SET_DONE, 0);
    INPUTSYS_command(INPUTCMD_SAMPLE);
    INPUTSYS_command(INPUTCMD_FETCH);
    EXPECT_EQ(INPUTSYS_getTypedChar(), 0) << "the fetched key is not typed again";
    // One sample, one fetch: the key as it was typed.
    INPUTSYS_command(INPUTCMD_SET_DONE, 0);
    WINDOW_pushKey(13, 28);
    INPUTSYS_command(INPUTCMD_SAMPLE);
    INPUTSYS_command(INPUTCMD_FETCH);
    EXPECT_EQ(INPUTSYS_getTypedChar(), typed);

    INPUTSYS_command(INPUTCMD_SHUTDOWN);
    INPUTSYS_reset();
}
