#include "frontend/gui_host.h"

#include "frontend/gui_video.h"
#include "frontend/natives/in_match_menu_natives.h"

#include "audio/audio.h"
#include "gamedb/team_sheet.h"
#include "scene/transitions/video_playback.h"
#include "system/settings_database.h"

#include <cstring>

namespace gui_host_detail {
// Set while the front end's menus are up (the host started for them, not for a loading screen).
bool gFrontEndMenus = false;
} // namespace gui_host_detail

namespace GUI {
void frontEndMenusStarted(bool on) {
    gui_host_detail::gFrontEndMenus = on;
}
// Each host frame: the intro movie on the main menu's first frame, and the in-match menu that
// a pause asked for.
void inMatchMenuFrame() {
    using namespace gui_host_detail;
    // The main menu opens with the intro movie on its first frame of the run.
    if (gFrontEndMenus) playIntroOnce();
    updateInMatchMenu();
}
// The caller has found "VIDEO" on: full-screen movies are scaled to the screen.
void applyVideoSetting() {
    SGSM_setVideoFit(1);
}
} // namespace GUI
