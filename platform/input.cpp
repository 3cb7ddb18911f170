/*
 * Presents mice, keyboards and pads to the program on top of the port's input layer and the
 * window's pointer and key queue. Enumerated devices are copied into a table by INPUT_init, and an
 * index there is also the port's device number, so it is passed straight through. Effects live in
 * a shared slot table, and a device must pass INPUT_initforcefeedback before INPUT_createeffect
 * accepts it. The mouse has two sources, the window's pointer or the acquired device, that fill
 * one shared MouseState. The keyboard reads a key-down array from the device and queued keys from
 * the window, and turns scan codes into characters through tables built on first use.
 */
#include "platform/input.h"

#include "platform/error.h"
#include "platform/exit_list.h"
#include "platform/timer.h"
#include "platform/window.h"
#include "port/input/input_device.h"
#include "port/os/clock.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace device_input_detail {

// One enumerated device. `state` outlives each read because readDevice falls back on it when a
// read fails, and `flags` bit 0 is the gate that ffReady tests before any rumble call.
struct DeviceRecord {
    bool exists = false;
    uint32_t flags = 0; // bit 0: force feedback initialised
    uint32_t type = 0;
    int axisMode = 3;
    uint8_t state[256] = {};
    InputDeviceInfo info{};
};

// One force feedback effect, with values kept in converted units: gain 50 is held as 5000, a
// direction of 90 degrees as 9000, and any negative duration as -1 for endless. The slot is taken
// as long as `device` is not -1, whether or not the effect plays.
struct EffectSlot {
    bool playing = false;
    bool downloaded = false;
    int type = 0;
    int32_t duration = 0;
    int32_t samplePeriod = 0;
    int gain = 0; // 0-10000
    int trigger = -1;
    int32_t triggerRepeat = 0;
    int axes = 0;
    int direction = 0; // hundredths of a degree
    InputEnvelope envelope{};
    uint8_t params[48] = {};
    int device = -1; // -1: free
};

// Bytes of `params` used by each effect type, indexed by type 0-12. The largest entry, 48, equals
// the size of EffectSlot::params, so a new type with more data needs a larger array there too.
constexpr int kParamBytes[13] = {4, 8, 16, 16, 16, 16, 16, 16, 24, 48, 24, 24, 24};
// Durations are in microseconds, as playEffect divides them by 1000 for the motors: the longest
// finite effect is 1500 ms.
constexpr int32_t kMaxDuration = 1500000;

bool gInputUp = false;
int gDeviceCount = 0;
DeviceRecord gDevices[INPUT_MAX_DEVICES];
EffectSlot gEffects[INPUT_MAX_EFFECTS];

bool gMouseUp = false;
bool gMouseExitAdded = false;
bool gMouseDevice = false;
MouseState gMouse{};
int gAccessMode = MOUSE_ACCESS_CURSOR;
int gMouseAxisMode = MOUSE_AXIS_RELATIVE;
int gClamp = 1;
// Minimum X, Y, Z, then maximum X, Y, Z: axis a is held between gBounds[a] and gBounds[3 + a].
int gBounds[6] = {0, 0, 0, 0, 0, 0};
// Wheel movement gathered by the window handler until a cursor-mode read adds it to gMouse.z and
// sets it back to 0.
int gPendingWheel = 0;
InputDeviceInfo gMouseInfo{};

bool gKeyboardUp = false;
bool gKeyboardExitAdded = false;
uint8_t gKeyState[256] = {};
bool gCapsLock = false;
InputDeviceInfo gKeyboardInfo{};

// Port device numbers. The enumerated table is filled in port order, so INPUT_getstate device 0
// and 1 refer to the same two devices.
constexpr int kPortMouse = 0;
constexpr int kPortKeyboard = 1;

// Each of the three init functions calls this, so they may run in any order: the first one opens
// the port and the others find it open.
void ensurePort() {
    if (!port::input::isOpen()) port::input::open(port::window::isHeadless());
}

// Clears the record first, so a device the port cannot describe leaves all fields zero. In
// `flags`, bit 0 marks a described device and bit 1 one with force feedback, which
// INPUT_initforcefeedback requires.
void fillInfo(int portDevice, InputDeviceInfo* info) {
    std::memset(info, 0, sizeof *info);
    port::input::DeviceDesc desc;
    if (!port::input::describe(portDevice, &desc)) return;
    info->type = desc.type;
    info->subtype = desc.subtype;
    info->flags = 1u | (desc.forceFeedback ? 2u : 0u);
    info->axes = desc.axes;
    info->buttons = desc.buttons;
    info->hats = desc.hats;
    std::snprintf(info->instanceName, sizeof info->instanceName, "%s", desc.instanceName.c_str());
    std::snprintf(info->productName, sizeof info->productName, "%s", desc.productName.c_str());
}

