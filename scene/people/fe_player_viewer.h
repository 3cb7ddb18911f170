// The front end's 3-D player viewer: one person standing in his kit (or the manager), turned by
// the mouse or a stick and zoomed between full body and face. This module keeps the viewer's own
// state (rotation, zoom, idle look-around, time step, pending face and restore), computes its
// rectangle and camera and drives the viewer's animation controller; the scene and the face
// composition are reached through hooks, the loading indicator through the front end's.
#pragma once
#include <cstdint>

struct WVPlayer;

enum FEViewerKind : int { FEVIEWER_PLAYER = 0, FEVIEWER_MANAGER = 1 };
enum FEViewerMode : int { FEVIEWER_FACE = 0, FEVIEWER_FULL_BODY = 1 };

constexpr int kFEViewerZoomSteps = 25;

struct FEViewerRect {
    int x, y, width, height;
};

// The zoom table t[k] and the camera height and depth of zoom index k (0..24).
float FEPLAYER_zoomFactor(int k);
void FEPLAYER_cameraAt(int k, float* y, float* z);
// The viewer's rectangle on a screen of the given size.
FEViewerRect FEPLAYER_viewerRect(int kind, int mode, int screenWidth, int screenHeight,
                                 bool widescreen);

// One frame's input: the second stick axis (0..255, 127 centred) of each connected controller,
// and the pointer (0..2047 on both axes) with its button.
struct FEViewerInput {
    bool connected[8];
    int axis2[8];
    int pointerX, pointerY;
    bool button;
};

// What the viewer needs of the front end; a null hook is a part not there, and FEPLAYER_init
// then fails with a message.
struct FEViewerHooks {
    bool (*loadScene)(int kind);                    // loads "data/FEscene.cs" and its files
    void (*applyFace)(WVPlayer* record, int index); // composes and shows the face
    void (*unloadScene)();
    // Draws the scene into the viewport (screen pixels) with a field of view across it.
    void (*drawScene)(const FEViewerRect& viewport, float fovDegrees);
    // The scene's changed files loaded again, the player's numbers and name and the face redone.
    void (*reloadTextures)(int kind);
};
// Null: no hooks (the viewer cannot be shown). The viewer starts with its own scene's hooks.
void FEPLAYER_setHooks(const FEViewerHooks* hooks);
const FEViewerHooks& FEPLAYER_defaultHooks();

// The front end's loading indicator: shown (1) or hidden (0), and one frame of it drawn while the
// viewer loads. Null hooks show nothing.
void FEPLAYER_setPreloader(void (*show)(int shown), void (*update)());
// One frame of the loading indicator (when the front end has given one).
void FEPLAYER_updatePreloader();
// The generator the idle look-around draws from (null: the C library's rand).
void FEPLAYER_setRandom(int (*random)());

// The idle look-around: frames left before the next look, the look target (0..4) and the turn
// speed (degrees a tick) of the current look.
struct FEViewerIdle {
    int countdown;
    int target;
    int turnSpeed;
};
FEViewerIdle FEPLAYER_idle();
// The look target k (0..4) as a point in front of the person.
void FEPLAYER_lookTarget(int k, float out[3]);
// The time step of the last frame, in ticks of 1/50 s.
float FEPLAYER_timeStep();

// The viewer's default person: a composed face with the neutral choices, bare hands, the user's
// team's home kit ("OPTIONS/MYTEAM") with its placements, number 1 and the localized default
// name; record slot 3 is the manager (manager kit). The record and the kits are saved so that a
// requested restore can bring them back.
void FEPLAYER_initViewerRecord(WVPlayer* record);
// A kit record for the viewer from a team's kits (goalkeeper or outfield); a generic kit id
// 5000..5015 becomes the team's own generic kit.
void FEPLAYER_setKit(bool goalkeeper, int team, struct WVKit* kit);
void FEPLAYER_requestRestore();
const WVPlayer& FEPLAYER_getSavedRecord();
// The saved record and kits, for edits made while the viewer is not loaded and shown when a
// requested restore brings them back.
WVPlayer* FEPLAYER_getSavedPlayer();
struct WVKit* FEPLAYER_getSavedKits();
// The saved record and kits emptied and no restore pending (program-start values, for tests).
void FEPLAYER_resetSavedRecord();

// Set-up (once; a second call while initialised does nothing and answers true); false when the
// viewer scene cannot be loaded.
bool FEPLAYER_init(int kind);
void FEPLAYER_shutdown();
bool FEPLAYER_isInitialised();
bool FEPLAYER_isLoaded();
void FEPLAYER_setViewMode(int mode);
// A face edit: applied at once when loaded, else on the first frame after loading.
void FEPLAYER_updatePlayerFace(WVPlayer* record, int slot);
bool FEPLAYER_facePending();
// After an edit of the viewed person: his textures made again (nothing until loaded).
void FEPLAYER_reloadPlayerTextures();
// The viewer's kit for a team: the outfield or goalkeeper entry of the kit block.
void FEPLAYER_selectTeamKit(bool goalkeeper, int team, struct WVKit* kits);

// One front-end frame: screen size, input, and "GUI/DONOTROTATE". The turn and the camera's
// zoom become the transform of person records 0 and 1.
void FEPLAYER_frame(int screenWidth, int screenHeight, const FEViewerInput& input);
// The frame and then the scene drawn into the viewport: the viewer's rectangle doubled in both
// directions, moved left by half its width and up by a quarter of its height, with a field of
// view of 46 degrees (narrowed in widescreen).
void FEPLAYER_draw(int screenWidth, int screenHeight, const FEViewerInput& input);
// The viewport and field of view of the last frame.
FEViewerRect FEPLAYER_viewport();
float FEPLAYER_fieldOfView();
// Where a point of the viewed person's space falls on the screen in the last frame's viewport
// (pixels from the top left); false when it lies behind the eye.
bool FEPLAYER_projectPoint(const float point[3], float out[2]);
int FEPLAYER_rotation();
int FEPLAYER_zoomIndex();

// The viewer's side of its natives: "GuiInit3DPlayer" and "GuiInit3DManager" set the viewer up
// for the player or the manager (false, with a message, when it cannot be); "GuiShutdown3DPlayer"
// gives record 0 back a height of 180 cm and a weight of 75 kg, recomputes his body scale and
// shuts the viewer down.
bool FEPLAYER_nativeInit3DPlayer();
bool FEPLAYER_nativeInit3DManager();
void FEPLAYER_nativeShutdown3DPlayer();
