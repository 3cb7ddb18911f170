#include "pres/director/director.h"

#include "audio/crowd/crowd_excitement.h"
#include "gamedb/game_mode_hooks.h"
#include "gamedb/story_record.h"
#include "gamedb/team_sheet.h"
#include "match/ball.h"
#include "match/event_bus.h"
#include "match/hud_feed.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/rules/referee.h"
#include "match/rules/tie_rules.h"
#include "platform/error.h"
#include "pres/camera_control.h"
#include "pres/control_listener.h"
#include "pres/director/extras.h"
#include "pres/director/pause_flow.h"
#include "pres/director/pres_scripts.h"
#include "pres/match_pres_services.h"
#include "pres/highlight_marker.h"
#include "pres/replay.h"
#include "pres/replay_director.h"
#include "pres/replay_manager.h"
#include "match/match_stats.h"
#include "match/setplay/set_play.h"
#include "match/situation.h"
#include "system/input_system.h"
#include "system/settings_database.h"
#include "teamai/substitutions.h"
#include "teamai/team_records.h"
#include "teamai/team_services.h"

#include <climits>
#include <cstddef>
#include <cstring>

namespace director_detail {

PRES::DirectorState gDirector{};

const PRES::DirectorSequenceServices kProgramSequences = {
    .entryCount = &NIS_libraryCount,
    .entry = &NIS_libraryEntry,
    .request = &NIS_request,
    .state = &NIS_getState,
    .go = &NIS_go,
    .stop = &NIS_stop,
    .restoreMatchScene = &NIS_restoreMatchScene,
};
PRES::DirectorSequenceServices gSequences = kProgramSequences;

// The director's view of the replay manager, the highlight store and the replay director.
namespace director_replays {
bool gHighlightLoaded = false;
bool gFromHighlight = false;
void storeHighlight(int frames, int rating, int kind, int direction, int side, int key) {
    (void)REPLAY_storeHighlight(frames, rating, kind, direction, side, key);
}
int highlightCount() {
    return REPLAY_countHighlights(0);
}
bool highlightInfo(int index, PRES::HighlightInfo* out) {
    const PRES::HighlightEntry* h = REPLAY_getHighlight(index);
    if (!h || !out) return false;
    *out = {h->rating, h->kind, h->playCount, h->endTick};
    return true;
}
void gatherHighlights(int kind) {
    int position = 0;
    REPLAY_gatherHighlightsOfKind(kind, &position);
}
void playHighlight(int index) {
    REPLAY_setCurrentHighlight(index);
    gHighlightLoaded = REPLAY_playHighlight(-1) != 0;
}
bool highlightLoaded() {
    return gHighlightLoaded;
}
void addHighlightPlay(int index) {
    PRES::ReplayManager* m = PRES::REPLAY_manager();
    if (m && index >= 0 && index < m->highlightCount) ++m->highlights[index].playCount;
}
void directorPrepare(int fromHighlight) {
    gFromHighlight = fromHighlight != 0;
    PRES::DIRECTOR_get().Prepare(gFromHighlight);
}
void directorStart() {
    PRES::DIRECTOR_get().Start(gFromHighlight);
}
int directorStep() {
    return PRES::DIRECTOR_get().Step();
}
void directorStop() {
    PRES::DIRECTOR_get().Stop();
}
int directorKey() {
    const PRES::DirectorScript* chosen = PRES::DIRECTOR_get().Chosen();
    return chosen ? chosen->key : -1;
}
int directorSpeed16() {
    return int(PRES::DIRECTOR_get().Speed() * 65536.0f);
}
} // namespace director_replays

const PRES::ReplayServices kProgramReplays = {
    .recordedFrames = &REPLAY_getRecordedFrames,
    .isRecording = &REPLAY_isRecording,
    .isPlaying = &REPLAY_isPlaying,
    .setPaused = &REPLAY_setPaused,
    .reset = &REPLAY_reset,
    .storeHighlight = &director_replays::storeHighlight,
    .highlightCount = &director_replays::highlightCount,
    .highlightInfo = &director_replays::highlightInfo,
    .findHighlight = &REPLAY_findHighlight,
    .gatherHighlights = &director_replays::gatherHighlights,
    .playHighlight = &director_replays::playHighlight,
    .highlightLoaded = &director_replays::highlightLoaded,
    .addHighlightPlay = &director_replays::addHighlightPlay,
    .directorPrepare = &director_replays::directorPrepare,
    .directorStart = &director_replays::directorStart,
    .directorStep = &director_replays::directorStep,
    .directorStop = &director_replays::directorStop,
    .directorKey = &director_replays::directorKey,
    .directorSpeed16 = &director_replays::directorSpeed16,
};
PRES::ReplayServices gReplays = kProgramReplays;

// Changes announced for the substitution sequence, made by its SUBSTITUTE step in turn.
struct SequenceChange {
    int32_t side, leaving, entering;
};
constexpr int kSequenceChanges = AI::SUBS_QUEUE_ROWS;
SequenceChange gSequenceChanges[kSequenceChanges];
AI::MatchPlayer* gTaker = nullptr;

int gSequenceChangeCount = 0;

SettingsDatabase& dirSettings() {
    return SettingsDatabase::Instance();
}

// Read on every presentation tick: looked up again only when the store changes.
CachedIntSetting gDirOnlineFlow("IS_ONLINE_FLOW");
CachedIntSetting gDirSyncTestSoak("SYNCTEST_SOAK");

AI::MatchState& dirMs() {
    return AI::MATCH_state();
}

PRES::ControlState& dirCs() {
    return PRES::controlState();
}

// The restart side's designated player for a kind of set piece (0 and 1 corners, 2 free kicks).
void nameTaker(int choice) {
    const int side = dirMs().restartSide == 1 ? 1 : 0;
    gTaker = AI::TEAM_getDesignatedPlayer(side, choice);
    gDirector.takerTick = dirMs().tick;
}

// Kinds 0-2 are matches proper; 3 and above are practice modes.
int matchKind() {
    return dirMs().practiceMode;
}

bool normalMatch() {
    return matchKind() == 0;
}

int readInt(const void* payload, int offset) {
    int32_t v = 0;
    if (payload) std::memcpy(&v, static_cast<const uint8_t*>(payload) + offset, sizeof v);
    return v;
}

uint8_t readByte(const void* payload, int offset) {
    return payload ? static_cast<const uint8_t*>(payload)[offset] : 0;
}

int sideOfPlayer(const AI::MatchPlayer* p) {
    return p ? p->side : -1;
}

int lastTouchSide() {
    const int s = sideOfPlayer(AI::BALL_get().lastTouch);
    return s < 0 ? dirMs().restartSide : s;
}

int lastKickerKey(int side) {
    if (side != 0 && side != 1) return -1;
    const AI::MatchPlayer* k = AI::BALL_get().lastKickerOfTeam[side];
    return k ? AI::PLAYER_sheetSlot(k) : -1;
}

int ballDirection() {
    return AI::BALL_get().position.z > 0.0f ? 1 : 0;
}

// The camera shows wide restarts in a network game, for the end-on schemes, and for corners
// from the far side under the broadcast scheme.
bool wideCamera() {
    if (PRES::netGame()) return true;
    const int scheme = CAMERA_getScheme();
    if (scheme == 6 || scheme == 2) return true;
    return scheme == 1 && dirMs().restartPoint[0] > 0.0f &&
           dirMs().restartKind == AI::RESTART_CORNER;
}

bool openPlayAfterCameraEvent() {
    return dirMs().phase == AI::PHASE_IN_PLAY && CAMERA_getLastEvent() != 0;
}

// The engine's restart hold only grows by a release with a non-zero amount, and the steps
// release with none: it never holds the restart in a match the director presents.
bool engineHoldsRestart() {
    return false;
}

void queue(int script, int channel = 0) {
    PRES_queueScript(script, channel);
}

// Scripts for a restart in a practice mode, by the mode.
void queuePracticeRestart() {
    const int k = matchKind();
    if (k == 3 || k == 4)
        queue(13);
    else if (k >= 5 && k <= 10)
        queue(14);
    else if (k >= 11 && k <= 16)
        queue(15);
    else {
        queue(73);
        queue(72);
    }
}

// ---- Listener of restarts and flow ----------------------------------------------------------

void onRestartSetUp() {
    using namespace AI;
    PRES::DirectorState& d = gDirector;
    switch (dirMs().restartKind) {
    case RESTART_THROW_IN:
        queue(34);
        break;
    case RESTART_CORNER:
    case RESTART_FREE_KICK:
        if (d.setPieceMenu)
            queue(wideCamera() ? 28 : 38, wideCamera() ? 0 : 1);
        else if (CAMERA_getLastEvent() != 0) {
            // A taker already over the ball (restart or direct free-kick taker) needs no framing.
            const int takerState = gTaker ? gTaker->state : -1;
            if (takerState == 40 || takerState == 41)
                queue(33);
            else
                queue(wideCamera() ? 28 : 32);
        }
        break;
    case RESTART_GOAL_KICK:
    case RESTART_PENALTY:
        if (CAMERA_getLastEvent() != 0) queue(27);
        break;
    default:
        break;
    }
}

// The end of a period. While the rules have not decided the match, a period that ends level
// after the second half or after extra time hands over to what the tie rules play next; any
// other period end is a break. Once the match is decided, its end is shown: a level result or a
// forfeit first by its own script, then the match-end sequence and the full-time menu.
void onPeriodEnd() {
    gReplays.setPaused(1);
    // The story's opening match has its own end scripts.
    const bool opening = PRES::storyOpeningMatch();
    const int kEnd = opening ? 55 : 68, kLast = opening ? 66 : 64;
    const int endScript = dirSettings().GetInt("IS_ONLINE_FLOW") != 0 ? 65 : kLast;
    const AI::MatchState& m = dirMs();
    const bool level = m.goals[0] == m.goals[1];
    if (m.rulesFlags & AI::RULESF_FULL_TIME) {
        if (m.phase == 15 && level) queue(67);
        if (m.phase == 18) queue(70);
        queue(kEnd);
        return;
    }
    if (level && (m.period == 1 || m.period == 3) && !AI::SITUATION_getActive()) {
        const int tieMode = dirSettings().GetInt("TIEMODE");
        queue(tieMode == 0 ? kEnd : (tieMode == 3 ? 71 : endScript));
        return;
    }
    queue(endScript);
}

void onPlayResumes() {
    using namespace AI;
    PRES::DirectorState& d = gDirector;
    d.interruptAllowed = 1;
    const int phase = dirMs().phase;
    if (phase != PHASE_CORNER && phase != PHASE_GOAL_KICK) gReplays.setPaused(0);
    if (phase == PHASE_KICK_OFF && dirSettings().GetInt("DISABLE_ON_FIELD_PROJECTIONS") == 0) {
        AI::HUDFEED_addIndicator(nullptr, 24, 240);
        AI::HUDFEED_addIndicator(nullptr, 25, 240);
    }
    if (phase == PHASE_CORNER || phase == PHASE_GOAL_KICK) queue(33);
    // A situation starts at its own restart: its penalty or free kick gets the restart camera.
    const AI::SituationMode* situation = AI::SITUATION_getActive();
    if ((phase == PHASE_PENALTY || phase == PHASE_FREE_KICK) && situation &&
        situation->period == dirMs().period)
        queue(33);
    // The pending player changes are made by the engine as play resumes; the list starts again.
    d.pendingChanges = 0;
}

void onMatchStart(const void* payload) {
    const int restartFlag = readInt(payload, 0);
    const int startKind = readInt(payload, 4);
    const AI::SituationMode* situation = AI::SITUATION_getActive();
    gReplays.reset();
    gReplays.setPaused(1);
    if (dirSettings().GetInt("PLAYING_SAVED_HIGHLIGHTS") != 0) {
        queue(62);
    } else if (dirSettings().GetInt("INTERVENTION/INTERVENE_RUNSCRIPT") == 1) {
        queue(56);
    } else if (restartFlag != 0) {
        queue(61);
    } else if (normalMatch()) {
        if (!situation && PRES::storyOpeningMatch()) {
            queue(54);
        } else if (!situation || startKind != situation->period) {
            queue(startKind == 2 ? 52 : 60);
        } else {
            // The situation's own period opens with its introduction.
            queue(53);
            if (dirSettings().GetInt("TANDEM_MODE") != 0) queue(57);
        }
    } else if (dirSettings().GetInt("PRACTICEMODEFIRSTTIME") == 1) {
        dirSettings().SetInt("PRACTICEMODEFIRSTTIME", 2);
        queue(59);
        queue(58, 1);
    } else {
        CAMERA_setParam(1, 50);
        CAMERA_setParam(2, 0);
        CAMERA_onEvent(28, 0);
        gDirector.mode = PRES::MODE_MATCH;
        queue(matchKind() >= 3 && matchKind() <= 16 ? 16 : 12);
    }
    if (startKind == 0) PRES_showBanner(15, 300, 0, 0);
    if (gDirector.pendingBanners > 0 && startKind > 0) queue(80);
}

// A free kick the taker's side can play as a rehearsed move: nobody has forfeited, the foul lies
// in a set-play zone of the half the taker attacks, the engine set the free kick up as one and
// it is not a penalty.
bool foulInSetPlayZone(const AI::RefereeDecision& dec) {
    if (AI::STATS_isTeamForfeited(0) || AI::STATS_isTeamForfeited(1)) return false;
    if (dirMs().restartKind == AI::RESTART_PENALTY || AI::REF_state().freeKickInZone == 0)
        return false;
    const int taker = dirMs().restartSide == 1 ? 1 : 0;
    const bool opponentsHalf =
        (dec.position.z >= 0.0f) == (AI::TEAM_ownGoalZ(AI::MATCH_team(1 - taker)) > 0.0f);
    const float at[3] = {dec.position.x, dec.position.y, dec.position.z};
    return opponentsHalf && AI::SETPLAY_isInZone(at);
}

void onFoulDecision() {
    using namespace AI;
    if (!normalMatch()) {
        queue(73);
        const int k = matchKind();
        queue(k <= 2 ? 17 : (k <= 4 ? 13 : (k <= 10 ? 14 : 15)));
        return;
    }
    const RefereeDecision& dec = REF_decision();
    if (engineHoldsRestart()) {
        queue(72);
        queue(33);
        return;
    }
    nameTaker(2);
    const bool marked = dec.kind == 5;
    const bool inZone = foulInSetPlayZone(dec);
    if (dec.card != 0 && !marked) {
        if (dec.card == 1 && dec.secondYellow == 0)
            PRES::setPendingHighlight(120, 20, 13, ballDirection(), sideOfPlayer(dec.offender), -1);
        // A booking the story's owner asked the user's side to avoid gets the story's own pair.
        const int offender = sideOfPlayer(dec.offender);
        const bool objective =
            offender == PRES::storyUserSide() && PRES::storyObjectiveOpen(dec.card == 1 ? 22 : 23);
        const int first = objective ? 46 : 43, second = objective ? 47 : 45;
        if (inZone) {
            queue(second);
        } else {
            queue(first);
            queue(72);
            queue(33);
        }
    } else if (!marked) {
        if (inZone) {
            queue(50);
        } else {
            queue(44);
            queue(72);
            queue(33);
        }
    } else {
        const int side = sideOfPlayer(dec.offender);
        PRES::setPendingHighlight(120, 45, 13, ballDirection(), side, -1);
        if (inZone) {
            queue(49);
        } else {
            queue(48);
            queue(72);
            queue(33);
        }
    }
}

void PRES_onRestartEvent(int id, const void* payload) {
    PRES::DirectorState& d = gDirector;
    switch (id) {
    case 0:
        onRestartSetUp();
        break;
    case 2:
        queue(51);
        break;
    case 4:
        onPeriodEnd();
        break;
    case 9:
        onPlayResumes();
        break;
    case 13:
    case 14:
        if (openPlayAfterCameraEvent()) {
            const int k = dirMs().restartKind;
            queue((k == AI::RESTART_CORNER || k == AI::RESTART_FREE_KICK) && !wideCamera() ? 32
                                                                                           : 28);
        } else {
            d.setPieceMenu = 0;
        }
        break;
    case 30:
        onMatchStart(payload);
        break;
    case 87:
        PRES::setPendingHighlight(120, 20, 3, ballDirection(), lastTouchSide(),
                                  lastKickerKey(lastTouchSide()));
        queue(9);
        break;
    case 90:
        queue(63, 1);
        break;
    case 94:
        d.setPieceMenu = 0;
        break;
    case 95:
        d.setPieceMenu = 1;
        break;
    case 96:
        d.kickSerial = AI::BALL_get().flightSerial;
        if (dirMs().restartKind == AI::RESTART_CORNER)
            queue(wideCamera() ? 36 : 37);
        else
            // A free kick played as a rehearsed move of kind 1 keeps the camera longer.
            queue(AI::SETPLAY_state().play && AI::SETPLAY_state().kind == 1 ? 35 : 37);
        break;
    case 100:
        gReplays.setPaused(0);
        break;
    case 146:
        gReplays.setPaused(1);
        d.interruptAllowed = 0;
        break;
    case 159:
        onFoulDecision();
        break;
    default:
        break;
    }
}

// ---- Listener of player changes --------------------------------------------------------------

void PRES_onPlayerChangeEvent(int id, const void* payload) {
    PRES::DirectorState& d = gDirector;
    switch (id) {
    case 6: {
        // The engine's record: side, leaving, entering, then the flag that asks for the
        // substitution sequence.
        const int side = readInt(payload, offsetof(AI::SubsShowPayload, side));
        const int leaving = readInt(payload, offsetof(AI::SubsShowPayload, leaving));
        const int entering = readInt(payload, offsetof(AI::SubsShowPayload, entering));
        if (readByte(payload, offsetof(AI::SubsShowPayload, injury)) != 0) {
            if (gSequenceChangeCount < kSequenceChanges && PRES_queueScript(0, 0) != 0) {
                gSequenceChanges[gSequenceChangeCount++] = {side, leaving, entering};
            } else {
                // No sequence will make it: the change is made now rather than lost.
                AI::TEAM_replacePlayer(side, leaving, entering);
            }
        } else {
            AI::TEAM_replacePlayer(side, leaving, entering);
            if (dirMs().phase != 14) {
                PRES_showBanner(12, 120, 0, 0);
            } else {
                ++d.pendingBanners;
                d.bannerChangeIndex = AI::STATS_get().substitutionCount;
            }
        }
        break;
    }
    case 8:
        queue(2);
        break;
    case 15:
        if (d.pendingChanges < 5) {
            ++d.pendingChanges;
            const int side = readInt(payload, 16) == 1 ? 1 : 0;
            PRES::pauseFlowAddAllowance(side);
        }
        break;
    default:
        break;
    }
}

// ---- Listener of goals, shots and saves ------------------------------------------------------

void onShotEvent(int id) {
    const int kind = matchKind();
    if (kind > 2) {
        queuePracticeRestart();
        return;
    }
    const int side = lastTouchSide();
    switch (id) {
    case 33:
        if (kind == 0) {
            const int tension = EXCITE_getMatchTension(side, 0);
            if (tension == 3) MatchEventBus::Fire(169);
            queue(18);
            PRES::setPendingHighlight(120, 65, 9, ballDirection(), side, lastKickerKey(side));
        } else {
            queue(16);
        }
        break;
    case 34: {
        const int rs = dirMs().restartSide;
        const int tension = EXCITE_getMatchTension(rs, 0);
        if (tension >= 1 && tension <= 3) {
            PRES::setPendingHighlight(120, 20, 11, ballDirection(), side, lastKickerKey(side));
            queue(19);
        }
        break;
    }
    case 35: {
        const float* at = dirMs().restartPoint;
        nameTaker((at[0] > 0.0f) == (at[2] > 0.0f) ? 0 : 1);
        queue(engineHoldsRestart() ? 72 : 10);
        break;
    }
    case 38:
        if (AI::BALL_get().touchKind == 4) {
            PRES::setPendingHighlight(120, 20, 9, ballDirection(), side, lastKickerKey(side));
            queue(7);
        } else {
            queue(8);
        }
        break;
    case 39:
        queue(dirMs().restartPoint[0] < 0.0f ? 6 : 5);
        break;
    default:
        break;
    }
}

// The period kind in which the next goal ends the match.
constexpr int32_t kGoldenGoalPeriod = 3;

// The scorer's first goal of the match (own goals count against it) when his team-sheet slot
// carries the flag byte; the goal is already in his statistics row.
bool flaggedFirstGoal(int side, int playerId) {
    if (playerId == 0) return false;
    TeamSheetPlayer* slot = TEAMSHEET_get()->teams[side].findSlotByIdOrNull(playerId);
    const AI::MatchStatsPlayerRow* row = AI::STATS_rowOf(side, playerId);
    return slot && PRES_sheetFlag(*slot) && row && int(row->goals) - int(row->ownGoals) == 1;
}

void onGoal(const void* payload) {
    if (!normalMatch() || PRES::storyOpeningMatch()) {
        queue(39);
        return;
    }
    // Byte 12 marks the scorer's side as side 0; an own goal's scorer is on the conceding side.
    const bool ownGoal = readByte(payload, 13) != 0;
    const int scorerSide = readByte(payload, 12) == 1 ? 0 : 1;
    const int scoring = ownGoal ? 1 - scorerSide : scorerSide;
    const int conceding = 1 - scoring;
    const bool special = readByte(payload, 20) != 0;
    // The highlight reaches back to the oldest happening of the scoring side's move that the
    // marker still holds, a little before it, and never beyond the replay's reach.
    const int32_t now = REPLAY_getLastTick();
    PRES::HighlightMarker copy;
    PRES::MARKER_get().CopyForSide(scoring, false, &copy, INT32_MAX, now);
    int frames = 180;
    if (const PRES::MarkerEntry* oldest = copy.Oldest()) {
        const int64_t reach = int64_t(now) - oldest->tick + 60;
        if (reach < frames) frames = int(reach);
    }
    const int rating = PRES::PRES_getGoalRating(scoring, 0);
    PRES::setPendingHighlight(frames, rating, 7, dirMs().sideDirection[conceding] == 1 ? 1 : 0,
                              scoring, lastKickerKey(scoring));
    if (ownGoal) {
        queue(41);
        return;
    }
    if (!special && !flaggedFirstGoal(scoring, readInt(payload, 8))) {
        queue(40);
        return;
    }
    // A golden goal ends the match: no celebration, straight to the replay and the end.
    if (dirMs().periodKind == kGoldenGoalPeriod) {
        queue(42);
        return;
    }
    queue(40);
    const int tension = EXCITE_getMatchTension(scoring, 0);
    MatchEventBus::FireCommentaryCue(tension == 3 ? 23 : (tension == 2 ? 25 : 24),
                                     readInt(payload, 4), 0);
}

// A shot that ends play: when the defending side's happenings show a tackle, pass or shot
// just before the last one, the chance was a real one (34); otherwise the plain outcome (35).
void onShotOutcome() {
    const int32_t now = REPLAY_getLastTick();
    PRES::HighlightMarker copy;
    PRES::MARKER_get().CopyForSide(1 - (dirMs().restartSide == 1 ? 1 : 0), true, &copy, INT32_MAX,
                                   now);
    const PRES::MarkerEntry* newest = copy.Newest();
    const PRES::MarkerEntry* before = newest ? copy.Previous(newest) : nullptr;
    if (before && (before->kinds & 0xFu) != 0 && newest->tick < before->tick + 120)
        MatchEventBus::Fire(34);
    else
        MatchEventBus::Fire(35);
}

void PRES_onGoalEvent(int id, const void* payload) {
    PRES::DirectorState& d = gDirector;
    switch (id) {
    case 33:
    case 34:
    case 35:
    case 38:
    case 39:
        onShotEvent(id);
        break;
    case 40:
        onGoal(payload);
        break;
    // A shoot-out kick has its sequence only while the period runs: none once its clock is held.
    case 41:
        d.restartCamera = 1;
        if (!(dirMs().rulesFlags & AI::RULESF_CLOCK_HELD)) queue(22);
        break;
    case 42:
        d.restartCamera = 0;
        if (!(dirMs().rulesFlags & AI::RULESF_CLOCK_HELD)) queue(23);
        break;
    case 43:
        onShotOutcome();
        break;
    case 61:
        d.interruptAllowed = 0;
        break;
    default:
        break;
    }
}

// ---- Per tick ----------------------------------------------------------------------------------

void runChannel(int index) {
    PRES::ScriptChannel& c = dirCs().channels[index];
    while (c.active) {
        const int script = c.queue[c.head];
        if (script < 0 || script >= PRES::kScriptCount) {
            PRINT_printf("PRES - channel %d held script %d, which does not exist; dropped.\n",
                         index, script);
            c.stepIndex = PRES::kScripts[0].count; // forces the drop below
        }
        const PRES::ScriptIndex& si =
            PRES::kScripts[script >= 0 && script < PRES::kScriptCount ? script : 0];
        int done = 1;
        if (c.stepIndex < si.count) {
            const PRES::Step& step = PRES::kSteps[si.first + c.stepIndex];
            const int skip = step.skippable ? c.skipRequest : 0;
            done = PRES::runStep(step, PRES::StepContext{c.stepTicks, c.stepState}, skip);
            c.stepTicks += 1;
            if (done != 1) return;
            c.stepIndex += 1;
            c.stepTicks = 0;
            c.stepState = 0;
            c.skipRequest = 0;
            dirCs().quietCounter = 0;
        }
        if (c.stepIndex < si.count) continue;
        c.queued -= 1;
        c.stepIndex = 0;
        c.queue[c.head] = 0;
        if (c.queued <= 0) {
            c.queued = 0;
            c.active = 0;
            c.head = 0;
        } else {
            c.head = (c.head + 1) % 10;
        }
    }
}

void lateBoard() {
    if (!normalMatch() || PRES::storyOpeningMatch()) return;
    const AI::MatchState& m = dirMs();
    if (m.gameSeconds + m.periodSeconds == 0 || m.periodLength <= 0) return;
    const int period = m.period == 1 ? 1 : (m.period == 0 ? 0 : -1);
    if (period < 0 || gDirector.lateBoard[period]) return;
    // A stoppage in the last minute or so shows the board while the ball is dead; otherwise it
    // comes once the period's time is up.
    const float due = (m.rulesFlags & AI::RULESF_BALL_DEAD) ? float(m.periodLength) * 0.9777778f
                                                            : float(m.periodLength);
    if (float(m.periodSeconds) > due) {
        gDirector.lateBoard[period] = 1;
        AI::HUDFEED_addIndicator(nullptr, 47, 400);
    }
}

} // namespace director_detail

