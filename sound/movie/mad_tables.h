// Tables of the MAD video format, shared by its decoder and its encoder: scan order, weights,
// the scale of the folded inverse DCT, the coefficient codes and the inverse DCT itself.
#pragma once
#include <cstdint>

namespace MadTables {

// Coefficient number k (0..63) to block cell 8 x u + v (u horizontal frequency).
extern const uint8_t kScan[64];
// Weight and inverse-DCT prescale by cell (cell 0 unused).
extern const uint8_t kWeight[64];
int32_t scale(int cell);

// Per-chunk multipliers for quantiser scale q: M(0) = 65536.
void multipliers(int q, int32_t out[64]);

struct CoefficientCode {
    uint16_t bits;  // the code, right-aligned
    uint8_t length; // without the sign bit
    uint8_t run;
    uint8_t level;
};
extern const CoefficientCode kCodes[];
extern const int kCodeCount;
// "10" ends a block; "000001" precedes a 10-bit level and a 6-bit run.
constexpr uint16_t kEndBits = 0x2;
constexpr int kEndLength = 2;
constexpr uint16_t kEscapeBits = 0x1;
constexpr int kEscapeLength = 6;

// The code for the next 16 bits of a stream: index into kCodes, -1 end of block, -2 escape,
// -3 no code.
int lookup(uint16_t next16, int* length);
// The code of run and level (level 1..), or null when it has none (use the escape).
const CoefficientCode* find(int run, int level);

// In place: 64 cells of 16.16 values in, 64 values out row by row.
void inverseDct(int64_t block[64]);
// The pixel of a 16.16 working value: its integer part clamped to -128..127, plus 128.
inline uint8_t pixel(int64_t w) {
    const int64_t i = w >> 16;
    return uint8_t((i < -128 ? -128 : i > 127 ? 127 : i) + 128);
}

} // namespace MadTables
