/*
 * Keeps one table of input devices and turns their state into fixed byte layouts for callers that
 * poll. Opening fills the table with the mouse, the keyboard and, unless headless, what SDL finds;
 * scripted pads can join only in headless mode. A device's place in the table is its handle for
 * reading, acquiring and rumble. Key and button presses are also latched, so a press shorter than
 * the gap between reads is still reported: a read marks the latch as seen and eventsPumped then
 * drops it.
 */
#include "port/input/input_device.h"

#include "port/input/key_codes.h"

#include "port/window/sdl_api.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace port::input_port_detail {

enum Kind { KIND_KEYBOARD, KIND_MOUSE, KIND_CONTROLLER, KIND_JOYSTICK, KIND_SCRIPTED };
constexpr int kMaxDevices = 32;
// The system keyboard's device index (the mouse is 0).
constexpr int kKeyboardDevice = 1;

// Copied by value into gDevices, so it has no destructor to close the SDL handles; close() does
// that. A controller has both handles set, a plain joystick only the second, a scripted pad
// neither.
struct Device {
    Kind kind = KIND_SCRIPTED;
    port::input::DeviceDesc desc;
    SDL_GameController* controller = nullptr;
    SDL_Joystick* joystick = nullptr;
    bool acquired = true;
    bool attached = true;
    int lostReads = 0;
    bool acquireFails = false;
    uint8_t pad[port::input::kPadStateBytes] = {};
    int gain = 10000;
    port::input::script::Rumble rumble;
};

bool gOpen = false;
bool gHeadless = true;
// Set only once the SDL subsystems have started, so close() quits them only if open() got that
// far.
bool gSdl = false;
std::vector<Device> gDevices;
uint8_t gKeys[256] = {};
// Keys that went down since the last pump (1), and those of them a read has seen (2).
uint8_t gWentDown[256] = {};
// How many times each key went down, for the readers with their own account of taps (never reset:
// a reader compares with what it saw last).
uint32_t gTaps[256] = {};
// Same three states as gWentDown: 0 idle, 1 pressed, 2 pressed and read.
uint8_t gButtonsWentDown[3] = {};
int gMouseDx = 0, gMouseDy = 0, gMouseDz = 0;
unsigned gMouseButtons = 0;

// The pointer goes into the vector, so adding a device or closing can leave it dangling; fetch it
// anew in each call.
Device* get(int device) {
    if (device < 0 || device >= int(gDevices.size())) return nullptr;
    return &gDevices[size_t(device)];
}

// Stores the lowest byte first whatever the host's byte order: 32767 becomes FF 7F 00 00.
void put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Lays out a pad at rest: axes of four bytes from 0, hats of four bytes from 32, one byte per
// button from 48. Only the first six axes are centred; the two after them stay 0. A hat with all
// bits set points nowhere.
void centrePad(uint8_t* pad) {
    std::memset(pad, 0, port::input::kPadStateBytes);
    for (int axis = 0; axis < 6; ++axis)
        put32(pad + 4 * axis, 32767);
    for (int hat = 0; hat < 4; ++hat)
        put32(pad + 32 + 4 * hat, 0xFFFFFFFFu);
}

// Angles are hundredths of a degree clockwise from up. Diagonals are tested first, since a
// single-direction test would also match them: up with right must give 4500, not 0.
uint32_t hatAngle(bool up, bool down, bool left, bool right) {
    if (up && right) return 4500;
    if (right && down) return 13500;
    if (down && left) return 22500;
    if (left && up) return 31500;
    if (up) return 0;
    if (right) return 9000;
    if (down) return 18000;
    if (left) return 27000;
    return 0xFFFFFFFFu;
}

