#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "match/ball.h"
#include "match/ball_possession.h"
#include "match/event_bus.h"
#include "match/match_hooks.h"
#include "match/match_people.h"
#include "match/match_player.h"
#include "match/match_services.h"
#include "match/match_setup.h"
#include "match/match_state.h"
#include "match/match_stats.h"
#include "match/officials/linesmen.h"
#include "match/officials/referee_figure.h"
#include "match/officials/touchline_manager.h"
#include "match/pitch.h"
#include "match/rules/referee.h"
#include "match/rules/rules_common.h"
#include "match/rules/tie_rules.h"
#include "match/rules_clock.h"
#include "match/rules_interrupt.h"
#include "system/settings_database.h"

namespace referee_states_detail {

using namespace rules_common;

AI::RefereeState g_state;
AI::PeriodOutcome g_outcome;
Vector3 g_figure;
bool g_takenByPlayers = false;
// Restart releases of the presentation that wait for the referee's next step.
int g_releases = 0;
int g_releaseSeconds = 0;

// Events that reach the ball listener while a foul award is being set up wait here and are
// handled as soon as the award is done, in the order they came.
struct QueuedEvent {
    int id;
    unsigned char payload[MatchEventBus::kMaxPayloadBytes];
};
constexpr int kQueueSize = 8;
QueuedEvent g_queue[kQueueSize];
int g_queued = 0;

AI::MatchState& rms() {
    return AI::MATCH_state();
}

// The stoppage ends with its whistle: from here on it waits for its presentation.
void awaitReady() {
    g_state.awaitingReady = 1;
}

// The side awarded a corner in the corner-practice modes.
int practiceCornerSide() {
    return hasHuman(0) ? 0 : 1;
}

// In the corner-practice modes every goal kick and goal becomes a corner for the practising side.
void awardPracticeCorner() {
    rms().restartSide = practiceCornerSide();
    AI::REF_awardCorner();
}

int32_t readInt(const void* payload, int offset) {
    int32_t v = 0;
    if (payload) std::memcpy(&v, static_cast<const unsigned char*>(payload) + offset, 4);
    return v;
}

using StateHandler = void (*)();

void stateRestartSetup();
void stateSendOff();
void stateFreeKickAward();
void stateGoal();
void statePeriodWhistle();
void stateShootOutKick();
void stateSubstitutions();
void stateRestartWhistle();
void stateHaltMatch();

// Entry 0 is no state; 1, 8, 12 and 13 are reserved and 9 and 10 hold play without a handler.
const StateHandler kStates[18] = {
    nullptr,
    nullptr,
    &stateRestartSetup,
    &AI::REF_stateFoulCall,
    &stateSendOff,
    &stateFreeKickAward,
    &stateGoal,
    &statePeriodWhistle,
    nullptr,
    nullptr,
    nullptr,
    &stateShootOutKick,
    nullptr,
    nullptr,
    &stateSubstitutions,
    &stateRestartWhistle,
    &stateHaltMatch,
    &AI::REF_stateAdvantage,
};

// The state ends: no handler runs from the next tick on.
void endState() {
    g_state.state = 0;
    g_state.step = 0;
    g_state.timer = 0;
}

// The stoppage's whistle: the state ends and the stoppage waits for its presentation.
void whistleAndEnd() {
    MatchEventBus::Fire(146);
    endState();
    awaitReady();
}

void nextStep(int step) {
    g_state.step = step;
    g_state.timer = 0;
}

// The referee's position in an event payload.
void postRefereeEvent(int id) {
    postPositionEvent(id, g_figure);
}

// Events 3 and 4: the referee's position and whether the match is over.
void postPeriodEndEvent(int id) {
    AI::MatchEventRecord record = {};
    float xyz[3] = {g_figure.x, g_figure.y, g_figure.z};
    std::memcpy(&record.words[0], xyz, sizeof xyz);
    record.words[3] = g_outcome.continueCode == 2 ? 1 : 0;
    MatchEventBus::Fire(id, &record);
}

// The end of a period: keepers drop the ball, phase := the end code for the next kick-off side
// (the home side first when it has a human controller in the practice modes), event 4.
void prepareEndOfPeriod() {
    AI::REF_keepersDropBall();
    int side = g_state.nextKickOffSide;
    if (rms().practiceMode != 0) side = hasHuman(0) ? 0 : (hasHuman(1) ? 1 : side);
    AI::MATCH_setPhase(g_outcome.endCode, side);
    postPeriodEndEvent(4);
}

// Without takers a shoot-out kick is struck from the spot along the ground at a point of the
// goal line drawn by the game generator, a little wider than the goal on either side, so that
// some kicks score and some miss and the shoot-out comes to its end.
void strikeShootOutKick() {
    AI::MatchState& m = rms();
    const AI::PitchGeometry& f = AI::FIELD_get();
    const Vector3 spot{m.restartPoint[0], 0.0f, m.restartPoint[2]};
    const float spread = f.goalHalfWidth + 120.0f;
    const float x = (static_cast<float>(roll(1001)) / 1000.0f * 2.0f - 1.0f) * spread;
    const float z = spot.z >= 0.0f ? f.halfLength + 100.0f : -f.halfLength - 100.0f;
    const float dx = x - spot.x, dz = z - spot.z;
    const float len = std::sqrt(dx * dx + dz * dz);
    AI::BallState& ball = AI::BALL_get();
    AI::MatchPlayer* kicker = AI::SHOOTOUT_get().currentKicker;
    AI::BALL_placeAt(spot, false);
    ball.lastKicker = ball.previousOwner = ball.lastToucher = ball.lastTouch = kicker;
    ball.owner = nullptr;
    const Vector3 v{dx / len * 15.0f, 0.0f, dz / len * 15.0f};
    AI::BALL_kick(&ball.path, v, 0.0f, 0.0f, -1, AI::BALL_NO_FACING);
    MatchEventBus::Fire(51);
}

void stateRestartSetup() {
    AI::MatchState& m = rms();
    switch (g_state.step) {
    case 0: {
        AI::REF_keepersDropBall();
        // The period start sets a kick-off; in a shoot-out every restart is a kick.
        if (g_state.mode == 2) m.restartKind = AI::RESTART_SHOOT_OUT;
        // Changes queued since the stoppage began are made before anyone walks to his place
        // (none between the kicks of a shoot-out).
        if (m.restartKind != AI::RESTART_SHOOT_OUT && m.periodKind != AI::PERIOD_KIND_SHOOT_OUT)
            AI::MATCH_teamHooks().applyPendingSubstitutions(1);
        // The stoppage's changes are over once its restart is set up, whatever became of them:
        // its takers (a shoot-out's too) never wait for one that nobody will make.
        m.holdFlags &= ~static_cast<uint32_t>(AI::HOLD_SUBS_PENDING);
        // Nobody walks to a kick-off: the players of a half's start would still be on their way
        // from the touchline when the ball is played.
        if (m.restartKind == AI::RESTART_KICK_OFF) AI::MATCH_lineUpKickOff();
        m.holdFlags |= AI::HOLD_RESTART_PENDING | AI::HOLD_HALF_ENDED;
        g_state.restartHolder = nullptr;
        for (int side = 0; side < 2; ++side)
            for (int i = 0; i < onPitchCount(side); ++i)
                if (AI::MatchPlayer* p = onPitchPlayer(side, i)) p->repositioning = 1;
        AI::RULES_computeRestartSpot(m.restartKind);
        const Vector3 spot{m.restartPoint[0], m.restartPoint[1], m.restartPoint[2]};
        AI::BALL_placeAt(spot, false);
        AI::MATCH_clearPassBlock();
        AI::REFEREE_putAtTarget();
        AI::LINESMEN_placeForRestart();
        AI::MANAGER_resetFigure();
        // The phase setter also sets both sides' restart roles and positions.
        AI::MATCH_setPhase(m.restartKind, m.restartSide);
        nextStep(2);
        [[fallthrough]];
    }
    case 2:
        AI::REFEREE_placeForRestart(m.restartKind);
        AI::REFEREE_putAtTarget();
        AI::LINESMEN_placeForRestart();
        MatchEventBus::Fire(9);
        nextStep(m.restartKind == AI::RESTART_SHOOT_OUT ? 3 : 4);
        return;
    case 3:
        if (g_state.timer < 100) return;
        nextStep(4);
        return;
    case 4: {
        bool walking = false;
        for (int side = 0; side < 2 && !walking; ++side)
            for (int i = 0; i < onPitchCount(side); ++i)
                if (AI::MatchPlayer* p = onPitchPlayer(side, i); p && p->repositioning)
                    walking = true;
        if (walking && g_state.timer < 100) return;
        nextStep(5);
        [[fallthrough]];
    }
    case 5: {
        const int kind = m.restartKind;
        const bool waits = kind == AI::RESTART_KICK_OFF || kind == AI::RESTART_PENALTY ||
                           kind == AI::RESTART_FREE_KICK || kind == AI::RESTART_SHOOT_OUT;
        if (waits) {
            if (g_state.timer < 50) return;
            if (kind != AI::RESTART_FREE_KICK || AI::REF_decision().card != 0)
                postRefereeEvent(109);
        }
        m.holdFlags &= ~static_cast<uint32_t>(AI::HOLD_HALF_ENDED);
        AI::RefereeDecision& d = AI::REF_decision();
        d.offender = d.victim = nullptr;
        d.card = d.secondYellow = d.penalty = 0;
        d.handBall = d.badPenaltyCall = 0;
        endState();
        // Without restart takers the restart counts as taken once it is set up. A side with no
        // one on the pitch (a team sheet that named no players) has no taker to wait for either:
        // the referee starts its restart himself rather than hold the match for ever.
        const bool noTaker = !g_takenByPlayers || onPitchCount(m.restartSide) == 0;
        if (noTaker && kind == AI::RESTART_SHOOT_OUT) {
            strikeShootOutKick();
        } else if (noTaker) {
            // The ball is put back on the pitch as a thrower would throw it in.
            if (kind == AI::RESTART_THROW_IN) {
                Vector3 in{m.restartPoint[0], 0.0f, m.restartPoint[2]};
                AI::FIELD_clampToPitch(&in);
                AI::BALL_placeAt(in, false);
            }
            MatchEventBus::Fire(50);
        }
        return;
    }
    default:
        nextStep(5);
        return;
    }
}

void stateSendOff() {
    AI::RefereeDecision& d = AI::REF_decision();
    AI::MatchPlayer* offender = d.offender;
    endState();
    const int side = sideOf(offender);
    if (side < 0) return;
    const int before = onPitchCount(side);
    const AI::MatchPeopleHooks& people = AI::MATCH_peopleHooks();
    if (people.removeFromPitch) people.removeFromPitch(offender);
    offender->offPitch = 1;
    AI::TeamRecord& team = AI::MATCH_team(side);
    // Take him off the side's roster as well when the hook did not. The others close up and take
    // their new roster places: the CPU reads its survey rows of teammates and opponents by roster
    // place, so a place left as it was reads another player's row (and the last one a stale row).
    if (team.count == before) {
        int w = 0;
        for (int i = 0; i < team.count; ++i)
            if (team.players[i] != offender) team.players[w++] = team.players[i];
        team.count = w;
        for (int i = 0; i < w; ++i)
            team.players[i]->rosterIndex = i;
    }
    if (team.count < 7) {
        AI::STATS_side(side).flags |= 1;
        MatchEventBus::Fire(49);
    }
}

void stateFreeKickAward() {
    if (g_state.timer < 1) return;
    AI::RefereeDecision& d = AI::REF_decision();
    AI::MATCH_setPhase(AI::REFPHASE_FREE_KICK_AWARD, rms().restartSide);
    const int side = sideOf(d.offender);
    const bool inArea =
        side >= 0 && AI::FIELD_isInPenaltyAreaOf(attackEnd(side), positionOf(d.offender));
    MatchEventBus::FireCommentaryCue(inArea ? 35 : 36, REF_handleOf(d.offender),
                                     REF_handleOf(d.victim));
    postRefereeEvent(2);
    endState();
    awaitReady();
}

void stateGoal() {
    if (g_state.step == 0) {
        AI::MATCH_setPhase(AI::REFPHASE_GOAL, rms().restartSide);
        nextStep(1);
        return;
    }
    if (g_state.timer <= 60) return;
    whistleAndEnd();
}

void statePeriodWhistle() {
    AI::MatchState& m = rms();
    switch (g_state.step) {
    case 0:
        nextStep(1);
        [[fallthrough]];
    case 1:
        if (g_state.endWithoutWhistle || AI::STATS_isTeamForfeited(0) ||
            AI::STATS_isTeamForfeited(1)) {
            MatchEventBus::Fire(47);
            prepareEndOfPeriod();
            g_state.endWithoutWhistle = 0;
            endState();
            awaitReady();
            return;
        }
        if (g_state.timer <= 40) return;
        MatchEventBus::Fire(47);
        prepareEndOfPeriod();
        nextStep(2);
        return;
    default:
        if (g_state.timer <= 20) return;
        g_state.endWithoutWhistle = 0;
        whistleAndEnd();
        (void)m;
        return;
    }
}

void stateShootOutKick() {
    const AI::BallState& ball = AI::BALL_get();
    const AI::PitchGeometry& f = AI::FIELD_get();
    const bool moving =
        ball.velocity.x != 0.0f || ball.velocity.y != 0.0f || ball.velocity.z != 0.0f;
    const int kicker = (rms().holdFlags & kHoldShootOutSide) ? 1 : 0;
    const AI::MatchPlayer* prev = ball.previousOwner;
    const AI::MatchPlayer* taker = AI::SHOOTOUT_get().currentKicker;
    const bool flying = std::fabs(ball.position.z) <= f.halfLength + 48.0f &&
                        std::fabs(ball.position.x) <= f.goalHalfWidth + 48.0f && moving &&
                        (!ball.owner || sideOf(ball.owner) == kicker) &&
                        (!prev || prev == taker || !AI::REF_isShotOffTarget()) &&
                        g_state.timer <= 150;
    if (flying) return;
    endState();
    AI::MatchEventRecord record = {};
    MatchEventBus::Fire(54, &record);
}

void stateSubstitutions() {
    AI::MATCH_teamHooks().applyPendingSubstitutions(1);
    rms().holdFlags &= ~static_cast<uint32_t>(AI::HOLD_SUBS_PENDING);
    g_state.pending = AI::REFPEND_RESTART_AFTER;
    MatchEventBus::Fire(8);
    endState();
    awaitReady();
}

void stateRestartWhistle() {
    if (g_state.timer <= 60) return;
    whistleAndEnd();
}

void stateHaltMatch() {
    AI::MatchState& m = rms();
    const bool first = !(m.rulesFlags & AI::RULESF_MATCH_ENDED);
    m.rulesFlags |= AI::RULESF_MATCH_ENDED;
    if (first && (m.rulesFlags & AI::RULESF_FULL_TIME)) AI::MATCH_flowHooks().fullTime();
}

// The player states that take a restart: the kick-off taker and partner, the thrower, the penalty
// takers and the keeper facing a penalty, and the set-play takers and second kicker.
bool takesRestart(int state) {
    switch (state) {
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 25:
    case 40:
    case 41:
    case 42:
    case 43:
        return true;
    default:
        return false;
    }
}

// A restart's taker who has left his taking state without the ball (knocked off it before he
// played it) leaves nobody to take it, and the match would stay in its restart for ever: the
// referee sets the restart up again from the same spot.
void setUpAgainIfTakerLost() {
    AI::MatchState& m = rms();
    const bool waiting = m.phase >= AI::PHASE_KICK_OFF && m.phase <= AI::PHASE_SHOOT_OUT &&
                         (m.holdFlags & AI::HOLD_RESTART_PENDING) != 0 &&
                         (g_state.state == 0 || g_state.state == 2);
    if (!waiting) {
        g_state.restartHolder = nullptr;
        return;
    }
    if (const AI::MatchPlayer* owner = AI::BALL_get().owner) {
        g_state.restartHolder = owner;
        return;
    }
    const AI::MatchPlayer* holder = g_state.restartHolder;
    if (!holder || takesRestart(holder->state)) return;
    // The free kick's spot was adjusted when it was first set up; it is kept as it is.
    if (m.restartKind == AI::RESTART_FREE_KICK)
        AI::REF_decision().position = {m.restartPoint[0], 0.0f, m.restartPoint[2]};
    AI::REF_setState(2);
}

// A ball-out judgement runs for event 61 and for what the table passes on.
void judgeBallOutIfDue() {
    if (g_state.state == 3) return;
    const int phase = rms().phase;
    if (phase == AI::PHASE_IN_PLAY || phase == AI::REFPHASE_PLAY_ON) AI::RULES_judgeBallOut();
}

void restartFromPayload(const void* payload) {
    rms().restartSide = readInt(payload, 16) == 1 ? 1 : 0;
}

void handleBallEvent(int id, const void* payload) {
    AI::MatchState& m = rms();
    const int practice = m.practiceMode;
    const bool noRef = setting("AI_UNLOCK/NO_REF") != 0;
    if (g_state.mode == 2) {
        switch (id) {
        case 52:
        case 53:
        case 54:
            g_state.pending = AI::REFPEND_RESTART;
            AI::SHOOTOUT_onMiss(id);
            return;
        case 55:
            g_state.pending = AI::REFPEND_RESTART;
            AI::SHOOTOUT_onGoal(readInt(payload, 20) == 1 ? 1 : 0);
            return;
        case 61:
            judgeBallOutIfDue();
            return;
        default:
            return;
        }
    }
    switch (id) {
    case 52:
        restartFromPayload(payload);
        if (practice <= 2)
            AI::REF_awardGoalKick();
        else if (practice <= 4)
            awardPracticeCorner();
        return;
    case 53:
        restartFromPayload(payload);
        if (practice <= 4) AI::REF_awardCorner();
        return;
    case 54:
        restartFromPayload(payload);
        AI::REF_awardThrowIn();
        return;
    case 55:
        if (practice <= 2) {
            g_state.goalSide = readInt(payload, 20) == 1 ? 1 : 0;
            AI::REF_awardGoal();
        } else if (practice <= 4) {
            awardPracticeCorner();
        }
        return;
    case 56:
        if (!noRef && practice <= 2)
            AI::REF_takeOffsideSnapshot(AI::REF_playerOfHandle(readInt(payload, 0)));
        return;
    case 57:
        if (practice == 0 && !noRef)
            AI::REF_judgeOffside(AI::REF_playerOfHandle(readInt(payload, 0)));
        return;
    case 59:
        if (!noRef && practice <= 2 && payload)
            AI::REF_judgeFoul(*static_cast<const AI::FoulReport*>(payload));
        return;
    case 60:
        if (noRef || setting("REFCALL_NO_FOUL") == 1) return;
        if (practice > 2 && !g_state.practiceRestartStarted) return;
        AI::REF_awardFoul(static_cast<const AI::FoulReport*>(payload));
        g_state.advantageOpen = 0;
        return;
    case 61:
        judgeBallOutIfDue();
        return;
    default:
        judgeBallOutIfDue();
        return;
    }
}

} // namespace referee_states_detail