// A device read: re-acquire once when the device was lost; when the read still fails the buffer
// keeps its previous content, so a failed read returns the last good state.
bool readDevice(int portDevice, uint8_t* buffer, int size) {
    // The copy holds 256 bytes, the size of the largest buffer passed in (gKeyState), so `size`
    // must not exceed that.
    uint8_t saved[256];
    std::memcpy(saved, buffer, size_t(size));
    port::input::ReadResult r = port::input::readState(portDevice, buffer, size);
    if (r == port::input::READ_LOST && port::input::acquire(portDevice))
        r = port::input::readState(portDevice, buffer, size);
    if (r == port::input::READ_OK) return true;
    // The failed call may have written part of the buffer, so the saved content is put back whole.
    std::memcpy(buffer, saved, size_t(size));
    return false;
}

// Only the low byte of the type selects the size; a type that is neither mouse nor keyboard is
// read as a pad.
int stateBytes(uint32_t type) {
    switch (type & 0xFF) {
    case port::input::DEVTYPE_MOUSE:
        return port::input::kMouseStateBytes;
    case port::input::DEVTYPE_KEYBOARD:
        return port::input::kKeyboardStateBytes;
    default:
        return port::input::kPadStateBytes;
    }
}

// True only between INPUT_initforcefeedback and INPUT_shutforcefeedback for a listed device. The
// range test comes first, so any int may be passed.
bool ffReady(int device) {
    return device >= 0 && device < gDeviceCount && gDevices[device].exists &&
           (gDevices[device].flags & 1u);
}

// Gives null for a number out of range, for a free slot, and for a slot whose device has force
// feedback shut down. The effect functions rely on this one check before they touch a slot or its
// device.
EffectSlot* slotOf(int slot) {
    if (slot < 0 || slot >= INPUT_MAX_EFFECTS) return nullptr;
    EffectSlot& e = gEffects[slot];
    return (e.device >= 0 && ffReady(e.device)) ? &e : nullptr;
}

// Reads a little-endian value byte by byte, so `p` needs no alignment: F9 FF FF FF gives -7.
int32_t read32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                   uint32_t(p[3]) << 24);
}

// The strength (0-65535) of an effect on the rumble motors: the magnitude of its force scaled by
// the effect gain. Condition effects (spring, damper, inertia, friction) push against movement,
// which a rumble motor cannot do: they play nothing.
void playEffect(const EffectSlot& e) {
    int32_t magnitude = 0;
    if (e.type == 0)
        magnitude = read32(e.params);
    else if (e.type == 1)
        magnitude = std::max(std::abs(read32(e.params)), std::abs(read32(e.params + 4)));
    else if (e.type >= 2 && e.type <= 7)
        magnitude = read32(e.params);
    // Widening to 64 bits before taking the absolute value keeps the most negative 32-bit number
    // in range. Magnitudes beyond 10000 count as 10000.
    const int64_t level = std::min<int64_t>(std::abs(int64_t(magnitude)), 10000);
    // Example: magnitude 5000 with gain 5000 gives 2500 after the first division, then 2500 *
    // 65535 / 10000 = 16383. The 64-bit `level` keeps the products from overflowing, and the
    // limits on level and gain keep the result within 16 bits.
    const uint16_t strength = uint16_t(level * e.gain / 10000 * 65535 / 10000);
    // An endless effect is sent as the largest unsigned value; otherwise 1500000 becomes 1500 ms.
    const uint32_t ms = e.duration < 0 ? 0xFFFFFFFFu : uint32_t(e.duration / 1000);
    const bool periodic = e.type >= 3 && e.type <= 7;
    // Types 0 and 1 drive the first motor value, types 3-7 the second, and type 2 both. Types from
    // 8 up reach here with strength 0 on both.
    port::input::rumble(e.device, periodic ? 0 : strength, periodic || e.type == 2 ? strength : 0,
                        ms);
}

void inputExit() {
    INPUT_shutdown();
}

void mouseExit() {
    MOUSE_shutdown();
}

void keyboardExit() {
    KEYBOARD_shutdown();
}

int mouseWheel(WindowHandle, MainWindowRecord*, uint32_t, uintptr_t wparam, intptr_t,
               intptr_t* result) {
    // The upper half of wparam is a signed 16-bit step, and the cast keeps its sign: 0x0078 adds
    // 120, 0xFF88 subtracts 120. Steps add up, so several messages between two reads are not lost.
    gPendingWheel += int(int16_t((wparam >> 16) & 0xFFFF));
    *result = 0;
    return 1;
}

// Gives a defined result even when lo is above hi, which std::clamp does not; MOUSE_setbounds
// stores the bounds without checking their order.
int clampAxis(int value, int lo, int hi) {
    return value < lo ? lo : (value > hi ? hi : value);
}

