/*
 * Checks the maths library's random numbers, trigonometry, exponentials, fixed-point functions,
 * matrices, quaternions and vectors. Angles in the floating-point functions are in turns, so a
 * quarter turn is 0.25, and kTwoPi converts them where the standard library serves as reference.
 * Results are tested in three ways: exactly where the value is known, within a tolerance over wide
 * sweeps, and by hashing the bits of many results, so that any change in rounding is noticed.
 * Matrices are compared element by element with expectNear.
 */
#include "platform/maths.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

constexpr double kTwoPi = 6.283185307179586;

TEST(CoreRandom, SequenceFromSeed) {
    RAND_seed(0);
    EXPECT_EQ(RAND_next(), 0x559A51EDu);
    EXPECT_EQ(RAND_next(), 0x274EA7F5u);
    EXPECT_EQ(RAND_next(), 0xE827F7E0u);
    // Gives back the seed that was set, not the state after the three draws.
    EXPECT_EQ(RAND_getseed(), 0u);

    RAND_seed(0xDEADBEEF);
    uint32_t first[50];
    for (uint32_t& v : first)
        v = RAND_next();
    // Setting the same seed again must restart the whole sequence, whatever was drawn before.
    RAND_seed(0xDEADBEEF);
    for (uint32_t v : first)
        ASSERT_EQ(RAND_next(), v);
    EXPECT_EQ(RAND_getseed(), 0xDEADBEEFu);
}

TEST(Trig, WrapTurns) {
    // The result lies from -0.5 up to but not including 0.5, so 0.5 itself becomes -0.5 and 0.75
    // becomes -0.25, while the largest float below 0.5 stays as it is.
    struct Case {
        float in, out;
    };
    // Compared bit for bit: a negative zero comes out positive, in range or not.
    const Case cases[] = {
        {0.5f, -0.5f},    {-0.5f, -0.5f},
        {1.25f, 0.25f},   {-1.75f, 0.25f},
        {0.0f, 0.0f},     {-0.0f, 0.0f},
        {-3.0f, 0.0f},    {0.75f, -0.25f},
        {-0.75f, 0.25f},  {3.0f, 0.0f},
        {0.49f, 0.49f},   {-0.49f, -0.49f},
        {1e-30f, 1e-30f}, {std::nextafter(0.5f, 0.0f), std::nextafter(0.5f, 0.0f)}};
    for (const Case& c : cases)
        EXPECT_EQ(std::bit_cast<uint32_t>(GEOM_wrapTurns(c.in)), std::bit_cast<uint32_t>(c.out))
            << c.in;
    // NaN is tested apart from the table because its bit pattern is not fixed.
    EXPECT_TRUE(std::isnan(GEOM_wrapTurns(std::numeric_limits<float>::quiet_NaN())));
}

