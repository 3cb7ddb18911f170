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

namespace GUI {
void frontEndMenusStarted(bool on) {
    gui_host_detail::gFrontEndMenus = on;
}
// There is no in-match menu to choose from yet: the one a pause asks for closes on the next
// frame as if play had been chosen (event 185 with the pause's reason), so that a half-time
// or full-time pause leads on to the restart.
void inMatchMenuFrame() {
    using namespace gui_host_detail;
    // The main menu opens with the intro movie on its first frame of the run.
    if (gFrontEndMenus) playIntroOnce();
    if (!gMenuAsked) return;
    gMenuAsked = false;
    MatchEventBus::Fire(MatchEventBus::EV_MENU_CLOSED, gMenuPayload, sizeof gMenuPayload);
}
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
namespace gui_host_detail {
int optionInt(const char* key) {
    return SettingsDatabase::Instance().GetInt(key);
}
int onCommentaryVolume(const char* key, SettingsValue, int) {
    AUDIO_setCommentaryVolume(optionInt(key));
    return 0;
}
int onGameSfxVolume(const char* key, SettingsValue, int) {
    AUDIO_setSfxVolume(optionInt(key));
    return 0;
}
int onMenuSfxVolume(const char*, SettingsValue, int) {
    return 0;
}
int onSfxMix(const char*, SettingsValue, int) {
    AUDIO_applySfxMix();
    return 0;
}
} // namespace gui_host_detail

// A change to one of the sound options, from the menus, a settings file or the command line,
// is heard at once. (An option that no settings file holds has no key to watch.)
void OptionsStore::BindOptionCallbacks() {
    using namespace gui_host_detail;
    SettingsDatabase& db = SettingsDatabase::Instance();
    db.SetWriteCallback("OPTIONS/COMMENTARYVOLUME", &onCommentaryVolume);
    db.SetWriteCallback("OPTIONS/GAMESFXVOLUME", &onGameSfxVolume);
    db.SetWriteCallback("OPTIONS/MENUSFXVOLUME", &onMenuSfxVolume);
    db.SetWriteCallback("OPTIONS/SFXMIX", &onSfxMix);
}
void OptionsStore::SaveDefaults() {}