// Key translation tables (96 entries by scan code): below 128 a character; 128-143 the key code
// entry x 256; 144 and above (entry - 128) x 256.
struct KeyTables {
    uint8_t plain[96], shifted[96], caps[96], control[96], alt[96];
};

// Fills the five tables from a zeroed record, so a combination that is not set below stays 0,
// which KEYBOARD_keytochar returns as no character.
KeyTables buildTables() {
    KeyTables t{};
    // The string index is the scan code, 0-57, with \0 at the modifier keys 29, 42, 54 and 56. The
    // literal is split after \x1b because a hex escape would otherwise take in the digits that
    // follow.
    const char* plainRow = "\0\x1b"
                           "1234567890-=\b\tqwertyuiop[]\r\0asdfghjkl;'`\0\\zxcvbnm,./\0*\0 ";
    const char* shiftRow = "\0\x1b"
                           "!@#$%^&*()_+\b\tQWERTYUIOP{}\r\0ASDFGHJKL:\"~\0|ZXCVBNM<>?\0*\0 ";
    for (int i = 0; i < 58; ++i) {
        t.plain[i] = uint8_t(plainRow[i]);
        t.shifted[i] = uint8_t(shiftRow[i]);
        t.caps[i] = uint8_t(plainRow[i]);
        // Only letters change under caps lock; digits and punctuation keep their plain character.
        if (t.caps[i] >= 'a' && t.caps[i] <= 'z') t.caps[i] = uint8_t(t.caps[i] - 32);
    }
    // Packs a key code into one byte that cannot be taken for a character. 0x3B becomes 187 and
    // 0x85 stays 133. A code below 16 would land in 128-143 and be read back as a different key,
    // so it cannot be stored; the smallest one used is 16, for Alt+Q.
    auto code = [](int c) { return uint8_t(c >= 0x80 ? c : c + 128); };
    // A run of function keys: each table's codes count up from its first one.
    auto functionKeys = [&](int scan, int count, int plain, int shifted, int control, int alt) {
        for (int i = 0; i < count; ++i) {
            t.plain[scan + i] = t.caps[scan + i] = code(plain + i);
            t.shifted[scan + i] = code(shifted + i);
            t.control[scan + i] = code(control + i);
            t.alt[scan + i] = code(alt + i);
        }
    };
    // F1-F10, then the keypad / navigation block (71-83), F11 and F12.
    functionKeys(59, 10, 0x3B, 0x54, 0x5E, 0x68);
    const uint8_t pad[13] = {0x47, 0x48, 0x49, '-',  0x4B, 0x4C, 0x4D,
                             '+',  0x4F, 0x50, 0x51, 0x52, 0x53};
    // One character for each scan code 71-83, plus the terminating zero.
    const char padShift[14] = "789-456+1230.";
    for (int i = 0; i < 13; ++i) {
        // Keypad minus and plus stay characters, while the other keys of the block give a key code
        // equal to their scan code when unshifted.
        const bool ch = pad[i] == '-' || pad[i] == '+';
        t.plain[71 + i] = t.caps[71 + i] = ch ? pad[i] : code(pad[i]);
        t.shifted[71 + i] = uint8_t(padShift[i]);
    }
    functionKeys(87, 2, 0x85, 0x87, 0x89, 0x8B);
    // Control: letters give 1-26, a few punctuation keys their control characters.
    const char* letters = "qwertyuiopasdfghjklzxcvbnm";
    const int letterScans[26] = {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 30, 31, 32,
                                 33, 34, 35, 36, 37, 38, 44, 45, 46, 47, 48, 49, 50};
    for (int i = 0; i < 26; ++i) {
        // Example: A has scan code 30, so control[30] becomes 1 and alt[30] becomes 158, which is
        // returned as 0x1E00.
        t.control[letterScans[i]] = uint8_t(letters[i] - 'a' + 1);
        t.alt[letterScans[i]] = code(letterScans[i]); // Alt+letter: its scan code as key code
    }
    // These follow the letter loop and the function keys and set entries that neither of them
    // fills: Backspace gives 127, Enter 10, and the two bracket keys 27 and 29.
    t.control[1] = 27;
    t.control[14] = 127;
    t.control[28] = 10;
    t.control[26] = 27;
    t.control[27] = 29;
    t.control[43] = 28;
    t.control[12] = 31;
    t.control[57] = ' ';
    t.control[71] = code(0x77);
    t.control[73] = code(0x84);
    t.control[75] = code(0x73);
    t.control[77] = code(0x74);
    t.control[79] = code(0x75);
    t.control[81] = code(0x76);
    t.control[72] = code(0x8D);
    for (int i = 0; i < 10; ++i)
        t.alt[2 + i] = code(0x78 + i); // Alt+1 .. Alt+0: 0x7800 .. 0x8100
    t.alt[12] = code(0x82);
    t.alt[13] = code(0x83);
    t.alt[57] = ' ';
    return t;
}

