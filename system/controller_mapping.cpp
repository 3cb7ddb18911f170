/*
 * Keeps up to MAP_DEVICE_SLOTS registered devices, ties them to controller slots, and turns their
 * polls into input records. Both fill functions go through pollDevice, which works on the shared
 * gState; the front end indexes its entries by device slot and reports edges, while the match
 * indexes them by controller slot and reports held state with the button layout applied. Key rows
 * and model layouts persist in gBlock, which is saved and loaded whole. The working key rows are a
 * second copy: MAP_loadMappings fills only the block, so MAP_init must follow it to bring saved
 * keys into use.
 */
#include "system/controller_mapping.h"

#include "platform/critical_section.h"
#include "platform/error.h"
#include "platform/maths.h"
#include "port/os/file_lookup.h"
#include "system/controller_config.h"
#include "system/data_paths.h"
#include "system/input_record.h"
#include "system/input_system.h"
#include "system/settings_database.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace controller_mapping_detail {

// Byte offsets in gBlock. Byte 0 flags a custom key map; bytes 1 to 96 have room for twelve 8-byte
// pairs; the mode byte and the model records follow. Within a record the flag sits at 44 and
// twelve 16-bit values fill bytes 45 to 68, which gives the 69-byte stride.
enum : int {
    kKeyPairsOffset = 1,
    kReservedOffset = 97,
    kReservedBytes = 12,
    kModeOffset = 109,
    kModelsOffset = 110,
    kModelRecordBytes = 69,
    kModelFlagOffset = 44,
    kModelValuesOffset = 45,
};
// The size is fixed because the block goes to disk as raw bytes and MAP_loadMappings refuses any
// other length: 110 + 65 * 69 = 4595.
static_assert(int(kModelsOffset) + int(MAP_MODEL_RECORDS) * int(kModelRecordBytes) ==
                  int(MAP_BLOCK_SIZE),
              "the mapping block is 4595 bytes");

// Each row is a key and the button mask it raises. Rows from 10 on repeat masks of earlier rows
// (0x001 stands in rows 0 and 11), so searches by mask, which stop at the first hit, find the
// earlier row. A match uses rows 0 to 9 only, unless it is paused.
const MapKeyRow kDefaultRows[MAP_KEY_ROWS] = {
    {30, 0x001},  {31, 0x002},  {32, 0x004},  {16, 0x008},  {17, 0x010}, {18, 0x020},
    {44, 0x040},  {46, 0x080},  {63, 0x800},  {1, 0x100},   {28, 0x004}, {1, 0x001},
    {201, 0x010}, {209, 0x020}, {199, 0x040}, {207, 0x080},
};

// One registered device with its polling state. connection is refreshed by polling, but
// previousConnection moves only at the end of a fill, so a change noticed by a probe in between
// still shows up as a plug event.
struct DeviceSlot {
    ControllerDevice device;
    int controller = MAP_NONE; // attached controller slot
    uint8_t connection = 0;
    uint8_t previousConnection = 0;
    bool pollDisabled = false;
    bool startLatched = false;
    int heldRequest = 0;
};

// What the front end remembers of a device between samples: the last directions and buttons, to
// find edges, the countdown to the next direction repeat, and the latest plug event.
struct EntryHistory {
    uint32_t directions = 0;
    uint32_t buttons = 0;
    int repeat = 0;
    uint32_t keptBits = 0;
};

struct State {
    bool lockMade = false;
    CriticalSection lock;
    DeviceSlot devices[MAP_DEVICE_SLOTS];
    int deviceCount = 0;
    // The other half of DeviceSlot::controller: controllerDevice[c] == slot goes with
    // devices[slot].controller == c. Attach and detach code must change both, or a device would be
    // polled both as attached and as free.
    int controllerDevice[MAP_CONTROLLER_SLOTS] = {MAP_NONE, MAP_NONE, MAP_NONE, MAP_NONE,
                                                  MAP_NONE, MAP_NONE, MAP_NONE, MAP_NONE};
    int keyboardSlot = MAP_NONE;
    int mouseSlot = MAP_NONE;
    MapKeyRow working[MAP_KEY_ROWS];
    EntryHistory frontEnd[MAP_DEVICE_SLOTS];
    uint32_t matchKept[MAP_CONTROLLER_SLOTS] = {};
    bool matchPolling = false;
    bool frontEndCustomKeys = false;
    int probeSlot = MAP_NONE;
    unsigned previousMouseButtons = 0;
    State() { std::memcpy(working, kDefaultRows, sizeof working); }
};
State gState;
// All zero until loaded or edited, which reads as no custom keys, mode 0 and every button as the
// device reports it.
uint8_t gBlock[MAP_BLOCK_SIZE];

constexpr int kPlayModePaused = 3;
int playing() {
    return 0;
}
MapPlayModeQuery gPlayMode = playing;

// Scope guard for gState. The critical section is created on first use, which also lets the module
// work again after MAP_reset has deleted it.
class Locked {
  public:
    Locked() {
        if (!gState.lockMade) {
            SYS_initcritical(&gState.lock);
            gState.lockMade = true;
        }
        SYS_entercritical(&gState.lock);
    }
    ~Locked() { SYS_leavecritical(&gState.lock); }
};

// Goes byte by byte because the pairs start at offset 1 and are not aligned; it also fixes the
// saved order as low byte first on any machine.
int32_t read32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                   uint32_t(p[3]) << 24);
}
void write32(uint8_t* p, int32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(uint32_t(v) >> (8 * i));
}

