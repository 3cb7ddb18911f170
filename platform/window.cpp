/*
 * Routes the messages of the one main window through a table of handlers and keeps the state they
 * gather: queued keys, key states, mouse position and wheel movement. A message enters at
 * WINDOW_procedure, WINDOW_dispatch looks up its handler, and default processing gets whatever the
 * handler does not claim. Input is stored as messages arrive and collected later through calls
 * such as WINDOW_popKey, WINDOW_getMouse and WINDOW_takeWheel. setmainwindow or openmainwindow has
 * to come first, because they install the default handlers. A close request only posts a quit,
 * which takes effect in WINDOW_pumpMessages.
 */
#include "platform/window.h"

#include "platform/error.h"
#include "platform/exit_list.h"
#include "platform/input.h"
#include "platform/timer.h"
#include "port/input/input_device.h"
#include "port/os/instance_lock.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace window_layer_detail {

// One row of the handler table. Rows stay in ascending order of message without duplicates, since
// lookup is a binary search.
struct HandlerEntry {
    uint32_t message;
    WindowHandler handler;
};

// Recursive because WINDOW_dispatch holds it while a handler runs, and handlers such as onChar
// reach pushEntry, which locks it again on the same thread.
std::recursive_mutex gLock; // the window critical section
MainWindowRecord gMain{};
bool gActive = false;
bool gInstance = false;
bool gDefaultsInstalled = false;
bool gDispatch = true;
HandlerEntry gHandlers[WINDOW_MAX_HANDLERS];
int gHandlerCount = 0;

SystemKeyCallback gSystemKeyCallback = nullptr;
int gSystemKeys = 0;

// Each entry has the key code in its upper 16 bits and the scan code in its low byte. gKeyWrite is
// the next slot to fill and gKeyRead the oldest entry. The two are equal both when the ring is
// empty and when it is full, so gKeyCount tells the cases apart.
std::vector<uint32_t> gKeyRing(WINDOW_DEFAULT_KEY_QUEUE);
int gKeyWrite = 0;
int gKeyRead = 0;
int gKeyCount = 0;
// Indexed by the scan code after mapScan, so a remapped key is found under its new code.
uint8_t gKeyStates[128];
uint8_t gScanMap[128];
bool gScanMapSet = false;
bool gRawKeys = false;

int gMouseX = 0, gMouseY = 0, gMouseButtons = 0;
int gMinX = 0, gMinY = 0, gMaxX = 0, gMaxY = 0;
// The one-pixel clip of a pointer that does not drive the menus.
bool gClipped = false;
int gClipX = 0, gClipY = 0;
int gWheel = 0;

WindowMoveCallback gMoveCallback = nullptr;
WindowPaintCallback gPaintCallback = nullptr;
WindowQuitCallback gQuitCallback = nullptr;

bool gSaverSaved = false;
// These two mean something only once gSaverSaved is true.
bool gSavedSaver = true;
bool gSavedPowerOff = true;

bool isMain(WindowHandle window) {
    return window && window == gMain.window;
}

// The mask keeps the index inside the 128-entry tables and also drops the extended-key flag that
// sits above the scan code in lparam: 0x11C becomes 0x1C, so both keys that share a scan code
// share one state. The mapped value is masked again for the same reason.
int mapScan(int scan) {
    scan &= 0x7F;
    return gScanMapSet ? (gScanMap[scan] & 0x7F) : scan;
}

void pushEntry(uint32_t entry) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    const int size = int(gKeyRing.size());
    if (gKeyCount == size) { // full: the oldest entry makes room
        // In a full ring the write slot is the oldest entry's slot, so moving the read index on
        // frees exactly the slot written next.
        gKeyRead = (gKeyRead + 1) % size;
        gKeyCount -= 1;
    }
    gKeyRing[size_t(gKeyWrite)] = entry;
    gKeyWrite = (gKeyWrite + 1) % size;
    gKeyCount += 1;
}

// The key an entry yields: its code, else the character of its scan code (0: skip it).
int entryKey(uint32_t entry) {
    // Entry 0x0041001E gives code 0x41 and scan 0x1E, returned as 0x1E0041. An entry with code 0
    // is turned into a character only here, when it is read, not when the key was pressed.
    const int code = int(entry >> 16);
    const int scan = int(entry & 0xFF);
    if (code) return code | (scan << 16);
    const int ch = KEYBOARD_keytochar(scan);
    return ch ? (ch | (scan << 16)) : 0;
}

