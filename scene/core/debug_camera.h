// A fixed debug camera that can replace the match camera for rendering (its pose from settings,
// or the overhead pose that captures the pitch shadow), and the view matrix built from three
// angles in degrees and an eye position.
#pragma once
#include "platform/math_types.h"

struct WVCamera;

struct DebugCamera {
    float pitch;   // degrees about x
    float heading; // degrees about y
    float roll;    // degrees about z
    float lens;    // degrees
    float nearPlane, farPlane;
    float position[3];
    float forward[3]; // unit look direction
};

void DEBUGCAM_init();
void DEBUGCAM_rebuild();
// Angles in radians with their sign reversed; the position as stored.
void DEBUGCAM_getPose(float* pitch, float* heading, float* roll, float* x, float* y, float* z);
// Each optional; lens in radians.
void DEBUGCAM_getLens(float* lens, float* nearPlane, float* farPlane);
const DebugCamera& DEBUGCAM_get();

// M = T(-eye) x Ry(heading) x Rx(pitch) x Rz(roll), angles in degrees.
void CAMERA_buildViewMatrix(Matrix44* out, float pitch, float heading, float roll, float eyeX,
                            float eyeY, float eyeZ);
// The view from the world record's camera: its angles (radians) turned into degrees and negated,
// since the view turns the world back by them, and its eye. Every view of the match camera (the
// match frame's own and the overlay layers' main view) is built here, so they cannot disagree.
void CAMERA_buildWorldViewMatrix(Matrix44* out, const WVCamera& camera);
