/*
 * Keeps one camera manager and turns match events and outside requests into the view shown each
 * frame. Requests act on the record chosen by depth, mostly by handing an event to
 * CameraSchemeDispatch, which works on that record. CAMERA_update then steps the record, copies
 * its published view into the manager and lets the free camera, first-person and replay stages
 * change that copy. CAMERA_create must come first; without a manager the functions do nothing or
 * return a fixed fallback value.
 */
#include "pres/camera.h"

#include "match/ball.h"
#include "match/event_bus.h"
#include "match/match_state.h"
#include "platform/error.h"
#include "pres/camera/camera_framing.h"
#include "pres/camera/camera_path_data.h"
#include "pres/camera/camera_record.h"
#include "pres/camera/first_person.h"
#include "pres/camera_control.h"
#include "pres/match_pres_services.h"
#include "pres/replay.h"
#include "pres/sequence/script_library.h"
#include "system/settings_database.h"

#include <cstring>
#include <new>

namespace camera_detail {

// records[0] is the base camera and records[1] the temporary copy made by CAMERA_push; depth, 0 or
// 1, selects between them. The height and zoom levels and the view belong to both, so a push or
// pop leaves them alone.
struct alignas(16) CameraManager {
    CameraRecord records[2];
    int32_t depth;
    int32_t height;
    int32_t zoom;
    CameraView view;
};

CameraManager* gCameraManager = nullptr;
// Compared with the ball's owner to notice a change, never dereferenced here. It becomes null
// while the ball is free, so a player who wins the ball back counts as new.
const AI::MatchPlayer* gFirstPersonOwner = nullptr;

// Does not test for a missing manager; callers must do so first.
CameraRecord& current() {
    return gCameraManager->records[gCameraManager->depth];
}

int clampLevel(int level) {
    return level < 0 ? 0 : level > 10 ? 10 : level;
}

bool settingsReady() {
    return SettingsDatabase::Instance().IsInitialised();
}

// Read every frame: bound once, looked up by name again only when the settings change.
CachedIntSetting gAllowFreeCamera("ALLOW_DEBUG_FREE_CAM", 1, 1);
CachedIntSetting gFirstPersonMode("FPS_VIEW/FPS_MODE");

// The cached setting is not touched until the database is initialised.
int cachedOr(CachedIntSetting& setting, int fallback) {
    return settingsReady() ? setting.Get() : fallback;
}

// With settings not ready the fallback of 1 allows the free camera.
bool freeCameraAllowed() {
    return cachedOr(gAllowFreeCamera, 1) != 0;
}

void onMatchEvent(int id, const void* payload) {
    if (!gCameraManager) return;
    int32_t words[2] = {0, 0};
    // Only these two events carry a payload that is read, two 32-bit words matching the 8 given to
    // Subscribe. A null payload leaves both words zero.
    if (payload && (id == 178 || id == 179)) std::memcpy(words, payload, sizeof words);
    switch (id) {
    case 175:
        CAMERA_onEvent(23, 0);
        break;
    case 176:
        current().slots[26] = 1;
        break;
    case 177:
        CAMERA_onEvent(0, 0);
        break;
    case 178:
    case 179:
        // The slots are filled before the event is dispatched, so the scheme code finds the new
        // values in the record. The first payload word is not used.
        current().slots[1] = words[1];
        current().slots[2] = 0;
        CAMERA_onEvent(id == 178 ? 32 : 0, 2);
        break;
    default:
        break;
    }
}

} // namespace camera_detail

using namespace camera_detail;

int SETTINGS_getIntDefault(const char* key, int fallback) {
    SettingsDatabase& db = SettingsDatabase::Instance();
    return db.IsInitialised() ? db.GetIntDefault(key, fallback) : fallback;
}

// Calling it again is harmless: an existing manager is kept and its events are not subscribed
// twice. If allocation fails the path data stays, and CAMERA_destroy still frees it.
bool CAMERA_create() {
    CameraPathData::Create();
    if (gCameraManager) return true;
    gCameraManager = new (std::nothrow) CameraManager();
    if (!gCameraManager) return false;
    gCameraManager->records[0].Reset();
    // CAMERA_reset clears only the base record, so the second one is cleared here.
    gCameraManager->records[1].Reset();
    gCameraManager->depth = 0;
    for (int id : {175, 176, 177})
        MatchEventBus::Subscribe(id, 0, &onMatchEvent);
    for (int id : {178, 179})
        MatchEventBus::Subscribe(id, 8, &onMatchEvent);
    CAMERA_resetFramingCounts();
    CAMERA_reset();
    return true;
}

