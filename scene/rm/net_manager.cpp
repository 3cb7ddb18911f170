/*
 * Decides frame by frame whether the simulated net or the static models represent the goals. A
 * ball hit is converted into net space, kicked into the one shared net and starts an activity
 * timer; the per-frame update steps the net while that timer runs and then switches the static
 * models back on. In a replay the recorded hit is applied again and the net follows the replay
 * time instead of the tick. The shared state ties these together, so init must succeed before hits
 * or updates have an effect.
 */
#include "scene/rm/net_manager.h"

#include "match/event_bus.h"
#include "match/pitch.h"
#include "scene/rm/net_spring.h"
#include "scene/world/world_view.h"
#include "system/settings_database.h"

#include <algorithm>
#include <cstring>

namespace net_manager {
namespace {

constexpr float kActiveSeconds = 5.0f;
// Ten seconds at 60 ticks a second: the longest gap a replay bridges by stepping, and the age at
// which a recorded hit is too old to apply.
constexpr int kReplayJumpTicks = 600;

struct State {
    Springnet* net = nullptr;
    bool physicsDisabled = true;
    NetHitRecord lastHit{};
    float activityTime = 0.0f;
    int32_t lastUpdateTick = 0;
    float lastUpdateTime = 0.0f;
    int32_t lastReplayedHitTick = -1;
    bool verticesStale = false;
    bool failNextCreate = false;
};
State gNet;

// The rest shape: scaled once per process, then each scene load settles it further.
float gRest[NetMesh::kParticles * 3];
// Guards the scaling because gRest is overwritten with the settled shape at each init; scaling
// again would widen the net on every scene load.
bool gRestScaled = false;

void showStaticNets(int enable) {
    gWVWorld.net[0].bEnable = enable;
    gWVWorld.net[1].bEnable = enable;
}

} // namespace
} // namespace net_manager

using net_manager::gNet;
using net_manager::gRest;
using net_manager::gRestScaled;
using net_manager::kActiveSeconds;
using net_manager::kReplayJumpTicks;
using net_manager::showStaticNets;

// Starts by purging, so it can be called again without a purge in between. The particles are
// stretched about 7 percent over the grid, for example a side post from x = 192 to about 206.7,
// while depth is unchanged.
RMNetInitResult RMNET_initPhysics() {
    RMNET_purgePhysics();
    if (SettingsDatabase::Instance().GetInt("RMCONFIG_DATA/DISABLE_NET_PHYSICS") != 0) {
        showStaticNets(1);
        return RMNET_PHYSICS_DISABLED;
    }
    const NetMesh::Tables& mesh = NetMesh::Build();
    if (!gRestScaled) {
        for (int i = 0; i < NetMesh::kParticles; ++i) {
            gRest[3 * i] = mesh.rest[3 * i] * 1.0763178f;
            gRest[3 * i + 1] = mesh.rest[3 * i + 1] * 1.07f;
            gRest[3 * i + 2] = mesh.rest[3 * i + 2];
        }
        gRestScaled = true;
    }
    gNet.lastHit.tick = 0;
    gNet.activityTime = 0.0f;
    gNet.lastUpdateTick = 0;
    gNet.lastUpdateTime = 0.0f;
    gNet.lastReplayedHitTick = -1;
    if (!gNet.failNextCreate)
        gNet.net = SPRINGNET_create(gRest, mesh.inverseMass, NetMesh::kParticles, mesh.springs,
                                    NetMesh::kSprings, NetMesh::kStiffness, NetMesh::kRestScale, 2,
                                    NetMesh::kDamping, NetMesh::kDrag);
    gNet.failNextCreate = false;
    if (!gNet.net) {
        // Without a net there is nothing to step or draw: keep the static models and install no
        // handler that would step a missing net.
        showStaticNets(1);
        return RMNET_CREATE_FAILED;
    }
    gNet.physicsDisabled = false;
    MatchEventBus::Subscribe(69, 28, RMNET_onBallHitsNet);
    // Settles the net for 5 seconds in all, with shrinking steps. The activity time stays 0, so
    // the net counts as resting afterwards.
    for (float h : {2.0f, 1.0f, 1.0f, 0.5f, 0.25f, 0.25f})
        SPRINGNET_step(gNet.net, h);
    // The settled shape becomes both the pose a replay resets to and the starting pose of the next
    // init.
    std::memcpy(gRest, gNet.net->positions, sizeof(gRest));
    gNet.verticesStale = true;
    return RMNET_READY;
}

