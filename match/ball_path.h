// The ball's predicted path: a ring of 480 per-tick entries {position, event flags} written by the
// flight integrator from each launch on, walked by the ball one entry per tick, and read by every
// component that needs to know where the ball will be. Because the ball moves only along this
// ring, a prediction is exact until the next launch, contact or placement rewrites it.
#pragma once
#include <cstdint>

#include "platform/math_types.h"

namespace AI {

constexpr int BALLPATH_SIZE = 480;
constexpr int BALLPATH_LIST_SIZE = 20;

// Step flags of a ring entry (also the ball's step flags of the tick).
enum BallPathFlags : uint32_t {
    BPF_OUT = 0x10,    // wholly beyond a touch line or goal line
    BPF_GOAL = 0x20,   // with BPF_OUT: the goal (0x30 at the deciding step)
    BPF_BOUNCE = 0x40, // bounced on the ground (or first landing)
    BPF_PENALTY_AREA = 0x80,
    BPF_GOAL_AREA = 0x100,
    BPF_FALLING = 0x200,     // vertical velocity at or below 0 after the step
    BPF_HEIGHT_BAND = 0x400, // crossed height 120
    BPF_POST = 0x1000,
    BPF_CROSSBAR = 0x2000,
    BPF_OBSTACLE = 0x4000, // corner flag, pole behind a goal or the stadium
    BPF_INVISIBLE_WALL = 0x8000,
    BPF_NET_ROOF_IN = 0x10000, // net contact kinds 1..8 are 0x10000 << (kind - 1)
    BPF_NET_SIDE_OUT_A = 0x200000,
    BPF_NET_SIDE_OUT_B = 0x400000,
    BPF_NET_ROOF_OUT = 0x100000,
    BPF_NET_ANY = 0xff0000,
    BPF_IN_NET = 0x1000000,
    BPF_APEX = 0x2000000,
    BPF_ON_GROUND = 0x4000000,
    BPF_IN_GOAL = 0x8000000,
    BPF_HOP_START = 0x10000000,
    BPF_HOP = 0x20000000,
    BPF_STOPPED = 0x40000000,
    BPF_ON_LINE = 0x80000000u,
};

struct BallPathEntry {
    float x, y, z;
    uint32_t flags;
};

// Per-flight event steps (steps counted from 0 at the launch), -1 until they happen.
enum BallPathEvent : int {
    BPE_STADIUM = 0,
    BPE_STOP,
    BPE_FIRST_BOUNCE,
    BPE_OUT,
    BPE_GOAL,
    BPE_FRAME,
    BPE_PENALTY_AREA,
    BPE_GOAL_AREA,
    BPE_ROLL_START,
    BPE_COUNT
};

struct BallPath {
    BallPathEntry ring[BALLPATH_SIZE];
    int32_t readIndex;  // slot of the next entry the ball takes (1 tick ahead)
    int32_t writeIndex; // slot of the last simulated entry, -1 none
    int32_t freeSlots;  // 480 - ahead
    int32_t ahead;      // simulated entries not yet taken
    int32_t launchTick;
    int32_t step; // steps simulated since the launch
    int32_t firstEventStep;
    int32_t netCountdown;
    int32_t netMode; // 0 free, 1 leaving the net, 2 inside the net
    int32_t netContactKind;
    Vector3 startPosition;
    Vector3 launchVelocity;
    float launchSpin, launchBackspin;
    Vector3 netAnchor;
    Vector3 netEntryPoint;
    // Integrator state.
    Vector3 velocity;
    Vector3 position;
    Vector3 previousPosition;
    float absX, absZ, absPrevX, absPrevZ;
    float spin;
    float backspin;
    int32_t bounceCounter;
    int16_t events[BPE_COUNT];
    int16_t crossingCount, bounceCount, apexCount;
    int16_t crossings[BALLPATH_LIST_SIZE];
    int16_t bounces[BALLPATH_LIST_SIZE];
    int16_t apexes[BALLPATH_LIST_SIZE];
    int32_t atRest;
    // Flags of the previous simulated step (carried net contact).
    uint32_t previousStepFlags;
};

struct BallState;

// Empties the ring and forgets the flight's events and lists (a launch).
void BALLPATH_clear(BallPath* path);
// Grows with every clear: the entries of a path are known by it, the read index and how far the
// path is simulated.
uint32_t BALLPATH_generation();
// Everything the ball's predictions read, as bits: the ball (its place, motion, spin, flight,
// owner and holder, step flags), the step, and its path (generation, indices, how far it is
// simulated, events and bounces). Two equal keys predict the same; a question asked again with an
// equal key (taken after the first answer, when the path was simulated as far as it needed) can
// be answered as before. Every word is written, so keys compare whole with memcmp.
struct BallPathKey {
    static constexpr int kWords = 13 + 4 + 1 + 11 + BPE_COUNT + BALLPATH_LIST_SIZE;
    uint32_t w[kWords];
};
void BALLPATH_key(BallPathKey* key);
// The event step of a kind is set and lies within the simulated part (not yet passed).
bool BALLPATH_isEventAhead(const BallState& ball, int kind);
bool BALLPATH_isGoalPredicted();
bool BALLPATH_isOutPredicted();
// The entry of the first listed bounce; false when none is listed or simulated.
bool BALLPATH_getFirstBounce(BallPathEntry* out);
bool BALL_isFrameHitAhead();
// Whether the ball, left to its flight, stays on the pitch for that many ticks from now (it
// neither goes out nor into a goal).
bool BALLPATH_staysOnPitch(int ticks);
// Whether a touch just launched can stand as it is: play is stopped (a set piece's ball is not
// held to the lines), or the ball stays on the pitch for that many ticks. A touch that fails it is
// played shorter by the one who made it.
bool BALLPATH_touchKeepsInPlay(int ticks);

// Queries. Results: 2 when a position was given, 0 when none could be (the current position is
// written then).
int BALL_getPredictedPos(int k, bool maySimulate, Vector3* out);
int BALL_getPredictedPosAndFlags(int k, bool maySimulate, Vector3* out, uint32_t* flags);
int BALL_getPredictedVelocity(int k, bool maySimulate, Vector3* out);
int BALL_getPathSlot(const BallPath& path, int offset);
int BALL_slotTicksAhead(const BallPath& path, int slot);
// Position and flags of the entry of an event step and its offset from the read index. False
// when the step is -1 or already passed. A step beyond the simulated entries reads the last
// simulated entry. position and flags may be null.
bool BALL_getPathEvent(int step, Vector3* position, int* offset, uint32_t* flags);
// kind 0: descent tick (downward through height 120); kind 1: first-bounce tick; -1 otherwise.
int BALL_getEventTick(int kind);
// After BALL_getEventTick: the descent point (0) or the first-bounce point (1); null otherwise.
const Vector3* BALL_getEventPos(int kind);
int BALL_countBouncesBy(int k);
bool BALL_beginHeightScan(float height);
bool BALL_nextHeightCrossing(Vector3* position, int* ticksAhead, uint32_t* flags);

} // namespace AI
