/*
 * Supplies the tables and arithmetic for decoding MAD blocks. A coefficient goes through lookup
 * for its run and level, kScan for its cell and multipliers for its weight; inverseDct then turns
 * the whole block into samples. The multipliers already contain the row and column scale factors
 * that the transform's flow graph leaves out, so neither can change without the other. The scale
 * and lookup tables are built on first use and only read afterwards.
 */
#include "sound/movie/mad_tables.h"

#include <climits>
#include <cmath>
#include <cstdint>

namespace MadTables {

// Maps scan position to cell, where a cell is 8 x horizontal + vertical frequency, the layout
// inverseDct expects: position 1 is cell 8, the first horizontal frequency.
const uint8_t kScan[64] = {0,  8,  1,  2,  9,  16, 24, 17, 10, 3,  4,  11, 18, 25, 32, 40,
                           33, 26, 19, 12, 5,  6,  13, 20, 27, 34, 41, 48, 56, 49, 42, 35,
                           28, 21, 14, 7,  15, 22, 29, 36, 43, 50, 57, 58, 51, 44, 37, 30,
                           23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63};

// Indexed by cell, not by scan position. multipliers does not read entry 0.
const uint8_t kWeight[64] = {0,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37,
                             19, 22, 26, 27, 29, 34, 34, 38, 22, 22, 26, 27, 29, 34, 37, 40,
                             22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32, 35, 40, 48, 58,
                             26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};

// Codes of the MPEG-1 coefficient table used after a block's first coefficient (sign excluded).
#define C(bits, len, run, level)                                                                   \
    { bits, len, run, level }
// bits is right-aligned: 0x5 with length 4 is 0101, meaning run 2 and level 1, and a sign bit
// follows it in the stream. An index plus 3 has to fit the lookup table's byte, so 252 is the
// highest usable index.
const CoefficientCode kCodes[] = {
    C(0x3, 2, 0, 1),    C(0x4, 4, 0, 2),    C(0x5, 5, 0, 3),    C(0x6, 7, 0, 4),
    C(0x26, 8, 0, 5),   C(0x21, 8, 0, 6),   C(0x14, 10, 0, 7),  C(0x1d, 12, 0, 8),
    C(0x18, 12, 0, 9),  C(0x13, 12, 0, 10), C(0x10, 12, 0, 11), C(0x1a, 13, 0, 12),
    C(0x19, 13, 0, 13), C(0x18, 13, 0, 14), C(0x17, 13, 0, 15), C(0x1f, 14, 0, 16),
    C(0x1e, 14, 0, 17), C(0x1d, 14, 0, 18), C(0x1c, 14, 0, 19), C(0x1b, 14, 0, 20),
    C(0x1a, 14, 0, 21), C(0x19, 14, 0, 22), C(0x18, 14, 0, 23), C(0x17, 14, 0, 24),
    C(0x16, 14, 0, 25), C(0x15, 14, 0, 26), C(0x14, 14, 0, 27), C(0x13, 14, 0, 28),
    C(0x12, 14, 0, 29), C(0x11, 14, 0, 30), C(0x10, 14, 0, 31), C(0x18, 15, 0, 32),
    C(0x17, 15, 0, 33), C(0x16, 15, 0, 34), C(0x15, 15, 0, 35), C(0x14, 15, 0, 36),
    C(0x13, 15, 0, 37), C(0x12, 15, 0, 38), C(0x11, 15, 0, 39), C(0x10, 15, 0, 40),
    C(0x3, 3, 1, 1),    C(0x6, 6, 1, 2),    C(0x25, 8, 1, 3),   C(0xc, 10, 1, 4),
    C(0x1b, 12, 1, 5),  C(0x16, 13, 1, 6),  C(0x15, 13, 1, 7),  C(0x1f, 15, 1, 8),
    C(0x1e, 15, 1, 9),  C(0x1d, 15, 1, 10), C(0x1c, 15, 1, 11), C(0x1b, 15, 1, 12),
    C(0x1a, 15, 1, 13), C(0x19, 15, 1, 14), C(0x13, 16, 1, 15), C(0x12, 16, 1, 16),
    C(0x11, 16, 1, 17), C(0x10, 16, 1, 18), C(0x5, 4, 2, 1),    C(0x4, 7, 2, 2),
    C(0xb, 10, 2, 3),   C(0x14, 12, 2, 4),  C(0x14, 13, 2, 5),  C(0x7, 5, 3, 1),
    C(0x24, 8, 3, 2),   C(0x1c, 12, 3, 3),  C(0x13, 13, 3, 4),  C(0x6, 5, 4, 1),
    C(0xf, 10, 4, 2),   C(0x12, 12, 4, 3),  C(0x7, 6, 5, 1),    C(0x9, 10, 5, 2),
    C(0x12, 13, 5, 3),  C(0x5, 6, 6, 1),    C(0x1e, 12, 6, 2),  C(0x14, 16, 6, 3),
    C(0x4, 6, 7, 1),    C(0x15, 12, 7, 2),  C(0x7, 7, 8, 1),    C(0x11, 12, 8, 2),
    C(0x5, 7, 9, 1),    C(0x11, 13, 9, 2),  C(0x27, 8, 10, 1),  C(0x10, 13, 10, 2),
    C(0x23, 8, 11, 1),  C(0x1a, 16, 11, 2), C(0x22, 8, 12, 1),  C(0x19, 16, 12, 2),
    C(0x20, 8, 13, 1),  C(0x18, 16, 13, 2), C(0xe, 10, 14, 1),  C(0x17, 16, 14, 2),
    C(0xd, 10, 15, 1),  C(0x16, 16, 15, 2), C(0x8, 10, 16, 1),  C(0x15, 16, 16, 2),
    C(0x1f, 12, 17, 1), C(0x1a, 12, 18, 1), C(0x19, 12, 19, 1), C(0x17, 12, 20, 1),
    C(0x16, 12, 21, 1), C(0x1f, 13, 22, 1), C(0x1e, 13, 23, 1), C(0x1d, 13, 24, 1),
    C(0x1c, 13, 25, 1), C(0x1b, 13, 26, 1), C(0x1f, 16, 27, 1), C(0x1e, 16, 28, 1),
    C(0x1d, 16, 29, 1), C(0x1c, 16, 30, 1), C(0x1b, 16, 31, 1),
};
#undef C
const int kCodeCount = int(sizeof kCodes / sizeof kCodes[0]);

namespace {

// Entry k above 0 is sqrt(2) x cos(k x pi / 16), the scale factors of the fast scaled DCT.
const double kMadTablesA[8] = {1.0, 1.387039845, 1.306562965, 1.175875602,
                               1.0, 0.785694958, 0.541196100, 0.275899379};

struct MadScaleTable {
    int32_t s[64];
    MadScaleTable() {
        // Cell 1 gives 8192 / 1.387039845, rounded to 5906.
        for (int c = 0; c < 64; ++c)
            s[c] = int32_t(std::lround(8192.0 / (kMadTablesA[c / 8] * kMadTablesA[c % 8])));
    }
};

const MadScaleTable& madScaleTable() {
    static const MadScaleTable table;
    return table;
}

// For every 16-bit prefix: the code's index + 3 (0 none, 1 end of block, 2 escape) and length.
struct MadLookupTable {
    uint8_t index[65536];
    uint8_t length[65536];
    MadLookupTable() {
        for (int i = 0; i < 65536; ++i) {
            index[i] = 0;
            length[i] = 0;
        }
        auto fill = [this](uint16_t bits, int len, int value) {
            // A code owns all 16-bit values that start with it: 0x3 with length 2 fills the 16384
            // entries from 0xC000 to 0xFFFF.
            const int first = bits << (16 - len);
            for (int i = 0; i < (1 << (16 - len)); ++i) {
                index[first + i] = uint8_t(value);
                length[first + i] = uint8_t(len);
            }
        };
        fill(kEndBits, kEndLength, 1);
        fill(kEscapeBits, kEscapeLength, 2);
        for (int i = 0; i < kCodeCount; ++i)
            fill(kCodes[i].bits, kCodes[i].length, i + 3);
    }
};

const MadLookupTable& madLookupTable() {
    static const MadLookupTable table;
    return table;
}

constexpr int64_t kMadRootHalf = 0x5A82799A; // sqrt(2)/2 as a 32-bit fraction

// Working values are 64-bit so that damaged coefficients saturate at the pixel clamp instead of
// wrapping; within 32 bits the fixed-point product is exact.
int64_t madTimesRootHalf(int64_t x) {
    // Doubling after the shift loses the lowest bit, so results here are even: 65536 gives 46340.
    // A single shift by 31 would let odd results through and change the rounding.
    if (x > INT32_MIN && x < INT32_MAX) return ((x * kMadRootHalf) >> 32) * 2;
    return int64_t(std::llrint(double(x) * 0.70710678118654752));
}
int64_t madTimes(int64_t x, double k) {
    return int64_t(std::llrint(double(x) * k));
}

// One 8-point inverse: the flow graph of the scaled forward transform run backwards.
void madIdct8(const int64_t in[8], int64_t out[8]) {
    // Odd part.
    const int64_t gz13 = in[5] + in[3];
    const int64_t gz2 = in[5] - in[3];
    const int64_t gz11 = in[1] + in[7];
    const int64_t gz4 = in[1] - in[7];
    const int64_t gtmp7a = gz11 + gz13;
    const int64_t gz3 = gz11 - gz13;
    const int64_t gtmp11 = madTimesRootHalf(gz3);
    const int64_t gz5 = gz2 + gz4;
    const int64_t z5 = madTimes(gz5, 0.3826834);
    const int64_t gtmp10 = madTimes(gz2, 0.5411961) + z5;
    const int64_t gtmp12 = madTimes(gz4, 1.3065630) - z5;
    const int64_t gtmp4 = gtmp10;
    const int64_t gtmp5 = gtmp10 + gtmp11;
    const int64_t gtmp6 = gtmp11 + gtmp12;
    const int64_t gtmp7 = gtmp7a + gtmp12;
    // Even part.
    const int64_t gt10 = in[0] + in[4];
    // With only in[4] set, to 100, the outputs are 100, -100, -100, 100 and then the same
    // mirrored.
    const int64_t gt11 = in[0] - in[4];
    const int64_t gz1 = madTimesRootHalf(in[2] - in[6]);
    const int64_t gt13 = in[2] + in[6] + gz1;
    const int64_t gt12 = gz1;
    const int64_t gtmp0 = gt10 + gt13;
    const int64_t gtmp3 = gt10 - gt13;
    const int64_t gtmp1 = gt11 + gt12;
    const int64_t gtmp2 = gt11 - gt12;
    // Each output pair is an even sum plus and minus an odd one. in[0] alone therefore appears
    // unchanged in all eight outputs, which is why inverseDct may copy a flat group.
    out[0] = gtmp0 + gtmp7;
    out[7] = gtmp0 - gtmp7;
    out[1] = gtmp1 + gtmp6;
    out[6] = gtmp1 - gtmp6;
    out[2] = gtmp2 + gtmp5;
    out[5] = gtmp2 - gtmp5;
    out[3] = gtmp3 + gtmp4;
    out[4] = gtmp3 - gtmp4;
}

} // namespace

int32_t scale(int cell) {
    return madScaleTable().s[cell & 63];
}

void multipliers(int q, int32_t out[64]) {
    out[0] = 65536;
    for (int c = 1; c < 64; ++c) {
        // The product outgrows 32 bits; adding 32768 rounds to nearest. For q = 1 and cell 1, 16 x
        // 8192 x 5906 / 65536 is 11812, about 0.18 in 16.16. With q up to 255 the largest result
        // is near 285 million and fits int32_t.
        const int64_t product = int64_t(q) * kWeight[c] * 8192 * scale(c) + 32768;
        // Division toward minus infinity.
        int64_t m = product / 65536;
        if (product % 65536 != 0 && product < 0) --m;
        out[c] = int32_t(m);
    }
}

int lookup(uint16_t next16, int* length) {
    const MadLookupTable& t = madLookupTable();
    *length = t.length[next16];
    // The stored value is the index plus 3, so 3 comes back as 0, the first code. A prefix that
    // matches no code has length 0.
    const int v = t.index[next16];
    if (v == 0) return -3;
    if (v == 1) return -1;
    if (v == 2) return -2;
    return v - 3;
}

// level is the magnitude, as the table holds no signs. Null means the pair has no code of its own,
// such as run 0 with level 41.
const CoefficientCode* find(int run, int level) {
    for (const CoefficientCode& code : kCodes)
        if (code.run == run && code.level == level) return &code;
    return nullptr;
}

// Replaces the coefficients with samples: input cells are 8 x u + v, output is 8 x row + column.
// The first pass turns each group of eight into a column of mid, and the second transforms the
// rows of mid back into block.
void inverseDct(int64_t block[64]) {
    int64_t mid[64];
    for (int u = 0; u < 8; ++u) {
        const int64_t* group = block + 8 * u;
        bool flat = true;
        for (int v = 1; v < 8; ++v)
            flat = flat && group[v] == 0;
        int64_t column[8];
        if (flat)
            for (int v = 0; v < 8; ++v)
                column[v] = group[0];
        else
            madIdct8(group, column);
        for (int row = 0; row < 8; ++row)
            mid[8 * row + u] = column[row];
    }
    for (int row = 0; row < 8; ++row)
        madIdct8(mid + 8 * row, block + 8 * row);
}

} // namespace MadTables