// Shared by pop and peek. Even a peek removes entries that yield nothing, so it can shrink the
// queue while looking for the first real key.
int takeKey(bool remove) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    const int size = int(gKeyRing.size());
    while (gKeyCount > 0) {
        // A yielding entry is taken only by a pop; entries that yield nothing are dropped.
        const int key = entryKey(gKeyRing[size_t(gKeyRead)]);
        if (key && !remove) return key;
        gKeyRead = (gKeyRead + 1) % size;
        gKeyCount -= 1;
        if (key) return key;
    }
    return 0;
}

// The low word of lparam is the key's repeat count. A count of 0 still gives one key, and more
// copies than the ring holds would only push each other out. The clamp needs a ring of at least
// one entry, which WINDOW_setKeyQueueSize ensures.
int repeatCount(intptr_t lparam) {
    const int n = int(lparam & 0xFFFF);
    return std::clamp(n, 1, int(gKeyRing.size()));
}

// ---- Default handlers ----

int onActivateApp(WindowHandle w, MainWindowRecord*, uint32_t, uintptr_t wparam, intptr_t,
                  intptr_t* result) {
    if (!isMain(w)) return 0;
    // Gates both WINDOW_isActive and the reporting of system keys.
    gActive = wparam == 1;
    *result = 0;
    return 1;
}

int onActivate(WindowHandle w, MainWindowRecord*, uint32_t, uintptr_t wparam, intptr_t, intptr_t*) {
    if (!isMain(w)) return 0;
    // The low word is the activation state, the high word is non-zero for a minimised window. A
    // wparam of 0x00010001 (active but minimised) therefore counts as not activated.
    const bool activated = (wparam & 0xFFFF) != 0 && (wparam >> 16) == 0;
    if (!activated) {
        port::window::showCursor(true);
        // Releases of keys held at this moment may go to another window, so without the clearing
        // they would read as down until pressed and released again.
        std::memset(gKeyStates, 0, sizeof gKeyStates);
    }
    return 0; // default processing follows either way
}

// Refreshes only the stored origin; the record's width and height stay as they were, also on
// WM_SIZE. A full-screen window keeps the origin it had.
int onMoveOrSize(WindowHandle w, MainWindowRecord* record, uint32_t, uintptr_t, intptr_t,
                 intptr_t*) {
    if (!isMain(w) || record->fullScreen) return 0;
    port::window::clientOrigin(w, &record->originX, &record->originY);
    if (gMoveCallback) gMoveCallback(record->originX, record->originY);
    return 0;
}

// Claims the message so that default processing does not act on it, and leaves the window
// standing. The posted quit lets the quit callback, if one is set, decide what happens.
int onClose(WindowHandle w, MainWindowRecord*, uint32_t, uintptr_t, intptr_t, intptr_t* result) {
    if (!isMain(w)) return 0;
    port::window::postQuit(0);
    *result = 0;
    return 1;
}

int onPaint(WindowHandle w, MainWindowRecord* record, uint32_t, uintptr_t, intptr_t,
            intptr_t* result) {
    if (!isMain(w)) return 0;
    if (record->fullScreen) port::window::raise(w);
    if (gPaintCallback) gPaintCallback(1);
    // Tested again because the first call may have cleared or replaced the callback.
    if (gPaintCallback) gPaintCallback(0);
    if (!record->fullScreen && gMoveCallback) gMoveCallback(record->originX, record->originY);
    *result = 1;
    return 1;
}

// Claimed only in full screen, where nothing is erased; a windowed main window gets the default
// erase.
int onEraseBackground(WindowHandle w, MainWindowRecord* record, uint32_t, uintptr_t, intptr_t,
                      intptr_t* result) {
    if (!isMain(w) || !record->fullScreen) return 0;
    *result = 1;
    return 1;
}

int onSettingChange(WindowHandle w, MainWindowRecord* record, uint32_t, uintptr_t, intptr_t,
                    intptr_t* result) {
    if (!isMain(w)) return 0;
    // The user may have switched the saver back on while we run.
    if (record->fullScreen) WINDOW_suspendScreenSaver(0);
    *result = 0;
    return 1;
}

