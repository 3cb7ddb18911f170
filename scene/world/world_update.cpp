/*
 * Fills gWVWorld for the frame about to be drawn. MATCHSETUP_updateWorld asks a hook for the
 * frame's replay view, sets the camera from it or from the live camera, and lays the people's
 * positions out in a table by group and slot. The ball, the HUD switches and the crowd follow;
 * last, the team records are matched to the players on the pitch and then placed from the table,
 * an order that matters because placing reads each record's slot. The hooks, the crowd phases and
 * the last clock reading persist between frames, and an absent hook falls back to a default.
 */
#include "scene/world/world_update.h"

#include "match/ball.h"
#include "match/match_people.h"
#include "match/match_setup.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "platform/maths.h"
#include "scene/core/debug_camera.h"
#include "scene/core/match_render.h"
#include "scene/hud/hud.h"
#include "scene/hud/indicators.h"
#include "scene/world/match_setup.h"
#include "scene/world/person_appearance.h"
#include "scene/world/world_view.h"
#include "system/settings_database.h"

#include <cmath>
#include <initializer_list>
#include <cstring>

namespace world_update_detail {

// Read on every frame: looked up again only when the store changes.
CachedIntSetting gVisualIndicators("OPTIONS/VISUALINDICATORS");
CachedIntSetting gTimeDisplay("OPTIONS/TIMEDISPLAY");
CachedIntSetting gDisablePlayers("DISABLE_PLAYERS");
CachedIntSetting gBeachBall("AI_UNLOCK/BEACH_BALL");
// While set, the counts per side are left alone and records are not refilled from the match's
// players.
CachedIntSetting gSavedHighlights("PLAYING_SAVED_HIGHLIGHTS");

// Held by value. Each member may be null and is tested before it is called.
WorldUpdateHooks gWuHooks = {};

// One looping animation. The phase is a position in frames, kept from 0 up to count, and its whole
// part picks the frame; speed is frames per count of the loop clock. At 0.09 a loop of 10 frames
// takes about 111 counts.
struct CrowdChannel {
    const int32_t* frames;
    int count;
    float speed;
    float phase;
};

// Climbs three steps and comes back, holding both ends for three entries, so the wrap from last to
// first is again a single step.
constexpr int32_t kCalmFrames[10] = {0x6C6F3030, 0x6C6F3030, 0x6C6F3030, 0x6C6F3031, 0x6C6F3032,
                                     0x6C6F3033, 0x6C6F3033, 0x6C6F3033, 0x6C6F3032, 0x6C6F3031};
// Climbs nine steps and comes back without repeating either end. The length, 18, is also written
// out in resetChannels and must agree with it.
constexpr int32_t kLivelyFrames[18] = {0x68693030, 0x68693031, 0x68693032, 0x68693033, 0x68693034,
                                       0x68693035, 0x68693036, 0x68693037, 0x68693038, 0x68693039,
                                       0x68693038, 0x68693037, 0x68693036, 0x68693035, 0x68693034,
                                       0x68693033, 0x68693032, 0x68693031};

CrowdChannel gWuCalm[4], gWuLively[4];
bool gWuCrowdReady = false;
uint32_t gWuLastClock = 0;
// False until a clock reading has been taken, so the first step after a reset is 0 and not the
// whole clock.
bool gWuClockKnown = false;
int32_t gWuUseDebugCamera = 0, gWuLockDebugCamera = 0;
bool gWuDebugBound = false;

// Different speeds and starting phases keep the four channels of a set out of step. Each starting
// phase must lie below its set's frame count.
void resetChannels() {
    const float calmSpeeds[4] = {0.09f, 0.10f, 0.11f, 0.12f};
    const float livelySpeeds[4] = {0.17f, 0.20f, 0.22f, 0.29f};
    const float livelyPhases[4] = {0, 2, 5, 8};
    for (int k = 0; k < 4; ++k) {
        gWuCalm[k] = {kCalmFrames, 10, calmSpeeds[k], float(k)};
        gWuLively[k] = {kLivelyFrames, 18, livelySpeeds[k], livelyPhases[k]};
    }
    gWuCrowdReady = true;
}

int playMode() {
    return gWuHooks.playMode ? gWuHooks.playMode() : 0;
}

// Takes the angles as heading, pitch, roll and then the lens, which is not the order in which a
// replay view stores them.
void copyCamera(const float* eye, float heading, float pitch, float roll, float lens,
                float nearPlane, float farPlane) {
    WVCamera& c = gWVWorld.general.camera;
    c.x = eye[0];
    c.y = eye[1];
    c.z = eye[2];
    c.heading = heading;
    c.pitch = pitch;
    c.roll = roll;
    c.lens = lens;
    c.nearPlane = nearPlane;
    c.farPlane = farPlane;
}

bool replayPlaying() {
    return gWuHooks.replayPlaying && gWuHooks.replayPlaying();
}

// The clock-and-radar panel shows in a normal match (match kind 0; the practice and restart
// kinds keep no match clock worth showing) while the options ask for it and nothing blocks the
// display (a scripted sequence, a stopped or replayed match, a phase that is no restart and not
// play); the clock holds at the end of its period while added time runs.
void updateClockPanel() {
    const AI::MatchState& ms = AI::MATCH_state();
    const int mode = playMode();
    // Relies on the order of the phase values: those from throw-in to shoot-out count as restarts,
    // so a new phase placed between them would show the panel too.
    const bool restartOrPlay =
        (ms.phase >= AI::PHASE_THROW_IN && ms.phase <= AI::PHASE_SHOOT_OUT) ||
        ms.phase == AI::PHASE_IN_PLAY;
    const bool blocked = (gWuHooks.sequenceOwnsScreen && gWuHooks.sequenceOwnsScreen()) ||
                         mode == 1 || mode == 2 || mode == 3 || !restartOrPlay;
    bool show =
        gVisualIndicators.Get() != 0 && gTimeDisplay.Get() != 0 && !blocked && ms.practiceMode == 0;
    // Further vetoes on top of blocked. The shoot-out phase passes the range above, but a
    // shoot-out period still hides the panel here, as does hiding the people.
    if (mode == 1 || mode == 2 || replayPlaying() || ms.periodKind == AI::PERIOD_KIND_SHOOT_OUT ||
        ms.phase == 16 || ms.phase == 17 || !gWVWorld.allplayers.bShowPeople[0])
        show = false;
    gWVWorld.hud.bShowRadar = show ? 1 : 0;
    // Pop-ups, the controlled players' markers among them, as the options say; the markers only
    // while the presentation lets the player press through.
    gWVWorld.hud.bPopups = gVisualIndicators.Get() != 0 ? 1 : 0;
    // Without the hook the markers are allowed.
    IND_setMarkersAllowed(!gWuHooks.userInterruptAllowed || gWuHooks.userInterruptAllowed());
    int regular = 0;
    AI::MATCH_getClock(&regular, nullptr);
    gWVWorld.hud.nClockSeconds = regular;
}

void updateCamera(const WUReplayView* view) {
    WUCameraPose pose{};
    const bool live = gWuHooks.liveCamera && gWuHooks.liveCamera(&pose);
    // The live pose is preferred in play mode 3, during a replay, after camera event 30, or when
    // there is no view. If it is wanted but cannot be had, the view serves instead; with neither,
    // the camera keeps its last pose.
    const bool useLive = playMode() == 3 || replayPlaying() ||
                         (gWuHooks.cameraLastEvent && gWuHooks.cameraLastEvent() == 30) || !view;
    if (useLive && live) {
        copyCamera(pose.eye, pose.heading, pose.pitch, pose.roll, pose.lens, pose.nearPlane,
                   pose.farPlane);
    } else if (view) {
        // The frame's view: eye, target, lens, roll, near, far, heading, pitch.
        const float* v = view->camera;
        // Eye at 0 to 2, lens 6, roll 7, near 8, far 9, heading 10, pitch 11. The target at 3 to 5
        // is not needed, as the angles already give the direction.
        copyCamera(v, v[10], v[11], v[7], v[6], v[8], v[9]);
    }
    SettingsDatabase& db = SettingsDatabase::Instance();
    // Bound once; later frames just read the two integers.
    if (!gWuDebugBound) {
        db.BindInt("USE_DEBUG_CAMERA", &gWuUseDebugCamera);
        db.BindInt("LOCK_DEBUG_CAMERA", &gWuLockDebugCamera);
        gWuDebugBound = true;
    }
    // Comes last so that it overrides either camera above. The near and far planes stay as they
    // were set; the lock skips the rebuild.
    if (gWuUseDebugCamera) {
        if (!gWuLockDebugCamera) DEBUGCAM_rebuild();
        WVCamera& c = gWVWorld.general.camera;
        DEBUGCAM_getPose(&c.pitch, &c.heading, &c.roll, &c.x, &c.y, &c.z);
        DEBUGCAM_getLens(&c.lens, nullptr, nullptr);
    }
}

// Records 0-21 follow the players on the pitch: a record whose slot now holds someone else
// finds its player's new slot, or the side's records are numbered afresh.
void rebindTeamRecords() {
    for (int side = 0; side < 2; ++side) {
        for (int i = 0; i < 11; ++i) {
            WVPlayer& r = gWVWorld.player[side * 11 + i];
            const int onSlot = AI::PEOPLE_idOf(AI::PEOPLE_playerAt(side, r.nSlot));
            if (onSlot == r.nPlayerId) continue;
            int found = -1;
            // An id of 0 never counts as found, or a record without a player could be moved to
            // some other slot that has none.
            for (int s = 0; s < 11 && found < 0; ++s)
                if (AI::PEOPLE_idOf(AI::PEOPLE_playerAt(side, s)) == r.nPlayerId && r.nPlayerId)
                    found = s;
            if (found >= 0) {
                r.nSlot = found;
                HUD_refreshNameLabel(side * 11 + i);
                continue;
            }
            // The record's player has left the slots, so the side goes back to record k on slot k.
            // This settles all eleven records, hence the break; ids that no longer fit are left
            // for updatePeople to refill.
            for (int k = 0; k < 11; ++k) {
                gWVWorld.player[side * 11 + k].nSlot = k;
                HUD_refreshNameLabel(side * 11 + k);
            }
            break;
        }
    }
}

void updatePeople(const float table[3][11][3], bool highlights) {
    // A position with x beyond twice the pitch length takes the person off.
    const float farX = 2.0f * AI::FIELD_get().length;
    const bool disabled = gDisablePlayers.Get() == 1;
    for (int i = 0; i < kWVPersonCount; ++i) {
        WVPlayer& r = gWVWorld.player[i];
        const int before = r.bOnField;
        // Record 15 is group 1 with the entry of its slot; record 23 is group 2, entry 1, a
        // linesman.
        int group = i < 22 ? i / 11 : 2;
        int entry = i < 22 ? r.nSlot : i - 22;
        if (group == 2) {
            r.bOnField = 1;
            // A scripted sequence keeps the referee on even when his switch is off.
            if (entry == 0 && !gWVWorld.allplayers.bShowPeople[2] &&
                !(gWuHooks.sequenceOwnsScreen && gWuHooks.sequenceOwnsScreen()))
                r.bOnField = 0;
            if ((entry == 1 || entry == 2) && !gWVWorld.allplayers.bShowPeople[1]) r.bOnField = 0;
        } else if (r.nSlot < AI::PEOPLE_playersOnPitch(group)) {
            r.bOnField = 1;
            if (!highlights) {
                const AI::MatchPlayer* p = AI::PEOPLE_playerAt(group, r.nSlot);
                const int id = AI::PEOPLE_idOf(p);
                const bool keeper =
                    AI::MATCH_peopleHooks().roleOf && AI::MATCH_peopleHooks().roleOf(p) == 0;
                // The role is compared as well as the id, so a player who takes over in goal
                // changes kit though his id is the same.
                if (id != r.nPlayerId || int(keeper) != r.bGoalkeeper) {
                    MATCHSETUP_fillPerson(&r);
                    HUD_refreshNameLabel(i);
                }
            }
        } else {
            // Taking over the id of a slot beyond the players on the pitch keeps rebindTeamRecords
            // from seeing a mismatch there on the next frame.
            r.nPlayerId = AI::PEOPLE_idOf(AI::PEOPLE_playerAt(group, r.nSlot));
            r.bOnField = 0;
        }
        // The table has 11 entries for each group.
        entry = entry < 0 ? 0 : entry > 10 ? 10 : entry;
        const float* p = table[group][entry];
        if (!MATCHSETUP_isWorldActive() || p[0] > farX) r.bOnField = 0;
        r.position = {p[0], p[1], p[2]};
        if (disabled) r.bOnField = 0;
        // Compared only after the last rule that can change bOnField, so a reload is requested
        // once for a real change and not for the steps between.
        if (r.bOnField != before) RM_requestPlayerReload();
        MATRIX_identity(&r.transform);
        r.transform.m[3][0] = p[0];
        r.transform.m[3][1] = p[1];
        r.transform.m[3][2] = p[2];
    }
}

void updateBall(const WUReplayView* view) {
    WVBall& ball = gWVWorld.ball;
    if (view) ball.position = {view->ball[0], view->ball[1], view->ball[2]};
    ball.position.y += AI::BALL_get().radius;
    // Without a view the ball gets the identity rotation (0, 0, 0, 1).
    const float* q = view ? view->ballOrientation : nullptr;
    const float x = q ? q[0] : 0, y = q ? q[1] : 0, z = q ? q[2] : 0, w = q ? q[3] : 1;
    const float scale = gBeachBall.Get() != 0 ? 3.0f : 1.0f;
    // Quaternion to matrix for row vectors, with the translation in the last row. A quarter turn
    // about z, (0, 0, 0.7071, 0.7071), gives a first row of (0, 1, 0): x turns to y. The scale
    // multiplies the rotation rows alone, so it does not move the ball.
    const float rows[4][4] = {{scale * (1 - 2 * (y * y + z * z)), scale * 2 * (x * y + z * w),
                               scale * 2 * (x * z - y * w), 0},
                              {scale * 2 * (x * y - z * w), scale * (1 - 2 * (x * x + z * z)),
                               scale * 2 * (y * z + x * w), 0},
                              {scale * 2 * (x * z + y * w), scale * 2 * (y * z - x * w),
                               scale * (1 - 2 * (x * x + y * y)), 0},
                              {ball.position.x, ball.position.y, ball.position.z, 1}};
    std::memcpy(ball.transform.m, rows, sizeof rows);
}

void updateCrowd() {
    if (!gWuCrowdReady) resetChannels();
    const uint32_t now = gWuHooks.loopSixtieths ? gWuHooks.loopSixtieths() : 0;
    // Unsigned subtraction survives a wrap of the clock: from 0xFFFFFFFE to 3 is 5 counts.
    const uint32_t n = gWuClockKnown ? now - gWuLastClock : 0;
    // Stored before the bAnimate test, so time spent with the animation off is not made up in one
    // jump afterwards.
    gWuLastClock = now;
    gWuClockKnown = true;
    if (!gWVWorld.crowd.bAnimate) return;
    for (CrowdChannel* set : {gWuCalm, gWuLively})
        for (int k = 0; k < 4; ++k) {
            CrowdChannel& c = set[k];
            c.phase += float(n) * c.speed;
            // Wraps and keeps the remainder: 9.95 plus 2 counts at 0.09 is 10.13, which becomes
            // 0.13 in a loop of 10.
            c.phase = std::fmod(c.phase, float(c.count));
            if (c.phase < 0) c.phase += float(c.count);
        }
    for (int g = 0; g < 3; ++g) {
        const CrowdChannel* set = MATCHSETUP_crowdSetIsLively(g) ? gWuLively : gWuCalm;
        for (int k = 0; k < 4; ++k) {
            // Adding count to a tiny negative phase can round to count itself, one past the end;
            // the range test then takes frame 0.
            const int index = int(set[k].phase);
            gWVWorld.crowd.group[g].nAnimationFrame[k] =
                set[k].frames[index >= 0 && index < set[k].count ? index : 0];
        }
    }
}

} // namespace world_update_detail

