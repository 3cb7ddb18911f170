// The control-remapping natives of the controller screens: the connected devices with their
// names, the buttons or keys each of the eight actions has on a device, and the remapping of
// an action to the next key or button the user presses.
#pragma once

class GuiResultHandle;

// "deviceCount" and "deviceNames" elements; notes for each listed slot whether its controller
// model is a known one (not the default model 3), which makes it selectable.
void GuiBuildDeviceList(GuiResultHandle& result);
// Counts the connected device slots 0-7, keeps the count as the device list's and returns it.
int GUI_countDevices();
// The next (previous) selectable device of the list after (before) the index, wrapping round; the
// index reached after eight steps when none is selectable. An index outside the list (or an
// empty list) is answered unchanged.
int GuiGetNextDeviceIndex(int index);
int GuiGetPrevDeviceIndex(int index);
// Restores the device's default layout: the keyboard's default key map (the saved keyboard map
// no longer in force), or the controller model's layout from the layout files.
void GuiRestoreControlmap(int device);
// Writes the mapping block to "user\mappings.dat" under the user's folder; a failed write is
// reported on the alert channel.
void GuiSaveControllerSettings();
// Whether slot's controller was recognised by the last device list (false outside 0-7).
bool GuiDeviceSlotKnownModel(int slot);
// "mapping" elements 0-7: a keyboard's key names ("$1025" for none), a controller's button
// numbers as text 850 ("$1025" for none).
void GuiBuildMappingForController(GuiResultHandle& result, int device);
// Assigns the key or button pressed now to the action; true when an assignment was made (the
// screen calls again until then).
bool GuiRemap(int device, int action);
// The text id of a keyboard scan code's displayed name, 0 when the table has none.
int GuiKeyNameText(int scanCode);
// Whether the keyboard key query returns the user's assignments (set while a remap waits).
bool GuiRemapFlag();
void GuiControlRemapReset();