// Does no range check, so callers test validModel first. Model 2, for example, starts at 110 + 2 *
// 69 = 248.
uint8_t* modelRecord(int model) {
    return gBlock + kModelsOffset + model * kModelRecordBytes;
}

// In mode 0 the records are indexed by controller slot, in mode 1 by controller model. In other
// modes values read as 0 and writes are dropped.
bool layoutsEditable() {
    return gBlock[kModeOffset] == 0 || gBlock[kModeOffset] == 1;
}

bool validModel(int model) {
    return model >= 0 && model < MAP_MODEL_RECORDS;
}

// The logical button of a single-button mask, -1 otherwise.
int singleButton(int mask) {
    // Mask 0x040 gives 6; 0x003, 0 and 0x1000 all give -1, since only an exact match with one of
    // the twelve bits counts.
    for (int i = 0; i < CONFIG_LOGICAL_BUTTONS; ++i)
        if (mask == (1 << i)) return i;
    return -1;
}

// Stores only the first MAP_KEY_PAIRS rows and leaves the custom flag in byte 0 to the caller.
void writeKeyPairs(const MapKeyRow* rows) {
    for (int i = 0; i < MAP_KEY_PAIRS; ++i) {
        write32(gBlock + kKeyPairsOffset + 8 * i, rows[i].key);
        write32(gBlock + kKeyPairsOffset + 8 * i + 4, rows[i].buttons);
    }
}

bool validSlot(int slot) {
    return slot >= 0 && slot < gState.deviceCount;
}

// Does any device attached to a controller with a side exist?
bool anyDeviceFeedsASide() {
    for (int c = 0; c < MAP_CONTROLLER_SLOTS; ++c) {
        const int d = gState.controllerDevice[c];
        if (d == MAP_NONE) continue;
        const int index = gState.devices[d].device.deviceIndex;
        const int side = INPUTSYS_getControllerSide(0, c);
        // Only sides 0 and 1 count as playing; an attached device with another side, or an index
        // outside 0 to 7, does not.
        if (index >= 0 && index < 8 && (side == 0 || side == 1)) return true;
    }
    return false;
}

// kFrontEnd skips model 0 and leaves buttons as reported, kMatch applies the layout, and kProbe
// returns before the latches, so looking at a device does not use up a pending release.
enum PollForm { kFrontEnd, kMatch, kProbe };

// Polls one device into a frame; false when the device is skipped.
bool pollDevice(int slot, ControllerPollFrame* frame, PollForm form) {
    *frame = ControllerPollFrame{};
    DeviceSlot& s = gState.devices[slot];
    ControllerDevice& d = s.device;
    // A skipped device keeps its old connection value, so disabling its polling raises no unplug
    // event.
    if (d.modelId >= MAP_MODEL_RECORDS || !d.poll || s.pollDisabled) return false;
    if (form == kFrontEnd && d.modelId == 0) return false;
    d.poll(&d, frame);
    // Each value names the 1-based physical button that drives logical button i. The test reads
    // reported, not the buttons being rebuilt, so swaps work: with layout[0] = 3 and layout[2] =
    // 1, reported 0x004 becomes 0x001. Were layout[2] 0, bit 2 would stay as well and give 0x005.
    // Buttons at or past buttonCount pass through.
    if (form == kMatch && d.layoutActive) {
        const uint32_t reported = (frame->state >> MAP_BUTTON_SHIFT) & 0xFFF;
        uint32_t buttons = reported;
        for (int i = 0; i < CONFIG_LOGICAL_BUTTONS && i < d.buttonCount; ++i) {
            const int v = d.layout[i];
            if (v == 0) continue;
            buttons &= ~(1u << i);
            // A value of -1 has already lost its bit above and gets none back. Values 13 to 32
            // never fire either, as reported holds twelve bits; the bound at 32 keeps the shift
            // defined.
            if (v > 0 && v <= 32 && ((reported >> (v - 1)) & 1u)) buttons |= 1u << i;
        }
        frame->state = (frame->state & ~uint32_t(MAP_BUTTONS)) | (buttons << MAP_BUTTON_SHIFT);
        // Logical button 9, after the layout is applied, is the one that turns the directions into
        // right-stick bytes while held.
        CONFIG_padAsRightStick(frame, (buttons >> 9) & 1u);
    }
    s.connection = frame->present;
    // A probe reports Start while it is held, not on release, and leaves both latches as they
    // were.
    if (form == kProbe) {
        if (frame->state & (1u << (MAP_BUTTON_SHIFT + MAP_BUTTON_START))) frame->requestCode = 1;
        return true;
    }
    if (d.modelId == CONFIG_MODEL_KEYBOARD) {
        // A shortcut key raises its request once, when it is let go.
        const int code = frame->requestCode;
        // Cleared so that a held key sends nothing. The first code is latched; a second shortcut
        // pressed before all are let go does not replace it, and the request goes out on the first
        // sample without a code.
        frame->requestCode = 0;
        frame->requestSource = 0;
        if (code != 0 && s.heldRequest == 0) s.heldRequest = code;
        if (code == 0 && s.heldRequest != 0) {
            frame->requestCode = uint8_t(s.heldRequest);
            frame->requestSource = uint8_t(d.deviceIndex);
            s.heldRequest = 0;
        }
    }
    // Start is reported on release.
    const uint32_t startBit = 1u << (MAP_BUTTON_SHIFT + MAP_BUTTON_START);
    // While Start is held its bit is hidden; it then shows for the single sample after the
    // release, so later code sees one clean press.
    if (frame->state & startBit) {
        s.startLatched = true;
        frame->state &= ~startBit;
    } else if (s.startLatched) {
        s.startLatched = false;
        frame->state |= startBit;
    }
    // Fills in the source only where a released shortcut has not already set it.
    if ((frame->state & MAP_BUTTONS) && frame->requestSource == 0)
        frame->requestSource = uint8_t(d.deviceIndex);
    if (frame->state & startBit) {
        const int mode = gPlayMode();
        // Outside modes 1 and 2, Start on an unattached device raises no request while an attached
        // device plays for a side; device index 1 is exempt. The Start bit stays in the state even
        // then. When allowed, code 1 replaces a shortcut request released in the same sample.
        const bool blocked = mode != 1 && mode != 2 && anyDeviceFeedsASide() &&
                             s.controller == MAP_NONE && d.deviceIndex != 1;
        if (!blocked) frame->requestCode = 1;
    }
    return true;
}

