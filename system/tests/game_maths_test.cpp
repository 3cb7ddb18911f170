/*
 * Checks the game's maths against independent answers: brute force for the assignment solver,
 * hand-worked geometry, and matrix and quaternion routes that must agree with each other. The
 * heading tracker is driven step by step and its counters are compared after each update. A final
 * test folds the results of a fixed workload into one hash, so a changed bit in a covered function
 * shows up even where the tolerances of the other tests would hide it.
 */
#include "system/game_maths.h"

#include "platform/maths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

namespace {

// ---- Assignment ----

int64_t totalCost(const std::vector<int32_t>& c, int n, const std::vector<int32_t>& col) {
    // Summed in 64 bits because a few 32-bit costs near the limits already overflow an int32_t.
    int64_t sum = 0;
    for (int i = 0; i < n; ++i)
        sum += c[i * n + col[i]];
    return sum;
}

// Takes the vector by value because it sorts it. After sorting, a permutation of 0 to n-1 reads 0,
// 1, 2 and so on; a duplicate such as {0, 2, 2} fails at index 1.
bool isPermutation(std::vector<int32_t> col) {
    std::sort(col.begin(), col.end());
    for (size_t i = 0; i < col.size(); ++i)
        if (col[i] != int32_t(i)) return false;
    return true;
}

// Tries all n! assignments, so it is meant for small n: the largest use here is n = 7 with 5040 of
// them. The identity is the first permutation in sorted order, which next_permutation needs in
// order to visit every one before it returns false.
int64_t bruteForce(const std::vector<int32_t>& c, int n) {
    std::vector<int32_t> perm(n);
    std::iota(perm.begin(), perm.end(), 0);
    int64_t best = INT64_MAX;
    do
        best = std::min(best, totalCost(c, n, perm));
    while (std::next_permutation(perm.begin(), perm.end()));
    return best;
}

TEST(Assignment, SmallCases) {
    int32_t column[3] = {-1, -1, -1};
    const int32_t one[1] = {42};
    // Only the low byte of the result is compared here: it is 1 when the solver finishes within
    // its budget and 0 in the zero-budget case further down.
    EXPECT_EQ(ASSIGN_solveMinCost(one, 1, column, 5000) & 0xFF, 1);
    EXPECT_EQ(column[0], 0);

    const int32_t identity[9] = {0, 1, 1, 1, 0, 1, 1, 1, 0};
    EXPECT_EQ(ASSIGN_solveMinCost(identity, 3, column, 5000) & 0xFF, 1);
    EXPECT_EQ(column[0], 0);
    EXPECT_EQ(column[1], 1);
    EXPECT_EQ(column[2], 2);

    // Every row prefers column 0: the reduction has free rows to place.
    const int32_t crowded[9] = {1, 5, 9, 1, 7, 4, 1, 3, 8};
    EXPECT_EQ(ASSIGN_solveMinCost(crowded, 3, column, 5000) & 0xFF, 1);
    std::vector<int32_t> c(crowded, crowded + 9), col(column, column + 3);
    EXPECT_TRUE(isPermutation(col));
    // The best total is 8, from columns 0, 2, 1 with costs 1 + 4 + 3. Comparing totals rather than
    // columns keeps the test valid when several assignments tie.
    EXPECT_EQ(totalCost(c, 3, col), bruteForce(c, 3));
}

TEST(Assignment, OptimalOnRandomMatrices) {
    std::mt19937 rng(2024);
    for (int trial = 0; trial < 300; ++trial) {
        // n runs from 2 to 7, which keeps the brute force affordable for all 300 trials.
        int n = 2 + trial % 6;
        int spread = trial % 3 == 0 ? 3 : 1000; // few distinct values make many ties
        std::vector<int32_t> c(n * n);
        // Odd trials shift the costs down by 500, so negative costs are covered as well.
        for (int32_t& v : c)
            v = int32_t(rng() % spread) - (trial % 2 ? 500 : 0);
        std::vector<int32_t> col(n, -1);
        EXPECT_EQ(ASSIGN_solveMinCost(c.data(), n, col.data(), 5000) & 0xFF, 1);
        // Must stop the test on failure: totalCost uses these columns as indices, and a bad one
        // could read outside the matrix.
        ASSERT_TRUE(isPermutation(col)) << "trial " << trial;
        ASSERT_EQ(totalCost(c, n, col), bruteForce(c, n)) << "trial " << trial;
    }
}

TEST(Assignment, BudgetAndLargeProblems) {
    // A 50 x 50 problem with one hidden optimum of cost 0.
    std::mt19937 rng(5);
    const int n = ASSIGN_MAX;
    std::vector<int32_t> perm(n);
    std::iota(perm.begin(), perm.end(), 0);
    std::shuffle(perm.begin(), perm.end(), rng);
    std::vector<int32_t> c(n * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            c[i * n + j] = j == perm[i] ? 0 : 1 + int32_t(rng() % 100000);
    std::vector<int32_t> col(n);
    EXPECT_EQ(ASSIGN_solveMinCost(c.data(), n, col.data(), 5000) & 0xFF, 1);
    // Every other cell costs at least 1, so the hidden permutation is the single optimum and the
    // columns can be compared directly.
    EXPECT_EQ(col, perm);

    // Identical rows: the column reduction gives every column to row 0 and leaves 49 rows free.
    // With no budget the row reduction stops at once; the assignment is still complete and
    // optimal.
    std::vector<int32_t> all(n * n, 0);
    // The cost depends on the column alone, so every complete assignment costs the same, 41650 for
    // n = 50. That is why totals are compared below and not columns.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            all[i * n + j] = j * (j + 1);
    std::fill(col.begin(), col.end(), -1);
    // A low byte of 0 does not mean the output is unusable: the columns are still filled with a
    // full permutation.
    EXPECT_EQ(ASSIGN_solveMinCost(all.data(), n, col.data(), 0) & 0xFF, 0);
    EXPECT_TRUE(isPermutation(col));
    std::vector<int32_t> withBudget(n);
    ASSIGN_solveMinCost(all.data(), n, withBudget.data(), 5000);
    EXPECT_EQ(totalCost(all, n, col), totalCost(all, n, withBudget));

    // Outside 1..50 nothing is written.
    std::vector<int32_t> big(51 * 51, 1), out(51, -7);
    // Here the whole return value must be 0, not just its low byte. The matrix really has 51 x 51
    // cells, so the size is the only thing wrong with the call.
    EXPECT_EQ(ASSIGN_solveMinCost(big.data(), 51, out.data(), 5000), 0);
    EXPECT_EQ(ASSIGN_solveMinCost(big.data(), 0, out.data(), 5000), 0);
    EXPECT_EQ(out[0], -7);
}

// The off-diagonal choice totals -4294967296, and the two costs in a row differ by 4294967295.
// Neither fits in 32 bits, so the solver has to add and subtract in a wider type.
TEST(Assignment, ExtremeCostsDoNotOverflow) {
    const int32_t c[4] = {INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX};
    int32_t col[2];
    EXPECT_EQ(ASSIGN_solveMinCost(c, 2, col, 5000) & 0xFF, 1);
    EXPECT_EQ(col[0], 1);
    EXPECT_EQ(col[1], 0);
}

// ---- Geometry ----

void expectVec(const Vector3& v, float x, float y, float z, float tolerance = 1e-5f) {
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

// The cylinder has no end caps in these cases: the ray hits or misses by its distance from the
// axis line alone.
TEST(Geometry, RayAgainstCylinder) {
    const Vector3 base{0, 0, 0}, axis{0, 1, 0};
    float tIn = -1, tOut = -1, tClosest = -1;
    Vector3 nIn{}, nOut{};
    // Across the axis at height 1: in at x = -2, out at x = 2.
    Vector3 origin{-10, 1, 0}, dir{1, 0, 0};
    EXPECT_EQ(GEOM_rayCylinder(&origin, &dir, &base, &axis, 2, &tIn, &tOut, &tClosest, &nIn, &nOut),
              1);
    EXPECT_NEAR(tIn, 8, 1e-5);
    EXPECT_NEAR(tOut, 12, 1e-5);
    EXPECT_NEAR(tClosest, 10, 1e-5);
    expectVec(nIn, -1, 0, 0);
    expectVec(nOut, 1, 0, 0);
    // A slanted ray below the base point: normals stay horizontal.
    Vector3 o2{-10, -4, 0}, d2{0.8f, 0.6f, 0};
    // The ray covers 0.8 across the axis per unit of length, so the wall at x = -2 is reached
    // after 8 / 0.8 = 10 and the far wall after 12 / 0.8 = 15.
    EXPECT_EQ(GEOM_rayCylinder(&o2, &d2, &base, &axis, 2, &tIn, &tOut, &tClosest, &nIn, &nOut), 1);
    EXPECT_NEAR(tIn, 10, 1e-4);
    EXPECT_NEAR(tOut, 15, 1e-4);
    expectVec(nIn, -1, 0, 0);
    expectVec(nOut, 1, 0, 0);
    // Passing by at distance 3.
    Vector3 o3{-10, 1, 3};
    EXPECT_EQ(GEOM_rayCylinder(&o3, &dir, &base, &axis, 2, &tIn, &tOut, &tClosest, &nIn, &nOut), 0);
    // Parallel to the axis: inside or outside for the whole length.
    Vector3 up{0, 1, 0}, inside{1, -5, 0}, outside{3, -5, 0};
    EXPECT_EQ(GEOM_rayCylinder(&inside, &up, &base, &axis, 2, &tIn, &tOut, &tClosest, &nIn, &nOut),
              1);
    // A parallel ray inside has no entry or exit point, so the outputs are fixed values compared
    // exactly. FLT_MIN is the smallest positive normal float, not a large negative number.
    EXPECT_EQ(tIn, FLT_MIN);
    EXPECT_EQ(tOut, FLT_MAX);
    // Both normals point against the ray direction here, since no wall is crossed that could
    // supply one.
    expectVec(nIn, 0, -1, 0);
    expectVec(nOut, 0, -1, 0);
    EXPECT_EQ(GEOM_rayCylinder(&outside, &up, &base, &axis, 2, &tIn, &tOut, &tClosest, &nIn, &nOut),
              0);
}

TEST(Geometry, CircleTangents) {
    const Vector3 centre{0, 5, 0};
    Vector3 t1, t2;
    Vector3 p{2, 3, 0};
    // Heights are ignored and the results lie at y = 0. On the ground the point is 2 from the
    // centre, so the tangent points sit 1 * 1 / 2 = 0.5 towards it and sqrt(1 - 0.25) to each
    // side, the negative z side first.
    EXPECT_EQ(GEOM_circleTangentPoints(&p, &centre, 1, &t1, &t2), 1);
    expectVec(t1, 0.5f, 0, -std::sqrt(0.75f));
    expectVec(t2, 0.5f, 0, std::sqrt(0.75f));
    // On the circle both tangent points are the point itself, on the ground.
    Vector3 on{0, 7, 1};
    EXPECT_EQ(GEOM_circleTangentPoints(&on, &centre, 1, &t1, &t2), 1);
    expectVec(t1, 0, 0, 1);
    expectVec(t2, 0, 0, 1);
    Vector3 in{0.5f, 0, 0};
    EXPECT_EQ(GEOM_circleTangentPoints(&in, &centre, 1, &t1, &t2), 0);
    // The centre of a circle of radius 0 has no tangent.
    EXPECT_EQ(GEOM_circleTangentPoints(&centre, &centre, 0, &t1, &t2), 0);
}

// The parameters are fractions of the way from a to b on the ground. In the first case the line
// enters at x = -1, a quarter of the way from -2 to 2, and leaves at three quarters.
TEST(Geometry, LineAgainstCircle) {
    struct Case {
        Vector3 a, b;
        float radius;
        int result;
        float t1, t2;
    };
    const Case cases[] = {
        {{-2, 0, 0}, {2, 0, 0}, 1, 1, 0.25f, 0.75f},
        {{-2, 9, 1}, {2, 9, 1}, 1, 1, 0.5f, 0.5f},  // touching
        {{-2, 0, 2}, {2, 0, 2}, 1, 0, -1, -1},      // misses: outs untouched
        {{0, 0, 0}, {0.01f, 0, 0.01f}, 1, 0, 0, 0}, // too short: outs 0
    };
    const Vector3 centre{0, 0, 0};
    for (const Case& c : cases) {
        // Starting at -1 tells the two kinds of failure apart: a miss leaves the values alone,
        // while a segment that is too short sets them to 0.
        float t1 = -1, t2 = -1;
        EXPECT_EQ(GEOM_lineCircleParams(&c.a, &c.b, &centre, c.radius, &t1, &t2), c.result);
        EXPECT_NEAR(t1, c.t1, 1e-6);
        EXPECT_NEAR(t2, c.t2, 1e-6);
    }
}

TEST(Geometry, GroundHelpersAndHeadings) {
    Vector3 a{1, 7, 1}, b{4, -3, 5};
    float out[4];
    // Height is left out: the offsets 3 in x and 4 in z give the length 5 in the first element.
    GEOM_groundDelta(&a, &b, out);
    EXPECT_EQ(out[0], 5.0f);
    EXPECT_EQ(out[1], 3.0f);
    EXPECT_EQ(out[2], 4.0f);
    GEOM_groundDeltaApprox(&a, &b, out);
    // The approximation gives 5.5 where the exact length is 5; 5.5 is the larger offset plus half
    // the smaller, 4 + 1.5.
    EXPECT_EQ(out[0], 5.5f);
    struct Case {
        Vector3 to;
        float heading;
    };
    // Heading 0 along +z, a quarter turn along +x.
    const Case cases[] = {{{0, 0, 1}, 0},
                          {{1, 0, 0}, 0.25f},
                          {{0, 0, -1}, 0.5f},
                          {{-1, 0, 0}, -0.25f},
                          {{1, 0, 1}, 0.125f}};
    const Vector3 origin{0, 0, 0};
    for (const Case& c : cases) {
        // Two routes must agree on the heading, and walking the returned distance along it must
        // lead back to the target. Headings are in turns, so -x comes out as -0.25 and not 0.75.
        GEOM_groundDeltaHeading(&origin, &c.to, out);
        EXPECT_FLOAT_EQ(out[3], c.heading);
        float distance, heading;
        GEOM_distanceAndHeading(&origin, &c.to, &distance, &heading);
        EXPECT_FLOAT_EQ(heading, c.heading);
        Vector3 back;
        GEOM_pointAtHeading(&origin, distance, heading, &back);
        expectVec(back, c.to.x, 0, c.to.z);
    }
    Vector3 lifted{1, 3, 1}, p;
    GEOM_pointAtHeading(&lifted, 2, 0.25f, &p);
    // The start height is kept: two units along +x move (1, 3, 1) to (3, 3, 1).
    expectVec(p, 3, 3, 1);
    GEOM_polarVector(2, 0.25f, out);
    EXPECT_EQ(out[0], 2.0f);
    EXPECT_NEAR(out[1], 2.0f, 1e-6);
    EXPECT_NEAR(out[2], 0.0f, 1e-6);
    // The last element is the same quarter turn in integer-like steps, 0.25 * 4096.
    EXPECT_EQ(out[3], 1024.0f);
}

// ---- Matrices and quaternions ----

Matrix44 identity44() {
    Matrix44 m;
    MATRIX_identity(&m);
    return m;
}

TEST(Matrix44Ops, BuildingBlocks) {
    Matrix44 m = identity44();
    m.Translate(1, 2, 3);
    m.Rotate(90, 0, 2, 0); // axis normalised
    Vector3 p{1, 0, 0}, out;
    MATRIX_transformPoint(&p, &m, &out);
    // Pre-multiplied: rotated first (x to -z), then translated.
    expectVec(out, 1, 2, 2);

    // The point (1, 0, 0) first moves to (2, 1, 1) and is then scaled by 2, 3 and 4 to (4, 3, 4).
    Matrix44 s = identity44();
    s.Scale(2, 3, 4);
    s.TranslateVec(Vector3{1, 1, 1});
    MATRIX_transformPoint(&p, &s, &out);
    // Pre-multiplied: the translation is applied before the scale.
    expectVec(out, 4, 3, 4);

    // The affine inverse undoes the matrix; the fourth column is left as it was.
    Matrix44 a = identity44();
    a.Rotate(30, 1, 2, 3);
    a.Scale(2, 0.5f, 3);
    a.Translate(5, -6, 7);
    // A value the identity would not hold there, so the check below can tell an untouched fourth
    // column from a rewritten one.
    a.m[0][3] = 0.25f;
    Matrix44 inv = a;
    inv.InvertAffine();
    EXPECT_EQ(inv.m[0][3], 0.25f);
    Vector3 q{0.3f, -1.2f, 4.0f}, there, back;
    MATRIX_transformPoint(&q, &a, &there);
    MATRIX_transformPoint(&there, &inv, &back);
    expectVec(back, q.x, q.y, q.z, 1e-4f);

    Matrix44 t = a;
    t.Transpose();
    EXPECT_EQ(t.m[1][3], a.m[3][1]);
    Matrix44 before = a;
    // An axis of length 0 cannot be normalised, so the call must return with the matrix unchanged
    // bit for bit.
    a.Rotate(45, 0, 0, 0);
    EXPECT_EQ(std::memcmp(&a, &before, sizeof a), 0) << "no axis, no rotation";
}

TEST(QuaternionOps, ProductsAndInterpolation) {
    Quaternion i{1, 0, 0, 0}, j{0, 1, 0, 0}, k;
    QUAT_multiply(&i, &j, &k);
    EXPECT_EQ(k.z, 1.0f);
    EXPECT_EQ(k.w, 0.0f);

    // Axis-angle and the matrix agree with the matrix rotation.
    Vector3 axis{0, 1, 0};
    Quaternion q;
    // This angle is in turns while Matrix44::Rotate takes degrees, so 0.25 here matches 90 below.
    QUAT_fromAxisAngle(&axis, 0.25f, &q);
    Matrix44 fromQ, fromRotate = identity44();
    QUAT_toMatrix(&q, &fromQ);
    fromRotate.Rotate(90, 0, 1, 0);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(fromQ.m[r][c], fromRotate.m[r][c], 1e-6);

    // Composition: two quarter turns make a half turn.
    Quaternion half;
    QUAT_multiply(&q, &q, &half);
    EXPECT_NEAR(half.y, 1.0f, 1e-6);

    Quaternion a{0.2f, 0.4f, 0.4f, 0.8f}, norm, out;
    QUAT_normalize(&a, &norm);
    QUAT_nlerp(0.0f, &a, &j, &out);
    EXPECT_FLOAT_EQ(out.x, norm.x);
    EXPECT_FLOAT_EQ(out.w, norm.w);
    // A negated quaternion stands for the same rotation. The blend must flip one input's sign: a
    // plain mix of a and -a would cancel to zero at t = 0.5.
    Quaternion minusA{-a.x, -a.y, -a.z, -a.w};
    for (float t : {0.0f, 0.3f, 0.5f, 1.0f}) {
        QUAT_nlerp(t, &a, &minusA, &out);
        EXPECT_NEAR(out.x, norm.x, 1e-6) << t;
        EXPECT_NEAR(out.w, norm.w, 1e-6) << t;
    }
    QUAT_nlerp(1.0f, &i, &j, &out);
    EXPECT_NEAR(out.y, 1.0f, 1e-6);
    Quaternion zero{0, 0, 0, 0};
    QUAT_normalize(&zero, &out);
    // Normalising a zero quaternion yields 0 rather than the NaN a division by its length would
    // give.
    EXPECT_EQ(out.w, 0.0f);
    QUAT_identity(&out);
    EXPECT_EQ(out.w, 1.0f);
}

// ---- Heading tracker ----

TEST(HeadingTrackerTest, SettlesAfterSteadyHeadings) {
    HeadingTracker h;
    h.Init(100);
    EXPECT_EQ(h.steadyCount, 1);
    EXPECT_EQ(h.budget, 5);
    EXPECT_EQ(h.IsSettled(100), 1);

    struct Step {
        float heading;
        int32_t steady, budget, settled;
    };
    // A big change resets the steady count to 1 and costs one unit of budget. A small one brings
    // the count to 0, which settles the tracker and refills the budget to 5.
    const Step steps[] = {
        {1.0f / 36.0f, 1, 4, 0}, // exactly 10 degrees is a big change
        {0.03f, 0, 5, 1},        // small: steady count was 1, so it settles and refills
        {0.5f, 1, 4, 0},         {0.49f, 0, 5, 1}, {0.98f, 1, 4, 0}, // across the wrap a big change
        {0.0f, 0, 5, 1}, // 0.02 turn across the wrap: small
    };
    int32_t tick = 100;
    for (const Step& s : steps) {
        h.Update(s.heading, ++tick);
        EXPECT_EQ(h.steadyCount, s.steady) << s.heading;
        EXPECT_EQ(h.budget, s.budget) << s.heading;
        EXPECT_EQ(h.settled, s.settled) << s.heading;
    }
}

TEST(HeadingTrackerTest, BudgetRunsOutAndStaleTrackersCountAsSettled) {
    HeadingTracker h;
    h.Init(0);
    float heading = 0;
    // Five quarter turns use up the budget of 5 one by one without settling. The heading grows
    // past 1 without being wrapped first.
    for (int i = 0; i < 5; ++i) {
        heading += 0.25f;
        h.Update(heading, i);
        EXPECT_EQ(h.settled, 0);
    }
    EXPECT_EQ(h.budget, 0);
    // With the budget gone even big changes count down.
    h.Update(heading + 0.25f, 5);
    EXPECT_EQ(h.settled, 1);
    EXPECT_EQ(h.budget, 5);

    // One big change after the refill leaves the tracker unsettled at tick 6. That answer holds
    // through tick 7, and from tick 8 the tracker counts as stale and so as settled.
    h.Update(heading + 0.5f, 6);
    EXPECT_EQ(h.IsSettled(6), 0);
    EXPECT_EQ(h.IsSettled(7), 0);
    EXPECT_EQ(h.IsSettled(8), 1) << "no update for more than one tick";
}

// ---- Determinism ----

uint64_t mix(uint64_t h, float f) {
    // Copies the raw bits, so values that compare equal but differ in bits, such as 0.0 and -0.0,
    // hash differently.
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return (h ^ bits) * 1099511628211ull;
}

// The game maths must give the same bits on every run and machine of one build. The hash was
// taken once from this implementation.
TEST(GameMathsDeterminism, FixedWorkloadHash) {
    // The order of the calls and of the mixed values is part of the expected hash; adding or
    // moving a mix changes it even when the maths is the same.
    uint64_t h = 1469598103934665603ull;
    for (int i = 0; i < 2000; ++i) {
        float f = float(i) * 0.0173f - 17.0f;
        Vector3 a{f, f * 0.5f, -f * 0.25f}, b{f * 0.3f + 1.0f, 2.0f, f * 0.7f - 3.0f};
        float out[4];
        GEOM_groundDeltaHeading(&a, &b, out);
        for (float v : out)
            h = mix(h, v);
        Vector3 p;
        GEOM_pointAtHeading(&a, f, f * 0.01f, &p);
        h = mix(mix(mix(h, p.x), p.y), p.z);
        Quaternion q, r, s;
        Vector3 axis{0.6f, 0.0f, 0.8f};
        QUAT_fromAxisAngle(&axis, f * 0.03f, &q);
        QUAT_fromAxisAngle(&axis, f * -0.07f, &r);
        QUAT_nlerp(0.3f, &q, &r, &s);
        h = mix(mix(mix(mix(h, s.x), s.y), s.z), s.w);
        Matrix44 m = identity44();
        m.Rotate(f * 10.0f, 1, 2, 3);
        m.Translate(f, 1, 2);
        m.InvertAffine();
        for (int k = 0; k < 16; ++k)
            h = mix(h, m.m[k / 4][k % 4]);
        // Reset in each round because a miss leaves both untouched; otherwise values from an
        // earlier round would enter the hash.
        float t1 = 0, t2 = 0;
        Vector3 c{0, 0, 0};
        GEOM_lineCircleParams(&a, &b, &c, 5.0f, &t1, &t2);
        h = mix(mix(h, t1), t2);
    }
    EXPECT_EQ(h, 16018835260080502336ull);
}

} // namespace