namespace PRES {

using namespace director_detail;

void setDirectorSequenceServices(const DirectorSequenceServices* services) {
    gSequences = services ? *services : kProgramSequences;
}
void setReplayServices(const ReplayServices* services) {
    gReplays = services ? *services : kProgramReplays;
}
const DirectorSequenceServices& sequences() {
    return gSequences;
}
const ReplayServices& replays() {
    return gReplays;
}
DirectorState& directorState() {
    return gDirector;
}

void setPendingHighlight(int frames, int rating, int kind, int direction, int side, int key) {
    PendingHighlight& h = dirCs().highlight;
    h.length = frames;
    h.importance = rating;
    h.kind = kind;
    h.endFlag = direction;
    h.side = side;
    h.player = key;
}

AI::MatchPlayer* designatedTaker() {
    return gTaker;
}

bool takeSequenceChange(int* side, int* leaving, int* entering) {
    if (gSequenceChangeCount <= 0) return false;
    const SequenceChange c = gSequenceChanges[0];
    for (int i = 1; i < gSequenceChangeCount; ++i)
        gSequenceChanges[i - 1] = gSequenceChanges[i];
    --gSequenceChangeCount;
    *side = c.side;
    *leaving = c.leaving;
    *entering = c.entering;
    return true;
}

void resetDirectorForTests() {
    gSequenceChangeCount = 0;
    gTaker = nullptr;
    gDirector = DirectorState{};
    gDirector.mode = MODE_MATCH;
    gDirector.pitchDetail = -130;
    gDirector.intensityState = -1;
    resetControlStateForTests();
    resetPauseFlow();
    resetExtras();
}

} // namespace PRES