const KeyTables& tables() {
    // Built once, on the first translated key, and read-only afterwards.
    static const KeyTables t = buildTables();
    return t;
}

} // namespace device_input_detail

// ---- Enumerated devices ----------------------------------------------------------------------

bool INPUT_init() {
    using namespace device_input_detail;
    // A second call while running keeps the devices and effects as they are; the tables are reset
    // only on a real start.
    if (gInputUp) return true;
    for (DeviceRecord& d : gDevices)
        d = DeviceRecord{};
    for (EffectSlot& e : gEffects)
        e = EffectSlot{};
    gDeviceCount = 0;
    ensurePort();
    if (!port::input::isOpen()) {
        PRINT_channel(PRINT_CHANNEL_INPUT, "INPUT_init - Error initializing\n");
        return false;
    }
    // Devices beyond the table's size are left out. Each record takes the same index as its port
    // number, which later calls depend on, so entries must not be skipped or reordered here.
    const int n = std::min(port::input::deviceCount(), int(INPUT_MAX_DEVICES));
    for (int i = 0; i < n; ++i) {
        DeviceRecord& d = gDevices[gDeviceCount];
        fillInfo(i, &d.info);
        d.exists = true;
        d.type = d.info.type;
        gDeviceCount += 1;
    }
    SYS_addexit(&inputExit);
    gInputUp = true;
    return true;
}

void INPUT_shutdown() {
    using namespace device_input_detail;
    if (!gInputUp) return;
    // Must come before the records are cleared: it uses gDeviceCount and the force feedback flags
    // to find the motors to stop.
    INPUT_freeeffects();
    for (DeviceRecord& d : gDevices)
        d = DeviceRecord{};
    gDeviceCount = 0;
    gInputUp = false;
}

intptr_t INPUT_getstate(int device, int item) {
    using namespace device_input_detail;
    // Answered before the device check, so the device argument does not matter for the count,
    // which is 0 before INPUT_init.
    if (item == INPUT_STATE_COUNT) return gDeviceCount;
    if (device < 0 || device >= gDeviceCount || !gDevices[device].exists) return 0;
    DeviceRecord& d = gDevices[device];
    switch (item) {
    case INPUT_STATE_ABOUT:
        fillInfo(device, &d.info);
        return reinterpret_cast<intptr_t>(&d.info);
    case INPUT_STATE_DATA: {
        // One buffer serves all devices: the next data request overwrites the result, so a caller
        // comparing two devices must copy the first. A failed read still returns the last good
        // state of the device.
        static InputDeviceState out;
        readDevice(device, d.state, stateBytes(d.type));
        out.type = d.type;
        std::memcpy(out.data, d.state, sizeof out.data);
        return reinterpret_cast<intptr_t>(&out);
    }
    case INPUT_STATE_AXISMODE:
        return d.axisMode;
    default:
        PRINT_channel(PRINT_CHANNEL_INPUT, "[INPUT] - Invalid getstate (%d)\n", item);
        return 0;
    }
}

// Only the axis mode can be set. The value 2 is kept as 2 and any other value becomes 3.
void INPUT_setstate(int device, int item, int value) {
    using namespace device_input_detail;
    if (item != INPUT_STATE_AXISMODE) {
        PRINT_channel(PRINT_CHANNEL_INPUT, "[INPUT] - Invalid setstate (%d)\n", item);
        return;
    }
    if (device < 0 || device >= gDeviceCount || !gDevices[device].exists) return;
    port::input::unacquire(device); // the property changes with the device released
    gDevices[device].axisMode = value == 2 ? 2 : 3;
}

bool INPUT_isdevice(int device) {
    using namespace device_input_detail;
    return device >= 0 && device < gDeviceCount && gDevices[device].exists;
}

// ---- Force feedback --------------------------------------------------------------------------

void INPUT_initforcefeedback(int device) {
    using namespace device_input_detail;
    if (!INPUT_isdevice(device)) return;
    DeviceRecord& d = gDevices[device];
    if (!(d.info.flags & 2u) || (d.flags & 1u)) return;
    for (EffectSlot& e : gEffects)
        if (e.device == device) e = EffectSlot{};
    // Stopping the motors doubles as the test that the device responds; the flag is set only if it
    // succeeds.
    if (port::input::stopRumble(device)) d.flags |= 1u;
}

void INPUT_shutforcefeedback(int device) {
    using namespace device_input_detail;
    if (!ffReady(device)) return;
    port::input::stopRumble(device);
    // The effect slots stay filled, but slotOf now refuses them.
    gDevices[device].flags &= ~1u;
}

bool INPUT_isforcefeedback(int device) {
    using namespace device_input_detail;
    return ffReady(device);
}

