// The vertex pipeline: transforms arrays of points by the current rotation, translation and
// projection into screen vertices, with clip codes and an expanding post-pass. One portable
// kernel serves every kind; the compiler's SSE2 code gives the same results on every machine.
#include "platform/maths.h"

#include <cstring>

namespace xform_detail {

// The pointers are borrowed: nothing here copies or frees what they point to, so the caller's
// arrays must stay alive while they are installed. A null pointer switches its feature off,
// because effectiveKind then drops the matching bit.
struct State {
    const Vector3* translation = nullptr;
    const Matrix33* rotation = nullptr;
    int32_t sourceStride = 12;
    int32_t destStride = 32;
    uint8_t* clipCodes = nullptr;
    const uint8_t* duplication = nullptr;
    ScreenVertex* duplicateOutput = nullptr;
    uint8_t* duplicateFlags = nullptr;
    const uint16_t* indices = nullptr;
    Vector3* viewSpace = nullptr;
    // Viewport and projection.
    float left = 0, top = 0, right = 0, bottom = 0;
    // Screen position is centre plus or minus scale times x / Z or y / Z.
    float centreX = 0, centreY = 0, scaleX = 1, scaleY = 1;
    float nearZ = 1, farZ = 2, depthScale = 1, invNear = 1, invFar = 0.5f;
    // 255 and 0 are the neutral starts for the AND and OR that clipPass gathers. A run without
    // clip codes leaves the last results in place.
    uint8_t clipAnd = 255, clipOr = 0;
};

// Setters, kernel and passes share this one unlocked object, so overlapping runs on several
// threads would mix their settings.
State gState;

// Signed integer order agrees with float order while at least one value is non-negative, but
// reverses between two negatives. The side tests therefore rely on viewport edges at or above
// zero.
inline int32_t bitsOf(float f) {
    int32_t i;
    std::memcpy(&i, &f, 4);
    return i;
}

// Clip code of a projected vertex; the comparisons are made on the float bit patterns as
// signed integers.
uint8_t clipCode(const ScreenVertex& v) {
    const State& s = gState;
    uint8_t code = 0;
    if (bitsOf(v.x) < bitsOf(s.left)) code |= CLIP_LEFT;
    if (bitsOf(v.x) > bitsOf(s.right)) code |= CLIP_RIGHT;
    if (bitsOf(v.y) < bitsOf(s.top)) code |= CLIP_TOP;
    if (bitsOf(v.y) > bitsOf(s.bottom)) code |= CLIP_BOTTOM;
    // A negative 1 / Z comes from a point behind the eye, and it mirrors x and y about the screen
    // centre, so the side bits above describe the mirrored point. The three branches exclude each
    // other. With nearZ 2, a point at Z = 1 has rhw 1 above invNear 0.5 and counts as near; one
    // exactly at farZ has depth 1 and counts as far.
    if (bitsOf(v.rhw) < 0)
        code ^= 0x3D;
    else if (bitsOf(v.rhw) > bitsOf(s.invNear))
        code += CLIP_NEAR;
    else if (bitsOf(v.depth) >= bitsOf(1.0f))
        code += CLIP_FAR;
    return code;
}

// A zeroReplacement of 0 means no replacement, so Z = 0 then divides to infinity.
inline ScreenVertex project(const Vector3& p, float zeroReplacement) {
    const State& s = gState;
    float r = (p.z == 0.0f && zeroReplacement != 0.0f) ? zeroReplacement : 1.0f / p.z;
    ScreenVertex v;
    v.x = r * (p.x * s.scaleX) + s.centreX;
    v.y = s.centreY - r * (p.y * s.scaleY);
    // Depth is linear in Z, not in 1 / Z: with near 10 and far 110, Z = 60 gives 50 * 0.01 = 0.5.
    v.depth = (p.z - s.nearZ) * s.depthScale;
    v.rhw = r;
    return v;
}

// Copying bytes allows any stride, even one that leaves the floats unaligned.
inline Vector3 readPoint(const void* base, int32_t stride, int32_t index) {
    Vector3 p;
    std::memcpy(&p, static_cast<const unsigned char*>(base) + size_t(index) * size_t(stride),
                sizeof p);
    return p;
}

inline unsigned char* destAt(void* base, int32_t stride, int32_t index) {
    return static_cast<unsigned char*>(base) + size_t(index) * size_t(stride);
}

// Drops the bits whose state is missing; strides of 0 take their defaults.
uint32_t effectiveKind(uint32_t kind) {
    // The order of the checks matters: the index and clip bits are settled before the expansion
    // test, so an index request without an index array does not block expansion, and duplicate
    // flags are needed only if clip codes will really be made.
    State& s = gState;
    if (!s.rotation) kind &= ~uint32_t(XFORM_ROTATE);
    if (!s.translation) kind &= ~uint32_t(XFORM_TRANSLATE);
    if (!s.indices) kind &= ~uint32_t(XFORM_INDEXED);
    // Clip codes and the expansion work on screen vertices only.
    if (!(kind & XFORM_PROJECT)) kind &= ~uint32_t(XFORM_CLIPCODES | XFORM_EXPAND);
    if (!(kind & XFORM_PROJECT) || !s.viewSpace) kind &= ~uint32_t(XFORM_VIEWSPACE);
    if (!s.clipCodes) kind &= ~uint32_t(XFORM_CLIPCODES);
    if ((kind & XFORM_EXPAND) && (!s.duplication || !s.duplicateOutput || (kind & XFORM_INDEXED) ||
                                  ((kind & XFORM_CLIPCODES) && !s.duplicateFlags)))
        kind &= ~uint32_t(XFORM_EXPAND);
    // The defaults are written back to the shared state, so the next stride setter returns 12 or
    // 32 as the previous value, not 0.
    if (s.sourceStride == 0) s.sourceStride = 12;
    if (s.destStride == 0) s.destStride = 32;
    return kind;
}

void runKernel(uint32_t kind, int32_t count, const void* source, void* destination) {
    const State& s = gState;
    bool rotate = kind & XFORM_ROTATE;
    bool translate = kind & XFORM_TRANSLATE;
    bool projecting = kind & XFORM_PROJECT;
    bool view = kind & XFORM_VIEWSPACE;
    // Without a rotation a point at Z = 0 projects with a large finite 1 / Z.
    float zeroReplacement = 0.0f;
    if (projecting && !rotate) zeroReplacement = translate ? 10000.0f : 100000.0f;
    // Local copies keep the matrix and offset steady even if the destination overlaps them.
    Matrix33 r = rotate ? *s.rotation : Matrix33{};
    Vector3 t = translate ? *s.translation : Vector3{0, 0, 0};
    for (int32_t i = 0; i < count; ++i) {
        // One index addresses source, destination and view array alike, so unlisted entries stay
        // untouched. If points are transformed in place, a repeated index is transformed twice.
        int32_t index = (kind & XFORM_INDEXED) ? int32_t(s.indices[i]) : i;
        Vector3 p = readPoint(source, s.sourceStride, index);
        if (rotate) {
            // Points are row vectors: (1, 0, 0) comes out as row 0 of the matrix. The new vector
            // is complete before p is replaced, so each sum reads the old coordinates.
            p = Vector3{p.x * r.m[0][0] + p.y * r.m[1][0] + p.z * r.m[2][0],
                        p.x * r.m[0][1] + p.y * r.m[1][1] + p.z * r.m[2][1],
                        p.x * r.m[0][2] + p.y * r.m[1][2] + p.z * r.m[2][2]};
        }
        // Translation follows rotation, so the offset is expressed in the rotated axes.
        if (translate) p = Vector3{p.x + t.x, p.y + t.y, p.z + t.z};
        unsigned char* out = destAt(destination, s.destStride, index);
        if (projecting) {
            if (view) s.viewSpace[index] = p;
            ScreenVertex v = project(p, zeroReplacement);
            std::memcpy(out, &v, sizeof v);
        } else {
            std::memcpy(out, &p, sizeof p);
        }
    }
}

// Reads the kernel's finished vertices back from the destination, so the stride must be at least
// the size of a ScreenVertex or neighbours overwrite each other. Codes 0x01 and 0x03 leave clipAnd
// 0x01 and clipOr 0x03: a bit in the first is shared by the whole run, a bit in the second was set
// at least once.
void clipPass(uint32_t kind, int32_t count, void* destination) {
    State& s = gState;
    uint8_t all = 255, any = 0;
    for (int32_t i = 0; i < count; ++i) {
        int32_t index = (kind & XFORM_INDEXED) ? int32_t(s.indices[i]) : i;
        ScreenVertex v;
        std::memcpy(&v, destAt(destination, s.destStride, index), sizeof v);
        uint8_t code = clipCode(v);
        s.clipCodes[index] = code;
        all &= code;
        any |= code;
    }
    s.clipAnd = all;
    s.clipOr = any;
}

// Writes vertex i as many times as its count says: counts 2, 0, 1 give v0, v0, v2. The output is
// packed whatever the destination stride, and it needs room for the sum of the counts.
void expandPass(uint32_t kind, int32_t count, void* destination) {
    State& s = gState;
    bool clip = kind & XFORM_CLIPCODES;
    int32_t j = 0;
    for (int32_t i = 0; i < count; ++i) {
        ScreenVertex v;
        std::memcpy(&v, destAt(destination, s.destStride, i), sizeof v);
        for (int32_t k = 0; k < s.duplication[i]; ++k, ++j) {
            s.duplicateOutput[j] = v;
            if (clip) s.duplicateFlags[j] = s.clipCodes[i];
        }
    }
}

template <typename T> T exchange(T& slot, T value) {
    T previous = slot;
    slot = value;
    return previous;
}

} // namespace xform_detail