namespace AI {

using namespace referee_states_detail;

RefereeState& REF_state() {
    return g_state;
}

PeriodOutcome& RULES_outcome() {
    return g_outcome;
}

void REF_setRestartsTakenByPlayers(bool taken) {
    g_takenByPlayers = taken;
}

void REF_setFigurePosition(const Vector3& position) {
    g_figure = position;
}

const Vector3& REF_figurePosition() {
    return g_figure;
}

void REF_setState(int state) {
    if (state < 0 || state > 17) return;
    g_state.state = state;
    g_state.step = 0;
    g_state.timer = 0;
    if (kStates[state]) kStates[state]();
}

bool REF_isFoulCallRunning() {
    return g_state.state == 3;
}

void REF_clearFoulRecord() {
    RefereeDecision& d = REF_decision();
    d.offender = d.victim = nullptr;
    d.handBall = d.badPenaltyCall = 0;
    g_state.advantageOpen = 0;
}

void REF_signalReady(int seconds) {
    g_state.clockCarry += seconds;
    MatchEventBus::Fire(48);
}

// The part of a stoppage the presentation does not play out: a real throw-in, goal kick or free
// kick stops play for far longer than the few seconds the restart takes on screen, and the
// match clock runs on meanwhile. Without it the ball was in play for 82 of a match's 90 minutes
// (real football about 57), and every count of play rose with it. The seconds are match
// seconds ("STOPPAGE_*"), scaled to the period's real length; none with the clock stopped while
// the ball is dead, or for the kick-off that starts a period.
static int unseenStoppageSeconds() {
    const MatchState& m = rms();
    if (setting("OPTIONS/CLOCK") == 1) return 0;
    const char* key = nullptr;
    switch (m.restartKind) {
    case RESTART_THROW_IN: key = "STOPPAGE_THROW_IN"; break;
    case RESTART_CORNER: key = "STOPPAGE_CORNER"; break;
    case RESTART_GOAL_KICK: key = "STOPPAGE_GOAL_KICK"; break;
    case RESTART_PENALTY: key = "STOPPAGE_PENALTY"; break;
    case RESTART_FREE_KICK:
        key = REF_decision().kind == 7 ? "STOPPAGE_OFFSIDE" : "STOPPAGE_FOUL";
        break;
    case RESTART_KICK_OFF: key = m.periodSeconds > 0 ? "STOPPAGE_GOAL" : nullptr; break;
    default: break;
    }
    if (!key) return 0;
    const int minutes = MATCH_periodTable().rows[MATCH_currentPeriodIndex()].minutes;
    const int seconds = std::clamp(settingOr(key, 0), 0, 600);
    if (minutes <= 0 || m.periodLength <= 0 || seconds == 0) return 0;
    return int(std::lround(double(seconds) * m.periodLength / (minutes * 60.0)));
}

void RESTART_release(int amount) {
    g_releases += 1;
    g_releaseSeconds += amount + unseenStoppageSeconds();
}

void REFEREE_tick() {
    MatchState& m = rms();
    if (m.phase == PHASE_IN_PLAY) REF_decayTemperatures();
    if (!(m.holdFlags & HOLD_SCRIPT)) {
        RULES_tickClock(m.stepTicks > 0 ? m.stepTicks : 1);
        // The clock may have ended the period (event 49) and halted the simulation.
        if (m.rulesFlags & RULESF_MATCH_ENDED) return;
        g_state.timer += static_cast<uint32_t>(m.stepTicks > 0 ? m.stepTicks : 1);
        const int state = g_state.state;
        if (state > 0 && state < 18 && kStates[state]) kStates[state]();
        setUpAgainIfTakerLost();
    } else if (g_state.mode == 0) {
        RULES_tickClock(m.stepTicks > 0 ? m.stepTicks : 1);
    }
    REFEREE_update();
    REF_setFigurePosition(REFEREE_getPosition());
    // The presentation releases restarts between steps; the referee takes each release at his
    // next step, so the match changes only inside its steps, where recordings and lockstep
    // peers see it at the same point.
    if (g_releases > 0 && !(m.rulesFlags & RULESF_MATCH_ENDED)) {
        const int releases = g_releases, seconds = g_releaseSeconds;
        g_releases = g_releaseSeconds = 0;
        g_state.awaitingReady = 0;
        for (int i = 0; i < releases; ++i)
            REF_signalReady(i == 0 ? seconds : 0);
    }
}

int RESTART_pendingReleases() {
    return g_releases;
}

RestartPending RESTART_pending() {
    return {g_releases, g_releaseSeconds};
}

void RESTART_setPending(const RestartPending& pending) {
    g_releases = pending.releases;
    g_releaseSeconds = pending.seconds;
}

void REF_registerListeners() {
    g_releases = g_releaseSeconds = 0;
    MatchEventBus::Subscribe(61, 68, &REF_onBallEvent);
    for (int id : {53, 54, 52, 55, 57, 56})
        MatchEventBus::Subscribe(id, 32, &REF_onBallEvent);
    MatchEventBus::Subscribe(59, 64, &REF_onBallEvent);
    MatchEventBus::Subscribe(60, 64, &REF_onBallEvent);
    for (int id : {49, 47, 48, 50, 51, 100, 15})
        MatchEventBus::Subscribe(id, 0, &REF_onClockEvent);
}

void REF_onBallEvent(int id, const void* payload) {
    if (g_state.awardGuard) {
        if (g_queued < kQueueSize) {
            QueuedEvent& q = g_queue[g_queued++];
            q.id = id;
            std::memset(q.payload, 0, sizeof q.payload);
            const int size = MatchEventBus::PayloadSize(id);
            if (payload && size > 0) std::memcpy(q.payload, payload, static_cast<size_t>(size));
        }
        return;
    }
    handleBallEvent(id, payload);
}

// Called once an award has cleared its guard: the events held back meanwhile are handled now.
void REF_flushQueuedEvents() {
    int done = 0;
    while (done < g_queued && !g_state.awardGuard) {
        QueuedEvent q = g_queue[done++];
        handleBallEvent(q.id, q.payload);
    }
    const int left = g_queued - done;
    std::memmove(g_queue, g_queue + done, static_cast<size_t>(left) * sizeof(QueuedEvent));
    g_queued = left;
}

void REF_onClockEvent(int id, const void* payload) {
    MatchState& m = rms();
    switch (id) {
    case 48: {
        switch (g_state.pending) {
        case REFPEND_RESTART:
        case REFPEND_RESTART_AFTER:
            if (g_state.sendOffPending) {
                g_state.sendOffPending = 0;
                REF_setState(4);
            }
            if (g_state.pending == REFPEND_HALT && m.periodKind != PERIOD_KIND_SHOOT_OUT) break;
            REF_setState(2);
            break;
        case REFPEND_SUBSTITUTIONS:
            g_state.pending = REFPEND_RESTART_AFTER;
            REF_setState(14);
            break;
        case REFPEND_HALT:
            g_state.pending = REFPEND_RESTART;
            REF_setState(16);
            break;
        case REFPEND_END_MATCH:
            if (m.periodKind == PERIOD_KIND_SHOOT_OUT) {
                g_state.pending = REFPEND_HALT;
                REF_signalReady(0);
            } else {
                g_state.endWithoutWhistle = 1;
                RULES_endMatch(m.goals[0] <= m.goals[1] ? 1 : 0);
                g_state.pending = REFPEND_HALT;
            }
            break;
        case REFPEND_IDLE_A:
            REF_setState(10);
            g_state.pending = REFPEND_HALT;
            break;
        case REFPEND_IDLE_B:
            g_state.pending = REFPEND_IDLE_A;
            REF_setState(9);
            break;
        case REFPEND_NOTHING_ONCE:
            g_state.pending = REFPEND_RESTART_AFTER;
            break;
        default:
            break;
        }
        if (g_state.clockCarry != 0) {
            const int carry = g_state.clockCarry;
            g_state.clockCarry = 0;
            RULES_tickClock(carry * RULES_ticksPerSecond());
        }
        return;
    }
    case 15: {
        m.restartSide = readInt(payload, 16) == 1 ? 1 : 0;
        g_state.pending = REFPEND_IDLE_A;
        REF_setState(9);
        return;
    }
    case 49: {
        // A shoot-out is decided by its kicks, never by time.
        if (g_state.mode == 2) return;
        if (setting("OPTIONS/CLOCK") == 1) {
            RULES_getPeriodOutcome(&g_outcome);
            g_state.nextKickOffSide ^= 1;
            g_state.pending = REFPEND_HALT;
            RULES_processEndHalf();
            return;
        }
        if (!g_state.periodEndAnnounced) {
            if (RULES_mayPlayOn()) return;
            g_state.timer = 0;
            g_state.periodEndAnnounced = 1;
            RULES_getPeriodOutcome(&g_outcome);
            postPeriodEndEvent(3);
        }
        // A ball about to cross the goal line holds the whistle a little.
        Vector3 ahead{};
        uint32_t flags = 0;
        BALL_getPredictedPosAndFlags(1, false, &ahead, &flags);
        if ((flags & 0x10) && m.phase == PHASE_IN_PLAY && g_state.timer < 50) return;
        if (g_state.state == 7 || g_state.state == 16) return;
        g_state.nextKickOffSide ^= 1;
        g_state.pending = REFPEND_HALT;
        RULES_processEndHalf();
        return;
    }
    case 50:
    case 51: {
        m.rulesFlags &= ~static_cast<uint32_t>(RULESF_BALL_DEAD | RULESF_CLOCK_STOPPED);
        m.holdFlags &= ~static_cast<uint32_t>(HOLD_RESTART_PENDING);
        BALL_get().flags &= ~static_cast<uint32_t>(BALLF_OUT);
        if (id == 50) {
            MATCH_setPhase(PHASE_IN_PLAY, m.restartSide);
            MatchEventBus::Fire(0);
        } else {
            g_state.timer = 0;
            MATCH_setPhase(REFPHASE_PLAY_ON, m.restartSide);
            MatchEventBus::Fire(0);
            REF_setState(11);
        }
        return;
    }
    case 100:
        // The restart's start tick: kept by the ball-out bookkeeping of the match state.
        m.phaseChangeTick = m.tick;
        return;
    default:
        return;
    }
}

// ---- Awards -----------------------------------------------------------------------------------

namespace {
void restartAward(int kind, bool setsPhase) {
    MatchState& m = rms();
    m.rulesFlags |= RULESF_BALL_DEAD;
    m.restartKind = kind;
    if (setsPhase) MATCH_setPhase(REFPHASE_DEAD_BALL, m.restartSide);
}
} // namespace

void REF_awardGoalKick() {
    MatchState& m = rms();
    restartAward(RESTART_GOAL_KICK, true);
    const BallState& ball = BALL_get();
    const PitchGeometry& f = FIELD_get();
    const bool nearMiss = m.practiceMode == 0 &&
                          std::fabs(ball.restartPoint.x) <= f.goalHalfWidth + 64.0f &&
                          ball.restartPoint.y < f.crossbarHeight + 48.0f;
    MatchEventBus::Fire(nearMiss ? 33 : 38);
    postRefereeEvent(64);
    g_state.pending = REFPEND_RESTART_AFTER;
    REF_setState(15);
}

void REF_awardCorner() {
    MatchState& m = rms();
    const int phaseBefore = m.phase;
    // The ball is out for a while: the changes waiting are shown while the corner is set.
    MATCH_teamHooks().applyPendingSubstitutions(2);
    restartAward(RESTART_CORNER, true);
    if (phaseBefore == PHASE_PENALTY)
        postRefereeEvent(64);
    else
        postPositionEvent(63, BALL_get().position);
    STATS_recordCorner(m.restartSide);
    MatchEventBus::Fire(phaseBefore == PHASE_PENALTY ? 38 : 43);
    MatchEventBus::Fire(m.restartSide == 0 ? 36 : 37);
    g_state.pending = REFPEND_RESTART_AFTER;
    REF_setState(15);
}

void REF_awardThrowIn() {
    MATCH_teamHooks().applyPendingSubstitutions(2);
    restartAward(RESTART_THROW_IN, true);
    postRefereeEvent(62);
    MatchEventBus::Fire(39);
    g_state.pending = REFPEND_RESTART_AFTER;
    REF_setState(15);
}

void REF_awardGoal() {
    MatchState& m = rms();
    const int goalSide = g_state.goalSide == 1 ? 1 : 0;
    restartAward(g_state.mode == 2 ? RESTART_SHOOT_OUT : RESTART_KICK_OFF, true);
    MatchPlayer* own = RULES_ownGoalPlayer();
    MatchPlayer* scorer = own ? own : RULES_scorer();
    const int before = m.goals[goalSide];
    const int scorerSide = sideOf(scorer);
    if (scorerSide >= 0 && !own) STATS_recordGoalShot(scorerSide, scorer->playerId);
    if (scorerSide >= 0)
        STATS_recordGoal(scorerSide, scorer->playerId, own != nullptr,
                         m.previousPhase == PHASE_PENALTY, clockMinute());
    // A goal counts even when its scorer has no row in the statistics.
    if (m.goals[goalSide] == before) {
        ++STATS_get().goals[goalSide];
        m.goals[goalSide] = STATS_get().goals[goalSide];
    }
    REF_postGoalEvents();
    m.restartSide = 1 - goalSide;
    if (m.practiceMode == 1 || m.practiceMode == 2) m.restartSide = hasHuman(0) ? 0 : 1;
    if (m.periodKind == 3) {
        m.rulesFlags |= RULESF_CLOCK_STOPPED;
        g_state.pending = REFPEND_END_MATCH;
    } else {
        g_state.pending = REFPEND_RESTART;
    }
    REF_setState(6);
}

void REF_postGoalEvents() {
    MatchState& m = rms();
    MatchPlayer* own = RULES_ownGoalPlayer();
    MatchPlayer* scorer = own ? own : RULES_scorer();
    const int goalSide = g_state.goalSide == 1 ? 1 : 0;
    const int conceding = 1 - goalSide;
    struct {
        int32_t keeper;
        int32_t scorer;
        int32_t scorerId;
        uint8_t side0;
        uint8_t ownGoal;
        uint8_t pad[2];
        int32_t endValue;
        uint8_t human;
        uint8_t pad2[3];
    } payload = {};
    static_assert(sizeof payload == 24, "the goal payload is 24 bytes");
    payload.keeper = REF_handleOf(MATCH_team(conceding).goalkeeper);
    payload.scorer = REF_handleOf(scorer);
    payload.scorerId = scorer ? scorer->playerId : 0;
    const int scorerSide = scorer ? sideOf(scorer) : goalSide;
    payload.side0 = scorerSide == 0 ? 1 : 0;
    payload.ownGoal = own ? 1 : 0;
    payload.endValue = attackEnd(1 - (scorerSide < 0 ? goalSide : scorerSide));
    payload.human = hasHuman(scorerSide < 0 ? goalSide : scorerSide) ? 1 : 0;
    const bool shootOutKick = m.phase == PHASE_SHOOT_OUT || m.phase == REFPHASE_PLAY_ON;
    MatchEventBus::Fire(shootOutKick ? 41 : 40, &payload, sizeof payload);
    MatchEventBus::Fire(128, &payload, sizeof payload);
    MatchEventBus::Fire(scorerSide == 0 ? 129 : 130);
}

void REF_awardFreeKick(int kind, MatchPlayer* player, const Vector3& position) {
    MatchState& m = rms();
    RefereeDecision& d = REF_decision();
    d.kind = kind;
    d.offender = player;
    d.tick = m.tick;
    d.position = position;
    FIELD_clampToPitch(&d.position);
    const int side = sideOf(player);
    if (kind == DECISION_OFFSIDE && side >= 0) STATS_recordOffside(side, player->playerId);
    m.rulesFlags |= RULESF_BALL_DEAD;
    m.restartKind = RESTART_FREE_KICK;
    m.restartSide = side == 0 ? 1 : 0;
    REF_setState(5);
}

} // namespace AI
