/*
 * Checks the quaternion and matrix helpers against values worked out by hand and by round trips.
 * Together the tests pin down the conventions the helpers share: quaternions are stored x, y, z,
 * w, matrices hold the images of the axes in their rows, and the translation sits in the last row.
 * They also cover singular input and outputs that overlap inputs.
 */
#include "gfx/anim/anim_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace anim_math_test {

using namespace QvglAnim;

// A tolerance of 0 asks for exactly equal values, as the aliasing test does.
void expectNear(const float* a, const float* b, int n, float tol = 1e-6f) {
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(a[i], b[i], tol) << "element " << i;
}

TEST(AnimMath, QuatToMatrixRows) {
    const float identity[4] = {0, 0, 0, 1};
    float m[16], id[16];
    QuatToMatrix(identity, m);
    SetIdentity(id);
    expectNear(m, id, 16);
    const float quarterZ[4] = {0, 0, 0.70710677f, 0.70710677f};
    QuatToMatrix(quarterZ, m);
    // A quarter turn about z has sine and cosine of 45 degrees as its z and w. Row 0 is where the
    // x axis goes, which is y.
    const float row0[4] = {0, 1, 0, 0};
    expectNear(m, row0, 4);
    // A point on x turns onto y, as the same quaternion rotates it.
    const float x[3] = {1, 0, 0};
    float r[3];
    QuatRotate(quarterZ, x, r);
    expectNear(r, row0, 3);
}

TEST(AnimMath, ScaleAndTranslationRows) {
    const float q[4] = {0, 0, 0.70710677f, 0.70710677f}, s[4] = {2, 3, 4, 1}, t[4] = {5, 6, 7, 1};
    float m[16];
    ScaleQuatTransToMatrix(s, q, t, m);
    // Scale comes before rotation: x is stretched by 2 and then turned onto y. In the other order
    // the first row would hold 3 instead of 2.
    const float expected[16] = {0, 2, 0, 0, -3, 0, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1};
    expectNear(m, expected, 16, 1e-6f);
    float scale[4], rot[4], tr[4];
    DecomposeMatrix(m, scale, rot, tr);
    expectNear(scale, s, 3, 1e-5f);
    expectNear(tr, t, 3);
}

TEST(AnimMath, MatrixToQuatTakesTheBranchOfTheLargestDiagonal) {
    // The diagonal sums to 1 - 1 - 1 = -1, so w is 0 and cannot serve as a divisor; x has to be
    // derived first.
    const float halfTurnX[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
    float q[4];
    MatrixToQuat(halfTurnX, q);
    const float expected[4] = {1, 0, 0, 0};
    expectNear(q, expected, 4);
    // Round trips through every branch.
    const float cases[][4] = {{0.1f, 0.2f, 0.3f, 0.927362f},
                              {0.9f, 0.3f, 0.1f, 0.3f},
                              {0.2f, 0.9f, 0.3f, 0.2f},
                              {0.1f, 0.3f, 0.9f, 0.2f}};
    // The largest component is w, x, y and z in turn. The cases are normalized first because not
    // all of them have unit length.
    for (const auto& c : cases) {
        float n[4];
        const float len = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2] + c[3] * c[3]);
        for (int i = 0; i < 4; ++i)
            n[i] = c[i] / len;
        float m[16], back[4];
        QuatToMatrix(n, m);
        MatrixToQuat(m, back);
        // A quaternion and its negative are the same rotation, so the result is flipped to the
        // input's sign before comparing.
        const float sign = back[3] * n[3] + back[0] * n[0] >= 0 ? 1.0f : -1.0f;
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(back[i] * sign, n[i], 1e-5f);
    }
}

TEST(AnimMath, InverseOfAZeroRowLeavesTheOutputAlone) {
    const float m[16] = {1, 2, 3, 0, 0, 0, 0, 0, 4, 5, 6, 0, 7, 8, 9, 1};
    float out[16];
    // The fill value would reveal any element written before the zero determinant was noticed.
    for (float& x : out)
        x = 42.0f;
    EXPECT_EQ(MatrixInverse(m, out), 0.0f);
    for (float x : out)
        EXPECT_EQ(x, 42.0f);
}

TEST(AnimMath, InverseInPlaceUndoesTheMatrix) {
    const float q[4] = {0.1825742f, 0.3651484f, 0.5477226f, 0.7302967f}, s[4] = {2, 1, 0.5f, 1},
                t[4] = {3, -4, 5, 1};
    float m[16], inv[16], product[16], id[16];
    ScaleQuatTransToMatrix(s, q, t, m);
    std::memcpy(inv, m, sizeof m);
    // The return value is the determinant of the input, even though the input is overwritten here.
    EXPECT_NEAR(MatrixInverse(inv, inv), MatrixDeterminant(m), 1e-5f);
    EXPECT_NEAR(MatrixDeterminant(m), 1.0f, 1e-5f); // 2 x 1 x 0.5
    MatrixMultiply(m, inv, product);
    SetIdentity(id);
    expectNear(product, id, 16, 1e-5f);
}

TEST(AnimMath, AliasedOutputsMatchSeparateOnes) {
    const float p[4] = {0.1f, 0.2f, 0.3f, 0.9f}, q[4] = {-0.4f, 0.5f, 0.1f, 0.7f};
    float separate[4], aliased[4];
    QuatMultiply(p, q, separate);
    std::memcpy(aliased, p, sizeof aliased);
    QuatMultiply(aliased, q, aliased);
    expectNear(aliased, separate, 4, 0.0f);
    float a[16], b[16], ab[16];
    for (int i = 0; i < 16; ++i)
        a[i] = float(i + 1), b[i] = float(16 - i) * 0.5f;
    MatrixMultiply(a, b, ab);
    // The separate product is taken first, since this call destroys a.
    MatrixMultiply(a, b, a);
    expectNear(a, ab, 16, 0.0f);
    float t[16];
    MatrixTranspose(ab, t);
    MatrixTranspose(ab, ab);
    expectNear(ab, t, 16, 0.0f);
    const float u[3] = {1, 0, 0}, v[3] = {0, 1, 0};
    float c[3] = {1, 0, 0};
    Cross(c, v, c);
    const float z[3] = {0, 0, 1};
    expectNear(c, z, 3, 0.0f);
    (void)u;
}

} // namespace anim_math_test