// Copies the struct, so the caller's need not outlive the call; null clears all hooks.
void MATCHSETUP_setWorldUpdateHooks(const WorldUpdateHooks* hooks) {
    world_update_detail::gWuHooks = hooks ? *hooks : WorldUpdateHooks{};
}

void MATCHSETUP_resetCrowdChannels() {
    world_update_detail::resetChannels();
    // Forgetting the clock makes the next update start from the fresh phases with a step of 0.
    world_update_detail::gWuClockKnown = false;
}

// With 2 shadow lights the four flags become 1, 1, 0, 0. MATCHSETUP_updateWorld does not call
// this; its own loop refreshes the ball's flags alone.
void MATCHSETUP_updateShadowFlags() {
    const int lights = gWVWorld.lighting.nNumShadowLights;
    for (WVPlayer& p : gWVWorld.player)
        for (int i = 0; i < 4; ++i)
            p.bDrawShadow[i] = i < lights;
    for (int i = 0; i < 4; ++i)
        gWVWorld.ball.bDrawShadow[i] = i < lights;
}

void MATCHSETUP_updateWorld() {
    using namespace world_update_detail;
    WUReplayView replay;
    // Points at the local above or is null, so it must not be kept past this call.
    const WUReplayView* view =
        gWuHooks.replayView && gWuHooks.replayView(&replay) ? &replay : nullptr;
    updateCamera(view);
    // Group 2 holds referee, linesmen and manager in entries 0 to 3, matching records 22 onwards.
    // Whatever is not filled stays at the origin.
    float table[3][11][3] = {};
    if (view) {
        std::memcpy(table[0], view->players[0], sizeof view->players[0]);
        std::memcpy(table[1], view->players[1], sizeof view->players[1]);
        std::memcpy(table[2][0], view->referee, sizeof view->referee);
        std::memcpy(table[2][1], view->linesmen[0], sizeof view->linesmen[0]);
        std::memcpy(table[2][2], view->linesmen[1], sizeof view->linesmen[1]);
        std::memcpy(table[2][3], view->manager, sizeof view->manager);
    }
    // Hidden by height: updatePeople tests x alone, so bOnField does not change and no reload is
    // requested.
    if (!gWVWorld.allplayers.bShowPeople[0])
        for (auto& group : table)
            for (auto& entry : group)
                entry[1] = 2147483648.0f;
    updateBall(view);
    for (int i = 0; i < 4; ++i)
        gWVWorld.ball.bDrawShadow[i] = i < gWVWorld.lighting.nNumShadowLights;
    // The display switches this frame can fill without the HUD: the clock panel, the score and
    // the replay.
    updateClockPanel();
    gWVWorld.hud.team[0].nScore = AI::MATCH_state().goals[0];
    gWVWorld.hud.team[1].nScore = AI::MATCH_state().goals[1];
    gWVWorld.hud.bReplayPlaying = replayPlaying() ? 1 : 0;
    updateCrowd();
    const bool highlights = world_update_detail::gSavedHighlights.Get() != 0;
    if (!highlights)
        for (int side = 0; side < 2; ++side)
            gWVWorld.general.nPersonsInGroup[side] = AI::PEOPLE_playersOnPitch(side);
    rebindTeamRecords();
    updatePeople(table, highlights);
}