// Both ends map onto the same net, so a hit in one goal moves the net drawn in the other as well.
// The record is kept after conversion and clamping, so a replay applies exactly the impulse used
// live.
void RMNET_onBallHitsNet(int, const void* payload) {
    if (gNet.physicsDisabled || !gNet.net || !payload) return;
    float w[6];
    std::memcpy(w, payload, sizeof(w));
    const float D = AI::FIELD_get().halfLength - 4.8f;
    NetHitRecord hit{};
    // Inverts the placement used for drawing. At the positive end a ball 50 past the front plane
    // has w[5] = D + 50 and gets net z = -50; at the other end w[5] = -D - 50 gives -50 too, with
    // x and its velocity negated for the half turn.
    if (w[5] >= 0.0f) {
        hit = {w[3], w[4], D - w[5], w[0], w[1], -w[2], 0};
    } else {
        hit = {-w[3], w[4], w[5] + D, -w[0], w[1], w[2], 0};
    }
    hit.vx = std::clamp(hit.vx, -50.0f, 50.0f);
    hit.vy = std::clamp(hit.vy, -50.0f, 50.0f);
    hit.vz = std::clamp(hit.vz, -50.0f, 50.0f);
    hit.tick = gNet.lastUpdateTick; // the tick of the frame clock the net follows
    gNet.lastHit = hit;
    SPRINGNET_applyImpulse(gNet.net, hit.x, hit.y, hit.z, hit.vx, hit.vy, hit.vz);
    gNet.activityTime = kActiveSeconds;
    gNet.verticesStale = true;
    showStaticNets(0);
}

bool RMNET_update(const RMNetFrame& frame) {
    if (gNet.physicsDisabled || !gNet.net) {
        showStaticNets(1);
        return false;
    }
    if (!frame.replaying) {
        // Three elapsed ticks give a step of 0.05 s. The lower bound makes an unchanged tick still
        // count as one, and the upper bound keeps a long gap from becoming one huge step.
        const float h =
            std::clamp(float(frame.tick - gNet.lastUpdateTick) / 60.0f, 1.0f / 60.0f, 0.5f);
        gNet.lastUpdateTick = frame.tick;
        gNet.lastUpdateTime = 0.0f;
        if (gNet.activityTime > 0.0f) {
            SPRINGNET_step(gNet.net, h);
            gNet.activityTime -= h;
            gNet.verticesStale = true;
        }
    } else {
        showStaticNets(0);
        const int32_t t = int32_t(frame.replayTime);
        // Going backwards or jumping far ahead cannot be followed by stepping, so the net returns
        // to rest and waits for the recorded hit.
        if (gNet.lastUpdateTick > t || t - gNet.lastUpdateTick > kReplayJumpTicks) {
            SPRINGNET_reset(gNet.net, gRest);
            gNet.verticesStale = true;
            gNet.lastUpdateTick = 0;
            gNet.lastReplayedHitTick = -1; // a hit recorded at tick 0 is applied again
            gNet.activityTime = 0.0f;
        }
        const NetHitRecord* hit = frame.replayHit;
        // The hit must already have happened, be recent and not have been applied yet, or every
        // replay frame would kick the net again.
        if (hit && hit->tick <= t && t - hit->tick < kReplayJumpTicks &&
            hit->tick != gNet.lastReplayedHitTick) {
            SPRINGNET_applyImpulse(gNet.net, hit->x, hit->y, hit->z, hit->vx, hit->vy, hit->vz);
            gNet.lastUpdateTick = hit->tick;
            gNet.lastReplayedHitTick = hit->tick;
            gNet.lastUpdateTime = float(hit->tick);
            gNet.activityTime = kActiveSeconds;
        }
        if (gNet.activityTime > 0.0f) {
            // The replay time already holds the whole ticks: adding the whole-tick difference
            // again would run the replayed net at twice the speed of the live one.
            float h = (frame.replayTime - gNet.lastUpdateTime) / 60.0f;
            gNet.activityTime -= h;
            // Catches up in steps of at most one second. A hit at tick 1000 first seen at replay
            // time 1090 gives h = 1.5: one step of 1.0, then one of 0.5, leaving 3.5 s of
            // activity.
            while (h > 1.0f) {
                SPRINGNET_step(gNet.net, 1.0f);
                h -= 1.0f;
            }
            SPRINGNET_step(gNet.net, h);
            gNet.verticesStale = true;
        }
        gNet.lastUpdateTick = t;
        gNet.lastUpdateTime = frame.replayTime;
        return true;
    }
    // Both static models on means no hit is being shown, so the spring net stays undrawn.
    if (gWVWorld.net[0].bEnable == 1 && gWVWorld.net[1].bEnable == 1) return false;
    if (gNet.activityTime <= 0.0f) showStaticNets(1); // resting again: drawn once more
    return true;
}

// Also leaves physics marked as off, so that hits and updates arriving later return early. The
// last hit stays readable.
void RMNET_purgePhysics() {
    SPRINGNET_destroy(gNet.net);
    gNet.net = nullptr;
    gNet.physicsDisabled = true;
    gNet.activityTime = 0.0f;
}

void RMNET_getReplayState(NetHitRecord* record) {
    if (record) *record = gNet.lastHit;
}

Springnet* RMNET_getNet() {
    return gNet.net;
}
const float* RMNET_getRestShape() {
    return gRest;
}
float RMNET_getActivityTime() {
    return gNet.activityTime;
}
// Reading clears the flag, so a single caller can act on each change.
bool RMNET_takeVerticesStale() {
    const bool stale = gNet.verticesStale;
    gNet.verticesStale = false;
    return stale;
}
void RMNET_failNextCreateForTests() {
    gNet.failNextCreate = true;
}