void CAMERA_destroy() {
    const CameraFramingCounts c = CAMERA_getFramingCounts();
    // The manager test keeps a second CAMERA_destroy from printing the same totals again.
    if (gCameraManager && c.openPlaySteps > 0)
        PRINT_channel(PRINT_CHANNEL_PROGRESS,
                      "CAMERA - the ball was in view on %d of %d steps in play\n",
                      c.openPlayBallInView, c.openPlaySteps);
    if (gCameraManager && c.replayFrames > 0)
        PRINT_channel(PRINT_CHANNEL_PROGRESS,
                      "CAMERA - the ball was in view on %d of %d replay frames\n",
                      c.replayBallInView, c.replayFrames);
    if (gCameraManager && c.replayMakerFrames > 0)
        PRINT_channel(PRINT_CHANNEL_PROGRESS,
                      "CAMERA - the replayed player on the ball, or the last to have it, was in "
                      "view on %d of %d frames of the replays\n",
                      c.replayMakerInView, c.replayMakerFrames);
    if (gCameraManager && c.corners > 0)
        PRINT_channel(PRINT_CHANNEL_PROGRESS,
                      "CAMERA - %d of %d corners had their taker and the players in the box "
                      "in view as it was struck (%d of %d players)\n",
                      c.corners - c.cornersMissingPlayers, c.corners, c.cornerPlayersInView,
                      c.cornerPlayers);
    delete gCameraManager;
    gCameraManager = nullptr;
    CameraPathData::Destroy();
}

// Depth and the base record are reset before CAMERA_setScheme, which acts on the current record; a
// pushed camera is thereby dropped.
void CAMERA_reset() {
    if (!gCameraManager) return;
    CameraManager& m = *gCameraManager;
    m.view = CameraView::Fresh();
    m.height = m.zoom = 5;
    m.depth = 0;
    m.records[0].Reset();
    SettingsDatabase& db = SettingsDatabase::Instance();
    // CAMERA_SCHEME overrides the options altogether: height and zoom then stay at 5. Values
    // outside 0 to 9 become 0, so the free camera, scheme 10, cannot be chosen this way.
    if (settingsReady() && db.Exists("CAMERA_SCHEME")) {
        int scheme = db.GetInt("CAMERA_SCHEME");
        if (scheme < 0 || scheme > 9) scheme = 0;
        CAMERA_setScheme(scheme);
        return;
    }
    CAMERA_setScheme(SETTINGS_getIntDefault("OPTIONS/CAMERA", 0));
    // Integer division maps the option to a level: 49 gives 5, 58 still gives 5, and 99 gives 10.
    // An absent option counts as 0 and gives level 0, not the 5 set above.
    m.height = clampLevel((SETTINGS_getIntDefault("OPTIONS/CAMERA_HEIGHT", 0) + 1) / 10);
    m.zoom = clampLevel((SETTINGS_getIntDefault("OPTIONS/CAMERA_ZOOM", 0) + 1) / 10);
}

// The copy starts where the base camera stands. Only one level exists, so a second push fails.
// While pushed, CAMERA_update steps the copy alone and the base record waits unchanged.
bool CAMERA_push() {
    if (!gCameraManager || gCameraManager->depth != 0) return false;
    gCameraManager->records[1] = gCameraManager->records[0];
    gCameraManager->depth = 1;
    return true;
}

bool CAMERA_pop() {
    if (!gCameraManager || gCameraManager->depth != 1) return false;
    gCameraManager->depth = 0;
    return true;
}

// Points into the manager: after a push or pop it may no longer be the current record, and after
// CAMERA_destroy it dangles.
CameraRecord* CAMERA_getRecord() {
    return gCameraManager ? &current() : nullptr;
}

int CAMERA_getScheme() {
    return gCameraManager ? current().scheme : 5;
}

bool CAMERA_setScheme(int scheme) {
    if (!gCameraManager) return false;
    CameraRecord& r = current();
    // The free camera holds the simulation; leaving it lets the match go on.
    if (freeCameraAllowed() && r.scheme == 10 && CAMERA_hooks().pause) CAMERA_hooks().pause(false);
    // Online, scheme 1 is replaced by 8, so CAMERA_getScheme can return something other than what
    // was asked for.
    if (scheme == 1 && SETTINGS_getIntDefault("IS_XBOX_ONLINE", 0) != 0) scheme = 8;
    r.scheme = scheme;
    // Replays the last event under the new scheme, so the camera suits the present situation
    // without waiting for another event. Event 174 is fired only after the record has changed.
    CameraSchemeDispatch(&r, r.lastEvent, 0);
    MatchEventBus::Fire(174);
    return true;
}

int CAMERA_getLastEvent() {
    return gCameraManager ? current().lastEvent : 0;
}

bool CAMERA_onEvent(int event, int mode) {
    if (!gCameraManager) return false;
    CameraSchemeDispatch(&current(), event, mode);
    return true;
}

int CAMERA_getParam(int slot) {
    if (!gCameraManager || slot < 0 || slot >= CameraRecord::kSlots) return 0;
    return current().slots[slot];
}

bool CAMERA_setParam(int slot, int value) {
    if (!gCameraManager || slot < 0 || slot >= CameraRecord::kSlots) return false;
    current().slots[slot] = value;
    return true;
}

