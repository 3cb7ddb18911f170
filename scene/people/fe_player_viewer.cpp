/*
 * Runs the front end's 3-D view of a person: a scene is loaded through replaceable hooks, and each
 * frame turns input and elapsed time into a transform, a viewport and a field of view to draw it
 * with. FEPLAYER_init has to succeed before FEPLAYER_frame does anything, and FEPLAYER_shutdown
 * puts the state back to its defaults. The functions share gViewer and the world's records and
 * kits. A restore, or a face change made before the scene is loaded, is kept as a flag and carried
 * out at the start of a later frame.
 */
#include "scene/people/fe_player_viewer.h"

#include "gamedb/language_services.h"
#include "platform/error.h"
#include "platform/maths.h"
#include "port/os/clock.h"
#include "scene/people/fe_viewer_anim.h"
#include "scene/people/fe_viewer_scene.h"
#include "scene/world/match_setup.h"
#include "scene/world/person_appearance.h"
#include "scene/world/world_view.h"
#include "system/settings_database.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace fe_player_viewer_detail {

// Camera offsets at the two ends of the zoom: far for the full body, near for the face.
// FEPLAYER_cameraAt blends between them.
constexpr float kFarY = -40.25f, kFarZ = -218.5f, kNearY = -90.0f, kNearZ = -80.0f;
constexpr float kWideScale = 0.7494145f;

// State of one viewing, replaced as a whole by init and shutdown. A dragStartX of -1 means no drag
// is under way, and firstFrame tells nextTimeStep that lastFrameNs holds nothing yet.
struct Viewer {
    bool initialised = false, loaded = false, facePending = false;
    int kind = FEVIEWER_PLAYER;
    int mode = FEVIEWER_FULL_BODY;
    int rotation = -5;
    int dragStartAngle = 0, dragStartX = -1;
    int zoom = 0;
    FEViewerRect rect{};
    FEViewerIdle idle{0, 0, 3};
    bool firstFrame = true;
    uint64_t lastFrameNs = 0;
    float timeStep = 0.0f;
};
Viewer gViewer;
void (*gViewerShowPreloader)(int) = nullptr;
void (*gViewerUpdatePreloader)() = nullptr;
int (*gViewerRandom)() = nullptr;
// Where the idle look-around turns the person: ahead, half and fully to one side, fully and
// half to the other.
constexpr float kLookTargets[5][3] = {{0.0f, 0.0f, 100.0f},
                                      {50.0f, 0.0f, 50.0f},
                                      {100.0f, 0.0f, 0.0f},
                                      {-100.0f, 0.0f, 0.0f},
                                      {-50.0f, 0.0f, 50.0f}};
// Close up the person turns back to look ahead, slowly, so the face stays in the picture.
constexpr float kFaceTurnSpeed = 0.1f;

int viewerRandom() {
    // The C library's generator answers 0..RAND_MAX; an injected one may answer any int.
    const int r = gViewerRandom ? gViewerRandom() : std::rand();
    // Folds negatives without overflow: -1 becomes 0 and the lowest int becomes the highest, where
    // a plain negation would overflow. The remainders taken by the callers are therefore never
    // negative.
    return r < 0 ? -(r + 1) : r;
}

void showPreloader(int shown) {
    if (gViewerShowPreloader) gViewerShowPreloader(shown);
}

// The next look: after 2 to 7 seconds, at one of the targets, turning at 3 or 4 degrees a tick.
void drawNextLook() {
    // Counted in frames, as FEPLAYER_frame takes one off per call: 120 to 420 in steps of 60,
    // which is 2 to 7 seconds at 60 frames a second.
    gViewer.idle.countdown = 120 + 60 * (viewerRandom() % 6);
    gViewer.idle.target = viewerRandom() % 5;
    gViewer.idle.turnSpeed = 3 + viewerRandom() % 2;
}

// Ticks of 1/50 s since the last frame; the first frame after set-up has no last one.
float nextTimeStep() {
    const uint64_t now = port::clockNowNs();
    float dt = 0.01f;
    // The time since an unset lastFrameNs would be huge, so the first frame uses a small fixed
    // step. After that a frame of 1/60 s gives about 0.83.
    if (!gViewer.firstFrame)
        dt = 50.0f * float(double(now - gViewer.lastFrameNs) / double(port::kClockFrequency));
    gViewer.firstFrame = false;
    gViewer.lastFrameNs = now;
    return dt;
}

