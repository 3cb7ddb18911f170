/*
 * Runs the drawing of a match from setup through each frame to teardown. RM_initMatch binds
 * settings, prepares the systems around the scene and requests the scene file; RM_onSceneLoaded
 * builds the scene from it, RM_allLoaded finishes the setup, MatchRender draws, and RM_leaveMatch
 * releases things in a fixed order. These stages share gRmMatch, where a null scene means that the
 * views are skipped, and gRmHooks, whose entries are optional. Reload and hide requests only set
 * flags, which MatchRender reads when it next gets to them.
 */
#include "scene/core/match_render.h"

#include "gamedb/language_services.h"
#include "match/event_bus.h"
#include "platform/error.h"
#include "scene/core/debug_camera.h"
#include "scene/core/rm_config.h"
#include "scene/hud/hud.h"
#include "scene/people/face_textures.h"
#include "scene/people/player_render.h"
#include "scene/people/shadow_settings.h"
#include "scene/sgr/sgr.h"
#include "scene/sgsm/scene_bind.h"
#include "scene/sgsm/scene_runner.h"
#include "scene/stadium/light_man.h"
#include "scene/stadium/props.h"
#include "scene/stadium/screen_fx.h"
#include "scene/stadium/stadium.h"
#include "scene/system/immediate_batch.h"
#include "scene/system/pass_times.h"
#include "scene/system/pres_fonts.h"
#include "scene/system/rm2d.h"
#include "scene/system/screen_rect.h"
#include "scene/system/sgsm_system.h"
#include "scene/overlay/overlay_layers.h"
#include "scene/rm/flags_sideline.h"
#include "scene/rm/particles_fx.h"
#include "scene/transitions/transitions.h"
#include "scene/world/world_view.h"
#include "system/asynch_loader.h"
#include "system/settings_database.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace match_render_detail {

constexpr float kRmRadiansToDegrees = 57.2958f;
constexpr float kMinNear = 5.0f;
constexpr float kMinNearShallowDepth = 40.0f;
constexpr float kMaxFar = 25000.0f;
constexpr float kPitchNear = 20.0f;
constexpr int kEventPresentationPause = 184;
constexpr int kEventPresentationResume = 185;
constexpr const char* kDefaultScene = "data/BEscene.cs";

RMMatchHooks gRmHooks = {};
RMMatchState gRmMatch = {};
// Set when RM_initMatch gets its request accepted and cleared by RM_leaveMatch; the arrival of the
// scene does not change it.
bool gRmSceneRequested = false;

// These are variables because the RMGLUE setters may replace them; assigning a fresh RmGlueValues
// restores the values written here.
struct RmGlueValues {
    float neg15000 = -15000.0f, c5000 = 5000.0f, c100 = 100.0f, c0_6 = 0.6f;
};
RmGlueValues gRmGlue;

// The stadium switches the render configuration decides, with the world fields they drive.
struct RmStadiumSwitch {
    const char* key;
    int32_t* field;
};

void bindStadiumSwitches() {
    WVWorld& w = gWVWorld;
    // The table lives only for this call, but its pointers lead into the global gWVWorld and so
    // stay valid after it.
    const RmStadiumSwitch switches[] = {
        {"RMCONFIG_DATA/PITCH_DETAIL_RENDER", &w.stadium.nPitchDetailEnable},
        {"RMCONFIG_DATA/SKY_RENDER", &w.stadium.nSkyEnable},
        {"RMCONFIG_DATA/PITCH_SHADOW_RENDER", &w.stadium.nPitchShadowEnable},
        {"RMCONFIG_DATA/TRACK_RENDER", &w.stadium.nTrackEnable},
        {"RMCONFIG_DATA/CROWD_NETS_RENDER", &w.stadium.nCrowdNetsEnable},
        {"RMCONFIG_DATA/CROWD_ANIMATION", &w.crowd.bAnimate},
        {"RMCONFIG_DATA/SIDELINE_ELEMENT_RENDER", &w.stadium.nSLEEnable},
        {"RMCONFIG_DATA/CROWD_RENDER", &w.stadium.nCrowdEnable},
        {"RMPARTICLES_DISABLED", &w.hud.bParticlesDisabled},
    };
    SettingsDatabase& db = SettingsDatabase::Instance();
    for (const RmStadiumSwitch& s : switches)
        db.BindInt(s.key, s.field);
}

