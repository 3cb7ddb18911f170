// The match-audio logic: it watches the match through the event bus and once per simulation
// step, keeps the record of what happened lately (AiAudioState, commentary.h), runs the small
// timer pool that lets an analyser look at a situation again a little later, and chooses the
// run-of-play and goal lines. The analysers that speak for particular situations hook into
// the table of AiAudioAnalysers (below); a slot left null is not built and speaks nothing.
#pragma once
#include <cstdint>

namespace AI {
struct MatchPlayer;
} // namespace AI
namespace QV::Math {
struct Vector3;
} // namespace QV::Math

// ---- Core --------------------------------------------------------------------------------

constexpr int AIAUDIO_TIMERS = 10;

struct AiAudioTimer {
    AiAudioTimer* next;
    AiAudioTimer* previous;
    uint32_t start;
    uint32_t period;
    bool (*callback)(); // true when the timer is finished
};

// The two pool blocks, at audio start-up and shut-down.
void AiAUDIO_createPools();
void AiAUDIO_freePools();
// Match load: the record to its start values, the usage counters, the timers.
void AiAUDIO_init();
// Adds a timer; null when the pools do not exist, the callback is null or all 10 are in use.
AiAudioTimer* AiAUDIO_addTimer(bool (*callback)(), uint32_t periodTicks);
void AiAUDIO_resetTimers();
void AiAUDIO_serviceTimers();
int AiAUDIO_activeTimerCount();
// Arms the one pending check (a new arming replaces the old one).
void AiAUDIO_setPendingCheck(bool (*callback)(), uint32_t periodTicks);
void AiAUDIO_stepPendingCheck();
void AiAUDIO_trackBallHolder();

void AiAUDIO_countA(const AI::MatchPlayer* player);
void AiAUDIO_countB(const AI::MatchPlayer* player);
void AiAUDIO_countC(const AI::MatchPlayer* player);
int AiAUDIO_getPlayerCount(const AI::MatchPlayer* player);
int AiAUDIO_getTeamCount(int team);
int AiAUDIO_getTeamCountB(int team);
void AiAUDIO_clearTeamCounters(int team);

bool AiAUDIO_isInGoalArea(const float* point); // x, y, z
// The line of a player's tally of chances; false (speech id -1, outputs untouched) for a count
// without a line.
bool AiAUDIO_getCountLine(int count, int* speechId, int* type, int* argument);
bool AiAUDIO_isKnockoutMatch();
bool AiAUDIO_isGameMode7();
int AiAUDIO_mentalityClass(int value);

// ---- Pitch helpers shared by the analysers ----------------------------------------------

enum AiAudioZone : int { AIZONE_ATTACKING = 0, AIZONE_OWN = 1, AIZONE_MIDDLE = 2 };
// The third of the pitch a z lies in, seen from a side (its attack direction).
int AiAUDIO_zoneOf(int side, float z);
int AiAUDIO_playerZone(const AI::MatchPlayer* player);
bool AiAUDIO_isInOwnHalf(const AI::MatchPlayer* player);
bool AiAUDIO_isInPenaltyArea(float x, float z);
float AiAUDIO_distanceToAttackedGoal(const AI::MatchPlayer* player);
// Scaled period time: 45 minutes (2700 s) for the halves, 15 (900 s) for extra time.
int AiAUDIO_scaledClock();
bool AiAUDIO_isLateInMatch();
bool AiAUDIO_isEarlyInMatch();
int AiAUDIO_getWinningSide();
int AiAUDIO_getUserSide();
int AiAUDIO_getSetting(const char* key, int flag);
int AiAUDIO_periodIndex();

// ---- Results and ties --------------------------------------------------------------------
//
// What the result, period and clock lines ask of the score. Side 0 is the home team.

