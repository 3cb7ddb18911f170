#include "platform/maths.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace maths_detail {

// ---- Tables ----
// Sine of i / 1024 turn x 65536 (truncated), one quadrant.
constexpr int32_t kSinTable[257] = {
    0,     402,   804,   1206,  1608,  2010,  2412,  2814,  3215,  3617,  4018,  4420,  4821,
    5222,  5622,  6023,  6423,  6823,  7223,  7623,  8022,  8421,  8819,  9218,  9616,  10013,
    10410, 10807, 11204, 11600, 11995, 12390, 12785, 13179, 13573, 13966, 14359, 14751, 15142,
    15533, 15923, 16313, 16702, 17091, 17479, 17866, 18253, 18638, 19024, 19408, 19792, 20175,
    20557, 20938, 21319, 21699, 22078, 22456, 22833, 23210, 23586, 23960, 24334, 24707, 25079,
    25450, 25820, 26189, 26557, 26925, 27291, 27656, 28020, 28383, 28745, 29105, 29465, 29824,
    30181, 30538, 30893, 31247, 31600, 31952, 32302, 32651, 32999, 33346, 33692, 34036, 34379,
    34721, 35061, 35400, 35738, 36074, 36409, 36743, 37075, 37406, 37736, 38064, 38390, 38716,
    39039, 39362, 39682, 40002, 40319, 40636, 40950, 41263, 41575, 41885, 42194, 42501, 42806,
    43110, 43412, 43712, 44011, 44308, 44603, 44897, 45189, 45480, 45768, 46055, 46340, 46624,
    46906, 47186, 47464, 47740, 48015, 48288, 48558, 48828, 49095, 49360, 49624, 49886, 50146,
    50403, 50660, 50914, 51166, 51416, 51665, 51911, 52155, 52398, 52639, 52877, 53114, 53348,
    53581, 53811, 54040, 54266, 54491, 54713, 54933, 55152, 55368, 55582, 55794, 56004, 56212,
    56417, 56621, 56822, 57022, 57219, 57414, 57606, 57797, 57986, 58172, 58356, 58538, 58718,
    58895, 59070, 59243, 59414, 59583, 59749, 59913, 60075, 60235, 60392, 60547, 60700, 60850,
    60998, 61144, 61288, 61429, 61568, 61705, 61839, 61971, 62100, 62228, 62353, 62475, 62596,
    62714, 62829, 62942, 63053, 63162, 63268, 63371, 63473, 63571, 63668, 63762, 63854, 63943,
    64030, 64115, 64197, 64276, 64353, 64428, 64501, 64571, 64638, 64703, 64766, 64826, 64884,
    64939, 64992, 65043, 65091, 65136, 65179, 65220, 65258, 65294, 65327, 65358, 65386, 65412,
    65436, 65457, 65475, 65491, 65505, 65516, 65524, 65531, 65534, 65536,
};
// Arc tangent of i / 256 in 16-bit turns (rounded).
constexpr int32_t kAtanTable[257] = {
    0,    41,   81,   122,  163,  204,  244,  285,  326,  367,  407,  448,  489,  529,  570,  610,
    651,  692,  732,  773,  813,  854,  894,  935,  975,  1015, 1056, 1096, 1136, 1177, 1217, 1257,
    1297, 1337, 1377, 1417, 1457, 1497, 1537, 1577, 1617, 1656, 1696, 1736, 1775, 1815, 1854, 1894,
    1933, 1973, 2012, 2051, 2090, 2129, 2168, 2207, 2246, 2285, 2324, 2363, 2401, 2440, 2478, 2517,
    2555, 2594, 2632, 2670, 2708, 2746, 2784, 2822, 2860, 2897, 2935, 2973, 3010, 3047, 3085, 3122,
    3159, 3196, 3233, 3270, 3307, 3344, 3380, 3417, 3453, 3490, 3526, 3562, 3599, 3635, 3670, 3706,
    3742, 3778, 3813, 3849, 3884, 3920, 3955, 3990, 4025, 4060, 4095, 4129, 4164, 4199, 4233, 4267,
    4302, 4336, 4370, 4404, 4438, 4471, 4505, 4539, 4572, 4605, 4639, 4672, 4705, 4738, 4771, 4803,
    4836, 4869, 4901, 4933, 4966, 4998, 5030, 5062, 5094, 5125, 5157, 5188, 5220, 5251, 5282, 5313,
    5344, 5375, 5406, 5437, 5467, 5498, 5528, 5559, 5589, 5619, 5649, 5679, 5708, 5738, 5768, 5797,
    5826, 5856, 5885, 5914, 5943, 5972, 6000, 6029, 6058, 6086, 6114, 6142, 6171, 6199, 6227, 6254,
    6282, 6310, 6337, 6365, 6392, 6419, 6446, 6473, 6500, 6527, 6554, 6580, 6607, 6633, 6660, 6686,
    6712, 6738, 6764, 6790, 6815, 6841, 6867, 6892, 6917, 6943, 6968, 6993, 7018, 7043, 7068, 7092,
    7117, 7141, 7166, 7190, 7214, 7238, 7262, 7286, 7310, 7334, 7358, 7381, 7405, 7428, 7451, 7475,
    7498, 7521, 7544, 7566, 7589, 7612, 7635, 7657, 7679, 7702, 7724, 7746, 7768, 7790, 7812, 7834,
    7856, 7877, 7899, 7920, 7942, 7963, 7984, 8005, 8026, 8047, 8068, 8089, 8110, 8131, 8151, 8172,
    8192,
};

