/*
 * Builds 4x4 matrices from scale, quaternion and translation parts, takes them apart again, and
 * supplies the matrix, quaternion and vector arithmetic around that. The four builders share two
 * private helpers, one filling the first three rows from the quaternion and the other the last
 * row. Nothing is kept between calls, and the caller owns the arrays passed in. Transpose,
 * multiply, inverse, cross product, quaternion product and rotation work from local copies or
 * temporaries, which is what lets their output overlap their input.
 */
#include "gfx/anim/anim_math.h"

#include <cmath>
#include <cstring>

namespace QvglAnim {

namespace {
// The rotation rows of a quaternion, scaled per row.
void rotationRows(const float* q, float sx, float sy, float sz, float* out) {
    // q must have unit length for these terms to form a rotation. Scaling whole rows applies the
    // scale before the rotation, since points are row vectors. A half turn about z, q = (0, 0, 1,
    // 0), gives the rows (-sx, 0, 0), (0, -sy, 0) and (0, 0, sz).
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    out[0] = sx * (1.0f - 2.0f * (y * y + z * z));
    out[1] = sx * (2.0f * (x * y + z * w));
    out[2] = sx * (2.0f * (x * z - y * w));
    out[3] = 0.0f;
    out[4] = sy * (2.0f * (x * y - z * w));
    out[5] = sy * (1.0f - 2.0f * (x * x + z * z));
    out[6] = sy * (2.0f * (y * z + x * w));
    out[7] = 0.0f;
    out[8] = sz * (2.0f * (x * z + y * w));
    out[9] = sz * (2.0f * (y * z - x * w));
    out[10] = sz * (1.0f - 2.0f * (x * x + y * y));
    out[11] = 0.0f;
}
void lastRow(const float* t, float* out) {
    // The builders call this after the first twelve floats of out are written, so t must not
    // overlap those. A null t means no translation.
    if (t) {
        out[12] = t[0];
        out[13] = t[1];
        out[14] = t[2];
    } else {
        out[12] = out[13] = out[14] = 0.0f;
    }
    out[15] = 1.0f;
}
// The 3x3 minor of m without row r and column c.
float minor3(const float* m, int r, int c) {
    float a[9];
    int k = 0;
    for (int i = 0; i < 4; ++i) {
        // The nine kept elements are packed in reading order, so r and c must be 0 to 3: any other
        // value would skip nothing and run past a[9].
        if (i == r) continue;
        for (int j = 0; j < 4; ++j) {
            if (j == c) continue;
            a[k++] = m[i * 4 + j];
        }
    }
    return a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) +
           a[2] * (a[3] * a[7] - a[4] * a[6]);
}
} // namespace

void QuatToMatrix(const float* q, float* out) {
    rotationRows(q, 1.0f, 1.0f, 1.0f, out);
    lastRow(nullptr, out);
}

void QuatTransToMatrix(const float* q, const float* translation, float* out) {
    rotationRows(q, 1.0f, 1.0f, 1.0f, out);
    lastRow(translation, out);
}

void ScaleQuatToMatrix(const float* scale, const float* q, float* out) {
    rotationRows(q, scale[0], scale[1], scale[2], out);
    lastRow(nullptr, out);
}

void ScaleQuatTransToMatrix(const float* scale, const float* q, const float* translation,
                            float* out) {
    rotationRows(q, scale[0], scale[1], scale[2], out);
    lastRow(translation, out);
}