// The current match position code of a player's team-sheet slot (below 33), else his registered
// one; 33 (none) for a player without a slot. 0 is the goalkeeper.
int AiAUDIO_getPositionCode(const AI::MatchPlayer* player);
// The table position of the focus side from the match context; 255 when there is none.
int AiAUDIO_getTablePosition();
// The goals as the result counts them: a forfeit, or a side down to six players, is 0-2 (2-0);
// under "TIEMODE" 4 the aggregate with the first leg's goals, and when that is level, the away
// goals (team 0's first-leg goals against team 1's goals now).
void AiAUDIO_getResultScores(int* first, int* second);
// 0 or 1 when a score of a-b decides the tie for that side against the match context's goal
// thresholds, 2 when it does not.
int AiAUDIO_getTieOutcome(int first, int second);
// The table place (1-based) a team reaches with this match's result: A the best of the places
// it can still reach, B the worst.
int AiAUDIO_getResultPositionA(int team);
int AiAUDIO_getResultPositionB(int team);
// The side that wins the tie (2: none yet, or the first match of a tie).
int AiAUDIO_getTieWinner();
// The goals a team still needs: -1 outside a competition (and in a final outside mode 7); in a
// single match the opponents' goals plus one; in a second leg what levels the aggregate, plus one
// when level would still lose on away goals.
int AiAUDIO_getAggregateTarget(int team);
// A team's six table values c1..c6 of the match context (zero-based places: c1..c3 the best it
// can reach after a win, a draw and a loss, c4..c6 the worst); 0 without a context.
int AiAUDIO_getTablePlaceValue(int team, int n);
// The first leg's goals of a second leg; false when this is no second leg or they are unknown.
bool AiAUDIO_getFirstLegGoals(int* home, int* away);
// A second leg level on aggregate, and whether the away goals are level too (side 0's came in
// the first leg, side 1's come now).
bool AiAUDIO_isLevelOnAggregate(bool* awayGoalsLevel);

// ---- Analysers --------------------------------------------------------------------------
//
// Each slot is called by the listeners or the per-step core at the moment its comment names.
// A situation analyser installs itself with AiAUDIO_analysers() at start-up (or a test in its
// set-up); AiAUDIO_resetAnalysers empties the table.
struct AiAudioAnalysers {
    // Per step, first step of a new possession; true when it spoke.
    bool (*onPossessionChange)(AI::MatchPlayer* holder);
    // Per step while the long holder has had the ball more than 50 ticks.
    void (*onRun)(AI::MatchPlayer* holder);
    // Per step, in this order, before the pending check.
    void (*announceScore)();
    void (*checkPeriodEnd)();
    void (*checkClock)();
    void (*onBallKicked)(AI::MatchPlayer* kicker, int kind);            // event 86
    void (*onBallBlocked)(AI::MatchPlayer* player, int variant);        // 78: 0, 134: 1, 133: 2
    void (*onKeeperSave)(AI::MatchPlayer* keeper, int a, int b, int c); // 87
    void (*onGoal)(AI::MatchPlayer* keeper, AI::MatchPlayer* scorer);   // 128
    void (*onFoulAwarded)();                                            // 159
    void (*onCardEvent)();                                              // 151 with a card shown
    void (*onHalfWhistle)();                                            // 4
    void (*onKickOff)();                                                // 90
    void (*onSubstituteOn)(AI::MatchPlayer* player);                    // 132
    void (*onAddedTime)();                                              // 108
    void (*onCardShown)();                                              // event 186 cue 1
    void (*onSecondBooking)();                                          // event 186 cue 2
    void (*onPenaltyTaken)(int32_t word);                               // 91, the payload's word 0
    void (*onFreeKickTaken)(int32_t word);                              // 102, the payload's word 0
    // Timer callbacks armed by the listeners.
    bool (*saySubstitution)();     // event 8 + 50 ticks
    bool (*onPeriodStart)();       // event 30 + 50 ticks at clock 0
    bool (*onCornerAwarded)();     // event 53 + 75 ticks
    bool (*checkFreeKickSetup)();  // event 116 + 25 ticks
    void (*onGoalKickAwarded)();   // events 17 and 52: the ball out over the goal line
    void (*onThrowInAwarded)();    // 54
    void (*onPostHit)(int strike); // 65 with nobody on the ball, the payload's word 0
    void (*onBarHit)(int word);    // 66, the payload's word 0
    // Questions of the pass analysers that the run of play asks too (unset: no outcome, nobody):
    // how a run at the defence ends (1..5, 0 still going), and the nearest player of a team in
    // 16 x radius of the ball or goal-side of it within the angle (degrees).
    int (*getDribbleOutcome)(AI::MatchPlayer* holder);
    AI::MatchPlayer* (*findGoalSidePlayer)(int team, const AI::MatchPlayer* excludedA,
                                           const AI::MatchPlayer* excludedB, int radius,
                                           float angleDegrees);
};
AiAudioAnalysers& AiAUDIO_analysers();
void AiAUDIO_resetAnalysers();

