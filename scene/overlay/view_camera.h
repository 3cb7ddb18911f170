// The cameras the views of the multi-view pass are drawn from: each brings itself to the frame
// (Apply) and then gives its planes, field of view, view matrix and culling flags.
#pragma once
#include "platform/math_types.h"

// Bit 0: the view does not draw the "MRend7" pass; bit 1: reduced stadium culling.
enum : int { kOverlayNoMRend7 = 1, kOverlayReducedCulling = 2 };

class OverlayViewCamera {
  public:
    virtual ~OverlayViewCamera() = default;
    virtual void Apply(float seconds) = 0;
    virtual float GetNear() const { return nearPlane_; }
    virtual float GetFar() const { return farPlane_; }
    virtual float GetFov() const { return fov_; } // degrees
    virtual void GetViewMatrix(Matrix44* out) const { *out = view_; }
    virtual int GetFlags() const { return 0; }

  protected:
    float fov_ = 50.0f, nearPlane_ = 200.0f, farPlane_ = 6406.0f;
    Matrix44 view_ = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
};

// The view matrix looking from eye to target with the given up vector.
Matrix44 OVERLAY_lookAt(const Vector3& eye, const Vector3& target, const Vector3& up);