// Returns the bits that were really used, or 0 for an empty run or a null array. Clipping must
// follow the kernel, whose vertices it reads, and expansion must follow clipping, whose codes it
// copies.
uint32_t XFORM_run(uint32_t kind, int32_t count, const void* source, void* destination) {
    using namespace xform_detail;
    // The kind is re-checked on every call, so a setter that installs state after a call that
    // lacked it takes effect at once.
    uint32_t used = effectiveKind(kind);
    if (count < 1 || !source || !destination) return 0;
    // With no transform left the destination is not filled, not even with a plain copy.
    if ((used & (XFORM_ROTATE | XFORM_TRANSLATE | XFORM_PROJECT)) == 0) return used;
    runKernel(used, count, source, destination);
    if (used & XFORM_CLIPCODES) clipPass(used, count, destination);
    if (used & XFORM_EXPAND) expandPass(used, count, destination);
    return used;
}

uint8_t XFORM_clipand() {
    return xform_detail::gState.clipAnd;
}
uint8_t XFORM_clipor() {
    return xform_detail::gState.clipOr;
}

// Like the other setters, returns the previous value so that a caller can put it back afterwards.
const Vector3* XFORM_settranslation(const Vector3* translation) {
    return xform_detail::exchange(xform_detail::gState.translation, translation);
}
const Matrix33* XFORM_setrotation(const Matrix33* rotation) {
    return xform_detail::exchange(xform_detail::gState.rotation, rotation);
}
uint8_t* XFORM_setcliparray(uint8_t* clipCodes) {
    return xform_detail::exchange(xform_detail::gState.clipCodes, clipCodes);
}
int32_t XFORM_setsourcestride(int32_t bytes) {
    return xform_detail::exchange(xform_detail::gState.sourceStride, bytes);
}
int32_t XFORM_setdeststride(int32_t bytes) {
    return xform_detail::exchange(xform_detail::gState.destStride, bytes);
}
const uint8_t* XFORM_setduplication(const uint8_t* counts) {
    return xform_detail::exchange(xform_detail::gState.duplication, counts);
}
ScreenVertex* XFORM_setduplicateoutput(ScreenVertex* output) {
    return xform_detail::exchange(xform_detail::gState.duplicateOutput, output);
}
uint8_t* XFORM_setduplicateflags(uint8_t* flags) {
    return xform_detail::exchange(xform_detail::gState.duplicateFlags, flags);
}
const uint16_t* XFORM_setindices(const uint16_t* indices) {
    return xform_detail::exchange(xform_detail::gState.indices, indices);
}
Vector3* XFORM_setviewarray(Vector3* viewSpace) {
    return xform_detail::exchange(xform_detail::gState.viewSpace, viewSpace);
}

