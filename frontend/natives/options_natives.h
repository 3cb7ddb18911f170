// The user's options as one text, and the natives that save, restore and reset them.
//
// The options are the settings keys named "OPTIONS*" (and, for the saved copy, "ACCOMP*" and
// "UNLOCK*"). A text is KEY=VALUE pairs joined by "&"; keys and values are escaped as reply values
// are ("&" is "%26", "=" is "%3D", "%" is "%25", ...), so any value comes back as it went in.
// Two snapshots are kept: the defaults, taken once the option files are read at start-up, and the
// copy saved before network play, so that the user's own options come back afterwards.
#pragma once
#include <string>

struct OptionsStore {
    // Attaches the write callbacks of the options that act at once (the sound volumes and mix, the
    // camera): each key restarts as the int 0, so the values of the settings files read later
    // pass through its callback.
    static void BindOptionCallbacks();
    static bool CallbacksBound();
    // The options text. In season mode the season's difficulty and half length stand in it as the
    // values kept when the season began; building the text writes no setting.
    static const std::string& BuildText(bool excludeVideoKeys, bool allFamilies);
    // The "OPTIONS*" keys without the two video keys, kept as the defaults.
    static void SaveDefaults();
    // All three families and "GUI/NEW_ACCOMP" and "LIGHTING", kept as the saved copy.
    static void Save();
    // Applies the saved copy (nothing when none was saved).
    static void Restore();
    // Applies the defaults, then "OPTIONS/RESOLUTION" from "OPTIONS/DEFAULTRESOLUTION" when set.
    static void ResetToDefaults();
    // Applies an options text: existing string, int and float keys take the value in their own
    // type; a new key is an int when its value starts with a digit (or "-" and a digit), else a
    // string. Function and pointer keys are left as they are.
    static void ApplyText(const std::string& text);
    // Every int "UNLOCK*" key becomes 0.
    static void ClearUnlocks();
    // The user's own options kept between runs: the "OPTIONS*" keys (without the two video keys)
    // written whole to a file (through a new file renamed over the old one, so a failed write
    // keeps the previous options), and read back at start. Only "OPTIONS/" keys are taken from
    // the file; anything else in it is named in one alert and left out. False with a message
    // when the file cannot be written or read (a missing file reads as no options, true).
    static bool SaveUserFile(const std::string& path, std::string* error);
    static bool LoadUserFile(const std::string& path, std::string* error);
    // "options.txt" in the user's configuration folder; empty when there is none.
    static std::string UserFilePath();
    static const std::string& Defaults();
    static const std::string& Saved();
    // Forgets both snapshots and the bound flag (tests).
    static void ResetForTests();
};

// The natives "GuiSaveOnlineOptions", "GuiRestoreOnlineOptions" and "GuiResetOptionsToDefaults".
void GuiSaveOnlineOptions();
void GuiRestoreOnlineOptions();
void GuiResetOptionsToDefaults();