void readController(Device& d, uint8_t* out) {
    centrePad(out);
    SDL_GameController* c = d.controller;
    // Shifts SDL's signed range to 0..65535. Triggers run from 0 upwards in SDL, so a released one
    // reads 32768 and a full pull 65535.
    auto axis = [c](SDL_GameControllerAxis a) {
        return uint32_t(int32_t(SDL_GameControllerGetAxis(c, a)) + 32768);
    };
    put32(out + 0, axis(SDL_CONTROLLER_AXIS_LEFTX));
    put32(out + 4, axis(SDL_CONTROLLER_AXIS_LEFTY));
    put32(out + 8, axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    put32(out + 12, axis(SDL_CONTROLLER_AXIS_RIGHTX));
    put32(out + 16, axis(SDL_CONTROLLER_AXIS_RIGHTY));
    put32(out + 20, axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    put32(out + 32, hatAngle(SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_UP),
                             SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_DOWN),
                             SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_LEFT),
                             SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_RIGHT)));
    // The position here is the button number callers see: A lands in byte 48 and the guide button
    // in byte 58. The length must agree with the buttonCount of 11 set in addSdlDevices.
    const SDL_GameControllerButton order[] = {SDL_CONTROLLER_BUTTON_A,
                                              SDL_CONTROLLER_BUTTON_B,
                                              SDL_CONTROLLER_BUTTON_X,
                                              SDL_CONTROLLER_BUTTON_Y,
                                              SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
                                              SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
                                              SDL_CONTROLLER_BUTTON_BACK,
                                              SDL_CONTROLLER_BUTTON_START,
                                              SDL_CONTROLLER_BUTTON_LEFTSTICK,
                                              SDL_CONTROLLER_BUTTON_RIGHTSTICK,
                                              SDL_CONTROLLER_BUTTON_GUIDE};
    for (size_t i = 0; i < sizeof order / sizeof order[0]; ++i)
        out[48 + i] = SDL_GameControllerGetButton(c, order[i]) ? 0x80 : 0;
}

void readJoystick(Device& d, uint8_t* out) {
    centrePad(out);
    SDL_Joystick* j = d.joystick;
    // Eight axes fill bytes 0 to 31; a ninth would overwrite the first hat. The hat limit of four
    // likewise ends at byte 47, just before the buttons.
    const int axes = std::min(SDL_JoystickNumAxes(j), 8);
    for (int a = 0; a < axes; ++a)
        put32(out + 4 * a, uint32_t(int32_t(SDL_JoystickGetAxis(j, a)) + 32768));
    const int hats = std::min(SDL_JoystickNumHats(j), 4);
    for (int h = 0; h < hats; ++h) {
        const Uint8 v = SDL_JoystickGetHat(j, h);
        put32(out + 32 + 4 * h,
              hatAngle(v & SDL_HAT_UP, v & SDL_HAT_DOWN, v & SDL_HAT_LEFT, v & SDL_HAT_RIGHT));
    }
    const int buttons = std::min(SDL_JoystickNumButtons(j), 32);
    for (int b = 0; b < buttons; ++b)
        out[48 + b] = SDL_JoystickGetButton(j, b) ? 0x80 : 0;
}

// The system mouse comes first and the system keyboard second, as the device layer enumerates
// them: the game's settings and rules name the keyboard as device 1 (the first controller that
// "SIDE_SELECT" gives a side, the one device whose Start always pauses).
void addSystemDevices() {
    Device mouse;
    mouse.kind = KIND_MOUSE;
    mouse.desc.type = port::input::DEVTYPE_MOUSE;
    mouse.desc.axes = 0x7;
    mouse.desc.buttons = 0x7;
    mouse.desc.buttonCount = 3;
    mouse.desc.instanceName = mouse.desc.productName = "Mouse";
    gDevices.push_back(mouse);
    Device keyboard;
    keyboard.kind = KIND_KEYBOARD;
    keyboard.desc.type = port::input::DEVTYPE_KEYBOARD;
    keyboard.desc.instanceName = keyboard.desc.productName = "Keyboard";
    gDevices.push_back(keyboard);
}

// A device that fails to open is skipped, so table positions need not follow SDL's numbering. The
// limit counts the two system devices too.
void addSdlDevices() {
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count && int(gDevices.size()) < kMaxDevices; ++i) {
        Device d;
        d.desc.type = port::input::DEVTYPE_GAMEPAD;
        if (SDL_IsGameController(i)) {
            d.kind = KIND_CONTROLLER;
            d.controller = SDL_GameControllerOpen(i);
            if (!d.controller) continue;
            // This handle belongs to the controller and must not be closed by itself. It serves
            // the attachment check, the wheel test and rumble.
            d.joystick = SDL_GameControllerGetJoystick(d.controller);
            d.desc.axes = 0x3F;
            d.desc.buttonCount = 11;
            d.desc.hats = 1;
            const char* name = SDL_GameControllerName(d.controller);
            d.desc.productName = name ? name : "Game controller";
        } else {
            d.kind = KIND_JOYSTICK;
            d.joystick = SDL_JoystickOpen(i);
            if (!d.joystick) continue;
            // Axes and hats are described as bit masks, not counts: two axes give 0x3, eight give
            // 0xFF.
            d.desc.axes = (1u << std::min(SDL_JoystickNumAxes(d.joystick), 8)) - 1;
            d.desc.buttonCount = std::min(SDL_JoystickNumButtons(d.joystick), 32);
            d.desc.hats = (1u << std::min(SDL_JoystickNumHats(d.joystick), 4)) - 1;
            const char* name = SDL_JoystickName(d.joystick);
            d.desc.productName = name ? name : "Joystick";
        }
        if (SDL_JoystickGetType(d.joystick) == SDL_JOYSTICK_TYPE_WHEEL)
            d.desc.subtype = port::input::DEVSUBTYPE_WHEEL;
        // Shifting a 32-bit value by 32 is undefined, so a full set of buttons is handled apart.
        // Eleven buttons give 0x7FF.
        d.desc.buttons = d.desc.buttonCount >= 32 ? 0xFFFFFFFFu : (1u << d.desc.buttonCount) - 1;
        d.desc.forceFeedback = SDL_JoystickHasRumble(d.joystick) == SDL_TRUE;
        d.desc.instanceName = d.desc.productName;
        gDevices.push_back(d);
    }
}