// Takes the first free slot and returns its number, or -1 for a null description, a device that is
// not ready, a type outside 0-12 or a full table. The type check also protects the kParamBytes
// lookup. The effect does not play until it is started.
int INPUT_createeffect(int device, const InputEffectDesc* desc) {
    using namespace device_input_detail;
    if (!desc || !ffReady(device) || desc->type < 0 || desc->type > 12) return -1;
    for (int slot = 0; slot < INPUT_MAX_EFFECTS; ++slot) {
        EffectSlot& e = gEffects[slot];
        if (e.device != -1) continue;
        e = EffectSlot{};
        e.device = device;
        e.type = desc->type;
        std::memcpy(e.params, desc->params, size_t(kParamBytes[desc->type]));
        e.duration = desc->duration < 0 ? -1 : std::min(desc->duration, kMaxDuration);
        e.samplePeriod = 2000;
        e.gain = std::clamp(desc->gain, 0, 100) * 100;
        e.axes = (desc->axes == 1 || desc->axes == 2) ? 1 : 2;
        e.trigger = desc->trigger < 0 ? -1 : 48 + desc->trigger;
        e.triggerRepeat = desc->triggerRepeat;
        e.direction = desc->type == 9 ? 9000 : desc->direction * 100;
        e.downloaded = false; // created effects start unloaded
        return slot;
    }
    return -1;
}

// Brings the arguments to the same units and limits as INPUT_createeffect and compares them with
// the slot, so passing the same values again counts as no change. Null params or envelope leave
// those parts alone; the other values are always applied. False means either no change or a slot
// that cannot be used.
bool INPUT_seteffect(int slot, int mode, const uint8_t* params, int32_t duration, int gain,
                     int trigger, int direction, const InputEnvelope* envelope) {
    using namespace device_input_detail;
    EffectSlot* e = slotOf(slot);
    if (!e) return false;
    bool changed = false;
    const int32_t d = duration < 0 ? -1 : std::min(duration, kMaxDuration);
    if (d != e->duration) e->duration = d, changed = true;
    const int g = std::clamp(gain, 0, 100) * 100;
    if (g != e->gain) e->gain = g, changed = true;
    const int t = trigger < 0 ? -1 : 48 + trigger;
    if (t != e->trigger) e->trigger = t, changed = true;
    const int dir = e->type == 9 ? 9000 : direction * 100;
    if (dir != e->direction) e->direction = dir, changed = true;
    const size_t n = size_t(kParamBytes[e->type]);
    if (params && std::memcmp(params, e->params, n) != 0) {
        std::memcpy(e->params, params, n);
        changed = true;
    }
    if (envelope && std::memcmp(envelope, &e->envelope, sizeof *envelope) != 0) {
        e->envelope = *envelope;
        changed = true;
    }
    if (mode == 3) {
        e->downloaded = true;
    } else if (mode == 1 || mode == 2) {
        // An endless effect that is already playing is not started again, so repeated calls with
        // unchanged values leave the motors undisturbed. If a value did change, the replay below
        // sends it.
        if (!(e->duration < 0 && e->playing)) INPUT_starteffect(slot);
    }
    if (changed && e->playing) playEffect(*e);
    return changed;
}

void INPUT_downloadeffect(int slot) {
    using namespace device_input_detail;
    if (EffectSlot* e = slotOf(slot)) e->downloaded = true;
}

// Stops and unloads the effect but keeps the slot and its settings, so INPUT_starteffect can play
// it again under the same number.
void INPUT_unloadeffect(int slot) {
    using namespace device_input_detail;
    EffectSlot* e = slotOf(slot);
    if (!e) return;
    if (e->playing) port::input::stopRumble(e->device);
    e->playing = false;
    e->downloaded = false;
}

void INPUT_starteffect(int slot) {
    using namespace device_input_detail;
    EffectSlot* e = slotOf(slot);
    if (!e) return;
    e->downloaded = true;
    playEffect(*e);
    e->playing = true;
}

void INPUT_stopeffect(int slot) {
    using namespace device_input_detail;
    EffectSlot* e = slotOf(slot);
    if (!e) return;
    port::input::stopRumble(e->device);
    e->playing = false;
}

// Besides stopping playback, this marks the effects as unloaded, which INPUT_ffstopall does not.
// Both keep the slots.
void INPUT_ffreset(int device) {
    using namespace device_input_detail;
    if (!ffReady(device)) return;
    port::input::stopRumble(device);
    for (EffectSlot& e : gEffects)
        if (e.device == device) e.playing = e.downloaded = false;
}

void INPUT_ffstopall(int device) {
    using namespace device_input_detail;
    if (!ffReady(device)) return;
    port::input::stopRumble(device);
    for (EffectSlot& e : gEffects)
        if (e.device == device) e.playing = false;
}