// Front end: a stick with no direction becomes one direction.
uint32_t stickDirection(const ControllerPollFrame& f) {
    const int x = f.stick[0], y = f.stick[1];
    // 0, 0 is what a zeroed frame holds, so it counts as no stick data rather than the far
    // upper-left corner.
    if (x == 0 && y == 0) return 0;
    // The rest position is 127; values from 64 to 196 on an axis give no direction.
    const bool left = x <= 63, right = x >= 197, up = y <= 63, down = y >= 197;
    const int dx = x > 127 ? x - 127 : 127 - x, dy = y > 127 ? y - 127 : 127 - y;
    // Right-up and left-down go to the horizontal side outright. The other two diagonals take the
    // axis further from 127, and a tie goes to the vertical: 250, 200 gives 123 against 73, so
    // right, while 10, 10 gives up.
    if (right && up) return MAP_DIR_RIGHT;
    if (left && down) return MAP_DIR_LEFT;
    if (right && down) return dx > dy ? MAP_DIR_RIGHT : MAP_DIR_DOWN;
    if (left && up) return dx > dy ? MAP_DIR_LEFT : MAP_DIR_UP;
    if (left) return MAP_DIR_LEFT;
    if (right) return MAP_DIR_RIGHT;
    if (up) return MAP_DIR_UP;
    if (down) return MAP_DIR_DOWN;
    return 0;
}

// Compares with the state at the end of the last fill, so it must be asked after the poll and
// before previousConnection is brought up to date.
uint32_t plugEvent(const DeviceSlot& s) {
    if (s.connection == s.previousConnection) return 0;
    return s.connection ? MAP_ENTRY_PLUGGED : MAP_ENTRY_UNPLUGGED;
}

std::string userFile(const char* name) {
    const char* folder = DATAPATH_getFolder(DATAPATH_USER);
    std::string path = folder ? folder : "";
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '\\';
    return path + name;
}

// Owns the text MAP_getMappingsPath returns; that pointer holds until the next call or MAP_reset.
std::string gMappingsPath;

} // namespace controller_mapping_detail

void MAP_setPlayModeQuery(MapPlayModeQuery query) {
    controller_mapping_detail::gPlayMode = query ? query : controller_mapping_detail::playing;
}

// ---- Lifecycle ----

void MAP_init() {
    using namespace controller_mapping_detail;
    // Registered devices and their connection state survive; attachments, latches and front-end
    // history start afresh.
    Locked guard;
    for (int i = 0; i < MAP_CONTROLLER_SLOTS; ++i)
        gState.controllerDevice[i] = MAP_NONE;
    for (int i = 0; i < gState.deviceCount; ++i) {
        DeviceSlot& s = gState.devices[i];
        s.controller = MAP_NONE;
        s.pollDisabled = false;
        s.startLatched = false;
        s.heldRequest = 0;
    }
    for (EntryHistory& h : gState.frontEnd)
        h = EntryHistory{};
    gState.matchPolling = false;
    gState.probeSlot = MAP_NONE;
    // Defaults go in first because the block stores only the first MAP_KEY_PAIRS rows; later rows
    // keep their defaults even with a custom map.
    std::memcpy(gState.working, kDefaultRows, sizeof gState.working);
    if (gBlock[0]) {
        for (int i = 0; i < MAP_KEY_PAIRS; ++i) {
            gState.working[i].key = read32(gBlock + kKeyPairsOffset + 8 * i);
            gState.working[i].buttons = read32(gBlock + kKeyPairsOffset + 8 * i + 4);
        }
    }
}

void MAP_shutdown() {
    MAP_detachAll();
}

// Takes no guard, as it deletes the very lock a guard would use: no other call may be running.
// Registered devices are forgotten too.
void MAP_reset() {
    using namespace controller_mapping_detail;
    if (gState.lockMade) SYS_deletecritical(&gState.lock);
    gState = State{};
    std::memset(gBlock, 0, sizeof gBlock);
    gMappingsPath.clear();
}

// ---- Devices and controller slots ----