// The sines of both half angles, nearZ and farZ - nearZ must be non-zero, since each is divided
// by. For width 640, left 0 and a 45 degree half angle, centreX and scaleX are both 319.5, so x =
// -Z lands on 0 and x = Z on 639, the last pixel column.
void XFORM_setprojection(int32_t left, int32_t top, int32_t width, int32_t height, float nearZ,
                         float farZ, float halfAngleH, float halfAngleV) {
    xform_detail::State& s = xform_detail::gState;
    s.left = float(left);
    s.top = float(top);
    s.right = float(left + width);
    s.bottom = float(top + height);
    s.centreX = float(width / 2 + left) - 0.5f;
    s.centreY = float(height / 2 + top) - 0.5f;
    float sh, ch, sv, cv;
    MATH_sincos(&halfAngleH, &sh, &ch);
    MATH_sincos(&halfAngleV, &sv, &cv);
    s.scaleX = float(width - 1) * ch / (2.0f * sh);
    s.scaleY = float(height - 1) * cv / (2.0f * sv);
    s.nearZ = nearZ;
    s.farZ = farZ;
    s.depthScale = 1.0f / (farZ - nearZ);
    s.invNear = 1.0f / nearZ;
    s.invFar = 1.0f / farZ;
}

// Derives the vertical half angle from tan v = tan h * height / width, which keeps the two scales
// nearly equal. At 640 by 480 with tan h = 1, tan v is 0.75 and the scales are 319.5 and about
// 319.3.
void XFORM_setprojectionaspect(int32_t left, int32_t top, int32_t width, int32_t height,
                               float nearZ, float farZ, float halfAngleH) {
    float sh, ch;
    MATH_sincos(&halfAngleH, &sh, &ch);
    float v = MATH_atan2(float(height) * sh, float(width) * ch);
    XFORM_setprojection(left, top, width, height, nearZ, farZ, halfAngleH, v);
}