void sceneLoadDone(void* data, int size, int, void*) {
    // Adapts the file source's callback to RM_onSceneLoaded, which needs only the data and its
    // size.
    RM_onSceneLoaded(data, size);
}

void setMatchProjection(float nearPlane, float farPlane) {
    SGR_setProjection(gWVWorld.general.camera.lens * kRmRadiansToDegrees, nearPlane, farPlane);
}

// The overlay layers are not there to draw the views: the main view alone, as the layers would
// draw it.
void drawMainView(SGSMScene* scene, float nearPlane, float farPlane) {
    // The projection is set again because scene operations such as RMCAMERAOP_setForPitch may have
    // changed it since the start of MatchRender.
    setMatchProjection(nearPlane, farPlane);
    SGSM_drawPasses(scene);
}

// The HUD's notice box and queued texts: the installed hook, else the HUD itself.
void drawHudFrame() {
    if (gRmHooks.hudDrawFrame)
        gRmHooks.hudDrawFrame();
    else
        RMHUD_drawFrame();
}

void drawBlackFrame() {
    // This closes the frame left open by the previous call. The one begun here stays open in turn,
    // until the next MatchRender or RM_leaveMatch ends it.
    SGR_endFrame();
    SGR_beginFrame(1);
    SCREENRECT_fill(0, 0, int(SGR_getScreenWidth()), int(SGR_getScreenHeight()), 0xFF000000u,
                    nullptr, nullptr);
    drawHudFrame();
}

void drawStillFrame() {
    SGR_endFrame();
    SGR_beginFrame(1);
    SGSM_drawScreenQuad(0xFFFFFFFFu, 1, 0);
    drawHudFrame();
    // The hook runs after the still picture and the HUD have been drawn, on every still frame.
    if (gRmHooks.presentationResume) gRmHooks.presentationResume();
}

// After the players' files are in: every model shows its record's composed face.
void applyFaces() {
    if (SettingsDatabase::Instance().GetInt("USER_DEFINED_PLAYERS_OFF") == 1) return;
    for (int i = 0; i < kWVPersonCount; ++i)
        RMPLAYER_applyFaceTextures(&gWVWorld.player[i], i);
}

// Brings the players' files and textures up to date in a fixed order: query the assets, compose
// the faces, request changed files, wait for them, bind the scene, apply the faces. Binding before
// the wait would work on files that are not in yet. An installed pumpLoads hook takes over the
// waiting; otherwise the asynchronous loader does it.
void reloadPlayers(SGSMScene* scene) {
    if (!scene) return;
    RMPLAYER_queryAssets(scene);
    // A player who came on (or whose face was marked) has his face composed again first.
    for (int i = 0; i < kWVPersonCount; ++i)
        PORTRATEX_reloadOne(gWVWorld.player[i], i);
    if (gRmHooks.pumpLoads) {
        SGSM_updateSceneFiles(scene);
        gRmHooks.pumpLoads();
        SGSM_bindScene(scene);
        applyFaces();
        return;
    }
    using System::AsynchLoader;
    // The match's own pools are gone by now: the reload makes its own and waits for every file.
    const bool ownPools = AsynchLoader::GetState() != AsynchLoader::STATE_READY;
    if (ownPools && !AsynchLoader::CreateRequestPools(500)) {
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "RM - no request pools for the players' files: they keep what they had.\n");
        // Leaving before the file update and the binding keeps the models as they were.
        return;
    }
    SGSM_updateSceneFiles(scene);
    // The load must finish before the pools are released and before the scene is bound.
    AsynchLoader::LoadAll(nullptr, 1);
    if (ownPools) AsynchLoader::ReleaseRequestPools();
    SGSM_bindScene(scene);
    applyFaces();
}

void applyBlueScreen(SGSMScene* scene) {
    // The mask is cleared first so that the three passes named below are the ones switched on
    // again. The other order would wipe them out.
    SGSM_setPassMask(scene, 0);
    for (const char* pass : {"MPre0", "MRend7", "MRend8"})
        RM_enableScenePass(pass, 1);
    gWVWorld.stadium.nSkyEnable = 0;
    gWVWorld.net[0].nLightType = -1;
    gWVWorld.net[1].nLightType = -1;
    SGR_selectViewport(0);
    // The clear colour is pure blue: red 0, green 0, blue 1.
    SGR_setClearColour(0.0f, 0.0f, 1.0f);
}

