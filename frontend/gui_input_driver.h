// The front-end input driver: once per UI update the mouse, the keyboard and every controller of
// the input records (this machine's, or the records exchanged in a network game) become the UI
// runtime's queued events: pointer moves in stage units and key events with the runtime's key
// codes and controller numbers. It also freezes the cursor of a machine that does not drive the
// menus, reports controllers plugged in and out, and carries the developer automations
// (automatic presses, pause-menu navigation, scripted menu commands, debug toggles).
#pragma once

// UI key codes the driver makes beyond the keyboard's own.
namespace GuiKey {
constexpr int kPointer = 0, kLeft = 1, kRight = 2, kUp = 14, kDown = 15;
constexpr int kSelect = 300, kStart = 301, kButton302 = 302, kButton303 = 303, kButton305 = 305;
constexpr int kPlugged = 400, kUnplugged = 401;
// A button reported in the second event word: its code minus this.
constexpr int kSecondWordShift = 90;
} // namespace GuiKey

// Controller numbers of key events beyond the controllers' own (2 and up).
namespace GuiController {
constexpr int kKeyboard = 0, kMouse = 1, kHome = 100, kAway = 101, kGeneric = 102, kHomeView = 103,
              kAwayView = 104, kMenus = 105, kMachine0 = 106, kLanHomeView = 107,
              kLanAwayView = 108;
} // namespace GuiController

// What the driver reads: the input system's records by default. Tests install their own.
struct GuiInputSource {
    int (*menuMachine)();                      // the machine driving the menus
    int (*localMachine)();                     // this machine
    int (*mouse)(int machine, int* x, int* y); // the button state (2 press, 1 release)
    int (*typedKey)();                         // this machine's key, 0 none
    int (*buttonEvents)(int machine, int controller, int* second);
    int (*plugState)(int machine, int controller);      // 0-3
    int (*controllerSide)(int machine, int controller); // 0, 1, 2 unassigned
    bool (*deviceSlotConnected)(int slot);              // slots 0-7
    int (*activeControllers)(int machine);              // marked active in its record
    bool (*lanGame)();                                  // the transport is a LAN
    bool (*onlineGame)();                               // the transport is online
    int (*machineSide)(int machine);                    // 0, 1, 2 unassigned
};
GuiInputSource& GUI_inputSource();
// Back to the input system (tests).
void GUI_resetInputSource();

// Where the events go: the UI runtime's queue by default.
struct GuiInputSink {
    void (*key)(int key, int upDown, int controller);
    void (*move)(int x, int y);
};
GuiInputSink& GUI_inputSink();
void GUI_resetInputSink();

// What the driver needs of the program's shell and of the layers above: the cursor, the window,
// the presentation, the rules and the runtime's text renderings. An absent entry reads as: the
// client cursor hidden, a 640 x 480 window, not paused, end-of-match state 0, and nothing done.
struct GuiInputDriverHooks {
    bool (*clientCursorShown)() = nullptr;
    // Clips the system cursor to the one pixel at (x, y) of the client area, or releases it.
    void (*clipCursorToPoint)(int x, int y) = nullptr;
    void (*releaseCursorClip)() = nullptr;
    void (*screenSize)(int* width, int* height) = nullptr;
    bool (*presentationPaused)() = nullptr;
    int (*endOfMatchState)() = nullptr;
    void (*releaseTextRenderings)() = nullptr;
    void (*resumeMusic)() = nullptr;
    // The side that drives the menus in the online flow (-1: none).
    int (*menuControlSide)() = nullptr;
};
GuiInputDriverHooks& GUI_inputDriverHooks();

// The stage the UI is drawn on for an "OPTIONS/WIDESCREEN" value: its size and the offsets of
// its origin (the host draws with them; pointer moves are sent relative to them).
struct GuiStageGeometry {
    int width, height;
    float offsetX, offsetY;
};
GuiStageGeometry GuiStageGeometryFor(int widescreen);

// Runs once per UI update with new UI input: queues the events of the mouse, the keyboard and
// the controllers; returns the key events queued (pointer moves are not counted).
int GuiInputPump();
// The key events' number of a controller: index + machine offline; 2 x (index - 2) + machine + 2
// online or direct; 4 x (index - 2) + machine + 2 in a LAN game.
int GuiControllerNumber(int index, int machine);
// The controller last reported just unplugged on side 0 or 1 (-1 for none or another side).
int GuiGetLastJustUnpluggedController(int side);
// The local machine drives the menus, has no side, or is on the side that drives them.
bool GuiMachineOnControlSide();
// The connected set of controllers: the count the records mark active (network games, at most
// 8), or the connected device slots.
int GuiConnectedControllerCount();
// The driver's state back to the start of the process (tests).
void GuiInputDriverReset();