int onSysCommand(WindowHandle w, MainWindowRecord* record, uint32_t, uintptr_t wparam, intptr_t,
                 intptr_t* result) {
    if (!isMain(w)) return 0;
    // The system uses the low four bits of wparam internally, so they are masked off before
    // comparing: 0xF063 is still SC_CLOSE (0xF060).
    switch (wparam & 0xFFF0) {
    case SC_MINIMIZE:
    case SC_MAXIMIZE:
    case SC_CLOSE:
    case SC_RESTORE:
        return 0;
    default:
        if (!record->fullScreen) return 0;
        *result = 0; // swallowed: screen saver, monitor power, menu keys, move, size
        return 1;
    }
}

int onLayerClose(WindowHandle w, MainWindowRecord*, uint32_t, uintptr_t, intptr_t,
                 intptr_t* result) {
    if (!isMain(w)) return 0;
    port::window::destroy(w);
    *result = 0;
    return 1;
}

int onChar(WindowHandle w, MainWindowRecord*, uint32_t, uintptr_t wparam, intptr_t lparam,
           intptr_t* result) {
    if (!isMain(w)) return 0;
    const int scan = mapScan(int(lparam >> 16));
    // A held key arrives as one message with a count, and each repeat becomes its own entry.
    // Character 0x41 with scan 0x1E is stored as 0x0041001E.
    for (int n = repeatCount(lparam); n > 0; --n)
        pushEntry((uint32_t(wparam & 0xFFFF) << 16) | uint32_t(scan));
    *result = 0;
    return 1;
}

// The system keys the hooks report while the application is active and a callback is set.
bool systemKeySwallowed(uint32_t vk, int scan) {
    if (!gActive || !gSystemKeyCallback) return false;
    // Read from the key-state table, which onKeyDown updates before it calls this function.
    const bool alt = gKeyStates[0x38] != 0;
    const bool ctrl = gKeyStates[0x1D] != 0;
    // Every path of this branch returns, so with Alt down the Ctrl and virtual-key tests below are
    // not reached. gSystemKeys switches only these Alt combinations; the tests below need no more
    // than the callback.
    if (alt) {
        if (!gSystemKeys) return false;
        if (scan == 0x0F) return gSystemKeyCallback(0x38, 0x0F) != 0;
        if (scan == 0x01) return gSystemKeyCallback(0x38, 0x01) != 0;
        if (scan == 0x39 && ctrl) return gSystemKeyCallback(0x38, 0x39) != 0;
        return false;
    }
    if (ctrl && scan == 0x01) return gSystemKeyCallback(0x1D, 0x01) != 0;
    // These keys are reported by virtual key with modifier 0, unlike the combinations above, which
    // pass two scan codes.
    if (vk == VK_LWIN || vk == VK_RWIN || vk == VK_APPS || vk == VK_SNAPSHOT)
        return gSystemKeyCallback(0, int(vk)) != 0;
    return false;
}

int onKeyDown(WindowHandle w, MainWindowRecord*, uint32_t, uintptr_t wparam, intptr_t lparam,
              intptr_t* result) {
    if (!isMain(w)) return 0;
    const int scan = mapScan(int(lparam >> 16));
    // Set before the system-key test, which reads the modifiers from this table. A swallowed key
    // therefore still reads as down in WINDOW_isKeyDown.
    gKeyStates[scan] = 1;
    *result = 0;
    if (systemKeySwallowed(uint32_t(wparam), scan)) return 1;
    const int n = repeatCount(lparam);
    // Raw entries carry code 0, which makes entryKey translate the scan code when the entry is
    // read.
    if (gRawKeys) {
        for (int i = 0; i < n; ++i)
            pushEntry(uint32_t(scan));
        return 1;
    }
    // A key without an extended code queues nothing here; its character enters the queue through
    // onChar.
    const int code = WINDOW_extendedKeyCode(uint32_t(wparam));
    if (code)
        for (int i = 0; i < n; ++i)
            pushEntry((uint32_t(code) << 16) | uint32_t(scan));
    return 1;
}

int onKeyUp(WindowHandle w, MainWindowRecord*, uint32_t, uintptr_t, intptr_t lparam,
            intptr_t* result) {
    if (!isMain(w)) return 0;
    const int scan = mapScan(int(lparam >> 16));
    gKeyStates[scan] = 0;
    // Releasing either key of this pair clears both, so neither stays marked down if only one
    // release is reported. If the other is still held, it reads as up until its next key-down
    // message.
    if (scan == 0x2A || scan == 0x36) gKeyStates[0x2A] = gKeyStates[0x36] = 0;
    *result = 0;
    return 1;
}

