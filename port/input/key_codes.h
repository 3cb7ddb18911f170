// Key numbering shared by the window and input ports: the port's window system names keys by
// their USB usage; the game names them by PC keyboard scan code (the input layer's key state
// index: set-1 code, 0x80 added for the extended keys) and by virtual key.
#pragma once
#include <cstdint>

namespace port::keys {

struct KeyCodes {
    uint8_t scan;       // set-1 scan code with 0x80 for extended keys; 0 when unmapped
    uint8_t virtualKey; // 0 when none
};

// Codes of the key with this USB usage (the window system's scan code).
KeyCodes fromUsage(int usage);
// The usage of a key state index (inverse of fromUsage); 0 when none.
int usageOfScan(int scan);
// What typing the key gives on a US layout (TranslateMessage's WM_CHAR): 0 for keys without a
// character. Letters follow shift exclusive-or caps lock; other keys follow shift alone.
int typedChar(int usage, bool shift, bool capsLock, bool control);

// A few usages the tests and the scripted device name.
enum Usage : int {
    USAGE_A = 4,
    USAGE_Z = 29,
    USAGE_1 = 30,
    USAGE_0 = 39,
    USAGE_RETURN = 40,
    USAGE_ESCAPE = 41,
    USAGE_TAB = 43,
    USAGE_SPACE = 44,
    USAGE_CAPSLOCK = 57,
    USAGE_F1 = 58,
    USAGE_F12 = 69,
    USAGE_INSERT = 73,
    USAGE_HOME = 74,
    USAGE_PAGEUP = 75,
    USAGE_DELETE = 76,
    USAGE_END = 77,
    USAGE_PAGEDOWN = 78,
    USAGE_RIGHT = 79,
    USAGE_LEFT = 80,
    USAGE_DOWN = 81,
    USAGE_UP = 82,
    USAGE_LCTRL = 224,
    USAGE_LSHIFT = 225,
    USAGE_LALT = 226,
    USAGE_RCTRL = 228,
    USAGE_RSHIFT = 229,
    USAGE_RALT = 230,
};

} // namespace port::keys
