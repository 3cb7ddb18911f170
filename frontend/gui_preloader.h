// The front end's loading indicator: shown while long work (the 3-D viewer's loading, the radio
// station's archive walk) runs on the main thread, each call to GuiUpdatePreloader drawing one
// frame of it so that its animation keeps moving.
#pragma once

// 1 shows the indicator and the loading logo, anything else hides them.
void GuiShowPreloader(int show);
// One frame of the indicator while it is shown; nothing otherwise.
void GuiUpdatePreloader();

bool GUIPRELOADER_shown();
// Frames drawn since the indicator was last shown.
int GUIPRELOADER_frames();
// What draws one frame of the indicator screen: the UI host's stand-alone frame.
void GUIPRELOADER_setFrameDrawer(void (*draw)());
// Hidden, no frames, no drawer (tests).
void GUIPRELOADER_reset();