// ---- Deterministic elementary functions ----
// Built from IEEE + - * / and square root in double precision, which every SSE2 machine
// computes identically; the C library's sin, cos and atan2 may differ between versions.
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 6.28318530717958647692;
constexpr double kHalfPi = 1.57079632679489661923;
constexpr double kQuarterPi = 0.78539816339744830962;
constexpr double kInvTwoPi = 0.15915494309189533577;

// Minimax polynomials on |x| <= pi / 4 in a fixed order of operations (no loops, no divisions):
// each is within one unit in the last place of a double, far finer than the float results need.
inline double sinPoly(double x) {
    const double z = x * x;
    const double v = z * x;
    const double r = 8.33333333332248946124e-03 +
                     z * (-1.98412698298579493134e-04 +
                          z * (2.75573137070700676789e-06 +
                               z * (-2.50507602534068634195e-08 + z * 1.58969099521155010221e-10)));
    return x + v * (-1.66666666666666324348e-01 + z * r);
}

inline double cosPoly(double x) {
    const double z = x * x;
    const double r =
        z * (4.16666666666666019037e-02 +
             z * (-1.38888888888741095749e-03 +
                  z * (2.48015872894767294178e-05 +
                       z * (-2.75573143513906633035e-07 +
                            z * (2.08757232129817482790e-09 + z * -1.13596475577881948265e-11)))));
    // 1 - z/2 is formed so that the rounding of the large part is carried into the small one.
    const double hz = 0.5 * z;
    const double w = 1.0 - hz;
    return w + (((1.0 - w) - hz) + z * r);
}

// Reduces an angle in turns to a quadrant k (0..3) and radians in [-pi/4, pi/4]. The reduction
// in turns is exact.
inline void reduceTurns(double turns, int& quadrant, double& radians) {
    double q = std::floor(turns * 4.0 + 0.5);
    double r = turns - q * 0.25;
    // q modulo 4, as q - 4 floor(q / 4) gives it exactly: the low two bits of the whole number
    // (two's complement keeps them right for a negative one), where it fits a 64-bit integer.
    if (std::fabs(q) < 4611686018427387904.0) { // 2^62
        quadrant = int(int64_t(q) & 3);
    } else if (std::isfinite(q)) {
        double k = q - 4.0 * std::floor(q * 0.25);
        quadrant = int(k);
    } else {
        // No angle (NaN or infinite): any quadrant gives NaN through the radians.
        quadrant = 0;
    }
    radians = r * kTwoPi;
}

void sinCosTurns(double turns, double& s, double& c) {
    int k;
    double x;
    reduceTurns(turns, k, x);
    double ps = sinPoly(x);
    double pc = cosPoly(x);
    switch (k) {
    case 0:
        s = ps;
        c = pc;
        break;
    case 1:
        s = pc;
        c = -ps;
        break;
    case 2:
        s = -ps;
        c = -pc;
        break;
    default:
        s = -pc;
        c = ps;
        break;
    }
}

// One of the two, for the callers that want only the sine or only the cosine: the same values as
// sinCosTurns at half the cost.
inline double sinTurns(double turns) {
    int k;
    double x;
    reduceTurns(turns, k, x);
    switch (k) {
    case 0:
        return sinPoly(x);
    case 1:
        return cosPoly(x);
    case 2:
        return -sinPoly(x);
    default:
        return -cosPoly(x);
    }
}

inline double cosTurns(double turns) {
    int k;
    double x;
    reduceTurns(turns, k, x);
    switch (k) {
    case 0:
        return cosPoly(x);
    case 1:
        return -sinPoly(x);
    case 2:
        return -cosPoly(x);
    default:
        return sinPoly(x);
    }
}

// atan on |u| <= tan(pi/8), a minimax polynomial in u^2 split into its odd and even powers of
// u^4 so that the two halves can be evaluated side by side.
inline double atanCore(double u) {
    const double z = u * u;
    const double w = z * z;
    const double s1 =
        z * (3.33333333333329318027e-01 +
             w * (1.42857142725034663711e-01 +
                  w * (9.09088713343650656196e-02 +
                       w * (6.66107313738753120669e-02 +
                            w * (4.97687799461593236017e-02 + w * 1.62858201153657823623e-02)))));
    const double s2 =
        w * (-1.99999999998764832476e-01 +
             w * (-1.11111104054623557880e-01 +
                  w * (-7.69187620504482999495e-02 +
                       w * (-5.83357013379057348645e-02 + w * -3.65315727442169155270e-02))));
    return u - u * (s1 + s2);
}

