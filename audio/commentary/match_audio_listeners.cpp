// The match-audio listeners: what each match event does to the match-audio record, which
// analyser it hands on to, and the few lines the listeners speak themselves.
#include "audio/commentary/commentary.h"
#include "audio/commentary/match_audio.h"
#include "audio/crowd/crowd_excitement.h"

#include "match/ball.h"
#include "match/event_bus.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/rules/referee.h"
#include "match/rules/tie_rules.h"
#include "system/settings_database.h"

#include <cstring>

namespace match_audio_listeners {

// The index counts 4-byte words, not bytes: word(payload, 7) reads bytes 28 to 31. A null payload
// reads as 0, so events without data can go through the same handlers.
int32_t word(const void* payload, int index) {
    return AiAUDIO_payloadWord(payload, index);
}

// Unlike word(), this takes a byte offset: half(payload, 32) reads bytes 32 and 33, which is where
// word 8 begins. The memcpy lets the field sit at any alignment, and a null payload gives 0.
int16_t half(const void* payload, int byteOffset) {
    if (!payload) return 0;
    int16_t h;
    std::memcpy(&h, static_cast<const uint8_t*>(payload) + byteOffset, sizeof h);
    return h;
}

// The word at this index is a player handle, not a pointer, and is resolved through the referee's
// handle lookup. Handlers that dereference the result test it for null first.
AI::MatchPlayer* playerOf(const void* payload, int index) {
    return AiAUDIO_payloadPlayer(payload, index);
}

bool advantageOpen() {
    return AI::REF_state().advantageOpen != 0;
}

void clearPassCounters() {
    AiAudioState& s = AiAUDIO_state();
    s.attackPassCount = s.groundPassCount = 0;
}

// One timer for an analyser that may not be built.
void armTimer(bool (*callback)(), uint32_t ticks) {
    if (callback) AiAUDIO_addTimer(callback, ticks);
}

// The args array holds four values and count tells the post how many of them belong to the event,
// so count must not exceed 4. The speech is marked used before the event goes out.
void markAndPost(int speechId, int type, int count, int a0, int a1 = 0, int a2 = 0, int a3 = 0) {
    AiAUDIO_markSpeechUsed(speechId);
    const int32_t args[4] = {a0, a1, a2, a3};
    AUDIO_postSpeechEventArray(type, count, args);
}

// Type 116 arguments of the referee's decision codes 0..16 (-1: no line).
// The replay's highlight count, installed by the presentation (none until then).
int noHighlights(int) {
    return 0;
}
// Callers use this without a null test, so it must point at a function at all times. With the
// default in place the count is 0, and cue 34 then speaks neither of its lines.
int (*gCountHighlights)(int) = &noHighlights;

// Indexed directly by the decision code of event 118. Code 0 posts 0x100, code 12 holds -1 and
// posts nothing, while codes 7 and 8 hold 0, which still passes the >= 0 test and is posted.
constexpr int32_t kDecisionArgs[17] = {0x100, 0x400, 0x10, 0x4, 0x80,   0x8,    0x20,   0,   0,
                                       0x800, 0x1,   0x2,  -1,  0x1000, 0x1000, 0x1000, 0x40};

// Each analyser pointer may be null, so it is tested before the call or goes through armTimer. An
// id handled here also needs its entry in the kAudio table, or the case is not reached through
// that registration.
void onAudioEvent(int id, const void* payload) {
    AiAudioState& s = AiAUDIO_state();
    const AiAudioAnalysers& an = AiAUDIO_analysers();
    const AI::MatchState& ms = AI::MATCH_state();
    switch (id) {
    case 4:
        s.pendingStart = s.pendingPeriod = 0;
        s.pendingCheck = nullptr;
        if (an.onHalfWhistle) an.onHalfWhistle();
        break;
    case 7: {
        const int team = word(payload, 0), slot = word(payload, 2);
        // Team and slot come from the payload and index fixed arrays, so both are range-checked;
        // anything outside two teams of 18 slots is ignored.
        if (team >= 0 && team <= 1 && slot >= 0 && slot < 18) s.teams[team].players[slot].flag = 1;
        break;
    }
    case 8:
        armTimer(an.saySubstitution, 50);
        break;
    case 30:
        s.firstHalfLineSaid = s.secondHalfLineSaid = 0;
        clearPassCounters();
        // This resets the timers, so the period's own timers are armed after it. Moving either
        // arming step above it would expose the new timers to that reset.
        AiAUDIO_beginPeriod();
        if (ms.periodSeconds == 0) armTimer(an.onPeriodStart, 50);
        AiAUDIO_armFollowUps(id, payload);
        break;
    case 31:
        AiAUDIO_trackBallHolder();
        break;
    case 87:
        clearPassCounters();
        if (an.onKeeperSave)
            an.onKeeperSave(playerOf(payload, 0), word(payload, 2), word(payload, 3),
                            static_cast<const uint8_t*>(payload)[16]);
        // Cleared after the analyser, so onKeeperSave still runs with shotPending as the shot left
        // it. The goal case keeps the same order.
        s.shotPending = 0;
        break;
    case 90:
        s.shotPending = 0;
        clearPassCounters();
        if (an.onKickOff) an.onKickOff();
        AiAUDIO_armFollowUps(id, payload);
        break;
    case 108:
        if (ms.period == 1) {
            s.addedTimeFlag = 1;
            if (an.onAddedTime) an.onAddedTime();
        }
        break;
    case 128:
        if (an.onGoal) an.onGoal(playerOf(payload, 0), playerOf(payload, 1));
        s.shotPending = 0;
        break;
    case 109:
        s.shotPending = 0;
        break;
    case 132:
        if (an.onSubstituteOn) an.onSubstituteOn(playerOf(payload, 0));
        break;
    case 104:
        EXCITE_setAttackState(2);
        break;
    case 106:
        s.awardPending = 0;
        break;
    case 91:
    case 102:
        s.awardPending = 0;
        if (id == 91 && an.onPenaltyTaken) an.onPenaltyTaken(word(payload, 0));
        if (id == 102 && an.onFreeKickTaken) an.onFreeKickTaken(word(payload, 0));
        break;
    case 76:
        AiAUDIO_clearQueues();
        break;
    case 78:
    case 133:
    case 134:
        clearPassCounters();
        // The last argument tells the three events apart: 78 gives 0, 134 gives 1 and 133 gives 2.
        if (an.onBallBlocked)
            an.onBallBlocked(playerOf(payload, 0), id == 78 ? 0 : id == 134 ? 1 : 2);
        break;
    case 83:
        s.event83Seen = 1;
        break;
    case 86: {
        const int kind = word(payload, 2);
        if (an.onBallKicked) an.onBallKicked(playerOf(payload, 0), kind);
        // The shot's detail bits, read by the save and wide-shot lines.
        if (kind == 4) s.shotDetail = word(payload, 4);
        break;
    }
    case 17:
        // A decided shoot-out only sets the line kind, and only if none is chosen yet. Otherwise
        // the goal-kick analyser runs unless a save is recent: after a save at tick 1000 it stays
        // quiet through 1149 and may run from 1150. A lastSaveTick of 0 means no save to wait for.
        if (ms.periodKind == 4 && (AI::SHOOTOUT_get().flags & AI::SHOOTOUT_DECIDED)) {
            if (s.shootoutLineKind == 0) s.shootoutLineKind = 3;
        } else if ((s.lastSaveTick == 0 || uint32_t(ms.tick) - s.lastSaveTick >= 150) &&
                   EXCITE_get().ballEvent != 1 && EXCITE_get().ballEvent != 2 &&
                   an.onGoalKickAwarded) {
            an.onGoalKickAwarded();
        }
        break;
    case 52:
    case 53:
    case 54:
        clearPassCounters();
        if (ms.periodKind != 4 && word(payload, 7) == 0) {
            if (id == 52 && an.onGoalKickAwarded) an.onGoalKickAwarded();
            if (id == 53) armTimer(an.onCornerAwarded, 75);
            if (id == 54 && an.onThrowInAwarded) an.onThrowInAwarded();
        }
        // Outside the test above, so a goal kick ends the pending shot even when its analyser is
        // skipped.
        if (id == 52) s.shotPending = 0;
        break;
    case 131:
        s.nearPostFlag = 1;
        break;
    default:
        break;
    }
}

void onBallFlags(int id, const void* payload) {
    const AiAudioAnalysers& an = AiAUDIO_analysers();
    // The post counts only while nobody owns the ball; the bar event below has no such condition.
    if (id == 65 && !AI::BALL_get().owner && an.onPostHit) an.onPostHit(word(payload, 0));
    if (id == 66 && an.onBarHit) an.onBarHit(word(payload, 0));
}

void onSubstitutionWord(int, const void* payload) {
    AiAUDIO_state().substitutionReason = word(payload, 0);
}

// Event 119 starts a fresh foul record and the later events fill it in: 120 the outcome, 121 the
// severity, 114 the award and 123 the restart. A field added to the record should also be reset in
// 119 and in AiAUDIO_beginPeriod, or it carries over from the previous foul.
void onFoulEvent(int id, const void* payload) {
    AiAudioState& s = AiAUDIO_state();
    const AiAudioAnalysers& an = AiAUDIO_analysers();
    switch (id) {
    case 119: {
        AI::MatchPlayer* offender = playerOf(payload, 0);
        AI::MatchPlayer* victim = playerOf(payload, 1);
        s.foulTick = uint32_t(AI::MATCH_state().tick);
        s.tackler = offender;
        s.tackledPlayer = victim;
        s.tackleOutcome = 4;
        s.foulSeverity = s.restartKind = s.awardKind = 0;
        s.event122Seen = s.shotPending = 0;
        s.keeperFouledBy = s.defenderFouledBy = nullptr;
        // Taken now because ownership can change before the foul is spoken about. Without a victim
        // it is false.
        s.victimHadBall = victim && AI::BALL_get().owner == victim;
        s.victimInjured = victim ? victim->injured : 0;
        break;
    }
    case 120:
        s.tackleOutcome = half(payload, 32);
        break;
    case 121: {
        const AI::MatchPlayer* p = playerOf(payload, 1);
        // Only the player recorded by event 119 may set the severity. The null test matters, since
        // a missing player would otherwise match an empty tackledPlayer.
        if (!p || p != s.tackledPlayer) break;
        int16_t severity = half(payload, 36);
        // Severity 3 drops to 2 when injuries are switched off or word 7 is 1. The setting falls
        // back to 1, so a missing option leaves injuries on.
        if (severity == 3 && (SettingsDatabase::Instance().GetInt("OPTIONS/INJURIES", 1) == 0 ||
                              word(payload, 7) == 1))
            severity = 2;
        s.foulSeverity = severity;
        // Word 9 starts at byte 36, where the severity was read, so the count goes by the payload
        // and not by the lowered value.
        if (word(payload, 9) >= 2) ++s.foulCount;
        break;
    }
    case 122:
        s.event122Seen = 1;
        break;
    case 114:
        clearPassCounters();
        // The first award wins: further 114 events leave its tick and kind alone until event 91,
        // 102 or 106, or a new period, clears awardPending.
        if (!s.awardPending) {
            s.awardPending = 1;
            s.awardTick = uint32_t(AI::MATCH_state().tick);
            s.awardKind = half(payload, 48);
        }
        break;
    case 123: {
        s.restartKind = half(payload, 44);
        if (s.restartKind == 5 || s.restartKind == 6) s.lastKicker = nullptr;
        s.restartPlayer = s.restartKind >= 5 ? playerOf(payload, 1) : nullptr;
        const AI::MatchPlayer* taker = playerOf(payload, 2);
        // Done last on purpose: lastKicker and restartPlayer have already been settled from the
        // original kind 5. With the kind now 0, onFoulLine's handling of event 116 stops early and
        // keeps the proposed passer and gain position.
        if (s.restartKind == 5 && taker && s.tackledPlayer && taker->side == s.tackledPlayer->side)
            s.restartKind = 0;
        break;
    }
    case 116:
        s.awardKind = 0;
        armTimer(an.checkFreeKickSetup, 25);
        break;
    case 159:
        if (an.onFoulAwarded) an.onFoulAwarded();
        break;
    case 151: {
        const AI::MatchState& ms = AI::MATCH_state();
        if (ms.phase == 10 && AI::REF_decision().card != 0) {
            if (an.onCardEvent) an.onCardEvent();
        } else if (ms.phase == AI::PHASE_PERIOD_START && ms.period == 0 && !s.introPosted) {
            MatchEventBus::FireEvent186(0); // the intro is posted by the scripted cue
        }
        break;
    }
    case 118: {
        const int code = word(payload, 0);
        // Code 17 lies past the end of kDecisionArgs and has its own event. Other codes outside 0
        // to 16 are dropped before the table is indexed.
        if (code == 17) {
            AUDIO_postSpeechEvent(2, 2, 0x20, 0x10000);
        } else if (code >= 0 && code <= 16 && kDecisionArgs[code] >= 0) {
            AUDIO_postSpeechEvent(116, 1, kDecisionArgs[code]);
        }
        break;
    }
    default:
        break;
    }
}

// Cue 34 is handled here and all others go on to AiAUDIO_onPresentationCue. The said flags are set
// only once every condition holds, so a cue that comes too early or finds no highlights does not
// use up the line. Event 30 clears both flags.
void onCommentaryCue(int, const void* payload) {
    AiAudioState& s = AiAUDIO_state();
    const int cue = word(payload, 0);
    if (cue != 34) return AiAUDIO_onPresentationCue(cue, payload);
    const AI::MatchState& ms = AI::MATCH_state();
    if (ms.period == 0) {
        if (s.firstHalfLineSaid) return;
        if (!(ms.holdFlags & AI::HOLD_HALF_ENDED) ||
            match_audio_listeners::gCountHighlights(0) <= 0)
            return;
        s.firstHalfLineSaid = 1;
        const int side = AiAUDIO_getUserSide();
        AUDIO_postSpeechEvent(80, 3, 0x40000, int32_t(AiAUDIO_ctxScoreSituation(side)), side);
    } else {
        if (s.secondHalfLineSaid) return;
        if (!s.matchEndFlag || match_audio_listeners::gCountHighlights(0) <= 0) return;
        s.secondHalfLineSaid = 1;
        AUDIO_postSpeechEvent(77, 3, 0x200000, 0, 0);
        markAndPost(1154, 74, 1, 1);
    }
}

} // namespace match_audio_listeners

