#include "flow/app_shell.h"

#include "flow/debug_trace.h"
#include "flow/game_loop.h"
#include "platform/exit_list.h"
#include "port/os/file_lookup.h"
#include "port/os/process.h"
#include "system/data_paths.h"
#include "system/settings_database.h"

#include <string>

namespace app_shell_detail {
bool gInitialised = false;
bool gHeadless = false;
std::string gUserDirectory;

// Runs from the exit list when the process ends.
void shellExit() { SettingsDatabase::Instance().Shutdown(); }
} // namespace app_shell_detail

using namespace app_shell_detail;

bool APP_hasFocus() { return true; }

bool APP_isHeadless() { return gHeadless; }

void APP_init(int argc, char** argv) {
    SettingsDatabase& db = SettingsDatabase::Instance();
    db.LoadRegistry("Software\\QVWORKS\\Pitchside", nullptr);
    db.LoadArgs(argc, argv, nullptr);
    gUserDirectory.clear();
    DATAPATH_setProgramFolder(port::programFolder().c_str());
    DATAPATH_init();
    DEBUG_trace();
}

void APP_initDisplay(int argc, char** argv) {
    SettingsDatabase& db = SettingsDatabase::Instance();
    db.LoadArgs(argc, argv, nullptr);
    // With no window system, or when asked, the game runs on the headless ports; time then
    // advances by whole frames as fast as the machine allows.
    gHeadless = db.GetInt("HEADLESS", 1) == 1 || !port::displayAvailable();
    LoopClock::SetFrameStepped(gHeadless);
}

void APP_initDevices() {
    SYS_addexit(&shellExit);
    gInitialised = true;
}

bool APP_shutdown() {
    if (!gInitialised) return false;
    SYS_exit();
}

const char* APP_getUserDirectory() {
    if (gUserDirectory.empty()) gUserDirectory = port::documentsFolder() + "/Pitchside/";
    return gUserDirectory.c_str();
}