// atan2 in radians, in (-pi, pi]. Millions of calls a match, nearly all through MATH_atan2:
// inlined there rather than called.
[[gnu::always_inline]] inline double atan2Radians(double y, double x) {
    double ax = std::fabs(x);
    double ay = std::fabs(y);
    if (ax == 0.0 && ay == 0.0) return (x < 0.0 || std::signbit(x)) ? kPi : 0.0;
    // One division: above tan(pi/8) the ratio r = lo / hi enters as (r - 1) / (r + 1), which is
    // (lo - hi) / (lo + hi).
    const bool swapped = ay > ax;
    const double lo = swapped ? ax : ay;
    const double hi = swapped ? ay : ax;
    double a;
    if (lo > 0.41421356237309504880 * hi)
        a = kQuarterPi + atanCore((lo - hi) / (lo + hi));
    else
        a = atanCore(lo / hi);
    if (swapped) a = kHalfPi - a;
    if (x < 0.0) a = kPi - a;
    if (y < 0.0) a = -a;
    return a;
}

// Exponential and logarithm in double precision. Both reduce by powers of two (exact bit
// operations) to a small interval, where a fixed series does the rest; the error stays within one
// unit in the last place.
constexpr double kInvLn2 = 1.44269504088896338700;
// ln 2 split so that k * kLn2Hi is exact for every exponent k of a double.
inline double fromBits(uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}
inline uint64_t toBits(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}
const double kLn2Hi = fromBits(0x3FE62E42FEE00000ull);
const double kLn2Lo = fromBits(0x3DEA39EF35793C76ull);

// 2^k for a normal exponent, -1022 <= k <= 1023.
inline double powerOfTwo(int k) {
    return fromBits(uint64_t(k + 1023) << 52);
}

double expCore(double x) {
    if (x != x) return x;
    if (x > 709.782712893383973096) return HUGE_VAL;
    if (x < -745.13321910194110842) return 0.0;
    // x = k ln2 + r with |r| <= ln2 / 2 (a hair more at the rounding edge).
    const double kd = std::floor(x * kInvLn2 + 0.5);
    const int k = int(kd);
    const double hi = x - kd * kLn2Hi;
    const double lo = kd * kLn2Lo;
    const double r = hi - lo;
    // e^r = 1 + r + r c / (2 - c), where r (e^r + 1) / (e^r - 1) = 2 + r - c: the series of the
    // left side has the Bernoulli numbers for coefficients, and its first omitted term is below
    // 1e-19 on this interval.
    const double z = r * r;
    const double series =
        z * (1.0 / 6.0 + z * (-1.0 / 360.0 +
                              z * (1.0 / 15120.0 + z * (-1.0 / 604800.0 +
                                                        z * (1.0 / 23950080.0 +
                                                             z * (-691.0 / 653837184000.0 +
                                                                  z * (7.0 / 261534873600.0)))))));
    const double c = r - series;
    const double y = 1.0 - ((lo - (r * c) / (2.0 - c)) - hi);
    if (k > 1023) return (y * 2.0) * powerOfTwo(k - 1);
    // Below the normal range: one exact scaling, then the single rounding into a subnormal.
    if (k < -1022) return (y * powerOfTwo(k + 1022)) * powerOfTwo(-1022);
    return y * powerOfTwo(k);
}

double logCore(double x) {
    if (x != x) return x;
    if (x < 0.0) return std::numeric_limits<double>::quiet_NaN();
    if (x == 0.0) return -HUGE_VAL;
    if (x == HUGE_VAL) return x;
    uint64_t bits = toBits(x);
    int k = 0;
    if ((bits >> 52) == 0) {
        // Subnormal: scale into the normal range first (exact).
        bits = toBits(x * fromBits(0x4350000000000000ull)); // 2^54
        k = -54;
    }
    k += int(bits >> 52) - 1023;
    // x = 2^k m with m in [sqrt(2)/2, sqrt(2)).
    uint64_t mantissa = bits & 0x000FFFFFFFFFFFFFull;
    if (mantissa >= 0x6A09E667F3BCDull) { // sqrt(2)
        mantissa |= 0x3FE0000000000000ull;
        ++k;
    } else {
        mantissa |= 0x3FF0000000000000ull;
    }
    const double f = fromBits(mantissa) - 1.0;
    // log(1 + f) = 2 atanh(s), s = f / (2 + f), |s| <= 0.1716; the series in s^2 is cut where the
    // next term is below 1e-19 of the sum.
    const double s = f / (2.0 + f);
    const double z = s * s;
    constexpr double kAtanhTerms[12] = {2.0 / 3.0,  2.0 / 5.0,  2.0 / 7.0,  2.0 / 9.0,
                                        2.0 / 11.0, 2.0 / 13.0, 2.0 / 15.0, 2.0 / 17.0,
                                        2.0 / 19.0, 2.0 / 21.0, 2.0 / 23.0, 2.0 / 25.0};
    double series = kAtanhTerms[11];
    for (int n = 10; n >= 0; --n)
        series = kAtanhTerms[n] + z * series;
    const double r = z * series;
    const double halfF2 = 0.5 * f * f;
    const double kd = double(k);
    // 2 s + s r, arranged so that the large parts are added last.
    return kd * kLn2Hi - ((halfF2 - (s * (halfF2 + r) + kd * kLn2Lo)) - f);
}

