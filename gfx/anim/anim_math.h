// Matrix, quaternion and vector kernels of the animation evaluator, also called directly by the
// game's animation code. Matrices are 16 floats, row-major, with points as row vectors multiplied
// on the left and the translation in the last row. Quaternions are (x, y, z, w).
#pragma once

namespace QvglAnim {

void QuatToMatrix(const float* q, float* out);
void QuatTransToMatrix(const float* q, const float* translation, float* out);
void ScaleQuatToMatrix(const float* scale, const float* q, float* out);
void ScaleQuatTransToMatrix(const float* scale, const float* q, const float* translation,
                            float* out);
// in and out may be the same matrix.
void MatrixTranspose(const float* in, float* out);
// out = a x b; out may be a or b.
void MatrixMultiply(const float* a, const float* b, float* out);
void MatrixToQuat(const float* m, float* out);
float MatrixDeterminant(const float* m);
// Returns the determinant; when it is 0 the output is left unchanged. in and out may be the same.
float MatrixInverse(const float* in, float* out);
// out = a x b; out may alias a or b.
void Cross(const float* a, const float* b, float* out);
// out = p q (Hamilton product); out may alias p or q.
void QuatMultiply(const float* p, const float* q, float* out);
void DecomposeMatrix(const float* m, float* scale, float* rotation, float* translation);
void SetIdentity(float* m);

// 3-vector helpers.
void Vec3Scale(const float* v, float s, float* out);
float Vec3Dot(const float* a, const float* b);
float Vec3LengthSquared(const float* v);
float Vec3Length(const float* v);
void Vec3Normalise(const float* v, float* out);
// 4-vector helpers.
void Vec4Sub(const float* a, const float* b, float* out);
void Vec4Add(const float* a, const float* b, float* out);
void Vec4Scale(const float* v, float s, float* out);
float Vec4Length(const float* v);
float Vec4LengthSquared(const float* v);

// Rotates v (3 floats) by the unit quaternion q.
void QuatRotate(const float* q, const float* v, float* out);

} // namespace QvglAnim