// Leaves the `playing` marks set, as INPUT_ffcontinue uses them to find what to play again.
void INPUT_ffpause(int device) {
    using namespace device_input_detail;
    if (ffReady(device)) port::input::stopRumble(device);
}

void INPUT_ffcontinue(int device) {
    using namespace device_input_detail;
    if (!ffReady(device)) return;
    // Each marked effect is sent again with its full duration, not with the time that was left at
    // the pause.
    for (EffectSlot& e : gEffects)
        if (e.device == device && e.playing) playEffect(e);
}

void INPUT_ffactuatorson(int device) {
    using namespace device_input_detail;
    INPUT_ffcontinue(device);
}

void INPUT_ffactuatorsoff(int device) {
    using namespace device_input_detail;
    INPUT_ffpause(device);
}

void INPUT_setffgain(int device, int gain) {
    using namespace device_input_detail;
    if (!ffReady(device)) return;
    for (int slot = 0; slot < INPUT_MAX_EFFECTS; ++slot)
        if (gEffects[slot].device == device) gEffects[slot].downloaded = false;
    // Percent to the port's 0-10000 range: 75 gives 7500, and 130 is limited to 10000. This is the
    // device's gain, separate from the effect gain that playEffect multiplies in.
    const int value = gain > 100 ? 10000 : (gain < 0 ? 0 : gain * 100);
    port::input::setGain(device, value);
    for (int slot = 0; slot < INPUT_MAX_EFFECTS; ++slot)
        if (gEffects[slot].device == device) gEffects[slot].downloaded = true;
}

int INPUT_getffgain(int device) {
    using namespace device_input_detail;
    return INPUT_isdevice(device) ? port::input::gain(device) : 0;
}

void INPUT_setautocenter(int device, bool on) {
    using namespace device_input_detail;
    if (ffReady(device)) port::input::setAutocenter(device, on);
}

void INPUT_freeeffects() {
    using namespace device_input_detail;
    // Resetting a slot also sets its device to -1, which frees it: every slot number given out
    // before is invalid afterwards.
    for (EffectSlot& e : gEffects)
        e = EffectSlot{};
    for (int device = 0; device < gDeviceCount; ++device) {
        if (!(gDevices[device].flags & 1u)) continue;
        port::input::stopRumble(device);
    }
}

// Gain and direction come back in stored units, not those INPUT_seteffect takes: a gain set as 50
// reads 5000, so divide by 100 before passing it back. Null outputs are skipped.
bool INPUT_geteffect(int slot, int32_t* duration, int* gain, int* direction, bool* playing) {
    using namespace device_input_detail;
    EffectSlot* e = slotOf(slot);
    if (!e) return false;
    if (duration) *duration = e->duration;
    if (gain) *gain = e->gain;
    if (direction) *direction = e->direction;
    if (playing) *playing = e->playing;
    return true;
}

// ---- Mouse ---------------------------------------------------------------------------------

void MOUSE_init() {
    using namespace device_input_detail;
    // Installed only while the mouse is down, so repeated calls do not add the handler again. The
    // modes and the pending wheel are reset on every call.
    if (!gMouseUp) WINDOW_setHandler(WM_MOUSEWHEEL, &mouseWheel);
    ensurePort();
    gMouseDevice = port::input::isOpen();
    if (gMouseDevice) fillInfo(kPortMouse, &gMouseInfo);
    gMouseAxisMode = MOUSE_AXIS_RELATIVE;
    gClamp = 1;
    gPendingWheel = 0;
    MOUSE_setstate(INPUT_STATE_ACCESSMODE, MOUSE_ACCESS_CURSOR);
    if (!gMouseExitAdded) {
        SYS_addexit(&mouseExit);
        gMouseExitAdded = true;
    }
    int buttons = 0;
    // Comes last so that x and y start from the pointer's actual position.
    WINDOW_getMouse(&buttons, &gMouse.x, &gMouse.y);
    gMouseUp = true;
}

