// The front-end input driver over a scripted input source: the mouse mapped onto the stage, the
// keyboard, controllers offline and in the online flow, plug events, the automations, and the
// machine and controller natives that read the same source.
#include "frontend/gui_control_remap.h"
#include "frontend/gui_input_driver.h"
#include "frontend/gui_machine_natives.h"
#include "frontend/native_table.h"
#include "gamedb/language_services.h"
#include "platform/input.h"
#include "platform/mem/tests/heap_checked_test.h"
#include "port/input/input_device.h"
#include "system/input_hooks.h"
#include "system/controller_config.h"
#include "system/controller_mapping.h"
#include "system/data_paths.h"
#include "system/settings_database.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The input records as the test sets them.
struct GdWorld {
    int owner = 0, local = 0;
    int mouseX = 0, mouseY = 0, mouseButton = 0;
    int key = 0;
    int events[4][8] = {}, second[4][8] = {}, plug[4][8] = {};
    int side[4][8] = {};
    bool slots[8] = {};
    int active[4] = {};
    bool lan = false, online = false;
    int machineSide[4] = {2, 2, 2, 2};
};
GdWorld g_gd;
std::vector<std::string> g_gdEvents;
int g_gdClip[2] = {-1, -1};
int g_gdReleases = 0;

GuiInputSource GdSource() {
    GuiInputSource s;
    s.menuMachine = [] { return g_gd.owner; };
    s.localMachine = [] { return g_gd.local; };
    s.mouse = [](int, int* x, int* y) {
        *x = g_gd.mouseX;
        *y = g_gd.mouseY;
        return g_gd.mouseButton;
    };
    s.typedKey = [] { return g_gd.key; };
    s.buttonEvents = [](int m, int c, int* second) {
        if (second) *second = g_gd.second[m][c];
        return g_gd.events[m][c];
    };
    s.plugState = [](int m, int c) { return g_gd.plug[m][c]; };
    s.controllerSide = [](int m, int c) { return g_gd.side[m][c]; };
    s.deviceSlotConnected = [](int slot) { return g_gd.slots[slot]; };
    s.activeControllers = [](int m) { return g_gd.active[m]; };
    s.lanGame = [] { return g_gd.lan; };
    s.onlineGame = [] { return g_gd.online; };
    s.machineSide = [](int m) { return g_gd.machineSide[m]; };
    return s;
}

class GuiInputDriverTest : public HeapCheckedTest {
  protected:
    void SetUp() override {
        HeapCheckedTest::SetUp();
        SettingsDatabase::Instance().ResetForTests();
        g_gd = GdWorld();
        for (int m = 0; m < 4; ++m)
            for (int c = 0; c < 8; ++c)
                g_gd.side[m][c] = 2;
        g_gdEvents.clear();
        g_gdClip[0] = g_gdClip[1] = -1;
        g_gdReleases = 0;
        GUI_inputSource() = GdSource();
        GUI_inputSink().key = [](int key, int upDown, int controller) {
            g_gdEvents.push_back("key " + std::to_string(key) + " " + std::to_string(upDown) +
                                 " @" + std::to_string(controller));
        };
        GUI_inputSink().move = [](int x, int y) {
            g_gdEvents.push_back("move " + std::to_string(x) + "," + std::to_string(y));
        };
        hooks_ = GUI_inputDriverHooks();
        GUI_inputDriverHooks().clipCursorToPoint = [](int x, int y) {
            g_gdClip[0] = x;
            g_gdClip[1] = y;
        };
        GUI_inputDriverHooks().releaseCursorClip = [] { ++g_gdReleases; };
        GUI_inputDriverHooks().screenSize = [](int* w, int* h) {
            *w = 1280;
            *h = 720;
        };
        GuiInputDriverReset();
    }
    void TearDown() override {
        GUI_resetInputSource();
        GUI_resetInputSink();
        GUI_inputDriverHooks() = hooks_;
        GuiInputDriverReset();
        SettingsDatabase::Instance().ResetForTests();
        HeapCheckedTest::TearDown();
    }
    // One pump: what it queued, and its count of key events.
    std::vector<std::string> Pump(int* keys = nullptr) {
        g_gdEvents.clear();
        const int n = GuiInputPump();
        if (keys) *keys = n;
        return g_gdEvents;
    }
    static void Set(const char* key, int value) { SettingsDatabase::Instance().SetInt(key, value); }