TEST(Trig, ExactAtTheQuadrants) {
    // Exact values are expected here, with no tolerance. At 1048576.75 neighbouring floats are
    // 0.125 apart, so the quarter is still held exactly; 1e20 can only be a whole number of turns.
    struct Case {
        float turns, sin, cos;
    };
    // Negative turns and turns far out, down to where a float holds only whole turns.
    const Case cases[] = {{0, 0, 1},       {0.25f, 1, 0},        {0.5f, 0, -1},
                          {0.75f, -1, 0},  {-0.25f, -1, 0},      {1.0f, 0, 1},
                          {100.25f, 1, 0}, {-0.75f, 1, 0},       {-1.5f, 0, -1},
                          {-2.25f, -1, 0}, {1048576.75f, -1, 0}, {-1048576.5f, 0, -1},
                          {-3e9f, 0, 1},   {1e20f, 0, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(MATH_sin(c.turns), c.sin) << c.turns;
        EXPECT_EQ(MATH_cos(c.turns), c.cos) << c.turns;
        // Starts outside the range of sine and cosine, so an output that was never written fails
        // the check.
        float s = 2, co = 2;
        MATH_sincos(&c.turns, &s, &co);
        EXPECT_EQ(s, c.sin) << c.turns;
        EXPECT_EQ(co, c.cos) << c.turns;
    }
    EXPECT_TRUE(std::isnan(MATH_sin(std::numeric_limits<float>::quiet_NaN())));
    // Takes y before x. The results are turns: (1, 1) is an eighth, (-1, -1) is -0.375, and the
    // origin, which has no direction, gives 0.
    struct Atan {
        float y, x, turns;
    };
    const Atan atans[] = {{0, 1, 0},      {1, 0, 0.25f},     {0, -1, 0.5f}, {-1, 0, -0.25f},
                          {1, 1, 0.125f}, {-1, -1, -0.375f}, {0, 0, 0}};
    for (const Atan& a : atans)
        EXPECT_FLOAT_EQ(MATH_atan2(a.y, a.x), a.turns) << a.y << "," << a.x;
    // The range is (-0.5, 0.5]: a tiny negative y behind the origin stays at the half turn.
    EXPECT_EQ(MATH_atan2(-1e-30f, -1.0f), 0.5f);
}

// Accuracy against the double-precision library over a sweep.
TEST(Trig, CloseToTheExactValues) {
    // Covers about 2.74 turns each way, so the reduction to one turn is tested as well as the
    // curve itself.
    for (int i = -2000; i <= 2000; ++i) {
        float t = float(i) * 0.00137f;
        double r = double(t) * kTwoPi;
        ASSERT_NEAR(MATH_sin(t), std::sin(r), 2e-7) << t;
        ASSERT_NEAR(MATH_cos(t), std::cos(r), 2e-7) << t;
        float s, c;
        MATH_sincos(&t, &s, &c);
        // Exact equality: callers may replace the two single calls with the combined one without
        // changing a bit.
        ASSERT_EQ(s, MATH_sin(t));
        ASSERT_EQ(c, MATH_cos(t));
        // Keeps away from the poles of the tangent, where a tiny error in the angle becomes a huge
        // one in the result. The tolerance grows with the value for the same reason.
        if (std::fabs(std::cos(r)) > 0.1) {
            ASSERT_NEAR(MATH_tan(t), std::tan(r), 1e-5 * (1 + std::fabs(std::tan(r))));
        }
        // The multiplication scatters x while y rises evenly. The remainder keeps the sign of i,
        // so x lies in -500 to 499 for positive i and in -1499 to -500 for negative i.
        float y = float(i) * 0.37f, x = float((i * 7919) % 1000) - 500.0f;
        ASSERT_NEAR(MATH_atan2(y, x), std::atan2(double(y), double(x)) / kTwoPi, 1e-7)
            << y << "," << x;
        // Reaches both ends, -1 and 1, where the slope of the inverse functions is infinite.
        float u = float(i) / 2000.0f;
        ASSERT_NEAR(MATH_asin(u), std::asin(double(u)) / kTwoPi, 1e-7);
        ASSERT_NEAR(MATH_acos(u), std::acos(double(u)) / kTwoPi, 1e-7);
    }
    EXPECT_EQ(MATH_sqrt(2.25f), 1.5f);
    EXPECT_EQ(MATH_round(2.5f), 2) << "to even in the default mode";
    EXPECT_EQ(MATH_round(-1.6f), -2);
}

// Folds the four bytes of a float into a running hash, lowest byte first: exclusive or, then
// multiply, as in FNV-1a. Shifting the bits instead of reading memory keeps the result the same on
// machines of either byte order. It works on the bits, so 0 and -0 hash differently.
uint64_t fnv(uint64_t h, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    for (int i = 0; i < 4; ++i)
        h = (h ^ ((bits >> (8 * i)) & 0xFF)) * 1099511628211ull;
    return h;
}

// The float functions must give the same bits on every run and machine of one build. The hash
// was taken once from this implementation; a change means replays and lockstep would diverge.
TEST(Trig, BitIdenticalResults) {
    uint64_t h = 1469598103934665603ull;
    for (int i = -5000; i <= 5000; ++i) {
        // The small term with i % 7 makes the steps uneven, so the arguments do not fall on a
        // regular grid.
        float t = float(i) * 0.000731f + float(i % 7) * 1e-5f;
        h = fnv(h, MATH_sin(t));
        h = fnv(h, MATH_cos(t));
        h = fnv(h, MATH_atan2(float(i), float(i % 97) - 48.0f));
        // Adding 5000 keeps the argument from going below 0, where the square root would be NaN.
        h = fnv(h, MATH_sqrt(float(i + 5000) * 0.013f));
        h = fnv(h, MATH_acos(float(i) / 5000.0f));
    }
    // The hash depends on the order of the calls as well as on their results, so adding, dropping
    // or reordering one in the loop also changes this number.
    EXPECT_EQ(h, 1539260475608658433ull);
}

// Relative distance, with an exact zero and matching infinities counted as equal.
double relative(double got, double want) {
    // Without this shortcut, two zeros would give 0/0 and two infinities inf - inf. Both are NaN,
    // which fails every "less or equal" check.
    if (got == want) return 0.0;
    return std::fabs(got - want) / std::fabs(want);
}

// Within two units in the last place of the library's value over wide sweeps.
TEST(ExpLog, CloseToTheLibrary) {
    // 0x1p-23 is the gap between 1 and the next float, and 0x1p-52 the same for doubles.
    const double floatTolerance = 2.0 * 0x1p-23;
    const double doubleTolerance = 2.0 * 0x1p-52;
    for (int i = -4000; i <= 4000; ++i) {
        // Stays just inside the range where the result is a normal float; beyond about 88.7 it
        // would overflow.
        const float x = float(i) * 0.0219f + 0.0071f; // about -87.6 .. 87.6
        ASSERT_LE(relative(MATH_exp(x), std::exp(double(x))), floatTolerance) << x;
        const double xd = double(i) * 0.1769 + 1e-3 * double(i % 13); // about -708 .. 708
        ASSERT_LE(relative(MATH_expd(xd), std::exp(xd)), doubleTolerance) << xd;
        // Positive arguments across the whole exponent range, and close around 1.
        const float l = std::ldexp(1.0f + float((i * 7919) & 1023) / 1024.0f, i / 32);
        // The exponent i / 32 runs from -125 to 125 and the multiplier stays from 1 to below 2, so
        // the argument is positive throughout.
        ASSERT_LE(relative(MATH_log(l), std::log(double(l))), floatTolerance) << l;
        // Runs from 0.88 to 1.12. The logarithm is close to 0 there, so even a small absolute
        // error is large in relative terms.
        const float nearOne = 1.0f + float(i) * 3e-5f;
        ASSERT_LE(relative(MATH_log(nearOne), std::log(double(nearOne))), floatTolerance)
            << nearOne;
        const double ld = std::ldexp(1.0 + double((i * 104729) & 65535) / 65536.0, i / 4);
        ASSERT_LE(relative(MATH_logd(ld), std::log(ld)), doubleTolerance) << ld;
    }
    // Bases in (0, 4], exponents integer and fractional, positive and negative.
    for (int b = 1; b <= 400; ++b) {
        const float base = float(b) * 0.01f;
        for (int e = -80; e <= 80; ++e) {
            for (const float exponent : {float(e), float(e) * 0.37f + 0.05f}) {
                const double want = std::pow(double(base), double(exponent));
                // Near the ends of the float range a result may overflow or lose bits as a
                // subnormal, and the relative tolerance would no longer be fair.
                if (want > 3e38 || want < 1e-37) continue; // outside normal floats
                ASSERT_LE(relative(MATH_pow(base, exponent), want), floatTolerance)
                    << base << "^" << exponent;
            }
        }
    }
}

TEST(ExpLog, EdgeCases) {
    const float inf = HUGE_VALF;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float x, y, want;
    };
    // Exact results of pow, signs included.
    const Case pows[] = {
        {2.0f, 10.0f, 1024.0f}, {-2.0f, 3.0f, -8.0f},  {-2.0f, -2.0f, 0.25f},
        {-3.0f, 2.0f, 9.0f},    {4.0f, 0.5f, 2.0f},    {0.0f, 3.0f, 0.0f},
        {-0.0f, 3.0f, -0.0f},   {-0.0f, 2.0f, 0.0f},   {0.0f, -1.0f, inf},
        {-0.0f, -1.0f, -inf},   {-0.0f, -0.5f, inf},   {-1.0f, inf, 1.0f},
        {-1.0f, 7.0f, -1.0f},   {0.5f, inf, 0.0f},     {0.5f, -inf, inf},
        {2.0f, inf, inf},       {2.0f, -inf, 0.0f},    {inf, -2.0f, 0.0f},
        {-inf, 3.0f, -inf},     {-inf, -3.0f, -0.0f},  {-inf, 0.5f, inf},
        {1.0f, nan, 1.0f},      {nan, 0.0f, 1.0f},     {-5.0f, -0.0f, 1.0f},
        {10.0f, 40.0f, inf},    {10.0f, -50.0f, 0.0f}, {-2.0f, 16777217.0f, inf},
    };
    // The last row looks odd but is even: 16777217 is 2^24 + 1, which a float cannot hold, so it
    // is rounded to 16777216 and the result is positive infinity.
    for (const Case& c : pows) {
        const float got = MATH_pow(c.x, c.y);
        EXPECT_EQ(got, c.want) << c.x << "^" << c.y;
        // Needed beside the comparison above, because 0 and -0 compare equal. Raising -0 to the
        // power 3 must keep the sign, while raising it to 2 must drop it.
        EXPECT_EQ(std::signbit(got), std::signbit(c.want)) << c.x << "^" << c.y;
    }
    // A negative base with a fractional exponent has no real result.
    for (const float x : {-2.0f, -0.5f, -1e-30f})
        EXPECT_TRUE(std::isnan(MATH_pow(x, 0.5f))) << x;
    EXPECT_TRUE(std::isnan(MATH_pow(nan, 2.0f)));
    EXPECT_TRUE(std::isnan(MATH_pow(2.0f, nan)));

    EXPECT_EQ(MATH_exp(0.0f), 1.0f);
    // The largest float is about e^88.7, so 89 is already too much.
    EXPECT_EQ(MATH_exp(89.0f), inf);
    EXPECT_EQ(MATH_exp(-inf), 0.0f);
    EXPECT_EQ(MATH_exp(inf), inf);
    EXPECT_GT(MATH_exp(-100.0f), 0.0f) << "a subnormal, not zero";
    // e^-110 is about 1.7e-48, less than half of the smallest subnormal float of 1.4e-45, so it
    // rounds to 0. e^-100 is about 3.7e-44 and still fits.
    EXPECT_EQ(MATH_exp(-110.0f), 0.0f);
    // The limits for doubles are about 709.8 above and -745.1 below; these arguments lie just
    // outside them.
    EXPECT_EQ(MATH_expd(710.0), HUGE_VAL);
    EXPECT_EQ(MATH_expd(-746.0), 0.0);
    // The value is only about 85 times the smallest double. One step of difference would be more
    // than 1 percent, so the tolerance in effect asks for the library's own result.
    EXPECT_NEAR(MATH_expd(-740.0) / std::exp(-740.0), 1.0, 1e-3) << "subnormal";
    EXPECT_TRUE(std::isnan(MATH_exp(nan)));

    EXPECT_EQ(MATH_log(1.0f), 0.0f);
    EXPECT_EQ(MATH_log(0.0f), -inf);
    EXPECT_EQ(MATH_log(-0.0f), -inf);
    EXPECT_EQ(MATH_log(inf), inf);
    EXPECT_TRUE(std::isnan(MATH_log(-1.0f)));
    EXPECT_TRUE(std::isnan(MATH_log(-inf)));
    EXPECT_TRUE(std::isnan(MATH_log(nan)));
    EXPECT_TRUE(std::isnan(MATH_logd(-1e-300)));
    // The smallest positive double is 2^-1074, so its logarithm is -1074 times ln 2.
    EXPECT_NEAR(MATH_logd(0x1p-1074), -1074.0 * 0.6931471805599453, 1e-12) << "subnormal";
    // 1e-45f is stored as 2^-149, about 1.4e-45. The reference must therefore start from the float
    // and not from the decimal number.
    EXPECT_NEAR(MATH_log(1e-45f), std::log(double(1e-45f)), 1e-5) << "subnormal";
    EXPECT_DOUBLE_EQ(MATH_logd(0x1p100), 100.0 * 0.6931471805599453);
}