bool MAP_addDevice(const ControllerDevice& device) {
    using namespace controller_mapping_detail;
    Locked guard;
    // Slots are handed out in order and not given back until MAP_reset, so a slot number stays
    // good. The descriptor is copied; later changes must go through MAP_device.
    if (gState.deviceCount >= MAP_DEVICE_SLOTS) return false;
    const int slot = gState.deviceCount++;
    gState.devices[slot] = DeviceSlot{};
    gState.devices[slot].device = device;
    if (device.modelId == CONFIG_MODEL_MOUSE) gState.mouseSlot = slot;
    if (device.modelId == CONFIG_MODEL_KEYBOARD) gState.keyboardSlot = slot;
    return true;
}

int MAP_deviceCount() {
    using namespace controller_mapping_detail;
    return gState.deviceCount;
}

ControllerDevice* MAP_device(int deviceSlot) {
    using namespace controller_mapping_detail;
    return validSlot(deviceSlot) ? &gState.devices[deviceSlot].device : nullptr;
}

// Returns the device slot, not the controller slot. Fails with MAP_NONE when the controller slot
// is taken, so a caller must detach first, or when no unattached device has this index.
int MAP_attachDevice(int inputDeviceIndex, int controllerSlot) {
    using namespace controller_mapping_detail;
    Locked guard;
    if (controllerSlot < 0 || controllerSlot >= MAP_CONTROLLER_SLOTS) return MAP_NONE;
    if (gState.controllerDevice[controllerSlot] != MAP_NONE) return MAP_NONE;
    int slot = MAP_NONE;
    for (int i = 0; i < gState.deviceCount; ++i)
        if (gState.devices[i].controller == MAP_NONE &&
            gState.devices[i].device.deviceIndex == inputDeviceIndex) {
            slot = i;
            break;
        }
    if (slot == MAP_NONE) return MAP_NONE;
    DeviceSlot& s = gState.devices[slot];
    s.controller = controllerSlot;
    gState.controllerDevice[controllerSlot] = slot;
    // Mode 1 picks the record by the device's model, mode 0 by the controller slot. In any other
    // mode model stays -1 and the device keeps the layout it had.
    const int mode = gBlock[kModeOffset];
    int model = -1;
    if (mode == 1)
        model = s.device.modelId == CONFIG_MODEL_KEYBOARD
                    ? CONFIG_MODEL_KEYBOARD
                    : INPUTSYS_findControllerModel(s.device.deviceIndex);
    else if (mode == 0)
        model = controllerSlot;
    if (validModel(model)) {
        for (int i = 0; i < CONFIG_LOGICAL_BUTTONS; ++i)
            s.device.layout[i] = int16_t(MAP_getModelValue(model, i));
        // Turned on even when all values are 0, which changes no button. Detaching leaves it on,
        // along with the values.
        s.device.layoutActive = 1;
    }
    return slot;
}

int MAP_attachFreeDevice(int controllerSlot) {
    using namespace controller_mapping_detail;
    // The slot number doubles as the input device index: slot 2 gets device 2 or nothing.
    return MAP_attachDevice(controllerSlot, controllerSlot);
}

bool MAP_detachDevice(int deviceSlot, int controllerSlot) {
    using namespace controller_mapping_detail;
    Locked guard;
    // With a bad controller slot neither side changes. Otherwise the two sides are cleared
    // independently, so the caller must pass a pair that belongs together. The result tells
    // whether the controller slot was in use.
    if (controllerSlot < 0 || controllerSlot >= MAP_CONTROLLER_SLOTS) return false;
    const bool used = gState.controllerDevice[controllerSlot] != MAP_NONE;
    gState.controllerDevice[controllerSlot] = MAP_NONE;
    if (validSlot(deviceSlot)) gState.devices[deviceSlot].controller = MAP_NONE;
    return used;
}

void MAP_detachAll() {
    using namespace controller_mapping_detail;
    Locked guard;
    for (int i = 0; i < MAP_CONTROLLER_SLOTS; ++i)
        gState.controllerDevice[i] = MAP_NONE;
    for (int i = 0; i < gState.deviceCount; ++i)
        gState.devices[i].controller = MAP_NONE;
}

int MAP_attachedDeviceSlot(int controllerSlot) {
    using namespace controller_mapping_detail;
    if (controllerSlot < 0 || controllerSlot >= MAP_CONTROLLER_SLOTS) return MAP_NONE;
    return gState.controllerDevice[controllerSlot];
}

int INPUTSYS_isDeviceSlotConnected(int deviceSlot) {
    using namespace controller_mapping_detail;
    return validSlot(deviceSlot) ? gState.devices[deviceSlot].connection : 0;
}

// A bad slot also gives 0, which cannot be told from device index 0.
int MAP_getSlotDeviceIndex(int deviceSlot) {
    using namespace controller_mapping_detail;
    return validSlot(deviceSlot) ? gState.devices[deviceSlot].device.deviceIndex : 0;
}

void MAP_setPollDisabled(int deviceSlot) {
    using namespace controller_mapping_detail;
    if (validSlot(deviceSlot)) gState.devices[deviceSlot].pollDisabled = true;
}

void MAP_clearPollDisabled(int deviceSlot) {
    using namespace controller_mapping_detail;
    if (validSlot(deviceSlot)) gState.devices[deviceSlot].pollDisabled = false;
}

void MAP_setFrontEndKeyMap(bool on) {
    using namespace controller_mapping_detail;
    gState.frontEndCustomKeys = on;
}

// ---- Sampling ----