// Returns 1 for a known item and 0 otherwise. Setting X or Y moves the window's pointer only in
// cursor mode; in the other modes just the stored position changes.
int MOUSE_setstate(int item, int value) {
    using namespace device_input_detail;
    switch (item) {
    case INPUT_STATE_X:
        gMouse.x = value;
        if (gAccessMode == MOUSE_ACCESS_CURSOR) WINDOW_setMouse(gMouse.x, gMouse.y);
        return 1;
    case INPUT_STATE_Y:
        gMouse.y = value;
        if (gAccessMode == MOUSE_ACCESS_CURSOR) WINDOW_setMouse(gMouse.x, gMouse.y);
        return 1;
    case INPUT_STATE_Z:
        gMouse.z = value;
        return 1;
    case INPUT_STATE_ACCESSMODE:
        if (!gMouseDevice) {
            PRINT_channel(PRINT_CHANNEL_INPUT,
                          "MOUSE_setstate(INPUT_STATE_ACCESSMODE) - Cannot change the access "
                          "mode as Direct Input was not initialized correctly\n");
            // The mode is stored even without a device, but MOUSE_getstate then still reads the
            // window's pointer.
            gAccessMode = value;
            return 1;
        }
        if (value == MOUSE_ACCESS_CURSOR) {
            port::input::unacquire(kPortMouse);
            // Puts the pointer where device movement left the stored position, so it does not jump
            // when the next read takes the window's position.
            WINDOW_setMouse(gMouse.x, gMouse.y);
        } else {
            port::input::acquire(kPortMouse);
        }
        gAccessMode = value;
        return 1;
    case INPUT_STATE_AXISMODE:
        gMouseAxisMode = value;
        return 1;
    case INPUT_STATE_CLAMP:
        gClamp = value;
        return 1;
    default:
        PRINT_channel(PRINT_CHANNEL_INPUT, "[MOUSE] - Invalid setstate\n");
        return 0;
    }
}

intptr_t MOUSE_getstate(int item) {
    using namespace device_input_detail;
    switch (item) {
    case INPUT_STATE_ABOUT:
        if (!gMouseDevice) {
            PRINT_channel(PRINT_CHANNEL_INPUT, "MOUSE_getstate(INPUT_STATE_ABOUT) - Error "
                                               "initializing Direct Input\n");
            return 0;
        }
        return reinterpret_cast<intptr_t>(&gMouseInfo);
    case INPUT_STATE_DATA: {
        if (gAccessMode == MOUSE_ACCESS_CURSOR || !gMouseDevice) {
            int buttons = 0;
            WINDOW_getMouse(&buttons, &gMouse.x, &gMouse.y);
            // Bits 0-2 of the window's button mask become one byte per button, non-zero while
            // held. The fourth button is always reported as up here.
            for (int b = 0; b < 3; ++b)
                gMouse.buttons[b] = (buttons >> b) & 1 ? 112 : 0;
            gMouse.buttons[3] = 0;
            gMouse.z += gPendingWheel;
            gPendingWheel = 0;
            // Only Z is limited here; X and Y are taken as the window reports them, with
            // MOUSE_setbounds passing it their limits. With clamping on and the initial bounds of
            // 0, Z stays 0 until bounds are set.
            if (gClamp) gMouse.z = clampAxis(gMouse.z, gBounds[2], gBounds[5]);
            return reinterpret_cast<intptr_t>(&gMouse);
        }
        uint8_t raw[port::input::kMouseStateBytes] = {};
        // On failure the shared state is returned untouched, so the last movement is not added a
        // second time.
        if (!readDevice(kPortMouse, raw, sizeof raw)) return reinterpret_cast<intptr_t>(&gMouse);
        const int32_t v[3] = {read32(raw), read32(raw + 4), read32(raw + 8)};
        int32_t* axis[3] = {&gMouse.x, &gMouse.y, &gMouse.z};
        // Relative values are added to the position and then limited: x 100 with movement -7 gives
        // 93, or 95 if the minimum is 95. Absolute values replace the position and are not
        // clamped.
        for (int a = 0; a < 3; ++a) {
            *axis[a] = gMouseAxisMode == MOUSE_AXIS_ABSOLUTE ? v[a] : *axis[a] + v[a];
            if (gClamp && gMouseAxisMode != MOUSE_AXIS_ABSOLUTE)
                *axis[a] = clampAxis(*axis[a], gBounds[a], gBounds[3 + a]);
        }
        std::memcpy(gMouse.buttons, raw + 12, 4);
        return reinterpret_cast<intptr_t>(&gMouse);
    }
    case INPUT_STATE_ACCESSMODE:
        return gAccessMode;
    case INPUT_STATE_AXISMODE:
        return gMouseAxisMode;
    case INPUT_STATE_CLAMP:
        return gClamp;
    default:
        PRINT_channel(PRINT_CHANNEL_INPUT, "[MOUSE] - Invalid getstate\n");
        return 0;
    }
}

// Stores the six limits and hands X and Y to the window. The stored position is not adjusted here;
// clamping happens on later reads.
void MOUSE_setbounds(int minX, int minY, int minZ, int maxX, int maxY, int maxZ) {
    using namespace device_input_detail;
    const int b[6] = {minX, minY, minZ, maxX, maxY, maxZ};
    std::memcpy(gBounds, b, sizeof gBounds);
    WINDOW_setMouseLimits(minX, minY, maxX, maxY);
}

void MOUSE_getbounds(int* minX, int* minY, int* minZ, int* maxX, int* maxY, int* maxZ) {
    using namespace device_input_detail;
    int* out[6] = {minX, minY, minZ, maxX, maxY, maxZ};
    for (int i = 0; i < 6; ++i)
        if (out[i]) *out[i] = gBounds[i];
}

