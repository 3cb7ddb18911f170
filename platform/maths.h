// Core maths: the core random generator, float trigonometry in turns (1.0 = a full circle),
// fixed-point trigonometry from tables, vectors, matrices, quaternions and Euler angles, and the
// vertex pipeline. The float functions use only IEEE + - * / and square root, so they give the
// same bits on every machine (the match depends on it).
#pragma once
#include <cstdint>

#include "platform/math_types.h"

// ---- Core random generator (choices outside the synchronised simulation) ----
void RAND_seed(uint32_t seed);
uint32_t RAND_getseed();
uint32_t RAND_next();

// ---- Float functions, angles in turns ----
float MATH_sqrt(float x);
float MATH_sin(float turns);
float MATH_cos(float turns);
float MATH_tan(float turns);
void MATH_sincos(const float* turns, float* sine, float* cosine);
// atan2(y, x) in turns, in (-0.5, 0.5].
float MATH_atan2(float y, float x);
// MATH_atan2 of the offset asked last, kept by the arguments' bits: the point a player faces often
// stays the same, bit for bit, over many steps, and the arc tangent is the costliest function a
// step calls. The value is the function's own, so keeping it changes nothing.
struct Atan2Memo {
    uint64_t bits = 0;
    bool known = false;
    float turns = 0.0f;

    static uint64_t Key(float y, float x) {
        uint32_t yBits, xBits;
        __builtin_memcpy(&yBits, &y, sizeof y);
        __builtin_memcpy(&xBits, &x, sizeof x);
        return uint64_t(yBits) << 32 | xBits;
    }
    bool Holds(uint64_t key) const { return known && bits == key; }
    float Of(float y, float x) {
        const uint64_t key = Key(y, x);
        if (!Holds(key)) {
            bits = key;
            turns = MATH_atan2(y, x);
            known = true;
        }
        return turns;
    }
};
// Arc sine and arc cosine in turns (arguments clamped to -1..1).
float MATH_asin(float x);
float MATH_acos(float x);
// e^x, natural logarithm and x^y (NaN for a negative x with a fractional y; log of 0 is -inf, of a
// negative number NaN; pow(x, 0) and pow(1, y) are 1, the C library's special cases otherwise).
float MATH_exp(float x);
float MATH_log(float x);
float MATH_pow(float x, float y);
double MATH_expd(double x);
double MATH_logd(double x);
// Nearest integer in the current rounding mode.
int32_t MATH_round(float x);
// x rounded to the decimals (a last digit of 5 or more rounds up), plus 0.00001 so that a later
// truncation of the digits keeps the rounded value.
float MATH_roundDecimals(float x, int decimals);
// a minus its integer part, then into [-0.5, 0.5); 0.5 gives -0.5. Inline: the step wraps
// turns thousands of times.
inline float GEOM_wrapTurns(float turns) {
    // Most turns wrapped are in range already, where the full form gives the value itself (and
    // -0 as +0, which the added zero gives too): the truncation is left out for them.
    if (turns >= -0.5f && turns < 0.5f) return turns + 0.0f;
    float a = turns - __builtin_truncf(turns);
    if (a >= 0.5f) a -= 1.0f;
    if (a < -0.5f) a += 1.0f;
    return a;
}

// ---- Fixed point ----
// 16.16 quotient; 0 when b is 0.
int32_t MATH_fixdiv(int32_t a, int32_t b);
int32_t MATH_fixdivwide(int32_t a, int32_t b);
// Sine and cosine x 65536 of a 10-bit angle (1024 = a full circle).
int32_t MATH_tablesin(int32_t angle);
int32_t MATH_tablecos(int32_t angle);
void MATH_tablesincos(int32_t angle, int32_t* sine, int32_t* cosine);
// Sine and cosine x 65536 of a 16-bit angle (65536 = a full circle), interpolated.
int32_t MATH_fixsin(int32_t angle);
int32_t MATH_fixcos(int32_t angle);
// Arc tangent in 16-bit turns (16384 = a quarter); 0 for (0, 0).
int32_t MATH_fixatan2(int32_t y, int32_t x);