// ---- Listeners --------------------------------------------------------------------------

// Subscribes the match-audio listeners, the run-of-play and goal listeners (audio match start).
void AiAUDIO_registerListeners();
// Subscribes one match-audio handler; a row with no room left is reported.
void AiAUDIO_subscribe(int id, int payloadBytes, void (*handler)(int id, const void* payload));
void RegisterAudioListeners();
void AiAUDIO_registerSecondListeners();
void AiAUDIO_beginPeriod();
// Where the period-end highlight lines count the stored highlights (the replay's store; a test
// hands its own, null restores the store).
void AiAUDIO_setHighlightCounter(int (*counter)(int minimumRating));
int AiAUDIO_countHighlights(int minimumRating);
void AiAUDIO_resetPeriodState();

// ---- Goal and intro context -------------------------------------------------------------

constexpr int AIAUDIO_GOAL_WORDS = 19;
struct AiAudioGoalContext {
    int32_t w[AIAUDIO_GOAL_WORDS];
};
const AiAudioGoalContext& AiAUDIO_goalContext();
void AiAUDIO_buildGoalContext(const AI::MatchPlayer* scorer, int sideFlag, int pendingFlag);
uint32_t AiAUDIO_ctxScoreSituation(int side);
uint32_t AiAUDIO_ctxGoalCount(int side);
uint32_t AiAUDIO_ctxMatchTime();
uint32_t AiAUDIO_ctxScorerGoals(const AI::MatchPlayer* player);
uint32_t AiAUDIO_ctxScorerInvolvement(const AI::MatchPlayer* player);
uint32_t AiAUDIO_ctxTeamChances(int side);
uint32_t AiAUDIO_ctxPlayersOnPitch(int side);
uint32_t AiAUDIO_ctxScoreLine(int higher, int lower);
uint32_t AiAUDIO_ctxGoalBuildUp(int side, const AI::MatchPlayer* scorer);
uint32_t AiAUDIO_ctxShotPlacement();
uint32_t AiAUDIO_ctxAttackPhase(int side, const AI::MatchPlayer* player);
uint32_t AiAUDIO_ctxBallFlight();
uint32_t AiAUDIO_ctxShotDistance(const AI::MatchPlayer* player);
uint32_t AiAUDIO_ctxStanding(int side);
// A side's highlights as the presentation marks them, newest first, as the goal words read them:
// the kind bits (bit k for kind k), the tick it was marked and the player id it concerns. The
// presentation installs the lister (none: no highlights).
struct AiAudioHighlight {
    uint32_t kinds;
    int32_t tick;
    int32_t playerId;
};
void AiAUDIO_setHighlightLister(int (*lister)(int side, AiAudioHighlight* out, int capacity));
int AiAUDIO_listHighlights(int side, AiAudioHighlight* out, int capacity);
void AiAUDIO_onGoalEvents(int id, const void* payload);

// The introduction (type 94) and the scripted cues of event 186.
constexpr int AIAUDIO_INTRO_WORDS = 12;
uint32_t AiAUDIO_ctxEarlierResult();
uint32_t AiAUDIO_ctxCompetition();
uint32_t AiAUDIO_ctxRound();
// The focus side's qualification going into a knockout match (its status and the way it came).
uint32_t AiAUDIO_ctxQualification();
uint32_t AiAUDIO_ctxStrength();
void AiAUDIO_buildIntro();
const int32_t* AiAUDIO_introWords();
// Posted once: again only while the first period has not begun.
void AiAUDIO_postIntro();
void AiAUDIO_onScriptedCue(int id, const void* payload);

