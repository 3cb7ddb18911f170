// The render-manager core's match life and frame: the match scene requested at match enter,
// bound once every file is in and purged at match leave; MatchRender draws one match frame from
// the camera of the world record; the small functions compiled scenes reach by name (the camera
// projection operations, the pitch-line switch) and the shot constants of the camera code.
#pragma once
#include "platform/math_types.h"

#include <cstdint>

struct SGSMScene;

// What the frame asks of the presentation, the overlay layers, the HUD and the UI. Each may be
// null: no presentation is idle or asks for a still frame, the scene's passes are drawn for the
// main view alone, and nothing else is drawn.
struct RMMatchHooks {
    int (*presentationIdle)();        // the presentation has not started
    int (*presentationStillFrame)();  // the grabbed screen is to be shown
    void (*presentationResume)();     // the presentation back to its normal mode
    void (*drawTicker)();             // the presentation bar
    void (*overlayRender)(SGSMScene* scene, float nearPlane, float farPlane);
    void (*hudDrawFrame)(); // null: the HUD's own (RMHUD_drawFrame)
    void (*uiRender)();
    int (*slowMachine)(); // a processor clock below 1000 MHz
    // Completes every file request in flight (the players' reload waits for its files); null:
    // the asynchronous loader with request pools of its own.
    void (*pumpLoads)();
};
void RM_setMatchHooks(const RMMatchHooks* hooks);
const RMMatchHooks& RM_getMatchHooks();

struct RMMatchState {
    SGSMScene* scene;
    char sceneName[260];
    int32_t reloadPlayers;
    uint8_t hidden;
    int32_t blueScreen;
    int32_t statsBound, statsDisabled;
    int32_t hudLatinText;
    float safeFrame[4];
};
const RMMatchState& RM_getMatchState();
// Start values (start-up and tests); drops the scene without purging it.
void RM_resetMatchStateForTests();

// The planes a frame draws with: near at least 5 (40 with a depth buffer under 24 bits), far at
// most 25000.
void RM_computePlanes(float cameraNear, float cameraFar, int depthBits, float* nearPlane,
                      float* farPlane);

// Match life.
void RM_initMatch();
void RM_onSceneLoaded(void* data, int size);
void RM_allLoaded();
void RM_leaveMatch();

// Per frame.
void MatchRender(int full);
void RM_hideOverlays();
void RM_showOverlays();
void RM_onPresentationPause(int eventId, const void* payload);
void RM_requestPlayerReload();
void RM_enableScenePass(const char* name, int on);
const float* RM_getSafeFrame();
void RM_resetSafeFrame();

// Shot constants of the camera code.
float RMGLUE_getConstNeg15000();
float RMGLUE_getConst5000();
float RMGLUE_getConst100();
float RMGLUE_getConst0_6();
void RMGLUE_setConstNeg15000(float value);
void RMGLUE_setConst5000(float value);
void RMGLUE_setConst100(float value);
void RMGLUE_setConst0_6(float value);
void RMGLUE_reset();
