/*
 * Runs the touchline manager of the story mode: picks his bank by digit and outfit, turns match
 * events into numbered reactions and plays them behind an overlay. Match events and stoppages
 * share one gate, MANAGER_tryReaction, which spaces reactions and records the accepted one in
 * g_record. Match events only leave a reaction pending, while stoppages also show it at once. The
 * bank has to be loaded before the figure is created, because creation carries only the loaded
 * flag over. A reaction ends through the body's callback, an end event or a newer reaction.
 */
#include "match/officials/touchline_manager.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "match/ball.h"
#include "match/event_bus.h"
#include "match/match_people.h"
#include "match/match_services.h"
#include "match/match_setup.h"
#include "match/match_state.h"
#include "match/officials/official_body.h"
#include "match/pitch.h"
#include "system/settings_database.h"

namespace touchline_manager_detail {

// Used whenever no hooks are set. Its frame counter stays at 0, so the settle check refuses
// reactions in the first two periods.
constexpr AI::ManagerHooks kNeutral = {
    .seasonModeWord = [] { return 0; },
    .managerDigit = [] { return 1; },
    .outfitCode = [] { return 0; },
    .frameCounter = [] { return 0; },
    .showOverlay = [](int) {},
    .hideOverlay = [] {},
    .pauseOverlay = [](bool) {},
};
AI::ManagerHooks g_hooks = kNeutral;
AI::ManagerRecord g_record;

constexpr int kFigure = AI::FIGURE_MANAGER;
// Frames of presentation before reactions are allowed in the two halves, and between two.
constexpr int kSettleFrames = 600;
// Exactly 900 frames is enough: after a reaction at frame 1000, one at 1600 is refused and one at
// 1900 passes.
constexpr int kSpacingFrames = 900;
// Displayed seconds: the early window of a goalless first half, and the quiet spell after
// which a stoppage draws a reaction.
constexpr int kEarlySeconds = 45;
constexpr int kQuietSeconds = 600;
constexpr float kReactionBlend = 8.0f;

const AI::OfficialBodyHooks& body() {
    return AI::OFFICIALS_body();
}

// The side the user controls; -1 without one.
int userSide() {
    if (AI::PEOPLE_humanControllers(0) > 0) return 0;
    if (AI::PEOPLE_humanControllers(1) > 0) return 1;
    return -1;
}

// Copied bytewise so the offset needs no alignment. A null payload reads as 0, which callers see
// as side 0 or player 0.
int32_t word(const void* payload, int offset) {
    int32_t v = 0;
    if (payload) std::memcpy(&v, static_cast<const uint8_t*>(payload) + offset, 4);
    return v;
}

uint8_t byteAt(const void* payload, int offset) {
    return payload ? static_cast<const uint8_t*>(payload)[offset] : 0;
}

// Seconds of the period as the clock shows them.
int displayedSeconds() {
    const AI::MatchState& ms = AI::MATCH_state();
    if (ms.periodLength <= 0 || ms.period < 0 || ms.period >= AI::PERIOD_COUNT) return 0;
    const int minutes = AI::MATCH_periodTable().rows[ms.period].minutes;
    // The product is widened to 64 bits before the division. With 45 minutes played in 270
    // seconds, 4 seconds show as 45 x 4 x 60 / 270 = 40.
    return int(int64_t(minutes) * ms.periodSeconds * 60 / ms.periodLength);
}

// On the +x side, 48 inside the touchline.
Vector3 standPlace() {
    return {AI::FIELD_get().halfWidth - 48.0f, 0.0f, 720.0f};
}

void reactionEnded() {
    AI::MANAGER_stopReaction();
}

} // namespace touchline_manager_detail