bool latinHudText() {
    const char* language = LanguageManager::getLanguage();
    // Only "jpn" and "kor" count as not Latin; an unset language counts as Latin.
    return !(language && (std::strcmp(language, "jpn") == 0 || std::strcmp(language, "kor") == 0));
}

} // namespace match_render_detail

using namespace match_render_detail;

void RM_setMatchHooks(const RMMatchHooks* hooks) {
    // The hooks are copied, so the caller's structure need not outlive the call. Null empties
    // every entry, which brings back the built-in drawing where there is one.
    gRmHooks = hooks ? *hooks : RMMatchHooks{};
}

const RMMatchHooks& RM_getMatchHooks() {
    return gRmHooks;
}

const RMMatchState& RM_getMatchState() {
    return gRmMatch;
}

void RM_resetMatchStateForTests() {
    // Installed hooks are kept. A scene is not destroyed here, only its pointer is overwritten, so
    // RM_leaveMatch has to come first when one is loaded.
    gRmMatch = RMMatchState{};
    gRmSceneRequested = false;
    gRmGlue = RmGlueValues{};
}

void RM_computePlanes(float cameraNear, float cameraFar, int depthBits, float* nearPlane,
                      float* farPlane) {
    // Near 2 and far 30000 become 5 and 25000 with 24 depth bits; with 16 bits the near plane
    // becomes 40.
    float n = std::max(cameraNear, kMinNear);
    const float f = std::min(cameraFar, kMaxFar);
    // A shallow depth buffer cannot tell near surfaces apart: the near plane moves out.
    if (depthBits < 24) n = std::max(n, kMinNearShallowDepth);
    if (nearPlane) *nearPlane = n;
    if (farPlane) *farPlane = f;
}

void RM_initMatch() {
    SettingsDatabase& db = SettingsDatabase::Instance();
    gRmMatch.hidden = 0;
    // Both events go to one handler, which tells them apart by their id.
    MatchEventBus::Subscribe(kEventPresentationPause, 0, &RM_onPresentationPause);
    MatchEventBus::Subscribe(kEventPresentationResume, 0, &RM_onPresentationPause);
    if (!SGSM_createTexturePool(1))
        PRINT_channel(PRINT_CHANNEL_ALERT, "RM - no texture pool for the match.\n");
    if (!SCENEBIND_build())
        PRINT_channel(PRINT_CHANNEL_ALERT, "RM - the scene binding table cannot be built.\n");
    const char* userScene =
        db.Exists("USER_DEFINED_SCENE") ? db.GetString("USER_DEFINED_SCENE") : nullptr;
    // An empty setting falls back to the default scene just as a missing one does. A name too long
    // for the buffer is cut but still terminated.
    std::snprintf(gRmMatch.sceneName, sizeof gRmMatch.sceneName, "%s",
                  userScene && *userScene ? userScene : kDefaultScene);
    db.BindInt("BLUESCREEN_MODE", &gRmMatch.blueScreen);
    bindStadiumSwitches();
    // The stadium's environment and lighting files, now that stadium and lighting kind are known.
    RMSCREENFX_loadStadiumConfig();
    RM::LIGHTMAN_instance().Init();
    // The supporters' flags are placed before the percentage saves the placed kinds.
    SLE_load(gWVWorld.stadium.nWhichStadium);
    RMFLAG_setupPercentage();
    RMPARTICLEFX_load(gWVWorld.stadium.nWhichStadium);
    RM2D_init();
    // The HUD shows the clock manager's strings, which follow the world record's clock and score.
    static const HudClockStrings clockStrings = {&RMCLOCK_getHomeScoreText,
                                                 &RMCLOCK_getAwayScoreText, &RMCLOCK_getMinutesText,
                                                 &RMCLOCK_getSecondsText};
    // The structure is static, so its address stays valid after this function returns.
    HUD_setClockStrings(&clockStrings);
    RM_resetSafeFrame();
    OVERLAY_create();
    RMPLAYER_enterMatch();
    SHADOW_beginSceneLoad(gWVWorld.general.nLightingType);
    // The request goes out last because RM_onSceneLoaded depends on what is set up above, such as
    // the binding table behind the SCENEBIND resolvers.
    gRmSceneRequested = SGSM_getFileSource()->request("SGSM::sys", gRmMatch.sceneName, 0,
                                                      &sceneLoadDone, nullptr) != 0;
    if (!gRmSceneRequested)
        PRINT_channel(PRINT_CHANNEL_ALERT, "RM - the match scene %s cannot be requested.\n",
                      gRmMatch.sceneName);
}

