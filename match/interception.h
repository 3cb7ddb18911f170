// The interception solver: when and where a running player can first reach the ball (or any
// target moving in a straight line). Reach times model a turn whose cost depends on the running
// speed, acceleration of 0.4 units per tick per tick towards the top speed, a reach distance the
// player need not run, and 8 ticks of reaction. Headings are in turns (0 along +z, as the ball's
// headings), distances in pitch units, times in ticks.
#pragma once

#include "platform/math_types.h"

namespace AI {

// The running state of a player, as his animation controller reports it.
struct InterceptRunner {
    Vector3 position;
    float travelHeading; // direction of travel
    float facing;
    float speed; // units per tick
};

constexpr float INTERCEPT_NONE = 3.4028235e38f;

float MOVE_timeToCover(float startSpeed, float distance, float topSpeed);
float MOVE_reachDistance(float speed, float distance);
// A turn reduced to [-0.5, 0.5).
float MOVE_reduceTurn(float turn);
float PLAYER_estimateReachTime(const InterceptRunner& runner, float distance, float heading,
                               float topSpeed);
float PLAYER_estimateReachTimeQuick(const InterceptRunner& runner, float distance, float heading,
                                    float topSpeed);
// The predicted ball at a tick (truncated; simulated as needed), with its ground distance and
// heading from a point. The result is that of the ball path query (2 given, 0 none).
int BALL_predictFromPlayer(const Vector3& from, float ticks, float* distance, float* heading,
                           Vector3* ballPosition);
// The earliest intercept of the ball; out pointers may be null.
void BALL_intercept(const InterceptRunner& runner, float topSpeed, float playableHeight,
                    Vector3* position, float* tick, float* time, bool quick);
void BALL_refineIntercept(const InterceptRunner& runner, float topSpeed, float playableHeight,
                          float* time, float* tick, Vector3* position);
// position + velocity x min(ticks, 45) in x and z (y kept), with distance and heading from a
// point.
void MOVE_extrapolate(const Vector3& position, const Vector3& velocity, const Vector3& from,
                      float ticks, float* distance, float* heading, Vector3* point);
void MOVE_interceptMoving(const InterceptRunner& runner, const Vector3& position,
                          const Vector3& velocity, float topSpeed, Vector3* point, float* tick);

} // namespace AI