void animate(float dt) {
    if (gViewer.mode == FEVIEWER_FACE) {
        FEVIEWERANIM_step(dt, kLookTargets[0][0], kLookTargets[0][2],
                          std::min(FEVIEWERANIM_topSpeed(), kFaceTurnSpeed), true);
        return;
    }
    // The turn speed drawn for this look is capped by the animation's own top speed.
    const float* target = kLookTargets[gViewer.idle.target];
    FEVIEWERANIM_step(dt, target[0], target[2],
                      std::min(FEVIEWERANIM_topSpeed(), float(gViewer.idle.turnSpeed)), false);
}
const FEViewerHooks kViewerSceneHooks{&FEVIEWER_loadScene, &FEVIEWER_applyFace,
                                      &FEVIEWER_unloadScene, &FEVIEWER_drawScene,
                                      &FEVIEWER_reloadTextures};
FEViewerHooks gViewerHooks = kViewerSceneHooks;
FEViewerRect gViewerViewport{};
float gViewerFov = 46.0f;
// Turning pivots (x, z) by kind and mode: full body, then face.
constexpr float kPivot[2][2][2] = {{{-1.833489f, 9.57385f}, {-1.43839f, 2.0240214f}},
                                   {{-1.5636414f, 9.74839f}, {2.3859f, 8.689f}}};
WVPlayer gViewerSavedRecord{};
WVKit gViewerSavedKits[WV_KIT_COUNT]{};
bool gViewerRestoreRequested = false;

constexpr int kDefaultNameText = 5778;
constexpr int kManagerSlot = 3;

// A generic kit (ids 5000..5015) stands for the team's own generic kit.
void ownGenericKit(WVKit* kit, int team) {
    // The sixteen generic kits are shared out by the team number's remainder: team 21 gets 5000 +
    // 5 = 5005. Other kit ids are left alone.
    if (kit->kitID >= 5000 && kit->kitID <= 5015) kit->kitID = 5000 + team % 16;
}

// Brings an angle into 0..359. The remainder keeps the sign in C++, so -5 stays -5 and needs the
// added 360 to become 355.
int wrapDegrees(int a) {
    a %= 360;
    return a < 0 ? a + 360 : a;
}

// Turns the person by stick or by dragging. It tests the pointer against gViewer.rect, so the
// caller must have set the rectangle for this frame first.
void applyInput(const FEViewerInput& in, int screenWidth, int screenHeight) {
    // The axis rests at 127. Integer division ignores deflections of up to 25 and gives at most 5
    // degrees a frame one way (255) and 4 the other (0). Several connected controllers add up.
    for (int c = 0; c < 8; ++c)
        if (in.connected[c]) gViewer.rotation += ((in.axis2[c] - 127) * 10) / 255;
    const int px = in.pointerX * screenWidth / 2047, py = in.pointerY * screenHeight / 2047;
    const FEViewerRect& r = gViewer.rect;
    const bool inside = px >= r.x && px < r.x + r.width && py >= r.y && py < r.y + r.height;
    if (!in.button) {
        // Releasing the button ends the drag; the angle reached stays.
        gViewer.dragStartX = -1;
    } else if (gViewer.dragStartX < 0) {
        // A drag begins once the held pointer is inside the rectangle, even if the button went
        // down outside it.
        if (inside) {
            gViewer.dragStartX = px;
            gViewer.dragStartAngle = gViewer.rotation;
        }
    } else if (inside && r.width > 0) {
        // Measured from the drag's start rather than the last frame, so rounding does not build
        // up, and this frame's stick turn is overwritten. The full width is one whole turn: 100
        // pixels of 499 give 72 degrees. Outside the rectangle the angle holds, and the drag
        // resumes on return.
        gViewer.rotation = gViewer.dragStartAngle + 360 * (px - gViewer.dragStartX) / r.width;
    }
    gViewer.rotation = wrapDegrees(gViewer.rotation);
}

} // namespace fe_player_viewer_detail

