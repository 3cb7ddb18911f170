/*
 * Loads render-quality settings files into the shared settings database and runs the registered
 * callbacks after each change. Start-up and a later choice take the same path: the base file, the
 * chosen file over it, the new active index, then the callbacks, which therefore read finished
 * values. One state in this namespace holds the active index and the callback list. Start-up also
 * empties that list, so callbacks have to be registered after RMCONFIG_init.
 */
#include "scene/core/rm_config.h"

#include "platform/error.h"
#include "scene/sgr/sgr.h"
#include "system/data_paths.h"
#include "system/settings_database.h"

namespace rm_config_detail {

struct RmConfigRow {
    const char* name;
    const char* file;
};

// The rows stand in the order of RMConfigIndex, whose values index this table directly.
// RMCONFIG_NONE equals the row count, so it has no row and the range checks refuse it.
constexpr RmConfigRow kRmConfigRows[RMCONFIG_COUNT] = {
    {"DEF", "data\\cmn\\cfg_def.ini"},   {"PS2", "data\\cmn\\cfg_ps2.ini"},
    {"XBOX", "data\\cmn\\cfg_xbox.ini"}, {"NGC", "data\\cmn\\cfg_ngc.ini"},
    {"PC_L", "data\\cmn\\cfg_pc_l.ini"}, {"PC_M", "data\\cmn\\cfg_pc_m.ini"},
    {"PC_H", "data\\cmn\\cfg_pc_h.ini"},
};

struct RMConfigState {
    int active;
    RMConfigRefresh refresh[kRMConfigRefreshMax];
    int refreshCount;
};

RMConfigState gRmConfig = {RMCONFIG_NONE, {}, 0};

void rmConfigLoadFile(const char* path) {
    if (!DATAFILE_exists(path)) {
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "RMCONFIG - the render configuration %s is missing: its settings keep "
                      "their earlier values.\n",
                      path);
        return;
    }
    SettingsDatabase::Instance().LoadFile(path, nullptr);
}

void rmConfigCallRefresh() {
    // A callback may register another: the count is read afresh each round.
    for (int i = 0; i < gRmConfig.refreshCount; ++i)
        gRmConfig.refresh[i]();
}

} // namespace rm_config_detail

using namespace rm_config_detail;

void RMCONFIG_init() {
    gRmConfig = RMConfigState{};
    // Value initialisation leaves active at 0, which is RMCONFIG_DEF, so it is set to none until
    // both files are loaded.
    gRmConfig.active = RMCONFIG_NONE;
    rmConfigLoadFile(kRmConfigRows[RMCONFIG_DEF].file);
    rmConfigLoadFile(kRmConfigRows[RMCONFIG_PC_H].file);
    gRmConfig.active = RMCONFIG_PC_H;
    rmConfigCallRefresh();
}

int RMCONFIG_getActive() {
    return gRmConfig.active;
}

bool RMCONFIG_setActive(int index) {
    if (index < 0 || index >= RMCONFIG_COUNT) {
        PRINT_channel(PRINT_CHANNEL_ALERT, "RMCONFIG - no render configuration %d\n", index);
        return false;
    }
    rmConfigLoadFile(kRmConfigRows[RMCONFIG_DEF].file);
    // The base is already loaded at this point, so choosing it does not read the same file twice.
    if (index != RMCONFIG_DEF) rmConfigLoadFile(kRmConfigRows[index].file);
    // Set before the callbacks run, so that one asking RMCONFIG_getActive gets the new index.
    gRmConfig.active = index;
    rmConfigCallRefresh();
    return true;
}

bool RMCONFIG_registerRefresh(RMConfigRefresh fn) {
    if (!fn) return false;
    // A function already held counts as success, so registering it again is harmless and it is
    // still called once a change.
    for (int i = 0; i < gRmConfig.refreshCount; ++i)
        if (gRmConfig.refresh[i] == fn) return true;
    if (gRmConfig.refreshCount >= kRMConfigRefreshMax) {
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "RMCONFIG - the refresh registry is full (%d): a render manager will not "
                      "follow configuration changes.\n",
                      kRMConfigRefreshMax);
        return false;
    }
    gRmConfig.refresh[gRmConfig.refreshCount++] = fn;
    return true;
}

void RMCONFIG_clearRefresh() {
    gRmConfig.refreshCount = 0;
}

int RMCONFIG_getRefreshCount() {
    return gRmConfig.refreshCount;
}

const char* RMCONFIG_getName(int index) {
    return index >= 0 && index < RMCONFIG_COUNT ? kRmConfigRows[index].name : nullptr;
}

const char* RMCONFIG_getFile(int index) {
    return index >= 0 && index < RMCONFIG_COUNT ? kRmConfigRows[index].file : nullptr;
}

int RMCONFIG_indexForQuality(int quality) {
    switch (quality) {
    case 0: return RMCONFIG_PC_L;
    case 1: return RMCONFIG_PC_M;
    default: return RMCONFIG_PC_H;
    }
}

bool RMCONFIG_applyQualityOption(bool onlyWhenChanged) {
    SettingsDatabase& db = SettingsDatabase::Instance();
    // Asked every frame: bound once, looked up by name again only when the settings change.
    static CachedIntSetting qualityOption("OPTIONS/QUALITY");
    const int quality = qualityOption.Get();
    const int index = RMCONFIG_indexForQuality(quality);
    // indexForQuality turns 9 into PC_H, so without the range test a stray value would load PC_H
    // while PC_M is active.
    if (onlyWhenChanged && (quality < 0 || quality > 2 || index == gRmConfig.active)) return false;
    RMCONFIG_setActive(index);
    // Written after the load, because the files just read may have set this key to 1.
    if (!SGR_settings().playerShadowsAllowed) db.SetInt("RMCONFIG_DATA/PLAYERSHADOW_ENABLED", 0);
    return true;
}
