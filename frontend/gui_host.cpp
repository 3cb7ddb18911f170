#include "frontend/gui_host.h"

#include "frontend/gui_video.h"

#include "audio/audio.h"
#include "gamedb/team_sheet.h"
#include "match/event_bus.h"
#include "scene/transitions/video_playback.h"
#include "system/settings_database.h"

#include <cstring>

namespace gui_host_detail {
// The in-match menu that a pause (event 184) asks for, waiting for the next UI frame.
bool gMenuAsked = false;
unsigned char gMenuPayload[20];
// Set while the front end's menus are up (the host started for them, not for a loading screen).
bool gFrontEndMenus = false;

void onMenuOpened(int, const void* payload) {
    gMenuAsked = true;
    std::memset(gMenuPayload, 0, sizeof gMenuPayload);
    if (payload) std::memcpy(gMenuPayload, payload, sizeof gMenuPayload);
}
} // namespace gui_host_detail

// Least bodies until the UI host is built: there are no menus yet.
namespace GUI {
void mountArchives() {}
void unmountArchives() {}
void init(int loadingScreen) {
    gui_host_detail::gFrontEndMenus = loadingScreen == 0;
}
void shutdown() {
    gui_host_detail::gFrontEndMenus = false;
}
// There is no in-match menu to choose from yet: the one a pause asks for closes on the next
// frame as if play had been chosen (event 185 with the pause's reason), so that a half-time
// or full-time pause leads on to the restart.
void update(int) {
    using namespace gui_host_detail;
    // The main menu opens with the intro movie on its first frame of the run.
    if (gFrontEndMenus) playIntroOnce();
    if (!gMenuAsked) return;
    gMenuAsked = false;
    MatchEventBus::Fire(MatchEventBus::EV_MENU_CLOSED, gMenuPayload, sizeof gMenuPayload);
}
void render(int) {}
void setHomeStadium() {}
void chooseMatchKits() {}
void registerInMatchMenuListeners() {
    gui_host_detail::gMenuAsked = false;
    MatchEventBus::Subscribe(MatchEventBus::EV_MENU_OPENED, 20, &gui_host_detail::onMenuOpened);
}
// The caller has found "VIDEO" on: full-screen movies are scaled to the screen.
void applyVideoSetting() {
    SGSM_setVideoFit(1);
}
} // namespace GUI

// The final match set-up from the settings: the menus' choices (or a soak run's teams) become the
// two team sheets.
void GuiInitializeDodaz() {
    TEAMSHEET_chooseSoakTeams();
    TEAMSHEET_setupFromSettings();
}