bool CAMERA_setWaypointPath(const char* name) {
    if (!gCameraManager) return false;
    CameraRecord& r = current();
    // Emptying the name first makes strncat a bounded copy that is always terminated; longer names
    // are cut. Slot 3 tells whether a name was given.
    r.waypointName[0] = 0;
    if (name) std::strncat(r.waypointName, name, sizeof r.waypointName - 1);
    r.slots[3] = name ? 1 : 0;
    return true;
}

bool CAMERA_setFocusPosition(float x, float y, float z) {
    if (!gCameraManager) return false;
    CameraRecord& r = current();
    r.focusPosition[0] = x;
    r.focusPosition[1] = y;
    r.focusPosition[2] = z;
    return true;
}

int CAMERA_getHeight() {
    return gCameraManager ? gCameraManager->height : -1;
}
void CAMERA_setHeight(int level) {
    if (gCameraManager) gCameraManager->height = clampLevel(level);
}
int CAMERA_getZoom() {
    return gCameraManager ? gCameraManager->zoom : -1;
}
void CAMERA_setZoom(int level) {
    if (gCameraManager) gCameraManager->zoom = clampLevel(level);
}

const CameraView* CAMERA_getView() {
    return gCameraManager ? &gCameraManager->view : nullptr;
}

// Without a manager the last event reads as 0, so the answer is true.
bool CAMERA_isOpenPlayShot() {
    const int e = CAMERA_getLastEvent();
    return e == 0 || e == 1 || e == 2 || e == 3 || (e >= 12 && e <= 17) || e == 29 || e == 33;
}

void CAMERA_nudgeOrbit(int d18, int d19, int d20) {
    if (!gCameraManager) return;
    int32_t* s = current().slots;
    s[18] += d18;
    s[19] += d19;
    s[20] += d20;
    // Slots 19 and 20 are held in range after the addition, while slot 18 runs free. For example
    // 1200 with a nudge of -500 gives 700, which becomes 1000.
    s[19] = s[19] < 1000 ? 1000 : s[19] > 16383 ? 16383 : s[19];
    s[20] = s[20] < 1450 ? 1450 : s[20] > 16384 ? 16384 : s[20];
}

bool CAMERA_applyCustomShot(int mode, int sourceKind, int source1, int source2, int filterKind,
                            int filter1, int filter2, int shot, const char* name1,
                            const char* name2, int motionKind, int motion1, int motion2) {
    if (!gCameraManager) return false;
    CameraRecord& r = current();
    const int32_t source[3] = {sourceKind, source1, source2};
    const int32_t filter[3] = {filterKind, filter1, filter2};
    const int32_t motion[3] = {motionKind, motion1, motion2};
    std::memcpy(r.customSource, source, sizeof source);
    std::memcpy(r.customFilter, filter, sizeof filter);
    std::memcpy(r.customMotion, motion, sizeof motion);
    r.customShot = shot;
    r.customNames[0] = name1;
    r.customNames[1] = name2;
    // The custom fields must be complete before event 26 is dispatched on the record.
    CameraSchemeDispatch(&r, 26, mode);
    return true;
}

bool CAMERA_isCloseUpDone() {
    return gCameraManager && current().IsCloseUpDone();
}

void CAMERA_update(float seconds) {
    if (!gCameraManager) return;
    CameraManager& m = *gCameraManager;
    CameraRecord& r = current();
    r.Step(seconds);
    if (freeCameraAllowed() && r.scheme == 10) {
        if (CAMERA_hooks().pause) CAMERA_hooks().pause(true);
        // The view is not refreshed from the record here, so the free camera continues from where
        // it left it last frame.
        CAMERA_freeCamera(&m.view);
    } else {
        // A fresh copy every frame keeps the first-person and replay changes below from piling up
        // in the view.
        m.view = r.published;
    }
    CameraView& v = m.view;
    if (v.lens <= 0.0f) v.lens = 0.0001f;
    // The near plane is settled before the far plane is compared with it: near 3 and far 4 become
    // 5 and 6.
    if (v.nearPlane <= 5.0f) v.nearPlane = 5.0f;
    if (v.farPlane <= v.nearPlane) v.farPlane = v.nearPlane + 1.0f;
    if (v.eye[1] < 0.0f) v.eye[1] = 0.0001f;
    if (cachedOr(gFirstPersonMode, 0) != 0) {
        // A new ball owner starts the look afresh; the camera watches for him itself, so the
        // match need not call up into the presentation.
        const AI::MatchPlayer* owner = AI::BALL_get().owner;
        // At kick-off the look is not restarted, yet the owner is still remembered below, so he
        // does not trigger a restart once play begins.
        if (owner && owner != gFirstPersonOwner && AI::MATCH_state().phase != AI::PHASE_KICK_OFF)
            CAMERA_resetFirstPerson(owner);
        gFirstPersonOwner = owner;
        CAMERA_firstPersonView(&v);
    }
    // Runs after the view is otherwise final, since it widens whatever lens it is given; the
    // framing count then measures the picture as shown.
    CAMERA_frameReplay(&v);
    if (!NIS_isOnScreen()) CAMERA_renderGlobals() = r.publishedRender;
    if (seconds > 0.0f) CAMERA_countFraming(v);
}