void MAP_fillFrontEnd(InputPadRecord* record) {
    using namespace controller_mapping_detail;
    if (!record) return;
    Locked guard;
    // MAP_getKeyRow reads this flag, so it must be set before any device is polled.
    gState.matchPolling = false;
    bool typed = false;
    for (int slot = 0; slot < gState.deviceCount; ++slot) {
        ControllerPollFrame frame;
        if (!pollDevice(slot, &frame, kFrontEnd)) continue;
        DeviceSlot& s = gState.devices[slot];
        EntryHistory& h = gState.frontEnd[slot];
        if ((frame.state & MAP_DIRECTIONS) == 0) frame.state |= stickDirection(frame);
        const uint32_t plug = plugEvent(s);
        // A new event replaces the earlier one, and it then stays in every record until the
        // opposite event comes.
        if (plug)
            h.keptBits = (h.keptBits & ~uint32_t(MAP_ENTRY_PLUGGED | MAP_ENTRY_UNPLUGGED)) | plug;

        // Directions: at once, then after 25 samples, then every 5 while held.
        const uint32_t dirs = frame.state & MAP_DIRECTIONS;
        // Any newly pressed direction restarts the delay. A direction held from sample 0 fires at
        // samples 0, 25, 30, 35 and so on; the repeat fires all held directions, the first press
        // only the new one.
        uint32_t fired = dirs & ~h.directions;
        if (fired) {
            h.repeat = 25;
        } else if (dirs) {
            if (--h.repeat <= 0) {
                fired = dirs;
                h.repeat = 5;
            }
        } else {
            h.repeat = 0;
        }
        h.directions = dirs;
        // Buttons: presses once, releases once.
        const uint32_t buttons = (frame.state >> MAP_BUTTON_SHIFT) & 0xFFF;
        // The two edges travel apart: presses go into state, releases into the low bits of events.
        // Held buttons appear in neither.
        const uint32_t pressed = buttons & ~h.buttons, released = h.buttons & ~buttons;
        h.buttons = buttons;

        InputControllerEntry& e = record->controllers[slot];
        e.state =
            (frame.state & ~uint32_t(MAP_DIRECTIONS | MAP_BUTTONS)) | (pressed << MAP_BUTTON_SHIFT);
        // Frees the low byte of whatever the poll left there before the entry's own bits are
        // added.
        e.state &= ~uint32_t(0xFF);
        e.state |= h.keptBits & MAP_ENTRY_KEPT_BITS;
        if (frame.present) e.state |= MAP_ENTRY_PRESENT;
        e.state |= uint32_t(slot) << MAP_ENTRY_SLOT_SHIFT;
        // The low 22 bits are rebuilt: releases in bits 0 to 11, fired directions in 12 to 15 (up,
        // 0x100, becomes 0x1000), then six bits of the repeat count. The poll's higher event bits
        // pass through.
        e.events = (frame.event & ~uint32_t(0x3FFFFF)) | released | (fired >> 8 << 12) |
                   (uint32_t(h.repeat & 0x3F) << MAP_EVENT_REPEAT_SHIFT);
        std::memcpy(e.stick, frame.stick, sizeof e.stick);
        // The first device in slot order with a character wins; characters from later ones in this
        // sample are dropped.
        if (!typed && frame.typedChar) {
            record->typedChar = uint32_t(frame.typedChar);
            typed = true;
        }
    }
    if (ControllerDevice* mouse = CONFIG_mouseDevice()) {
        ControllerPollFrame frame;
        mouse->poll(mouse, &frame);
        // Keeps the position and the two button bits (24 and 25) and clears bits 26 to 29 for the
        // edges: 2 there for a press from no buttons, 1 when the last one is let go. A second
        // button pressed while one is held gives no edge.
        uint32_t word = frame.mouseWord & 0x3FFFFFF & ~(0xFu << 26);
        const unsigned buttons = (frame.mouseWord >> 24) & 3u;
        if (buttons && !gState.previousMouseButtons) word |= 2u << 26;
        if (!buttons && gState.previousMouseButtons) word |= 1u << 26;
        gState.previousMouseButtons = buttons;
        record->mouse = word;
    }
    // Left until the whole sample is built, since plugEvent needs the old value for each device.
    for (int slot = 0; slot < gState.deviceCount; ++slot)
        gState.devices[slot].previousConnection = gState.devices[slot].connection;
}

