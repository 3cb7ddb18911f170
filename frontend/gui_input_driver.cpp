/*
 * Turns the state of mouse, keyboard and controllers into key and pointer events for the UI
 * runtime, one round per GuiInputPump call. The mouse goes first, then the typed key, then the
 * controllers, whose loop also drives the automatic presses and the scripted menu. Input comes in
 * through a source table and leaves through a sink table; these and the hooks are function
 * pointers that can be replaced, while g_gi keeps what must last between pumps. In the online flow
 * one press is queued under several controller numbers, such as the menu owner's and a home or
 * away view.
 */
#include "frontend/gui_input_driver.h"

#include "audio/music/music_player.h"
#include "frontend/gui_mouse.h"
#include "frontend/host/gui_host_frame.h"
#include "gamedb/language_services.h"
#include "net/comm.h"
#include "platform/window.h"
#include "scene/sgr/sgr.h"
#include "system/controller_mapping.h"
#include "system/input_hooks.h"
#include "system/input_system.h"
#include "system/settings_database.h"
#include "ui/runtime/vex_api.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

namespace {

// Controller event word bits and the UI key codes they give.
struct GiButton {
    int bit;
    int code;
};
// Buttons pressed together are queued in this table's order, so the directions go out before the
// buttons.
constexpr GiButton kGiButtons[] = {
    {0x1000, 14}, {0x2000, 15}, {0x8000, 1},  {0x4000, 2},  {0x1, 304},  {0x2, 303},
    {0x4, 302},   {0x8, 305},   {0x10, 306},  {0x20, 307},  {0x40, 308}, {0x80, 309},
    {0x400, 310}, {0x800, 311}, {0x100, 301}, {0x200, 300},
};

// The second-word form of a code: only the buttons (300-311) have one; a direction's code less
// 90 would be a negative key.
bool GiHasSecondForm(int code) {
    return code >= GuiKey::kSelect;
}

// The words of the scripted menu commands.
struct GiWord {
    const char* word;
    int code;
};
constexpr GiWord kGiKeyWords[] = {
    {"SELECT", 300}, {"START", 301}, {"S", 305}, {"L1", 306},  {"R1", 307},
    {"L2", 308},     {"R2", 309},    {"UP", 14}, {"DOWN", 15}, {"LEFT", 1},
    {"RIGHT", 2},    {"X", 88},      {"T", 84},  {"O", 79},
};
constexpr GiWord kGiControllerWords[] = {
    {"HOME", GuiController::kHome},
    {"AWAY", GuiController::kAway},
    {"CONTROLLER1", 2},
    {"CONTROLLER2", 3},
    {"GENERIC", GuiController::kGeneric},
};

// GuiInputDriverReset assigns a fresh GiState, so the initial values here are also the state after
// a reset.
struct GiState {
    // Starting at -1 makes even a first pointer position of 0, 0 count as a move.
    int lastX = -1, lastY = -1;
    // Starts true so that a machine running its own menus releases the cursor once on its first
    // mouse pump.
    bool cursorClipped = true;
    int lastUnplugged[2] = {-1, -1};
    int languageIndex = 0;
    // Automatic presses.
    int pressCounter = 0;
    int autoPresses = 0, autoNavPause = 0;
    // Runs down only while the game is paused and is not refilled, so the long wait happens once
    // per reset.
    int navCountdown = 512;
    int navStep = 0;
    // Scripted menu commands.
    int menuCalls = 0;
    int menuStep = 0;
    int menuLastFound = 0;
    int menuController = GuiController::kGeneric;
    int queued = 0;
};
GiState g_gi;

SettingsDatabase& GiSettings() {
    return SettingsDatabase::Instance();
}
int GiSetting(const char* key) {
    return GiSettings().GetIntDefault(key, 0);
}

// Key events have to pass through here to be counted in GuiInputPump's result; pointer moves go
// straight to the sink and are not counted.
void GiKey(int key, int controller, int upDown = 0) {
    GUI_inputSink().key(key, upDown, controller);
    ++g_gi.queued;
}

int GiMenuMachine() {
    return INPUTSYS_command(INPUTCMD_GET_UI_MACHINE);
}
// A missing hook or an id outside the frame records falls back to machine 0, so the result is a
// valid record index.
int GiLocalMachine() {
    const int id = INPUTSYS_hooks().localMachineId ? INPUTSYS_hooks().localMachineId() : 0;
    return id >= 0 && id < kInputFrameRecords ? id : 0;
}
int GiTypedKey() {
    return INPUTSYS_getTypedChar();
}
int GiPlugState(int machine, int controller) {
    return INPUTSYS_getPresenceState(machine, controller);
}
bool GiSlotConnected(int slot) {
    return INPUTSYS_isDeviceSlotConnected(slot) != 0;
}

// Filled by position, so the order must match the members of GuiInputSource.
const GuiInputSource kGiDefaultSource = {
    GiMenuMachine,
    GiLocalMachine,
    INPUTSYS_getMouse,
    GiTypedKey,
    INPUTSYS_getButtonEvents,
    GiPlugState,
    INPUTSYS_getControllerSide,
    GiSlotConnected,
    INPUTSYS_countPresent,
    COMM_isLanGame,
    COMM_isOnlineGame,
    INPUTSYS_getMachineSide,
};
GuiInputSource g_giSource = kGiDefaultSource;

const GuiInputSink kGiDefaultSink = {VEX_queueKeyEvent, VEX_queueMouseEvent};
GuiInputSink g_giSink = kGiDefaultSink;

void GiResumeMusic() {
    Audio::MusicPlayer::Instance().ResumePlaylist();
}
void GiScreenSize(int* width, int* height) {
    *width = SGR_isInitialised() ? int(SGR_getScreenWidth()) : 640;
    *height = SGR_isInitialised() ? int(SGR_getScreenHeight()) : 480;
}
bool GiClientCursorShown() {
    return GUI::showMouseOnClient();
}
// The hooks for the pause, the end of the match and the controlling side are not set here; their
// users test them for null before the call.
GuiInputDriverHooks GiDefaultHooks() {
    GuiInputDriverHooks hooks;
    hooks.resumeMusic = GiResumeMusic;
    hooks.clipCursorToPoint = WINDOW_clipCursorToPoint;
    hooks.releaseCursorClip = WINDOW_releaseCursorClip;
    hooks.screenSize = GiScreenSize;
    hooks.clientCursorShown = GiClientCursorShown;
    hooks.releaseTextRenderings = VEX_releaseTextRenderings;
    return hooks;
}
GuiInputDriverHooks g_giHooks = GiDefaultHooks();

bool GiFrontEndActive() {
    return INPUTSYS_hooks().frontEndActive && INPUTSYS_hooks().frontEndActive();
}
bool GiPaused() {
    return g_giHooks.presentationPaused && g_giHooks.presentationPaused();
}

void GiPumpMouse() {
    const bool onlineFlow = GiSetting("IS_ONLINE_FLOW") != 0;
    const bool mouseEnabled = GUI::isMouseEnabled();
    if (GiSetting("DISABLE_MOUSE") == 1 || (onlineFlow && !GiFrontEndActive() && !mouseEnabled))
        return;
    const GuiInputSource& in = g_giSource;
    // The pointer is that of the machine running the menus, which in a network game need not be
    // this one. The shift and the cursor clipping below depend on that difference.
    const int owner = in.menuMachine(), local = in.localMachine();
    int x = 0, y = 0;
    const int button = in.mouse(owner, &x, &y);
    // The pointer spans the stage the screens are drawn on (the window's width is the stage's
    // width, less its offset): mapped onto 640 units in every mode, on the 854 and 1200 stages a
    // click landed left of and above the point under the cursor, on another row or on none.
    const GuiStageGeometry stage = GuiStageGeometryFor(GiSetting("OPTIONS/WIDESCREEN"));
    // A raw value of 2047 is the far edge of the stage: on the 640-wide stage, 1024 gives 1024 *
    // 640 / 2047 = 320.
    const int X = x * stage.width / 2047, Y = y * stage.height / 2047;
    const bool cursorShown = g_giHooks.clientCursorShown && g_giHooks.clientCursorShown();
    // A shift of 5000 puts another machine's pointer far outside the stage, where it meets no row.
    // A LAN game drops the shift again when this machine is on the controlling side.
    int shift = 0;
    if (onlineFlow && owner != local && mouseEnabled && !cursorShown) shift = 5000;
    if (mouseEnabled && !cursorShown && in.lanGame() && GuiMachineOnControlSide()) shift = 0;
    const int offsetX = static_cast<int>(stage.offsetX), offsetY = static_cast<int>(stage.offsetY);
    if (X != g_gi.lastX || Y != g_gi.lastY) {
        GUI_inputSink().move(X + shift - offsetX, Y - offsetY);
        g_gi.lastX = X;
        g_gi.lastY = Y;
    }
    // While another machine's pointer is in use unshifted, the local cursor is held at the same
    // place in screen pixels: X 320 of 640 on a 1280-wide screen is 640. With a shift in force the
    // clip is left as it was.
    if (owner != local && shift == 0) {
        int width = 640, height = 480;
        if (g_giHooks.screenSize) g_giHooks.screenSize(&width, &height);
        if (g_giHooks.clipCursorToPoint)
            g_giHooks.clipCursorToPoint(X * width / stage.width, Y * height / stage.height);
        g_gi.cursorClipped = true;
    } else if (owner == local && g_gi.cursorClipped) {
        if (g_giHooks.releaseCursorClip) g_giHooks.releaseCursorClip();
        g_gi.cursorClipped = false;
    }
    if (button == 1 || button == 2) {
        // The pointer's place comes before the button too: a click on a screen that came up
        // under a pointer standing still chooses the row under it (the screen's rows learn of
        // the pointer only from a move; a click alone pressed nothing, or the row the keys had
        // chosen).
        GUI_inputSink().move(X + shift - offsetX, Y - offsetY);
        GiKey(GuiKey::kPointer, GuiController::kMouse, button == 1 ? 1 : 0);
        GUI_inputSink().move(X + shift - offsetX, Y - offsetY);
    }
}

void GiPumpKeyboard() {
    const int k = g_giSource.typedKey();
    if (k == 0) return;
    const int local = g_giSource.localMachine();
    // These two keys queue two events: a button for the first controller number of this machine,
    // then the typed key itself.
    if (k == 0x5200 || k == 0x5300) {
        GiKey(k == 0x5200 ? GuiKey::kButton303 : GuiKey::kButton305, GuiControllerNumber(2, local));
    } else if (GiSetting("GUI/ALLOW_SCREEN_DEBUG") == 1 && (k == 0x79 || k == 0x72)) {
        // A typed y (0x79) gives start and r (0x72) gives select, ahead of the character itself.
        GiKey(k == 0x79 ? GuiKey::kStart : GuiKey::kSelect, GuiController::kKeyboard);
    }
    GiKey(k, GuiController::kKeyboard);
}

// The views of the online flow: controller c of machine m seen as the home or away side.
int GiView(int side, int machine, bool online, bool lan) {
    // In an online game machine 0 gets a home view whatever its side, because this test comes
    // first; machine 1 gets the away view unless its side is 0. Without a side or an online game
    // there is no view, and -1 is returned.
    if (side == 0 || (machine == 0 && online))
        return machine == 0 && lan ? GuiController::kLanHomeView : GuiController::kHomeView;
    if (side == 1 || (machine == 1 && online))
        return machine == 0 && lan ? GuiController::kLanAwayView : GuiController::kAwayView;
    return -1;
}

void GiPumpOnlineController(int c, int index, int owner, bool online, bool lan) {
    for (int m = 0; m < kInputFrameRecords; ++m) {
        const int view = GiView(g_giSource.controllerSide(m, c), m, online, lan);
        const int number = GuiControllerNumber(index, m);
        const int word = g_giSource.buttonEvents(m, c, nullptr);
        for (const GiButton& b : kGiButtons) {
            if (!(word & b.bit)) continue;
            // Both forms of a button come from the same word here. Button 302 on machine 0, when
            // that machine also owns the menus and has a view, makes eight events: four numbers,
            // each with 302 and 212.
            for (int pass = 0; pass < 2; ++pass) {
                if (pass == 1 && !GiHasSecondForm(b.code)) break;
                const int code = pass == 0 ? b.code : b.code - GuiKey::kSecondWordShift;
                if (m == 0) GiKey(code, GuiController::kMachine0);
                if (m == owner) GiKey(code, GuiController::kMenus);
                if (view >= 0) GiKey(code, view);
                GiKey(code, number);
            }
        }
        const int plug = g_giSource.plugState(m, c);
        // Only 2 (plugged in) and 3 (unplugged) are changes to report; other states queue nothing.
        if (plug != 2 && plug != 3) continue;
        const int code = plug == 2 ? GuiKey::kPlugged : GuiKey::kUnplugged;
        GiKey(code, number);
        if (view < 0) continue;
        GiKey(code, view);
        if (plug == 3) g_gi.lastUnplugged[view == GuiController::kHomeView ? 0 : 1] = c;
    }
}

void GiPumpLocalController(int c, int index, int word, int second) {
    const int plug = g_giSource.plugState(g_giSource.localMachine(), c);
    if (plug == 2) GiKey(GuiKey::kPlugged, index);
    if (plug == 3) GiKey(GuiKey::kUnplugged, index);
    for (const GiButton& b : kGiButtons) {
        if (word & b.bit) GiKey(b.code, index);
        // Unlike the online flow, the second form has a word of its own, so either form can be
        // queued without the other.
        if ((second & b.bit) && GiHasSecondForm(b.code))
            GiKey(b.code - GuiKey::kSecondWordShift, index);
    }
}

void GiCycleLanguage() {
    LanguageManager* languages = LANG_getManager();
    if (!languages || languages->languageCount() <= 0) return;
    // Counts from the driver's own index, not from the language in use: after a reset, three
    // languages come up as 1, 2, 0.
    g_gi.languageIndex = (g_gi.languageIndex + 1) % languages->languageCount();
    languages->setLanguageByIndex(g_gi.languageIndex);
    if (g_giHooks.releaseTextRenderings) g_giHooks.releaseTextRenderings();
}

// Called once per controller slot, so its counters count calls and not pumps: with eight slots, 60
// calls take seven and a half pumps.
void GiAutomaticPresses() {
    // Once automatic presses are on, the counter leaves 0 and both settings keep their first
    // values until a reset. While they are off, the settings are read again on each call.
    if (g_gi.pressCounter == 0) {
        g_gi.autoPresses = GiSetting("AUTO_BUTTON_PRESSES");
        g_gi.autoNavPause = GiSetting("AUTO_NAV_PAUSE");
    }
    static constexpr int kTargets[] = {2, GuiController::kGeneric, GuiController::kAway,
                                       GuiController::kHome, GuiController::kHomeView};
    if (g_gi.autoPresses) {
        ++g_gi.pressCounter;
        if (g_gi.pressCounter % 60 == 0) {
            for (int target : kTargets)
                GiKey(GuiKey::kButton302, target);
            for (int target : kTargets)
                GiKey(GuiKey::kButton302 - GuiKey::kSecondWordShift, target);
        }
    }
    if (!g_gi.autoNavPause) return;
    const int endOfMatch = g_giHooks.endOfMatchState ? g_giHooks.endOfMatchState() : 0;
    // Until the hook answers 2, every call presses button 302 on controller 2; a missing hook
    // counts as 0 and does the same.
    if (endOfMatch != 2) {
        GiKey(GuiKey::kButton302, 2);
        return;
    }
    if (g_gi.navCountdown > 0) {
        if (GiPaused()) --g_gi.navCountdown;
        return;
    }
    // After the wait, each round takes three calls: two downs, then button 302. The rounds follow
    // one another without a new wait.
    if (g_gi.navStep < 2) {
        GiKey(GuiKey::kDown, 2);
        ++g_gi.navStep;
    } else {
        GiKey(GuiKey::kButton302, 2);
        g_gi.navStep = 0;
    }
}

void GiScriptedMenu() {
    SettingsDatabase& db = GiSettings();
    if (GiSetting("FE_AUTOMATE_MENU") != 1 || GiSetting("SKIP_FE") != 0) return;
    // One script step per 1000 calls, which with eight slots is one in 125 pumps.
    if (++g_gi.menuCalls % 1000 != 0) return;
    // Gaps in the step numbers are allowed: if step 4 was the last one found, steps 5 to 14 are
    // still tried, and at step 15 the script switches its own setting off.
    if (g_gi.menuStep > g_gi.menuLastFound + 10) {
        db.SetInt("FE_AUTOMATE_MENU", 0);
        return;
    }
    // Room for any step number (the stop rule reaches past step 9).
    char key[40];
    std::snprintf(key, sizeof key, "FE_MENU_COMMAND%d", g_gi.menuStep);
    if (db.Exists(key)) {
        g_gi.menuLastFound = g_gi.menuStep;
        const char* text = db.GetStringDefault(key, "");
        bool done = false;
        for (const GiWord& w : kGiControllerWords) {
            if (std::strcmp(text, w.word) != 0) continue;
            // A controller word queues no key; it sets the number under which the following key
            // words are sent.
            g_gi.menuController = w.code;
            done = true;
            break;
        }
        for (const GiWord& w : kGiKeyWords) {
            // Key words match in any letter case, while the controller words above must match
            // exactly.
            if (done || strcasecmp(text, w.word) != 0) continue;
            GiKey(w.code, g_gi.menuController);
            done = true;
        }
    }
    ++g_gi.menuStep;
}

void GiPumpControllers() {
    const GuiInputSource& in = g_giSource;
    const bool lan = in.lanGame(), online = in.onlineGame();
    const bool network = lan || online;
    const bool onlineFlow = GiSetting("IS_ONLINE_FLOW") != 0;
    const int count = lan ? kInputLanControllers : kInputControllers;
    const int owner = in.menuMachine(), local = in.localMachine();
    int connectedBelow = 0;
    for (int c = 0; c < count; ++c) {
        int ownerSecond = 0, localSecond = 0;
        const int ownerWord = in.buttonEvents(owner, c, &ownerSecond);
        const int localWord = in.buttonEvents(local, c, &localSecond);
        // In a network game the number follows the slot. Otherwise connected slots are packed:
        // with slots 0 and 2 connected, they get numbers 2 and 3.
        const int index = network ? 2 + c : 2 + connectedBelow;
        if (!network && in.deviceSlotConnected(c)) ++connectedBelow;
        if (onlineFlow)
            GiPumpOnlineController(c, index, owner, online, lan);
        else
            GiPumpLocalController(c, index, localWord, localSecond);
        if ((localWord & 0x800) && GiSetting("CONTROLLER_UNPLUGGED") == 0 && g_giHooks.resumeMusic)
            g_giHooks.resumeMusic();
        if ((ownerWord & 0x800) && (ownerWord & 0x400) && GiSetting("GUI/ALLOW_SCREEN_DEBUG") &&
            GiSetting("LANGUAGE_CHEAT") && GiFrontEndActive())
            GiCycleLanguage();
        if (GiSetting("SNAIL_TOGGLE_AVAILABLE") && (ownerWord & 0x400) &&
            (GiPaused() || GiFrontEndActive())) {
            SettingsDatabase& db = GiSettings();
            // Each setting is flipped by itself, so two that differ before the press still differ
            // after it.
            for (const char* key :
                 {"DEBUG_SLOW_FRAME_INDICATOR_ENABLE", "SGR_DISABLE_PERFORMANCE_STATS"})
                db.SetInt(key, GiSetting(key) == 0 ? 1 : 0);
        }
        GiAutomaticPresses();
        GiScriptedMenu();
    }
}
} // namespace