// As for the trigonometry: the same bits on every run and machine of one build.
TEST(ExpLog, BitIdenticalResults) {
    uint64_t h = 1469598103934665603ull;
    for (int i = -3000; i <= 3000; ++i) {
        const float x = float(i) * 0.0291f + float(i % 11) * 1e-4f;
        h = fnv(h, MATH_exp(x));
        // Adding 3001 makes the argument start at 0.173, so the logarithm never sees 0 or a
        // negative number.
        h = fnv(h, MATH_log(float(i + 3001) * 0.173f));
        h = fnv(h, MATH_pow(0.985f + float(i % 29) * 1e-3f, float(i) * 0.05f));
        h = fnv(h, float(MATH_expd(double(x) * 7.1)));
        // The double is narrowed because fnv takes a float; its lowest bits do not enter the hash.
        h = fnv(h, float(MATH_logd(double(i + 3001) * 1e-3)));
    }
    EXPECT_EQ(h, 18042807047036682699ull);
}

// The table has 1024 steps to the turn and 65536 stands for 1.0. Values are cut off, not rounded:
// the sine at step 128 is 46340.95 and is stored as 46340. Angles outside one turn wrap, so 1280
// acts like 256 and -256 like 768.
TEST(FixedPoint, TablesAndInterpolation) {
    struct Case {
        int32_t angle, sin, cos;
    };
    const Case cases[] = {{0, 0, 65536},          {128, 46340, 46340}, {256, 65536, 0},
                          {512, 0, -65536},       {768, -65536, 0},    {1, 402, 65534},
                          {1024 + 256, 65536, 0}, {-256, -65536, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(MATH_tablesin(c.angle), c.sin) << c.angle;
        EXPECT_EQ(MATH_tablecos(c.angle), c.cos) << c.angle;
        int32_t s, co;
        MATH_tablesincos(c.angle, &s, &co);
        EXPECT_EQ(s, c.sin);
        EXPECT_EQ(co, c.cos);
    }
    // 16-bit angles: the table at whole steps, and within about one unit in between.
    EXPECT_EQ(MATH_fixsin(16384), 65536);
    EXPECT_EQ(MATH_fixcos(0), 65536);
    // A 16-bit angle has 65536 steps to the turn, 64 for each table step, so table step 128 is
    // angle 8192.
    EXPECT_EQ(MATH_fixsin(128 << 6), 46340);
    // A step of 97 is no multiple of 64, so most of these angles fall between two table entries
    // and test the interpolation.
    for (int32_t a = 0; a < 65536; a += 97) {
        double r = double(a) / 65536.0 * kTwoPi;
        ASSERT_NEAR(MATH_fixsin(a), std::sin(r) * 65536.0, 3.0) << a;
        ASSERT_NEAR(MATH_fixcos(a), std::cos(r) * 65536.0, 3.0) << a;
    }
}

// Results have 65536 units to the turn, and the half turn is 32768, not -32768. The angle for (1,
// 2) is 4836, and the rows after it mirror that value: (2, 1) gives 16384 - 4836 = 11548.
// INT32_MIN is included because its negation does not fit in 32 bits.
TEST(FixedPoint, ArcTangent) {
    struct Case {
        int32_t y, x, angle;
    };
    const Case cases[] = {
        {0, 1, 0},
        {1, 0, 16384},
        {0, -1, 32768},
        {-1, 1, -8192},
        {1, 1, 8192},
        {1, -1, 24576},
        {-1, -1, -24576},
        {0, 0, 0},
        {1, 2, 4836},
        {2, 1, 16384 - 4836},
        {-1, 2, -4836},
        {1, -2, 32768 - 4836},
        {INT32_MIN, 0, -16384},
        {0, INT32_MIN, 32768},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MATH_fixatan2(c.y, c.x), c.angle) << c.y << "," << c.x;
    for (int32_t y = -300; y <= 300; y += 7)
        for (int32_t x = -300; x <= 300; x += 11) {
            if (x == 0 && y == 0) continue;
            double exact = std::atan2(double(y), double(x)) / kTwoPi * 65536.0;
            ASSERT_NEAR(MATH_fixatan2(y, x), exact, 2.0) << y << "," << x;
        }
}

// The quotient is scaled by 65536 and cut off: 7/3 gives 152917.33 and so 152917. Dividing by 0
// gives 0 instead of trapping. 100000 times 65536 exceeds 32 bits, so the last row needs a wider
// intermediate value. Both functions agree on every row.
TEST(FixedPoint, Division) {
    struct Case {
        int32_t a, b, div, wide;
    };
    const Case cases[] = {
        {1, 2, 32768, 32768},   {3, 1, 196608, 196608}, {-3, 2, -98304, -98304},
        {7, 3, 152917, 152917}, {5, 0, 0, 0},           {100000, 70000, 93622, 93622},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MATH_fixdiv(c.a, c.b), c.div) << c.a << "/" << c.b;
        EXPECT_EQ(MATH_fixdivwide(c.a, c.b), c.wide) << c.a << "/" << c.b;
    }
}