using namespace director_detail;

int PRES_queueScript(int script, int channel) {
    if (channel != 0 && channel != 1) return 0;
    PRES::ScriptChannel& c = dirCs().channels[channel];
    if (c.queued >= 10) {
        // A dropped script may have been the one to release a restart: say so every time.
        PRINT_printf("PRES - channel %d is full; script %d dropped (running %d).\n", channel,
                     script, c.queue[c.head]);
        return 0;
    }
    c.queue[(c.head + c.queued) % 10] = script;
    c.queued += 1;
    c.active = 1;
    return c.queued;
}

void PRES_clearQueues() {
    for (PRES::ScriptChannel& c : dirCs().channels)
        c = PRES::ScriptChannel{};
}

bool PRES_init() {
    gDirector = PRES::DirectorState{};
    gSequenceChangeCount = 0;
    gTaker = nullptr;
    gDirector.pitchDetail = -130;
    PRES::resetControlStateForMatch();
    PRES_resetMatch();
    static const int kRestart[][2] = {{159, 0}, {2, 68},  {146, 0}, {9, 0},   {0, 0},
                                      {90, 4},  {30, 8},  {4, 16},  {91, 68}, {100, 0},
                                      {12, 4},  {13, 0},  {14, 0},  {94, 0},  {95, 0},
                                      {96, 0},  {138, 0}, {87, 0},  {118, 20}};
    for (const auto& row : kRestart)
        MatchEventBus::Subscribe(row[0], row[1], &PRES_onRestartEvent);
    static const int kChanges[][2] = {{5, 0}, {6, 20}, {8, 0}, {24, 0}, {15, 68}};
    for (const auto& row : kChanges)
        MatchEventBus::Subscribe(row[0], row[1], &PRES_onPlayerChangeEvent);
    static const int kGoals[][2] = {{61, 68}, {39, 0},  {38, 0}, {35, 0},  {33, 0},
                                    {34, 0},  {40, 24}, {42, 0}, {41, 24}, {43, 0}};
    for (const auto& row : kGoals)
        MatchEventBus::Subscribe(row[0], row[1], &PRES_onGoalEvent);
    PRES::subscribeControlListener();
    PRES_clearQueues();
    // The highlight marker's zones and listeners, and the replay director's scripts.
    PRES::MARKER_subscribeEvents();
    PRES::DIRECTOR_get().Load("data\\cmn\\be\\replayz.bin");
    PRES::resetPauseFlow();
    PRES_installLinkHandlers();
    gDirector.mode = PRES::MODE_MATCH;
    PRES::Choreo::Load();
    gDirector.intensityState = -1;
    return true;
}