void RegisterAudioListeners() {
    struct Sub {
        int id, bytes;
    };
    // Each pair is an event id and its payload size, which must cover what the handler reads:
    // event 52 has 32 bytes, and word 7 is the last of them.
    static constexpr Sub kAudio[] = {
        {128, 24}, {30, 8},   {87, 40},  {90, 4},   {31, 68},  {8, 0},    {7, 20},
        {4, 16},   {108, 68}, {109, 68}, {132, 68}, {104, 68}, {106, 68}, {76, 68},
        {91, 68},  {102, 68}, {78, 68},  {83, 68},  {86, 68},  {133, 40}, {134, 68},
        {17, 0},   {52, 32},  {53, 32},  {54, 32},  {131, 32}};
    for (const Sub& s : kAudio)
        AiAUDIO_subscribe(s.id, s.bytes, &match_audio_listeners::onAudioEvent);
    AiAUDIO_subscribe(5, 4, &match_audio_listeners::onSubstitutionWord);
    AiAUDIO_subscribe(65, 24, &match_audio_listeners::onBallFlags);
    AiAUDIO_subscribe(66, 24, &match_audio_listeners::onBallFlags);
    static constexpr Sub kFoul[] = {{119, 64}, {120, 64}, {121, 64}, {122, 0}, {114, 64},
                                    {116, 0},  {159, 0},  {118, 20}, {151, 0}, {123, 64}};
    for (const Sub& s : kFoul)
        AiAUDIO_subscribe(s.id, s.bytes, &match_audio_listeners::onFoulEvent);
    AiAUDIO_subscribe(MatchEventBus::EV_COMMENTARY_CUE, 12,
                      &match_audio_listeners::onCommentaryCue);
}