float turnsFromRadians(double radians) {
    float t = float(radians * kInvTwoPi);
    // Rounding must not leave the half-open range (-0.5, 0.5].
    if (t <= -0.5f) t = 0.5f;
    return t;
}

// ---- Random generator state ----
uint32_t gRand[6] = {0, 0, 0, 0, 0, 0};
uint32_t gRandSeed = 0;

} // namespace maths_detail

// ==== Core random generator ====

void RAND_seed(uint32_t seed) {
    uint32_t* s = maths_detail::gRand;
    s[0] = seed + 0xF22D0E56u;
    s[1] = seed + 0x883126E9u;
    s[2] = seed + 0xC624DD2Fu;
    s[3] = seed + 0x0702C49Cu;
    s[4] = seed + 0x9E353F7Du;
    s[5] = seed + 0x6FDF3B64u;
    maths_detail::gRandSeed = seed;
}

uint32_t RAND_getseed() {
    return maths_detail::gRandSeed;
}

uint32_t RAND_next() {
    uint32_t* s = maths_detail::gRand;
    uint32_t t4 = s[4] + s[5];
    uint32_t c4 = t4 < s[4];
    s[4] = t4;
    uint32_t t3 = t4 + s[3] + c4;
    uint32_t c3 = t3 < s[3];
    s[3] = t3;
    uint32_t t2 = t3 + s[2] + c3;
    uint32_t c2 = t2 < s[2];
    s[2] = t2;
    uint32_t t1 = t2 + s[1] + c2;
    uint32_t c1 = t1 < s[1];
    s[1] = t1;
    s[0] = s[0] + t1 + c1;
    // Ripple increment from s5 upward.
    for (int i = 5; i >= 0; --i)
        if (++s[i] != 0) break;
    return s[0];
}

// ==== Float functions ====

float MATH_sqrt(float x) {
    return std::sqrt(x);
}

float MATH_sin(float turns) {
    return float(maths_detail::sinTurns(turns));
}

float MATH_cos(float turns) {
    return float(maths_detail::cosTurns(turns));
}

float MATH_tan(float turns) {
    double s, c;
    maths_detail::sinCosTurns(turns, s, c);
    return float(s / c);
}

void MATH_sincos(const float* turns, float* sine, float* cosine) {
    double s, c;
    maths_detail::sinCosTurns(*turns, s, c);
    *sine = float(s);
    *cosine = float(c);
}

float MATH_atan2(float y, float x) {
    return maths_detail::turnsFromRadians(maths_detail::atan2Radians(y, x));
}

float MATH_asin(float x) {
    double d = x < -1.0f ? -1.0 : x > 1.0f ? 1.0 : double(x);
    return float(maths_detail::atan2Radians(d, std::sqrt(1.0 - d * d)) * maths_detail::kInvTwoPi);
}

float MATH_acos(float x) {
    double d = x < -1.0f ? -1.0 : x > 1.0f ? 1.0 : double(x);
    return float(maths_detail::atan2Radians(std::sqrt(1.0 - d * d), d) * maths_detail::kInvTwoPi);
}

float MATH_exp(float x) {
    return float(maths_detail::expCore(x));
}

double MATH_expd(double x) {
    return maths_detail::expCore(x);
}

float MATH_log(float x) {
    return float(maths_detail::logCore(x));
}

double MATH_logd(double x) {
    return maths_detail::logCore(x);
}

float MATH_pow(float x, float y) {
    if (y == 0.0f || x == 1.0f) return 1.0f;
    if (x != x || y != y) return x + y;
    const bool yFinite = std::fabs(y) != HUGE_VALF;
    const bool yInteger = yFinite && std::floor(y) == y;
    // Every float of magnitude 2^24 or more is even.
    const bool yOdd = yInteger && std::fabs(y) < 16777216.0f && (int32_t(y) & 1) != 0;
    const float ax = std::fabs(x);
    // A negative base has a real power only for an integer exponent (or an infinite one).
    if (std::signbit(x) && ax != 0.0f && ax != HUGE_VALF && yFinite && !yInteger)
        return std::numeric_limits<float>::quiet_NaN();
    // Here the base is -1: (-1)^(+-inf) is 1.
    if (ax == 1.0f) return yOdd ? -1.0f : 1.0f;
    // The product stays exact enough in double that the float result is rounded once from a
    // value within a few units of double precision.
    const float magnitude =
        float(maths_detail::expCore(double(y) * maths_detail::logCore(double(ax))));
    return std::signbit(x) && yOdd ? -magnitude : magnitude;
}

int32_t MATH_round(float x) {
    return int32_t(std::lrintf(x));
}

float MATH_roundDecimals(float x, int decimals) {
    int power = 1;
    for (int i = 0; i < decimals; ++i)
        power *= 10;
    const float p = float(power);
    const float c = p * x;
    const float digit = std::fmod(std::trunc(10.0f * c), 10.0f); // sign of the dividend
    const float r = digit >= 5.0f ? std::ceil(c) / p : std::floor(c) / p;
    return r + 0.00001f;
}

// ==== Fixed point ====

int32_t MATH_fixdiv(int32_t a, int32_t b) {
    if (b == 0) return 0;
    int64_t q = int64_t(a) / b;
    int64_t r = int64_t(a) % b;
    return int32_t(uint32_t(int64_t(r * 65536 / b + q * 65536)));
}

