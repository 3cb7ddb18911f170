#include "scene/render_system.h"

#include "gfx/text/font_driver.h"

// Least bodies: nothing is drawn until scene rendering is built.
void RM_initConfig() {}
void RM_shutdown() {}
void RM_startMatchPlayers() {}
void RM_setFramePending(int) {}
void RM_buildMatchFrame() {}
void RM_matchInit() {}
void RM_matchAllLoaded() {}
void RM_matchShutdown() {}
void RM_showOverlays() {}
void MatchRender(int) {}

void PRESFONT_clearSlots() {}
void PRESFONT_load(int, const char*) {}
void PRESFONT_select(int) {}
void PRESFONT_releaseUnused() {}
void PRESFONT_releaseAll() {}
void PRESFONT_shutdown() {}

// Scene rendering's start: its texts are drawn by the graphics library's font driver.
void RM_globalInit() {
    QVGL::Font::Install();
}
void PRESFONT_init() {}

void MATCHSETUP_loadKitColours() {}
void MATCHSETUP_initWorldKits() {}
void MATCHSETUP_initWorld() {}
