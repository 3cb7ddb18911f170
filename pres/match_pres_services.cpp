#include "pres/match_pres_services.h"

#include "system/settings_database.h"

// Least bodies until cameras, scripted sequences and the presentation are built: no camera
// manager, no sequence, no script.
void CAMERA_update(float) {}
bool CAMERA_onEvent(int, int) {
    return false;
}
int CAMERA_getLastEvent() {
    return 0;
}
bool CAMERA_setScheme(int) {
    return false;
}

void NIS_update() {}
bool NIS_isRunning() {
    return false;
}
bool NIS_isOnScreen() {
    return false;
}
bool NIS_isMatchSceneShown() {
    return true;
}

void PRES_tick() {}

int PRES_getCurrentScript() {
    return 0;
}

void PRES_resetCrowd() {
    SettingsDatabase::Instance().SetFloat("CROWD_ATTENDANCE_PERCENT", 100.0f);
}