void MAP_fillMatch(InputPadRecord* record) {
    using namespace controller_mapping_detail;
    if (!record) return;
    Locked guard;
    // Makes MAP_getKeyRow hand out the match rows during these polls; it is cleared again at the
    // end so that calls between samples get the front-end rows.
    gState.matchPolling = true;
    ControllerPollFrame merged{};
    // Unattached devices fill no entry, but are polled so that their requests, such as Start,
    // still count.
    for (int slot = 0; slot < gState.deviceCount; ++slot) {
        if (gState.devices[slot].controller != MAP_NONE) continue;
        ControllerPollFrame frame;
        if (!pollDevice(slot, &frame, kMatch)) continue;
        merged.state |= frame.state;
        if (!merged.requestCode && frame.requestCode) {
            merged.requestCode = frame.requestCode;
            merged.requestSource = frame.requestSource;
        }
    }
    // A request already in the record is kept; then unattached devices come before attached ones,
    // each in slot order.
    if (!record->request && merged.requestCode) {
        record->request = merged.requestCode;
        record->requestSource = merged.requestSource;
    }
    for (int c = 0; c < MAP_CONTROLLER_SLOTS; ++c) {
        const int slot = gState.controllerDevice[c];
        if (slot == MAP_NONE) continue;
        ControllerPollFrame frame;
        if (!pollDevice(slot, &frame, kMatch)) continue;
        if (!record->request && frame.requestCode) {
            record->request = frame.requestCode;
            record->requestSource = frame.requestSource;
        }
        const uint32_t plug = plugEvent(gState.devices[slot]);
        uint32_t& kept = gState.matchKept[c];
        if (plug) kept = (kept & ~uint32_t(MAP_ENTRY_PLUGGED | MAP_ENTRY_UNPLUGGED)) | plug;
        InputControllerEntry& e = record->controllers[c];
        // Directions and buttons are passed on as held, with no edges or repeats as in the front
        // end.
        e.state = (frame.state & ~uint32_t(0xFF)) | (kept & MAP_ENTRY_KEPT_BITS) |
                  (frame.present ? uint32_t(MAP_ENTRY_PRESENT) : 0u) |
                  (uint32_t(c) << MAP_ENTRY_SLOT_SHIFT);
        e.events = frame.event;
        std::memcpy(e.stick, frame.stick, sizeof e.stick);
    }
    // The pointer's place (not its clicks) goes on in the match's records: a menu opened over the
    // match then finds the pointer where it rests, where a record without it had put it at the
    // corner, and the jump back to its place moved the menu's focus to the row under it.
    if (ControllerDevice* mouse = CONFIG_mouseDevice()) {
        ControllerPollFrame frame;
        mouse->poll(mouse, &frame);
        record->mouse = frame.mouseWord & 0xFFFFFFu;
    }
    // Applied after the sampling, so it overwrites the real stick bytes of controller 0 whether or
    // not a device is attached.
    static CachedIntSetting randomInput("RANDOM_INGAME_INPUT");
    if (randomInput.Get())
        for (uint8_t& b : record->controllers[0].stick)
            b = uint8_t(RAND_next() % 255);
    for (int slot = 0; slot < gState.deviceCount; ++slot)
        gState.devices[slot].previousConnection = gState.devices[slot].connection;
    gState.matchPolling = false;
}

uint32_t MAP_anyButtonsHeld() {
    using namespace controller_mapping_detail;
    // Probing skips the layout, so the bits are the buttons as the devices report them.
    Locked guard;
    uint32_t buttons = 0;
    for (int slot = 0; slot < gState.deviceCount; ++slot) {
        ControllerPollFrame frame;
        if (pollDevice(slot, &frame, kProbe)) buttons |= (frame.state >> MAP_BUTTON_SHIFT) & 0xFFF;
    }
    return buttons;
}

namespace controller_mapping_detail {
bool probe(int deviceSlot, ControllerPollFrame* frame) {
    // On a bad slot the frame is left unset; callers read it only when this returns true.
    if (!validSlot(deviceSlot)) return false;
    Locked guard;
    gState.probeSlot = deviceSlot;
    const bool polled = pollDevice(deviceSlot, frame, kProbe);
    gState.probeSlot = MAP_NONE;
    return polled;
}
} // namespace controller_mapping_detail

uint32_t MAP_probeButtons(int deviceSlot) {
    using namespace controller_mapping_detail;
    ControllerPollFrame frame;
    return probe(deviceSlot, &frame) ? (frame.state >> MAP_BUTTON_SHIFT) & 0xFFF : 0;
}

uint32_t MAP_probeDirections(int deviceSlot) {
    using namespace controller_mapping_detail;
    ControllerPollFrame frame;
    // The shift gives 1 for up, 2 for down, 4 for right and 8 for left.
    return probe(deviceSlot, &frame) ? (frame.state & MAP_DIRECTIONS) >> 8 : 0;
}

int MAP_probeStick(int deviceSlot, int byteIndex) {
    using namespace controller_mapping_detail;
    ControllerPollFrame frame;
    // 127 is the stick's rest position, so a failed probe reads as a centred stick.
    if (byteIndex < 0 || byteIndex > 3 || !probe(deviceSlot, &frame)) return 127;
    return frame.stick[byteIndex];
}

// ---- Key map ----

int MAP_getKeyMapSize() {
    using namespace controller_mapping_detail;
    return int(sizeof gState.working);
}

void MAP_resetWorkingKeyMap() {
    using namespace controller_mapping_detail;
    // The saved block is not touched until MAP_commitKeyMap.
    std::memcpy(gState.working, kDefaultRows, sizeof gState.working);
}

MapKeyRow MAP_getWorkingRow(int row) {
    using namespace controller_mapping_detail;
    if (row < 0 || row >= MAP_KEY_ROWS) return MapKeyRow{0, 0};
    return gState.working[row];
}

MapKeyRow MAP_getKeyRow(int row) {
    using namespace controller_mapping_detail;
    if (row < 0 || row >= MAP_KEY_ROWS) return MapKeyRow{0, 0};
    auto custom = [&]() {
        const MapKeyRow w = gState.working[row];
        // -1 marks a row whose key was taken away and is returned as key 0, while a stored 0 means
        // not set and falls back to the default: row 0 as {-1, 0x001} gives {0, 0x001}, but as {0,
        // 0x001} gives {30, 0x001}.
        if (gBlock[0] && w.key != 0) return MapKeyRow{w.key == -1 ? 0 : w.key, w.buttons};
        return kDefaultRows[row];
    };
    if (gState.matchPolling) {
        // Must come before the row limit, as a paused match needs all the default rows, including
        // those from 10 on.
        if (gPlayMode() == kPlayModePaused) return kDefaultRows[row];
        if (row >= 10) return MapKeyRow{0, 0};
        return custom();
    }
    return gState.frontEndCustomKeys ? custom() : kDefaultRows[row];
}

