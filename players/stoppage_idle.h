// Stoppage idle (state 26): while play is stopped each player runs a short script built when he
// enters the state (coast to a stop, walk somewhere, play a gesture clip chosen by flags, stroll
// and turn, follow a team-mate) and then rests, until the phase lets play resume.
#pragma once
#include <cstdint>

#include "platform/math_types.h"

namespace Animation {
class Sequence;
}

namespace AI {

struct MatchPlayer;

constexpr int IDLEQ_CAPACITY = 6;

enum IdleItemKind : int32_t {
    IDLE_REST = 0,
    IDLE_WALK = 1,
    IDLE_CLIP = 2,
    IDLE_STROLL = 3,
    IDLE_FOLLOW = 4,
};

struct IdleItem {
    int32_t kind;
    uint32_t clipMask;
    Vector3 destination;
    Vector3 lookPoint;
    uint8_t hasLookPoint;
    uint8_t armFlag;
    const Animation::Sequence* clip;
    MatchPlayer* followed;
    int32_t expiryTick;
    float desiredSpeed;
    int32_t stage;
    int32_t timeLimit;
};

struct IdleQueue {
    IdleItem items[IDLEQ_CAPACITY];
    int32_t count;
    int32_t current;
    int32_t step;
    int32_t scenario; // 0 none, 1 the stoppage-kind builder, 2 the fallback builder
};

int STATE_stoppageIdle(MatchPlayer* player);
void STATE_stoppageIdleExit(MatchPlayer* player);
IdleQueue* IDLEQ_of(const MatchPlayer* player);

// Queue builders (a full queue takes nothing more).
void IDLEQ_clear(IdleQueue* queue);
void IDLEQ_addWait(IdleQueue* queue, int steps);
void IDLEQ_addWalk(const Vector3& point, IdleQueue* queue, float desiredSpeed, bool armFlag,
                   int timeLimit);
void IDLEQ_addClip(IdleQueue* queue, const Vector3* lookPoint, uint32_t clipMask, int timeLimit);
void IDLEQ_addStroll(IdleQueue* queue, const Vector3* lookPoint, bool armFlag, int timeLimit);
void IDLEQ_addFollow(IdleQueue* queue, MatchPlayer* followed, int timeLimit);
bool IDLEQ_buildForStoppage(IdleQueue* queue, MatchPlayer* player);
bool IDLEQ_buildFallback(IdleQueue* queue, MatchPlayer* player);

// Item runners: true when the item is done.
bool IDLEQ_runRest(MatchPlayer* player, int step, IdleItem* item);
bool IDLEQ_runWalk(MatchPlayer* player, int step, IdleItem* item);
bool IDLEQ_runClip(MatchPlayer* player, int step, IdleItem* item);
bool IDLEQ_runStroll(MatchPlayer* player, int step, IdleItem* item);
bool IDLEQ_runFollow(MatchPlayer* player, int step, IdleItem* item);

// The stoppage clip for a flag mask (row 1, column 8 of the main bank), relaxing the mask group
// by group when nothing matches; null when none.
// The raised arm of a stoppage: up in the arm-up move group (not while he plays the ball, nor
// out of a move group), and back down to the phase group. The goalkeeper's arm comes down again by
// itself 20-39 steps later. Scheduled callbacks.
void PLAYER_startArmUp(MatchPlayer* player);
void GOALIE_startArmUp(MatchPlayer* player);
void PLAYER_lowerArm(MatchPlayer* player);

const Animation::Sequence* STOPPAGE_chooseClip(uint32_t mask, const MatchPlayer* player,
                                               const Vector3* lookPoint);

} // namespace AI