void AiAUDIO_setHighlightCounter(int (*counter)(int minimumRating)) {
    // Passing null puts the default back, which keeps the pointer callable.
    match_audio_listeners::gCountHighlights =
        counter ? counter : &match_audio_listeners::noHighlights;
}

int AiAUDIO_countHighlights(int minimumRating) {
    return match_audio_listeners::gCountHighlights(minimumRating);
}

void AiAUDIO_registerListeners() {
    RegisterAudioListeners();
    AiAUDIO_registerCueListeners();
    AiAUDIO_registerSecondListeners();
    STORY_registerMomentListeners();
}

// The narrower reset: tackle, award and kicker fields are untouched here and are cleared by
// AiAUDIO_beginPeriod, which calls this too.
void AiAUDIO_resetPeriodState() {
    AiAudioState& s = AiAUDIO_state();
    s.pendingStart = s.pendingPeriod = 0;
    s.pendingCheck = nullptr;
    s.attackPassCount = s.groundPassCount = 0;
    s.goalBoundFlag = s.sideFlagA = s.sideFlagB = s.farFlag = 0;
    // The period-end line is said once a period; the clock reminders count from its start.
    s.periodEndLineTick = 0;
    s.lastClockLineTime = 0;
}

void AiAUDIO_beginPeriod() {
    AiAUDIO_resetTimers();
    AiAudioState& s = AiAUDIO_state();
    s.keepBallLineTick = 0;
    AiAUDIO_resetPeriodState();
    s.tackler = s.tackledPlayer = nullptr;
    s.tackleOutcome = 4;
    s.foulSeverity = s.restartKind = s.awardKind = 0;
    s.victimHadBall = s.victimInjured = s.event122Seen = s.awardPending = 0;
    s.lastKicker = s.previousKicker = nullptr;
    s.kickKind = s.shotDetail = 0;
    s.beatenKeeperTick = s.keeperLostBallTick = 0;
    s.dribbler = nullptr;
    s.gainPosition = 0;
    s.announceTick = s.lastClockLineTime = 0;
    // The player count is recorded only in period 0, so later periods keep the number each side
    // started the match with.
    if (AI::MATCH_state().period == 0)
        for (int team = 0; team < 2; ++team)
            s.teams[team].words[0] = uint16_t(AI::MATCH_team(team).count);
    // A near miss left over from the last period would otherwise be spoken by events 166, 168 or
    // 171 in this one.
    s.nearMiss = s.secondNearMiss = 0;
    s.periodStartMenuFlag = 1;
}