void MAP_commitKeyMap() {
    using namespace controller_mapping_detail;
    writeKeyPairs(gState.working);
    gBlock[0] = 1;
}

void MAP_setKey(int key, int button) {
    using namespace controller_mapping_detail;
    int target = -1;
    // Takes the first row with this mask, so 0x001 changes row 0 and never row 11.
    for (int row = 0; row < MAP_KEY_ROWS; ++row)
        if (gState.working[row].buttons == button) {
            target = row;
            break;
        }
    if (target >= 0) {
        gState.working[target].key = key;
        // A key drives one row at most. The loser gets -1, not 0, which would bring its default
        // back: giving 31 to 0x001 leaves row 1 (0x002) without a key.
        for (int row = 0; row < MAP_KEY_ROWS; ++row)
            if (row != target && key != 0 && gState.working[row].key == key)
                gState.working[row].key = -1;
    }
    MAP_commitKeyMap();
}

void MAP_resetKeyMap() {
    using namespace controller_mapping_detail;
    MAP_resetWorkingKeyMap();
    // Byte 0 is left alone; if it was set, the custom rows read from now on are simply the
    // defaults.
    writeKeyPairs(kDefaultRows);
    std::memset(gBlock + kReservedOffset, 0, kReservedBytes);
}

// May return -1 for a button whose key was given to another; 0 when no row has the mask.
int MAP_getKey(int button) {
    using namespace controller_mapping_detail;
    for (int row = 0; row < MAP_KEY_ROWS; ++row)
        if (gState.working[row].buttons == button) return gState.working[row].key;
    return 0;
}

// ---- Mapping block ----

uint8_t* MAP_getBlock(size_t* outSize) {
    using namespace controller_mapping_detail;
    if (outSize) *outSize = MAP_BLOCK_SIZE;
    return gBlock;
}

uint8_t* INPUT_getControllerMappings() {
    using namespace controller_mapping_detail;
    return gBlock;
}

void MAP_setMode(int mode) {
    using namespace controller_mapping_detail;
    gBlock[kModeOffset] = uint8_t(mode);
}

int MAP_getMode() {
    using namespace controller_mapping_detail;
    return gBlock[kModeOffset];
}

int MAP_getModelValue(int model, int index) {
    using namespace controller_mapping_detail;
    // The 0 given on failure is the same as the value for a button used as reported.
    if (!validModel(model) || index < 0 || index >= CONFIG_LOGICAL_BUTTONS || !layoutsEditable())
        return 0;
    const uint8_t* p = modelRecord(model) + kModelValuesOffset + 2 * index;
    // The cast through int16_t restores the sign: bytes FF FF read as -1, never fires.
    return int16_t(uint16_t(p[0] | p[1] << 8));
}

void MAP_setModelValue(int model, int index, int value) {
    using namespace controller_mapping_detail;
    if (!validModel(model) || index < 0 || index >= CONFIG_LOGICAL_BUTTONS || !layoutsEditable())
        return;
    uint8_t* p = modelRecord(model) + kModelValuesOffset + 2 * index;
    p[0] = uint8_t(uint16_t(value));
    p[1] = uint8_t(uint16_t(value) >> 8);
}

int MAP_getModelFlag(int model) {
    using namespace controller_mapping_detail;
    // 255 is nonzero, so a caller that only tests for an edited layout will take a bad model as
    // edited.
    if (!validModel(model) || !layoutsEditable()) return 255;
    return modelRecord(model)[kModelFlagOffset];
}

void MAP_setModelFlag(int model, int flag) {
    using namespace controller_mapping_detail;
    if (!validModel(model) || !layoutsEditable()) return;
    modelRecord(model)[kModelFlagOffset] = uint8_t(flag);
}

const char* MAP_getModelName(int model) {
    using namespace controller_mapping_detail;
    if (!validModel(model)) return "";
    return reinterpret_cast<const char*>(modelRecord(model));
}

void MAP_setModelName(int model, const char* name) {
    using namespace controller_mapping_detail;
    if (!validModel(model)) return;
    char* p = reinterpret_cast<char*>(modelRecord(model));
    // Clearing the whole field and copying one byte less keeps the name terminated; longer names
    // are cut.
    std::memset(p, 0, MAP_MODEL_NAME_BYTES);
    if (name) std::strncpy(p, name, MAP_MODEL_NAME_BYTES - 1);
}

void MAP_editLayout(int model, int key, int key2, int type) {
    using namespace controller_mapping_detail;
    const int b = singleButton(key), c = singleButton(key2);
    if (b < 0 || c < 0 || !validModel(model)) return;
    if (!layoutsEditable()) return;
    MAP_setModelFlag(model, 1);
    const int vb = MAP_getModelValue(model, b), vc = MAP_getModelValue(model, c);
    // 0 stands for the button's own number, so it is made explicit before being moved: for logical
    // button 2 it becomes 3. Otherwise a 0 would change its meaning under another button.
    const int physicalB = vb == 0 ? b + 1 : vb, physicalC = vc == 0 ? c + 1 : vc;
    switch (type) {
    // Type 0 names button c's own number and ignores how c is mapped; 1 swaps the two; 2 moves c's
    // physical button to b and leaves c never firing. With b = 0 unmapped and c = 3 holding 7, a
    // swap gives b 7 and c 1.
    case 0:
        MAP_setModelValue(model, b, c + 1);
        break;
    case 1:
        MAP_setModelValue(model, b, physicalC);
        MAP_setModelValue(model, c, physicalB);
        break;
    case 2:
        MAP_setModelValue(model, b, physicalC);
        MAP_setModelValue(model, c, -1);
        break;
    default:
        break;
    }
}