void RM_onSceneLoaded(void* data, int size) {
    // A scene file that could not be had comes back empty: the match is drawn without a scene
    // rather than from an image that is not there.
    if (!data || size <= 0) {
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "RM - the match scene %s could not be loaded: the match is drawn without "
                      "it.\n",
                      gRmMatch.sceneName);
        // A buffer that came with a size of zero still has to be given back.
        if (data) SGSM_getFileSource()->release(data);
        return;
    }
    // A scene left from an earlier load is destroyed before its pointer is replaced.
    if (gRmMatch.scene) SGSM_destroyScene(gRmMatch.scene);
    gRmMatch.scene = SGSM_loadScene(data, size_t(size), &SCENEBIND_resolve,
                                    &SCENEBIND_resolveFunction, &SCENEBIND_resolveCallback);
    // The scene keeps its own copy of the image.
    SGSM_getFileSource()->release(data);
    if (!gRmMatch.scene) {
        PRINT_channel(PRINT_CHANNEL_ALERT, "RM - the match scene %s is refused: %s\n",
                      gRmMatch.sceneName, SGSM_lastSceneError());
        return;
    }
    // A scene with nothing in it (a zeroed file reads as one) draws no match.
    if (gRmMatch.scene->nodes.empty()) {
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "RM - the match scene %s is refused: it holds no nodes (it may be damaged); "
                      "the match is drawn without it.\n",
                      gRmMatch.sceneName);
        SGSM_destroyScene(gRmMatch.scene);
        gRmMatch.scene = nullptr;
        return;
    }
    // The players' assets are queried before the files are requested, the same order as in
    // reloadPlayers.
    RMPLAYER_queryAssets(gRmMatch.scene);
    SGSM_requestSceneFiles(gRmMatch.scene);
}

void RM_allLoaded() {
    if (gRmMatch.scene) SGSM_asynchLoadSceneAllLoaded(gRmMatch.scene);
    RMPLAYER_buildAllNameTextures();
    // The table serves the name lookups in RM_onSceneLoaded, which are over by now. Loading
    // another scene needs RM_initMatch to build it again.
    SCENEBIND_destroy();
    DEBUGCAM_init();
    gRmMatch.hudLatinText = latinHudText() ? 1 : 0;
    // This makes the first MatchRender load and bind the players instead of running the scene.
    gRmMatch.reloadPlayers = 1;
    RMTransitions_load();
    SGR_resetViewports();
    // Blue screen mode changes the passes of a loaded scene, so it is applied here and not when
    // the setting is bound.
    if (gRmMatch.blueScreen == 1 && gRmMatch.scene) applyBlueScreen(gRmMatch.scene);
}

void RM_leaveMatch() {
    // MatchRender leaves its last frame open, so it is closed before anything it may use is
    // released.
    if (SGR_isInitialised()) SGR_endFrame();
    OVERLAY_destroy();
    RMTransitions_leave();
    SGSM_releaseShapeTextureCache();
    // The 2-D layer's draw arrays go first: purging the objects destroys every draw array, and
    // the layer would then free its own a second time.
    RM2D_release();
    if (SGR_isInitialised()) SGR_purgeObjects();
    if (gRmMatch.scene) SGSM_destroyScene(gRmMatch.scene);
    // The null pointer keeps RM_enableScenePass and the views in MatchRender away from the
    // destroyed scene.
    gRmMatch.scene = nullptr;
    RMPLAYER_leaveNumbersAndFaces();
    RMPLAYER_clearModelList();
    gRmSceneRequested = false;
    gRmMatch.hidden = 0;
    gRmMatch.reloadPlayers = 0;
    RMCONFIG_clearRefresh();
    RMFLAG_reset();
    RMPARTICLEFX_leave();
    // The pool was made early in RM_initMatch and goes last, after the scene and the players'
    // numbers and faces.
    SGSM_destroyTexturePool();
}