// A tolerance of 0 asks for equal values, which is how the tests check in-place results.
void expectNear(const Matrix44& a, const Matrix44& b, float tolerance = 1e-5f) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(a.m[i][j], b.m[i][j], tolerance) << i << "," << j;
}
void expectNear(const Matrix33& a, const Matrix33& b, float tolerance = 1e-5f) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(a.m[i][j], b.m[i][j], tolerance) << i << "," << j;
}

// Fills the rows in order with evenly spaced values: 0.5 gives -3, -2.5, -2, -1.5 in the first
// row.
Matrix44 sample(float k) {
    Matrix44 m;
    for (int i = 0; i < 16; ++i)
        m.m[i / 4][i % 4] = float(i) * k - 3.0f;
    return m;
}

TEST(Matrices, MultiplySafeForEveryAliasing) {
    Matrix44 a = sample(0.5f), b = sample(-0.25f), expect;
    MATRIX_multiply(&a, &b, &expect);
    // First row of a times first column of b: 9 + 10 + 10 + 9 = 38.
    EXPECT_FLOAT_EQ(expect.m[0][0], -3 * -3 + -2.5f * -4 + -2 * -5 + -1.5f * -6);
    Matrix44 out = b;
    // Here the second operand is also the destination. Storing results straight into it would
    // destroy elements that later sums still need.
    MATRIX_multiply(&a, &out, &out);
    expectNear(out, expect, 0);
    out = a;
    MATRIX_multiply(&out, &b, &out);
    expectNear(out, expect, 0);
    out = a;
    // The destination comes first in this call, unlike in MATRIX_multiply, where it comes last.
    MATRIX_multiplyfast(&out, &out, &b);
    expectNear(out, expect, 0);
    out = b;
    MATRIX_multiplyfast(&out, &a, &out);
    expectNear(out, expect, 0);
}

