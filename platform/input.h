// The device input layer: enumerated input devices with force feedback (INPUT_), the system
// mouse (MOUSE_) and the system keyboard (KEYBOARD_), over the input port.
#pragma once
#include <cstdint>

// State items.
enum : int {
    INPUT_STATE_COUNT = 1,
    INPUT_STATE_ABOUT = 2,
    INPUT_STATE_X = 3,
    INPUT_STATE_Y = 4,
    INPUT_STATE_Z = 5,
    INPUT_STATE_DATA = 6,
    INPUT_STATE_ACCESSMODE = 7,
    INPUT_STATE_AXISMODE = 8,
    INPUT_STATE_CLAMP = 9,
};
enum : int { INPUT_MAX_DEVICES = 32, INPUT_MAX_EFFECTS = 32 };
// Mouse access modes and axis modes.
enum : int {
    MOUSE_ACCESS_CURSOR = 4,
    MOUSE_ACCESS_EXCLUSIVE = 5,
    MOUSE_ACCESS_SHARED = 6,
    MOUSE_AXIS_RELATIVE = 2,
    MOUSE_AXIS_ABSOLUTE = 3,
};

// The device information record (540 bytes).
struct InputDeviceInfo {
    uint8_t type;
    uint8_t subtype; // 6: a wheel
    uint16_t zero;
    uint32_t flags; // bit 0 attached, bit 1 force feedback capable
    uint32_t axes;
    uint32_t buttons;
    uint32_t hats;
    char instanceName[260];
    char productName[260];
};
static_assert(sizeof(InputDeviceInfo) == 540, "device information record is 540 bytes");

// What item 6 returns: the type word and the device's state buffer.
struct InputDeviceState {
    uint32_t type;
    uint8_t data[256];
};

// The mouse state (item 6 of MOUSE_getstate).
struct MouseState {
    int32_t x, y, z;
    uint8_t buttons[4];
};

// An effect to create.
struct InputEffectDesc {
    int type; // 0-12
    uint8_t params[48];
    int32_t duration; // microseconds, -1 infinite
    int gain;         // 0-100
    int axes;         // 1 x, 2 y, other x and y
    int trigger;      // button, -1 none
    int32_t triggerRepeat;
    int direction; // degrees
};
struct InputEnvelope {
    int32_t attackLevel, attackTime, fadeLevel, fadeTime;
};

// ---- Enumerated devices ----
bool INPUT_init();
void INPUT_shutdown();
// item 1: the device count; 2: InputDeviceInfo*; 6: InputDeviceState*; 8: axis mode. Null (0)
// for a device out of range or an invalid item.
intptr_t INPUT_getstate(int device, int item);
void INPUT_setstate(int device, int item, int value);
bool INPUT_isdevice(int device);

// ---- Force feedback ----
void INPUT_initforcefeedback(int device);
void INPUT_shutforcefeedback(int device);
bool INPUT_isforcefeedback(int device);
int INPUT_createeffect(int device, const InputEffectDesc* desc);
bool INPUT_seteffect(int slot, int mode, const uint8_t* params, int32_t duration, int gain,
                     int trigger, int direction, const InputEnvelope* envelope);
void INPUT_downloadeffect(int slot);
void INPUT_unloadeffect(int slot);
void INPUT_starteffect(int slot);
void INPUT_stopeffect(int slot);
void INPUT_ffreset(int device);
void INPUT_ffstopall(int device);
void INPUT_ffpause(int device);
void INPUT_ffcontinue(int device);
void INPUT_ffactuatorson(int device);
void INPUT_ffactuatorsoff(int device);
void INPUT_setffgain(int device, int gain);
// The device gain as stored (0-10000).
int INPUT_getffgain(int device);
void INPUT_setautocenter(int device, bool on);
void INPUT_freeeffects();
// Effect slot inspection: duration (microseconds), gain and direction as stored, playing flag.
bool INPUT_geteffect(int slot, int32_t* duration, int* gain, int* direction, bool* playing);

// ---- Mouse ----
void MOUSE_init();
int MOUSE_setstate(int item, int value);
// 2: InputDeviceInfo*; 6: MouseState*; 7, 8, 9: the modes. 0 otherwise.
intptr_t MOUSE_getstate(int item);
void MOUSE_setbounds(int minX, int minY, int minZ, int maxX, int maxY, int maxZ);
void MOUSE_getbounds(int* minX, int* minY, int* minZ, int* maxX, int* maxY, int* maxZ);
void MOUSE_shutdown();

// ---- Keyboard ----
void KEYBOARD_init();
void KEYBOARD_shutdown();
// which 2: InputDeviceInfo*; otherwise the 256-byte key state.
intptr_t KEYBOARD_getstate(int which);
int KEYBOARD_peekkey();
int KEYBOARD_getkey();
int KEYBOARD_waitkey(int timeoutMs);
void KEYBOARD_flush();
int KEYBOARD_keytochar(int scan);
bool KEYBOARD_capslock();