int32_t MATH_fixdivwide(int32_t a, int32_t b) {
    if (b == 0) return 0;
    return int32_t(uint32_t(int64_t(a) * 65536 / b));
}

int32_t MATH_tablesin(int32_t angle) {
    int32_t i = angle & 255;
    switch ((angle >> 8) & 3) {
    case 0:
        return maths_detail::kSinTable[i];
    case 1:
        return maths_detail::kSinTable[256 - i];
    case 2:
        return -maths_detail::kSinTable[i];
    default:
        return -maths_detail::kSinTable[256 - i];
    }
}

int32_t MATH_tablecos(int32_t angle) {
    return MATH_tablesin(int32_t(uint32_t(angle) + 256u));
}

void MATH_tablesincos(int32_t angle, int32_t* sine, int32_t* cosine) {
    *sine = MATH_tablesin(angle);
    *cosine = MATH_tablecos(angle);
}

namespace maths_detail {
// The first-order correction for the 6 low bits of a 16-bit angle: slope x fraction of a step.
inline int32_t fixCorrection(int32_t slope, int32_t angle) {
    int32_t fraction = int32_t((int64_t(angle & 63) * 411774) >> 9);
    return int32_t((int64_t(slope >> 2) * fraction) >> 21);
}
} // namespace maths_detail

int32_t MATH_fixsin(int32_t angle) {
    int32_t coarse = angle >> 6;
    return MATH_tablesin(coarse) + maths_detail::fixCorrection(MATH_tablecos(coarse), angle);
}

int32_t MATH_fixcos(int32_t angle) {
    int32_t coarse = angle >> 6;
    return MATH_tablecos(coarse) + maths_detail::fixCorrection(-MATH_tablesin(coarse), angle);
}

int32_t MATH_fixatan2(int32_t y, int32_t x) {
    int64_t ax = x < 0 ? -int64_t(x) : int64_t(x);
    int64_t ay = y < 0 ? -int64_t(y) : int64_t(y);
    int64_t small = ax < ay ? ax : ay;
    int64_t big = ax < ay ? ay : ax;
    if (big == 0) return 0;
    int32_t r;
    if (small == big) {
        r = 8192;
    } else {
        uint64_t d = (uint64_t(small) << 32) / uint64_t(big);
        uint32_t i = uint32_t(d >> 24);
        int32_t t0 = maths_detail::kAtanTable[i];
        int32_t t1 = maths_detail::kAtanTable[i + 1];
        r = t0 + int32_t((int64_t(t1 - t0) * int64_t((d >> 8) & 0xFFFF)) >> 16);
    }
    int32_t result;
    if (x >= 0)
        result = ax >= ay ? r : 16384 - r;
    else
        result = ax >= ay ? 32768 - r : r + 16384;
    return y < 0 ? -result : result;
}

// ==== 3-vectors ====

void VECTOR_add(const Vector3* a, const Vector3* b, Vector3* out) {
    *out = Vector3{a->x + b->x, a->y + b->y, a->z + b->z};
}

void VECTOR_sub(const Vector3* a, const Vector3* b, Vector3* out) {
    *out = Vector3{a->x - b->x, a->y - b->y, a->z - b->z};
}

void VECTOR_addArray(int32_t n, const Vector3* array, const Vector3* v, Vector3* out) {
    Vector3 c = *v;
    for (int32_t i = 0; i < n; ++i)
        VECTOR_add(&array[i], &c, &out[i]);
}

void VECTOR_subArray(int32_t n, const Vector3* array, const Vector3* v, Vector3* out) {
    Vector3 c = *v;
    for (int32_t i = 0; i < n; ++i)
        VECTOR_sub(&array[i], &c, &out[i]);
}

void VECTOR_scaleArray(int32_t n, const Vector3* array, float scale, Vector3* out) {
    for (int32_t i = 0; i < n; ++i)
        out[i] = Vector3{array[i].x * scale, array[i].y * scale, array[i].z * scale};
}

float VECTOR_dot(const Vector3* a, const Vector3* b) {
    return a->x * b->x + a->y * b->y + a->z * b->z;
}

void VECTOR_dotArray(int32_t n, const Vector3* array, const Vector3* v, float* out) {
    Vector3 c = *v;
    for (int32_t i = 0; i < n; ++i)
        out[i] = VECTOR_dot(&array[i], &c);
}

