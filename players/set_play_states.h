// The player states of a set play: the direct free-kick taker (41), the second kicker (42), the
// worked-play taker (43), the defensive wall (44) and the set-play runner (45), with the timing
// of the runners' final runs and the choice of the runner who goes for the set play's ball.
#pragma once
#include <cstdint>

namespace Animation {
class Sequence;
struct SequenceTag;
} // namespace Animation

namespace AI {

struct MatchPlayer;

// The first ball-contact marker (tag 28) of a sequence; false (and null) when it has none.
bool ANIM_findBallContactMarker(const Animation::Sequence* sequence,
                                const Animation::SequenceTag** out);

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

// The runners.
void SETPLAY_timeRuns(int ticksToContact, const float aimPoint[3]);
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
    int32_t contactFrame;
    int32_t subTicks;
    // The second kicker: his touch sequence's marker offset, the delay he was started with.
    int32_t markerOffset;
    int32_t delay;
    uint8_t hasMarker;
};

SetPlayRunner* SETPLAY_runnerOf(const MatchPlayer* player);
SetPlayWall* SETPLAY_wallOf(const MatchPlayer* player);
SetPlayTaker* SETPLAY_takerOf(const MatchPlayer* player);
// A player's place on the pitch: side x 11 + his place in the team's roster, -1 when he has none.
int PLAYER_pitchSlot(const MatchPlayer* player);

} // namespace AI
