// The launch: every change of the ball's motion that does not come from the flight itself starts
// a new flight here, rewrites the predicted path and pre-simulates it.
#include <cmath>

#include "match/ball.h"
#include "match/ball_flight.h"
#include "match/ball_goal.h"
#include "match/match_state.h"
#include "platform/maths.h"
#include "system/game_maths.h"
#include "system/game_random.h"
#include "system/settings_database.h"

namespace ball_launch_detail {

// The shown rotation a launch starts with.
void launchRotation(AI::BallState& b, const Vector3& v, float spin, float backspin, float facing) {
    const bool ground = v.y <= 0.0f && b.position.y <= 16.0f;
    // The tiny offset keeps len above zero for a purely vertical kick in the air, whose axis then
    // becomes (0, 0, -1) instead of the fallback.
    const float ax = ground ? v.x : v.x + 1e-7f;
    Vector3 axis{1.0f, 0.0f, 0.0f};
    const float len = std::sqrt(ax * ax + v.z * v.z);
    // Horizontal and square to the travel: a ball moving along +z turns about +x.
    if (len > 0.0f) axis = {v.z / len, 0.0f, -ax / len};
    if (ground) {
        QUAT_fromAxisAngle(&axis, 0.0f, &b.rotationPerTick);
        return;
    }
    float roll = spin * -4.3690667f;
    // Without side spin the tilt comes from the angle between travel and facing, in whole turns: a
    // difference of 0.75 wraps to -0.25 and gives a roll of 0.01.
    if (roll == 0.0f && facing != AI::BALL_NO_FACING) {
        float diff = MATH_atan2(v.x, v.z) - facing;
        if (diff > 0.5f) diff -= 1.0f;
        roll = -0.04f * diff;
    }
    if (roll != 0.0f) {
        // The tilt is held within a quarter turn: spin 0.05 gives about -0.218, while 0.06 would
        // give -0.262 and becomes -0.25.
        if (roll < -0.25f) roll = -0.25f;
        if (roll > 0.25f) roll = 0.25f;
        // Turn the axis about the travel direction.
        Vector3 travel = {ax, 0.0f, v.z};
        if (len > 0.0f) travel = {ax / len, 0.0f, v.z / len};
        Quaternion q;
        QUAT_fromAxisAngle(&travel, roll, &q);
        Matrix33 m;
        QUAT_toMatrix33(&q, &m);
        const Vector3 a = axis;
        axis = {a.x * m.m[0][0] + a.y * m.m[1][0] + a.z * m.m[2][0],
                a.x * m.m[0][1] + a.y * m.m[1][1] + a.z * m.m[2][1],
                a.x * m.m[0][2] + a.y * m.m[1][2] + a.z * m.m[2][2]};
    }
    float back = 0.16f * backspin;
    back = back < 0.0f ? 0.0f : (back > 0.7f ? 0.7f : back);
    // Side spin counts by size only: spin 0.05 with backspin 1 gives 0.1 + 0.16 = 0.26.
    float rate = 2.0f * std::fabs(spin) + back;
    rate = rate < 0.0f ? 0.0f : (rate > 0.4f ? 0.4f : rate);
    // Added after the clamp, so the final rate can pass 0.4.
    rate += SettingsDatabase::Instance().GetFloat("BALL_ROTATION_BACKSPIN_ADDITION_ON_MIN_KICK");
    QUAT_fromAxisAngle(&axis, rate, &b.rotationPerTick);
}

} // namespace ball_launch_detail

namespace AI {

void BALL_kick(BallPath* path, const Vector3& velocity, float spin, float backspin, int preSimulate,
               float facing) {
    BallState& b = BALL_get();
    // 1. A special kick's physics holds only while it is requested.
    BALL_reconcilePhysicsOverride();
    // 2. A new flight.
    b.flightSerial++;
    b.flightKicker = nullptr;
    b.flightRandom = static_cast<int32_t>(GAMERAND_next());
    // 3.
    b.ticksSinceLaunch = 0;
    b.apexHeight = -1.0f;
    b.bounceCount = 0;
    b.flags &= ~BALLF_OWN_GOAL;
    // BALL_getEventTick takes -1 as "not found yet" and simulates on; a tick left from the last
    // flight would be returned as this one's.
    b.firstBounceTick = -1;
    b.descentTick = -1;
    // 6 (before 4, which fills the cleared path).
    BALLPATH_clear(path);
    // 4.
    path->startPosition = b.position;
    path->position = b.position;
    path->previousPosition = b.position;
    b.velocity = velocity;
    path->launchVelocity = velocity;
    path->velocity = velocity;
    b.planarSpeed = std::sqrt(velocity.x * velocity.x + velocity.z * velocity.z);
    // 5.
    ball_launch_detail::launchRotation(b, velocity, spin, backspin, facing);
    // 6.
    b.spin = spin;
    b.backspin = backspin;
    path->spin = spin;
    path->backspin = backspin;
    path->launchSpin = spin;
    path->launchBackspin = backspin;
    path->launchTick = MATCH_state().tick;
    // 7.
    if (velocity.x == 0.0f && velocity.y == 0.0f && velocity.z == 0.0f && b.position.y <= 0.0f) {
        path->atRest = 1;
        return;
    }
    // BALLPATH_clear leaves atRest alone, so both branches write it; a stale 1 would make the path
    // queries treat a flying ball as lying still.
    path->atRest = 0;
    int n = preSimulate < 0 ? 25 : preSimulate;
    // The path was just cleared, so the whole ring is free and its size is the limit.
    if (n > BALLPATH_SIZE) n = BALLPATH_SIZE;
    BALL_simulate(&b, path, n);
}

} // namespace AI