using namespace fe_player_viewer_detail;

float FEPLAYER_zoomFactor(int k) {
    const float a = 0.08f * float(k) - 1.0f;
    return a < 0.0f ? 1.0f - std::sqrt(std::fabs(a)) : 1.0f + std::sqrt(a);
}

// The factor runs from 0 to 2, hence the half: 0 gives the far position and 2 the near one. Either
// output may be null.
void FEPLAYER_cameraAt(int k, float* y, float* z) {
    const float t = FEPLAYER_zoomFactor(k);
    if (y) *y = kFarY + (kNearY - kFarY) * 0.5f * t;
    if (z) *z = kFarZ + (kNearZ - kFarZ) * 0.5f * t;
}

FEViewerRect FEPLAYER_viewerRect(int kind, int mode, int w, int h, bool widescreen) {
    const float across = kind == FEVIEWER_PLAYER ? 0.56f
                         : mode == FEVIEWER_FULL_BODY ? 0.53333336f
                                                      : 0.5733334f;
    FEViewerRect r{int(float(w) * across), int(float(h) * 0.13f), int(float(w) * 0.39f),
                   int(float(h) * 0.6f)};
    // Squeezes the rectangle towards the screen's middle. For the player at 1280 by 720, x goes
    // from 716 to 640 + 76 * 0.749 = 696 and the width from 499 to 375; y and height stay.
    if (widescreen) {
        r.x = int(float(w / 2) + float(r.x - w / 2) * kWideScale);
        r.width = 2 + int(kWideScale * float(r.width));
    }
    return r;
}

void FEPLAYER_setKit(bool goalkeeper, int team, WVKit* kit) {
    if (!kit) return;
    kit->nRenderKit = MATCHSETUP_findKit(kit, nullptr, team, goalkeeper ? 2 : 0);
    kit->nDryWet = 0;
    ownGenericKit(kit, team);
}

// Fills a record with the viewer's default look and keeps a copy for FEPLAYER_requestRestore.
// nSlot must be set beforehand, since it decides between manager and player. The world's home kit
// is changed too, not just the record.
void FEPLAYER_initViewerRecord(WVPlayer* r) {
    if (!r) return;
    r->bPortraFace = 1;
    r->headMorphInfo = WVHeadMorphInfo{};
    std::fill(std::begin(r->morphChoice), std::end(r->morphChoice), 0);
    std::fill(std::begin(r->faceChoice), std::end(r->faceChoice), 0);
    r->headMorphInfo.bEnableHairGeo[0][0] = 1;
    r->headMorphInfo.nNumHeadMorphWeights = kWVHeadMorphWeights;
    r->headMorphInfo.skinToneMod = 1;
    r->nHeadTypeID = -1;
    r->nFacialHairStyleID = r->nHairColourID = r->nHairTextureID = 1;
    r->nHairTypeHiDetID = 0;
    r->iCleatID = 1;
    r->bHandsEnabled = 1;
    r->bGlovesEnabled = 0;
    // Emptied first so that the name is blank when there is no language manager to supply the
    // default text.
    r->szJerseyName[0] = 0;
    MATCHSETUP_setCollar(r, 1);
    MATCHSETUP_setSleeves(r, 0);
    MATCHSETUP_setSocks(r, 1);
    r->accessories = WVAccessories{};
    std::fill(std::begin(r->bAccsGlassesEnable), std::end(r->bAccsGlassesEnable), 0);
    r->nAccsGlassesColour = 0;
    const int team = SettingsDatabase::Instance().GetInt("OPTIONS/MYTEAM");
    WVKit& home = gWVWorld.kit[WV_KIT_HOME];
    home.nRenderKit = MATCHSETUP_findKit(&home, nullptr, team, 0);
    home.nDryWet = 0;
    ownGenericKit(&home, team);
    if (r->nSlot == kManagerSlot) {
        r->iRenderingKit = 20;
        r->nKitIndex = WV_KIT_MANAGER;
    } else {
        r->nKitIndex = WV_KIT_HOME;
        MATCHSETUP_setPlacements(r);
        r->bGoalkeeper = 0;
        r->iRenderingKit = 0;
    }
    MATRIX_identity(&r->transform);
    r->position = {0.0f, 0.0f, 0.0f};
    r->fVerticalScale = 1.0f;
    if (LanguageManager* language = LANG_getManager()) {
        const SYSTEM::STRING name = language->getText(kDefaultNameText);
        std::snprintf(r->szJerseyName, sizeof r->szJerseyName, "%s", name.c_str());
    }
    r->nJerseyNumber = 1;
    // Has to come last: the copies must hold everything set above, as a later restore writes them
    // back to the world.
    gViewerSavedRecord = *r;
    std::memcpy(gViewerSavedKits, gWVWorld.kit, sizeof gViewerSavedKits);
}