// ---- Run of play ------------------------------------------------------------------------

struct AiAudioRunOfPlay {
    AI::MatchPlayer* holder;
    AI::MatchPlayer* previousHolder;
    int32_t runTime, looseTime, looseBefore;
    int32_t runStartZ, wideZ;
    float lastZ;
    int32_t slowTime;
    AI::MatchPlayer* firstDribbler;
    AI::MatchPlayer* longRunner;
    AI::MatchPlayer* previousLongRunner;
    AI::MatchPlayer* winger;
    AI::MatchPlayer* shooter;
    uint8_t deepRun, longRun, touchline;
    int32_t lastD, lastC;
    int32_t zoneTime, zone;
    int32_t lullTime;
    int32_t clockMark, periodLengthMark;
    int32_t chances[4]; // general, topics 1..3 (percent)
    uint8_t topicFlags[4], topicTried[4], generalDone;
    int32_t event138Clock;
    // When each player's naming line was last asked for (by player handle).
    uint32_t namingTick[22];
    uint8_t namingAsked[22];
    // Set when the early competition context says the title is at stake; the full-time outcome
    // line reads and clears it.
    uint8_t earlyContext;
    // One-shot bytes of the current run, the cross already spoken for this holder, and the tired
    // player's line (once a period).
    uint8_t shooterLine, keepBall, midfieldRun, crossHandled, beatenDefender;
    uint8_t staminaLine;
    // When the cross line was last asked for (0 never): two crosses in quick succession (a
    // cleared ball crossed straight back in) would otherwise say it twice within a breath.
    uint32_t crossLineTick;
    // When the deep-run line was last asked for (0 never): the ball passed on to a team-mate
    // who also runs deep down the wing is a new run, but the same line again a moment later.
    uint32_t deepRunLineTick;
    // The flag word of the last long kick (event 86's word 4 for a kick landing near a goal line).
    int32_t kickFlags;
};
// The cross line: true when it spoke (a pass from wide in the attacking third to a team-mate or
// an opponent in the middle of the box).
bool AiAUDIO_isCross(const AI::MatchPlayer* receiver, const AI::MatchPlayer* passer);
AiAudioRunOfPlay& AiAUDIO_runOfPlay();
void AiAUDIO_stepRunOfPlay();
void AiAUDIO_describeHolder(AI::MatchPlayer* player, int force);
bool AiAUDIO_isMarkedRunPlayer(const AI::MatchPlayer* player);
void AiAUDIO_drawTalkChances(int periodSeconds);
void AiAUDIO_onRunEvents(int id, const void* payload);
// Where the run of play asks whether the man on the ball is within the goal radius and in
// shooting range (the team AI's queries; null restores them).
void AiAUDIO_setGoalRangeQueries(bool (*inGoalRadius)(const AI::MatchPlayer*),
                                 bool (*inShootingRange)(const AI::MatchPlayer*));

// ---- Match moments ----------------------------------------------------------------------

// The moment type ("MOMENT_TYPE"; 0 none, 1..5 the moment classes, 6 the scripted cue), bound
// on first use. Setting a new value fires event 198 with it (199 for 0).
int STORY_getMomentType();
void STORY_setMomentType(int value);
bool STORY_isMomentActive();
// Events 29, 142 and 186 ('C' starts the scripted moment, 'D' ends it).
void STORY_registerMomentListeners();
// The moment class of a set piece of `kind` for `side`: 5 for kind 0; for kind 5, 1 when the
// side is the focus team (2 otherwise), the other way round while a restart is pending.
int AiAUDIO_momentClass(int kind, int side);
// Forgets the binding (a test's clean settings).
void STORY_resetMomentsForTests();
// Where the moment check (event 141) learns the current set piece: side, value and kind (the
// presentation installs it; null: none, so no moment is taken).
void STORY_setSetPieceSource(void (*source)(int* side, int* value, int* kind));

