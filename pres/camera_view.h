// The camera view as the rest of the program reads it: eye, target, lens and planes, with the
// heading and pitch derived from them, and the projection test the camera's own measures use.
#pragma once

struct CameraView {
    float eye[3];    // camera position (y is height)
    float target[3]; // point looked at
    float lens;      // full field-of-view angle across the picture, radians
    float roll;      // radians
    float nearPlane;
    float farPlane;
    float heading; // ground direction from the target to the eye, atan2(dx, dz)
    float pitch;   // negative when the eye is above the target

    // The view a fresh camera starts from: eye (0, 100, 100) looking at the origin.
    static CameraView Fresh();
    // Heading and pitch from eye and target; straight above or below gives heading 0 and pitch
    // 3pi/2 (above) or pi/2.
    void ComputeAngles();
    // Puts the target d ahead of the eye along heading and pitch.
    void AimAt(float d);
    // Keeps a played-back view drawable: lens, near and far above their floors.
    void ClampPlanes();
};
static_assert(sizeof(CameraView) == 48, "the camera view is twelve floats");

// Where a point falls in the picture of a view with the given width-to-height ratio: x and y in
// -1..1 across the visible picture (left to right, bottom to top). False when the point lies
// behind the eye or the view has no direction.
bool CAMERA_projectPoint(const CameraView& view, const float point[3], float aspect, float* x,
                         float* y);

// The current camera view's heading angle in radians (0 without a camera).
float CAMERA_getViewHeading();