// Just sets a flag; the copy back happens in the next FEPLAYER_frame that finds the scene loaded.
void FEPLAYER_requestRestore() {
    gViewerRestoreRequested = true;
}

const WVPlayer& FEPLAYER_getSavedRecord() {
    return gViewerSavedRecord;
}

// Writable access: changes made here show up at the next restore.
WVPlayer* FEPLAYER_getSavedPlayer() {
    return &gViewerSavedRecord;
}

WVKit* FEPLAYER_getSavedKits() {
    return gViewerSavedKits;
}

void FEPLAYER_resetSavedRecord() {
    gViewerSavedRecord = WVPlayer{};
    std::fill(std::begin(gViewerSavedKits), std::end(gViewerSavedKits), WVKit{});
    // Drops a waiting restore, which would otherwise copy the blank record and kits into the
    // world.
    gViewerRestoreRequested = false;
}

// The table is copied, so the caller's need not outlive the call. Null clears all hooks, after
// which FEPLAYER_init fails; pass FEPLAYER_defaultHooks to bring the scene back.
void FEPLAYER_setHooks(const FEViewerHooks* hooks) {
    gViewerHooks = hooks ? *hooks : FEViewerHooks{};
}

const FEViewerHooks& FEPLAYER_defaultHooks() {
    return kViewerSceneHooks;
}

void FEPLAYER_setPreloader(void (*show)(int), void (*update)()) {
    gViewerShowPreloader = show;
    gViewerUpdatePreloader = update;
}

void FEPLAYER_updatePreloader() {
    if (gViewerUpdatePreloader) gViewerUpdatePreloader();
}

void FEPLAYER_setRandom(int (*random)()) {
    gViewerRandom = random;
}

// Starts the viewer. When already initialised it returns true and changes nothing, even for
// another kind, so shut down before switching.
bool FEPLAYER_init(int kind) {
    if (gViewer.initialised) return true;
    if (!gViewerHooks.loadScene) {
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "FEPLAYER - the 3-D viewer has no scene loader: it is not shown.\n");
        return false;
    }
    showPreloader(1);
    // A face change asked for before the viewer was opened must survive the reset below, so that
    // the first frame applies it.
    const bool pending = gViewer.facePending;
    gViewer = Viewer{};
    gViewer.kind = kind;
    gViewer.facePending = pending;
    gViewer.initialised = true;
    // Without its animations the person still shows, standing as his model was built.
    FEVIEWERANIM_start(kind);
    gViewer.idle.countdown = viewerRandom() % 60 + 60;
    if (!gViewerHooks.loadScene(kind)) {
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "FEPLAYER - the viewer scene data/FEscene.cs could not be loaded.\n");
        // Undoes what was started, so a later call can try again from the beginning.
        FEVIEWERANIM_stop();
        gViewer.initialised = false;
        showPreloader(0);
        return false;
    }
    gViewer.loaded = true;
    showPreloader(0);
    return true;
}

void FEPLAYER_shutdown() {
    if (!gViewer.initialised) {
        gViewer = Viewer{};
        return;
    }
    // Read before the reset, which puts the kind back to the player and would lose the manager's
    // case below.
    const int kind = gViewer.kind;
    showPreloader(1);
    gViewer.initialised = false;
    const bool wasLoaded = gViewer.loaded;
    gViewer.loaded = false;
    FEVIEWERANIM_stop();
    if (wasLoaded && gViewerHooks.unloadScene) gViewerHooks.unloadScene();
    gViewer = Viewer{};
    // The manager's screen goes on loading behind the indicator.
    if (kind != FEVIEWER_MANAGER) showPreloader(0);
}

