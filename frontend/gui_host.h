// The UI host as the game flow sees it: archives, start and stop, per-frame update and render.
#pragma once
#include "frontend/natives/options_natives.h"

namespace GUI {
void mountArchives();
void unmountArchives();
void init(int mode);
void shutdown();
void update(int value);
void render(int value);
// The home-and-away tie's services of the game flow (with the kit decision in kit_natives):
// "STADIUM" becomes the home team's ground and the weather the dry one; the two sides' kits are
// chosen again for the teams now named.
void setHomeStadium();
void chooseMatchKits();
void registerInMatchMenuListeners();
void applyVideoSetting();
// The host's frame calls on the flow's stand-ins: the front end's menus started (or stopped), and
// once per update the intro and the in-match menu.
void frontEndMenusStarted(bool on);
void inMatchMenuFrame();
} // namespace GUI

void GuiInitializeDodaz();
