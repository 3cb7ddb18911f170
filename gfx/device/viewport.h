// Viewports of a render target: a rectangle with its projection, view, clear colour and depth,
// the culling data derived from them, and the shared matrix slots that render methods read.
// Matrices are row-major and multiply row vectors; view space looks down -z.
#pragma once
#include "platform/math_types.h"
#include "port/gpu/gpu_types.h"

#include <cstdint>

namespace QVGL {

class RenderTarget;

struct SidePlane {
    float tangent, cosine;
};

class ViewPort {
  public:
    explicit ViewPort(RenderTarget* owner);

    void SetViewport(float x, float y, float width, float height, float minZ, float maxZ);
    void GetViewport(float* x, float* y, float* width, float* height, float* minZ,
                     float* maxZ) const;
    void SetPerspective(float fieldOfView, float aspect, float nearZ, float farZ);
    void SetOrthoProjection(float nearZ, float farZ);
    void GetProjection(float* fieldOfView, float* aspect, float* nearZ, float* farZ) const;
    float GetNear() const { return data_->near_; }
    float GetFar() const { return data_->far_; }
    float GetFieldOfView() const { return data_->fov_; }
    float GetAspect() const { return data_->aspect_; }
    void SetViewMatrix(const Matrix44& view);
    const Matrix44* GetViewMatrix() const { return &view_; }
    const Matrix44& GetProjectionMatrix() const { return projection_; }
    const Matrix44& GetViewProjectionMatrix() const { return viewProjection_; }
    void SetClearColour(uint32_t argb) { clearColour_ = argb; }
    uint32_t GetClearColour() const { return clearColour_; }
    void SetClearDepth(float depth) { clearDepth_ = depth; }

    void Begin();
    void End();
    void Clear(uint32_t flags);
    bool TestSphere(const Vector3& centre, float radius) const;

    bool IsActive() const { return active_ != 0; }
    bool IsOrthographic() const { return orthographic_ != 0; }
    const port::gpu::Viewport& DeviceViewport() const { return device_; }
    float ScaleX() const { return scaleX_; }
    float ScaleY() const { return scaleY_; }
    float OffsetX() const { return offsetX_; }
    float OffsetY() const { return offsetY_; }
    // Left, right, top, bottom.
    const float* EdgeRatios() const { return edges_; }
    const SidePlane* SidePlanes() const { return sides_; }
    RenderTarget* Owner() const { return owner_; }
    uint32_t sphereCulling = 0;
    ViewPort* next = nullptr;

    // Shared matrix slots, registered in the symbol pool by name. They lie in the pointer cage,
    // so that loaded objects can hold their addresses in 32-bit words.
    static Matrix44 &gpProjectionMatrix, &gpViewMatrix, &gpModelMatrix, &gpModelViewMatrix,
        &gpViewProjectionMatrix, &gpModelViewProjectionMatrix;
    static void RegisterMatrixSymbols();
    static void RemoveMatrixSymbols();

  private:
    void endInternal();
    ViewPort* data_ = this;
    ViewPort* restore_ = nullptr;
    port::gpu::Viewport device_{};
    RenderTarget* owner_;
    uint32_t orthographic_ = 0;
    uint32_t clearColour_ = 0;
    Matrix44 projection_, view_, viewProjection_;
    float fov_ = 0.0f, aspect_ = 1.0f, near_ = 1.0f, far_ = 1000.0f;
    float scaleX_ = 1.0f, scaleY_ = 1.0f;
    float offsetX_ = 0.0f, offsetY_ = 0.0f, offsetX2_ = 0.0f, offsetY2_ = 0.0f;
    SidePlane sides_[4] = {};
    float edges_[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float clearDepth_ = 1.0f;
    uint8_t active_ = 0;
};

// Render-method constant blocks (four floats each unless said otherwise), in the pointer cage
// like the matrix slots.
namespace RenderMethodConstants {
extern float (&gReflectionConstants)[4];
extern float (&gSkinningConstants)[4];
extern float (&gZeroOneTwoThree)[4];
extern float (&gShadowColour)[4];
extern float (&gShadowProjectionMatrix)[16];
extern float (&gEnvMapConstants)[4];
extern float (&gScreenInfo)[4];
extern float (&gFogParameters)[4];
void Register();
void Remove();
} // namespace RenderMethodConstants

// Matrix helpers on row-major matrices.
void MatrixSetIdentity(Matrix44* m);
void MatrixSetScale(Matrix44* m, float x, float y, float z, float w);
void MatrixSetTranslation(Matrix44* m, float x, float y, float z);
void MatrixScale(Matrix44* m, float x, float y, float z, float w);
void MatrixTranslate(Matrix44* m, float x, float y, float z);
void MatrixPostMultiply(Matrix44* m, const Matrix44* n);
void MatrixPreMultiply(Matrix44* m, const Matrix44* n);
float MatrixDeterminant(const Matrix44* m);
float MatrixInverse(const Matrix44* source, Matrix44* destination);
float MatrixInvert(Matrix44* m);
void MatrixTransformPoints(const Matrix44* m, uint32_t count, const Vector3* points, Vector4* out);
// The projection builders of the original interface's helper library (right-handed).
void MatrixPerspectiveFovRH(Matrix44* out, float fovY, float aspect, float zn, float zf);
void MatrixOrthoOffCenterRH(Matrix44* out, float l, float r, float b, float t, float zn, float zf);

// Second-order irradiance: entry 0 constant, 1-6 xx yy zz xy xz yz, 7-9 x y z; per entry the
// red, green, blue and alpha channels.
struct LightArray {
    float entries[10][4];
    void Clear();
    void ClearTwin();
    void Scale(float intensity, uint32_t argb);
    void Rotate(const Matrix44& rotation);
};

struct ViewFrustum {
    SidePlane sides[4];
    float edges[4];
    float planes[6][4];
    // From the current target's current viewport.
    void Build();
    bool TestBox(const Vector3& minimum, const Vector3& maximum) const;
};

} // namespace QVGL