bool FEPLAYER_isInitialised() {
    return gViewer.initialised;
}

bool FEPLAYER_isLoaded() {
    return gViewer.loaded;
}

// FEPLAYER_init resets the mode to full body, so set it after that call. The camera then moves one
// zoom step a frame.
void FEPLAYER_setViewMode(int mode) {
    gViewer.mode = mode;
}

void FEPLAYER_updatePlayerFace(WVPlayer* record, int slot) {
    if (gViewer.loaded && gViewerHooks.applyFace) {
        gViewerHooks.applyFace(record, slot);
        return;
    }
    // The record and slot are not kept: the frame that applies the face takes the world's record
    // for the viewer's kind.
    gViewer.facePending = true;
}

void FEPLAYER_reloadPlayerTextures() {
    if (gViewer.loaded && gViewerHooks.reloadTextures) gViewerHooks.reloadTextures(gViewer.kind);
}

void FEPLAYER_selectTeamKit(bool goalkeeper, int team, WVKit* kits) {
    if (kits) FEPLAYER_setKit(goalkeeper, team, &kits[goalkeeper ? WV_KIT_HOMEGOALIE : WV_KIT_HOME]);
}

bool FEPLAYER_facePending() {
    return gViewer.facePending;
}

void FEPLAYER_frame(int screenWidth, int screenHeight, const FEViewerInput& input) {
    if (!gViewer.loaded) return;
    if (gViewerRestoreRequested) {
        // The record and kits as the default fill left them; the face is shown again.
        gWVWorld.player[0] = gViewerSavedRecord;
        std::memcpy(gWVWorld.kit, gViewerSavedKits, sizeof gViewerSavedKits);
        gViewerRestoreRequested = false;
        gViewer.facePending = true;
        FEPLAYER_reloadPlayerTextures();
    }
    // Comes after the restore so that a restored face is applied in the same frame. Without the
    // hook the flag stays set.
    if (gViewer.facePending && gViewerHooks.applyFace) {
        const int index = gViewer.kind == FEVIEWER_PLAYER ? 0 : 1;
        gViewerHooks.applyFace(&gWVWorld.player[index], index);
        gViewer.facePending = false;
    }
    const bool wide = SettingsDatabase::Instance().GetInt("OPTIONS/WIDESCREEN") != 0;
    gViewer.timeStep = nextTimeStep();
    if (--gViewer.idle.countdown <= 0) drawNextLook();
    // Worked out before the input is applied, because the drag test and its scale use it.
    gViewer.rect = FEPLAYER_viewerRect(gViewer.kind, gViewer.mode, screenWidth, screenHeight, wide);
    if (!SettingsDatabase::Instance().Exists("GUI/DONOTROTATE") ||
        SettingsDatabase::Instance().GetInt("GUI/DONOTROTATE") == 0)
        applyInput(input, screenWidth, screenHeight);
    // Face mode moves towards the face, full body back out; another mode steps out too and stops
    // at the far end rather than running past the table.
    if (gViewer.mode == FEVIEWER_FACE) {
        if (gViewer.zoom < kFEViewerZoomSteps - 1) ++gViewer.zoom;
    } else if (gViewer.zoom > 0) {
        --gViewer.zoom;
    }
    // The person stands in front of a fixed eye: moved to the camera's height and depth, turned
    // about the vertical through the pivot.
    float camY = 0.0f, camZ = 0.0f;
    FEPLAYER_cameraAt(gViewer.zoom, &camY, &camZ);
    const float* pivot =
        kPivot[gViewer.kind == FEVIEWER_PLAYER ? 0 : 1][gViewer.mode == FEVIEWER_FACE ? 0 : 1];
    // The matrix multiplies row vectors, with the translation in row 3. At rotation 0 the pivot
    // cancels out and the translation is just (2, camY, camZ).
    const float a = float(gViewer.rotation) * 3.14159265f / 180.0f;
    const float c = std::cos(a), s = std::sin(a);
    Matrix44 t;
    MATRIX_identity(&t);
    t.m[0][0] = c;
    t.m[0][2] = -s;
    t.m[2][0] = s;
    t.m[2][2] = c;
    // (v + p) R - p + (2, y, z) for a point v of the person.
    t.m[3][0] = pivot[0] * c + pivot[1] * s - pivot[0] + 2.0f;
    t.m[3][1] = camY;
    t.m[3][2] = -pivot[0] * s + pivot[1] * c - pivot[1] + camZ;
    gWVWorld.player[0].transform = t;
    gWVWorld.player[1].transform = t;
    animate(gViewer.timeStep);
    // Twice the rectangle's size, so the person is not cut off at its edges. It shares the
    // rectangle's horizontal centre but sits a quarter of its height lower: 716, 93, 499 by 432
    // becomes 467, -15, 998 by 864.
    gViewerViewport = {gViewer.rect.x - gViewer.rect.width / 2,
                       gViewer.rect.y - gViewer.rect.height / 4, 2 * gViewer.rect.width,
                       2 * gViewer.rect.height};
    gViewerFov = wide ? 46.0f * kWideScale : 46.0f;
}

