#include "scene/render_system.h"

#include "gfx/text/font_driver.h"
#include "platform/error.h"
#include "scene/sgr/sgr.h"

// Least bodies: nothing is drawn until scene rendering is built.
void RM_initConfig() {}
void RM_shutdown() {
    RM_closeDisplay();
}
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
    RM_openDisplay();
}

bool RM_openDisplay() {
    if (SGR_isInitialised()) return true;
    if (!SGSM_getWindow()) return false;
    if (!SGR_init()) {
        PRINT_printf("GFX - no graphics device\n");
        return false;
    }
    PRINT_channel(PRINT_CHANNEL_PROGRESS, "GFX - display open: %dx%d\n", int(SGR_getScreenWidth()),
                  int(SGR_getScreenHeight()));
    return true;
}

void RM_closeDisplay() {
    if (!SGR_isInitialised()) return;
    PRINT_channel(PRINT_CHANNEL_PROGRESS,
                  "GFX - display closed: %u frames presented in %.2f s (%.2f s of processor time)\n",
                  SGR_getFramesPresented(), SGR_getPresentSpanSeconds(),
                  SGR_getPresentSpanProcessorSeconds());
    SGR_shutdown();
}
void PRESFONT_init() {}

void MATCHSETUP_loadKitColours() {}
void MATCHSETUP_initWorldKits() {}
void MATCHSETUP_initWorld() {}
