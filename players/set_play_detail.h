// What the set-play states share: the working records of the takers, the wall and the runners,
// their tuning, and the helpers the state machines use (defined in set_play_states.cpp). The
// takers (set_play_takers.cpp), the wall (set_play_wall.cpp) and the runners
// (set_play_runner.cpp) each run in a file of their own.
#pragma once
#include "players/set_play_states.h"
#include "platform/maths.h"

#include "platform/maths.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "anim/bank/contact_record.h"
#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "anim/control/player_controller.h"
#include "anim/instances/move_group_instance.h"
#include "anim/pose/animation_manager.h"
#include "match/ball.h"
#include "match/ball_possession.h"
#include "match/ball_solvers.h"
#include "match/ball_tables.h"
#include "match/controller_record.h"
#include "match/difficulty.h"
#include "match/ball_path.h"
#include "match/event_bus.h"
#include "match/interception.h"
#include "match/hud_feed.h"
#include "match/kick_launch.h"
#include "match/match_hooks.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "match/setplay/set_play.h"
#include "match/setplay/set_play_library.h"
#include "match/shot.h"
#include "gamedb/team_sheet.h"
#include "players/ball/ball_control.h"
#include "players/ball/next_contact.h"
#include "players/generic/turning.h"
#include "players/player_bodies.h"
#include "players/player_locomotion.h"
#include "players/player_services.h"
#include "players/restart/restart_states.h"
#include "players/tackle/block.h"
#include "players/team_orders.h"
#include "players/trap/trap_state.h"
#include "system/game_random.h"
#include "system/settings_database.h"