int onMouse(WindowHandle w, MainWindowRecord*, uint32_t, uintptr_t wparam, intptr_t lparam,
            intptr_t* result) {
    if (!isMain(w)) return 0;
    // Both halves are signed 16-bit values, since the pointer can be left of or above the client
    // area: 0xFFFF is -1, not 65535.
    const int x = int(int16_t(lparam & 0xFFFF));
    const int y = int(int16_t((lparam >> 16) & 0xFFFF));
    // Left and right keep their bits 1 and 2, and the middle button moves to 4. Left and middle
    // together, wparam 0x11, give 5.
    const int buttons = int(wparam & 3) | ((wparam & MK_MBUTTON) ? 4 : 0);
    WINDOW_updateMouse(x, y, buttons);
    *result = 0;
    return 1;
}

int onWheel(WindowHandle w, MainWindowRecord*, uint32_t, uintptr_t wparam, intptr_t,
            intptr_t* result) {
    if (!isMain(w)) return 0;
    std::lock_guard<std::recursive_mutex> hold(gLock);
    // The high word is a signed amount, 120 per notch on a standard wheel. Two notches back
    // (0xFF88 twice) add up to -240 until WINDOW_takeWheel collects them.
    gWheel += int(int16_t((wparam >> 16) & 0xFFFF));
    *result = 0;
    return 1;
}

int onPowerBroadcast(WindowHandle w, MainWindowRecord*, uint32_t, uintptr_t wparam, intptr_t,
                     intptr_t* result) {
    if (!isMain(w) || wparam != PBT_APMQUERYSUSPEND) return 0;
    *result = BROADCAST_QUERY_DENY; // a request to suspend the machine is refused
    return 1;
}

// Runs once until WINDOW_reset, so reopening a window keeps handlers the owner has since replaced.
// A handler set for one of these messages before the first open is overwritten here.
void installDefaults() {
    if (gDefaultsInstalled) return;
    gDefaultsInstalled = true;
    WINDOW_setHandler(WM_ACTIVATEAPP, &onActivateApp);
    WINDOW_setHandler(WM_ACTIVATE, &onActivate);
    WINDOW_setHandler(WM_SIZE, &onMoveOrSize);
    WINDOW_setHandler(WM_MOVE, &onMoveOrSize);
    WINDOW_setHandler(WM_CLOSE, &onClose);
    WINDOW_setHandler(WM_PAINT, &onPaint);
    WINDOW_setHandler(WM_ERASEBKGND, &onEraseBackground);
    WINDOW_setHandler(WM_SETTINGCHANGE, &onSettingChange);
    WINDOW_setHandler(WM_SYSCOMMAND, &onSysCommand);
    WINDOW_setHandler(WM_LAYER_CLOSE, &onLayerClose);
    WINDOW_setHandler(WM_CHAR, &onChar);
    WINDOW_setHandler(WM_KEYDOWN, &onKeyDown);
    // Key messages sent with Alt down arrive as the system variants. Sharing the handlers keeps
    // the key states right and lets systemKeySwallowed see Alt combinations.
    WINDOW_setHandler(WM_SYSKEYDOWN, &onKeyDown);
    WINDOW_setHandler(WM_KEYUP, &onKeyUp);
    WINDOW_setHandler(WM_SYSKEYUP, &onKeyUp);
    for (uint32_t m :
         {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONDOWN,
          WM_RBUTTONUP, WM_RBUTTONDBLCLK, WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK})
        WINDOW_setHandler(m, &onMouse);
    WINDOW_setHandler(WM_MOUSEWHEEL, &onWheel);
    WINDOW_setHandler(WM_POWERBROADCAST, &onPowerBroadcast);
}

// Removes itself first, so no later poll starts it again. No value is returned because SYS_exit is
// relied on not to come back.
int quitTask(int, int) {
    SYNCTASK_remove(&quitTask);
    SYS_exit();
}

} // namespace window_layer_detail