// Updates first and presents afterwards: the scene runs while the previous frame is still open,
// then that frame is ended and a new one takes the views, ticker, transitions, HUD and UI in that
// order, later ones over earlier ones. Idle and still presentations return early with a frame of
// their own and skip the scene update, so a pending player reload waits for the next normal frame.
void MatchRender(int full) {
    if (!SGR_isInitialised()) return;
    RMPASSTIME_frameBegin();
    // Idle is asked first, so a black frame wins when both hooks would answer yes.
    if (gRmHooks.presentationIdle && gRmHooks.presentationIdle()) {
        RMPASSTIME_mark("black");
        drawBlackFrame();
        RMPASSTIME_frameEnd();
        return;
    }
    if (gRmHooks.presentationStillFrame && gRmHooks.presentationStillFrame()) {
        RMPASSTIME_mark("still");
        drawStillFrame();
        RMPASSTIME_frameEnd();
        return;
    }
    RMPASSTIME_mark("update");
    SettingsDatabase& db = SettingsDatabase::Instance();
    SGR_setWidescreen(db.GetInt("OPTIONS/WIDESCREEN") != 0);
    const WVCamera& camera = gWVWorld.general.camera;
    float nearPlane = 0.0f, farPlane = 0.0f;
    RM_computePlanes(camera.nearPlane, camera.farPlane, SGR_getDepthBits(), &nearPlane, &farPlane);
    Matrix44 view;
    CAMERA_buildWorldViewMatrix(&view, camera);
    SGR_setViewMatrix(&view);
    // The limited planes are stored beside the camera's own, which stay unchanged, so the next
    // frame limits the original values again.
    gWVWorld.general.camera.fNearUsed = nearPlane;
    gWVWorld.general.camera.fFarUsed = farPlane;
    setMatchProjection(nearPlane, farPlane);
    RMPITCH_updateDetail();
    RMPLAYER_beginFrame();
    RMPARTICLEFX_updateTimeStep();
    // A frame that reloads the players does not run the scene, but it still goes on to draw.
    if (gRmMatch.reloadPlayers)
        reloadPlayers(gRmMatch.scene);
    else
        SGSM_runScene(gRmMatch.scene, full);
    // Cleared whether or not the reload succeeded, so a failed one is not tried again until
    // someone asks for it.
    gRmMatch.reloadPlayers = 0;
    RMPASSTIME_mark("present");
    SGR_endFrame();
    SGR_selectViewport(0);
    SGR_beginFrame(1);
    RMFONTBUFFER_begin();
    // Hiding affects the views and the ticker only; the transitions, HUD and UI below are still
    // drawn.
    if (!gRmMatch.hidden && gRmMatch.scene) {
        RMPASSTIME_mark("views");
        if (gRmHooks.overlayRender)
            gRmHooks.overlayRender(gRmMatch.scene, nearPlane, farPlane);
        else
            drawMainView(gRmMatch.scene, nearPlane, farPlane);
        RMPASSTIME_mark("ticker");
        if (gRmHooks.drawTicker) gRmHooks.drawTicker();
    }
    RMPASSTIME_mark("transitions");
    RMTransitions_Draw(0);
    RMPASSTIME_mark("hud");
    drawHudFrame();
    // The UI gets viewport 0 whichever one was selected by the drawing before it.
    SGR_selectViewport(0);
    RMPASSTIME_mark("ui");
    if (gRmHooks.uiRender) gRmHooks.uiRender();
    // Done on the first normal frame and not repeated for later matches, since RM_leaveMatch keeps
    // statsBound. The key gets a default of 0 before the binding, and only if it is absent, so a
    // user's value survives.
    if (!gRmMatch.statsBound) {
        if (!db.Exists("SGR_DISABLE_PERFORMANCE_STATS"))
            db.SetInt("SGR_DISABLE_PERFORMANCE_STATS", 0);
        db.BindInt("SGR_DISABLE_PERFORMANCE_STATS", &gRmMatch.statsDisabled);
        gRmMatch.statsBound = 1;
    }
    // The setting disables, so 0 shows the frame rate.
    SGR_setShowFps(gRmMatch.statsDisabled == 0);
    RMPASSTIME_frameEnd();
}

