#include "scene/render_system.h"

#include "gfx/text/font_driver.h"
#include "platform/error.h"
#include "scene/core/match_render.h"
#include "scene/core/rm_config.h"
#include "scene/sgr/sgr.h"
#include "scene/world/match_setup.h"

void RM_initConfig() {
    RMCONFIG_init();
}
void RM_shutdown() {
    RM_closeDisplay();
}
void RM_startMatchPlayers() {}
void RM_setFramePending(int) {}
void RM_buildMatchFrame() {
    RMCONFIG_applyQualityOption(true);
}

// The match scene is made for a display: a run that opens none (headless) draws nothing and
// loads none of the scene's files.
void RM_matchInit() {
    RMCONFIG_applyQualityOption(false);
    if (SGR_isInitialised()) RM_initMatch();
}
void RM_matchAllLoaded() {
    if (SGR_isInitialised()) RM_allLoaded();
}
void RM_matchShutdown() {
    if (SGR_isInitialised())
        RM_leaveMatch();
    else
        RMCONFIG_clearRefresh();
}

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

void MATCHSETUP_loadKitColours() {
    MATCHSETUP_buildColourTable();
}