// Releases the device and clears position and bounds, so the bounds must be set again after a new
// MOUSE_init.
void MOUSE_shutdown() {
    using namespace device_input_detail;
    if (gMouseDevice) port::input::unacquire(kPortMouse);
    gMouseDevice = false;
    gMouseUp = false;
    gAccessMode = MOUSE_ACCESS_CURSOR;
    gMouse = MouseState{};
    std::memset(gBounds, 0, sizeof gBounds);
}

// ---- Keyboard ------------------------------------------------------------------------------

void KEYBOARD_init() {
    using namespace device_input_detail;
    ensurePort();
    gKeyboardUp = port::input::isOpen();
    if (gKeyboardUp) fillInfo(kPortKeyboard, &gKeyboardInfo);
    if (!gKeyboardExitAdded) {
        SYS_addexit(&keyboardExit);
        gKeyboardExitAdded = true;
    }
}

void KEYBOARD_shutdown() {
    using namespace device_input_detail;
    // Without the keyboard device the console reader takes over: this port has no console
    // keyboard, so no key arrives that way.
    gKeyboardUp = false;
    std::memset(gKeyState, 0, sizeof gKeyState);
    gCapsLock = false;
}

// Any item other than INPUT_STATE_ABOUT returns the key array, indexed by scan code and non-zero
// while a key is down. The pointer is to the live array, which the next call refreshes, so copy it
// to compare two moments.
intptr_t KEYBOARD_getstate(int which) {
    using namespace device_input_detail;
    if (which == INPUT_STATE_ABOUT) {
        return gKeyboardUp ? reinterpret_cast<intptr_t>(&gKeyboardInfo) : 0;
    }
    if (gKeyboardUp) readDevice(kPortKeyboard, gKeyState, sizeof gKeyState);
    return reinterpret_cast<intptr_t>(gKeyState);
}

int KEYBOARD_peekkey() {
    using namespace device_input_detail;
    return gKeyboardUp ? (WINDOW_peekKey() & 0xFFFF) : 0;
}

int KEYBOARD_getkey() {
    using namespace device_input_detail;
    return gKeyboardUp ? (WINDOW_popKey() & 0xFFFF) : 0;
}

// Returns the key, or 0 on timeout. A timeout of 0 or less waits without limit, and since
// KEYBOARD_getkey gives 0 while the keyboard is down, only a positive timeout ends the wait then.
int KEYBOARD_waitkey(int timeoutMs) {
    using namespace device_input_detail;
    const uint64_t start = port::clockNowNs();
    const uint64_t limit = uint64_t(timeoutMs) * (port::kClockFrequency / 1000);
    for (;;) {
        // Checked before the time limit, so a key already queued is returned even with a very
        // short timeout.
        if (const int key = KEYBOARD_getkey()) return key;
        if (timeoutMs > 0 && port::clockNowNs() - start >= limit) return 0;
        // Window messages must be handled inside the loop, or no new key would reach the queue
        // while the caller is blocked here.
        port::window::pump();
        SYNCTASK_poll(0);
        port::sleepMs(1);
    }
}

void KEYBOARD_flush() {
    using namespace device_input_detail;
    while (WINDOW_popKey() != 0) {
    }
}

// Translates a scan code using the modifiers held at the time of the call, not when the key was
// pressed. Scan code 58 toggles caps lock and returns 0, so pass it once per press.
int KEYBOARD_keytochar(int scan) {
    using namespace device_input_detail;
    if (scan == 58) {
        gCapsLock = !gCapsLock;
        return 0;
    }
    if (scan < 0 || scan >= 96) return 0;
    const uint8_t* keys = reinterpret_cast<const uint8_t*>(KEYBOARD_getstate(0));
    const KeyTables& t = tables();
    const uint8_t* table = t.plain;
    // The order sets the precedence: Alt, then Control, then Shift, then caps lock. Alt and
    // Control are also tested at their scan code plus 128 (184 and 157). Shift with caps lock on
    // still gives a capital letter.
    if (keys[56] || keys[184])
        table = t.alt;
    else if (keys[29] || keys[157])
        table = t.control;
    else if (keys[42] || keys[54])
        table = t.shifted;
    else if (gCapsLock)
        table = t.caps;
    const int entry = table[scan];
    if (entry < 128) return entry;
    // Undoes the packing of the tables: 187 gives 59 * 256 = 0x3B00, and 133 gives 0x8500.
    // Characters stay below 128 and key codes have a zero low byte, so callers can tell them
    // apart.
    return (entry < 144 ? entry : entry - 128) * 256;
}

bool KEYBOARD_capslock() {
    using namespace device_input_detail;
    return gCapsLock;
}
