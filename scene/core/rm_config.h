// The render configuration: which render-quality settings file is active, and who must be told
// when it changes. The base file "data\cmn\cfg_def.ini" is always loaded first, so a key that only
// the base sets returns to its base value whenever another configuration is chosen.
#pragma once

enum RMConfigIndex : int {
    RMCONFIG_DEF = 0,
    RMCONFIG_PS2 = 1,
    RMCONFIG_XBOX = 2,
    RMCONFIG_NGC = 3,
    RMCONFIG_PC_L = 4,
    RMCONFIG_PC_M = 5,
    RMCONFIG_PC_H = 6,
    RMCONFIG_NONE = 7,
    RMCONFIG_COUNT = 7,
};

constexpr int kRMConfigRefreshMax = 32;

using RMConfigRefresh = void (*)();

// Start-up: the registry emptied, then the base and the high-quality file; PC_H active.
void RMCONFIG_init();
int RMCONFIG_getActive();
// Loads the base file, then the file of row index, makes index active and calls every registered
// refresh callback in registration order. False (nothing changed) for an index outside 0..6.
// A configuration file that is not there is reported; the files that are there still load.
bool RMCONFIG_setActive(int index);
// Appends fn unless it is there already. With 32 registered nothing more is taken: false, and
// the refused registration is reported (its effect would otherwise never follow a change).
bool RMCONFIG_registerRefresh(RMConfigRefresh fn);
void RMCONFIG_clearRefresh();
int RMCONFIG_getRefreshCount();
// The row's name ("DEF" ... "PC_H") and file, or null outside 0..6.
const char* RMCONFIG_getName(int index);
const char* RMCONFIG_getFile(int index);
// The configuration the quality option asks for: 4, 5, 6 for 0, 1, 2; any other value 6.
int RMCONFIG_indexForQuality(int quality);
// The quality option "OPTIONS/QUALITY" applied: always (front-end and match enter, an options
// update) or, with onlyWhenChanged, only when a value 0..2 names another configuration than the
// active one (the check before every match frame). After a change, player shadows are switched
// off again when the driver forbids them. True when a configuration was loaded.
bool RMCONFIG_applyQualityOption(bool onlyWhenChanged);