void VECTOR_cross(const Vector3* a, const Vector3* b, Vector3* out) {
    *out = Vector3{a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
}

void VECTOR_crossNormalized(const Vector3* a, const Vector3* b, Vector3* out) {
    Vector3 c;
    VECTOR_cross(a, b, &c);
    VECTOR_normalize(&c, out);
}

float VECTOR_length(const Vector3* v) {
    return std::sqrt(VECTOR_dot(v, v));
}

float VECTOR_distance(const Vector3* a, const Vector3* b) {
    Vector3 d;
    VECTOR_sub(a, b, &d);
    return VECTOR_length(&d);
}

void VECTOR_normalize(const Vector3* v, Vector3* out) {
    float inv = 1.0f / VECTOR_length(v);
    *out = Vector3{v->x * inv, v->y * inv, v->z * inv};
}

void VECTOR_normalizeScale(const Vector3* v, float length, Vector3* out) {
    float k = length / VECTOR_length(v);
    *out = Vector3{v->x * k, v->y * k, v->z * k};
}

float VECTOR_angle(const Vector3* a, const Vector3* b) {
    Vector3 na, nb;
    VECTOR_normalize(a, &na);
    VECTOR_normalize(b, &nb);
    return MATH_acos(VECTOR_dot(&na, &nb));
}

// ==== Homogeneous vectors ====

namespace maths_detail {
inline Vector4 toW(const Vector4& v, float w) {
    if (v.w == w) return v;
    float k = w / v.w;
    return Vector4{v.x * k, v.y * k, v.z * k, w};
}
inline float length4(const Vector4& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z) / v.w;
}
} // namespace maths_detail

void VECTOR4_addArray(int32_t n, const Vector4* array, const Vector4* v, Vector4* out) {
    Vector4 c = *v;
    for (int32_t i = 0; i < n; ++i) {
        Vector4 a = array[i];
        Vector4 b = maths_detail::toW(c, a.w);
        out[i] = Vector4{a.x + b.x, a.y + b.y, a.z + b.z, a.w};
    }
}

void VECTOR4_subArray(int32_t n, const Vector4* array, const Vector4* v, Vector4* out) {
    Vector4 c = *v;
    for (int32_t i = 0; i < n; ++i) {
        Vector4 a = array[i];
        Vector4 b = maths_detail::toW(c, a.w);
        out[i] = Vector4{a.x - b.x, a.y - b.y, a.z - b.z, a.w};
    }
}

void VECTOR4_scaleArray(int32_t n, const Vector4* array, float scale, Vector4* out) {
    for (int32_t i = 0; i < n; ++i)
        out[i] = Vector4{array[i].x * scale, array[i].y * scale, array[i].z * scale, array[i].w};
}

void VECTOR4_cross(const Vector4* a, const Vector4* b, Vector4* out) {
    *out = Vector4{a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x,
                   a->w * b->w};
}

float VECTOR4_length(const Vector4* v) {
    return maths_detail::length4(*v);
}

float VECTOR4_distance(const Vector4* a, const Vector4* b) {
    Vector4 d;
    VECTOR4_subArray(1, a, b, &d);
    return maths_detail::length4(d);
}

void VECTOR4_setLength(const Vector4* v, Vector4* out) {
    float k = v->w / std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
    *out = Vector4{v->x * k, v->y * k, v->z * k, v->w};
}

float VECTOR4_dot(const Vector4* a, const Vector4* b) {
    return (a->x * b->x + a->y * b->y + a->z * b->z) / (a->w * b->w);
}

float VECTOR4_angle(const Vector4* a, const Vector4* b) {
    Vector3 a3{a->x, a->y, a->z};
    Vector3 b3{b->x, b->y, b->z};
    return VECTOR_angle(&a3, &b3);
}

// ==== Matrices ====

void MATRIX_multiply(const Matrix44* a, const Matrix44* b, Matrix44* out) {
    Matrix44 scratch;
    if (b == out) {
        scratch = *b;
        b = &scratch;
    }
    for (int i = 0; i < 4; ++i) {
        float row[4];
        for (int j = 0; j < 4; ++j)
            row[j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] + a->m[i][2] * b->m[2][j] +
                     a->m[i][3] * b->m[3][j];
        std::memcpy(out->m[i], row, sizeof row);
    }
}

void MATRIX_multiplyfast(Matrix44* out, const Matrix44* a, const Matrix44* b) {
    Matrix44 local;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            local.m[i][j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] +
                            a->m[i][2] * b->m[2][j] + a->m[i][3] * b->m[3][j];
    *out = local;
}

void MATRIX_identity(Matrix44* out) {
    std::memset(out, 0, sizeof *out);
    for (int i = 0; i < 4; ++i)
        out->m[i][i] = 1.0f;
}

void MATRIX_transform4(const Vector3* v, const Matrix44* m, Vector4* out) {
    Vector4 r;
    float* o = &r.x;
    for (int j = 0; j < 4; ++j)
        o[j] = v->x * m->m[0][j] + v->y * m->m[1][j] + v->z * m->m[2][j] + m->m[3][j];
    *out = r;
}

void MATRIX_transformPoint(const Vector3* v, const Matrix44* m, Vector3* out) {
    Vector4 r;
    MATRIX_transform4(v, m, &r);
    *out = Vector3{r.x, r.y, r.z};
}

void MATRIX_transformVector4(const Vector4* v, const Matrix44* m, Vector4* out) {
    Vector4 r;
    float* o = &r.x;
    for (int j = 0; j < 4; ++j)
        o[j] = v->x * m->m[0][j] + v->y * m->m[1][j] + v->z * m->m[2][j] + v->w * m->m[3][j];
    *out = r;
}

void MATRIX_transpose(const Matrix44* m, Matrix44* out) {
    Matrix44 t;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            t.m[i][j] = m->m[j][i];
    *out = t;
}