void FEPLAYER_draw(int screenWidth, int screenHeight, const FEViewerInput& input) {
    FEPLAYER_frame(screenWidth, screenHeight, input);
    if (gViewer.loaded && gViewerHooks.drawScene)
        gViewerHooks.drawScene(gViewerViewport, gViewerFov);
}

FEViewerRect FEPLAYER_viewport() {
    return gViewerViewport;
}

float FEPLAYER_fieldOfView() {
    return gViewerFov;
}

// Projects a point of the person to screen pixels with the last frame's transform, viewport and
// field of view. On false, out is left untouched.
bool FEPLAYER_projectPoint(const float p[3], float out[2]) {
    const Matrix44& t = gWVWorld.player[0].transform;
    float v[3];
    for (int j = 0; j < 3; ++j)
        v[j] = p[0] * t.m[0][j] + p[1] * t.m[1][j] + p[2] * t.m[2][j] + t.m[3][j];
    const FEViewerRect& vp = gViewerViewport;
    // The eye looks along negative z, so points behind or almost at it are refused. Written as a
    // negation, the test also refuses NaN; the size test covers calls before the first frame.
    if (!(v[2] < -1e-3f) || vp.width <= 0 || vp.height <= 0) return false;
    // The field of view runs across the viewport.
    const float focal = 1.0f / std::tan(gViewerFov * 3.14159265f / 360.0f);
    const float aspect = float(vp.width) / float(vp.height);
    // A point straight ahead lands in the viewport's centre; y is flipped because screen rows
    // count downwards.
    out[0] = float(vp.x) + (focal * v[0] / -v[2] + 1.0f) * float(vp.width) * 0.5f;
    out[1] = float(vp.y) + (1.0f - focal * aspect * v[1] / -v[2]) * float(vp.height) * 0.5f;
    return true;
}

FEViewerIdle FEPLAYER_idle() {
    return gViewer.idle;
}

// An index outside 0..4 gives the look straight ahead.
void FEPLAYER_lookTarget(int k, float out[3]) {
    const float* t = kLookTargets[k >= 0 && k < 5 ? k : 0];
    for (int j = 0; j < 3; ++j)
        out[j] = t[j];
}

float FEPLAYER_timeStep() {
    return gViewer.timeStep;
}

int FEPLAYER_rotation() {
    return gViewer.rotation;
}

int FEPLAYER_zoomIndex() {
    return gViewer.zoom;
}

bool FEPLAYER_nativeInit3DPlayer() {
    return FEPLAYER_init(FEVIEWER_PLAYER);
}

bool FEPLAYER_nativeInit3DManager() {
    return FEPLAYER_init(FEVIEWER_MANAGER);
}

void FEPLAYER_nativeShutdown3DPlayer() {
    WVPlayer& r = gWVWorld.player[0];
    // Puts the build back to 180 and 75 and then recomputes the body scale, which would otherwise
    // still belong to the person last shown.
    r.nHeightCm = 180;
    r.nWeightKg = 75;
    PLAYERSCALE_computeBodyScale(&r);
    FEPLAYER_shutdown();
}
