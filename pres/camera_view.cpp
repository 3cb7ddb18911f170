/*
 * Converts between the two descriptions of a view and projects points into its picture.
 * ComputeAngles derives heading and pitch from eye and target, while AimAt goes the other way and
 * moves the target, so whoever changes one pair must call the matching function. The projection
 * takes its direction from eye and target and does not read pitch.
 */
#include "pres/camera_view.h"

#include "pres/camera_control.h"

#include <cmath>

CameraView CameraView::Fresh() {
    CameraView v{};
    v.eye[1] = 100.0f;
    v.eye[2] = 100.0f;
    v.lens = 0.3926991f;
    v.nearPlane = 15.0f;
    v.farPlane = 15000.0f;
    v.ComputeAngles();
    return v;
}

void CameraView::ComputeAngles() {
    const float dx = eye[0] - target[0], dy = eye[1] - target[1], dz = eye[2] - target[2];
    if (dx != 0.0f || dz != 0.0f) {
        heading = std::atan2(dx, dz);
        pitch = std::atan2(-dy, std::sqrt(dx * dx + dz * dz));
    } else {
        heading = 0.0f;
        pitch = dy > 0.0f ? 4.712389f : 1.5707964f;
    }
}

// Needs heading and pitch set beforehand. With eye (0, 100, 100), heading 0, pitch -pi/4 and d
// 141.42 the target lands on the origin.
void CameraView::AimAt(float d) {
    target[1] = eye[1] + d * std::sin(pitch);
    const float c = d * std::cos(pitch);
    target[0] = eye[0] - c * std::sin(heading);
    target[2] = eye[2] - c * std::cos(heading);
}

void CameraView::ClampPlanes() {
    if (lens < 1e-7f) lens = 1e-7f;
    if (nearPlane < 5.0f) nearPlane = 5.0f;
    // Near has already been raised, so far ends at 5 or more: near 2 and far 3 both become 5.
    if (farPlane < nearPlane) farPlane = nearPlane;
}

bool CAMERA_projectPoint(const CameraView& view, const float point[3], float aspect, float* x,
                         float* y) {
    // Camera axes: forward from eye to target, right across it on the ground, up completing
    // them; roll turns right and up about forward.
    float f[3] = {view.target[0] - view.eye[0], view.target[1] - view.eye[1],
                  view.target[2] - view.eye[2]};
    const float fl = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    // Written as negated tests so that NaN fails too.
    if (!(fl > 0.0f) || !(view.lens > 0.0f) || !(aspect > 0.0f)) return false;
    for (float& c : f)
        c /= fl;
    // right = forward x world up (0, 1, 0), normalised; straight down has no ground direction,
    // so the heading gives it.
    float r[3] = {-f[2], 0.0f, f[0]};
    float rl = std::sqrt(r[0] * r[0] + r[2] * r[2]);
    if (rl < 1e-6f) {
        r[0] = -std::cos(view.heading);
        r[2] = std::sin(view.heading);
        rl = 1.0f;
    }
    r[0] /= rl;
    r[2] /= rl;
    float u[3] = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2], r[0] * f[1] - r[1] * f[0]};
    const float cr = std::cos(view.roll), sr = std::sin(view.roll);
    float rr[3], uu[3];
    for (int i = 0; i < 3; ++i) {
        rr[i] = r[i] * cr + u[i] * sr;
        uu[i] = u[i] * cr - r[i] * sr;
    }
    const float d[3] = {point[0] - view.eye[0], point[1] - view.eye[1], point[2] - view.eye[2]};
    const float depth = d[0] * f[0] + d[1] * f[1] + d[2] * f[2];
    if (!(depth > 0.0f)) return false;
    // The lens spans the picture's width, as the renderer's projection takes it.
    const float halfWidth = std::tan(view.lens * 0.5f) * depth;
    // A lens between pi and 2 pi gives a negative tangent and is refused here.
    if (!(halfWidth > 0.0f)) return false;
    const float halfHeight = halfWidth / aspect;
    const float px = d[0] * rr[0] + d[1] * rr[1] + d[2] * rr[2];
    const float py = d[0] * uu[0] + d[1] * uu[1] + d[2] * uu[2];
    // Not clamped: true only means in front of the eye, and values beyond 1 lie outside the
    // picture. With lens pi/2 and depth 10 the half width is 10, so a point 5 to the right gives
    // 0.5.
    if (x) *x = px / halfWidth;
    if (y) *y = py / halfHeight;
    return true;
}

float CAMERA_getViewHeading() {
    const CameraView* view = CAMERA_getView();
    return view ? view->heading : 0.0f;
}
