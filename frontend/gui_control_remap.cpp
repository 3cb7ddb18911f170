/*
 * Lists the connected controllers, shows which key or button each action has, and reassigns an
 * action by polling for a press. GuiBuildDeviceList has to run before the next and previous
 * stepping, because it fills the count and the selectable marks that GrWalkDevices reads;
 * GUI_countDevices alone renews only the count. GuiRemap is called again until it returns true,
 * and the remap flag stays raised in between. Keyboards go through the key map and other devices
 * through values stored per model, so a changed button belongs to the model and not to one device.
 */
#include "frontend/gui_control_remap.h"

#include "frontend/gui_input_driver.h"
#include "frontend/native_table.h"
#include "gamedb/language_services.h"
#include "platform/error.h"
#include "platform/input.h"
#include "system/controller_config.h"
#include "system/controller_mapping.h"
#include "system/input_record.h"
#include "system/input_system.h"
#include "system/settings_database.h"
#include "system/text_conversion.h"

#include <iconv.h>

#include <cstdint>
#include <cstring>

namespace {

struct GrKeyName {
    int scanCode;
    int textId;
};
// The table also decides which keys a remap accepts, since GuiRemap refuses a scan code without an
// entry. Two keys can share a name: 29 and 157 both give text 681.
constexpr GrKeyName kGrKeyNames[] = {
    {16, 656}, {17, 662},  {18, 644}, {19, 657},  {20, 659}, {21, 664},  {22, 660}, {23, 648},
    {24, 654}, {25, 655},  {30, 640}, {47, 661},  {49, 653}, {31, 658},  {32, 643}, {33, 645},
    {34, 646}, {35, 647},  {36, 649}, {37, 650},  {38, 651}, {44, 665},  {45, 663}, {46, 642},
    {48, 641}, {210, 683}, {50, 652}, {2, 671},   {5, 674},  {6, 675},   {8, 677},  {10, 679},
    {11, 670}, {15, 685},  {29, 681}, {157, 681}, {56, 682}, {184, 682}, {57, 680},
};

// The bit of each action, by index.
constexpr int kGrActionBits[] = {1, 2, 4, 8, 16, 32, 64, 128, 512};
// Covers the first eight of the nine action bits. The ninth, 512, is accepted by GuiRemap as an
// action but is neither listed nor taken as a pressed button.
constexpr int kGrActions = 8;
constexpr int kGrButtonText = 850;
// Text 1025 ("no key"), resolved when the menus show it.
constexpr const char* kGrNoKey = "$1025";

// Raised by GuiRemap while it waits and briefly by GuiBuildMappingForController; lowered by a
// completed assignment or a reset.
bool g_grRemapFlag = false;
// The device list: its count and, per device slot, whether the device is selectable.
int g_grDeviceCount = 0;
// A new list writes only the entries below its count; those above keep older values until
// GuiControlRemapReset.
bool g_grKnownModel[kInputControllers] = {};

// One step through the device list in the given direction, from a valid index.
int GrStep(int index, int step) {
    // Adding the count keeps the sum from going negative: one step back from 0 in a list of 3 is
    // (0 - 1 + 3) % 3 = 2.
    return (index + step + g_grDeviceCount) % g_grDeviceCount;
}

int GrWalkDevices(int index, int step) {
    // A count of 0 or an index outside the list would walk past the eight device slots.
    if (g_grDeviceCount <= 0 || g_grDeviceCount > kInputControllers || index < 0 ||
        index >= g_grDeviceCount)
        return index;
    // The bound ends the walk when nothing is selectable. The start can be answered again: with
    // only entry 1 of 3 selectable, a walk from 1 passes 2 and 0 and returns 1.
    for (int tries = 0; tries < kInputControllers; ++tries) {
        index = GrStep(index, step);
        if (g_grKnownModel[index]) return index;
    }
    return index;
}

// Turns a single action bit into its bit number, so 16 gives 4; a value with no bit or several
// bits gives -1.
int GrLogicalButton(int bit) {
    for (int i = 0; i < 32; ++i)
        if (bit == (1 << i)) return i;
    return -1;
}

int GrModel(int device) {
    const ControllerDevice* d = MAP_device(device);
    return d ? d->modelId : 0;
}

// A device name in code page 949 as UTF-8; the 8-bit reading when it is not valid there.
SYSTEM::STRING GrUtf8FromCp949(const char* name) {
    iconv_t cd = iconv_open("UTF-8", "CP949");
    if (cd == reinterpret_cast<iconv_t>(-1)) return Utf8FromLatin1(SYSTEM::STRING(name));
    char out[256];
    char* in = const_cast<char*>(name);
    // One byte is held back for the terminator, which iconv does not write.
    size_t inLeft = std::strlen(name), outLeft = sizeof out - 1;
    char* cursor = out;
    const size_t done = iconv(cd, &in, &inLeft, &cursor, &outLeft);
    // Closed before the result is tested, so both ways out release the descriptor.
    iconv_close(cd);
    // An invalid sequence and a full buffer both end here; the partial output is dropped and the
    // whole name is read as Latin-1.
    if (done == static_cast<size_t>(-1)) return Utf8FromLatin1(SYSTEM::STRING(name));
    *cursor = 0;
    return SYSTEM::STRING(out);
}

SYSTEM::STRING GrText(int id) {
    LanguageManager* languages = LANG_getManager();
    return languages ? languages->getText(id) : SYSTEM::STRING();
}
} // namespace

int GuiKeyNameText(int scanCode) {
    for (const GrKeyName& k : kGrKeyNames)
        if (k.scanCode == scanCode) return k.textId;
    return 0;
}

bool GuiRemapFlag() {
    return g_grRemapFlag;
}

