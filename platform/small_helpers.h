// Small helpers of the core library: a Shell sort of keys with parallel values, a wildcard
// matcher, file-name extraction, the lock keys, a pointer-state tracker and colour packing.
#pragma once
#include <cstdint>

// Sorts count signed keys in descending order, moving the parallel values with them.
void SYS_shellsort(int32_t count, int32_t* keys, int32_t* values);

// 1 when text matches pattern. "*" any run, "?" any one character, "#" one decimal digit, other
// characters themselves without regard to case. A pattern holding any of "&|!~^" is split at the
// rightmost one and the halves combined: "&" and, "^" exclusive or, the others or.
int SYS_wildcardmatch(const char* text, const char* pattern);

// The part of a path after the last "/", ":" or "\".
const char* SYS_filename(const char* path);

// The keyboard's lock keys, as the input port provides them. Without a device installed the
// lock-key calls do nothing.
struct LockKeyDevice {
    // 1 when the key (virtual key code) is toggled on.
    int (*isToggled)(int virtualKey);
    // Sends a press (up = 0) or release (up = 1) of the key.
    void (*sendKey)(int virtualKey, int scanCode, int extended, int up);
};
void SYS_setlockkeydevice(const LockKeyDevice* device);
enum : int { LOCKKEY_CAPS = 0, LOCKKEY_NUM = 1, LOCKKEY_SCROLL = 2 };
// Sends a press and a release of the key when its toggle state differs from the wish.
void SYS_setlockkey(int key, int on);
void SYS_numlockoff();

// The state of a mouse-like device, updated from its four operations.
class PointerState {
  public:
    virtual ~PointerState() = default;
    virtual void Poll() = 0;
    virtual uint32_t Buttons() = 0;
    virtual int MotionX() = 0;
    virtual int MotionY() = 0;

    // Polls; moves x and y (clamped to 0..999 and 0..799); sets the newly pressed and released
    // bits of the buttons that changed.
    void Update();

    uint32_t buttons = 0;
    int32_t x = 0;
    int32_t y = 0;
    uint32_t pressed = 0;
    uint32_t released = 0;
    int32_t moved = 0;
};

// r, g, b, a in 0..1 -> r in bits 24-31, g 16-23, b 8-15, a 0-7 (each x 255, truncated).
uint32_t SYS_packcolour(float r, float g, float b, float a);