void PRES_resetMatch() {
    gDirector.pendingChanges = 0;
    // A rematch is a match of its own: its goals may have their once-a-match celebrations again.
    gDirector.goalBehindUsed = 0;
    gDirector.side1FirstGoalDrawn = 0;
    SettingsDatabase::Instance().SetFloat("CROWD_ATTENDANCE_PERCENT", 100.0f);
}

void PRES_update() {
    PRES::countPresentationTick();
    dirCs().quietCounter += 1;
    gDirector.ticking = 1;
    runChannel(0);
    runChannel(1);
    lateBoard();
    PRES::updateCrowdAttendance();
    PRES_checkOnlineFlow();
    PRES_updateIntensityState();
    // A human player's pulled controller pauses the match (the check raises the menu's prompt).
    if (gDirOnlineFlow.Get() == 0 && !PRES_isPaused() && INPUTSYS_raiseUnplugPrompts() > 0)
        MatchEventBus::Fire(16);
    if (gDirSyncTestSoak.Get() != 0 && dirCs().channels[0].active) MatchEventBus::Fire(16);
}

int PRES_isPaused() {
    return (dirMs().holdFlags & AI::HOLD_PRESENTATION) ? 1 : 0;
}
bool PRES_isScriptRunning() {
    return dirCs().channels[0].active != 0;
}
uint8_t PRES_isHighlightsShow() {
    return dirCs().highlightsReel;
}
int PRES_getPitchDetail() {
    return gDirector.pitchDetail;
}
void PRES_setPitchDetail(int value) {
    gDirector.pitchDetail = value;
}
bool PRES_isIdle() {
    return !(gDirector.mode != 0 && gDirector.ticking);
}
bool PRES_isModeTwo() {
    return gDirector.mode == PRES::MODE_GRABBED;
}
void PRES_setMode(int mode) {
    gDirector.mode = mode;
}
void PRES_setModeTwo() {
    gDirector.mode = PRES::MODE_GRABBED;
}
void PRES_setModeOne() {
    gDirector.mode = PRES::MODE_MATCH;
}
int PRES_getReplayFrames() {
    return gReplays.recordedFrames();
}
bool PRES_canInterrupt() {
    if (!gDirector.interruptAllowed || gReplays.isPlaying()) return false;
    const int state = gSequences.state();
    if (state == PRES::SEQ_ON_SCREEN) return false;
    // Between periods nothing interrupts, except a shoot-out kick.
    const AI::MatchState& m = dirMs();
    return m.phase == 6 || !(m.rulesFlags & AI::RULESF_CLOCK_HELD);
}
int32_t PRES_getDirectorSpeed16() {
    return gReplays.isPlaying() ? gReplays.directorSpeed16() : 0x10000;
}
int PRES_getHeadScript(int channel) {
    if (channel != 0 && channel != 1) return -1;
    const PRES::ScriptChannel& c = dirCs().channels[channel];
    return c.active ? c.queue[c.head] : -1;
}

