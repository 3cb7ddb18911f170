// The player states of a set play: the direct free-kick taker (41), the second kicker (42), the
// worked-play taker (43), the defensive wall (44) and the set-play runner (45), with the timing
// of the runners' final runs and the choice of the runner who goes for the set play's ball.
#pragma once
#include <cstdint>

#include "platform/math_types.h"

namespace Animation {
class ClipSequence;
class Sequence;
struct SequenceTag;
} // namespace Animation

namespace AI {

struct MatchPlayer;

// Starts.
void SETPIECE_startDirectFreeKick(MatchPlayer* player);
void SETPIECE_startSecondKicker(MatchPlayer* player);
void SETPIECE_startSetPlayTaker(MatchPlayer* player);
void SETPLAY_startWall(MatchPlayer* player);
void SETPLAY_startRun(MatchPlayer* player, bool goalLineGuard);

// Handlers and exit handlers of the state table.
int SETPIECE_stateDirectFreeKick(MatchPlayer* player);
int SETPIECE_stateSecondKicker(MatchPlayer* player);
int SETPIECE_stateSetPlayTaker(MatchPlayer* player);
int SETPLAY_stateWall(MatchPlayer* player);
int SETPLAY_stateRun(MatchPlayer* player);
void SETPLAY_exitRun(MatchPlayer* player);
// Leaving the wall: he walks again.
void SETPLAY_exitWall(MatchPlayer* player);

// Kick buttons of a human direct free-kick taker, each effective once per restart: a power shot,
// a finesse shot, a pass.
void SETPIECE_fixPowerShot(MatchPlayer* taker, float power);
void SETPIECE_fixFinesseShot(MatchPlayer* taker, float power);
void SETPIECE_fixPass(MatchPlayer* taker);
// Kick choices of the worked-play taker, each effective once per restart.
void SETPIECE_fixFinesseCross(MatchPlayer* taker, float power);
void SETPIECE_fixDrivenCross(MatchPlayer* taker, float power);
void SETPIECE_fixSetPlayPass(MatchPlayer* taker);
bool SETPIECE_isTakerAiming(const MatchPlayer* player);
float SETPIECE_powerTolerance(const MatchPlayer* player);

// The wall.
enum WallAction : int32_t { WALL_NONE = 0, WALL_JUMP = 1, WALL_STEP_LEFT = 2, WALL_STEP_RIGHT = 3 };
void SETPLAY_triggerWall(MatchPlayer* player, int action);
bool SETPLAY_isHumanInWall();
bool SETPLAY_isWallCentre(const MatchPlayer* player);
// The wall's average sidestep over its five sidestep clips (a null one adds nothing): a fifth of
// the summed distance their roots travel and of the directions they travel in, relative to the
// facing.
void SETPLAY_averageSidestep(const Animation::ClipSequence* const clips[5], float* distance,
                             float* turn);

// The runners.
void SETPLAY_timeRuns(int ticksToContact, const float aimPoint[3]);
// A runner meets the set play's ball with a header when it comes to him high enough; true when
// the header started (he is then in ball control).
bool CONTACT_tryHeaderAtSetPlay(MatchPlayer* player);
void SETPLAY_chooseReceiver();
bool SETPLAY_runnerStaysInPlay(const MatchPlayer* player);

// What the set-play states keep on a player (beside the record's small working area), for the
// tests and the kick code.
struct SetPlayRunner {
    int32_t row;
    float start[3];
    float ballHeading;
    MatchPlayer* opponent;
    int32_t serial;
    int32_t randomValue;
    uint8_t defending;
    int32_t waypointCount;
    int32_t index;
    int32_t holdIndex;
    int32_t waitCount;
    float target[3];
    float runEnd[3];
    int32_t startDelay;
    float jostleSpeed;
    int32_t finalRunTick;
    int32_t randomFlag;
    int32_t arrivalTick;
    float loiter[3];
    int32_t nextLoiterTick;
    float loiterSpeed;
    uint8_t guard;
    int32_t subTicks;
    // The pace of his jostle while he jostles his opponent (0 otherwise).
    float jostlePace;
};

struct SetPlayWall {
    int32_t row;
    float start[3];
    float ballHeading;
    int32_t action;
    int32_t actionTick;
    int32_t breakTick;
    int32_t balance;
    float ball[3];
    int32_t subTicks;
    // How long the action's clip plays (0 without it).
    float actionLength;
    // He has reached his place in the wall and taken his stance.
    uint8_t placed;
};

struct SetPlayTaker {
    int32_t row;
    float start[3];
    float stand[3];
    float facing;
    uint8_t mirrored;
    int32_t kind; // 1 finesse, 2 pass, 4 power
    float target[3];
    int32_t flightTicks;
    float power;
    float aimHeading, baseHeading;
    MatchPlayer* receiver;
    uint8_t fixed;
    uint8_t overHit;
    float flightSet[7];
    // The curl a worked play's cross is struck with.
    float curl;
    int32_t contactFrame;
    int32_t subTicks;
    // The second kicker: his tap's marker offset (how far ahead of the taker's contact frame his
    // clip starts) and frame (when in it he touches), the delay he was started with; his target
    // is the touch point, where the taker strikes the ball.
    int32_t markerOffset;
    int32_t markerFrame;
    int32_t delay;
    uint8_t hasMarker;
    // The kick clip (null without the bank or the name).
    const Animation::Sequence* clip;
};

// Control at a restart: the side's next controller (advanced by one), and controller n of his
// team handed to a player without one while the team has human controllers.
int SETPLAY_advanceController(int side);
void SETPLAY_giveControl(MatchPlayer* player, int n);

// The second kicker of the taker's side waiting in his kick group (state 42), or null; and the
// point where the taker's strike meets the ball: the second kicker's touch point when there is
// one, else the restart position.
MatchPlayer* SETPIECE_findSecondKicker(const MatchPlayer* taker);
Vector3 SETPIECE_strikePoint(const MatchPlayer* taker);

// The takers' kick clips. Placing: with the clip's contact (tag 27) and kick direction (tag 21,
// turned by `turn`; both negated for a mirrored taker) the facing sends the ball along the kick
// heading and the stand point puts the ball at the contact; without a clip he stands at the ball
// facing the kick, contact frame 0.
void SETPIECE_placeForClip(SetPlayTaker& taker, const Vector3& ball, float kickHeading, float turn);
// Before the kick: the stance keeps playing once he stands at his place.
void SETPIECE_keepStanding(MatchPlayer* player, const SetPlayTaker& taker);
// Plays the kick clip (the gap to the stand point spread over the contact frame).
void SETPIECE_playKickClip(MatchPlayer* player, const SetPlayTaker& taker);
// The clip has run to its end after the contact (at once without a clip).
bool SETPIECE_kickClipOver(const SetPlayTaker& taker);
// A set play's pass: the receiver's contact is planned where and when the ball arrives, and he
// waits for it in his standing trap.
void SETPIECE_receiverTraps(MatchPlayer* receiver, const Vector3& target, int ticks);

SetPlayRunner* SETPLAY_runnerOf(const MatchPlayer* player);
SetPlayWall* SETPLAY_wallOf(const MatchPlayer* player);
SetPlayTaker* SETPLAY_takerOf(const MatchPlayer* player);
// A player's place on the pitch: side x 11 + his place in the team's roster, -1 when he has none.
int PLAYER_pitchSlot(const MatchPlayer* player);

} // namespace AI