namespace set_play_states_detail {

using namespace AI;

constexpr int kBlocks = 22;
extern SetPlayRunner g_runners[kBlocks];
extern SetPlayWall g_walls[kBlocks];
extern SetPlayTaker g_takers[kBlocks];

// A player is within reach of a target inside this distance.
constexpr float kNear = 16.0f;
constexpr float kWalkSpeed = 1.5f;

// A set-play taker still short of his stand point after this many ticks takes the kick from where
// he is (the kick clip spreads the rest of the way over its run-up): one who cannot get there
// would otherwise hold the restart for ever.
constexpr int kStandWaitLimit = 300;

// Wall: break-up delay once the ball is in play, the sidestep balance bound, the lag of the
// other wall players behind the initiator of an action.
constexpr int kWallBreakDelay = 10;

// A wall player runs to his place in the wall before he takes his stance there: the wall stands
// where the play puts it, not where its players happened to be. He counts as arrived this close
// to it; one who has not got there after the longest run takes his stance where he is.
constexpr float kWallArrived = 24.0f;
constexpr float kWallRunSpeed = 5.0f;
constexpr int kWallRunTicks = 400;
constexpr int kWallBalanceLimit = 5;

// Runners: final-run speeds, before the kick, in the first ticks of the flight and after.
constexpr float kRunBeforeKick = 2.0f;
constexpr float kRunEarlyFlight = 5.0f;
constexpr float kRunLate = 7.0f;
constexpr int kEarlyFlightTicks = 20;

// The quick estimate of a runner's time to his run end uses this speed.
constexpr float kTimingSpeed = 7.0f;

// A goal-line guard goes for a ball meeting the goal within this distance across of him.
constexpr float kGuardReach = 48.0f;

// A matched pair jostles when this close and standing (slower than 1), and stops once apart by
// more than the break distance or when either stops pushing (slower than 2). A defender pushes
// harder than an attacker.
constexpr float kJostleReach = 32.0f;
constexpr float kJostleBreak = 35.2f;
constexpr float kJostleStill = 1.0f;
constexpr float kJostlePush = 2.0f;
constexpr float kJostleDefender = 7.5f;
constexpr float kJostleAttacker = 2.5f;
constexpr float kJostleBlend = 8.0f;
constexpr float kMarkingBlend = 4.0f;
constexpr float kPhaseBlend = 10.0f;

// Free-kick flight sets: curl, second factor, spin, fourth value, flight reference, low and high
// speed factors.
constexpr float kFlightSets[5][7] = {
    {0.008037f, 0.005812f, -0.39f, 0.06f, 35.0f, 0.5f, 1.4f},
    {0.008037f, 0.005812f, -0.39f, 0.05f, 40.0f, 0.5f, 1.4f},
    {0.008037f, 0.005812f, -0.39f, 0.05f, 40.0f, 0.5f, 1.4f},
    {0.008037f, 0.005812f, -0.39f, 0.05f, 44.0f, 0.5f, 1.4f},
    {0.008037f, 0.005812f, -0.30f, 0.05f, 50.0f, 0.5f, 1.4f},
};

constexpr int kFlightSetOfZone[13] = {1, 3, 3, 4, 1, 1, 3, 0, 0, 2, 2, 3, 3};
int blockIndex(const MatchPlayer* p);

// Blend into the set-play clips, and the turn the takers of state 41 and 43 put between the line
// of the kick and their run-up (toward the kicking foot's side).
constexpr float kClipBlend = 6.0f;
constexpr float kRunUpTurn = 1.0f / 15.0f;
float wrapTurn(float t);
void setSub(MatchPlayer* p, int sub, int32_t* subTicks);
float groundDistance(const Vector3& a, const float b[3]);
Vector3 vec(const float v[3]);
void copy3(float out[3], const Vector3& v);
void moveTo(MatchPlayer* p, const float point[3], float speed);
void faceBall(MatchPlayer* p);

// Either team still walking to its restart places.
bool teamsRepositioning();
int ticksNow();
bool isFreeKickPhase();

// Ticks the set play's ball has flown, -1 when it is not the ball in flight.
int setPlayFlightTicks();
int attackedGoalEnd();

// The kick clip of the set-play takers by the kick chosen; state 41's power shot from far out
// (beyond 1440 of the goal's centre, at least 0.45 power) is struck with the laces.
void chooseKickClip(const MatchPlayer* p, SetPlayTaker& t);
bool mirroredTaker(const MatchPlayer* p);
float runUpTurn(const SetPlayTaker& t);

// State 41 strikes from the ball toward the attacked goal's centre; state 43 along the base
// heading. He walks to the stand point the clip gives.
void placeSetPlayKick(MatchPlayer* p, SetPlayTaker& t);

// The takers' waiting loop, played once they stand at their place before the kick is chosen.
constexpr const char* kStandLoop = "SP_FREE_KICK_STAND_LOOP";

// Whether he stands in that loop now.
bool inStandLoop(const MatchPlayer* p);

// A taker who reached his start point before the kick was chosen waits in the stand loop, a
// clip that carries him nowhere and that no target steers: he walks to the stand point the
// kick gives him in the phase move group (the loop takes over again once he is there).
void walkToStand(MatchPlayer* p, const SetPlayTaker& t);
void copyFlightSet(SetPlayTaker& t);

// Fills the taker's block from his set-play row: the row, its start point (he stands there until
// the kick), the ball to him, and the restart named his.
void beginTaker(MatchPlayer* p, SetPlayTaker& t);

// The direct free kick's aim block in the HUD feed record, in the order the display reads it:
// phase, human aiming, side flag, aim point, power, accuracy, 10, reference, power ceiling,
// factor, angle, amount, distance from the ball to the aim point.
void writeAimBlock(const MatchPlayer* p, const SetPlayTaker& t, int phase, float angle,
                   float amount);

// A human aims the direct free kick with the stick: the aim point climbs and slides along the goal
// line, held inside the goal frame.
void steerAim(const MatchPlayer* p, SetPlayTaker& t);

// A human turns the worked play's aim with the stick, 1/720 turn a tick, held within the angle
// between the stick and the goal at a corner, else within 1/12 turn of the base heading.
void steerCrossAim(const MatchPlayer* p, SetPlayTaker& t);
void fixShot(MatchPlayer* taker, float power, int kind);

// The second kicker's tap: the sequence his participant record holds (the play files carry none,
// so it is filled with the tap clip), and how far the tap rolls the ball toward goal.
constexpr const char* kSecondTouchClip = "SP_FREE_KICK_SECOND_TOUCH";
constexpr const char* kSecondTouchKey = "SETPLAY_SECOND_TOUCH_DISTANCE";
constexpr float kSecondTouchDefault = 30.0f;
const Animation::Sequence* secondKickerClip(SetPlayParticipant* participant);
float secondTouchDistance();

// The direct free-kick taker of his side who will start him, or null.
const MatchPlayer* directTakerOf(const MatchPlayer* second);

// The taker starts his second kicker's clip so that its marker's offset ends at the taker's
// contact frame.
void startSecondKickerTouch(MatchPlayer* second, int takerContactFrame);
void finishKick(MatchPlayer* p, SetPlayTaker& t);

// Where a player will be after some ticks: a runner heads for his run end at 7 units a tick,
// everyone else stays.
Vector3 predictedAt(const MatchPlayer* q, float ticks);

// A cross is aimed at the runners: where it falls through head height, the target leans toward
// the nearest attacker or defender there by the taker's crossing.
void adjustCrossTarget(const MatchPlayer* taker, SetPlayTaker& t, float apex);
void strike(MatchPlayer* p, SetPlayTaker& t);

// Computer aim of the direct free kick: the far side of the goal from the keeper, high unless a
// tenth of the time; a miss chance by his shooting, and the power from the team's difficulty.
void chooseDirectAim(MatchPlayer* p, SetPlayTaker& t);

// The direct free kick's shot: the power kept within the taker's tolerance band, the aim raised,
// lowered or pushed wide by how far the power strays, and the flight speed from the zone's flight
// reference scaled by the power.
// The set's pace, kept in the speed range the kick code gives any shot from that far out: a
// free kick flown at the set's reference alone (up to 58 a tick) beat every keeper. The taker
// is unpressed, so a strong shooter keeps his long-range boost.
// Curl: a finesse shot by the set's fourth value (the other way for a mirrored taker); a power
// shot only from wide on the other side of an aim well off centre, by half of it.
// The keeper facing a direct free kick decides at once whether he stops it and plans his dive,
// as for a shot in open play; without it he never planned a save against one.
void strikeShot(MatchPlayer* p, SetPlayTaker& t);

// A finesse cross curls by this much (the other way for a left-footed taker); a driven one flies
// straight.
constexpr float kCrossCurl = 0.06f;

// A driven corner is aimed at least 2 degrees into the pitch off the goal line, so that it never
// runs along the line and out: the limiting heading at the +z end and at the -z end (negated for
// the corners at -x).
constexpr float kDrivenCornerLimitPosZ = 0.25555557f;
constexpr float kDrivenCornerLimitNegZ = 0.24444444f;
float clampCornerAim(float aim, const Vector3& corner);

// A set play's pass goes to the smart-pass receiver among this many candidates, scored with the
// smart-pass weights (each 1 when the settings lack it).
constexpr int kSmartCandidates = 5;

// A pass to feet reaches at most this far (a longer one is cut by the second figure), at this
// many units a tick; with nobody to find, the ball is rolled this far at this launch speed.
constexpr float kShortPassReach = 432.0f;
constexpr float kShortPassCut = 192.0f;
constexpr float kShortPassPace = 13.0f;
constexpr float kRollDistance = 960.0f;
constexpr float kRollSpeed = 20.0f;

// Ticks a pass to a man's feet takes from the restart to a point, at the set play's short-pass
// pace (a long one cut short).
int feetPassTicks(const Vector3& target);

// The attacker the play names as its ball's receiver (his run end carries the receiver tag), still
// on his run and not steered by a human; with several, the one whose lane from the ball to his
// run end is most open (the first of equal ones). His run end goes to *runEnd. Null when the play
// names nobody who can take it.
MatchPlayer* playReceiver(const MatchPlayer* taker, Vector3* runEnd);

// Computer choice of the worked-play taker: a pass, a curled cross or a driven one toward the
// area in front of goal.
// A play drawn up for one man's run is played as drawn: the ball goes to him.
void chooseWorkedKick(MatchPlayer* p, SetPlayTaker& t);
void fixCross(MatchPlayer* p, float power, int kind);

// A goal-line guard throws himself in the way of a ball whose flight meets the goal (between the
// posts or on the frame) within reach of where he stands; true when his block started.
bool guardBlocks(MatchPlayer* p, const SetPlayRunner& r);

// The wall's clips: the stance from a random point of it, mirrored at random; an action clip
// (null name: none) answers its length.
void playWallBase(MatchPlayer* p, bool fromStart);
float playWallAction(MatchPlayer* p, const char* name, bool mirror);

constexpr const char* kWallSteps[5] = {"SP_WALL_LEFT", "SP_WALL_LEFT_B", "SP_WALL_LEFT_1",
                                       "SP_WALL_LEFT_2", "SP_WALL_LEFT_3"};

// The receiver of the set play's ball is chosen once a tick, by the first runner to step while
// the ball flies.
void chooseReceiverOnce();
const SetPlayWaypoint* runnerWaypoint(const MatchPlayer* p, int index);

// The runners' move groups: a defender marks his opponent in the corner marking group, a matched
// pair standing together jostles on the spot, and the phase group takes over again after either.
bool playsSteeredGroup(const MatchPlayer* p);
void backToPhaseGroup(MatchPlayer* p, float blend);

// The jostle shuffles on the spot toward the opponent at the given pace; true when it plays.
bool startJostle(MatchPlayer* p, const MatchPlayer* opp, float pace);

// How fast a runner moves: a jostling runner at the pace of his shuffle (his body stands where
// the shuffle holds it), anyone else at his body's speed.
float movingPace(const MatchPlayer* q);
float apart(const MatchPlayer* a, const MatchPlayer* b);
void smartPassWeights(float out[5]);

// The direction a set play's pass looks along: the stick while a human holds it, else toward the
// aim (the aim point of a direct free kick, the aim heading of a worked play).
float passDirection(const MatchPlayer* p, const SetPlayTaker& t);

// The wall's average sidestep, measured once a match when its first wall forms.
void measureWallStep();

// After a sidestep the wall player is set where his steps so far should have taken him from his
// row's start: the balance in average steps, across his facing; he stays there.
void settleWallStep(MatchPlayer* p, const SetPlayWall& w);

} // namespace set_play_states_detail
