#include "scene/render_system.h"

#include "gfx/core/cage.h"
#include "gfx/device/display.h"
#include "gfx/object/dynamic_loader.h"
#include "gfx/text/font_driver.h"
#include "scene/core/loading_animation.h"
#include "system/asynch_loader.h"

#include <cstring>
#include "platform/error.h"
#include "scene/core/match_render.h"
#include "scene/core/rm_config.h"
#include "scene/sgr/sgr.h"
#include "scene/system/pres_fonts.h"
#include "scene/system/pass_times.h"
#include "scene/transitions/screen_grab.h"
#include "scene/transitions/transitions.h"
#include "scene/transitions/video_playback.h"
#include "scene/hud/hud.h"
#include "scene/people/player_render.h"
#include "scene/world/match_setup.h"
#include "scene/world/person_appearance.h"
#include "scene/world/world_view.h"
#include "scene/world/world_update.h"
#include "system/settings_database.h"

namespace render_system_detail {

constexpr const char* kRenderMethods = "qvglrm.o";
QVGL::DynamicLoader* gRenderMethods = nullptr;
void* gRenderMethodImage = nullptr;

// The render methods models are drawn with ("qvglrm.o" of the render-method archive), linked in
// place in the pointer cage. Requested ahead of the match scene, so that they are linked before
// its models build; without them every model would fail to build, which is reported.
void renderMethodsLoaded(void* data, int size, int, void*) {
    if (data && size > 0 && !gRenderMethods) {
        gRenderMethodImage = CAGE_alloc(size_t(size));
        gRenderMethods = gRenderMethodImage ? QVGL::DynamicLoader::Create() : nullptr;
        if (gRenderMethods) std::memcpy(gRenderMethodImage, data, size_t(size));
        if (gRenderMethods && !gRenderMethods->Load(gRenderMethodImage, uint32_t(size), nullptr)) {
            QVGL::DynamicLoader::Destroy(gRenderMethods);
            gRenderMethods = nullptr;
        }
        if (!gRenderMethods) {
            CAGE_free(gRenderMethodImage);
            gRenderMethodImage = nullptr;
        }
    }
    if (data) System::AsynchLoader::Release(data);
    if (!gRenderMethods)
        PRINT_printf("GFX - the render methods %s cannot be loaded: no model can be drawn\n",
                     kRenderMethods);
}

void loadRenderMethods() {
    if (gRenderMethods) return;
    // Another owner (a tool, a test) may have linked them: a second copy would define every
    // method twice.
    if (QVGL::DynamicLoader::FindDefined("ModelTexture")) return;
    if (!System::AsynchLoader::RequestLoad("QVGL::RenderMethods", kRenderMethods, 5, 0,
                                           &renderMethodsLoaded, nullptr, 0))
        renderMethodsLoaded(nullptr, 0, 0, nullptr);
}

void freeRenderMethods() {
    if (gRenderMethods) QVGL::DynamicLoader::Destroy(gRenderMethods);
    if (gRenderMethodImage) CAGE_free(gRenderMethodImage);
    gRenderMethods = nullptr;
    gRenderMethodImage = nullptr;
}

} // namespace render_system_detail

void RM_initConfig() {
    RMCONFIG_init();
}
void RM_shutdown() {
    RM_closeDisplay();
}
void RM_startMatchPlayers() {
    MATCHSETUP_startMatchPlayers(&HUD_refreshNameLabel);
    // Every player's model shows his record's kit state again.
    for (int i = 0; i < 2 * 11; ++i)
        RMPLAYER_applyKitTextures(&gWVWorld.player[i], i);
}
void RM_setFramePending(int) {}
void RM_buildMatchFrame() {
    RMCONFIG_applyQualityOption(true);
    MATCHSETUP_updateWorld();
}

// The match scene is made for a display: a run that opens none (headless) draws nothing and
// loads none of the scene's files.
void RM_matchInit() {
    RMCONFIG_applyQualityOption(false);
    if (!SGR_isInitialised()) return;
    // A match is drawn from the display's own device states, whatever the menus drew before it
    // (a movie, the player viewer): started from the menus or not, one match draws one picture.
    if (QVGL::PCDisplay* display = SGR_getDisplay()) display->RestoreStates();
    // Read once the data files are all in place (the display opens before they are).
    render_system_detail::loadRenderMethods();
    RM_initMatch();
}
void RM_requestRenderMethods() {
    render_system_detail::loadRenderMethods();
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

// The game flow's presentation-font calls are the font slots' own: without them the built-in
// font was never made, and every text drawn with a font slot (the HUD's clock digits and score
// dash among them) came out blank.
void PRESFONT_clearSlots() {
    PRES_clearFontUse();
}
void PRESFONT_load(int slot, const char* path) {
    PRES_setFont(path, slot);
}
void PRESFONT_select(int slot) {
    PRES_selectFont(slot);
}
void PRESFONT_releaseUnused() {
    PRES_unloadUnusedFonts();
}
void PRESFONT_releaseAll() {
    PRES_unloadAllFonts();
}
void PRESFONT_shutdown() {
    PRES_shutdownFonts();
}

// Scene rendering's start: its texts are drawn by the graphics library's font driver.
void RM_globalInit() {
    QVGL::Font::Install();
    // Movies play without a display too (a headless front end decodes its intro unseen).
    SGSM_initVideoHooks();
    RM_openDisplay();
}

bool RM_openDisplay() {
    if (SGR_isInitialised()) return true;
    if (!SGSM_getWindow()) return false;
    if (!SGR_init()) {
        PRINT_printf("GFX - no graphics device\n");
        return false;
    }
    RM_resetSafeFrame();
    RMTransitions_init();
    SGSM_initVideoHooks();
    LoadingAnimation_load();
    PRINT_channel(PRINT_CHANNEL_PROGRESS, "GFX - display open: %dx%d\n", int(SGR_getScreenWidth()),
                  int(SGR_getScreenHeight()));
    // Timing the match frames is for measuring the renderer: off unless asked for.
    const int passTimes = SettingsDatabase::Instance().GetInt("RENDER_PASS_TIMES");
    if (!RMPASSTIME_setMode(passTimes)) {
        RMPASSTIME_setMode(RMPASSTIME_OFF);
        PRINT_printf("GFX - RENDER_PASS_TIMES %d is not 0, 1 (whole frames) or 2 (settled at "
                     "every pass): the frames are not timed\n",
                     passTimes);
    }
    return true;
}

void RM_closeDisplay() {
    if (!SGR_isInitialised()) return;
    PRINT_channel(
        PRINT_CHANNEL_PROGRESS,
        "GFX - display closed: %u frames presented in %.2f s (%.2f s of processor time, %.2f s "
        "in the game's thread)\n",
        SGR_getFramesPresented(), SGR_getPresentSpanSeconds(), SGR_getPresentSpanProcessorSeconds(),
        SGR_getPresentSpanThreadSeconds());
    if (RMPASSTIME_mode() != RMPASSTIME_OFF) {
        PRINT_channel(PRINT_CHANNEL_PROGRESS, "%s", RMPASSTIME_report().c_str());
        RMPASSTIME_setMode(RMPASSTIME_OFF);
    }
    LoadingAnimation_free();
    render_system_detail::freeRenderMethods();
    SGSM_releaseScreenGrab();
    SGR_shutdown();
}
void PRESFONT_init() {
    PRES_initFonts();
}

void MATCHSETUP_loadKitColours() {
    MATCHSETUP_buildColourTable();
}
