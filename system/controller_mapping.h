// The controller mapping layer: up to 8 registered devices and 8 controller slots, the devices
// attached to controller slots when controllers are given sides, polling with each device's
// button layout, front-end events (presses, releases, directions with auto-repeat) and match
// states, written into the controller entries of this machine's input record.
//
// It also owns the mapping block: the keyboard key map and the per-model button layouts edited
// on the controller screens, saved whole as "user\mappings.dat" and read back at start-up so
// that a player's edits survive a restart.
#pragma once
#include <cstddef>
#include <cstdint>

struct InputPadRecord;
struct ControllerDevice;
struct ControllerPollFrame;

enum : int {
    MAP_DEVICE_SLOTS = 8,
    MAP_CONTROLLER_SLOTS = 8,
    MAP_KEY_ROWS = 16,
    MAP_KEY_PAIRS = 12,
    MAP_MODEL_RECORDS = 65,
    MAP_MODEL_NAME_BYTES = 44,
    MAP_BLOCK_SIZE = 4595,
    MAP_NONE = -1,
};

// Controller entry bits (state word), as in the input record.
enum : uint32_t {
    MAP_ENTRY_PRESENT = 0x1,
    MAP_ENTRY_PLUGGED = 0x2,   // plug event: now connected
    MAP_ENTRY_UNPLUGGED = 0x4, // plug event: now disconnected
    MAP_ENTRY_KEPT_BITS = 0x1E,
    MAP_ENTRY_SLOT_SHIFT = 5, // bits 5-7: device or controller slot
    MAP_DIR_UP = 0x100,
    MAP_DIR_DOWN = 0x200,
    MAP_DIR_RIGHT = 0x400,
    MAP_DIR_LEFT = 0x800,
    MAP_DIRECTIONS = 0xF00,
    MAP_BUTTON_SHIFT = 12,
    MAP_BUTTONS = 0xFFF000,
    MAP_EVENT_REPEAT_SHIFT = 16, // event word: repeat counter in bits 16-21
    MAP_EVENT_ANALOGUE = 0x400000,
    MAP_BUTTON_START = 8,
};

// Lifecycle (input system start and stop). MAP_init keeps the registered devices (on the free
// list) and the mapping block; MAP_reset forgets both (tests).
// The match's play mode as the mapping reads it (0 play, 1 stopped, 2 replay, 3 paused). The
// outer flow installs it at start-up; until then the match plays (0).
using MapPlayModeQuery = int (*)();
void MAP_setPlayModeQuery(MapPlayModeQuery query);

void MAP_init();
void MAP_shutdown();
void MAP_reset();

// Registration: a ninth device is not registered (false).
bool MAP_addDevice(const ControllerDevice& device);
int MAP_deviceCount();
// The registered device of a slot, or null.
ControllerDevice* MAP_device(int deviceSlot);
// Attaches the free device with that input-layer index to the free controller slot; its device
// slot, or MAP_NONE (nothing changed) when either is not free.
int MAP_attachDevice(int inputDeviceIndex, int controllerSlot);
// The input system's form: the device whose input-layer index equals the controller slot.
int MAP_attachFreeDevice(int controllerSlot);
// True when the controller slot was in use.
bool MAP_detachDevice(int deviceSlot, int controllerSlot);
void MAP_detachAll();
// The device slot attached to a controller slot, MAP_NONE when none.
int MAP_attachedDeviceSlot(int controllerSlot);

// Sampling, under the lock: the controller entries (and mouse, typed character, requests) of
// this machine's record.
void MAP_fillFrontEnd(InputPadRecord* record);
void MAP_fillMatch(InputPadRecord* record);

// Connection byte of a device slot (0 outside 0-7).
int INPUTSYS_isDeviceSlotConnected(int deviceSlot);
// Input-layer device index of a device slot (0 outside 0-7).
int MAP_getSlotDeviceIndex(int deviceSlot);
void MAP_setPollDisabled(int deviceSlot);
void MAP_clearPollDisabled(int deviceSlot);
void MAP_setFrontEndKeyMap(bool on);
// Polls every device into one merged frame; its 12 button bits.
uint32_t MAP_anyButtonsHeld();
// Polls only that device: its 12 button bits, 4 direction bits, or one stick byte.
uint32_t MAP_probeButtons(int deviceSlot);
uint32_t MAP_probeDirections(int deviceSlot);
int MAP_probeStick(int deviceSlot, int byteIndex);

// Key map.
struct MapKeyRow {
    int32_t key;     // scan code; -1 disables the row
    int32_t buttons; // bit n: logical button n
};
int MAP_getKeyMapSize();
void MAP_resetWorkingKeyMap();
// The row in force (default or custom, by front end or match and pause state).
MapKeyRow MAP_getKeyRow(int row);
MapKeyRow MAP_getWorkingRow(int row);
void MAP_setKey(int key, int button);
void MAP_commitKeyMap();
void MAP_resetKeyMap();
int MAP_getKey(int button);

// Mapping block.
uint8_t* MAP_getBlock(size_t* outSize);
uint8_t* INPUT_getControllerMappings();
void MAP_setMode(int mode);
int MAP_getMode();
int MAP_getModelValue(int model, int index);
void MAP_setModelValue(int model, int index, int value);
int MAP_getModelFlag(int model);
void MAP_setModelFlag(int model, int flag);
// The model's short name as stored ("" when none).
const char* MAP_getModelName(int model);
void MAP_setModelName(int model, const char* name);
// Layout edits (key and key2 are single-button masks, bit n = logical button n; type 0 set,
// 1 swap, 2 move).
void MAP_editLayout(int model, int key, int key2, int type);
void MAP_loadModelLayout(int model);
int MAP_physicalButton(int model, int buttonMask);
void MAP_clearButton(int model, int buttonMask);

// Key-map and layout commands of the input system. pointer holds int32 arguments:
//   19 edit layout {model, key, key2, type}; 23 load model layout (value = model);
//   25 set key {key, button}; 26 commit; 27 reset; 28 key of a button (value = button);
//   30 physical button {model, mask} (the result); 31 clear button {model, mask}.
int MAP_command(int command, void* pointer, int value);

// mappings.dat: the user folder + "\user\mappings.dat" ("user\mappings.dat" without a user
// folder).
const char* MAP_getMappingsPath();
// Writes the whole block (the controller screens' save); true when written.
bool MAP_saveMappings();
// Reads a saved block back (start-up, before the layouts are filled from config.dat); false when
// there is none or it is damaged (wrong size), leaving the block unchanged.
bool MAP_loadMappings();