void MAP_loadModelLayout(int model) {
    using namespace controller_mapping_detail;
    if (!validModel(model)) return;
    const int mode = MAP_getMode();
    if (mode == 0) {
        MAP_setModelFlag(model, 0);
        for (int i = 0; i < CONFIG_LOGICAL_BUTTONS; ++i)
            MAP_setModelValue(model, i, 0);
        return;
    }
    if (mode != 1) return;
    // A name saved in the block goes before the model table's, so a renamed record is looked up by
    // its own name.
    const char* name = MAP_getModelName(model);
    if (!name[0]) name = CONFIG_modelShortName(model);
    if (!name) return;
    int32_t values[CONFIG_LAYOUT_VALUES] = {};
    ControllerLayoutInfo info{};
    // The user's file is asked first and the shipped one only if that has no record. When both
    // fail, values and flag stay as they were.
    if (!CONFIG_readLayout(CONFIG_userLayoutPath(), name, &info, values) &&
        !CONFIG_readLayout(CONFIG_DATA_LAYOUT_PATH, name, &info, values))
        return;
    for (int i = 0; i < CONFIG_LOGICAL_BUTTONS; ++i)
        MAP_setModelValue(model, i, values[i]);
    MAP_setModelFlag(model, 0);
}

int MAP_physicalButton(int model, int buttonMask) {
    using namespace controller_mapping_detail;
    const int i = singleButton(buttonMask);
    if (i < 0 || !validModel(model)) return 0;
    if (!layoutsEditable()) return 0;
    // With the flag clear the mask comes back unchanged and the stored values are not read.
    // Otherwise value 3 gives 0x004, 0 gives 0 and -1 gives -1.
    if (!MAP_getModelFlag(model)) return buttonMask;
    const int v = MAP_getModelValue(model, i);
    // A saved layout may name any physical button; one past the 32 a mask can hold is never
    // pressed, as polling reads it.
    if (v >= 1 && v <= 32) return int(1u << (v - 1));
    return v == 0 ? 0 : -1;
}

void MAP_clearButton(int model, int buttonMask) {
    using namespace controller_mapping_detail;
    const int i = singleButton(buttonMask);
    if (i < 0 || !validModel(model) || !layoutsEditable()) return;
    MAP_setModelFlag(model, 1);
    MAP_setModelValue(model, i, -1);
}

int MAP_command(int command, void* pointer, int value) {
    using namespace controller_mapping_detail;
    // pointer is read as an array of 32-bit integers: four for command 19, two for 25, 30 and 31.
    // A null pointer makes these do nothing and return 0.
    const int32_t* args = static_cast<const int32_t*>(pointer);
    switch (command) {
    case 19:
        if (args) MAP_editLayout(args[0], args[1], args[2], args[3]);
        return 0;
    case 23:
        MAP_loadModelLayout(value);
        return 0;
    case 25:
        if (args) MAP_setKey(args[0], args[1]);
        return 0;
    case 26:
        MAP_commitKeyMap();
        return 0;
    case 27:
        MAP_resetKeyMap();
        return 0;
    case 28:
        return MAP_getKey(value);
    case 30:
        return args ? MAP_physicalButton(args[0], args[1]) : 0;
    case 31:
        if (args) MAP_clearButton(args[0], args[1]);
        return 0;
    default:
        return 0;
    }
}

// ---- mappings.dat ----

const char* MAP_getMappingsPath() {
    using namespace controller_mapping_detail;
    const char* folder = DATAPATH_getFolder(DATAPATH_USER);
    // Without a user folder the file goes beside the data as "user\mappings.dat" (a bare "user\"
    // would name the folder, not a file).
    gMappingsPath = (folder && folder[0]) ? userFile("user\\mappings.dat") : "user\\mappings.dat";
    return gMappingsPath.c_str();
}

bool MAP_saveMappings() {
    using namespace controller_mapping_detail;
    return DATAFILE_save(MAP_getMappingsPath(), gBlock, int(sizeof gBlock));
}

bool MAP_loadMappings() {
    using namespace controller_mapping_detail;
    const std::string path = port::normaliseSeparators(MAP_getMappingsPath());
    size_t size = 0;
    unsigned char* data = port::readWholeFile(path, &size);
    if (!data) return false;
    // Only a file of exactly the block's size is taken; otherwise the block in memory is left
    // untouched.
    const bool whole = size == sizeof gBlock;
    if (whole) {
        std::memcpy(gBlock, data, sizeof gBlock);
        // The file may fill a name field to its last byte, and MAP_getModelName hands the field
        // out as a C string, so the end is forced.
        for (int m = 0; m < MAP_MODEL_RECORDS; ++m)
            modelRecord(m)[MAP_MODEL_NAME_BYTES - 1] = 0;
    } else {
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "MAP_loadMappings - %s is damaged (%d bytes), ignored.\n", path.c_str(),
                      int(size));
    }
    delete[] data;
    return whole;
}
