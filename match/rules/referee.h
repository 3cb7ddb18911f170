// The referee's decisions: the state machine every stoppage passes through (awards, whistles,
// restart set-up, end of period), the judgement of fouls, cards, advantage and offside with the
// referee's planned mistakes, and the ball-out judgement with the restart spots.
//
// Everything runs inside the simulation step on the main thread: AI::REFEREE_tick once per step,
// and the two listeners on the match event bus (ball events and clock events).
#pragma once
#include <cstdint>

#include "platform/math_types.h"

namespace AI {

struct MatchPlayer;
struct ControllerRecord;

// Phases of play the decisions set (besides the restart kinds 0-6 and 9, in play).
enum RefereePhase : int32_t {
    REFPHASE_PLAY_ON = 7, // a shoot-out kick is on its way
    REFPHASE_DEAD_BALL = 8,
    REFPHASE_FOUL = 10,
    REFPHASE_FREE_KICK_AWARD = 11,
    REFPHASE_SHOOT_OUT_SETUP = 12,
    REFPHASE_GOAL = 13,
    // 14-18: the end code of a period (another period, over and level, over without a winner by
    // score, over with a winner, over by forfeit).
    REFPHASE_END_FIRST = 14,
};

// Restart kinds: the phases 0-6, and 8 for none (between periods).
enum RestartKind : int32_t {
    RESTART_KICK_OFF = 0,
    RESTART_THROW_IN = 1,
    RESTART_CORNER = 2,
    RESTART_GOAL_KICK = 3,
    RESTART_PENALTY = 4,
    RESTART_FREE_KICK = 5,
    RESTART_SHOOT_OUT = 6,
    RESTART_NONE = 8,
};

// Pending actions read when the presentation reports the stoppage shown (event 48).
enum RefereePending : int32_t {
    REFPEND_RESTART = 0,
    REFPEND_RESTART_AFTER = 1,
    REFPEND_SUBSTITUTIONS = 7,
    REFPEND_HALT = 8,
    REFPEND_END_MATCH = 9,
    REFPEND_IDLE_A = 12,
    REFPEND_IDLE_B = 13,
    REFPEND_NOTHING_ONCE = 14,
};

// The foul report carried by events 59 and 60 (64 bytes). Players are carried as their handles
// (side * 11 + roster index; -1 for none).
struct FoulReport {
    int32_t offender;
    int32_t victim;
    int32_t unused8[4];
    float approachAngle; // turns, 0..0.5; 0.5 is straight from behind
    int32_t unused28;
    int32_t bookable;
    int32_t unused36;
    uint8_t soft;
    uint8_t contact;
    uint8_t fromBehind;
    uint8_t unused43[5];
    int32_t kind; // 5 hand ball
    int32_t unused52[3];
};
static_assert(sizeof(FoulReport) == 64, "a foul report is 64 bytes");
constexpr int32_t FOUL_KIND_HAND_BALL = 5;

// The referee's current decision.
struct RefereeDecision {
    int32_t kind; // 7 offside
    int32_t card; // 0 none, 1 yellow, 2 red
    int32_t secondYellow;
    int32_t penalty;
    int32_t inSetPlayZone;
    int32_t tick;
    int32_t bookable;
    Vector3 position;
    MatchPlayer* offender;
    MatchPlayer* victim;
    ControllerRecord* offenderControl;
    ControllerRecord* victimControl;
    uint8_t handBall;
    uint8_t badPenaltyCall;
};
constexpr int32_t DECISION_OFFSIDE = 7;

// The decision machine's record.
struct RefereeState {
    int32_t state; // 0 none, 1-17
    int32_t step;
    uint32_t timer;
    int32_t pending; // RefereePending
    int32_t sendOffPending;
    int32_t awardGuard;
    int32_t periodEndAnnounced;
    int32_t endWithoutWhistle;
    int32_t nextKickOffSide;
    int32_t goalSide; // 2 none
    int32_t advantageOpen;
    uint8_t advantageShown;
    int32_t clockCarry;
    uint8_t freeKickInZone;
    int32_t mode; // 0 normal, 2 shoot-out
    // The last ball-out judgement {kind, side}.
    int32_t lastOutKind;
    int32_t lastOutSide;
    // Practice restarts already started this period.
    uint8_t practiceRestartStarted;
    // The stoppage now waits for its presentation (event 48).
    uint8_t awaitingReady;
    // The last player seen with the ball of the restart being set up or waiting to be taken.
    const MatchPlayer* restartHolder;
};

// Period outcome.
struct PeriodOutcome {
    int32_t continueCode; // 0 none, 1 another period follows, 2 the match is over
    int32_t endCode;      // 14..18
    int32_t side;         // the winner, 2 for none
};

RefereeState& REF_state();
RefereeDecision& REF_decision();
PeriodOutcome& RULES_outcome();

// ---- Decision machine -----------------------------------------------------------------------
void REF_setState(int state);
void REF_registerListeners();
void REF_onBallEvent(int id, const void* payload);
void REF_onClockEvent(int id, const void* payload);
// Adds seconds to the clock carry and posts event 48 (the stoppage has been shown).
void REF_signalReady(int seconds);
// The presentation has shown the stoppage: the restart may go ahead. The referee posts event 48
// for it (with amount seconds added to the clock) at his next step.
void RESTART_release(int amount);
// Releases made since the referee's last step.
int RESTART_pendingReleases();
// The releases not yet taken, with the clock seconds they carry, read and put back whole: what a
// run that plays the same steps without the presentation takes from one that had it.
struct RestartPending {
    int releases;
    int seconds;
};
RestartPending RESTART_pending();
void RESTART_setPending(const RestartPending& pending);
// Handles the ball events held back while a foul award was being set up.
void REF_flushQueuedEvents();
bool REF_isFoulCallRunning();
void REF_clearFoulRecord();
// Match start: bad decisions, hand-ball count and coin, the machine cleared, kick-off side.
void REF_initBadDecisions();
// Period start: the machine and the decision data cleared, the referee mode for the kind, the
// shoot-out started for kind 4.
void REF_startPeriod(int periodKind);

// What stands in for the restart takers when they are not there. Restart takers post event 50
// once they have played the ball; without them (or for a side with no one on the pitch) the
// restart counts as taken as soon as it is set up.
void REF_setRestartsTakenByPlayers(bool taken);
// Where the referee figure stands (the figure reports it; the origin until then).
void REF_setFigurePosition(const Vector3& position);
const Vector3& REF_figurePosition();

// Awards.
void REF_awardGoalKick();
void REF_awardCorner();
void REF_awardThrowIn();
void REF_awardGoal();
void REF_awardFoul(const FoulReport* report);
void REF_awardFreeKick(int kind, MatchPlayer* player, const Vector3& position);
void REF_postGoalEvents();

// ---- Fouls, cards and offside ----------------------------------------------------------------
void REF_judgeFoul(const FoulReport& report);
bool REF_badPenaltyCall(MatchPlayer* offender, MatchPlayer* victim);
bool REF_spareShortTeam(int onPitch);
void REF_takeOffsideSnapshot(MatchPlayer* passer);
void REF_judgeOffside(MatchPlayer* player);
void REF_raiseOffsideAppeal(int defendingSide, MatchPlayer* player);
bool REF_isOffsideCandidate(const MatchPlayer* player, float* margin);
// A defender is appealing for offside (for 100-199 ticks after the decision).
bool REF_isAppealing(const MatchPlayer* player);
bool REF_hasGoodAttackingPosition(const MatchPlayer* player, const Vector3& position);
void REF_playAdvantage(int offenderSide);
void REF_stateFoulCall();
void REF_stateAdvantage();
// The foul temperatures: the match's and each side's foul count.
float REF_temperature();
float REF_sideFoulCount(int side);
void REF_decayTemperatures();

// Bad decisions.
// The kinds of planned wrong call, each with the setting that gives its chance.
constexpr int REF_BAD_DECISION_KINDS = 18;
// The setting of a kind ("BAD_REF_DECISIONS/..."); null outside 0..17.
const char* REF_badDecisionKey(int kind);
int REF_badDecisionChance(int kind);
bool REF_badDecisionsAvailable();
void REF_countBadDecision(int kind, MatchPlayer* player, int side);
// Counts a bad decision against the budget whose event the caller posts itself.
void REF_spendBadDecision();
bool REF_missOffside(MatchPlayer* player, float margin);
int REF_handBallCount();
void REF_addHandBall();
bool REF_handBallCoin();

// ---- Ball out of play and restart spots -------------------------------------------------------
void RULES_judgeBallOut();
void RULES_computeRestartSpot(int kind);
bool REF_isShotOffTarget();
void REF_keepersDropBall();
// The practice restarts: the corner (practice modes 3 and 4) and the free kick (5 to 16), each
// set up once until the attempt it starts is over; with post the referee is told to award it.
void RULES_startPracticeRestart(bool post);
void RULES_startSetPieceRestart(bool post);
// Ends the set-piece practice's attempt and sets its free kick up again (modes 5 to 16 only).
void RULES_restartPracticeSetPlay(bool post);
// The referee's mistakes over the ball's lines, asked at each tick of its walk with the tick's path
// flags (both do nothing outside play, with the bad-decision budget spent, or at a chance of 0):
// REF_badCallBallOut is true when he calls a ball out that touched a line and came back clear of
// it; REF_missBallOut is true while he lets play go on with the ball just over a line (at most 15
// ticks and 10 units), and posts his mistake when it comes back without his having seen it.
bool REF_badCallBallOut(uint32_t stepFlags);
bool REF_missBallOut(uint32_t stepFlags);
// The scorer and the own-goal player of the last goal judged (null for none).
MatchPlayer* RULES_scorer();
MatchPlayer* RULES_ownGoalPlayer();

// ---- Players carried in payloads --------------------------------------------------------------
int32_t REF_handleOf(const MatchPlayer* player);
MatchPlayer* REF_playerOfHandle(int32_t handle);

} // namespace AI