// ---- 3-vectors ----
void VECTOR_add(const Vector3* a, const Vector3* b, Vector3* out);
void VECTOR_sub(const Vector3* a, const Vector3* b, Vector3* out);
// Each array entry combined with the one vector v.
void VECTOR_addArray(int32_t n, const Vector3* array, const Vector3* v, Vector3* out);
void VECTOR_subArray(int32_t n, const Vector3* array, const Vector3* v, Vector3* out);
void VECTOR_scaleArray(int32_t n, const Vector3* array, float scale, Vector3* out);
float VECTOR_dot(const Vector3* a, const Vector3* b);
void VECTOR_dotArray(int32_t n, const Vector3* array, const Vector3* v, float* out);
void VECTOR_cross(const Vector3* a, const Vector3* b, Vector3* out);
void VECTOR_crossNormalized(const Vector3* a, const Vector3* b, Vector3* out);
float VECTOR_length(const Vector3* v);
float VECTOR_distance(const Vector3* a, const Vector3* b);
// No zero check: a zero vector is outside the contract.
void VECTOR_normalize(const Vector3* v, Vector3* out);
void VECTOR_normalizeScale(const Vector3* v, float length, Vector3* out);
// The angle between two vectors in turns.
float VECTOR_angle(const Vector3* a, const Vector3* b);

// ---- Homogeneous vectors ----
// When the w values differ the second vector is scaled by w1 / w2 first; the result keeps w1.
void VECTOR4_addArray(int32_t n, const Vector4* array, const Vector4* v, Vector4* out);
void VECTOR4_subArray(int32_t n, const Vector4* array, const Vector4* v, Vector4* out);
void VECTOR4_scaleArray(int32_t n, const Vector4* array, float scale, Vector4* out);
void VECTOR4_cross(const Vector4* a, const Vector4* b, Vector4* out);
float VECTOR4_length(const Vector4* v);
float VECTOR4_distance(const Vector4* a, const Vector4* b);
// xyz scaled so that its length is w.
void VECTOR4_setLength(const Vector4* v, Vector4* out);
float VECTOR4_dot(const Vector4* a, const Vector4* b);
float VECTOR4_angle(const Vector4* a, const Vector4* b);

// ---- Matrices (row vectors; angles in turns) ----
void MATRIX_multiply(const Matrix44* a, const Matrix44* b, Matrix44* out);
void MATRIX_multiplyfast(Matrix44* out, const Matrix44* a, const Matrix44* b);
void MATRIX_identity(Matrix44* out);
void MATRIX_transform4(const Vector3* v, const Matrix44* m, Vector4* out);
void MATRIX_transformPoint(const Vector3* v, const Matrix44* m, Vector3* out);
void MATRIX_transformVector4(const Vector4* v, const Matrix44* m, Vector4* out);
void MATRIX_transpose(const Matrix44* m, Matrix44* out);
void MATRIX33_transpose(const Matrix33* m, Matrix33* out);
void MATH_matrixRotateX(const Matrix44* m, const float* angle, Matrix44* out);
void MATH_matrixRotateY(const Matrix44* m, const float* angle, Matrix44* out);
void MATH_matrixRotateZ(const Matrix44* m, const float* angle, Matrix44* out);
void MATH_matrixMulTranslation(const Matrix44* m, const Vector3* v, Matrix44* out);
void MATRIX_scale(const Matrix44* m, const Vector3* v, Matrix44* out);
void MATRIX33_identity(Matrix33* out);
void MATRIX33_multiply(const Matrix33* a, const Matrix33* b, Matrix33* out);
void MATRIX33_rotX(Matrix33* out, float angle);
void MATRIX33_rotY(Matrix33* out, float angle);
void MATRIX33_rotZ(Matrix33* out, float angle);
void MATRIX33_rotateX(const Matrix33* m, float angle, Matrix33* out);
void MATRIX33_rotateY(const Matrix33* m, float angle, Matrix33* out);
void MATRIX33_rotateZ(const Matrix33* m, float angle, Matrix33* out);
void MATRIX33_axisAngle(const Vector3* axis, float angle, Matrix33* out);
void MATRIX33_scaleRows(const Matrix33* m, const Vector3* v, Matrix33* out);

