// The shared maths records: vectors, matrices and quaternions. Light on purpose: widely included.
#pragma once

namespace QV::Math {

// x across the pitch, z along it, y up.
struct Vector3 {
    float x, y, z;
};

// A homogeneous vector.
struct Vector4 {
    float x, y, z, w;
};

// 9 floats, row-major.
struct Matrix33 {
    float m[3][3];
};

// 16 floats, row-major; points are row vectors multiplied on the left; the last row holds the
// translation. The member operations are the game's (system/game_maths.cpp).
struct alignas(16) Matrix44 {
    float m[4][4];

    // this = M x this.
    void PreMultiply(const Matrix44& M);
    // Inverts an affine matrix in place; the fourth column is left as it is.
    void InvertAffine();
    void Transpose();
    // Pre-multiplies by the rotation of `degrees` about the (normalised) axis.
    void Rotate(float degrees, float x, float y, float z);
    void Translate(float x, float y, float z);
    void TranslateVec(const Vector3& v);
    void Scale(float x, float y, float z);
};

struct alignas(16) Quaternion {
    float x, y, z, w;
};

} // namespace QV::Math

using QV::Math::Matrix33;
using QV::Math::Matrix44;
using QV::Math::Quaternion;
using QV::Math::Vector3;
using QV::Math::Vector4;