void GuiControlRemapReset() {
    g_grRemapFlag = false;
    g_grDeviceCount = 0;
    std::memset(g_grKnownModel, 0, sizeof g_grKnownModel);
}

bool GuiDeviceSlotKnownModel(int slot) {
    return slot >= 0 && slot < kInputControllers && g_grKnownModel[slot];
}

int GUI_countDevices() {
    const GuiInputSource& in = GUI_inputSource();
    int count = 0;
    for (int slot = 0; slot < kInputControllers; ++slot)
        if (in.deviceSlotConnected(slot)) ++count;
    g_grDeviceCount = count;
    return count;
}

int GuiGetNextDeviceIndex(int index) {
    return GrWalkDevices(index, 1);
}

int GuiGetPrevDeviceIndex(int index) {
    return GrWalkDevices(index, -1);
}

void GuiRestoreControlmap(int device) {
    const int model = GrModel(device);
    if (model == CONFIG_MODEL_KEYBOARD) {
        // The saved keyboard map is no longer in force; the key map goes back to its defaults.
        uint8_t* block = INPUT_getControllerMappings();
        if (block) block[0] = 0;
        MAP_resetWorkingKeyMap();
        return;
    }
    if (!CONFIG_restoreModelLayout(model))
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "GuiRestoreControlmap - device %d (model %d) has no default layout in the "
                      "layout files; its layout is kept\n",
                      device, model);
}

void GuiSaveControllerSettings() {
    if (!MAP_saveMappings())
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "GuiSaveControllerSettings - %s could not be written; the controller "
                      "settings are not saved\n",
                      MAP_getMappingsPath());
}

void GuiBuildDeviceList(GuiResultHandle& result) {
    const int count = GUI_countDevices();
    result.Field("deviceCount").SetInt(count);
    const char* iso = SettingsDatabase::Instance().GetStringDefault("ISO_TYPE", "");
    const bool korean = iso && std::strcmp(iso, "kor") == 0;
    for (int i = 0; i < count; ++i) {
        char name[128] = "";
        CONFIG_getProductName(MAP_getSlotDeviceIndex(i), name, sizeof name);
        result.Field("deviceNames", i)
            .SetString(korean ? GrUtf8FromCp949(name) : Utf8FromLatin1(SYSTEM::STRING(name)));
        g_grKnownModel[i] = GrModel(i) != CONFIG_MODEL_DEFAULT;
    }
}

void GuiBuildMappingForController(GuiResultHandle& result, int device) {
    const int model = GrModel(device);
    for (int i = 0; i < kGrActions; ++i) {
        GuiResultField field = result.Field("mapping", i);
        if (model == CONFIG_MODEL_KEYBOARD) {
            // The raised flag makes the key query answer with the user's assignments. The old
            // value is put back because a remap may be waiting with the flag up.
            const bool saved = g_grRemapFlag;
            g_grRemapFlag = true;
            const int key = MAP_getKey(kGrActionBits[i]);
            g_grRemapFlag = saved;
            if (key == 0 || key == -1) {
                field.SetText(kGrNoKey);
                continue;
            }
            const int text = GuiKeyNameText(key);
            // An assigned key without a table entry shows as empty text, which keeps it apart from
            // the "no key" text.
            field.SetString(text ? GrText(text) : SYSTEM::STRING());
            continue;
        }
        const int button = MAP_getModelValue(model, GrLogicalButton(kGrActionBits[i]));
        if (button == 0 || button == -1) {
            field.SetText(kGrNoKey);
            continue;
        }
        field.SetString(LANG_formatTextWithInt(kGrButtonText, &button));
    }
}

// Makes one attempt per call. A call that finds no usable press returns false with the flag still
// raised, so the wait goes on.
bool GuiRemap(int device, int action) {
    if (action < 0 || action >= static_cast<int>(sizeof kGrActionBits / sizeof *kGrActionBits))
        return false;
    const int bit = kGrActionBits[action];
    g_grRemapFlag = true;
    const int model = GrModel(device);
    if (model == CONFIG_MODEL_KEYBOARD) {
        const auto* keys = reinterpret_cast<const uint8_t*>(KEYBOARD_getstate(0));
        int key = 0;
        // Code 0 is skipped because 0 stands for "no key" here; of several keys held down, the
        // lowest code wins.
        for (int k = 1; keys && k < 256 && key == 0; ++k)
            if (keys[k]) key = k;
        if (key == 0 || GuiKeyNameText(key) == 0) return false;
        MAP_setKey(key, bit);
        g_grRemapFlag = false;
        return true;
    }
    const int events = GUI_inputSource().buttonEvents(0, device, nullptr);
    if (events == 0) return false;
    // Keeps only the lowest set bit: events of 12 give 4, which is entry 2 of the action bits and
    // therefore button 3.
    const int lowest = events & -events;
    int button = 0;
    for (int k = 0; k < static_cast<int>(sizeof kGrActionBits / sizeof *kGrActionBits); ++k)
        if (kGrActionBits[k] == lowest) button = k + 1;
    if (button < 1 || button > kGrActions) return false;
    // The layout edit names the action that now holds the button, not the button itself, so a
    // button held by none of the eight actions cannot be assigned.
    int holder = -1;
    for (int a = 0; a < kGrActions && holder < 0; ++a)
        if (MAP_getModelValue(model, GrLogicalButton(kGrActionBits[a])) == button) holder = a;
    if (holder < 0) return false;
    const int current = MAP_getModelValue(model, GrLogicalButton(bit));
    const bool hasButton = current != 0 && current != -1;
    // Button 3 held by action 2 and wanted for action 0 passes bits 1 and 4. The last argument
    // tells whether the wanted action had a button before.
    MAP_editLayout(model, bit, kGrActionBits[holder], hasButton ? 1 : 2);
    g_grRemapFlag = false;
    return true;
}
