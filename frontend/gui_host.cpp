#include "frontend/gui_host.h"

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

void GuiInitializeDodaz() {}
void OptionsStore::BindOptionCallbacks() {}
void OptionsStore::SaveDefaults() {}