// ---- Presentation cues and follow-up timers ------------------------------------------------

// A match event payload's 32-bit word by index (0 without a payload), and the player whose
// handle such a word holds (null for none).
int32_t AiAUDIO_payloadWord(const void* payload, int index);
AI::MatchPlayer* AiAUDIO_payloadPlayer(const void* payload, int index);

// Where the ball's flight is predicted to cross a goal line (into the goal or out over the line);
// false when its flight ends anywhere else.
bool AiAUDIO_predictedGoalLineCrossing(QV::Math::Vector3* at);
// The lines of the presentation's commentary cues (event 180) other than the period-end
// highlight lines: the cue id and its payload (cue id, player, value).
void AiAUDIO_onPresentationCue(int cue, const void* payload);
// Subscribes the cue, near-miss, foul-line and follow-up listeners (with the match-audio ones).
void AiAUDIO_registerCueListeners();
// The follow-ups of a period start (event 30: the mentality line in a later period, the context
// debug binding in the first) and of a kick-off (event 90 with its flag, in the first period:
// the early competition context), armed after the period start has emptied the timer pool.
void AiAUDIO_armFollowUps(int id, const void* payload);
// Timer callbacks (one-shot: they return true). The mentality line of the focus team, the
// competition context early in the first period, and the deferred restart lines.
bool AiAUDIO_timerMentality();
bool AiAUDIO_timerEarlyContext();
bool AiAUDIO_timerDeferredLines();
void AiAUDIO_clearDeferredLines();
void AiAUDIO_bindSetting(const char* key, int* variable);
// With "AUDIO_TOURNAMENT_DEBUG" set, binds the match context's first sixteen fields to their
// "AUDIO_..." keys, so commentary for a tournament situation can be tried from the settings.
void AiAUDIO_bindContextDebug();

// ---- Story context ------------------------------------------------------------------------
//
// Bit words about the season story ("SEASON_STORY_INITIALIZED") and the linked tournament mode 7
// ("CURRENT_GAME_MODE" 7) for the introduction and the result lines; 0 outside them unless said.
int STORY_isActive();
// 1 when the story's (mode 7: the focus) team is "HOME_TEAM", 2 when it is "AWAY_TEAM".
int STORY_getHomeAwayBits();
// 1 the focus team wins, 2 level, 4 it loses (story or not).
int STORY_getSideBits();
int STORY_getModeBits();
int STORY_getEventBits();
int STORY_getTournamentBits();
int STORY_getLegBits();
int STORY_getLegState();
// Whoever leads the tie on aggregate (away goals and the shoot-out counted): 1 the focus team,
// 2 the other; 0 outside a tie with a known first leg.
int STORY_getAggregateLeader();
int STORY_getAggregateBits();
int STORY_getExtraTimeBits();
// The moment class a story objective of this kind stands for, given the class asked about.
int STORY_objectiveMomentClass(int objectiveKind, int momentClass);
// The story's stage as line words: its kind of stage with the flag and venue (introduction), and
// the one line the stage itself asks for (0 for most stages).
int STORY_getStageBits();
int STORY_getStageLineBit();
// The story group before a group match: 1 the user's team cannot be caught, 4 more than one team
// can still catch it, 2 neither.
int STORY_getGroupBits();
// Where the user's team would stand in its group after this match's result: bit p (1..8) for a
// clear place p, 16 << p when it would be level on points with the team in place p below.
int STORY_getGroupPosition();
// In the last group match: 1 when the result so far decides a top-two place, 2 when it does not.
int STORY_isDecidingGroupMatch();
// The story's speech context: its event's radio word and the last story match's outcome
// (16 once the current event has fired, and without a story).
int STORY_getSpeechContextFlags();
// The story's line at full time (types 124, 120, 119); false when it has none to say.
bool AiAUDIO_sayStoryMoment();