void MATRIX33_transpose(const Matrix33* m, Matrix33* out) {
    Matrix33 t;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            t.m[i][j] = m->m[j][i];
    *out = t;
}

namespace maths_detail {
using Rotation33 = void (*)(Matrix33*, float);

// m times the 4x4 form of the rotation `make` builds.
void multiplyRotation(const Matrix44* m, Rotation33 make, float angle, Matrix44* out) {
    Matrix33 r;
    make(&r, angle);
    Matrix44 r4;
    MATRIX_identity(&r4);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r4.m[i][j] = r.m[i][j];
    MATRIX_multiplyfast(out, m, &r4);
}
} // namespace maths_detail

void MATH_matrixRotateX(const Matrix44* m, const float* angle, Matrix44* out) {
    maths_detail::multiplyRotation(m, &MATRIX33_rotX, *angle, out);
}

void MATH_matrixRotateY(const Matrix44* m, const float* angle, Matrix44* out) {
    maths_detail::multiplyRotation(m, &MATRIX33_rotY, *angle, out);
}

void MATH_matrixRotateZ(const Matrix44* m, const float* angle, Matrix44* out) {
    maths_detail::multiplyRotation(m, &MATRIX33_rotZ, *angle, out);
}

void MATH_matrixMulTranslation(const Matrix44* m, const Vector3* v, Matrix44* out) {
    Matrix44 t;
    MATRIX_identity(&t);
    t.m[3][0] = v->x;
    t.m[3][1] = v->y;
    t.m[3][2] = v->z;
    MATRIX_multiplyfast(out, m, &t);
}

void MATRIX_scale(const Matrix44* m, const Vector3* v, Matrix44* out) {
    Matrix44 r = *m;
    for (int i = 0; i < 4; ++i) {
        r.m[i][0] *= v->x;
        r.m[i][1] *= v->y;
        r.m[i][2] *= v->z;
    }
    *out = r;
}

void MATRIX33_identity(Matrix33* out) {
    std::memset(out, 0, sizeof *out);
    for (int i = 0; i < 3; ++i)
        out->m[i][i] = 1.0f;
}

void MATRIX33_multiply(const Matrix33* a, const Matrix33* b, Matrix33* out) {
    Matrix33 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] + a->m[i][2] * b->m[2][j];
    *out = r;
}

void MATRIX33_rotX(Matrix33* out, float angle) {
    float s, c;
    MATH_sincos(&angle, &s, &c);
    *out = Matrix33{{{1, 0, 0}, {0, c, s}, {0, -s, c}}};
}

void MATRIX33_rotY(Matrix33* out, float angle) {
    float s, c;
    MATH_sincos(&angle, &s, &c);
    *out = Matrix33{{{c, 0, -s}, {0, 1, 0}, {s, 0, c}}};
}

void MATRIX33_rotZ(Matrix33* out, float angle) {
    float s, c;
    MATH_sincos(&angle, &s, &c);
    *out = Matrix33{{{c, s, 0}, {-s, c, 0}, {0, 0, 1}}};
}

namespace maths_detail {
// The rotation `make` builds, times m.
void rotate33(const Matrix33* m, Rotation33 make, float angle, Matrix33* out) {
    Matrix33 r;
    make(&r, angle);
    MATRIX33_multiply(&r, m, out);
}
} // namespace maths_detail

void MATRIX33_rotateX(const Matrix33* m, float angle, Matrix33* out) {
    maths_detail::rotate33(m, &MATRIX33_rotX, angle, out);
}

void MATRIX33_rotateY(const Matrix33* m, float angle, Matrix33* out) {
    maths_detail::rotate33(m, &MATRIX33_rotY, angle, out);
}

void MATRIX33_rotateZ(const Matrix33* m, float angle, Matrix33* out) {
    maths_detail::rotate33(m, &MATRIX33_rotZ, angle, out);
}

void MATRIX33_axisAngle(const Vector3* axis, float angle, Matrix33* out) {
    float s, c;
    MATH_sincos(&angle, &s, &c);
    float x = axis->x, y = axis->y, z = axis->z;
    float m = 1.0f - c;
    *out = Matrix33{{{c + x * x * m, x * y * m + z * s, x * z * m - y * s},
                     {x * y * m - z * s, c + y * y * m, y * z * m + x * s},
                     {x * z * m + y * s, y * z * m - x * s, c + z * z * m}}};
}

void MATRIX33_scaleRows(const Matrix33* m, const Vector3* v, Matrix33* out) {
    const float k[3] = {v->x, v->y, v->z};
    Matrix33 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = m->m[i][j] * k[i];
    *out = r;
}

// ==== Quaternions and Euler angles ====

void QUAT_toMatrix33(const Quaternion* q, Matrix33* out) {
    float x = q->x, y = q->y, z = q->z, w = q->w;
    *out = Matrix33{{{1 - 2 * y * y - 2 * z * z, 2 * x * y - 2 * z * w, 2 * x * z + 2 * y * w},
                     {2 * x * y + 2 * z * w, 1 - 2 * x * x - 2 * z * z, 2 * y * z - 2 * x * w},
                     {2 * x * z - 2 * y * w, 2 * y * z + 2 * x * w, 1 - 2 * x * x - 2 * y * y}}};
}

