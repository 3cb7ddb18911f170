// The launch solvers: from an intention (reach a point in n ticks, through an apex height, along
// the ground, after one bounce, at a given speed) to a launch velocity. They invert the flight's
// per-tick recursion in closed form: each tick the position moves by the velocity, then the
// vertical velocity becomes q vy + g (q = 1 - vertical drag k, g negative), and a rolling ball
// keeps R of its speed. Apex and crossing times need the Lambert W function, read from a sampled
// table; the horizontal part comes from the ball tables (match/ball_tables.h). No solver
// simulates the flight.
//
// Positions are the ball's (x, z of the centre, y of the underside); velocities in units per
// tick; headings in turns, 0 along +z.
#pragma once
#include "platform/math_types.h"

namespace AI {

// Closed-form constants of the flight recursion, recomputed whenever the vertical drag k, the
// gravity g (negative) or the rolling loss 1 - R change (tuning load, physics override).
struct BallFlightConstants {
    float q, lnQ, terminalSpeed, invK, gOverK2, invG, kOverG, invLnQ, k, lambertScaleA,
        lambertScaleB, lambertScaleC, lnR, invOneMinusR, invLnR, g, oneMinusR;
};
void BALL_computeFlightConstants(float k, float g, float oneMinusR);
const BallFlightConstants& BALL_flightConstants();

// Results of the solvers that give a velocity. A refused solve leaves a zero velocity and is
// never to be launched as it stands.
enum BallSolveResult : int {
    BALLSOLVE_OK = 0,
    BALLSOLVE_LIMITED = 1,       // a speed limit was applied (vy clamped, or the speed capped)
    BALLSOLVE_SPEED_DIFFERS = 2, // solveAtSpeed: the table's speed is more than 0.5 off
    BALLSOLVE_REFUSED = 4,       // no flight: ticks outside 0..479, or no Lambert W value
};

// Lambert W from the sampled table (x <= 0, about -1/e .. -0.18): the lower branch, or both.
bool BALL_lambertW(float x, float* wm1);
bool BALL_lambertW2(float x, float* w0, float* wm1);

// Reach `to` after `ticks` in the air (lob table for 15 ticks and more over 480 units and more;
// else a ground pass from the ball's position). BALLSOLVE_REFUSED when the lob table has no row
// for the ticks.
int BALL_solveLaunchVelocity(const Vector3& from, const Vector3& to, int ticks, float spin,
                             Vector3* velocity);
// Rolling pass; true when the needed speed exceeded the limit (the speed is then 35).
bool BALL_solveGroundPass(const Vector3& from, const Vector3& to, float ticks, float limit,
                          Vector3* velocity);
float BALL_rollingSpeedFor(float distance, float ticks);
// In the air for exactly `ticks` (0..479) with the given side spin.
int BALL_solveForTicks(const Vector3& from, const Vector3& to, float spin, int ticks,
                       Vector3* velocity);
// Speed of the spinless BALL_solveForTicks from the ball's position (0 when refused).
float BALL_launchSpeedFor(const Vector3& target, int ticks);
int BALL_solveAtSpeed(const Vector3& from, const Vector3& to, float spin, float planarSpeed,
                      float limitVy, Vector3* velocity);
// Through an apex height, meeting the target falling (or rising when asked).
int BALL_solveLob(const Vector3& from, const Vector3& to, float spin, float apex, bool rising,
                  float limitSpeed, float limitVy, Vector3* velocity);
// Ticks until a lob with that apex, launched at fromY, falls through targetY (-1 when it has no
// crossing).
int BALL_solveFlightTime(const Vector3& from, float targetY, float apex);
float BALL_solveLaunchVy(float fromY, float toY, float ticks);
float BALL_vyForApexTicks(float n);
// -1 when the Lambert W value cannot be taken.
float BALL_apexTicks(float fromY, float apexY);
float BALL_apexHeightFor(float fromY, float toY, float ticks);
// The two (fractional) ticks at which a launch with vy passes height toY.
bool BALL_crossingTicks(float fromY, float toY, float vy, float* later, float* earlier);
// Reach the target height at the tick after one bounce; arms the ball's re-aim record for the
// coming flight. False when no launch was found.
bool BALL_solveBounceToHeight(const Vector3& from, const Vector3& target, int ticks,
                              Vector3* velocity);
// The re-aim after the bounce of an armed flight: the velocity from `position` that reaches the
// record's target at its step (false: refused, velocity untouched).
bool BALL_reAimAfterBounce(const Vector3& position, int stepsLeft, Vector3* velocity);

} // namespace AI