// Hands out the live table, so a caller can replace single functions; the change lasts until
// GUI_resetInputSource.
GuiInputSource& GUI_inputSource() {
    return g_giSource;
}
void GUI_resetInputSource() {
    g_giSource = kGiDefaultSource;
}
GuiInputSink& GUI_inputSink() {
    return g_giSink;
}
void GUI_resetInputSink() {
    g_giSink = kGiDefaultSink;
}
GuiInputDriverHooks& GUI_inputDriverHooks() {
    return g_giHooks;
}

GuiStageGeometry GuiStageGeometryFor(int widescreen) {
    switch (widescreen) {
    case 1:
        return {854, 480, 0.0f, -0.5f};
    case 2:
        return {1200, 600, 173.0f, 59.5f};
    default:
        return {640, 480, -107.5f, -0.5f};
    }
}

int GuiInputPump() {
    g_gi.queued = 0;
    GiPumpMouse();
    GiPumpKeyboard();
    GiPumpControllers();
    return g_gi.queued;
}

// Spreads the machines over separate numbers starting at 2. Index 3 on machine 1 is 4 * 1 + 1 + 2
// = 7 in a LAN game, 5 in an online or direct game, and 4 otherwise; the LAN setting wins when
// several are on.
int GuiControllerNumber(int index, int machine) {
    if (GiSetting("IS_PC_LAN_GAME") != 0) return 4 * (index - 2) + machine + 2;
    if (GiSetting("IS_PC_ONLINE") != 0 || GiSetting("IS_PC_DIRECT_IP") != 0)
        return 2 * (index - 2) + machine + 2;
    return index + machine;
}

int GuiGetLastJustUnpluggedController(int side) {
    return side == 0 || side == 1 ? g_gi.lastUnplugged[side] : -1;
}

// The machine running the menus and a machine without a side both count as in control. For the
// others a missing hook means no.
bool GuiMachineOnControlSide() {
    const int local = g_giSource.localMachine();
    if (local == g_giSource.menuMachine()) return true;
    const int side = g_giSource.machineSide(local);
    if (side != 0 && side != 1) return true;
    return g_giHooks.menuControlSide && side == g_giHooks.menuControlSide();
}

int GuiConnectedControllerCount() {
    const GuiInputSource& in = g_giSource;
    int count = 0;
    if (in.lanGame() || in.onlineGame()) {
        for (int m = 0; m < kInputFrameRecords; ++m)
            count += in.activeControllers(m);
        // The sum over all machines can pass the number of device slots, so it is capped there.
        return count < kInputControllers ? count : kInputControllers;
    }
    for (int slot = 0; slot < kInputControllers; ++slot)
        if (in.deviceSlotConnected(slot)) ++count;
    return count;
}

// The source, the sink and the hooks keep whatever was installed; only the remembered state is
// cleared.
void GuiInputDriverReset() {
    g_gi = GiState();
}