namespace AI {

namespace tmd = touchline_manager_detail;

// The table is copied, so the caller's own need not outlive the call; null restores the neutral
// hooks.
void MANAGER_setHooks(const ManagerHooks* hooks) {
    tmd::g_hooks = hooks ? *hooks : tmd::kNeutral;
}

const ManagerRecord& MANAGER_record() {
    return tmd::g_record;
}

bool MANAGER_isStoryMode() {
    return SettingsDatabase::Instance().GetIntDefault("SEASON_STORY_INITIALIZED", 0) != 0;
}

// Digits outside 1 to 3 fall back to 1 and unlisted outfit codes to FORMAL, so 7 with outfit 5
// gives MANAGER1_FORMAL.
void MANAGER_baseName(int digit, int outfitCode, char out[32]) {
    if (digit < 1 || digit > 3) digit = 1;
    const char* outfit = outfitCode == 20 ? "INFORMAL" : outfitCode == 22 ? "SPORTY" : "FORMAL";
    std::snprintf(out, 32, "MANAGER%d_%s", digit, outfit);
}

void MANAGER_loadBank() {
    if (!MANAGER_isStoryMode() || tmd::g_hooks.seasonModeWord() == 1) return;
    char base[32];
    MANAGER_baseName(tmd::g_hooks.managerDigit(), tmd::g_hooks.outfitCode(), base);
    char bank[40];
    char model[40];
    std::snprintf(bank, sizeof bank, "%s.BNK", base);
    std::snprintf(model, sizeof model, "%s.EBO", base);
    tmd::g_record.bankLoaded = tmd::body().loadManagerBank(bank, model) ? 1 : 0;
}

void MANAGER_unloadBank() {
    if (!tmd::g_record.bankLoaded || !MANAGER_isStoryMode()) return;
    tmd::body().unloadManagerBank();
    MANAGER_playStandIdle();
    tmd::g_record.bankLoaded = 0;
}

bool MANAGER_create() {
    const uint8_t loaded = tmd::g_record.bankLoaded;
    tmd::g_record = ManagerRecord{};
    // The bank is loaded before the figure exists, so its flag must survive the wipe of the
    // record; without it every reaction would be refused.
    tmd::g_record.bankLoaded = loaded;
    const bool made = tmd::body().create(tmd::kFigure);
    MatchEventBus::Subscribe(128, 24, &MANAGER_onMatchEvent);
    MatchEventBus::Subscribe(21, 12, &MANAGER_onMatchEvent);
    MatchEventBus::Subscribe(114, 64, &MANAGER_onMatchEvent);
    MatchEventBus::Subscribe(64, 68, &MANAGER_onMatchEvent);
    MatchEventBus::Subscribe(4, 16, &MANAGER_onMatchEvent);
    MatchEventBus::Subscribe(185, 20, &MANAGER_onPause);
    MatchEventBus::Subscribe(184, 20, &MANAGER_onPause);
    for (int id : {103, 105, 99})
        MatchEventBus::Subscribe(id, 68, &MANAGER_onStoppage);
    for (int id : {104, 106, 98})
        MatchEventBus::Subscribe(id, 68, &MANAGER_onReactionEnd);
    MANAGER_playStandIdle();
    tmd::g_record.lastReactionFrame = 0;
    tmd::g_record.reacted = 0;
    tmd::g_record.showing = 0;
    // -1 means no reaction yet, which lets the first one skip the spacing check.
    tmd::g_record.lastReaction = -1;
    return made;
}

void MANAGER_destroy() {
    tmd::body().destroy(tmd::kFigure);
}

void MANAGER_playStandIdle() {
    tmd::body().playClip(tmd::kFigure, "M_STAND", 0.0f, 1.0f, -1.0f);
}

void MANAGER_resetFigure() {
    MANAGER_stopReaction();
    tmd::body().place(tmd::kFigure, tmd::standPlace());
}

// Decides whether a reaction may run and fetches its data, but shows nothing. True means the
// record is ready for MANAGER_showReaction.
bool MANAGER_tryReaction(int reaction) {
    ManagerRecord& r = tmd::g_record;
    const int frame = tmd::g_hooks.frameCounter();
    if (!r.bankLoaded) return false;
    // Only the first two periods wait for the presentation to settle; later ones accept reactions
    // from their first frame.
    if (MATCH_state().period < 2 && frame < tmd::kSettleFrames) return false;
    const bool spaced = r.lastReaction == -1 || frame - r.lastReactionFrame >= tmd::kSpacingFrames;
    if (!spaced || reaction == r.lastReaction) return false;
    // Recorded before the bank is searched, so a reaction with no sequence still starts the
    // spacing and counts as the last one.
    r.lastReactionFrame = frame;
    r.lastReaction = reaction;
    // Has to come before pending is set below, since stopping clears it.
    if (r.showing) MANAGER_stopReaction();
    float lead = 0.0f;
    int32_t camera = 0;
    if (!tmd::body().findReaction(reaction, &lead, &camera)) {
        r.pending = 0;
        r.startTick = 0.0f;
        return false;
    }
    r.startTick = float(MATCH_state().tick);
    r.pending = 1;
    r.lead = lead;
    r.cameraWord = camera;
    // Words from 100 up carry a camera: 102 gives flag 1 and id 2, while 99 or less gives flag 0
    // and id 0.
    r.cameraFlag = camera > 99 ? 1 : 0;
    r.cameraId = r.cameraFlag ? camera - 100 : 0;
    return true;
}

// Plays whatever lastReaction holds, so it relies on a MANAGER_tryReaction that has just
// succeeded.
void MANAGER_showReaction() {
    ManagerRecord& r = tmd::g_record;
    tmd::body().place(tmd::kFigure, tmd::standPlace());
    tmd::body().setSpeed(tmd::kFigure, 0.0f);
    tmd::body().playReaction(r.lastReaction, 1.0f, tmd::kReactionBlend, &tmd::reactionEnded);
    r.showing = 1;
    tmd::g_hooks.showOverlay(r.cameraId);
}

bool MANAGER_playReaction(int reaction) {
    if (!MANAGER_tryReaction(reaction)) return false;
    MANAGER_showReaction();
    return true;
}

// Can be called repeatedly: the overlay is hidden only if a reaction was showing, though pending
// and the locomotion are reset each time.
void MANAGER_stopReaction() {
    ManagerRecord& r = tmd::g_record;
    const bool wasShowing = r.showing != 0;
    r.showing = 0;
    r.pending = 0;
    tmd::body().resetLocomotion(tmd::kFigure);
    if (wasShowing) tmd::g_hooks.hideOverlay();
}

// The first matching case wins, so a lead gives 5 whatever the clock says. At 1-1 with 1000
// displayed seconds, 7 is played unless an event has already set reacted.
void MANAGER_reactToStoppage() {
    const MatchState& ms = MATCH_state();
    const int user = tmd::userSide();
    if (user < 0) return;
    const int own = ms.goals[user];
    const int other = ms.goals[1 - user];
    const int shown = tmd::displayedSeconds();
    if (own > other) {
        MANAGER_playReaction(5);
    } else if (ms.period == 0 && own == 0 && other == 0 && shown <= tmd::kEarlySeconds) {
        MANAGER_playReaction(6);
    } else if (shown > tmd::kQuietSeconds && !tmd::g_record.reacted) {
        MANAGER_playReaction(7);
    }
}

void MANAGER_onMatchEvent(int id, const void* payload) {
    ManagerRecord& r = tmd::g_record;
    if (!r.bankLoaded || !MANAGER_isStoryMode()) return;
    const MatchState& ms = MATCH_state();
    const int user = tmd::userSide();
    switch (id) {
    case 4:
        r.reacted = 0;
        break;
    case 21:
        if (user >= 0 && tmd::word(payload, 8) == user) {
            r.reacted = 1;
            // Second period, at least half gone and the user not ahead: with a length of 270 this
            // starts at second 135.
            if (ms.period == 1 && ms.periodSeconds * 2 >= ms.periodLength &&
                ms.goals[user] <= ms.goals[1 - user])
                MANAGER_tryReaction(3);
        }
        break;
    case 114: {
        uint16_t card = 0;
        if (payload) std::memcpy(&card, static_cast<const uint8_t*>(payload) + 48, 2);
        const int offender = tmd::word(payload, 60);
        if (user < 0) break;
        // The value 1 splits the cases: the user's own offender draws reaction 2 for other values,
        // the opponent's draws reaction 1 for this value only.
        if (offender == user && card != 1) MANAGER_tryReaction(2);
        if (offender == 1 - user && card == 1) MANAGER_tryReaction(1);
        break;
    }
    case 128:
        // Differing bytes give reaction 8 and mark the spell as reacted; equal ones, as with a
        // null payload, give 10 and leave the mark alone.
        if (tmd::byteAt(payload, 20) != tmd::byteAt(payload, 13)) {
            r.reacted = 1;
            MANAGER_tryReaction(8);
        } else {
            MANAGER_tryReaction(10);
        }
        break;
    default:
        break;
    }
}

void MANAGER_onStoppage(int id, const void* payload) {
    if (!MANAGER_isStoryMode()) return;
    const Vector3& out = BALL_get().position;
    switch (id) {
    case 99:
        MANAGER_reactToStoppage();
        break;
    case 103:
        // Skips one quarter of the pitch: a ball at (-100, 50) draws nothing, one at (100, 50)
        // may.
        if (!(out.x < 0.0f && out.z >= 0.0f)) MANAGER_reactToStoppage();
        break;
    case 105: {
        // The player travels as his index: side x 11 + slot.
        const int player = tmd::word(payload, 0);
        // The sign test matters because -1 / 11 is 0 and would pass for side 0. Player 14 belongs
        // to side 1.
        if (player >= 0 && player / 11 == tmd::userSide()) MANAGER_reactToStoppage();
        break;
    }
    default:
        break;
    }
}

// hiddenByPause pairs the two events, so a resume without an earlier hide does nothing and a
// second pause does not hide twice.
void MANAGER_onPause(int id, const void*) {
    ManagerRecord& r = tmd::g_record;
    if (!MANAGER_isStoryMode()) return;
    if (id == 184 && r.showing && !r.hiddenByPause) {
        tmd::g_hooks.pauseOverlay(true);
        r.hiddenByPause = 1;
    } else if (id == 185 && r.hiddenByPause) {
        tmd::g_hooks.pauseOverlay(false);
        r.hiddenByPause = 0;
    }
}

void MANAGER_onReactionEnd(int, const void*) {
    MANAGER_stopReaction();
}

bool MANAGER_getRootMatrix(Matrix44* out) {
    return tmd::body().boneMatrix(tmd::kFigure, 0, out);
}

bool MANAGER_getHeadMatrix(Matrix44* out) {
    return tmd::body().boneMatrix(tmd::kFigure, 5, out);
}

// The engine's calls at match entry, set-up and exit, and in every step.
void MANAGER_initData() {
    MANAGER_loadBank();
}

void MANAGER_initFigures() {
    (void)MANAGER_create();
}

void MANAGER_reset() {
    MANAGER_resetFigure();
}

// Unloading puts the figure back on its idle clip, so it has to run before the figure is
// destroyed.
void MANAGER_shutdown() {
    MANAGER_unloadBank();
    MANAGER_destroy();
}

// Time advances only while a reaction is showing, so a script hold freezes it in place and the
// idle clip is not stepped here.
void OFFICIAL_updateAnimation() {
    const MatchState& ms = MATCH_state();
    if (!tmd::g_record.bankLoaded || !tmd::g_record.showing || (ms.holdFlags & HOLD_SCRIPT)) return;
    tmd::body().animate(tmd::kFigure, float(ms.stepTicks));
}

} // namespace AI