void QUAT_fromMatrix33(const Matrix33* mat, Quaternion* out) {
    const float(*m)[3] = mat->m;
    float trace = m[0][0] + m[1][1] + m[2][2];
    Quaternion q;
    if (trace > 0.0f) {
        float s = std::sqrt(trace + 1.0f) * 2.0f;
        q.w = 0.25f * s;
        q.x = (m[2][1] - m[1][2]) / s;
        q.y = (m[0][2] - m[2][0]) / s;
        q.z = (m[1][0] - m[0][1]) / s;
    } else if (m[0][0] >= m[1][1] && m[0][0] >= m[2][2]) {
        float s = std::sqrt(1.0f + m[0][0] - m[1][1] - m[2][2]) * 2.0f;
        q.x = 0.25f * s;
        q.y = (m[0][1] + m[1][0]) / s;
        q.z = (m[0][2] + m[2][0]) / s;
        q.w = (m[2][1] - m[1][2]) / s;
    } else if (m[1][1] >= m[2][2]) {
        float s = std::sqrt(1.0f + m[1][1] - m[0][0] - m[2][2]) * 2.0f;
        q.y = 0.25f * s;
        q.x = (m[0][1] + m[1][0]) / s;
        q.z = (m[1][2] + m[2][1]) / s;
        q.w = (m[0][2] - m[2][0]) / s;
    } else {
        float s = std::sqrt(1.0f + m[2][2] - m[0][0] - m[1][1]) * 2.0f;
        q.z = 0.25f * s;
        q.x = (m[0][2] + m[2][0]) / s;
        q.y = (m[1][2] + m[2][1]) / s;
        q.w = (m[1][0] - m[0][1]) / s;
    }
    *out = q;
}

void QUAT_fromEuler(const Vector3* angles, Quaternion* out) {
    // rotX(a) for row vectors is the quaternion of -a about x (the quaternion matrix is the
    // column-vector form); the product follows the matrix order X, Y, Z.
    float ha = -angles->x * 0.5f, hb = -angles->y * 0.5f, hc = -angles->z * 0.5f;
    float sa, ca, sb, cb, sc, cc;
    MATH_sincos(&ha, &sa, &ca);
    MATH_sincos(&hb, &sb, &cb);
    MATH_sincos(&hc, &sc, &cc);
    // (sa, 0, 0, ca) x (0, sb, 0, cb) = (sa cb, ca sb, sa sb, ca cb)
    float px = sa * cb, py = ca * sb, pz = sa * sb, pw = ca * cb;
    // p x (0, 0, sc, cc)
    out->x = px * cc + py * sc;
    out->y = py * cc - px * sc;
    out->z = pw * sc + pz * cc;
    out->w = pw * cc - pz * sc;
}

void MATRIX33_toEuler(const Matrix33* mat, float* a, float* b, float* c) {
    const float(*m)[3] = mat->m;
    float cb = std::sqrt(m[0][0] * m[0][0] + m[0][1] * m[0][1]);
    float ea, eb, ec;
    eb = MATH_atan2(-m[0][2], cb);
    if (cb > 1e-6f) {
        ea = MATH_atan2(m[1][2], m[2][2]);
        ec = MATH_atan2(m[0][1], m[0][0]);
    } else {
        // Gimbal lock: only a - c (or a + c) is defined; the third angle is taken as 0.
        float sb = -m[0][2] < 0.0f ? -1.0f : 1.0f;
        ea = MATH_atan2(m[1][0] * sb, m[1][1]);
        ec = 0.0f;
    }
    auto wrap = [](float t) {
        if (t < 0.0f) t += 1.0f;
        return t >= 1.0f ? 0.0f : t;
    };
    *a = wrap(ea);
    *b = wrap(eb);
    *c = wrap(ec);
}

void QUAT_toEuler(const Quaternion* q, float* a, float* b, float* c) {
    Matrix33 m;
    QUAT_toMatrix33(q, &m);
    MATRIX33_toEuler(&m, a, b, c);
}

void MATH_packRotation(const Matrix33* m, uint32_t* out) {
    float a, b, c;
    MATRIX33_toEuler(m, &a, &b, &c);
    uint32_t pa = uint32_t(a * 2048.0f + 0.5f) & 0x7FFu;
    uint32_t pb = uint32_t(b * 2048.0f + 0.5f) & 0x7FFu;
    uint32_t pc = uint32_t(c * 1024.0f + 0.5f) & 0x3FFu;
    *out = (pa << 21) | (pb << 10) | pc;
}

void MATH_unpackRotation(uint32_t packed, Matrix33* out) {
    float a = float(packed >> 21) * 0.00048828125f;
    float b = float((packed >> 10) & 0x7FFu) * 0.00048828125f;
    float c = float(packed & 0x3FFu) * (1.0f / 1024.0f);
    Matrix33 rx, ry, rz, t;
    MATRIX33_rotX(&rx, a);
    MATRIX33_rotY(&ry, b);
    MATRIX33_rotZ(&rz, c);
    MATRIX33_multiply(&rx, &ry, &t);
    MATRIX33_multiply(&t, &rz, out);
}