void setmainwindow(WindowHandle window, void* windowRecord, bool fullScreen) {
    using namespace window_layer_detail;
    PRINT_channel(PRINT_CHANNEL_SYSTEM, "setmainwindow\n");
    installDefaults();
    // Must run before createdHere is cleared, or closemainwindow would do nothing. Passing the
    // window made here closes nothing; it just becomes an adopted one that closemainwindow leaves
    // alone.
    if (gMain.createdHere && gMain.window && gMain.window != window) closemainwindow();
    gActive = true;
    gMain.fullScreen = fullScreen ? 1 : 0;
    gMain.createdHere = 0;
    gMain.window = window;
    gMain.record = windowRecord;
    port::window::clientSize(window, &gMain.width, &gMain.height);
    port::window::clientOrigin(window, &gMain.originX, &gMain.originY);
    gInstance = true;
}

WindowHandle openmainwindow(int width, int height, bool fullScreen) {
    using namespace window_layer_detail;
    installDefaults();
    // The stored window may already be gone, as onLayerClose destroys it and leaves gMain.window
    // set. A new one is then made.
    if (gMain.window && port::window::exists(gMain.window)) {
        // An existing window takes the new size only together with a change of mode. A request for
        // 800 by 600 windowed returns a 640 by 480 window unchanged if that is windowed too.
        if (gMain.fullScreen != int(fullScreen)) {
            port::window::setMode(gMain.window, width, height, !fullScreen);
            gMain.fullScreen = fullScreen ? 1 : 0;
            gMain.width = width;
            gMain.height = height;
        }
        return gMain.window;
    }
    gActive = true;
    gMain.width = width;
    gMain.height = height;
    gMain.fullScreen = fullScreen ? 1 : 0;
    gMain.createdHere = 1;
    WINDOW_resetMouseLimits();
    // The window must be known before its creation message arrives.
    gMain.window = nullptr;
    // The record is filled in beforehand because handlers receive it for any message that arrives
    // during creation. isMain is still false then, so the default handlers pass such messages on.
    WindowHandle window =
        port::window::create("Pitchside", width, height,
                             fullScreen ? port::window::CREATE_FULLSCREEN : 0u, &WINDOW_procedure);
    if (!window) {
        gMain.createdHere = 0;
        return nullptr;
    }
    gMain.window = window;
    gInstance = true;
    if (fullScreen) port::window::showCursor(false);
    WINDOW_suspendScreenSaver(0);
    if (!fullScreen) {
        port::window::raise(window);
        WINDOW_setMouseLimits(0, 0, width, height);
    }
    return window;
}

void closemainwindow() {
    using namespace window_layer_detail;
    // An adopted window belongs to its owner and is not touched. A second call also ends here.
    if (!gMain.createdHere || !gMain.window) return;
    WINDOW_restoreScreenSaver();
    port::window::destroy(gMain.window);
    gMain.window = nullptr;
    gMain.createdHere = 0;
    gInstance = false;
}

WindowHandle getmainwindow() {
    using namespace window_layer_detail;
    return gMain.window;
}

MainWindowRecord* getmainwindowrecord() {
    using namespace window_layer_detail;
    return &gMain;
}

bool WINDOW_isActive() {
    using namespace window_layer_detail;
    // gActive is set before the window is made and stays set if that fails, so the window is
    // tested as well.
    return gActive && gMain.window != nullptr;
}

bool WINDOW_hasInstance() {
    using namespace window_layer_detail;
    return gInstance;
}

int WINDOW_setHandler(uint32_t message, WindowHandler handler) {
    using namespace window_layer_detail;
    std::lock_guard<std::recursive_mutex> hold(gLock);
    HandlerEntry* end = gHandlers + gHandlerCount;
    // Finds the row of this message, or the place where it has to go to keep the order.
    HandlerEntry* at = std::lower_bound(
        gHandlers, end, message, [](const HandlerEntry& e, uint32_t m) { return e.message < m; });
    const bool found = at != end && at->message == message;
    if (!handler) {
        if (found) {
            std::move(at + 1, end, at);
            gHandlerCount -= 1;
        }
        return 1;
    }
    if (found) {
        at->handler = handler;
        return 1;
    }
    // Replacing and removing work on a full table too; only a new message is dropped.
    if (gHandlerCount >= WINDOW_MAX_HANDLERS) return 1;
    // Opens a gap from the back because source and target overlap; the check above guarantees the
    // spare slot at the end. With messages 1, 5 and 9 in the table, adding 6 moves 9 to slot 3 and
    // puts 6 in slot 2.
    std::move_backward(at, end, end + 1);
    *at = HandlerEntry{message, handler};
    gHandlerCount += 1;
    return 1;
}