    GuiInputDriverHooks hooks_;
};

using GdEvents = std::vector<std::string>;

// The pointer spans the window as the stage is drawn across it: at the window's far corner it
// is on the stage's far corner as drawn (its size less its offsets), in every widescreen mode.
TEST_F(GuiInputDriverTest, TheMouseIsMappedOntoTheStageOfEachWidescreenValue) {
    const struct {
        int widescreen;
        int width, height;
        const char* move; // of the mouse at (2047, 2047)
    } cases[] = {
        {0, 640, 480, "move 747,480"},   // offsets -107.5 and -0.5, cut toward zero
        {1, 854, 480, "move 854,480"},   // no horizontal offset
        {2, 1200, 600, "move 1027,541"}, // offsets 173 and 59.5
        {7, 640, 480, "move 747,480"},
    };
    for (const auto& c : cases) {
        GuiInputDriverReset();
        Set("OPTIONS/WIDESCREEN", c.widescreen);
        const GuiStageGeometry stage = GuiStageGeometryFor(c.widescreen);
        EXPECT_EQ(stage.width, c.width) << c.widescreen;
        EXPECT_EQ(stage.height, c.height) << c.widescreen;
        g_gd.mouseX = g_gd.mouseY = 2047;
        EXPECT_EQ(Pump(), GdEvents({c.move})) << c.widescreen;
    }
    // The window's middle is the 854 stage's middle.
    g_gd.mouseX = g_gd.mouseY = 1023;
    Set("OPTIONS/WIDESCREEN", 1);
    EXPECT_EQ(Pump(), GdEvents({"move 426,239"}));
}

TEST_F(GuiInputDriverTest, AStillMouseSendsNoMoveExceptWithAButton) {
    Set("OPTIONS/WIDESCREEN", 1);
    g_gd.mouseX = 2047;
    EXPECT_EQ(Pump(), GdEvents({"move 854,0"}));
    int keys = -1;
    EXPECT_EQ(Pump(&keys), GdEvents({}));
    EXPECT_EQ(keys, 0);
    g_gd.mouseButton = 2; // pressed
    EXPECT_EQ(Pump(&keys), GdEvents({"move 854,0", "key 0 0 @1", "move 854,0"}));
    EXPECT_EQ(keys, 1);
    g_gd.mouseButton = 1; // released
    EXPECT_EQ(Pump(), GdEvents({"move 854,0", "key 0 1 @1", "move 854,0"}));
    // A mouse switched off sends nothing.
    Set("DISABLE_MOUSE", 1);
    g_gd.mouseX = 5;
    EXPECT_EQ(Pump(), GdEvents({}));
}

TEST_F(GuiInputDriverTest, TheCursorOfAMachineNotDrivingTheMenusIsFrozen) {
    Set("OPTIONS/WIDESCREEN", 1);
    g_gd.owner = 1;
    g_gd.mouseX = g_gd.mouseY = 1023; // stage (426, 239)
    Pump();
    EXPECT_EQ(g_gdClip[0], 426 * 1280 / 854);
    EXPECT_EQ(g_gdClip[1], 239 * 720 / 480);
    EXPECT_EQ(g_gdReleases, 0);
    g_gd.owner = 0;
    Pump();
    Pump();
    EXPECT_EQ(g_gdReleases, 1); // released once
}

