/*
 * Keeps one global camera pose in degrees and derives a look direction from it. At init the
 * built-in pose can be replaced by one from the settings, and that in turn by the shadow capture
 * pose. Setting a pose does not touch the direction, which follows only when DEBUGCAM_rebuild
 * runs. The pose getter hands out negated radians, the form that CAMERA_buildWorldViewMatrix turns
 * back into degrees for the view matrix.
 */
#include "scene/core/debug_camera.h"

#include "scene/world/world_view.h"
#include "system/settings_database.h"

#include <cmath>
#include <cstring>

namespace debug_camera_detail {
constexpr float kDebugCameraPi = 3.14159265358979f;
DebugCamera gCamera{};

float radians(float degrees) {
    return degrees * kDebugCameraPi / 180.0f;
}

void setPose(float pitch, float heading, float lens, float x, float y, float z) {
    gCamera.pitch = pitch;
    gCamera.heading = heading;
    gCamera.lens = lens;
    gCamera.position[0] = x;
    gCamera.position[1] = y;
    gCamera.position[2] = z;
}
} // namespace debug_camera_detail

using namespace debug_camera_detail;

void DEBUGCAM_init() {
    // This also zeroes roll, which setPose never writes.
    std::memset(&gCamera, 0, sizeof gCamera);
    gCamera.nearPlane = 20.0f;
    gCamera.farPlane = 17500.0f;
    setPose(15.56f, -165.9f, 60.0f, 0.75f, 2.01f, 0.16f);
    SettingsDatabase& db = SettingsDatabase::Instance();
    // Without a settings database the built-in pose stays and USE_DEBUG_CAMERA is not written.
    if (!db.IsInitialised()) return;
    if (db.GetIntDefault("CAMERA/OVERRIDE", 0) == 1) {
        const auto f = [&db](const char* key) { return db.GetFloat(key); };
        setPose(f("CAMERA/PITCH"), f("CAMERA/HEADING"), f("CAMERA/LENSANGLE"), f("CAMERA/X"),
                f("CAMERA/Y"), f("CAMERA/Z"));
        DEBUGCAM_rebuild();
        db.SetInt("USE_DEBUG_CAMERA", 1);
    }
    // The overhead pose that captures the pitch shadow wins over a pose from the settings.
    if (db.GetIntDefault("PITCH_SHADOW_CAPTURE", 0) != 0) {
        setPose(90.0f, -90.0f, 90.0f, 0.0f, 3400.0f, 0.0f);
        DEBUGCAM_rebuild();
        db.SetInt("USE_DEBUG_CAMERA", 1);
    }
}

void DEBUGCAM_rebuild() {
    // Pitch 0 with heading 180 gives p = -90 and h = 0 degrees, so forward is (0, 0, 1); pitch 90
    // gives p = 0 and forward (0, -1, 0), straight down.
    const float p = radians(gCamera.pitch - 90.0f), h = radians(180.0f - gCamera.heading);
    gCamera.forward[0] = -(std::sin(h) * std::sin(p));
    gCamera.forward[1] = -std::cos(p);
    gCamera.forward[2] = -(std::cos(h) * std::sin(p));
}

void DEBUGCAM_getPose(float* pitch, float* heading, float* roll, float* x, float* y, float* z) {
    if (pitch) *pitch = -radians(gCamera.pitch);
    if (heading) *heading = -radians(gCamera.heading);
    if (roll) *roll = -radians(gCamera.roll);
    if (x) *x = gCamera.position[0];
    if (y) *y = gCamera.position[1];
    if (z) *z = gCamera.position[2];
}

void DEBUGCAM_getLens(float* lens, float* nearPlane, float* farPlane) {
    if (lens) *lens = radians(gCamera.lens);
    if (nearPlane) *nearPlane = gCamera.nearPlane;
    if (farPlane) *farPlane = gCamera.farPlane;
}

const DebugCamera& DEBUGCAM_get() {
    return gCamera;
}

void CAMERA_buildViewMatrix(Matrix44* out, float pitch, float heading, float roll, float eyeX,
                            float eyeY, float eyeZ) {
    if (!out) return;
    Matrix44 m = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    // Each call puts its factor to the left of those already there, so the translation, called
    // last, becomes the leftmost one. Swapping calls changes the view.
    m.Rotate(roll, 0.0f, 0.0f, 1.0f);
    m.Rotate(pitch, 1.0f, 0.0f, 0.0f);
    m.Rotate(heading, 0.0f, 1.0f, 0.0f);
    m.Translate(-eyeX, -eyeY, -eyeZ);
    *out = m;
}

void CAMERA_buildWorldViewMatrix(Matrix44* out, const WVCamera& camera) {
    // An angle of 0.5 radians reaches the view as about -28.65 degrees.
    const float degrees = 180.0f / kDebugCameraPi;
    CAMERA_buildViewMatrix(out, -camera.pitch * degrees, -camera.heading * degrees,
                           -camera.roll * degrees, camera.x, camera.y, camera.z);
}