WindowHandler WINDOW_findHandler(uint32_t message) {
    using namespace window_layer_detail;
    std::lock_guard<std::recursive_mutex> hold(gLock);
    HandlerEntry* end = gHandlers + gHandlerCount;
    HandlerEntry* at = std::lower_bound(
        gHandlers, end, message, [](const HandlerEntry& e, uint32_t m) { return e.message < m; });
    return (at != end && at->message == message) ? at->handler : nullptr;
}

bool WINDOW_dispatch(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam,
                     intptr_t* result) {
    using namespace window_layer_detail;
    // While dispatch is off nothing is claimed, so WINDOW_procedure sends every message to default
    // processing.
    if (!gDispatch) return false;
    std::lock_guard<std::recursive_mutex> hold(gLock);
    WindowHandler handler = WINDOW_findHandler(message);
    if (!handler) return false;
    intptr_t local = 0;
    // The lock stays held during the call, so other threads that use the key queue or read the
    // mouse wait until the handler, and any callback it makes, has returned. The local stands in
    // for a null result because handlers write through the pointer unchecked.
    const int handled = handler(window, &gMain, message, wparam, lparam, result ? result : &local);
    return handled != 0;
}

void WINDOW_setDispatchEnabled(bool on) {
    using namespace window_layer_detail;
    gDispatch = on;
}

intptr_t WINDOW_procedure(WindowHandle window, const WindowMsg& message) {
    using namespace window_layer_detail;
    // Used only when a handler claims the message; otherwise the default result is returned,
    // whatever a handler wrote here.
    intptr_t result = 0;
    if (WINDOW_dispatch(window, message.message, message.wparam, message.lparam, &result))
        return result;
    return port::window::defaultProc(window, message);
}

void WINDOW_pumpMessages() {
    using namespace window_layer_detail;
    port::window::pump();
    if (!port::window::quitPosted()) return;
    // Cleared before acting, so the next pump does not act on the same quit again.
    port::window::clearQuit();
    // With a callback set, ending the process is left entirely to it.
    if (gQuitCallback)
        gQuitCallback();
    else
        SYNCTASK_add(&quitTask, -1, 0); // the process ends from the next periodic poll
}

void WINDOW_setSystemKeyCallback(int systemKeys, SystemKeyCallback callback) {
    using namespace window_layer_detail;
    gSystemKeys = systemKeys;
    gSystemKeyCallback = callback;
}

void WINDOW_clearSystemKeyCallback() {
    using namespace window_layer_detail;
    gSystemKeyCallback = nullptr;
}

void WINDOW_pushKey(int code, int scan) {
    using namespace window_layer_detail;
    // Code 0x4800 with scan 0x48 comes back from WINDOW_popKey as 0x484800. A code of 0 makes the
    // entry yield the character of its scan code instead.
    pushEntry((uint32_t(code & 0xFFFF) << 16) | uint32_t(scan & 0xFF));
}

int WINDOW_popKey() {
    using namespace window_layer_detail;
    return takeKey(true);
}

int WINDOW_peekKey() {
    using namespace window_layer_detail;
    return takeKey(false);
}

void WINDOW_setKeyQueueSize(int entries) {
    using namespace window_layer_detail;
    std::lock_guard<std::recursive_mutex> hold(gLock);
    // The ring must never be empty, since its size is the divisor that wraps the indices. Keys
    // still waiting are lost.
    gKeyRing.assign(size_t(std::max(entries, 1)), 0);
    gKeyWrite = gKeyRead = gKeyCount = 0;
}

bool WINDOW_isKeyDown(int scan) {
    using namespace window_layer_detail;
    return scan >= 0 && scan < 128 && gKeyStates[scan] != 0;
}

// Change the map while no key is held: a release is looked up through the map in force at that
// time, so it could clear a different state than the press set.
void WINDOW_setScanCodeMap(const uint8_t* map) {
    using namespace window_layer_detail;
    gScanMapSet = map != nullptr;
    if (map) std::memcpy(gScanMap, map, sizeof gScanMap);
}

void WINDOW_setRawKeys(bool on) {
    using namespace window_layer_detail;
    gRawKeys = on;
}