TEST(Matrices, RowVectorConventions) {
    Matrix44 m;
    MATRIX_identity(&m);
    float quarter = 0.25f;
    MATH_matrixRotateZ(&m, &quarter, &m);
    Vector3 t{10, 20, 30};
    // Vectors multiply from the left, so what is applied last to the matrix acts last on the
    // point: it is turned first and moved afterwards.
    MATH_matrixMulTranslation(&m, &t, &m);
    Vector3 p{1, 0, 0}, out;
    MATRIX_transformPoint(&p, &m, &out);
    // Rotated a quarter about z (x goes to y), then translated.
    EXPECT_NEAR(out.x, 10, 1e-6);
    EXPECT_NEAR(out.y, 21, 1e-6);
    EXPECT_NEAR(out.z, 30, 1e-6);
    Vector4 v4{1, 0, 0, 0}, o4;
    MATRIX_transformVector4(&v4, &m, &o4);
    EXPECT_NEAR(o4.y, 1, 1e-6);
    EXPECT_NEAR(o4.x, 0, 1e-6) << "a direction (w = 0) is not translated";
    MATRIX_transform4(&p, &m, &o4);
    // MATRIX_transform4 takes a three-component point and treats it as having w = 1, so the result
    // carries w = 1 as well.
    EXPECT_EQ(o4.w, 1.0f);

    Vector3 s{2, 3, 4};
    Matrix44 scaled;
    MATRIX_scale(&m, &s, &scaled);
    // The scale acts after the translation and so multiplies that row too: 10 * 2 = 20 and 30 * 4
    // = 120.
    EXPECT_FLOAT_EQ(scaled.m[3][0], 20);
    EXPECT_FLOAT_EQ(scaled.m[3][2], 120);
    Matrix44 tr;
    MATRIX_transpose(&m, &tr);
    EXPECT_EQ(tr.m[0][3], m.m[3][0]);

    // Each axis: the 4x4 helpers match the 3x3 rotations, which match the axis-angle form.
    const Vector3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    void (*rot33[3])(Matrix33*, float) = {MATRIX33_rotX, MATRIX33_rotY, MATRIX33_rotZ};
    void (*rot44[3])(const Matrix44*, const float*,
                     Matrix44*) = {MATH_matrixRotateX, MATH_matrixRotateY, MATH_matrixRotateZ};
    for (int axis = 0; axis < 3; ++axis) {
        float angle = 0.1f;
        Matrix33 r, aa;
        rot33[axis](&r, angle);
        MATRIX33_axisAngle(&axes[axis], angle, &aa);
        expectNear(r, aa);
        Matrix44 id, r4;
        MATRIX_identity(&id);
        // Applied to the identity, the helper leaves the bare rotation, which can be compared with
        // the 3x3 form.
        rot44[axis](&id, &angle, &r4);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_FLOAT_EQ(r4.m[i][j], r.m[i][j]);
    }
    Matrix33 identity, aa;
    MATRIX33_identity(&identity);
    // Has unit length (0.36 + 0.64 = 1), but lies along no coordinate axis. A zero angle must
    // still give the exact identity.
    Vector3 axis{0.6f, 0.8f, 0};
    MATRIX33_axisAngle(&axis, 0, &aa);
    expectNear(aa, identity, 0);
}