// Scales a strength by the device gain.
uint16_t scaled(uint16_t strength, int gain) {
    // A gain of 10000 is full strength: 40000 at gain 5000 gives 20000. The largest product, 65535
    // times 10000, still fits in 32 bits.
    return uint16_t(uint32_t(strength) * uint32_t(std::clamp(gain, 0, 10000)) / 10000u);
}

// The keys held now, 0x80 each.
void readKeysHeld(uint8_t* buffer) {
    std::memset(buffer, 0, port::input::kKeyboardStateBytes);
    if (gHeadless) {
        std::memcpy(buffer, gKeys, port::input::kKeyboardStateBytes);
    } else if (SDL_WasInit(SDL_INIT_VIDEO)) {
        int count = 0;
        const Uint8* keys = SDL_GetKeyboardState(&count);
        // SDL indexes its array by USB usage, while callers index by scan code, so each held key
        // is translated. A scan of 0 means no counterpart and is passed over.
        for (int usage = 0; usage < count && usage < 256; ++usage) {
            if (!keys[usage]) continue;
            const int scan = port::keys::fromUsage(usage).scan;
            if (scan) buffer[scan] = 0x80;
        }
    }
}

} // namespace port::input_port_detail

namespace port::input {
using namespace input_port_detail;

// Opening again closes first, so the system devices are never listed twice. When SDL cannot be
// loaded or started the result is false, yet the mouse and keyboard entries remain and the module
// counts as open.
bool open(bool headless) {
    if (gOpen) close();
    gHeadless = headless;
    addSystemDevices();
    if (!headless) {
        if (!sdlLibraryLoad()) {
            gOpen = true;
            return false;
        }
        // Has to come before SDL starts, or SDL may install its own handlers for interrupt and
        // terminate signals.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK) != 0) {
            gOpen = true;
            return false;
        }
        gSdl = true;
        addSdlDevices();
    }
    gOpen = true;
    return true;
}

// Closing a controller also releases its joystick, hence the either-or. Handles are closed before
// the subsystems that own them are quit.
void close() {
    for (Device& d : gDevices) {
        if (d.controller)
            SDL_GameControllerClose(d.controller);
        else if (d.joystick)
            SDL_JoystickClose(d.joystick);
    }
    gDevices.clear();
    if (gSdl) {
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK);
        gSdl = false;
    }
    // gTaps is left out of this reset: a KeyReader kept across a close would find counts unlike
    // its own and report taps that never happened.
    std::memset(gKeys, 0, sizeof gKeys);
    std::memset(gWentDown, 0, sizeof gWentDown);
    std::memset(gButtonsWentDown, 0, sizeof gButtonsWentDown);
    gMouseDx = gMouseDy = gMouseDz = 0;
    gMouseButtons = 0;
    gOpen = false;
    gHeadless = true;
}

bool isOpen() {
    return gOpen;
}
bool isHeadless() {
    return gHeadless;
}

int deviceCount() {
    return int(gDevices.size());
}

bool describe(int device, DeviceDesc* out) {
    Device* d = get(device);
    if (!d || !out) return false;
    *out = d->desc;
    return true;
}

