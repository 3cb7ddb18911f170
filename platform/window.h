// The core library's window layer: the one main window of the process (made here or adopted),
// a handler table for its messages, the key queue and key states the keyboard layer reads, the
// mouse clamp, screen-saver suspension and the single-instance test.
#pragma once
#include "port/window/window.h"

#include <cstdint>

using WindowHandle = port::window::Window*;

struct MainWindowRecord {
    int width;
    int height;
    uint8_t createdHere; // openmainwindow made the window
    int fullScreen;
    int originX; // client origin, screen co-ordinates
    int originY;
    WindowHandle window;
    void* record; // the owner's window record
};

// A message handler: 1 when it handled the message (*result is then the window procedure's
// result), 0 to pass it on.
using WindowHandler = int (*)(WindowHandle window, MainWindowRecord* record, uint32_t message,
                              uintptr_t wparam, intptr_t lparam, intptr_t* result);
// System-key callback: (modifier scan, key scan or virtual key) -> non-zero swallows the key.
using SystemKeyCallback = int (*)(int modifier, int key);

enum : int { WINDOW_MAX_HANDLERS = 128, WINDOW_DEFAULT_KEY_QUEUE = 32 };

// Adopts a window made elsewhere (the game's own window).
void setmainwindow(WindowHandle window, void* windowRecord, bool fullScreen);
// Makes the library's own window (on the calling thread; the window system delivers its events
// there). Returns the window, or null when none can be made.
WindowHandle openmainwindow(int width, int height, bool fullScreen);
// Closes a window this layer made: restores the screen saver and destroys it.
void closemainwindow();
WindowHandle getmainwindow();
MainWindowRecord* getmainwindowrecord();
bool WINDOW_isActive();
bool WINDOW_hasInstance();

int WINDOW_setHandler(uint32_t message, WindowHandler handler);
WindowHandler WINDOW_findHandler(uint32_t message);
bool WINDOW_dispatch(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam,
                     intptr_t* result);
void WINDOW_setDispatchEnabled(bool on);
// The window procedure of windows this layer made: the handler table, else default processing.
intptr_t WINDOW_procedure(WindowHandle window, const WindowMsg& message);
// Pumps the messages of windows this layer made, and acts on a posted quit (the quit callback,
// else a periodic task that ends the process through the exit list).
void WINDOW_pumpMessages();

void WINDOW_setSystemKeyCallback(int systemKeys, SystemKeyCallback callback);
void WINDOW_clearSystemKeyCallback();

// Key queue: entries hold a character or extended key code and a scan code.
void WINDOW_pushKey(int code, int scan);
// (code or character) | scan << 16, 0 when the queue holds no key.
int WINDOW_popKey();
int WINDOW_peekKey();
// Sets the ring size (at least 1) and empties it.
void WINDOW_setKeyQueueSize(int entries);
// Key-state table: 1 while the key with this scan code (0-127) is down.
bool WINDOW_isKeyDown(int scan);
// Scan-code map (128 bytes, copied; null removes it) and raw-key mode.
void WINDOW_setScanCodeMap(const uint8_t* map);
void WINDOW_setRawKeys(bool on);
// Extended key code of a virtual key (0 when the key has none).
int WINDOW_extendedKeyCode(uint32_t virtualKey);

// Mouse, in client co-ordinates; a limit of 0 does not clamp.
void WINDOW_setMouseLimits(int minX, int minY, int maxX, int maxY);
void WINDOW_resetMouseLimits();
void WINDOW_setMouse(int x, int y);
// Freezes the pointer on the one pixel whose right-bottom corner is the point (x, y) of the client
// area, the pixel (x - 1, y - 1) (0 at the edge): it is moved there, every later move is put back
// there, and the window keeps the pointer. Released by WINDOW_releaseCursorClip.
void WINDOW_clipCursorToPoint(int x, int y);
void WINDOW_releaseCursorClip();
bool WINDOW_cursorClipped();
void WINDOW_getMouse(int* buttons, int* x, int* y);
void WINDOW_updateMouse(int x, int y, int buttons);
// The wheel amount gathered from WM_MOUSEWHEEL since the last take.
int WINDOW_takeWheel();

// Callbacks of the graphics layer and the owner.
using WindowMoveCallback = void (*)(int x, int y);
using WindowPaintCallback = void (*)(int begin);
using WindowQuitCallback = void (*)();
void WINDOW_setMoveCallback(WindowMoveCallback callback);
void WINDOW_setPaintCallback(WindowPaintCallback callback);
void WINDOW_setQuitCallback(WindowQuitCallback callback);

// Screen saver and power-off: the first call remembers the settings found; then both are set to
// the given state. Restore puts the remembered settings back.
void WINDOW_suspendScreenSaver(int enable);
void WINDOW_restoreScreenSaver();

// True when another instance runs under the name (the lock file in the configuration folder is
// held); then, with exitIfRunning, it says so on the alert channel and the process ends through
// the exit list with a failure status.
bool checksingleinstance(const char* name, bool exitIfRunning);

// Everything back to the start state (tests). Does not close windows made elsewhere.
void WINDOW_reset();