void MatrixTranspose(const float* in, float* out) {
    float t[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            t[c * 4 + r] = in[r * 4 + c];
    std::memcpy(out, t, sizeof t);
}

void MatrixMultiply(const float* a, const float* b, float* out) {
    // With row vectors the product applies a first, then b. It is gathered in t because each input
    // row and column is read several times.
    float t[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            t[r * 4 + c] = a[r * 4 + 0] * b[0 * 4 + c] + a[r * 4 + 1] * b[1 * 4 + c] +
                           a[r * 4 + 2] * b[2 * 4 + c] + a[r * 4 + 3] * b[3 * 4 + c];
    std::memcpy(out, t, sizeof t);
}

void MatrixToQuat(const float* m, float* out) {
    const float m00 = m[0], m01 = m[1], m02 = m[2];
    const float m10 = m[4], m11 = m[5], m12 = m[6];
    const float m20 = m[8], m21 = m[9], m22 = m[10];
    // For a rotation matrix the trace plus 1 is 4w². Each branch takes the root for a component
    // that is at least 1/2 in size, so r is at least 1 and the division by it stays well
    // conditioned.
    const float t = m00 + m11 + m22;
    float x, y, z, w;
    if (t >= 0.0f) {
        const float r = std::sqrt(t + 1.0f);
        const float s = 0.5f / r;
        w = r * 0.5f;
        x = (m12 - m21) * s;
        y = (m20 - m02) * s;
        z = (m01 - m10) * s;
    } else if (m22 > m00 && m22 > m11) {
        // A half turn about z has the diagonal (-1, -1, 1): the trace is -1, r is 2, and the
        // result is z = 1 with x, y and w 0.
        const float r = std::sqrt(m22 - m11 - m00 + 1.0f);
        const float s = 0.5f / r;
        z = r * 0.5f;
        x = (m20 + m02) * s;
        y = (m21 + m12) * s;
        w = (m01 - m10) * s;
    } else if (m11 > m00) {
        const float r = std::sqrt(m11 - m22 - m00 + 1.0f);
        const float s = 0.5f / r;
        y = r * 0.5f;
        z = (m21 + m12) * s;
        x = (m10 + m01) * s;
        w = (m20 - m02) * s;
    } else {
        const float r = std::sqrt(m00 - m11 - m22 + 1.0f);
        const float s = 0.5f / r;
        x = r * 0.5f;
        y = (m10 + m01) * s;
        z = (m20 + m02) * s;
        w = (m12 - m21) * s;
    }
    out[0] = x;
    out[1] = y;
    out[2] = z;
    out[3] = w;
}

float MatrixDeterminant(const float* m) {
    float d = 0.0f;
    for (int c = 0; c < 4; ++c) {
        const float cof = minor3(m, 0, c);
        // Expansion along the first row, where the sign alternates and odd columns are subtracted.
        d += (c & 1) ? -m[c] * cof : m[c] * cof;
    }
    return d;
}

float MatrixInverse(const float* in, float* out) {
    float saved[16];
    // The cofactors below need the whole input, so it is copied before out, which may be the same
    // matrix, is written.
    std::memcpy(saved, in, sizeof saved);
    const float d = MatrixDeterminant(saved);
    if (d == 0.0f) return 0.0f;
    const float inv = 1.0f / d;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // Adjugate: the cofactor of (c, r) goes to (r, c).
            const float cof = minor3(saved, c, r);
            // For diag(2, 2, 2, 1) the determinant is 8 and the cofactor of element 0 is 4, giving
            // 4 / 8 = 0.5.
            out[r * 4 + c] = ((r + c) & 1 ? -cof : cof) * inv;
        }
    return d;
}

void Cross(const float* a, const float* b, float* out) {
    const float x = a[1] * b[2] - a[2] * b[1];
    const float y = a[2] * b[0] - a[0] * b[2];
    const float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

void QuatMultiply(const float* p, const float* q, float* out) {
    // Both inputs are read into locals before out is written. Rotating by p q turns a vector by q
    // first and then by p.
    const float px = p[0], py = p[1], pz = p[2], pw = p[3];
    const float qx = q[0], qy = q[1], qz = q[2], qw = q[3];
    out[0] = px * qw + py * qz + pw * qx - pz * qy;
    out[1] = pw * qy - px * qz + pz * qx + py * qw;
    out[2] = pw * qz + px * qy - py * qx + pz * qw;
    out[3] = pw * qw - px * qx - py * qy - pz * qz;
}

void DecomposeMatrix(const float* m, float* scale, float* rotation, float* translation) {
    // The lengths of the three upper rows are the scales, matching the builders, which scale by
    // row. scale and translation each need room for four floats, the fourth set to 1.
    scale[0] = Vec3Length(m);
    scale[1] = Vec3Length(m + 4);
    scale[2] = Vec3Length(m + 8);
    scale[3] = 1.0f;
    MatrixToQuat(m, rotation);
    translation[0] = m[12];
    translation[1] = m[13];
    translation[2] = m[14];
    translation[3] = 1.0f;
}

void SetIdentity(float* m) {
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(m, kIdentity, sizeof kIdentity);
}

// Works element by element, so out may be v itself; QuatRotate relies on that.
void Vec3Scale(const float* v, float s, float* out) {
    out[0] = v[0] * s;
    out[1] = v[1] * s;
    out[2] = v[2] * s;
}
float Vec3Dot(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
float Vec3LengthSquared(const float* v) {
    return Vec3Dot(v, v);
}
float Vec3Length(const float* v) {
    return std::sqrt(Vec3LengthSquared(v));
}
void Vec3Normalise(const float* v, float* out) {
    // v must not have zero length, as the reciprocal is taken without a test.
    Vec3Scale(v, 1.0f / Vec3Length(v), out);
}
void Vec4Sub(const float* a, const float* b, float* out) {
    for (int i = 0; i < 4; ++i)
        out[i] = a[i] - b[i];
}
void Vec4Add(const float* a, const float* b, float* out) {
    for (int i = 0; i < 4; ++i)
        out[i] = a[i] + b[i];
}
void Vec4Scale(const float* v, float s, float* out) {
    for (int i = 0; i < 4; ++i)
        out[i] = v[i] * s;
}
float Vec4LengthSquared(const float* v) {
    return v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3];
}
float Vec4Length(const float* v) {
    return std::sqrt(Vec4LengthSquared(v));
}

void QuatRotate(const float* q, const float* v, float* out) {
    // v' = v + 2w (u x v) + 2 u x (u x v), u the vector part.
    float t[3], u2[3];
    // Computing t = 2 (u x v) once serves both terms. For a quarter turn about z, q = (0, 0,
    // 0.707, 0.707), and v = (1, 0, 0), t is (0, 1.414, 0) and u x t is (-1, 0, 0), so the result
    // is (0, 1, 0).
    Cross(q, v, t);
    Vec3Scale(t, 2.0f, t);
    Cross(q, t, u2);
    const float x = v[0] + q[3] * t[0] + u2[0];
    const float y = v[1] + q[3] * t[1] + u2[1];
    const float z = v[2] + q[3] * t[2] + u2[2];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

} // namespace QvglAnim
