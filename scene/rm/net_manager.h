// The goal-net render manager's simulation side: one spring net serves both goals; a ball hit
// starts it for five seconds of simulated time, after which the scene's static net models take
// over again. Replays re-apply the recorded hit from the replay frame's goal-net state.
#pragma once
#include <cstdint>

struct Springnet;

// Net-hit record: the goal-net state of every replay frame (seven 32-bit words).
struct NetHitRecord {
    float x, y, z;    // net space
    float vx, vy, vz; // net space, each within -50..50
    int32_t tick;
};
static_assert(sizeof(NetHitRecord) == 28, "seven words");

// What a frame of the net needs to know of the clocks: the tick (60 a second) in live play; the
// replay time and the replay view's goal-net state during playback.
struct RMNetFrame {
    int32_t tick = 0;
    bool replaying = false;
    float replayTime = 0.0f;
    const NetHitRecord* replayHit = nullptr;
};

enum RMNetInitResult { RMNET_READY = 0, RMNET_PHYSICS_DISABLED = 1, RMNET_CREATE_FAILED = 2 };

// Reads "RMCONFIG_DATA/DISABLE_NET_PHYSICS", creates and settles the net and subscribes the hit
// handler to event 69. A net that cannot be created leaves physics off (the static models stay),
// never a null net stepped later.
RMNetInitResult RMNET_initPhysics();
// One frame: steps the net by the elapsed ticks and sets both nets' bEnable in the world record.
// True when the spring net is to be drawn this frame.
bool RMNET_update(const RMNetFrame& frame);
void RMNET_purgePhysics();
// Handler of event 69 (velocity x, y, z, position x, y, z, part of the goal).
void RMNET_onBallHitsNet(int id, const void* payload);
void RMNET_getReplayState(NetHitRecord* record);

// Inspection: the net (null when off), the settled rest shape (149 x 3 floats), the activity time
// left, whether the drawn vertices need rewriting (cleared by the caller that rewrote them).
Springnet* RMNET_getNet();
const float* RMNET_getRestShape();
float RMNET_getActivityTime();
bool RMNET_takeVerticesStale();
// Test hook: the next creation fails as when memory cannot be had.
void RMNET_failNextCreateForTests();