TEST_F(GuiInputDriverTest, KeyboardKeysAndTheirControllerForms) {
    const struct {
        int key;
        int screenDebug;
        GdEvents events;
    } cases[] = {
        {'a', 0, {"key 97 0 @0"}},
        {0x5200, 0, {"key 303 0 @2", "key 20992 0 @0"}}, // Insert
        {0x5300, 0, {"key 305 0 @2", "key 21248 0 @0"}}, // Delete
        {'y', 0, {"key 121 0 @0"}},
        {'y', 1, {"key 301 0 @0", "key 121 0 @0"}},
        {'r', 1, {"key 300 0 @0", "key 114 0 @0"}},
    };
    Set("DISABLE_MOUSE", 1);
    for (const auto& c : cases) {
        Set("GUI/ALLOW_SCREEN_DEBUG", c.screenDebug);
        g_gd.key = c.key;
        EXPECT_EQ(Pump(), c.events) << c.key;
    }
}

// Offline: controllers are numbered by the connected slots below them; the pad bits give the
// codes, the second word the codes less 90, and plug changes 400 and 401.
TEST_F(GuiInputDriverTest, ControllersOfflineGiveTheirCodesOnTheirNumbers) {
    Set("DISABLE_MOUSE", 1);
    g_gd.slots[0] = g_gd.slots[2] = true;
    g_gd.events[0][2] = 0x200 | 0x100 | 0x1000; // select, start, up
    g_gd.second[0][2] = 0x200;
    g_gd.plug[0][0] = 2;
    g_gd.plug[0][1] = 3;
    int keys = 0;
    EXPECT_EQ(Pump(&keys), GdEvents({"key 400 0 @2", "key 401 0 @3", "key 14 0 @3", "key 301 0 @3",
                                     "key 300 0 @3", "key 210 0 @3"}));
    EXPECT_EQ(keys, 6);
}

// The online flow: one press on machine 0 (which drives the menus) goes out as the code and the
// code less 90, each on machine 0, on the menus' machine, on the view and on the controller's
// number; an unplug with a view is remembered for its side.
TEST_F(GuiInputDriverTest, TheOnlineFlowSendsEachPressOnEveryNumberThatSeesIt) {
    Set("DISABLE_MOUSE", 1);
    Set("IS_ONLINE_FLOW", 1);
    Set("IS_PC_ONLINE", 1);
    g_gd.online = true;
    g_gd.side[0][0] = 0;
    g_gd.events[0][0] = 0x200;
    EXPECT_EQ(Pump(),
              GdEvents({"key 300 0 @106", "key 300 0 @105", "key 300 0 @103", "key 300 0 @2",
                        "key 210 0 @106", "key 210 0 @105", "key 210 0 @103", "key 210 0 @2"}));
    g_gd.events[0][0] = 0;
    g_gd.side[1][3] = 1;
    g_gd.plug[1][3] = 3;
    // Machine 1's controller 3: number 2 x (5 - 2) + 1 + 2 = 9, the away view.
    EXPECT_EQ(Pump(), GdEvents({"key 401 0 @9", "key 401 0 @104"}));
    EXPECT_EQ(GuiGetLastJustUnpluggedController(1), 3);
    EXPECT_EQ(GuiGetLastJustUnpluggedController(0), -1);
    EXPECT_EQ(GuiGetLastJustUnpluggedController(2), -1);
}

TEST_F(GuiInputDriverTest, ControllerNumbersByKindOfGame) {
    const struct {
        const char* setting;
        int index, machine, number;
    } cases[] = {
        {nullptr, 2, 0, 2},           {nullptr, 4, 1, 5},          {"IS_PC_ONLINE", 4, 1, 7},
        {"IS_PC_DIRECT_IP", 3, 0, 4}, {"IS_PC_LAN_GAME", 3, 2, 8},
    };
    for (const auto& c : cases) {
        SettingsDatabase::Instance().ResetForTests();
        if (c.setting) Set(c.setting, 1);
        EXPECT_EQ(GuiControllerNumber(c.index, c.machine), c.number)
            << (c.setting ? c.setting : "");
    }
}