TEST(Matrices, RotateAppliesToTheRows) {
    Matrix33 m = {{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}}, out, rx;
    MATRIX33_rotX(&rx, 0.125f);
    Matrix33 expect;
    // Rotating a matrix equals multiplying it by the rotation from the left, which mixes rows 1
    // and 2 and leaves row 0 alone.
    MATRIX33_multiply(&rx, &m, &expect);
    MATRIX33_rotateX(&m, 0.125f, &out);
    expectNear(out, expect, 0);
    EXPECT_EQ(out.m[0][0], 1.0f) << "rotating about x leaves row 0";
    MATRIX33_rotateY(&m, 0.125f, &m);
    EXPECT_EQ(m.m[1][1], 5.0f) << "rotating about y leaves row 1 (in place)";
    Vector3 k{2, 3, 4};
    Matrix33 s;
    MATRIX33_scaleRows(&m, &k, &s);
    // Row 1 is scaled by the second factor: 6 * 3 = 18. The 6 is still there because the rotation
    // about y did not touch this row.
    EXPECT_FLOAT_EQ(s.m[1][2], 18.0f);
    Matrix33 t;
    MATRIX33_transpose(&s, &t);
    EXPECT_EQ(t.m[2][1], s.m[1][2]);
}

TEST(Quaternions, EulerMatrixAndPackedRoundTrips) {
    const float angles[][3] = {
        {0.1f, 0.2f, 0.3f}, {0.9f, 0.05f, 0.6f}, {0.3f, 0.8f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    for (const auto& e : angles) {
        Matrix33 rx, ry, rz, t, expect;
        MATRIX33_rotX(&rx, e[0]);
        MATRIX33_rotY(&ry, e[1]);
        MATRIX33_rotZ(&rz, e[2]);
        // The reference order is x times y times z; the quaternion and packed forms must follow
        // the same one.
        MATRIX33_multiply(&rx, &ry, &t);
        MATRIX33_multiply(&t, &rz, &expect);

        Vector3 ev{e[0], e[1], e[2]};
        Quaternion q;
        QUAT_fromEuler(&ev, &q);
        Matrix33 fromQ;
        QUAT_toMatrix33(&q, &fromQ);
        expectNear(fromQ, expect);

        Quaternion back;
        QUAT_fromMatrix33(&expect, &back);
        // A quaternion and its negative describe the same rotation. The sign of their dot product
        // tells which one came back, so the components can be compared.
        float sign = (back.w * q.w + back.x * q.x + back.y * q.y + back.z * q.z) < 0 ? -1.f : 1.f;
        EXPECT_NEAR(back.x * sign, q.x, 1e-5);
        EXPECT_NEAR(back.w * sign, q.w, 1e-5);

        // Different angles can describe one rotation, so these are not compared with the
        // originals. They are turned into a matrix again, and the matrices are compared.
        float a, b, c;
        QUAT_toEuler(&q, &a, &b, &c);
        Matrix33 rebuilt;
        MATRIX33_rotX(&rx, a);
        MATRIX33_rotY(&ry, b);
        MATRIX33_rotZ(&rz, c);
        MATRIX33_multiply(&rx, &ry, &t);
        MATRIX33_multiply(&t, &rz, &rebuilt);
        expectNear(rebuilt, expect, 2e-5f);
        for (float angle : {a, b, c}) {
            EXPECT_GE(angle, 0.0f);
            EXPECT_LT(angle, 1.0f);
        }

        uint32_t packed;
        MATH_packRotation(&expect, &packed);
        Matrix33 unpacked;
        MATH_unpackRotation(packed, &unpacked);
        // The coarsest of the three packed angles has 10 bits, so one step is 1/1024 turn or about
        // 0.006 radians. Hence the wide tolerance.
        expectNear(unpacked, expect, 0.01f);
    }
    // The packed layout: 11, 11 and 10 bits.
    Matrix33 m;
    // The 11-bit fields count 2048 to the turn and the 10-bit field 1024, so 1024, 512 and 256
    // mean 0.5, 0.25 and 0.25 turns about x, y and z.
    MATH_unpackRotation((1024u << 21) | (512u << 10) | 256u, &m);
    Matrix33 rx, ry, rz, t, expect;
    MATRIX33_rotX(&rx, 0.5f);
    MATRIX33_rotY(&ry, 0.25f);
    MATRIX33_rotZ(&rz, 0.25f);
    MATRIX33_multiply(&rx, &ry, &t);
    MATRIX33_multiply(&t, &rz, &expect);
    expectNear(m, expect);
}

TEST(Quaternions, FromMatrixOnEveryBranch) {
    // Half turns about each axis have a trace of -1 and pick the largest diagonal element.
    const Vector3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // With a trace of -1 the quaternion's w is 0, so the other components cannot be found by
    // dividing by it. Comparing the matrices avoids the question of which sign the quaternion has.
    for (const Vector3& axis : axes) {
        Matrix33 m, back;
        MATRIX33_axisAngle(&axis, 0.5f, &m);
        Quaternion q;
        QUAT_fromMatrix33(&m, &q);
        QUAT_toMatrix33(&q, &back);
        expectNear(back, m);
    }
}

TEST(Vectors, ThreeAndFourComponents) {
    Vector3 a{3, 0, 4}, b{1, 2, 3}, out;
    EXPECT_EQ(VECTOR_length(&a), 5.0f);
    EXPECT_EQ(VECTOR_dot(&a, &b), 15.0f);
    VECTOR_cross(&a, &b, &out);
    EXPECT_EQ(VECTOR_dot(&out, &a), 0.0f);
    EXPECT_EQ(VECTOR_dot(&out, &b), 0.0f);
    VECTOR_normalizeScale(&a, 10, &out);
    // The vector has length 5 and is stretched to 10, so z goes from 4 to 8.
    EXPECT_FLOAT_EQ(out.z, 8.0f);
    EXPECT_FLOAT_EQ(VECTOR_distance(&a, &b), std::sqrt(4.0f + 4 + 1));
    Vector3 x{1, 0, 0}, y{0, 2, 0};
    // In turns, and independent of length: y is 2 long, and the right angle is still 0.25.
    EXPECT_FLOAT_EQ(VECTOR_angle(&x, &y), 0.25f);
    VECTOR_crossNormalized(&x, &y, &out);
    EXPECT_FLOAT_EQ(out.z, 1.0f);

    Vector3 arr[2] = {{1, 1, 1}, {2, 2, 2}}, res[2];
    float dots[2];
    VECTOR_addArray(2, arr, &b, res);
    EXPECT_EQ(res[1].z, 5.0f);
    VECTOR_subArray(2, arr, &b, res);
    EXPECT_EQ(res[0].y, -1.0f);
    VECTOR_scaleArray(2, arr, 3, res);
    EXPECT_EQ(res[1].x, 6.0f);
    VECTOR_dotArray(2, arr, &b, dots);
    EXPECT_EQ(dots[1], 12.0f);
    VECTOR_addArray(2, arr, &arr[0], arr); // the fixed vector is read once, before it changes
    // Gives 2 + 1 = 3. Reading the fixed vector again after arr[0] had become 2 would give 4.
    EXPECT_EQ(arr[1].x, 3.0f);

    // Homogeneous: the second vector is brought to the first one's w.
    Vector4 p{2, 4, 6, 2}, q{1, 1, 1, 1}, r;
    // The first vector has w = 2, so q counts as (2, 2, 2, 2) and the sum in x is 2 + 2 = 4, with
    // w kept at 2.
    VECTOR4_addArray(1, &p, &q, &r);
    EXPECT_EQ(r.x, 4.0f);
    EXPECT_EQ(r.w, 2.0f);
    VECTOR4_subArray(1, &p, &q, &r);
    EXPECT_EQ(r.z, 4.0f);
    // Lengths are those of the point after division by w: p stands for (1, 2, 3), whose length is
    // the root of 14, or half the root of 56.
    EXPECT_FLOAT_EQ(VECTOR4_length(&p), std::sqrt(56.0f) / 2);
    EXPECT_FLOAT_EQ(VECTOR4_distance(&p, &q), std::sqrt(0.0f + 4 + 16) / 2);
    EXPECT_FLOAT_EQ(VECTOR4_dot(&p, &q), 6.0f);
    Vector4 u{3, 0, 4, 10};
    // The w component serves as the wanted length: (3, 0, 4) has length 5 and becomes 10 long, so
    // z is 8.
    VECTOR4_setLength(&u, &r);
    EXPECT_FLOAT_EQ(r.z, 8.0f);
    VECTOR4_cross(&p, &q, &r);
    EXPECT_EQ(r.w, 2.0f);
    VECTOR4_scaleArray(1, &p, 0.5f, &r);
    EXPECT_EQ(r.y, 2.0f);
    // Near an angle of 0 the cosine is almost flat, so a rounding error of 1e-7 in it already
    // moves the angle by about 7e-5 turns.
    EXPECT_NEAR(VECTOR4_angle(&p, &p), 0.0f, 1e-4);
}

} // namespace