// ---- Quaternions and Euler angles ----
// Euler angles (a, b, c) in turns stand for rotX(a) x rotY(b) x rotZ(c).
void QUAT_toMatrix33(const Quaternion* q, Matrix33* out);
void QUAT_fromMatrix33(const Matrix33* m, Quaternion* out);
void QUAT_fromEuler(const Vector3* angles, Quaternion* out);
// Each angle in [0, 1).
void MATRIX33_toEuler(const Matrix33* m, float* a, float* b, float* c);
void QUAT_toEuler(const Quaternion* q, float* a, float* b, float* c);
// 32 bits: first angle in bits 21-31 (x 2048), second 10-20 (x 2048), third 0-9 (x 1024).
void MATH_packRotation(const Matrix33* m, uint32_t* out);
void MATH_unpackRotation(uint32_t packed, Matrix33* out);

// ---- Vertex pipeline ----
enum : uint32_t {
    XFORM_INDEXED = 1,
    XFORM_ROTATE = 2,
    XFORM_TRANSLATE = 4,
    XFORM_PROJECT = 8,
    XFORM_VIEWSPACE = 16,
    XFORM_CLIPCODES = 0x10000,
    XFORM_EXPAND = 0x20000,
    XFORM_FORCEX87 = 0x10000000,
};
// Clip-code bits of a projected vertex.
enum : uint8_t {
    CLIP_NEAR = 1,
    CLIP_FAR = 2,
    CLIP_TOP = 4,
    CLIP_BOTTOM = 8,
    CLIP_LEFT = 0x10,
    CLIP_RIGHT = 0x20,
};

// A projected vertex: screen x, screen y, depth (0 at near, 1 at far) and 1 / Z.
struct ScreenVertex {
    float x, y, depth, rhw;
};

// Transforms count points (3 floats at the source stride) into the destination (at the
// destination stride): rotated, translated and projected as the kind bits say. Returns the kind
// used (after dropping bits whose state is missing), 0 when nothing was done.
uint32_t XFORM_run(uint32_t kind, int32_t count, const void* source, void* destination);
// The AND and OR of the clip codes of the last run that wrote clip codes.
uint8_t XFORM_clipand();
uint8_t XFORM_clipor();

// Each setter stores one state item and returns the previous one.
const Vector3* XFORM_settranslation(const Vector3* translation);
const Matrix33* XFORM_setrotation(const Matrix33* rotation);
uint8_t* XFORM_setcliparray(uint8_t* clipCodes);
int32_t XFORM_setsourcestride(int32_t bytes);
int32_t XFORM_setdeststride(int32_t bytes);
// Per vertex, how many copies the expanding pass writes.
const uint8_t* XFORM_setduplication(const uint8_t* counts);
ScreenVertex* XFORM_setduplicateoutput(ScreenVertex* output);
// Where the expanding pass writes the clip code of each copy.
uint8_t* XFORM_setduplicateflags(uint8_t* flags);
const uint16_t* XFORM_setindices(const uint16_t* indices);
// Receives each point as it was before projection (3 floats per point).
Vector3* XFORM_setviewarray(Vector3* viewSpace);

void XFORM_setprojection(int32_t left, int32_t top, int32_t width, int32_t height, float nearZ,
                         float farZ, float halfAngleH, float halfAngleV);
void XFORM_setprojectionaspect(int32_t left, int32_t top, int32_t width, int32_t height,
                               float nearZ, float farZ, float halfAngleH);
void XFORM_unproject(float screenX, float screenY, Vector3* out);
// Rotate + translate (and project) count points by the given rotation and the current
// translation, restoring the previous state afterwards.
void XFORM_transformpoints(int32_t count, const Vector3* source, const Matrix33* rotation,
                           Vector3* destination);
void XFORM_transformpointsfull(int32_t count, const Vector3* source, const Matrix33* rotation,
                               ScreenVertex* destination);
// Projects one view-space point; the clip code is written when the pointer is not null.
void XFORM_projectpoint(const Vector3* point, float* screenX, float* screenY, float* depth,
                        float* rhw, uint8_t* clipCode);
// Restores the pipeline's start state (tests).
void XFORM_reset();
