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
void update(int) {
    using namespace gui_host_detail;
    // The main menu opens with the intro movie on its first frame of the run.
    if (gFrontEndMenus) playIntroOnce();
    updateInMatchMenu();
}
void render(int) {}
void setHomeStadium() {}
void chooseMatchKits() {}
// The caller has found "VIDEO" on: full-screen movies are scaled to the screen.
void applyVideoSetting() {
    SGSM_setVideoFit(1);
}
} // namespace GUI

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