void RM_hideOverlays() {
    gRmMatch.hidden = 1;
}

void RM_showOverlays() {
    gRmMatch.hidden = 0;
}

void RM_onPresentationPause(int eventId, const void*) {
    if (eventId == kEventPresentationPause) {
        // Without a slowMachine hook, or when it answers no, a pause leaves the views visible.
        if (gRmHooks.slowMachine && gRmHooks.slowMachine()) gRmMatch.hidden = 1;
    } else if (eventId == kEventPresentationResume) {
        // Resuming shows the views unconditionally, even if RM_hideOverlays was what hid them.
        gRmMatch.hidden = 0;
    }
}

void RM_requestPlayerReload() {
    // Only a flag, so several requests before the next normal frame cost a single reload.
    gRmMatch.reloadPlayers = 1;
}

void RM_enableScenePass(const char* name, int on) {
    if (!gRmMatch.scene) return;
    const int index = SGSM_findNode(gRmMatch.scene, name);
    // A name that the scene does not contain is ignored without a message.
    if (index >= 0) SGSM_enableNode(gRmMatch.scene, index, on);
}

const float* RM_getSafeFrame() {
    return gRmMatch.safeFrame;
}

void RM_resetSafeFrame() {
    // A screen of 1280 by 720 gives 20, 20, 1240, 680; read as origin and size, that leaves a
    // margin of 20 on each side.
    const float width = SGR_getScreenWidth(), height = SGR_getScreenHeight();
    gRmMatch.safeFrame[0] = 20.0f;
    gRmMatch.safeFrame[1] = 20.0f;
    gRmMatch.safeFrame[2] = width - 40.0f;
    gRmMatch.safeFrame[3] = height - 40.0f;
}

// Compiled scenes switch the projection around the pitch passes.
void RMCAMERAOP_setForPitch(SGRObject*, void*) {
    // Only the near plane is fixed here; lens and far plane come straight from the world camera.
    // RMCAMERAOP_resetToDefault puts the camera's own near plane back after the pitch.
    const WVCamera& camera = gWVWorld.general.camera;
    SGR_setProjection(camera.lens * kRmRadiansToDegrees, kPitchNear, camera.farPlane);
}

void RMCAMERAOP_resetToDefault(SGRObject*, void*) {
    const WVCamera& camera = gWVWorld.general.camera;
    SGR_setProjection(camera.lens * kRmRadiansToDegrees, camera.nearPlane, camera.farPlane);
}

// The scene binds both "RMLINE_init" and "RMLINE_render" here: either switches the lines on.
void RMLINE_init(SGRObject*, void*) {
    // The switch is only ever turned on here, so calling this repeatedly does no harm.
    gWVWorld.stadium.bPitchLineEnable = 1;
}

float RMGLUE_getConstNeg15000() {
    // The number in the name is the starting value; after RMGLUE_setConstNeg15000 the getter
    // returns whatever was set. The other three pairs work the same way.
    return gRmGlue.neg15000;
}
float RMGLUE_getConst5000() {
    return gRmGlue.c5000;
}
float RMGLUE_getConst100() {
    return gRmGlue.c100;
}
float RMGLUE_getConst0_6() {
    return gRmGlue.c0_6;
}
void RMGLUE_setConstNeg15000(float value) {
    // The new value outlasts the match, since RM_leaveMatch does not touch it; RMGLUE_reset or
    // RM_resetMatchStateForTests restores the starting one.
    gRmGlue.neg15000 = value;
}
void RMGLUE_setConst5000(float value) {
    gRmGlue.c5000 = value;
}
void RMGLUE_setConst100(float value) {
    gRmGlue.c100 = value;
}
void RMGLUE_setConst0_6(float value) {
    gRmGlue.c0_6 = value;
}
void RMGLUE_reset() {
    // All four values go back together; there is no reset for a single one.
    gRmGlue = RmGlueValues{};
}
