#include "frontend/host/gui_host_frame.h"

#include "frontend/gui_host.h"
#include "frontend/gui_input_driver.h"
#include "frontend/gui_mouse.h"
#include "frontend/gui_video.h"
#include "frontend/host/gui_host_resources.h"
#include "frontend/match_ui_services.h"
#include "frontend/natives/in_match_menu_natives.h"
#include "gfx/device/viewport.h"
#include "net/comm.h"
#include "platform/cpu.h"
#include "platform/error.h"
#include "scene/core/loading_animation.h"
#include "scene/render_system.h"
#include "scene/sgr/sgr.h"
#include "system/asynch_loader.h"
#include "system/input_system.h"
#include "system/settings_database.h"
#include "ui/host/vex_host_draw.h"
#include "ui/host/vex_host_layer.h"
#include "ui/runtime/vex_api.h"
#include "ui/runtime/vex_movie_registry.h"
#include "ui/runtime/vex_random.h"
#include "ui/runtime/vex_runtime.h"

#include <cstdio>
#include <string>

namespace gui_host_frame_detail {
struct FrameState {
    bool running = false;
    bool inMatch = false;
    bool mouseEnabled = false;
    uint32_t menuSample = 0; // the input sample the in-match menu last took
    bool showMouseOnClient = false;
    bool highlightsPlaying = false;
    int updateTime = 16;
    int lastStep = 0;
    float stageOffsetX = 0, stageOffsetY = 0;
    float testWidth = 0, testHeight = 0;
    bool saidNoFonts = false;
    int ownFramesPresented = 0;
};
FrameState gFrame;

SettingsDatabase& gfSettings() {
    return SettingsDatabase::Instance();
}

void gfScreenSize(float* width, float* height) {
    if (gFrame.testWidth > 0) {
        *width = gFrame.testWidth;
        *height = gFrame.testHeight;
        return;
    }
    *width = SGR_isInitialised() ? SGR_getScreenWidth() : 640.0f;
    *height = SGR_isInitialised() ? SGR_getScreenHeight() : 480.0f;
    if (!(*width > 0) || !(*height > 0)) {
        *width = 640.0f;
        *height = 480.0f;
    }
}

void gfShowCursor(bool show) {
    if (GUI_videoHooks().showCursor) GUI_videoHooks().showCursor(show);
}
bool gfCursorShown() {
    return GUI_videoHooks().cursorShown && GUI_videoHooks().cursorShown();
}

// The random-input tester ("VEX_GREMLINS"): after a pause, one random pointer move or key event
// each update, and every new screen id it meets appended to "gremlinsOutput.txt".
struct Gremlins {
    int delay = 90;
    char lastScreenId[64] = {};
};
Gremlins gGremlins;

std::string gfWithoutNewline(const char* text) {
    std::string s = text;
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

int gfGremlinKey(bool singleScreen) {
    int key = singleScreen ? 306 + int(VEX_random() % 12) : 300 + int(VEX_random() % 22);
    if (key == 304) return VEX_random() % 10 < 8 ? 302 : 304;
    if (key >= 306 && key <= 308) return 14;
    if (key >= 309 && key <= 311) return 15;
    if (key >= 312 && key <= 314) return 1;
    if (key >= 315 && key <= 317) return 2;
    return key;
}

void gfRunGremlins() {
    if (gGremlins.delay > 0) {
        --gGremlins.delay;
        return;
    }
    char id[64] = "";
    VEX_callScriptFunction("gSM.getCurrentScreenID", id, sizeof id, nullptr, 0);
    const bool changed = gfWithoutNewline(id) != gfWithoutNewline(gGremlins.lastScreenId);
    std::snprintf(gGremlins.lastScreenId, sizeof gGremlins.lastScreenId, "%s", id);
    if (changed) {
        if (std::FILE* file = std::fopen("gremlinsOutput.txt", "ab")) {
            std::fprintf(file, "%s\n", id);
            std::fclose(file);
        }
    }
    const uint32_t r = VEX_random();
    if (r & 1) {
        int width = 0, height = 0;
        VEX_getStageSize(&width, &height);
        const uint32_t a = VEX_random(), b = VEX_random();
        if (width > 0 && height > 0)
            GUI_inputSink().move(int(a % uint32_t(width)), int(b % uint32_t(height)));
        else
            GUI_inputSink().move(int(a), int(b));
        return;
    }
    const int c0 = int(VEX_random() % 10);
    const int key = gfGremlinKey(gfSettings().GetIntDefault("SINGLE_SCREEN_GREMLINS", 0) != 0);
    static constexpr int kControllers[3] = {100, 101, 102};
    const uint32_t pick = VEX_random() % 4;
    const int controller = pick < 3 ? kControllers[pick] : c0;
    GUI_inputSink().key(key, int(VEX_random() % 2), controller);
}

// The runtime's start-up record: the defaults with the host's larger queues and stacks.
VexRuntimeRecord gfRuntimeRecord() {
    VexRuntimeRecord record;
    VexRuntime_defaultRecord(&record);
    record.words[3] = 384;
    record.words[6] = 500;
    record.words[8] = 512;
    for (int i = 9; i <= 12; ++i)
        record.words[i] = 64;
    record.words[13] = 16384;
    return record;
}
} // namespace gui_host_frame_detail

using gui_host_frame_detail::gFrame;

namespace GUI {

StagePlacement stagePlacement(int widescreen, float screenWidth, float screenHeight) {
    const GuiStageGeometry stage = GuiStageGeometryFor(widescreen);
    return {stage.width,
            stage.height,
            screenWidth / float(stage.width),
            screenHeight / float(stage.height),
            stage.offsetX,
            stage.offsetY};
}

void init(int inMatch) {
    using namespace gui_host_frame_detail;
    if (gFrame.running) shutdown();
    SettingsDatabase& db = gfSettings();
    VEX_seedRandom(uint32_t(SYS_perfcounter()));
    gFrame.inMatch = inMatch != 0;
    gFrame.mouseEnabled = false;
    gFrame.showMouseOnClient = false;
    gFrame.highlightsPlaying = db.GetIntDefault("PLAYING_SAVED_HIGHLIGHTS", 0) == 1;
    frontEndMenusStarted(!gFrame.inMatch);
    if (!initSmallObjAllocator(gFrame.inMatch)) {
        PRINT_channel(PRINT_CHANNEL_ALERT, "GUI - no memory for the UI's small objects: no UI\n");
        return;
    }
    installUserFunctions();
    // The screens' shapes are models drawn with the render methods: linked before the first
    // screen loads its models (a match asks for them only as it starts; the loader serves the
    // front end's requests when asked to, as the player viewer does).
    if (!gFrame.inMatch && SGR_isInitialised()) {
        RM_requestRenderMethods();
        System::AsynchLoader::LoadAll(nullptr, 1);
    }
    const char* feDir = db.GetStringDefault("FE_DIR", "data/gui/");
    // The one line the start-up says on the console: a note for developers, among theirs
    // (PRINT_CHANNEL=general), not on a player's standard output.
    PRINT_channel(PRINT_CHANNEL_GENERAL, "Str %s\n", feDir);
    VexFontTable fonts;
    fontTable(&fonts);
    if (fonts.count == 0 && !gFrame.saidNoFonts && !fontsLeftOut()) {
        PRINT_channel(PRINT_CHANNEL_ALERT, "GUI - no UI font is registered: texts are not drawn\n");
        gFrame.saidNoFonts = true;
    }
    VexHostLayerConfig config;
    config.hostRecords = 128;
    config.textSlots = 256;
    config.deferredBuffers = 96;
    QVGL::ViewPort* viewport = SGR_isInitialised() ? SGR_getViewport(0) : nullptr;
    if (!StartHostLayer(viewport, nullptr, feDir, &fonts, config)) {
        PRINT_channel(PRINT_CHANNEL_ALERT, "GUI - the UI's host layer did not start: no UI\n");
        shutdownSmallObjAllocator();
        return;
    }
    VexHostLayer_setMemTypes(getMovieLoadMemType(), getMovieBufferMemType());
    mountExtraArchives(gFrame.inMatch);
    const VexRuntimeRecord record = gui_host_frame_detail::gfRuntimeRecord();
    if (!VexRuntimeInit(&record)) {
        PRINT_channel(PRINT_CHANNEL_ALERT, "GUI - the UI runtime did not start: no UI\n");
        StopHostLayer();
        shutdownSmallObjAllocator();
        return;
    }
    VEX_setSkipMaskClear(gFrame.inMatch);
    // The UI's timing lines share the game's log with everything else it prints.
    VEX_setPrintHook([](const char* line) { PRINT_printf("%s", line); });
    gFrame.running = true;
    gfShowCursor(true);
}

void update(int time) {
    using namespace gui_host_frame_detail;
    SettingsDatabase& db = gfSettings();
    if (gFrame.running) {
        if (gFrame.mouseEnabled) {
            const bool otherMachine =
                INPUTSYS_command(INPUTCMD_GET_UI_MACHINE) != GUI_inputSource().localMachine();
            const bool hide =
                otherMachine && db.GetIntDefault("ONLINE_SHOW_MOUSE_ON_CLIENT", 0) == 0;
            if (hide && gfCursorShown()) gfShowCursor(false);
            if (!hide && !gfCursorShown()) gfShowCursor(true);
        }
        const bool gremlins = db.GetIntDefault("VEX_GREMLINS", 0) != 0;
        // In a match the loop's tick lowers the ready flag before the UI updates, and while the
        // menu holds the match no command is sampled, so no frame would be fetched for the menu:
        // while the in-match menu is open (offline), the UI fetches the tick's sampled frame
        // itself. A step that samples its commands afterwards finds the same frame fetched.
        // Each sample once: the UI updates more often than the loop samples, and a sample
        // fetched again gave its key to the menu twice (one press moved the focus two rows).
        bool ready = INPUTSYS_command(INPUTCMD_READY) != 0;
        if (!ready && gFrame.inMatch && GUI::isInMatchMenuOpen() && !COMM_isNetworkGame() &&
            INPUTSYS_sampleCount() != gFrame.menuSample)
            ready = INPUTSYS_command(INPUTCMD_FETCH) != 0;
        if (ready) gFrame.menuSample = INPUTSYS_sampleCount();
        if (ready && GuiInputPump() > 0 && gremlins) gremlinsHeardInput();
        INPUTSYS_command(INPUTCMD_SET_DONE, 0);
        if (gremlins) gfRunGremlins();
        if (db.GetIntDefault("LAGGY_ASYNC_LOAD", 0) == 1) tickDelayedOpens();
        PollMovieLoads();
        UpdateTimer();
        gFrame.lastStep = time == -1 ? gFrame.updateTime : time;
        // Screens asked for attach even while level 0 runs nothing yet.
        VexMovieRegistry::Update();
        VexRuntimeAdvance(float(gFrame.lastStep));
    }
    inMatchMenuFrame();
}

void render(int ownFrame) {
    using namespace gui_host_frame_detail;
    if (!gFrame.running) return;
    const bool display = SGR_isInitialised() != 0;
    if (ownFrame && display) {
        SGR_beginFrame(1);
        SGR_set2DMode(1);
    }
    float width = 0, height = 0;
    gfScreenSize(&width, &height);
    const StagePlacement stage =
        stagePlacement(gfSettings().GetIntDefault("OPTIONS/WIDESCREEN", 0), width, height);
    gFrame.stageOffsetX = stage.offsetX;
    gFrame.stageOffsetY = stage.offsetY;
    VexHostDraw_setStageTransform(stage.scaleX, stage.scaleY, stage.offsetX, stage.offsetY);
    VexHostDraw_setScreenSize(width, height);
    if (display && (ownFrame || gFrame.mouseEnabled || gFrame.highlightsPlaying)) SGR_clearDepth();
    // Drawn on whatever device there is (none headless: the draw host then draws nothing).
    VEX_render();
    // The loading logo, while it is on or its time has not run out.
    if (display) LoadingAnimation_draw();
    if (ownFrame && display) {
        SGR_endFrame();
        ++gFrame.ownFramesPresented;
    }
    FlushDeferredTextures();
}

void updateAndRender(int time) {
    const bool display = SGR_isInitialised() != 0;
    if (display) SGR_beginFrame(1);
    update(time);
    render(0);
    if (display) {
        SGR_endFrame();
        ++gFrame.ownFramesPresented;
    }
}

int takeOwnFramesPresented() {
    const int frames = gFrame.ownFramesPresented;
    gFrame.ownFramesPresented = 0;
    return frames;
}

void shutdown() {
    using namespace gui_host_frame_detail;
    freeFeCache();
    gFrame.mouseEnabled = false;
    gFrame.showMouseOnClient = false;
    gFrame.highlightsPlaying = false;
    frontEndMenusStarted(false);
    if (!gFrame.running) return;
    gFrame.running = false;
    VexRuntimeShutdown();
    StopHostLayer();
    shutdownSmallObjAllocator();
}

bool loadingScreenPending() {
    if (!gFrame.running || !VexRuntime_isActive()) return false;
    if (lastOpen().fellBack) return false;
    if (VexMovieRegistry::RequestCount() > 0 || VexHostLayer_loadsInFlight() > 0) return true;
    int width = 0, height = 0;
    VEX_getStageSize(&width, &height);
    return width > 0;
}

bool isRunning() {
    return gFrame.running;
}
int lastUpdateStep() {
    return gFrame.lastStep;
}
int flashUpdateTime() {
    return gFrame.updateTime;
}
float stageOffsetX() {
    return gFrame.stageOffsetX;
}
float stageOffsetY() {
    return gFrame.stageOffsetY;
}

void enableMouse(bool on) {
    gFrame.mouseEnabled = on;
    gui_host_frame_detail::gfShowCursor(on);
    VEX_setSkipMaskClear(!on);
}

bool isMouseEnabled() {
    return gFrame.mouseEnabled;
}

void setShowMouseOnClient(bool on) {
    gFrame.showMouseOnClient = on;
    gui_host_frame_detail::gfShowCursor(on);
    gui_host_frame_detail::gfSettings().SetInt("ONLINE_SHOW_MOUSE_ON_CLIENT", on ? 1 : 0);
}

bool showMouseOnClient() {
    return gFrame.showMouseOnClient;
}

void setScreenSizeForTests(float width, float height) {
    gFrame.testWidth = width;
    gFrame.testHeight = height;
}

void resetHostFrame() {
    shutdown();
    gFrame = gui_host_frame_detail::FrameState();
    gui_host_frame_detail::gGremlins = gui_host_frame_detail::Gremlins();
}

void gremlinsHeardInput() {
    gui_host_frame_detail::gGremlins.delay = 90;
}

} // namespace GUI

void GuiSetFlashUpdateTime(int milliseconds) {
    gFrame.updateTime = milliseconds;
}
