/*
 * Turns a requested viewport rectangle into a device viewport and a matching projection, and tests
 * spheres and boxes against the resulting view. SetViewport clips the rectangle and stores scale,
 * offset and edge terms, which SetPerspective folds into the projection, so the two have to be
 * called in that order. Begin makes a viewport current on its render target, starts the scene and
 * copies its matrices into shared slots; the culling tests read the view matrix from there.
 * Viewports nest by suspending the one beneath. The matrix helpers use row vectors, with the
 * translation in row 3.
 */
#include "gfx/device/viewport.h"

#include "gfx/core/cage.h"
#include "gfx/device/device_layer.h"
#include "gfx/device/display.h"
#include "gfx/device/symbol_pool.h"
#include "platform/maths.h"
#include "port/gpu/gpu_device.h"

#include <cmath>
#include <cstring>

namespace viewport_detail {

constexpr float kPi = 3.14159265358979323846f;
// True while Begin is running. End checks it, so that ending the displaced viewport does not start
// the one that viewport had suspended.
bool gBeginning = false;

// The defaults suit a wholly visible rectangle. edges runs left, right, top, bottom and gives the
// distance from the requested centre to the visible edge as a share of the half size: 1 is
// unclipped, 0 means the cut goes through the centre.
struct EdgeTerms {
    float scaleX = 1.0f, scaleY = 1.0f, offsetX = 0.0f, offsetY = 0.0f;
    float edges[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    port::gpu::Viewport device{};
};

// The visible part of a requested rectangle on a W x H target, and the terms that make the
// projection show exactly its share of the whole image.
EdgeTerms clip(float x, float y, float w, float h, float W, float H) {
    EdgeTerms t;
    const float left = std::fmax(std::fmax(x, 0.0f), 0.0f);
    const float top = std::fmax(std::fmax(y, 0.0f), 0.0f);
    const float right = std::fmax(std::fmin(x + w, W), 0.0f);
    const float bottom = std::fmax(std::fmin(y + h, H), 0.0f);
    const float wv = right > left ? right - left : 0.0f;
    const float hv = bottom > top ? bottom - top : 0.0f;
    t.device.X = uint32_t(left);
    t.device.Y = uint32_t(top);
    t.device.Width = uint32_t(wv);
    t.device.Height = uint32_t(hv);
    // Less than one whole pixel counts as nothing visible and gives an empty device viewport with
    // neutral terms. Past this point wv and hv are at least 1, so the divisions below cannot be by
    // zero.
    if (t.device.Width == 0 || t.device.Height == 0) {
        t.device = port::gpu::Viewport{};
        return t;
    }
    if (left == x && top == y && wv == w && hv == h) return t;
    const float cx = x + w / 2.0f, cy = y + h / 2.0f;
    const float vx = left + wv / 2.0f, vy = top + hv / 2.0f;
    // A 640 wide request at x = 320 on a 640 wide target shows 320 to 640: scaleX = 640 / 320 = 2,
    // offsetX = 2 * (640 - 480) / 320 = 1, and the edge ratios are 1 on the left and 0 on the
    // right.
    t.scaleX = w / wv;
    t.scaleY = h / hv;
    t.offsetX = 2.0f * (cx - vx) / wv;
    // The difference is taken the other way round from x because y runs down on the target and up
    // in the projection.
    t.offsetY = 2.0f * (vy - cy) / hv;
    t.edges[0] = (cx - left) / (w / 2.0f);
    t.edges[1] = (right - cx) / (w / 2.0f);
    t.edges[2] = (cy - top) / (h / 2.0f);
    t.edges[3] = (bottom - cy) / (h / 2.0f);
    return t;
}

void sides(float fovRadians, float aspect, const float* edges, QVGL::SidePlane* out) {
    const float t = std::tan(fovRadians / 2.0f);
    // Slopes of the four side planes per unit of depth, negative for left and bottom. The cosine
    // later turns an offset along x or y into a distance square to the plane. With 90 degrees,
    // aspect 1 and unclipped edges the slopes are -1, 1, 1, -1 and the cosines about 0.707.
    const float angles[4] = {std::atan(-t * edges[0]), std::atan(t * edges[1]),
                             std::atan(t * edges[2] / aspect), std::atan(-t * edges[3] / aspect)};
    for (int i = 0; i < 4; ++i)
        out[i] = QVGL::SidePlane{std::tan(angles[i]), std::cos(angles[i])};
}

Vector3 transformPoint(const Matrix44& m, const Vector3& p) {
    Vector3 out;
    MATRIX_transformPoint(&p, &m, &out);
    return out;
}

float det3(float a, float b, float c, float d, float e, float f, float g, float h, float i) {
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

// The cofactor of element (r, c).
float cofactor(const Matrix44& m, int r, int c) {
    float s[9];
    int k = 0;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (i != r && j != c) s[k++] = m.m[i][j];
    const float minor = det3(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8]);
    return ((r + c) & 1) ? -minor : minor;
}

} // namespace viewport_detail

namespace QVGL {

using namespace viewport_detail;

namespace {
// The shared slots: six matrices, then the constant blocks (7 x 4 floats and one matrix).
struct SharedSlots {
    Matrix44 matrices[6];
    float constants[7][4];
    float shadowProjection[16];
};
SharedSlots& sharedSlots() {
    // Built on the first call, which happens while the references below are bound during static
    // initialisation. The block has to stay where it is for the rest of the run, as those
    // references and the registered symbols point into it.
    static SharedSlots* slots = [] {
        static SharedSlots fallback; // only when the cage cannot be had at all
        auto* s = static_cast<SharedSlots*>(CAGE_alloc(sizeof(SharedSlots)));
        if (!s) s = &fallback;
        std::memset(static_cast<void*>(s), 0, sizeof(SharedSlots));
        const float initial[7][4] = {{1.0f, -1.0f, 1.0f, 1.0f},
                                     {1.0f, 2.0f, 3.0f, 4.0f},
                                     {0.0f, 1.0f, 2.0f, 3.0f},
                                     {1.0f, 0.01f, 0.01f, 0.01f},
                                     {1.0f, 0.25f, 0.5f, 0.75f},
                                     {},
                                     {}};
        std::memcpy(s->constants, initial, sizeof initial);
        for (int i = 0; i < 4; ++i)
            s->shadowProjection[i * 5] = 1.0f;
        return s;
    }();
    return *slots;
}
} // namespace

Matrix44& ViewPort::gpProjectionMatrix = sharedSlots().matrices[0];
Matrix44& ViewPort::gpViewMatrix = sharedSlots().matrices[1];
Matrix44& ViewPort::gpModelMatrix = sharedSlots().matrices[2];
Matrix44& ViewPort::gpModelViewMatrix = sharedSlots().matrices[3];
Matrix44& ViewPort::gpViewProjectionMatrix = sharedSlots().matrices[4];
Matrix44& ViewPort::gpModelViewProjectionMatrix = sharedSlots().matrices[5];

namespace RenderMethodConstants {
// The index picks a row of the initial table in sharedSlots, so the two have to keep the same
// order.
float (&gReflectionConstants)[4] = sharedSlots().constants[0];
float (&gSkinningConstants)[4] = sharedSlots().constants[1];
float (&gZeroOneTwoThree)[4] = sharedSlots().constants[2];
float (&gShadowColour)[4] = sharedSlots().constants[3];
float (&gShadowProjectionMatrix)[16] = sharedSlots().shadowProjection;
float (&gEnvMapConstants)[4] = sharedSlots().constants[4];
float (&gScreenInfo)[4] = sharedSlots().constants[5];
float (&gFogParameters)[4] = sharedSlots().constants[6];

struct Named {
    const char* name;
    float* data;
};
// These names carry a leading "&" and the matrix names do not; a lookup has to use the exact text.
// The table takes addresses from the references above, so it has to stay after them in
// initialisation order.
const Named kBlocks[] = {
    {"&QVGL::RenderMethodConstants::gReflectionConstants", gReflectionConstants},
    {"&QVGL::RenderMethodConstants::gSkinningConstants", gSkinningConstants},
    {"&QVGL::RenderMethodConstants::gZeroOneTwoThree", gZeroOneTwoThree},
    {"&QVGL::RenderMethodConstants::gShadowColour", gShadowColour},
    {"&QVGL::RenderMethodConstants::gShadowProjectionMatrix", gShadowProjectionMatrix},
    {"&QVGL::RenderMethodConstants::gEnvMapConstants", gEnvMapConstants},
    {"&QVGL::RenderMethodConstants::gScreenInfo", gScreenInfo},
    {"&QVGL::RenderMethodConstants::gFogParameters", gFogParameters},
};

void Register() {
    for (const Named& b : kBlocks)
        SymbolPool::AddSymbol(b.name, b.data);
}
void Remove() {
    for (const Named& b : kBlocks)
        SymbolPool::RemoveSymbol(b.name);
}
} // namespace RenderMethodConstants

namespace {
struct MatrixSymbol {
    const char* name;
    Matrix44* matrix;
};
const MatrixSymbol kMatrixSymbols[] = {
    {"QVGL::ViewPort::gpProjectionMatrix", &ViewPort::gpProjectionMatrix},
    {"QVGL::ViewPort::gpViewMatrix", &ViewPort::gpViewMatrix},
    {"QVGL::ViewPort::gpModelMatrix", &ViewPort::gpModelMatrix},
    {"QVGL::ViewPort::gpModelViewMatrix", &ViewPort::gpModelViewMatrix},
    {"QVGL::ViewPort::gpViewProjectionMatrix", &ViewPort::gpViewProjectionMatrix},
    {"QVGL::ViewPort::gpModelViewProjectionMatrix", &ViewPort::gpModelViewProjectionMatrix},
};
} // namespace

void ViewPort::RegisterMatrixSymbols() {
    for (const MatrixSymbol& s : kMatrixSymbols)
        SymbolPool::AddSymbol(s.name, s.matrix);
}
void ViewPort::RemoveMatrixSymbols() {
    for (const MatrixSymbol& s : kMatrixSymbols)
        SymbolPool::RemoveSymbol(s.name);
}

ViewPort::ViewPort(RenderTarget* owner) : owner_(owner) {
    MATRIX_identity(&projection_);
    MATRIX_identity(&view_);
    MATRIX_identity(&viewProjection_);
}

// Without an owner the target counts as 0 x 0 and nothing is visible. The projection is not
// rebuilt and the device is not told: a projection call has to follow, and an active viewport
// shows the change at its next Begin.
void ViewPort::SetViewport(float x, float y, float width, float height, float minZ, float maxZ) {
    float W = 0.0f, H = 0.0f;
    if (owner_) owner_->GetSize(&W, &H);
    const EdgeTerms t = clip(x, y, width, height, W, H);
    device_ = t.device;
    device_.MinZ = minZ;
    device_.MaxZ = maxZ;
    scaleX_ = t.scaleX;
    scaleY_ = t.scaleY;
    offsetX_ = offsetX2_ = t.offsetX;
    offsetY_ = offsetY2_ = t.offsetY;
    std::memcpy(edges_, t.edges, sizeof edges_);
}

void ViewPort::GetViewport(float* x, float* y, float* width, float* height, float* minZ,
                           float* maxZ) const {
    // Gives the clipped device rectangle, not the request: x = -320 with width 640 on a 640 wide
    // target comes back as 0 and 320. Null outputs are skipped.
    if (x) *x = float(device_.X);
    if (y) *y = float(device_.Y);
    if (width) *width = float(device_.Width);
    if (height) *height = float(device_.Height);
    if (minZ) *minZ = device_.MinZ;
    if (maxZ) *maxZ = device_.MaxZ;
}

void ViewPort::SetPerspective(float fieldOfView, float aspect, float nearZ, float farZ) {
    const float radians = fieldOfView * kPi / 180.0f;
    // The aspect is left at 1 here and multiplied into the vertical scale below, which makes the
    // field of view the horizontal one: 90 degrees at 4/3 gives 1 across and 1.333 for y.
    MatrixPerspectiveFovRH(&projection_, radians, 1.0f, nearZ, farZ);
    projection_.m[0][0] *= scaleX_;
    projection_.m[1][1] *= scaleY_ * aspect;
    // w is -z after projection, so -offset in the z row comes out as +offset once divided.
    projection_.m[2][0] = -offsetX_;
    projection_.m[2][1] = -offsetY_;
    fov_ = fieldOfView;
    aspect_ = aspect;
    near_ = nearZ;
    far_ = farZ;
    orthographic_ = 0;
    sides(radians, aspect, edges_, sides_);
}

void ViewPort::SetOrthoProjection(float nearZ, float farZ) {
    // Maps viewport pixels with y downwards: (0, 0) goes to (-1, 1) and (Width, Height) to (1,
    // -1). SetViewport has to come first and leave a visible part, as both sizes are divisors.
    MatrixOrthoOffCenterRH(&projection_, 0.0f, float(device_.Width), float(device_.Height), 0.0f,
                           nearZ, farZ);
    fov_ = 0.0f;
    aspect_ = 1.0f;
    near_ = nearZ;
    far_ = farZ;
    orthographic_ = 1;
}

void ViewPort::GetProjection(float* fieldOfView, float* aspect, float* nearZ, float* farZ) const {
    if (fieldOfView) *fieldOfView = data_->fov_;
    if (aspect) *aspect = data_->aspect_;
    if (nearZ) *nearZ = data_->near_;
    if (farZ) *farZ = data_->far_;
}

void ViewPort::SetViewMatrix(const Matrix44& view) {
    view_ = view;
    // An active viewport is restarted so that the new matrix is published. endInternal is used
    // instead of End, which would start the suspended viewport in between and lose the link to it.
    if (!active_) return;
    ViewPort* restore = restore_;
    endInternal();
    restore_ = restore;
    Begin();
}

void ViewPort::Begin() {
    gBeginning = true;
    ViewPort* current = owner_ ? owner_->GetCurrentViewPort() : nullptr;
    // A different active viewport is suspended and linked through restore_. End clears that
    // viewport's own link, so it is saved and put back, which lets a chain such as a, b, c unwind
    // in reverse.
    if (current && current != this && current->active_) {
        restore_ = current;
        ViewPort* keep = current->restore_;
        current->End();
        current->restore_ = keep;
    }
    // The value 1 marks a viewport begun with nothing beneath it. End compares against it and does
    // not call through it.
    if (!restore_) restore_ = reinterpret_cast<ViewPort*>(uintptr_t(1));
    if (owner_) owner_->SetCurrentViewPort(this);
    if (port::gpu::Device* device = Device::Get()) {
        if (owner_) device->SetRenderTarget(owner_->ColourSurface(), owner_->DepthSurface());
        device->BeginScene();
        device->SetViewport(&device_);
    }
    active_ = 1;
    // View first, then projection, as points are row vectors. The shared slots get copies, so a
    // projection changed while the viewport is active is not seen there until the next Begin.
    MATRIX_multiply(&view_, &projection_, &viewProjection_);
    gpViewMatrix = view_;
    gpProjectionMatrix = projection_;
    gpViewProjectionMatrix = viewProjection_;
    const float hw = -float(device_.Width) / 2.0f, hh = -float(device_.Height) / 2.0f;
    float* info = RenderMethodConstants::gScreenInfo;
    // The entries turn a pixel into projection range by (p + offset) * scale: at 640 x 480, x = 0
    // gives (0 - 320) * 2 / 640 = -1 and y = 0 gives (0 - 240) * -2 / 480 = 1. They are rewritten
    // when the half size changes.
    if (info[0] != hw || info[1] != hh) {
        info[0] = hw;
        info[1] = hh;
        info[2] = device_.Width ? 2.0f / float(device_.Width) : 0.0f;
        info[3] = device_.Height ? -2.0f / float(device_.Height) : 0.0f;
    }
    gBeginning = false;
}

void ViewPort::endInternal() {
    if (owner_) owner_->SetCurrentViewPort(nullptr);
    if (port::gpu::Device* device = Device::Get()) device->EndScene();
    active_ = 0;
}

void ViewPort::End() {
    endInternal();
    // The link is cleared before the suspended viewport begins, so the next Begin here records
    // afresh what it displaces.
    ViewPort* restore = restore_;
    restore_ = nullptr;
    if (!gBeginning && restore && restore != reinterpret_cast<ViewPort*>(uintptr_t(1)))
        restore->Begin();
}

void ViewPort::Clear(uint32_t flags) {
    // Keeps the low three bits of flags, so 0xFF asks for 7. No rectangles are passed, which
    // leaves the area to the device's current viewport.
    if (port::gpu::Device* device = Device::Get())
        device->Clear(0, nullptr, flags & 7, clearColour_, clearDepth_, 0);
}

bool ViewPort::TestSphere(const Vector3& centre, float r) const {
    // Uses the view matrix last published, not view_, so the result fits this viewport if it was
    // the last one begun. A sphere that just touches a plane counts as visible.
    const Vector3 p = transformPoint(gpViewMatrix, centre);
    if (p.z + near_ > r || -(p.z + far_) > r) return false;
    if (orthographic_) return true;
    // s is how far the centre lies to the right of the edge at its depth. At 90 degrees, x = 12
    // and z = -10 give 2, about 1.41 from the plane: culled with radius 1, kept with 2. The left
    // plane is tested when the centre is not past the right one.
    float s = p.z * sides_[1].tangent + p.x;
    if (s > 0.0f) {
        if (s * sides_[1].cosine > r) return false;
    } else {
        s = p.z * sides_[0].tangent + p.x;
        if (s < 0.0f && -s * sides_[0].cosine > r) return false;
    }
    s = p.z * sides_[2].tangent + p.y;
    if (s > 0.0f) {
        if (s * sides_[2].cosine > r) return false;
    } else {
        s = p.z * sides_[3].tangent + p.y;
        if (s < 0.0f && -s * sides_[3].cosine > r) return false;
    }
    return true;
}

// ---- Matrix helpers ------------------------------------------------------------------------

void MatrixSetIdentity(Matrix44* m) {
    MATRIX_identity(m);
}

void MatrixSetScale(Matrix44* m, float x, float y, float z, float w) {
    std::memset(m->m, 0, sizeof m->m);
    m->m[0][0] = x;
    m->m[1][1] = y;
    m->m[2][2] = z;
    m->m[3][3] = w;
}

void MatrixSetTranslation(Matrix44* m, float x, float y, float z) {
    MATRIX_identity(m);
    m->m[3][0] = x;
    m->m[3][1] = y;
    m->m[3][2] = z;
}

void MatrixScale(Matrix44* m, float x, float y, float z, float w) {
    Matrix44 s;
    MatrixSetScale(&s, x, y, z, w);
    // Post-multiplying applies the scale after what m already does, so a stored translation is
    // scaled too.
    MatrixPostMultiply(m, &s);
}

void MatrixTranslate(Matrix44* m, float x, float y, float z) {
    Matrix44 t;
    MatrixSetTranslation(&t, x, y, z);
    MatrixPostMultiply(m, &t);
}

void MatrixPostMultiply(Matrix44* m, const Matrix44* n) {
    Matrix44 out;
    MATRIX_multiply(m, n, &out);
    *m = out;
}

void MatrixPreMultiply(Matrix44* m, const Matrix44* n) {
    Matrix44 out;
    MATRIX_multiply(n, m, &out);
    *m = out;
}

float MatrixDeterminant(const Matrix44* m) {
    float d = 0.0f;
    for (int c = 0; c < 4; ++c)
        d += m->m[0][c] * cofactor(*m, 0, c);
    return d;
}

float MatrixInverse(const Matrix44* source, Matrix44* destination) {
    const float d = MatrixDeterminant(source);
    // The limit is on the determinant, so small scales count as singular as well: 0.02 on three
    // axes gives 0.000008, and destination stays untouched. The returned value is how a caller can
    // tell.
    if (d > -0.00001f && d < 0.00001f) return d;
    // The indices are swapped on writing, since the inverse is the transposed cofactors over the
    // determinant. Building in a temporary allows destination to be source.
    Matrix44 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.m[c][r] = cofactor(*source, r, c) / d;
    *destination = out;
    return d;
}

float MatrixInvert(Matrix44* m) {
    const Matrix44 copy = *m;
    return MatrixInverse(&copy, m);
}

void MatrixTransformPoints(const Matrix44* m, uint32_t count, const Vector3* points, Vector4* out) {
    for (uint32_t i = 0; i < count; ++i)
        MATRIX_transform4(&points[i], m, &out[i]);
}

void MatrixPerspectiveFovRH(Matrix44* out, float fovY, float aspect, float zn, float zf) {
    std::memset(out->m, 0, sizeof out->m);
    const float yScale = 1.0f / std::tan(fovY / 2.0f);
    out->m[0][0] = yScale / aspect;
    out->m[1][1] = yScale;
    // Depth runs from 0 at z = -zn to 1 at z = -zf: with 1 and 100, z = -100 gives (101.01 - 1.01)
    // / 100 = 1. zn and zf must differ.
    out->m[2][2] = zf / (zn - zf);
    out->m[2][3] = -1.0f;
    out->m[3][2] = zn * zf / (zn - zf);
}

void MatrixOrthoOffCenterRH(Matrix44* out, float l, float r, float b, float t, float zn, float zf) {
    MATRIX_identity(out);
    out->m[0][0] = 2.0f / (r - l);
    out->m[1][1] = 2.0f / (t - b);
    out->m[2][2] = 1.0f / (zn - zf);
    out->m[3][0] = (l + r) / (l - r);
    out->m[3][1] = (t + b) / (b - t);
    out->m[3][2] = zn / (zn - zf);
}

// ---- Irradiance ----------------------------------------------------------------------------

void LightArray::Clear() {
    std::memset(entries, 0, sizeof entries);
}
void LightArray::ClearTwin() {
    Clear();
}

void LightArray::Scale(float k, uint32_t argb) {
    // Channels 0 to 3 of an entry are red, green, blue and alpha, while the packed colour has
    // alpha in its top byte. A byte of 0xFF scales by k itself, 0x80 by about 0.502 k.
    const float red = k * float((argb >> 16) & 0xFF) / 255.0f;
    const float green = k * float((argb >> 8) & 0xFF) / 255.0f;
    const float blue = k * float(argb & 0xFF) / 255.0f;
    const float alpha = k * float(argb >> 24) / 255.0f;
    for (auto& e : entries) {
        e[0] *= red;
        e[1] *= green;
        e[2] *= blue;
        e[3] *= alpha;
    }
}

void LightArray::Rotate(const Matrix44& rotation) {
    // A channel is a quadratic in the direction: entry 0 constant, 1 to 3 the squares, 4 to 6 xy,
    // xz and yz, 7 to 9 linear. The new coefficients are the old form evaluated on the rows of the
    // matrix, from a copy because the entries are overwritten on the way; the constant is
    // unaffected.
    const float* r[3] = {rotation.m[0], rotation.m[1], rotation.m[2]};
    for (int ch = 0; ch < 4; ++ch) {
        float c[10];
        for (int i = 0; i < 10; ++i)
            c[i] = entries[i][ch];
        const auto q = [&](float x, float y, float z) {
            return c[1] * x * x + c[2] * y * y + c[3] * z * z + c[4] * x * y + c[5] * x * z +
                   c[6] * y * z;
        };
        const auto qr = [&](const float* v) { return q(v[0], v[1], v[2]); };
        const auto qs = [&](const float* a, const float* b) {
            // Leaves the mixed term of the form. With c[1] = 2 alone, a = (1, 1, 0) and b = (1,
            // -1, 0) give 8 - 2 - 2 = 4.
            return q(a[0] + b[0], a[1] + b[1], a[2] + b[2]) - qr(a) - qr(b);
        };
        entries[1][ch] = qr(r[0]);
        entries[2][ch] = qr(r[1]);
        entries[3][ch] = qr(r[2]);
        entries[4][ch] = qs(r[0], r[1]);
        entries[5][ch] = qs(r[0], r[2]);
        entries[6][ch] = qs(r[1], r[2]);
        for (int i = 0; i < 3; ++i)
            entries[7 + i][ch] = r[i][0] * c[7] + r[i][1] * c[8] + r[i][2] * c[9];
    }
}

// ---- Frustum -------------------------------------------------------------------------------

void ViewFrustum::Build() {
    RenderTarget* target = Context::GetCurrentTarget();
    ViewPort* viewport = target ? target->GetCurrentViewPort() : nullptr;
    // Without a current viewport the planes keep what they held before.
    if (!viewport) return;
    float x, y, w, h, fov, aspect, zn, zf, W, H;
    viewport->GetViewport(&x, &y, &w, &h, nullptr, nullptr);
    viewport->GetProjection(&fov, &aspect, &zn, &zf);
    target->GetSize(&W, &H);
    const EdgeTerms t = clip(x, y, w, h, W, H);
    std::memcpy(edges, t.edges, sizeof edges);
    viewport_detail::sides(fov * kPi / 180.0f, aspect, edges, sides);
    // Corners: near then far, each left-top, right-top, right-bottom, left-bottom.
    Vector3 corners[8];
    for (int k = 0; k < 2; ++k) {
        const float d = k == 0 ? zn : zf;
        const float l = sides[0].tangent * d, r = sides[1].tangent * d;
        const float tp = sides[2].tangent * d, bt = sides[3].tangent * d;
        corners[k * 4 + 0] = Vector3{l, tp, -d};
        corners[k * 4 + 1] = Vector3{r, tp, -d};
        corners[k * 4 + 2] = Vector3{r, bt, -d};
        corners[k * 4 + 3] = Vector3{l, bt, -d};
    }
    // Planes by three corners each; oriented so that the inside gives >= 0.
    const int tri[6][3] = {{0, 1, 2}, {4, 6, 5}, {0, 3, 7}, {1, 5, 6}, {0, 4, 5}, {3, 2, 6}};
    // The mean of the corners lies inside the volume and decides below which way a normal points,
    // so the winding of the triples does not matter.
    Vector3 centre{0, 0, 0};
    for (const Vector3& c : corners) {
        centre.x += c.x / 8.0f;
        centre.y += c.y / 8.0f;
        centre.z += c.z / 8.0f;
    }
    for (int i = 0; i < 6; ++i) {
        const Vector3& a = corners[tri[i][0]];
        const Vector3& b = corners[tri[i][1]];
        const Vector3& c = corners[tri[i][2]];
        Vector3 e1{b.x - a.x, b.y - a.y, b.z - a.z}, e2{c.x - a.x, c.y - a.y, c.z - a.z};
        Vector3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
        const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        // A field of view of 0 puts the corners on the axis, and the normal then stays zero. Such
        // a plane evaluates to 0 and rejects nothing in TestBox.
        if (len > 0.0f) n = Vector3{n.x / len, n.y / len, n.z / len};
        // Puts corner a on the plane. A near plane at distance 1 ends up as (0, 0, -1) with -1, so
        // a point at z = -10 gives 10 - 1 = 9.
        float dist = -(n.x * a.x + n.y * a.y + n.z * a.z);
        if (n.x * centre.x + n.y * centre.y + n.z * centre.z + dist < 0.0f) {
            n = Vector3{-n.x, -n.y, -n.z};
            dist = -dist;
        }
        planes[i][0] = n.x;
        planes[i][1] = n.y;
        planes[i][2] = n.z;
        planes[i][3] = dist;
    }
}

bool ViewFrustum::TestBox(const Vector3& mn, const Vector3& mx) const {
    Vector3 corners[8];
    // The bits of i choose the corner, so 5 takes the greatest x, the least y and the greatest z.
    // The planes are in view space, hence the transform by the published view matrix.
    for (int i = 0; i < 8; ++i)
        corners[i] = transformPoint(
            ViewPort::gpViewMatrix,
            Vector3{(i & 1) ? mx.x : mn.x, (i & 2) ? mx.y : mn.y, (i & 4) ? mx.z : mn.z});
    for (const auto& p : planes) {
        // A box is rejected when its eight corners lie behind one and the same plane. One that is
        // outside but straddles the planes still passes, so a true result means possibly visible.
        bool allOut = true;
        for (const Vector3& c : corners)
            allOut = allOut && (p[0] * c.x + p[1] * c.y + p[2] * c.z + p[3] < 0.0f);
        if (allOut) return false;
    }
    return true;
}

} // namespace QVGL