// Scripted menu commands: every 1000th controller pass runs the next step; the step names of 10
// and more are made whole; eleven steps past the last found switch the automation off.
TEST_F(GuiInputDriverTest, ScriptedMenuCommandsRunStepByStep) {
    Set("DISABLE_MOUSE", 1);
    Set("FE_AUTOMATE_MENU", 1);
    SettingsDatabase& db = SettingsDatabase::Instance();
    db.SetString("FE_MENU_COMMAND0", "HOME");
    db.SetString("FE_MENU_COMMAND1", "select");
    db.SetString("FE_MENU_COMMAND2", "CONTROLLER2");
    db.SetString("FE_MENU_COMMAND10", "L1");
    db.SetString("FE_MENU_COMMAND11", "nothing");
    std::vector<std::string> all;
    for (int pump = 0; pump < 125 * 30 && db.GetInt("FE_AUTOMATE_MENU") == 1; ++pump)
        for (const std::string& e : Pump())
            all.push_back(e);
    EXPECT_EQ(all, GdEvents({"key 300 0 @100", "key 306 0 @3"}));
    EXPECT_EQ(db.GetInt("FE_AUTOMATE_MENU"), 0);
}

TEST_F(GuiInputDriverTest, AutomaticPressesEverySixtiethPass) {
    Set("DISABLE_MOUSE", 1);
    Set("AUTO_BUTTON_PRESSES", 1);
    std::vector<std::string> all;
    for (int pump = 0; pump < 8; ++pump) // 64 controller passes
        for (const std::string& e : Pump())
            all.push_back(e);
    EXPECT_EQ(all, GdEvents({"key 302 0 @2", "key 302 0 @102", "key 302 0 @101", "key 302 0 @100",
                             "key 302 0 @103", "key 212 0 @2", "key 212 0 @102", "key 212 0 @101",
                             "key 212 0 @100", "key 212 0 @103"}));
}

// Pause-menu navigation waits for the end of the match (state 2), then 512 paused passes, then
// goes down, down and presses, over and over.
TEST_F(GuiInputDriverTest, PauseMenuNavigationAfterTheMatchEnds) {
    Set("DISABLE_MOUSE", 1);
    Set("AUTO_NAV_PAUSE", 1);
    static int endState = 0;
    static bool paused = false;
    endState = 0;
    paused = false;
    GUI_inputDriverHooks().endOfMatchState = [] { return endState; };
    GUI_inputDriverHooks().presentationPaused = [] { return paused; };
    EXPECT_EQ(Pump().size(), 8u); // key 302 on controller 2, once per controller pass
    endState = 2;
    EXPECT_EQ(Pump(), GdEvents({}));
    paused = true;
    for (int pump = 0; pump < 64; ++pump) // 512 passes count the wait down
        ASSERT_EQ(Pump(), GdEvents({})) << pump;
    EXPECT_EQ(Pump(), GdEvents({"key 15 0 @2", "key 15 0 @2", "key 302 0 @2", "key 15 0 @2",
                                "key 15 0 @2", "key 302 0 @2", "key 15 0 @2", "key 15 0 @2"}));
}