// A bad index or null buffer fails, while a device that is not acquired reads as lost until
// acquire() succeeds. The size is checked per kind before anything is written.
ReadResult readState(int device, uint8_t* buffer, int size) {
    Device* d = get(device);
    if (!d || !buffer) return READ_FAILED;
    if (!d->acquired) return READ_LOST;
    // Each scripted loss also drops the acquisition, so the caller must acquire again before the
    // next one counts. With two set, the reads go lost, acquire, lost, acquire, then succeed.
    if (d->lostReads > 0) {
        d->lostReads -= 1;
        d->acquired = false;
        return READ_LOST;
    }
    switch (d->kind) {
    case KIND_KEYBOARD: {
        if (size < kKeyboardStateBytes) return READ_FAILED;
        readKeysHeld(buffer);
        // Adds keys pressed since the last pump even if already released. Marking them 2 rather
        // than 0 lets further reads before the next eventsPumped() see them too.
        for (int scan = 0; scan < kKeyboardStateBytes; ++scan) {
            if (!gWentDown[scan]) continue;
            buffer[scan] = 0x80;
            gWentDown[scan] = 2;
        }
        return READ_OK;
    }
    case KIND_MOUSE: {
        if (size < kMouseStateBytes) return READ_FAILED;
        int dx = gMouseDx, dy = gMouseDy, dz = gMouseDz;
        unsigned buttons = gMouseButtons;
        // With live video, SDL's relative state replaces the scripted values; it covers the motion
        // since the previous such call, and the wheel reads 0.
        if (!gHeadless && SDL_WasInit(SDL_INIT_VIDEO)) {
            const Uint32 state = SDL_GetRelativeMouseState(&dx, &dy);
            dz = 0;
            buttons = ((state & SDL_BUTTON_LMASK) ? 1u : 0u) |
                      ((state & SDL_BUTTON_RMASK) ? 2u : 0u) |
                      ((state & SDL_BUTTON_MMASK) ? 4u : 0u);
        }
        // Motion is used up by the read, so a second read does not count it twice. Held buttons
        // stay.
        gMouseDx = gMouseDy = gMouseDz = 0;
        put32(buffer + 0, uint32_t(dx));
        put32(buffer + 4, uint32_t(dy));
        put32(buffer + 8, uint32_t(dz));
        for (int b = 0; b < 4; ++b)
            buffer[12 + b] = (buttons >> b) & 1 ? 0x80 : 0;
        return READ_OK;
    }
    case KIND_CONTROLLER:
    case KIND_JOYSTICK:
    case KIND_SCRIPTED: {
        if (size < kPadStateBytes) return READ_FAILED;
        if (d->kind == KIND_SCRIPTED) {
            if (!d->attached) return READ_FAILED;
            std::memcpy(buffer, d->pad, kPadStateBytes);
            return READ_OK;
        }
        if (!SDL_JoystickGetAttached(d->joystick)) return READ_FAILED;
        SDL_JoystickUpdate();
        if (d->kind == KIND_CONTROLLER)
            readController(*d, buffer);
        else
            readJoystick(*d, buffer);
        return READ_OK;
    }
    }
    return READ_FAILED;
}

// Scan 0 stands for no key and is refused. The latch serves readState, the running count serves
// KeyReader users.
void keyWentDown(int scan) {
    if (scan <= 0 || scan >= kKeyboardStateBytes) return;
    if (!gWentDown[scan]) gWentDown[scan] = 1;
    gTaps[scan] += 1;
}

// Takes the present counts as the baseline, so presses from before this call are not reported.
void startKeyReader(KeyReader& reader) {
    std::memcpy(reader.seen, gTaps, sizeof reader.seen);
}

// Leaves the shared latches alone, so several readers can each see the same tap. A count moving
// from 3 to 5 shows as one press, and seen becomes 5. Testing for a difference rather than a
// greater value also survives the counter wrapping round.
ReadResult readKeyboard(KeyReader& reader, uint8_t* buffer, int size) {
    Device* d = get(kKeyboardDevice);
    if (!d || d->kind != KIND_KEYBOARD || !buffer) return READ_FAILED;
    if (!d->acquired) return READ_LOST;
    if (size < kKeyboardStateBytes) return READ_FAILED;
    readKeysHeld(buffer);
    for (int scan = 0; scan < kKeyboardStateBytes; ++scan) {
        if (reader.seen[scan] == gTaps[scan]) continue;
        buffer[scan] = 0x80;
        reader.seen[scan] = gTaps[scan];
    }
    return READ_OK;
}

void mouseButtonWentDown(int button) {
    if (button >= 0 && button < 3 && !gButtonsWentDown[button]) gButtonsWentDown[button] = 1;
}

// Repeated calls return the same bits until eventsPumped() clears those already seen.
unsigned mouseButtonsWentDown() {
    unsigned bits = 0;
    for (int b = 0; b < 3; ++b) {
        if (!gButtonsWentDown[b]) continue;
        bits |= 1u << b;
        gButtonsWentDown[b] = 2;
    }
    return bits;
}

