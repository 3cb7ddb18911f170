// Controller layouts and device registration: every input device is registered with the
// controller mapping layer with a poll function; game controllers are recognised by their product
// name (layout records in "config.dat" files, a built-in table of known models and a few
// built-in layouts by maker) and get a layout that maps their physical buttons onto the game's
// twelve logical buttons.
//
// config.dat is plain text of whitespace-separated items; one layout record is
//   "device name" buttonCount "second text" number v0 v1 ... v15
// where value i (0-11) names the 1-based physical button that stands for logical button i (0: as
// the device reports it, -1: never fires); values 12-15 are read and not used. The attached-
// controller report lines ("YES" or "NO", a tab, the product name in quotes) may stand between
// records and are skipped.
#pragma once
#include <cstdint>

enum : int {
    CONFIG_LAYOUT_VALUES = 16,
    CONFIG_LOGICAL_BUTTONS = 12,
    CONFIG_MODEL_ROWS = 64,
    CONFIG_MODEL_KEYBOARD = 1,
    CONFIG_MODEL_MOUSE = 2,
    CONFIG_MODEL_DEFAULT = 3,
};

// What a poll function fills: the unit the mapping layer merges (fields as in the input record).
struct ControllerPollFrame {
    int32_t typedChar;
    uint8_t requestSource;
    uint8_t requestCode;
    uint32_t mouseWord;
    uint32_t state; // directions 0x100 up, 0x200 down, 0x400 right, 0x800 left; buttons bit 12 + n
    uint32_t event;
    uint8_t stick[4]; // left x, left y, right x, right y
    uint8_t present;
};

struct ControllerDevice;
using ControllerPollFunction = void (*)(ControllerDevice* device, ControllerPollFrame* frame);

// A registered device as the mapping layer keeps it.
struct ControllerDevice {
    uint8_t analogueSeen;
    int32_t axisMinimum; // 0
    int32_t axisRange;   // 0xFFFF
    int32_t buttonCount;
    uint32_t axesPresent; // bit n: the int32 at byte 4n of the pad state
    uint8_t inputSeen;    // the pad has moved or a button was pressed
    int32_t modelId;      // 1 keyboard, 2 mouse, else the controller's model
    int32_t deviceIndex;  // the input layer's device index
    ControllerPollFunction poll;
    uint8_t layoutActive;
    int16_t layout[CONFIG_LOGICAL_BUTTONS];
};

// Which layout record was found.
struct ControllerLayoutInfo {
    int32_t modelId;
    int32_t buttonCount; // clamped to 2-16
};

// Registration of every enumerated device (at start-up and after each display mode change).
// It acts only when the devices or the layout files changed since the last one: then the
// attached-controller report takes the old report's place in the user's file, every other line
// of which is kept as it stands, and the file is written only when its bytes change.
void CONFIG_registerDevices();
// Registers one game controller and, when report is not null, appends its report line.
void CONFIG_registerController(int deviceIndex, void* report);

// Searches one config.dat text for a record of the device name (relaxed comparison): the model
// of the first matching record (by its name in the model table, else the default model), 0 when
// none matches, the text is missing or a matching record is cut short. The texts used last are
// kept parsed, so asking again of an unchanged text costs one lookup.
int CONFIG_readLayoutText(const char* text, const char* deviceName, ControllerLayoutInfo* info,
                          int32_t values[CONFIG_LAYOUT_VALUES]);
// The same for a file found along the data search path (or an absolute path).
int CONFIG_readLayout(const char* path, const char* deviceName, ControllerLayoutInfo* info,
                      int32_t values[CONFIG_LAYOUT_VALUES]);
// Model id by the model table: the stripped name is the start of a row's short or full name
// (optionally with a suffix); 0 when none.
int CONFIG_modelFromName(const char* name);
// Model by the relaxed comparison of the whole product name (1 for a keyboard, 3 when none).
int CONFIG_modelOfProduct(const char* productName, bool keyboard);
// Model of an input-layer device (used when a device is attached to a controller slot).
int INPUTSYS_findControllerModel(int deviceIndex);
// Built-in layout by maker prefix: its model and values (out untouched and 3 when none).
int CONFIG_builtinLayout(const char* productName, int32_t values[CONFIG_LAYOUT_VALUES]);
// 0 when equal under the relaxed comparison (high bytes, white space and punctuation skipped,
// case ignored), else -1 or 1.
int CONFIG_namesEqual(const char* a, const char* b);
// Model table names (null for an empty row or an id out of 1-64).
const char* CONFIG_modelShortName(int modelId);
const char* CONFIG_modelFullName(int modelId);
// Reloads a model's layout from "data\system\config.dat" when the record found names that same
// model; sets its 12 values in the mapping block and marks it customised. True when reloaded.
bool CONFIG_restoreModelLayout(int modelId);
// Copies a device's product name (at most size bytes, terminated); false for an unknown device.
bool CONFIG_getProductName(int deviceIndex, char* out, int size);

// The user layout path ("user\config.dat" in the user folder, or relative to the data search
// path without one) and the shipped one.
const char* CONFIG_userLayoutPath();
extern const char* const CONFIG_DATA_LAYOUT_PATH;

// Poll functions.
void CONFIG_pollKeyboard(ControllerDevice* device, ControllerPollFrame* frame);
void CONFIG_pollMouse(ControllerDevice* device, ControllerPollFrame* frame);
void CONFIG_pollController(ControllerDevice* device, ControllerPollFrame* frame);
// When on: the direction bits become right-stick bytes and are cleared.
void CONFIG_padAsRightStick(ControllerPollFrame* frame, bool on);
// The mouse descriptor set up by the registration (model 2), or null.
ControllerDevice* CONFIG_mouseDevice();
// The display size the mouse position is scaled against (the shell sets it with the mode).
void CONFIG_setDisplaySize(int width, int height);
// True in the match record mode (no typed characters from the keyboard poll).
void CONFIG_setMatchRecordMode(bool on);

// Force feedback.
void CONFIG_startRumbleEffect(int deviceIndex);
// Gain strength x 20 (strength 0-5), duration in fifteenths of a second; returns 1.
int CONFIG_rumble(int controlSlot, int strength, int unused, int duration);
// The effect slot of a device, -1 when none.
int CONFIG_effectSlot(int deviceIndex);

// Forgets the registration (effect table, mouse descriptor, latches) for tests.
void CONFIG_reset();
