#include "frontend/gui_host.h"

#include "gamedb/team_sheet.h"

// Least bodies until the UI host is built: there are no menus yet.
namespace GUI {
void mountArchives() {}
void unmountArchives() {}
void init(int) {}
void shutdown() {}
void update(int) {}
void render(int) {}
void setHomeStadium() {}
void chooseMatchKits() {}
void registerInMatchMenuListeners() {}
void applyVideoSetting() {}
} // namespace GUI

// The final match set-up from the settings: the menus' choices (or a soak run's teams) become the
// two team sheets.
void GuiInitializeDodaz() {
    TEAMSHEET_chooseSoakTeams();
    TEAMSHEET_setupFromSettings();
}
void OptionsStore::BindOptionCallbacks() {}
void OptionsStore::SaveDefaults() {}