// Drops only presses that a read has marked 2; one still at 1 survives, so a slow reader does not
// miss it.
void eventsPumped() {
    for (uint8_t& key : gWentDown)
        if (key == 2) key = 0;
    for (uint8_t& button : gButtonsWentDown)
        if (button == 2) button = 0;
}

bool acquire(int device) {
    Device* d = get(device);
    if (!d || d->acquireFails) return false;
    d->acquired = true;
    return true;
}

void unacquire(int device) {
    if (Device* d = get(device)) d->acquired = false;
}

// The scaled strengths are stored before SDL is called, so lastRumble() shows the request even if
// SDL refuses it. A scripted pad has no joystick and simply succeeds.
bool rumble(int device, uint16_t low, uint16_t high, uint32_t ms) {
    Device* d = get(device);
    if (!d || !d->desc.forceFeedback) return false;
    const uint16_t l = scaled(low, d->gain), h = scaled(high, d->gain);
    d->rumble.low = l;
    d->rumble.high = h;
    d->rumble.ms = ms;
    if (d->joystick) return SDL_JoystickRumble(d->joystick, l, h, ms) == 0;
    return true;
}

bool stopRumble(int device) {
    return rumble(device, 0, 0, 0);
}

// Takes effect at the next rumble() call; one already running keeps its strength.
bool setGain(int device, int value) {
    Device* d = get(device);
    if (!d || !d->desc.forceFeedback) return false;
    d->gain = std::clamp(value, 0, 10000);
    return true;
}

int gain(int device) {
    Device* d = get(device);
    return d ? d->gain : 0;
}

// Only records the choice for lastRumble(); nothing is sent to SDL.
bool setAutocenter(int device, bool on) {
    Device* d = get(device);
    if (!d || !d->desc.forceFeedback) return false;
    d->rumble.autocenter = on;
    return true;
}

namespace script {

// Needs open(true) first, else returns -1. The first pad gets index 2, after the mouse and
// keyboard.
int addPad(const char* name, bool forceFeedback) {
    if (!gOpen || !gHeadless || int(gDevices.size()) >= kMaxDevices) return -1;
    Device d;
    d.kind = KIND_SCRIPTED;
    d.desc.type = DEVTYPE_GAMEPAD;
    d.desc.axes = 0x3F;
    d.desc.buttonCount = 12;
    d.desc.buttons = 0xFFF;
    d.desc.hats = 1;
    d.desc.forceFeedback = forceFeedback;
    d.desc.productName = d.desc.instanceName = name ? name : "Scripted pad";
    centrePad(d.pad);
    gDevices.push_back(d);
    return int(gDevices.size()) - 1;
}

void setPad(int device, const uint8_t* state) {
    Device* d = get(device);
    if (d && d->kind == KIND_SCRIPTED && state) std::memcpy(d->pad, state, kPadStateBytes);
}

void setPadButton(int device, int button, bool down) {
    Device* d = get(device);
    if (d && d->kind == KIND_SCRIPTED && button >= 0 && button < 32)
        d->pad[48 + button] = down ? 0x80 : 0;
}

// The value is stored as given, without the 32768 shift applied to SDL axes, so the centre is
// 32767 and not 0.
void setPadAxis(int device, int axis, int32_t value) {
    Device* d = get(device);
    if (d && d->kind == KIND_SCRIPTED && axis >= 0 && axis < 8)
        put32(d->pad + 4 * axis, uint32_t(value));
}

// Sets only the held state; a tap also needs keyWentDown().
void setKey(int scan, bool down) {
    if (gHeadless && scan >= 0 && scan < 256) gKeys[scan] = down ? 0x80 : 0;
}

// Motion adds up until the next mouse read, whereas the buttons replace the earlier set.
void moveMouse(int dx, int dy, int dz, unsigned buttons) {
    if (!gHeadless) return;
    gMouseDx += dx;
    gMouseDy += dy;
    gMouseDz += dz;
    gMouseButtons = buttons;
}

// The refusal to acquire lasts until another call here clears it.
void loseDevice(int device, int reads, bool acquireFails) {
    Device* d = get(device);
    if (!d || !gHeadless) return;
    d->lostReads = reads;
    d->acquireFails = acquireFails;
}

// A detached pad keeps its table entry, so the other indices stay valid; its reads fail instead.
void setAttached(int device, bool attached) {
    Device* d = get(device);
    if (d && d->kind == KIND_SCRIPTED) d->attached = attached;
}

Rumble lastRumble(int device) {
    Device* d = get(device);
    return d ? d->rumble : Rumble{};
}

} // namespace script

} // namespace port::input
