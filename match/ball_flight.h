// The ball's flight: a fixed per-tick recursion that only ever writes the predicted path. Each
// step moves the position by the velocity, resolves contacts (ground, goal frame, net, walls),
// then decays the velocity by fixed fractions and adds gravity; a rolling ball loses a fixed
// fraction per tick, spin curves the horizontal velocity, a fast-rolling ball hops on bumpy
// ground, and a physics override lets a special kick fly with other drag and gravity until its
// first contact.
#pragma once
#include <cstdint>

#include "match/ball_path.h"
// The closed-form flight constants live with the launch solvers that use them.
#include "match/ball_solvers.h"

namespace AI {

struct BallState;

// Appends min(n, free slots) steps to the path; returns the new write index.
int BALL_simulate(BallState* ball, BallPath* path, int n);
// Contact and event detection of one step (height band, ground, goal frame and net, lines and
// areas).
void BALL_stepEvents(BallState* ball, BallPath* path, BallPathEntry* entry);
void BALL_applyAirAndSpin(const BallState& ball, float* vx, float* vz, float* spin);
void BALL_applyRolling(const BallState& ball, float* vx, float* vz);
// Ground rebound of the vertical velocity; y becomes 0.
void BALL_bounceVertical(const BallState& ball, float* y, float* vy);
void BALL_bounceHorizontal(const BallState& ball, float* vx, float* vz, float* backspin);

// Bumpy-ground keys ("BUMPY_GROUND_MIN_XZ_VEL", "BUMPY_GROUND_MAX_VEL_UP"), bound at match set-up.
struct BallGroundTuning {
    float bumpyMinXZ;
    float bumpyMaxUp;
};
BallGroundTuning& BALL_groundTuning();
void BALL_loadGroundTuning();

// The physics override of special kicks.
void BALL_setPhysicsOverride(float airResistanceY, float airResistanceXZ, float gravity);
void BALL_restorePhysics();
void BALL_clearPhysicsOverride();
// A launch reconciles the override before it flies (restores or re-applies it).
void BALL_reconcilePhysicsOverride();
bool BALL_isPhysicsOverrideActive();
// An override was asked for (it may not be flying yet).
bool BALL_isPhysicsOverrideRequested();
void BALL_resetPhysicsOverride();

} // namespace AI