// The owner's 0x400 flips the two frame-rate displays while paused or in the front end; the
// local 0x800 resumes the music unless a controller is unplugged.
TEST_F(GuiInputDriverTest, DebugTogglesAndMusicResume) {
    Set("DISABLE_MOUSE", 1);
    Set("SNAIL_TOGGLE_AVAILABLE", 1);
    static int resumed = 0;
    resumed = 0;
    GUI_inputDriverHooks().resumeMusic = [] { ++resumed; };
    static bool paused = false;
    GUI_inputDriverHooks().presentationPaused = [] { return paused; };
    g_gd.events[0][0] = 0x400 | 0x800;
    Pump();
    SettingsDatabase& db = SettingsDatabase::Instance();
    EXPECT_EQ(db.GetInt("DEBUG_SLOW_FRAME_INDICATOR_ENABLE"), 0); // neither paused nor front end
    EXPECT_EQ(resumed, 1);
    paused = true;
    Pump();
    EXPECT_EQ(db.GetInt("DEBUG_SLOW_FRAME_INDICATOR_ENABLE"), 1);
    EXPECT_EQ(db.GetInt("SGR_DISABLE_PERFORMANCE_STATS"), 1);
    Set("CONTROLLER_UNPLUGGED", 1);
    Pump();
    EXPECT_EQ(db.GetInt("DEBUG_SLOW_FRAME_INDICATOR_ENABLE"), 0);
    EXPECT_EQ(resumed, 2);
    paused = false;
}

// A held 0x800 + 0x400 on the controller driving the menus steps the text language once per pump,
// wrapping at the number of languages, and has the texts made again; only in the front end with
// both debug switches on.
TEST_F(GuiInputDriverTest, TheLanguageCheatCyclesTheLanguagesOncePerPump) {
    Set("DISABLE_MOUSE", 1);
    SettingsDatabase::Instance().SetString("AVAILABLE_LANGS", "eng fre ger");
    LANG_resetForTests();
    LANG_getManager()->readAvailableLanguages();
    ASSERT_TRUE(LanguageManager::setLanguage("eng"));
    static int released = 0;
    released = 0;
    GUI_inputDriverHooks().releaseTextRenderings = [] { ++released; };
    const InputSystemHooks saved = INPUTSYS_hooks();
    static bool frontEnd = true;
    frontEnd = true;
    INPUTSYS_hooks().frontEndActive = [] { return frontEnd; };
    g_gd.events[0][0] = 0x800 | 0x400;

    struct Case {
        bool debug, cheat, frontEnd;
        const char* language; // after the pump
    };
    const Case cases[] = {
        {true, true, true, "fre"},  {true, true, true, "ger"},  {true, true, true, "eng"},
        {false, true, true, "eng"}, {true, false, true, "eng"}, {true, true, false, "eng"},
        {true, true, true, "fre"},
    };
    int expectedReleases = 0;
    for (const Case& c : cases) {
        Set("GUI/ALLOW_SCREEN_DEBUG", c.debug ? 1 : 0);
        Set("LANGUAGE_CHEAT", c.cheat ? 1 : 0);
        frontEnd = c.frontEnd;
        Pump();
        if (c.debug && c.cheat && c.frontEnd) ++expectedReleases;
        EXPECT_STREQ(LanguageManager::getLanguage(), c.language);
        EXPECT_EQ(released, expectedReleases);
    }
    INPUTSYS_hooks() = saved;
    LANG_resetForTests();
}

TEST_F(GuiInputDriverTest, PlugStatesAndControllerStatusForTheMenus) {
    const struct { int state, plugged; } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 0}};
    for (int k = 0; k < 4; ++k)
        g_gd.plug[1][k] = cases[k].state;
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(IsControllerPluggedIn(1, k), cases[k].plugged) << cases[k].state;
    EXPECT_EQ(GuiGetNumOfPluggedInControllers(1), 2);
    EXPECT_EQ(GUI::callNative("IsControllerPluggedIn?m=1&c=2").c_str(), std::string("1"));

    g_gd.slots[1] = g_gd.slots[5] = true;
    EXPECT_EQ(std::string(GUI::callNative("GetControllerStatus").c_str()),
              "rtype=obj&controllerState0=1&controllerState1=1&controllerState2=0&"
              "controllerState3=0&controllerState4=0&controllerState5=0&controllerState6=0&"
              "controllerState7=0&numControllers=2&varList=numControllers&"
              "arr_names=controllerState&arr_nelements=8");
    // In a network game the records' active controllers count, at most 8.
    g_gd.online = true;
    g_gd.active[0] = 6;
    g_gd.active[2] = 5;
    EXPECT_EQ(GuiConnectedControllerCount(), 8);
}