// The codes have a zero low byte, which keeps them apart from one-byte characters. Keypad digits
// give the code of the navigation key on the same keycap, so keypad 8 and the up arrow both yield
// 0x4800.
int WINDOW_extendedKeyCode(uint32_t vk) {
    using namespace window_layer_detail;
    switch (vk) {
    case VK_PRIOR:
    case VK_NUMPAD0 + 9:
        return 0x4900;
    case VK_NEXT:
    case VK_NUMPAD0 + 3:
        return 0x5100;
    case VK_END:
    case VK_NUMPAD0 + 1:
        return 0x4F00;
    case VK_HOME:
    case VK_NUMPAD0 + 7:
        return 0x4700;
    case VK_LEFT:
    case VK_NUMPAD0 + 4:
        return 0x4B00;
    case VK_UP:
    case VK_NUMPAD0 + 8:
        return 0x4800;
    case VK_RIGHT:
    case VK_NUMPAD0 + 6:
        return 0x4D00;
    case VK_DOWN:
    case VK_NUMPAD0 + 2:
        return 0x5000;
    case VK_INSERT:
    case VK_NUMPAD0:
        return 0x5200;
    case VK_DELETE:
        return 0x5300;
    case VK_NUMPAD0 + 5:
        return 0x4C00;
    case VK_F1 + 10:
        return 0x8700;
    case VK_F1 + 11:
        return 0x8800;
    default:
        // The first ten function keys are evenly spaced: VK_F1 + 4 gives 0x3B00 + 0x400 = 0x3F00.
        // The next two do not continue the row and have their own cases above.
        if (vk >= VK_F1 && vk <= VK_F1 + 9) return int(0x3B00 + (vk - VK_F1) * 0x100);
        return 0;
    }
}

void WINDOW_setMouseLimits(int minX, int minY, int maxX, int maxY) {
    using namespace window_layer_detail;
    gMinX = minX;
    gMinY = minY;
    gMaxX = maxX;
    gMaxY = maxY;
    // Applies the new limits to the current position at once, which may move the pointer.
    WINDOW_updateMouse(gMouseX, gMouseY, gMouseButtons);
}

void WINDOW_resetMouseLimits() {
    using namespace window_layer_detail;
    gMinX = gMinY = gMaxX = gMaxY = 0;
}

void WINDOW_clipCursorToPoint(int x, int y) {
    using namespace window_layer_detail;
    {
        std::lock_guard<std::recursive_mutex> hold(gLock);
        gClipped = true;
        // The point (320, 240) freezes the pointer at (319, 239), while 0 and 1 both give 0.
        gClipX = x > 0 ? x - 1 : 0;
        gClipY = y > 0 ? y - 1 : 0;
    }
    if (gMain.window) port::window::clipCursor(gMain.window, true);
    // Comes after gClipped is set, so WINDOW_updateMouse already pins the position to the clip
    // pixel.
    WINDOW_setMouse(gClipX, gClipY);
}

void WINDOW_releaseCursorClip() {
    using namespace window_layer_detail;
    {
        std::lock_guard<std::recursive_mutex> hold(gLock);
        gClipped = false;
    }
    if (gMain.window) port::window::clipCursor(gMain.window, false);
}

bool WINDOW_cursorClipped() {
    return window_layer_detail::gClipped;
}

void WINDOW_setMouse(int x, int y) {
    using namespace window_layer_detail;
    WINDOW_updateMouse(x, y, gMouseButtons);
    // Warps to the stored position, which differs from x and y when limits or the clip changed it.
    if (gMain.window) port::window::warpMouse(gMain.window, gMouseX, gMouseY);
}

void WINDOW_getMouse(int* buttons, int* x, int* y) {
    using namespace window_layer_detail;
    std::lock_guard<std::recursive_mutex> hold(gLock);
    // A button clicked since the last pump reads down even when it is already up again.
    if (buttons) *buttons = gMouseButtons | int(port::input::mouseButtonsWentDown());
    if (x) *x = gMouseX;
    if (y) *y = gMouseY;
}

