/*
 * Converts a planar YUV picture, with one chroma sample for each 2x2 block of luma, into packed
 * pixels. YUV_convert checks its arguments, adjusts the start and width for alignment, then writes
 * one of eight types: 0 interleaves the source bytes, 1 gives 32-bit BGRA, 2 and 3 give dithered
 * 555 and 565, 4 and 5 double those across, and 6 and 7 double them both ways with blending.
 * Colour comes from summing three table rows, built once and shared read-only.
 */
#include "sound/movie/frame_convert.h"

#include <cmath>
#include <cstring>

namespace AV {

namespace {

// Halves go away from zero on both sides: -2.5 gives -3, where floor(x + 0.5) alone would give -2.
int16_t convertRoundAway(double x) {
    return int16_t(x < 0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5));
}

// Column c of a row is an output byte: blue, green, red, alpha. Alpha comes from the luma row
// alone, so the chroma rows hold 0 there. The studio set maps luma 16 to 0 and 235 to 255; the
// full set uses luma as it is.
struct ConvertTableSet {
    YuvTables studio;
    YuvTables full;
    ConvertTableSet() {
        for (int i = 0; i < 256; ++i) {
            const double c = i - 128;
            const int16_t ys = int16_t(std::lround(1.164 * (i - 16)));
            studio.y[i][0] = studio.y[i][1] = studio.y[i][2] = ys;
            studio.y[i][3] = 255;
            studio.u[i][0] = int16_t(std::lround(2.018 * c));
            studio.u[i][1] = int16_t(std::lround(-0.391 * c));
            studio.u[i][2] = studio.u[i][3] = 0;
            studio.v[i][0] = 0;
            studio.v[i][1] = int16_t(std::lround(-0.813 * c));
            studio.v[i][2] = int16_t(std::lround(1.596 * c));
            studio.v[i][3] = 0;
            full.y[i][0] = full.y[i][1] = full.y[i][2] = int16_t(i);
            full.y[i][3] = 255;
            full.u[i][0] = convertRoundAway(1.772 * c);
            full.u[i][1] = convertRoundAway(-0.3441 * c);
            full.u[i][2] = full.u[i][3] = 0;
            full.v[i][0] = 0;
            full.v[i][1] = convertRoundAway(-0.7141 * c);
            full.v[i][2] = convertRoundAway(1.402 * c);
            full.v[i][3] = 0;
        }
    }
};

const ConvertTableSet& convertTables() {
    // Built on the first call, so it does not depend on the order of static initialisation.
    static const ConvertTableSet set;
    return set;
}

// Sums do leave the byte range: studio luma 255 with v 255 gives red 278 + 203 = 481.
uint8_t convertClamp(int v) {
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Dither offsets by row parity and pixel parity.
constexpr uint8_t kDither5[2][2] = {{4, 0}, {2, 6}};
// Half of kDither5, because six-bit green drops two bits where a five-bit channel drops three.
constexpr uint8_t kDither6[2][2] = {{2, 0}, {1, 3}};

// Saturates, since 252 + 6 would otherwise wrap to 2 and turn a bright pixel dark.
uint8_t convertAdd(uint8_t c, int d) {
    return uint8_t(c + d > 255 ? 255 : c + d);
}

// The offsets spread the lost bits over a 2x2 block: a value of 100 becomes 13, 12, 12 and 13 in
// five bits, which averages 12.5, exactly 100 / 8.
uint16_t convertPack(const uint8_t bgra[4], bool is565, int row, int col) {
    const int d = kDither5[row & 1][col & 1];
    const uint8_t b = convertAdd(bgra[0], d);
    const uint8_t r = convertAdd(bgra[2], d);
    if (is565) {
        const uint8_t g = convertAdd(bgra[1], kDither6[row & 1][col & 1]);
        return uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
    }
    const uint8_t g = convertAdd(bgra[1], d);
    return uint16_t(0x8000 | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
}

void convertPut16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// Averages four bytes at once. The mask removes the bit shifted in from the neighbouring byte, and
// halving before adding prevents carries. Low bits are lost: 255 with 255 gives 254.
uint32_t convertAverage(uint32_t a, uint32_t b) {
    return ((a >> 1) & 0x7F7F7F7F) + ((b >> 1) & 0x7F7F7F7F);
}

} // namespace

const YuvTables& YUV_studioTables() {
    return convertTables().studio;
}
const YuvTables& YUV_fullRangeTables() {
    return convertTables().full;
}
const YuvTables& YUV_tablesForKind(int frameKind) {
    return frameKind == 1 ? convertTables().full : convertTables().studio;
}

void YUV_pixel(const YuvTables& t, uint8_t y, uint8_t u, uint8_t v, uint8_t out[4]) {
    for (int c = 0; c < 4; ++c)
        out[c] = convertClamp(t.y[y][c] + t.u[u][c] + t.v[v][c]);
}

int YUV_convert(const uint8_t* y, const uint8_t* u, const uint8_t* v, int lumaStride, int width,
                int height, uint8_t* destination, int pitch, int type, const YuvTables& tables) {
    if (type < 0 || type > 7) return kConvertBadType;
    // The chroma stride is taken as half of this one, so it must be even.
    if (lumaStride & 1) return kConvertOddStride;
    if (pitch % (type == 1 ? 8 : 4) != 0) return kConvertBadPitch;
    const uintptr_t address = reinterpret_cast<uintptr_t>(destination);
    int x0 = 0;
    if (type == 1) {
        if (address % 4) return kConvertMisaligned;
        // Skips one pixel in both source and destination to reach the 8-byte boundary, leaving the
        // first output pixel unwritten. A width of 640 becomes 639 here and 638 after the rounding
        // below.
        if (address % 8) {
            destination += 4;
            x0 = 1;
            --width;
        }
    } else {
        if (address % 2) return kConvertMisaligned;
        if (address % 4) {
            destination += type >= 4 ? 4 : 2;
            x0 = 1;
            --width;
        }
    }
    width &= ~1;
    // 1024 is the size of the row buffers below. The test follows the rounding, so an aligned
    // width of 1025 still passes.
    if ((type == 6 || type == 7) && width > 1024) return kConvertTooWide;
    if (width <= 0 || height <= 0) return kConvertOk;
    const int chromaStride = lumaStride / 2;
    auto source = [&](int row, int x, uint8_t out[4]) {
        const int sx = x0 + x;
        YUV_pixel(tables, y[row * lumaStride + sx], u[(row / 2) * chromaStride + sx / 2],
                  v[(row / 2) * chromaStride + sx / 2], out);
    };
    if (type == 6 || type == 7) {
        const bool is565 = type == 7;
        uint32_t lines[2][1024];
        auto convertRow = [&](int row, uint32_t* line) {
            for (int x = 0; x < width; ++x) {
                uint8_t c[4];
                source(row, x, c);
                line[x] = uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16 |
                          uint32_t(c[3]) << 24;
            }
        };
        // Writes two pixels for each source pixel: its blend with the left neighbour, then the
        // pixel itself. At x = 0 it is blended with itself. The destination needs 4 * width bytes
        // a row and 2 * height rows.
        auto writeRow = [&](const uint32_t* line, int outRow) {
            uint8_t* out = destination + outRow * pitch;
            for (int x = 0; x < width; ++x) {
                const uint32_t pair[2] = {convertAverage(line[x], line[x > 0 ? x - 1 : 0]),
                                          line[x]};
                for (int k = 0; k < 2; ++k) {
                    const uint8_t c[4] = {uint8_t(pair[k]), uint8_t(pair[k] >> 8),
                                          uint8_t(pair[k] >> 16), uint8_t(pair[k] >> 24)};
                    convertPut16(out + 4 * x + 2 * k, convertPack(c, is565, outRow, 2 * x + k));
                }
            }
        };
        int previous = 0;
        // Row 0 is loaded as its own predecessor, so the first pass has something to blend with.
        // Pass r writes source row r - 1 to output row 2r and its blend with row r to 2r + 1, so
        // the last source row appears only in a blend.
        convertRow(0, lines[0]);
        for (int row = 0; row < height; ++row) {
            const int current = previous ^ 1;
            convertRow(row, lines[current]);
            uint32_t mixed[1024];
            for (int x = 0; x < width; ++x)
                mixed[x] = convertAverage(lines[previous][x], lines[current][x]);
            writeRow(lines[previous], 2 * row);
            writeRow(mixed, 2 * row + 1);
            previous = current;
        }
        return kConvertOk;
    }
    for (int row = 0; row < height; ++row) {
        uint8_t* out = destination + row * pitch;
        for (int x = 0; x < width; ++x) {
            const int sx = x0 + x;
            if (type == 0) {
                // Each pass writes a pair of pixels as Y, U, Y, V, so odd x is skipped; the even
                // width keeps the second luma inside the row. The colour tables are not used.
                if (x & 1) continue;
                out[2 * x] = y[row * lumaStride + sx];
                out[2 * x + 1] = u[(row / 2) * chromaStride + sx / 2];
                out[2 * x + 2] = y[row * lumaStride + sx + 1];
                out[2 * x + 3] = v[(row / 2) * chromaStride + sx / 2];
                continue;
            }
            uint8_t c[4];
            source(row, x, c);
            if (type == 1) {
                std::memcpy(out + 4 * x, c, 3);
                out[4 * x + 3] = 255;
            } else if (type == 2 || type == 3) {
                convertPut16(out + 2 * x, convertPack(c, type == 3, row, x));
            } else {
                // Packed once and written twice, so both copies share one dither offset. Rows are
                // not doubled for these types.
                const uint16_t p = convertPack(c, type == 5, row, x);
                convertPut16(out + 4 * x, p);
                convertPut16(out + 4 * x + 2, p);
            }
        }
    }
    return kConvertOk;
}

} // namespace AV