TEST_F(GuiInputDriverTest, TheLocalMachineIsOnTheControlSide) {
    const struct {
        int owner, local, side;
        bool on;
    } cases[] = {{0, 0, 0, true}, {1, 0, 2, true}, {1, 0, 0, false}, {1, 0, 1, false}};
    for (const auto& c : cases) {
        g_gd.owner = c.owner;
        g_gd.local = c.local;
        g_gd.machineSide[c.local] = c.side;
        EXPECT_EQ(GuiMachineOnControlSide(), c.on) << c.owner << c.side;
    }
    GUI_inputDriverHooks().menuControlSide = [] { return 1; };
    EXPECT_TRUE(GuiMachineOnControlSide());
}

} // namespace

namespace {

// Remapping over the controller mapping's own devices and layouts: a keyboard in slot 0 and a
// controller of model 5 in slot 1.
class GuiControlRemapTest : public GuiInputDriverTest {
  protected:
    void SetUp() override {
        GuiInputDriverTest::SetUp();
        MAP_reset();
        ControllerDevice keyboard{};
        keyboard.modelId = CONFIG_MODEL_KEYBOARD;
        ControllerDevice pad{};
        pad.modelId = kModel;
        ASSERT_TRUE(MAP_addDevice(keyboard));
        ASSERT_TRUE(MAP_addDevice(pad));
        for (int i = 0; i < 8; ++i)
            MAP_setModelValue(kModel, i, i + 1);
        GuiControlRemapReset();
    }
    void TearDown() override {
        MAP_reset();
        GuiControlRemapReset();
        GuiInputDriverTest::TearDown();
    }
    static std::string Mapping(int device, int action) {
        GuiResultHandle result;
        GuiBuildMappingForController(result, device);
        const std::string text = result.Serialize().c_str();
        const std::string key = "mapping" + std::to_string(action) + "=";
        const size_t at = text.find("&" + key);
        if (at == std::string::npos) return "(none)";
        const size_t from = at + 1 + key.size();
        return text.substr(from, text.find('&', from) - from);
    }
    static constexpr int kModel = 5;
};

TEST_F(GuiControlRemapTest, MappingsShowNoKeyOrButtonAsText1025) {
    MAP_setKey(-1, 1); // action 0 loses its key
    EXPECT_EQ(Mapping(0, 0), "%241025");
    MAP_setModelValue(kModel, 1, 0);
    MAP_setModelValue(kModel, 2, -1);
    EXPECT_EQ(Mapping(1, 1), "%241025");
    EXPECT_EQ(Mapping(1, 2), "%241025");
    EXPECT_NE(Mapping(1, 3), "%241025"); // button 4, as text 850 says it
    EXPECT_EQ(Mapping(1, 8), "(none)");  // eight actions
    EXPECT_EQ(GuiKeyNameText(57), 680);
    EXPECT_EQ(GuiKeyNameText(3), 0);
}

// A controller's press remaps the action: exchanged with the action holding that button when the
// action has one, moved (the holder left without) when it has none.
TEST_F(GuiControlRemapTest, APressRemapsAnActionToItsButton) {
    EXPECT_FALSE(GuiRemap(1, 2)); // nothing pressed yet
    EXPECT_TRUE(GuiRemapFlag());
    g_gd.events[0][1] = 0x10 | 0x40; // buttons 5 and 7: the lowest counts
    EXPECT_TRUE(GuiRemap(1, 2));
    EXPECT_FALSE(GuiRemapFlag());
    EXPECT_EQ(MAP_getModelValue(kModel, 2), 5);
    EXPECT_EQ(MAP_getModelValue(kModel, 4), 3);
    MAP_setModelValue(kModel, 6, -1);
    g_gd.events[0][1] = 0x1; // button 1, held by action 0
    EXPECT_TRUE(GuiRemap(1, 6));
    EXPECT_EQ(MAP_getModelValue(kModel, 6), 1);
    EXPECT_EQ(MAP_getModelValue(kModel, 0), -1);
    g_gd.events[0][1] = 0x200; // no action's button
    EXPECT_FALSE(GuiRemap(1, 0));
}

// The keyboard's action takes the key held now, when the key has a name to show; nothing held, or
// a key without a name, leaves the remap waiting.
TEST_F(GuiControlRemapTest, AHeldKeyRemapsAKeyboardAction) {
    port::input::open(true);
    KEYBOARD_init();
    EXPECT_FALSE(GuiRemap(0, 2));
    EXPECT_TRUE(GuiRemapFlag());
    port::input::script::setKey(4, true); // "3": no name to show
    EXPECT_FALSE(GuiRemap(0, 2));
    port::input::script::setKey(4, false);
    port::input::script::setKey(57, true); // Space
    EXPECT_TRUE(GuiRemap(0, 2));
    EXPECT_FALSE(GuiRemapFlag());
    EXPECT_EQ(MAP_getKey(4), 57); // action 2's bit
    port::input::script::setKey(57, false);
    KEYBOARD_shutdown();
    port::input::close();
}

TEST_F(GuiControlRemapTest, TheDeviceListCountsConnectedSlotsAndNotesKnownModels) {
    g_gd.slots[0] = g_gd.slots[3] = true;
    GuiResultHandle result;
    GuiBuildDeviceList(result);
    const std::string text = result.Serialize().c_str();
    EXPECT_NE(text.find("deviceCount=2"), std::string::npos) << text;
    EXPECT_NE(text.find("arr_names=deviceNames&arr_nelements=2"), std::string::npos) << text;
    EXPECT_TRUE(GuiDeviceSlotKnownModel(0));
    EXPECT_TRUE(GuiDeviceSlotKnownModel(1));
    EXPECT_FALSE(GuiDeviceSlotKnownModel(2));
}

// Stepping through the device list: only selectable devices (a known model) are stopped at,
// wrapping round the list; with none selectable the walk ends where eight steps leave it.
TEST_F(GuiControlRemapTest, DeviceSteppingStopsAtSelectableDevicesAndWraps) {
    const struct {
        std::vector<int> models;
        int from, next, prev;
    } cases[] = {
        {{CONFIG_MODEL_DEFAULT, kModel, CONFIG_MODEL_DEFAULT}, 1, 1, 1},
        {{CONFIG_MODEL_DEFAULT, kModel, CONFIG_MODEL_DEFAULT}, 0, 1, 1},
        {{CONFIG_MODEL_KEYBOARD, kModel, CONFIG_MODEL_DEFAULT}, 1, 0, 0},
        {{CONFIG_MODEL_KEYBOARD, kModel, CONFIG_MODEL_DEFAULT}, 0, 1, 1},
        // 0 -> 1, 2, 0, 1, 2, 0, 1, 2 forward; 0 -> 2, 1, 0, 2, 1, 0, 2, 1 back.
        {{CONFIG_MODEL_DEFAULT, CONFIG_MODEL_DEFAULT, CONFIG_MODEL_DEFAULT}, 0, 2, 1},
    };
    for (const auto& c : cases) {
        MAP_reset();
        g_gd = GdWorld();
        for (size_t i = 0; i < c.models.size(); ++i) {
            ControllerDevice d{};
            d.modelId = c.models[i];
            ASSERT_TRUE(MAP_addDevice(d));
            g_gd.slots[i] = true;
        }
        GuiResultHandle list;
        GuiBuildDeviceList(list);
        EXPECT_EQ(GuiGetNextDeviceIndex(c.from), c.next) << c.from << " " << c.models[0];
        EXPECT_EQ(GuiGetPrevDeviceIndex(c.from), c.prev) << c.from << " " << c.models[0];
    }
}

// Without devices, or with an index outside the list, the walk would run past the eight device
// slots: the index comes back unchanged.
TEST_F(GuiControlRemapTest, SteppingOutsideTheListAnswersTheIndexUnchanged) {
    g_gd = GdWorld();
    EXPECT_EQ(GUI_countDevices(), 0);
    for (int index : {0, 3, -1}) {
        EXPECT_EQ(GuiGetNextDeviceIndex(index), index);
        EXPECT_EQ(GuiGetPrevDeviceIndex(index), index);
    }
    g_gd.slots[0] = g_gd.slots[1] = true;
    EXPECT_EQ(GUI_countDevices(), 2);
    EXPECT_EQ(std::string(GUI::callNative("GuiGetNextDeviceIndex?index=7").c_str()), "7");
    EXPECT_EQ(std::string(GUI::callNative("GuiGetPrevDeviceIndex?index=-3").c_str()), "-3");
}

// Restoring the keyboard puts its default keys back and drops the saved map; restoring a
// controller leaves the keyboard's map as it is.
TEST_F(GuiControlRemapTest, RestoringTheKeyboardBringsBackItsDefaultKeys) {
    const int defaultKey = MAP_getKey(2);
    MAP_setKey(37, 2); // action 1 on "K"
    ASSERT_EQ(INPUT_getControllerMappings()[0], 1);
    EXPECT_EQ(MAP_getKey(2), 37);
    EXPECT_EQ(GUI::callNative("GuiRestoreControlmap?device=0").Length(), 0);
    EXPECT_EQ(INPUT_getControllerMappings()[0], 0);
    EXPECT_EQ(MAP_getKey(2), defaultKey);
    EXPECT_EQ(MAP_getKeyRow(1).key, defaultKey);

    MAP_setKey(37, 2);
    GuiRestoreControlmap(1); // a controller's restore leaves the keyboard's map alone
    EXPECT_EQ(INPUT_getControllerMappings()[0], 1);
    EXPECT_EQ(MAP_getKey(2), 37);
}

// The save writes the whole mapping block, 4595 bytes, to "user\mappings.dat" in the user's
// folder (as a path of this system: no backslash), the same file each time; a restart reads the
// keyboard map back into force.
TEST_F(GuiControlRemapTest, SavedSettingsAreTheWholeBlockAndComeBackAfterARestart) {
    char pattern[] = "/tmp/remap-save.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string user = std::string(pattern) + "/user/";
    std::filesystem::create_directories(user + "user");
    DATAPATH_reset();
    DATAPATH_setUserFolder(user.c_str());
    DATAPATH_init();
    MAP_setKey(37, 2);
    EXPECT_EQ(GUI::callNative("GuiSaveControllerSettings").Length(), 0);
    const std::string file = user + "user/mappings.dat";
    std::string first, second;
    for (std::string* copy : {&first, &second}) {
        std::ifstream in(file, std::ios::binary);
        copy->assign(std::istreambuf_iterator<char>(in), {});
        GuiSaveControllerSettings();
    }
    EXPECT_EQ(first.size(), 4595u);
    EXPECT_EQ(first, second);
    EXPECT_EQ(std::memcmp(first.data(), INPUT_getControllerMappings(), 4595), 0);

    MAP_reset(); // the game starts again
    ASSERT_TRUE(MAP_loadMappings());
    MAP_init();
    EXPECT_EQ(MAP_getKey(2), 37);
    EXPECT_EQ(MAP_getWorkingRow(1).key, 37);
    DATAPATH_reset();
    std::filesystem::remove_all(pattern);
}

// A save that cannot be written says so.
TEST_F(GuiControlRemapTest, AFailedSaveIsReported) {
    DATAPATH_reset();
    DATAPATH_setUserFolder("/proc/no-such-folder/");
    DATAPATH_init();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    GuiSaveControllerSettings();
    const std::string said =
        testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("controller settings are not saved"), std::string::npos) << said;
    DATAPATH_reset();
}

} // namespace