namespace director_story {

// The story's first event is its opening match.
constexpr int kOpeningEvent = 10;

const StoryRecord* storyMatch() {
    // Asked every frame (the late board): bound once, looked up again only after a change.
    static CachedIntSetting storyInitialised("SEASON_STORY_INITIALIZED");
    if (storyInitialised.Get() == 0) return nullptr;
    const GameModeHooks& h = GAMEDB_modeHooks();
    return h.storyRecord ? h.storyRecord() : nullptr;
}

} // namespace director_story

namespace PRES {

bool storyOpeningMatch() {
    const StoryRecord* r = director_story::storyMatch();
    return r && r->eventId == director_story::kOpeningEvent;
}

int storyChapter() {
    const StoryRecord* r = director_story::storyMatch();
    return r ? r->gameType : 0;
}

int storyUserSide() {
    const StoryRecord* r = director_story::storyMatch();
    if (!r) return -1;
    return r->gameType != 1 && r->userAway ? 1 : 0;
}

bool storyUserWon() {
    const int user = storyUserSide();
    return user >= 0 && AI::RULES_getWinningTeam() == user;
}

bool storyResultOnCourse() {
    const StoryRecord* r = director_story::storyMatch();
    if (!r) return false;
    if (r->firedCondition || r->gameType == 11) return true;
    const int user = storyUserSide();
    const AI::MatchState& m = AI::MATCH_state();
    const int mine = m.goals[user], theirs = m.goals[1 - user];
    const int points = mine > theirs ? 3 : (mine == theirs ? 1 : 0);
    // Outside a group game the user has no row in the table, and so no points there.
    const int row = r->group.userRow;
    const int before = row >= 0 && row < 4 ? r->group.rows[row][0] : 0;
    return points + before >= 8;
}

bool storyObjectiveOpen(int kind) {
    const StoryRecord* r = director_story::storyMatch();
    if (!r) return false;
    for (int i = 0; i < r->objectiveCount && i < STORY_MAX_OBJECTIVES; ++i)
        if (r->objectives[i].kind == kind) return true;
    return false;
}

} // namespace PRES