void XFORM_unproject(float screenX, float screenY, Vector3* out) {
    // Inverts the projection at Z = 1; multiplying the result by a depth gives the view-space
    // point there.
    const xform_detail::State& s = xform_detail::gState;
    *out = Vector3{(screenX - s.centreX) / s.scaleX, (s.centreY - screenY) / s.scaleY, 1.0f};
}

// Borrows the shared state for one run and restores it. The installed translation still applies;
// with neither rotation nor translation nothing is written.
void XFORM_transformpoints(int32_t count, const Vector3* source, const Matrix33* rotation,
                           Vector3* destination) {
    const Matrix33* oldRotation = XFORM_setrotation(rotation);
    int32_t oldSource = XFORM_setsourcestride(12);
    int32_t oldDest = XFORM_setdeststride(12);
    XFORM_run(XFORM_ROTATE | XFORM_TRANSLATE, count, source, destination);
    XFORM_setrotation(oldRotation);
    XFORM_setsourcestride(oldSource);
    XFORM_setdeststride(oldDest);
}

void XFORM_transformpointsfull(int32_t count, const Vector3* source, const Matrix33* rotation,
                               ScreenVertex* destination) {
    const Matrix33* oldRotation = XFORM_setrotation(rotation);
    int32_t oldSource = XFORM_setsourcestride(12);
    // The destination is a plain ScreenVertex array, so the stride is its element size and not the
    // default.
    int32_t oldDest = XFORM_setdeststride(int32_t(sizeof(ScreenVertex)));
    XFORM_run(XFORM_ROTATE | XFORM_TRANSLATE | XFORM_PROJECT, count, source, destination);
    XFORM_setrotation(oldRotation);
    XFORM_setsourcestride(oldSource);
    XFORM_setdeststride(oldDest);
}

// Takes a point already in view space, as no rotation or translation is applied. Only clipCode may
// be null, and the gathered clipAnd and clipOr stay unchanged.
void XFORM_projectpoint(const Vector3* point, float* screenX, float* screenY, float* depth,
                        float* rhw, uint8_t* clipCode) {
    ScreenVertex v = xform_detail::project(*point, 0.0f);
    *screenX = v.x;
    *screenY = v.y;
    *depth = v.depth;
    *rhw = v.rhw;
    if (clipCode) *clipCode = xform_detail::clipCode(v);
}

void XFORM_reset() {
    // Forgets the installed pointers without freeing them and also clears the projection, so
    // XFORM_setprojection must run again before projecting.
    xform_detail::gState = xform_detail::State{};
}