void WINDOW_updateMouse(int x, int y, int buttons) {
    using namespace window_layer_detail;
    int cx = x, cy = y;
    // With limits 0, 0, 640, 480 the point (700, -5) becomes (640, -5): the zero minimum does not
    // clamp.
    if (gMinX && cx < gMinX) cx = gMinX;
    if (gMaxX && cx > gMaxX) cx = gMaxX;
    if (gMinY && cy < gMinY) cy = gMinY;
    if (gMaxY && cy > gMaxY) cy = gMaxY;
    std::lock_guard<std::recursive_mutex> hold(gLock);
    gMouseButtons = buttons;
    // The clip takes precedence over the limits applied above.
    if (gClipped) {
        // A frozen pointer is put back on its pixel, still shown.
        cx = gClipX;
        cy = gClipY;
        // Warping only on a difference ends the cycle: a move message caused by the warp reports
        // the clip pixel itself and triggers no further warp.
        if ((cx != x || cy != y) && gMain.window) port::window::warpMouse(gMain.window, cx, cy);
    } else if ((cx != x || cy != y) && gMain.window) {
        port::window::warpMouse(gMain.window, cx, cy);
        port::window::showCursor(false);
    }
    gMouseX = cx;
    gMouseY = cy;
}

int WINDOW_takeWheel() {
    using namespace window_layer_detail;
    std::lock_guard<std::recursive_mutex> hold(gLock);
    // Read and cleared under one lock, so movement added by a message in between cannot be lost.
    const int wheel = gWheel;
    gWheel = 0;
    return wheel;
}

void WINDOW_setMoveCallback(WindowMoveCallback callback) {
    using namespace window_layer_detail;
    gMoveCallback = callback;
}
void WINDOW_setPaintCallback(WindowPaintCallback callback) {
    using namespace window_layer_detail;
    gPaintCallback = callback;
}
void WINDOW_setQuitCallback(WindowQuitCallback callback) {
    using namespace window_layer_detail;
    gQuitCallback = callback;
}

void WINDOW_suspendScreenSaver(int enable) {
    using namespace window_layer_detail;
    // Only the first call records the settings. Later ones, such as those from onSettingChange,
    // would otherwise record the state this layer has set itself.
    if (!gSaverSaved) {
        gSavedSaver = port::window::screenSaverEnabled();
        gSavedPowerOff = port::window::powerOffEnabled();
        gSaverSaved = true;
    }
    const bool on = enable != 0;
    if (port::window::screenSaverEnabled() != on) port::window::setScreenSaverEnabled(on);
    if (port::window::powerOffEnabled() != on) port::window::setPowerOffEnabled(on);
}

void WINDOW_restoreScreenSaver() {
    using namespace window_layer_detail;
    // The remembered pair is kept after a restore, so a later suspend and restore return to the
    // same settings until WINDOW_reset.
    if (!gSaverSaved) return;
    port::window::setScreenSaverEnabled(gSavedSaver);
    port::window::setPowerOffEnabled(gSavedPowerOff);
}

bool checksingleinstance(const char* name, bool exitIfRunning) {
    using namespace window_layer_detail;
    const std::string title = name ? name : "";
    // Only a lock reported as held by a running instance counts; with any other outcome the start
    // goes on.
    if (port::acquireInstanceLock(title) != port::INSTANCE_RUNNING) return false;
    // The first instance's window lives in another process; it is raised by the window system
    // when it next takes focus. This one ends, as a failure to start.
    PRINT_channel(PRINT_CHANNEL_ALERT, "checksingleinstance - %s is already running\n",
                  title.c_str());
    if (exitIfRunning) SYS_exitcode(SYS_EXITCODE_FATAL);
    return true;
}

void WINDOW_reset() {
    using namespace window_layer_detail;
    std::lock_guard<std::recursive_mutex> hold(gLock);
    // Has to precede the clearing below: closemainwindow reads gMain to find the window and needs
    // gSaverSaved to put the screen saver back.
    if (gMain.createdHere) closemainwindow();
    gMain = MainWindowRecord{};
    // Clearing gDefaultsInstalled goes with emptying the table, so the next setmainwindow or
    // openmainwindow fills it again.
    gActive = gInstance = gDefaultsInstalled = false;
    gDispatch = true;
    gHandlerCount = 0;
    gSystemKeyCallback = nullptr;
    gSystemKeys = 0;
    gKeyRing.assign(WINDOW_DEFAULT_KEY_QUEUE, 0);
    gKeyWrite = gKeyRead = gKeyCount = 0;
    std::memset(gKeyStates, 0, sizeof gKeyStates);
    gScanMapSet = gRawKeys = false;
    gMouseX = gMouseY = gMouseButtons = 0;
    gClipped = false;
    WINDOW_resetMouseLimits();
    gWheel = 0;
    gMoveCallback = nullptr;
    gPaintCallback = nullptr;
    gQuitCallback = nullptr;
    gSaverSaved = false;
}
