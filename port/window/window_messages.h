// The messages the window port delivers to a window procedure. The numbers are the classic
// desktop window-message numbers, so the handler tables and logs of the window layer read the
// way its users expect; the port turns its own window system's events into them.
#pragma once
#include <cstdint>

enum WindowMessage : uint32_t {
    WM_CREATE = 0x0001,
    WM_DESTROY = 0x0002,
    WM_MOVE = 0x0003,
    WM_SIZE = 0x0005,
    WM_ACTIVATE = 0x0006, // wparam low word: 0 inactive, 1 active; high word: minimised
    WM_PAINT = 0x000F,
    WM_CLOSE = 0x0010,
    WM_QUIT = 0x0012,
    WM_ERASEBKGND = 0x0014,
    WM_SETTINGCHANGE = 0x001A,
    WM_ACTIVATEAPP = 0x001C, // wparam 1 active, 0 inactive
    WM_SETCURSOR = 0x0020,
    WM_KEYDOWN = 0x0100, // wparam virtual key; lparam repeat count | scan << 16 | extended << 24
    WM_KEYUP = 0x0101,
    WM_CHAR = 0x0102, // wparam character; lparam as WM_KEYDOWN
    WM_SYSKEYDOWN = 0x0104,
    WM_SYSKEYUP = 0x0105,
    WM_SYSCOMMAND = 0x0112,
    WM_MOUSEMOVE = 0x0200, // lparam x | y << 16; wparam MK_* button bits
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_LBUTTONDBLCLK = 0x0203,
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205,
    WM_RBUTTONDBLCLK = 0x0206,
    WM_MBUTTONDOWN = 0x0207,
    WM_MBUTTONUP = 0x0208,
    WM_MBUTTONDBLCLK = 0x0209,
    WM_MOUSEWHEEL = 0x020A, // wparam high word: signed wheel amount, 120 per notch
    WM_POWERBROADCAST = 0x0218,
    WM_DEVICECHANGE = 0x0219,
    WM_LAYER_CLOSE = 0x0466, // the window layer's own close request
};

// Button bits of the mouse messages' wparam.
constexpr uint32_t MK_LBUTTON = 0x01, MK_RBUTTON = 0x02, MK_MBUTTON = 0x10;

// System commands (wparam of WM_SYSCOMMAND, low four bits masked off).
enum : uint32_t {
    SC_SIZE = 0xF000,
    SC_MOVE = 0xF010,
    SC_MINIMIZE = 0xF020,
    SC_MAXIMIZE = 0xF030,
    SC_CLOSE = 0xF060,
    SC_KEYMENU = 0xF100,
    SC_RESTORE = 0xF120,
    SC_SCREENSAVE = 0xF140,
    SC_MONITORPOWER = 0xF170,
};

// WM_POWERBROADCAST: a query to suspend, and the answer that refuses it ("DQMB" read as a
// little-endian number).
enum : uint32_t { PBT_APMQUERYSUSPEND = 0x0000 };
constexpr intptr_t BROADCAST_QUERY_DENY = 0x424D5144;

// Virtual keys the window layer translates into extended key codes.
enum : uint32_t {
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_RETURN = 0x0D,
    VK_SHIFT = 0x10,
    VK_CONTROL = 0x11,
    VK_MENU = 0x12,
    VK_CAPITAL = 0x14,
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    VK_PRIOR = 0x21,
    VK_NEXT = 0x22,
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_SNAPSHOT = 0x2C,
    VK_INSERT = 0x2D,
    VK_DELETE = 0x2E,
    VK_LWIN = 0x5B,
    VK_RWIN = 0x5C,
    VK_APPS = 0x5D,
    VK_NUMPAD0 = 0x60,
    VK_NUMPAD9 = 0x69,
    VK_F1 = 0x70,
    VK_F12 = 0x7B,
};

// One message as the port delivers it.
struct WindowMsg {
    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
};
