/*
 * Converts image records between pixel formats. A conversion first decodes and unswizzles the
 * source, then walks a routing table one step at a time, each step building a new record with a
 * row converter that handles one row of n pixels. Mip building, block packing and swizzling come
 * last, on the finished record. The current palette, its 16-bit form, the inverse colour table and
 * the last error are plain globals without locks, so two conversions must not run at once. A
 * palette has to be prepared before a palette-lookup converter runs, and an inverse table set
 * before 565 can become indices.
 */
#include "image/shape_convert.h"

#include "image/gst/gst_shape.h"
#include "image/gst/mip_chain.h"
#include "image/shape_dxt.h"
#include "image/shape_hooks.h"
#include "platform/error.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace shape_convert_detail {

int gError = SHAPE_OK;
char gErrorText[192] = "";

uint32_t gDefaultPalette[256];
// Borrowed from the caller and null until one is set. It is read with 15-bit keys, five bits each
// of red, green and blue, so it needs 32768 entries.
const uint8_t* gInverseTable = nullptr;
uint32_t gPaletteTable[256];              // expanded palettes are built here
// May point at gPaletteTable, gDefaultPalette, a caller's table or the pixels of a palette record,
// so it must not be assumed to own its entries or to outlive that record.
const uint32_t* gPalette = gPaletteTable; // what the palette-lookup converters read
// Filled only for 15-bit, 16-bit and 4444 steps. The entries are already in the step's format, so
// one lookup converter serves 1555, 565 and 4444 alike.
uint16_t gPalette16[256];                 // the 16-bit form of the current palette

// ---- Channel helpers -------------------------------------------------------------------------
inline uint32_t rep5(uint32_t v) {
    return v << 3 | v >> 2;
}
// The six-bit counterpart of rep5: 63 becomes 252 | 3 = 255 and 32 becomes 128 | 2 = 130.
inline uint32_t rep6(uint32_t v) {
    return v << 2 | v >> 4;
}
// Does not mask its arguments; a channel above 255 would spill into the one above it.
inline uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return a << 24 | r << 16 | g << 8 | b;
}
// Reads byte by byte, lowest first, so three-byte pixels need no alignment and a row's last pixel
// is read without touching a fourth byte.
inline uint32_t rd24(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
}
inline void wr24(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
}

uint32_t from1555(uint32_t p) {
    return argb((p & 0x8000) ? 255 : 0, rep5(p >> 10 & 31), rep5(p >> 5 & 31), rep5(p & 31));
}
uint32_t from565(uint32_t p) {
    return argb(255, rep5(p >> 11 & 31), rep6(p >> 5 & 63), rep5(p & 31));
}
// Multiplying by 17 repeats the nibble: 0xA * 17 = 0xAA, and 15 * 17 = 255.
uint32_t from4444(uint32_t p) {
    return argb((p >> 12 & 15) * 17, (p >> 8 & 15) * 17, (p >> 4 & 15) * 17, (p & 15) * 17);
}
uint32_t from6666(uint32_t p) {
    return argb(rep6(p >> 18 & 63), rep6(p >> 12 & 63), rep6(p >> 6 & 63), rep6(p & 63));
}
// Two-bit alpha is scaled with rounding, so 0, 1, 2 and 3 give 0, 85, 170 and 255. Each ten-bit
// colour keeps its top eight bits, which returns exactly what SHAPE_pack2101010 stored.
uint32_t from2101010(uint32_t p) {
    return argb(((p >> 30) * 255 + 2) / 3, p >> 22 & 255, p >> 12 & 255, p >> 2 & 255);
}
uint32_t fromAL(uint32_t p) {
    const uint32_t l = p & 255;
    return argb(p >> 8 & 255, l, l, l);
}

// Clamps before the cast because converting an out-of-range float to an integer is undefined in
// C++. Values in range are truncated, not rounded: 239.9 gives 239.
uint8_t clampByte(float v) {
    if (v < 0.0f) return 0;
    if (v > 255.0f) return 255;
    return uint8_t(int(v));
}

// U and V are centred on 128, so at 128 both colour terms vanish and the pixel is grey. The sums
// can leave the byte range, hence the clamping of each channel.
uint32_t yuvToArgb(int y8, int u8, int v8) {
    const float y = float(y8) * 1.0625f;
    const float u = float(u8 - 128), v = float(v8 - 128);
    const uint8_t r = clampByte(y + 1.14f * v);
    const uint8_t g = clampByte(y - 0.581f * v - 0.394f * u);
    const uint8_t b = clampByte(y + 2.028f * u);
    return argb(255, r, g, b);
}

// The weights add up to 1, so a grey pixel keeps its own value.
float luma(float r, float g, float b) {
    return 0.114f * b + 0.587f * g + 0.299f * r;
}

// ---- Row converters --------------------------------------------------------------------------
void copy4(uint8_t* d, const uint8_t* s, int n) {
    std::memcpy(d, s, size_t(n + 1) / 2);
}
// Swapping is its own inverse, so this serves both directions between the two nibble orders. Whole
// bytes are swapped, so with an odd n the last pixel's nibble moves as well.
void swapNibbles(uint8_t* d, const uint8_t* s, int n) {
    // Without this an empty row would still touch one byte, since (0 - 1) / 2 is 0 in C++ and the
    // loop bound would be 1.
    if (n <= 0) return;
    for (int i = 0; i < (n - 1) / 2 + 1; ++i)
        d[i] = uint8_t(s[i] << 4 | s[i] >> 4);
}
// The low nibble is the left pixel: byte 0x21 unpacks to 1, then 2.
void unpack4(uint8_t* d, const uint8_t* s, int n) {
    for (int i = 0; i < n; ++i)
        d[i] = (i & 1) ? s[i / 2] >> 4 : s[i / 2] & 15;
}
// The inverse of unpack4 for indices up to 15; a larger index loses its high bits, so 0x1F is
// stored as 15. With an odd n the last high nibble is written as zero and s[n] is not read.
void pack4(uint8_t* d, const uint8_t* s, int n) {
    for (int i = 0; i < n; i += 2)
        d[i / 2] = uint8_t((s[i] & 15) | (i + 1 < n ? (s[i + 1] & 15) << 4 : 0));
}
// Relies on preparePalette having filled gPalette16 for this very step; the function itself cannot
// tell which 16-bit format the entries hold.
void pal4To16(uint8_t* d, const uint8_t* s, int n) {
    for (int i = 0; i < n; ++i)
        SHAPE_wr16(d + 2 * i, gPalette16[(i & 1) ? s[i / 2] >> 4 : s[i / 2] & 15]);
}
void pal8To16(uint8_t* d, const uint8_t* s, int n) {
    for (int i = 0; i < n; ++i)
        SHAPE_wr16(d + 2 * i, gPalette16[s[i]]);
}
void pal8To24(uint8_t* d, const uint8_t* s, int n) {
    for (int i = 0; i < n; ++i)
        wr24(d + 3 * i, gPalette[s[i]] & 0xFFFFFF);
}
void pal4To32(uint8_t* d, const uint8_t* s, int n) {
    for (int i = 0; i < n; ++i)
        SHAPE_wr32(d + 4 * i, gPalette[(i & 1) ? s[i / 2] >> 4 : s[i / 2] & 15]);
}
void pal8To32(uint8_t* d, const uint8_t* s, int n) {
    for (int i = 0; i < n; ++i)
        SHAPE_wr32(d + 4 * i, gPalette[s[i]]);
}
// Builds the 15-bit key by dropping the lowest green bit: p >> 6 leaves red and the top five green
// bits, and blue goes underneath, so 0xFFFF looks up entry 0x7FFF. The table is not checked here;
// SHAPE_getConverter and SHAPE_converttype refuse this converter while it is null.
void inverse565(uint8_t* d, const uint8_t* s, int n) {
    for (int i = 0; i < n; ++i) {
        const uint32_t p = SHAPE_rd16(s + 2 * i);
        d[i] = gInverseTable[((p >> 6) << 5) | (p & 0x1F)];
    }
}
// Green grows from five to six bits by repeating its top bit, so 31 becomes 63 and 16 becomes 33.
// The alpha bit is dropped, and a transparent pixel keeps its colour.
void c1555To565(uint8_t* d, const uint8_t* s, int n) {
    for (int i = 0; i < n; ++i) {
        const uint32_t p = SHAPE_rd16(s + 2 * i);
        const uint32_t g5 = p >> 5 & 31;
        SHAPE_wr16(d + 2 * i, (p >> 10 & 31) << 11 | (g5 << 1 | g5 >> 4) << 5 | (p & 31));
    }
}
// Alpha is a template argument so that both variants keep the plain row converter signature;
// converterFor picks one from its opaque argument. Green loses its lowest bit.
template <uint32_t Alpha> void c565To1555(uint8_t* d, const uint8_t* s, int n) {
    for (int i = 0; i < n; ++i) {
        const uint32_t p = SHAPE_rd16(s + 2 * i);
        SHAPE_wr16(d + 2 * i, Alpha << 15 | (p >> 11) << 10 | (p >> 6 & 31) << 5 | (p & 31));
    }
}
// Alpha can only become 0 or 15; each colour keeps the top four of its five bits.
void c1555To4444(uint8_t* d, const uint8_t* s, int n) {
    for (int i = 0; i < n; ++i) {
        const uint32_t p = SHAPE_rd16(s + 2 * i);
        SHAPE_wr16(d + 2 * i, ((p & 0x8000) ? 0xF000 : 0) | (p >> 11 & 15) << 8 |
                                  (p >> 6 & 15) << 4 | (p >> 1 & 15));
    }
}
void c565To4444(uint8_t* d, const uint8_t* s, int n) {
    for (int i = 0; i < n; ++i) {
        const uint32_t p = SHAPE_rd16(s + 2 * i);
        SHAPE_wr16(d + 2 * i, 0xF000 | (p >> 12) << 8 | (p >> 7 & 15) << 4 | (p >> 1 & 15));
    }
}
void c565To888(uint8_t* d, const uint8_t* s, int n) {
    for (int i = 0; i < n; ++i)
        wr24(d + 3 * i, from565(SHAPE_rd16(s + 2 * i)) & 0xFFFFFF);
}

// Expand turns one 16-bit pixel into ARGB, so a further 16-bit source format needs just such a
// function and an entry in converterFor.
template <uint32_t (*Expand)(uint32_t)> void to8888From16(uint8_t* d, const uint8_t* s, int n) {
    for (int i = 0; i < n; ++i)
        SHAPE_wr32(d + 4 * i, Expand(SHAPE_rd16(s + 2 * i)));
}
void c888To8888(uint8_t* d, const uint8_t* s, int n) {
    for (int i = 0; i < n; ++i)
        SHAPE_wr32(d + 4 * i, 0xFF000000u | rd24(s + 3 * i));
}
void c6666To8888(uint8_t* d, const uint8_t* s, int n) {
    for (int i = 0; i < n; ++i)
        SHAPE_wr32(d + 4 * i, from6666(rd24(s + 3 * i)));
}
void c2101010To8888(uint8_t* d, const uint8_t* s, int n) {
    for (int i = 0; i < n; ++i)
        SHAPE_wr32(d + 4 * i, from2101010(SHAPE_rd32(s + 4 * i)));
}
// Each four bytes Y0 U Y1 V hold two pixels; an unpaired last pixel has only Y0 U stored and
// decodes with a neutral V.
void yuvTo8888(uint8_t* d, const uint8_t* s, int n) {
    for (int i = 0; i < n; ++i) {
        const uint8_t* pair = s + 4 * (i / 2);
        // The row holds two bytes per pixel, so with n = 3 the second pair has only bytes 4 and 5;
        // reading pair[3] would take byte 7, beyond the row.
        const int v = (i / 2) * 2 + 1 < n ? pair[3] : 128;
        SHAPE_wr32(d + 4 * i, yuvToArgb((i & 1) ? pair[2] : pair[0], pair[1], v));
    }
}

// The alpha bit is the top bit of alpha, so 128 and above count as opaque. SHAPE_pack1555 differs:
// it sets the bit for any nonzero alpha and clears the whole pixel at zero.
void c8888To1555(uint8_t* d, const uint8_t* s, int n) {
    for (int i = 0; i < n; ++i)
        SHAPE_wr16(d + 2 * i, uint32_t(s[4 * i + 3] >> 7) << 15 |
                                  uint32_t(s[4 * i + 2] >> 3) << 10 |
                                  uint32_t(s[4 * i + 1] >> 3) << 5 | uint32_t(s[4 * i] >> 3));
}
// Through SHAPE_pack565, a pixel with zero alpha becomes 0 whatever its colour; other alpha values
// are simply lost.
void c8888To565(uint8_t* d, const uint8_t* s, int n) {
    for (int i = 0; i < n; ++i)
        SHAPE_wr16(d + 2 * i, SHAPE_pack565(SHAPE_rd32(s + 4 * i)));
}
void c8888To888(uint8_t* d, const uint8_t* s, int n) {
    for (int i = 0; i < n; ++i) {
        d[3 * i] = s[4 * i];
        d[3 * i + 1] = s[4 * i + 1];
        d[3 * i + 2] = s[4 * i + 2];
    }
}
void c8888To4444(uint8_t* d, const uint8_t* s, int n) {
    for (int i = 0; i < n; ++i)
        SHAPE_wr16(d + 2 * i, SHAPE_pack4444(SHAPE_rd32(s + 4 * i)));
}
void c8888To6666(uint8_t* d, const uint8_t* s, int n) {
    for (int i = 0; i < n; ++i)
        wr24(d + 3 * i, SHAPE_pack6666(SHAPE_rd32(s + 4 * i)));
}
void c8888To2101010(uint8_t* d, const uint8_t* s, int n) {
    for (int i = 0; i < n; ++i)
        SHAPE_wr32(d + 4 * i, SHAPE_pack2101010(SHAPE_rd32(s + 4 * i)));
}
// The luminance byte is the red channel, not a weighted mix, so a coloured pixel is judged by its
// red alone.
void c8888ToAL(uint8_t* d, const uint8_t* s, int n) {
    for (int i = 0; i < n; ++i) {
        d[2 * i] = s[4 * i + 2];
        d[2 * i + 1] = s[4 * i + 3];
    }
}
// Pairs of pixels share U and V (from the pair's averages); an unpaired last pixel is paired
// with itself and only its Y0 U fit in the row.
void c8888ToYuv(uint8_t* d, const uint8_t* s, int n) {
    for (int i = 0; i < n; i += 2) {
        const uint8_t* p0 = s + 4 * i;
        const uint8_t* p1 = i + 1 < n ? p0 + 4 : p0;
        // Scales luminance to 16..240: white gives 255 * 224 / 255 + 16 = 240 and black gives 16.
        auto y = [](const uint8_t* p) {
            return luma(float(p[2]), float(p[1]), float(p[0])) * 224.0f / 255.0f + 16.0f;
        };
        const float r = (float(p0[2]) + float(p1[2])) / 2.0f;
        const float g = (float(p0[1]) + float(p1[1])) / 2.0f;
        const float b = (float(p0[0]) + float(p1[0])) / 2.0f;
        const float ya = luma(r, g, b);
        uint8_t* out = d + 2 * i;
        out[0] = clampByte(y(p0));
        // Chroma is the distance of blue from the pair's luminance, centred on 128. Pure blue has
        // a luminance of about 29, so U is about 226 * 0.493 + 128, stored as 239.
        out[1] = clampByte((b - ya) * 0.493f + 128.0f);
        if (i + 1 < n) {
            out[2] = clampByte(y(p1));
            // Strong reds overshoot: pure red gives about 179 * 0.877 + 128 = 285, which clampByte
            // holds at 255.
            out[3] = clampByte((r - ya) * 0.877f + 128.0f);
        }
    }
}

// ---- Routing ---------------------------------------------------------------------------------
constexpr uint8_t X = SHAPE_565, O = SHAPE_1555, B = SHAPE_INDEX8, Y = SHAPE_INDEX4,
                  Z = SHAPE_INDEX4_HIGH, T = SHAPE_888, A = SHAPE_8888, M = SHAPE_4444,
                  F = SHAPE_6666, J = SHAPE_2101010, H = SHAPE_YUV422, E = SHAPE_AL88;

// Row = source index, column = final target index: the type of the next step.
//                              z  y  {  ~  x  888 } m  f  j  h  e
constexpr uint8_t kRoute[12][12] = {
    {Y, Y, Y, Y, Y, Y, Y, Y, Y, Y, Y, Y}, // z
    {Z, Y, B, O, X, B, A, B, B, B, A, A}, // y
    {Y, Y, B, O, X, T, A, M, A, A, A, A}, // {
    {X, X, X, O, X, X, A, M, A, A, A, A}, // ~
    {B, B, B, O, X, T, A, M, A, A, A, A}, // x
    {A, A, A, A, A, T, A, A, A, A, A, A}, // 888
    {X, X, X, O, X, T, A, M, F, J, H, E}, // }
    {A, A, A, A, A, A, A, M, A, A, A, A}, // m
    {A, A, A, A, A, A, A, A, F, A, A, A}, // f
    {A, A, A, A, A, A, A, A, A, J, A, A}, // j
    {A, A, A, A, A, A, A, A, A, A, H, A}, // h
    {A, A, A, A, A, A, A, A, A, A, A, E}, // e
};

// The converter of one step by source index and step type; null where no route goes.
ShapeRowConverter converterFor(int sourceIndex, int step, bool opaque) {
    switch (sourceIndex) {
    case 0:
        return step == Y ? swapNibbles : nullptr;
    case 1:
        switch (step) {
        case Z:
            return swapNibbles;
        case Y:
            return copy4;
        case B:
            return unpack4;
        case O:
        case X:
        case M:
            return pal4To16;
        case A:
            return pal4To32;
        default:
            return nullptr;
        }
    case 2:
        switch (step) {
        case Y:
            return pack4;
        case B:
            return SHAPE_rowCopy8;
        case O:
        case X:
        case M:
            return pal8To16;
        case T:
            return pal8To24;
        case A:
            return pal8To32;
        default:
            return nullptr;
        }
    case 3:
        switch (step) {
        case X:
            return c1555To565;
        case O:
            return SHAPE_rowCopy16;
        case A:
            return to8888From16<from1555>;
        case M:
            return c1555To4444;
        default:
            return nullptr;
        }
    case 4:
        switch (step) {
        case B:
            return inverse565;
        case O:
            return opaque ? c565To1555<1> : c565To1555<0>;
        case X:
            return SHAPE_rowCopy16;
        case T:
            return c565To888;
        case A:
            return to8888From16<from565>;
        case M:
            return c565To4444;
        default:
            return nullptr;
        }
    case 5:
        return step == A ? c888To8888 : step == T ? SHAPE_rowCopy24 : nullptr;
    case 6:
        switch (step) {
        case O:
            return c8888To1555;
        case X:
            return c8888To565;
        case T:
            return c8888To888;
        case A:
            return SHAPE_rowCopy32;
        case M:
            return c8888To4444;
        case F:
            return c8888To6666;
        case J:
            return c8888To2101010;
        case H:
            return c8888ToYuv;
        case E:
            return c8888ToAL;
        default:
            return nullptr;
        }
    case 7:
        return step == A ? to8888From16<from4444> : step == M ? SHAPE_rowCopy16 : nullptr;
    case 8:
        return step == A ? c6666To8888 : step == F ? SHAPE_rowCopy24 : nullptr;
    case 9:
        return step == A ? c2101010To8888 : step == J ? SHAPE_rowCopy32 : nullptr;
    case 10:
        return step == A ? yuvTo8888 : step == H ? SHAPE_rowCopy16 : nullptr;
    case 11:
        return step == A ? to8888From16<fromAL> : step == E ? SHAPE_rowCopy16 : nullptr;
    default:
        return nullptr;
    }
}

// The palette of a palettised source made current, with its 16-bit form for the final target.
void preparePalette(const ShapeRecord* source, int stepType, int finalTarget) {
    gPalette = SHAPE_expandPalette(source, gPaletteTable);
    const int stepBits = SHAPE_bitsOfType(stepType);
    for (int i = 0; i < 256; ++i) {
        const uint32_t c = gPalette[i];
        // 4444 is recognised by type and ahead of the depth tests, so its entries cannot be packed
        // as 565.
        if (finalTarget == SHAPE_4444)
            gPalette16[i] = uint16_t(SHAPE_pack4444(c));
        else if (stepBits == 15)
            gPalette16[i] =
                uint16_t((c >> 9 & 0x7C00) | (c >> 6 & 0x03E0) | (c >> 3 & 0x1F) | (c >> 31) << 15);
        else if (stepBits == 16)
            gPalette16[i] = uint16_t(SHAPE_pack565(c));
    }
}

bool isPowerOfTwo(int v) {
    // v & (v - 1) clears the lowest set bit, so only a single-bit value leaves 0: 64 & 63 is 0,
    // but 48 & 47 is 32. Zero and negative sides are refused first.
    return v > 0 && (v & (v - 1)) == 0;
}

// Reorders every level between the swizzled layout and rows (toSwizzled picks the direction).
// 4-bit levels and other depths keep their stored order; the caller has checked the sides.
void reorderLevels(ShapeRecord* destination, const ShapeRecord* source, bool toSwizzled) {
    const int bits = SHAPE_storageBits(SHAPE_getBitsPerPixel(source));
    const int bytes = bits / 8;
    if (bits != 8 && bits != 16 && bits != 32) return;
    // The bound is inclusive because the mip count leaves out the base level; a count of 0 still
    // handles level 0.
    for (int level = 0; level <= SHAPE_mipCount(source); ++level) {
        const int w = SHAPE_levelDim(SHAPE_width(source), level);
        const int h = SHAPE_levelDim(SHAPE_height(source), level);
        const size_t base = SHAPE_levelOffset(source, level);
        const uint8_t* in = SHAPE_pixels(source) + base;
        uint8_t* out = SHAPE_pixels(destination) + base;
        const size_t rowBytes = size_t(w) * size_t(bytes);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // SHAPE_swizzleOffset is divided by 8 here, as it works in bits. The row offset is
                // in bytes: pixel (2, 1) of a 16-bit level 4 wide lies at 1 * 8 + 2 * 2 = 12.
                const size_t swz = SHAPE_swizzleOffset(x, y, w, h, bits) / 8;
                const size_t lin = size_t(y) * rowBytes + size_t(x) * size_t(bytes);
                std::memcpy(out + (toSwizzled ? swz : lin), in + (toSwizzled ? lin : swz),
                            size_t(bytes));
            }
    }
}

// Depths that reorderLevels leaves alone pass with any sides, since no swizzled offset is computed
// for them.
bool swizzleSidesOk(const ShapeRecord* shape) {
    const int bits = SHAPE_storageBits(SHAPE_getBitsPerPixel(shape));
    if (bits != 8 && bits != 16 && bits != 32) return true;
    return isPowerOfTwo(SHAPE_width(shape)) && isPowerOfTwo(SHAPE_height(shape));
}

// Starts from a full duplicate, so whatever reorderLevels does not move, such as 4-bit pixels, is
// already in the copy. Returns null with the error recorded; otherwise the caller owns the copy.
ShapeRecord* copyForReorder(const ShapeRecord* shape) {
    if (!swizzleSidesOk(shape)) {
        SHAPE_setError(SHAPE_ERROR_LAYOUT,
                       "SHAPE_swizzle - A SWIZZLED LAYOUT NEEDS SIDES THAT ARE POWERS OF TWO "
                       "(%dx%d)",
                       SHAPE_width(shape), SHAPE_height(shape));
        return nullptr;
    }
    ShapeRecord* copy = SHAPE_duplicate(shape);
    if (!copy) SHAPE_setError(SHAPE_ERROR_OUT_OF_MEMORY, "SHAPE_swizzle - OUT OF MEMORY");
    return copy;
}

// One step of a conversion: a new record of the step type made row by row from the source.
ShapeRecord* convertStep(const ShapeRecord* source, int stepType, ShapeRowConverter converter,
                         int mipMode) {
    uint8_t header[16];
    std::memcpy(header, source->header, 16);
    header[0] = uint8_t(stepType);
    const int levels = mipMode == 0 ? 0 : SHAPE_mipCount(source);
    if (mipMode == 0) {
        // Clears the top four bits, which hold the mip count, so that the new header agrees with
        // levels = 0 and space is reserved for the base level only.
        const uint32_t flags = SHAPE_rd32(header + 12) & 0x0FFFFFFFu;
        SHAPE_wr32(header + 12, flags);
    }
    const int sourceBits = SHAPE_getBitsPerPixel(source);
    const int stepBits = SHAPE_bitsOfType(stepType);
    char name[32];
    std::snprintf(name, sizeof name, "%dto%d", sourceBits, stepBits);
    size_t recordSize = 0;
    ShapeRecord* result = SHAPE_allocLike(name, header, source, &recordSize);
    if (!result) return nullptr;
    for (int level = 0; level <= levels; ++level) {
        const int w = SHAPE_levelDim(SHAPE_width(source), level);
        const int h = SHAPE_levelDim(SHAPE_height(source), level);
        // Strides are whole bytes, rounded up: five 4-bit pixels take (20 + 7) / 8 = 3 bytes.
        // Input and output are computed separately because the depth may change.
        const size_t inStride = (size_t(w) * size_t(SHAPE_storageBits(sourceBits)) + 7) / 8;
        const size_t outStride = (size_t(w) * size_t(SHAPE_storageBits(stepBits)) + 7) / 8;
        const uint8_t* in = SHAPE_pixels(source) + SHAPE_levelOffset(source, level);
        uint8_t* out = SHAPE_pixels(result) + SHAPE_levelOffset(result, level);
        for (int y = 0; y < h; ++y)
            converter(out + size_t(y) * outStride, in + size_t(y) * inStride, w);
    }
    // Carries the attached records along, so a palette is still found when a later step needs it,
    // as on the way from z through y to a colour format.
    SHAPE_attachChainOf(result, recordSize, source);
    return result;
}

// Frees an intermediate (never the caller's shape).
void dropIntermediate(ShapeRecord* intermediate, const ShapeRecord* original) {
    if (intermediate && intermediate != original) SHAPE_free(intermediate);
}

void reportNoRoute(int from, int target) {
    SHAPE_setError(SHAPE_ERROR_NO_ROUTE,
                   "SHAPE_converttype - UNABLE TO CONVERT TO TARGET SHAPE TYPE. Initial shape type "
                   "($%02x). Target shape type ($%02x)",
                   from, target);
}

} // namespace shape_convert_detail

using namespace shape_convert_detail;

// ---- Errors ----------------------------------------------------------------------------------

int SHAPE_lastError() {
    return gError;
}

// The text lives in one static buffer, which the next SHAPE_setError or SHAPE_converttype
// overwrites; copy it to keep it.
const char* SHAPE_lastErrorText() {
    return gErrorText;
}

void SHAPE_setError(int error, const char* format, ...) {
    gError = error;
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 191 characters plus the terminator. An argument must not point
    // into gErrorText, as source and target would overlap.
    std::vsnprintf(gErrorText, sizeof gErrorText, format, args);
    va_end(args);
    PRINT_channel(PRINT_CHANNEL_GRAPHICS, "%s\n", gErrorText);
}

// ---- Tables and palettes ---------------------------------------------------------------------

int SHAPE_conversionIndex(int code) {
    switch (code) {
    case 'z':
        return 0;
    case 'y':
        return 1;
    case '{':
    case 'd':
        return 2;
    case '~':
    case '-':
        return 3;
    case 'x':
    case ')':
        return 4;
    case 127:
    case '$':
        return 5;
    case '}':
    case '*':
        return 6;
    case 'm':
        return 7;
    case 'f':
        return 8;
    case 'j':
        return 9;
    case 'h':
        return 10;
    case 'e':
        return 11;
    default:
        return -1;
    }
}

// Returns the type to convert to next, which need not be the target, or 0 when either code is
// unknown.
int SHAPE_routeStep(int sourceType, int targetType) {
    const int from = SHAPE_conversionIndex(sourceType), to = SHAPE_conversionIndex(targetType);
    if (from < 0 || to < 0) return 0;
    return kRoute[from][to];
}

// Hands out the table itself for writing. It has static storage, so it reads as zeros until a
// caller fills it.
uint32_t* SHAPE_defaultPalette() {
    return gDefaultPalette;
}

const uint8_t* SHAPE_currentInverseTable() {
    return gInverseTable;
}

// Only the pointer is kept, so the table must stay alive while it is set. Passing null makes
// conversions from 565 to 8-bit indices fail.
void SHAPE_setCurrentInverseTable(const uint8_t* table) {
    gInverseTable = table;
}

const uint32_t* SHAPE_currentPalette() {
    return gPalette;
}

void SHAPE_setCurrentPalette(const uint32_t* palette) {
    gPalette = palette ? palette : gPaletteTable;
}

// Use the returned pointer, not the table passed in: the result may be that table, the default
// palette or the palette record's own pixels, and the last is valid only while the record lives.
const uint32_t* SHAPE_expandPalette(const ShapeRecord* chain, uint32_t* table) {
    const ShapeRecord* palette = SHAPE_findPalette(chain);
    if (!palette) {
        if (SHAPE_type(chain) == SHAPE_ALPHA8) {
            for (uint32_t i = 0; i < 256; ++i)
                table[i] = i << 24 | 0xFFFFFF;
            return table;
        }
        return gDefaultPalette;
    }
    const int type = SHAPE_type(palette);
    int count = SHAPE_width(palette);
    if (count > 256) count = 256;
    const uint8_t* p = SHAPE_pixels(palette);
    // A full 8888 palette is already in the wanted form, so it is used in place without a copy. A
    // shorter one goes through the loop below, which pads it to 256 entries.
    if (type == SHAPE_PAL_8888 && count == 256) return reinterpret_cast<const uint32_t*>(p);
    // Unknown palette types leave before the table is cleared, so it keeps whatever the caller had
    // in it.
    switch (type) {
    case SHAPE_PAL_8888:
    case SHAPE_PAL_RGB6:
    case SHAPE_PAL_888:
    case SHAPE_PAL_565:
    case SHAPE_PAL_A565:
    case SHAPE_PAL_1555:
    case SHAPE_PAL_A555:
        break;
    default:
        return table;
    }
    // Entries a short palette does not have read as transparent black.
    std::memset(table, 0, 256 * sizeof(uint32_t));
    for (int i = 0; i < count; ++i) {
        uint32_t c = 0;
        switch (type) {
        case SHAPE_PAL_8888:
            c = SHAPE_rd32(p + 4 * i);
            break;
        case SHAPE_PAL_RGB6: {
            const uint8_t* e = p + 3 * i;
            // Scales six bits to eight with rounding: 63 gives 255, 32 gives 8192 / 63 = 130.
            // Index 255 becomes transparent but keeps its colour here, while the 888 case below
            // clears it to 0.
            auto x = [](uint32_t v) { return ((v & 63) * 255 + 32) / 63; };
            c = argb(i == 255 ? 0 : 255, x(e[0]), x(e[1]), x(e[2]));
            break;
        }
        case SHAPE_PAL_888: {
            const uint8_t* e = p + 3 * i;
            c = i == 255 ? 0 : argb(255, e[0], e[1], e[2]);
            break;
        }
        case SHAPE_PAL_565:
            c = from565(SHAPE_rd16(p + 2 * i));
            break;
        case SHAPE_PAL_A565: {
            // Each entry takes four bytes, with alpha in the top byte and the 565 colour in the
            // low half: 0x8000F800 expands to 0x80FF0000.
            const uint32_t v = SHAPE_rd32(p + 4 * i);
            c = (from565(v & 0xFFFF) & 0xFFFFFF) | (v & 0xFF000000u);
            break;
        }
        case SHAPE_PAL_1555:
            c = from1555(SHAPE_rd16(p + 2 * i));
            break;
        case SHAPE_PAL_A555: {
            const uint32_t v = SHAPE_rd32(p + 4 * i);
            c = (from1555(v & 0x7FFF) & 0xFFFFFF) | (v & 0xFF000000u);
            break;
        }
        default:
            break;
        }
        table[i] = c;
    }
    return table;
}

// ---- Colour packing --------------------------------------------------------------------------

uint32_t SHAPE_pack4444(uint32_t c) {
    return (c >> 28 & 15) << 12 | (c >> 20 & 15) << 8 | (c >> 12 & 15) << 4 | (c >> 4 & 15);
}
uint32_t SHAPE_pack6666(uint32_t c) {
    return (c >> 26 & 63) << 18 | (c >> 18 & 63) << 12 | (c >> 10 & 63) << 6 | (c >> 2 & 63);
}
// Colours move to the top of their ten-bit fields with the two low bits zero. Alpha keeps two
// bits, so 128 is stored as 2 and reads back as 170.
uint32_t SHAPE_pack2101010(uint32_t c) {
    return (c >> 30) << 30 | (c >> 16 & 255) << 22 | (c >> 8 & 255) << 12 | (c & 255) << 2;
}
uint32_t SHAPE_pack565(uint32_t c) {
    // Zero alpha maps to 0 so that transparent pixels come out the same whatever colour they
    // carried.
    if ((c >> 24) == 0) return 0;
    return (c >> 19 & 31) << 11 | (c >> 10 & 63) << 5 | (c >> 3 & 31);
}
uint32_t SHAPE_pack1555(uint32_t c) {
    if ((c >> 24) == 0) return 0;
    return 0x8000 | (c >> 19 & 31) << 10 | (c >> 11 & 31) << 5 | (c >> 3 & 31);
}

// Expects ARGB. The 24-bit and 32-bit types return it unchanged, alpha included, and an unlisted
// type gives 0, which cannot be told from a packed black.
uint32_t SHAPE_packColour(int type, uint32_t c) {
    switch (type) {
    case SHAPE_PAL_888:
    case SHAPE_PAL_8888:
    case SHAPE_8888:
    case SHAPE_888:
        return c;
    case SHAPE_PAL_565:
    case SHAPE_565:
        return SHAPE_pack565(c);
    case SHAPE_PAL_1555:
    case SHAPE_1555:
        return SHAPE_pack1555(c);
    case SHAPE_6666:
        return SHAPE_pack6666(c);
    case SHAPE_2101010:
        return SHAPE_pack2101010(c);
    case SHAPE_4444:
        return SHAPE_pack4444(c);
    default:
        return 0;
    }
}

void SHAPE_rowCopy8(uint8_t* d, const uint8_t* s, int n) {
    std::memcpy(d, s, size_t(n));
}
void SHAPE_rowCopy16(uint8_t* d, const uint8_t* s, int n) {
    std::memcpy(d, s, size_t(n) * 2);
}
void SHAPE_rowCopy24(uint8_t* d, const uint8_t* s, int n) {
    std::memcpy(d, s, size_t(n) * 3);
}
void SHAPE_rowCopy32(uint8_t* d, const uint8_t* s, int n) {
    std::memcpy(d, s, size_t(n) * 4);
}

// Uses the same 15-bit key as inverse565, so one table serves both: 0xFFFF0000 looks up entry
// 0x7C00. Alpha is ignored. Without a table the output row is left unwritten.
void SHAPE_rowArgbToIndex(uint8_t* d, const uint8_t* s, int n) {
    if (!gInverseTable) return;
    for (int i = 0; i < n; ++i) {
        const uint32_t c = SHAPE_rd32(s + 4 * i);
        d[i] = gInverseTable[(c >> 19 & 31) << 10 | (c >> 11 & 31) << 5 | (c >> 3 & 31)];
    }
}
// The mask 0x83E0 keeps alpha and green in place while red and blue trade places, so 0x7C00
// becomes 0x001F. A second pass restores the row.
void SHAPE_rowSwap1555RedBlue(uint8_t* d, const uint8_t* s, int n) {
    for (int i = 0; i < n; ++i) {
        const uint32_t p = SHAPE_rd16(s + 2 * i);
        SHAPE_wr16(d + 2 * i, (p & 0x83E0) | (p >> 10 & 31) | (p & 31) << 10);
    }
}
void SHAPE_row32To16(uint8_t* d, const uint8_t* s, int n) {
    for (int i = 0; i < n; ++i)
        SHAPE_wr16(d + 2 * i, SHAPE_rd32(s + 4 * i) & 0xFFFF);
}
void SHAPE_rowArgbTo565KeepAlpha(uint8_t* d, const uint8_t* s, int n) {
    for (int i = 0; i < n; ++i) {
        const uint32_t c = SHAPE_rd32(s + 4 * i);
        // Forces full alpha for the packing, or SHAPE_pack565 would blank transparent pixels; the
        // true alpha goes in the top byte. Pixels stay four bytes wide, so 0x00FF0000 becomes
        // 0x0000F800, the layout that SHAPE_PAL_A565 entries are read in.
        SHAPE_wr32(d + 4 * i, (c & 0xFF000000u) | SHAPE_pack565(c | 0xFF000000u));
    }
}
void SHAPE_rowRgbToArgb(uint8_t* d, const uint8_t* s, int n) {
    for (int i = 0; i < n; ++i)
        SHAPE_wr32(d + 4 * i, argb(255, s[3 * i], s[3 * i + 1], s[3 * i + 2]));
}

// ---- Records of steps ------------------------------------------------------------------------

ShapeRecord* SHAPE_allocLike(const char* name, const uint8_t header[16],
                             const ShapeRecord* chainFrom, size_t* pixelRecordSize) {
    // Serves only as a header on the stack, so that the accessors can read the size, type and
    // flags before the real record exists.
    ShapeRecord probe;
    std::memcpy(probe.header, header, 16);
    SHAPE_setNext(&probe, 0);
    // The new record holds its pixels behind its own header, wherever the source's lay: a copied
    // "elsewhere" flag would have its first pixel word taken for an offset.
    SHAPE_setFlags(&probe, SHAPE_flags(&probe) & ~uint32_t(SHAPE_FLAG_ELSEWHERE));
    const size_t recordSize = SHAPE_calcRecordSize(
        SHAPE_type(&probe), SHAPE_width(&probe), SHAPE_height(&probe), SHAPE_mipCount(&probe),
        (SHAPE_flags(&probe) & SHAPE_FLAG_SWIZZLED) != 0);
    const ShapeRecord* chain = chainFrom ? SHAPE_nextRecord(chainFrom) : nullptr;
    // Rounding to 16 puts the chain where SHAPE_attachChainOf will write it: a record of 1045
    // bytes places it at 1056.
    const size_t size = SHAPE_align16(recordSize < 16 ? 16 : recordSize) + SHAPE_chainSize(chain);
    ShapeRecord* result = static_cast<ShapeRecord*>(SHAPE_allocAligned(name, size, 128, 16, 0x400));
    if (!result) {
        SHAPE_setError(SHAPE_ERROR_OUT_OF_MEMORY, "SHAPE - OUT OF MEMORY for '%s' (%zu bytes)",
                       name ? name : "", size);
        return nullptr;
    }
    std::memcpy(result->header, probe.header, 16);
    *pixelRecordSize = recordSize < 16 ? 16 : recordSize;
    return result;
}

void SHAPE_attachChainOf(ShapeRecord* result, size_t recordSize, const ShapeRecord* source) {
    const ShapeRecord* chain = source ? SHAPE_nextRecord(source) : nullptr;
    // Clears the link first, so a source without a chain leaves a properly ended record. Links are
    // byte offsets from the record's own start, so the source's value would not fit a record of
    // another size.
    SHAPE_setNext(result, 0);
    if (!chain) return;
    const size_t at = SHAPE_align16(recordSize);
    SHAPE_copyChain(SHAPE_bytes(result) + at, chain);
    SHAPE_setNext(result, uint32_t(at));
}

// ---- Swizzle copies --------------------------------------------------------------------------

ShapeRecord* SHAPE_unswizzleCopy(const ShapeRecord* shape) {
    if (!shape) return nullptr;
    ShapeRecord* copy = copyForReorder(shape);
    if (!copy) return nullptr;
    reorderLevels(copy, shape, false);
    SHAPE_setFlags(copy, SHAPE_flags(copy) & ~uint32_t(SHAPE_FLAG_SWIZZLED));
    return copy;
}

ShapeRecord* SHAPE_swizzleCopy(const ShapeRecord* shape) {
    if (!shape) return nullptr;
    // Reordering swizzled pixels a second time would scramble them, so such a shape is only
    // duplicated.
    if (SHAPE_flags(shape) & SHAPE_FLAG_SWIZZLED) return SHAPE_duplicate(shape);
    ShapeRecord* copy = copyForReorder(shape);
    if (!copy) return nullptr;
    SHAPE_swizzleInto(copy, shape);
    SHAPE_setFlags(copy, SHAPE_flags(copy) | SHAPE_FLAG_SWIZZLED);
    return copy;
}

// Both records need the same size, depth and levels but separate pixels, as reorderLevels
// requires. Returns 1 for 4-bit shapes too, although their pixels are not moved.
int SHAPE_swizzleInto(ShapeRecord* destination, const ShapeRecord* source) {
    const int bits = SHAPE_storageBits(SHAPE_getBitsPerPixel(source));
    SHAPE_setFlags(destination, SHAPE_flags(destination) | SHAPE_FLAG_SWIZZLED);
    if (bits == 4) return 1;
    if (bits != 8 && bits != 16 && bits != 32) return 0;
    if (!swizzleSidesOk(source)) return 0;
    reorderLevels(destination, source, true);
    return 1;
}

// ---- Conversion ------------------------------------------------------------------------------

ShapeRowConverter SHAPE_getConverter(const ShapeRecord* shape, int targetType, int opaque) {
    if (!shape) return nullptr;
    const int type = SHAPE_type(shape);
    const int step = SHAPE_routeStep(type, targetType);
    if (step == 0 || step != targetType) return nullptr;
    ShapeRowConverter converter = converterFor(SHAPE_conversionIndex(type), step, opaque != 0);
    if (converter == inverse565 && !gInverseTable) return nullptr;
    if (converter && SHAPE_getBitsPerPixel(shape) <= 8 && SHAPE_bitsOfType(step) > 8)
        preparePalette(shape, step, targetType);
    return converter;
}

// Returns a new record that the caller owns, or null, and never frees or returns the given shape.
// A mipMode of 0 keeps only the base level, 1 builds a chain if there is none, and other values
// keep the levels. A swizzleMode of 1 swizzles the result, -1 does so if the source had to be
// unswizzled, and other values leave rows.
ShapeRecord* SHAPE_converttype(const ShapeRecord* shape, int targetType, int opaque,
                               int swizzleMode, int mipMode) {
    gError = SHAPE_OK;
    gErrorText[0] = 0;
    if (!shape) {
        SHAPE_setError(SHAPE_ERROR_NULL, "SHAPE_converttype - NO SHAPE");
        return nullptr;
    }
    // Bring the source to a plain, unswizzled layout.
    ShapeRecord* work = nullptr; // an intermediate this call owns
    const ShapeRecord* source = shape;
    bool unswizzled = false;
    // A decoded record may itself be encoded, so the test repeats, for at most four layers.
    for (int guard = 0; guard < 4; ++guard) {
        const int type = SHAPE_type(source);
        ShapeRecord* next = nullptr;
        if ((type & SHAPE_TYPE_PACKED) || SHAPE_isDxtType(type)) {
            next = SHAPE_unpackCopy(source);
        } else if (SHAPE_isGstType(type)) {
            next = GST_decodeShape(source);
            if (!next)
                SHAPE_setError(SHAPE_ERROR_UNSUPPORTED,
                               "SHAPE_converttype - GST shape type ($%02x) cannot be decoded",
                               type);
        } else {
            break;
        }
        // The old intermediate is freed only now, because next was decoded from it.
        dropIntermediate(work, shape);
        work = next;
        if (!work) return nullptr;
        source = work;
        // A decoded record already of the target type is returned at once, before the mip and
        // swizzle handling below.
        if (SHAPE_type(source) == targetType) return work;
    }
    if (SHAPE_flags(source) & SHAPE_FLAG_SWIZZLED) {
        ShapeRecord* plain = SHAPE_unswizzleCopy(source);
        dropIntermediate(work, shape);
        work = plain;
        if (!work) return nullptr;
        source = work;
        unswizzled = true;
    }

    const bool encoded = (targetType & SHAPE_TYPE_PACKED) || SHAPE_isDxtType(targetType) ||
                         SHAPE_isGstType(targetType);
    // Encoded targets have no place in the routing table, so the walk ends at 8888 and the encoder
    // takes over afterwards.
    const int stepTarget = encoded ? SHAPE_8888 : targetType;
    if (SHAPE_conversionIndex(stepTarget) < 0 || SHAPE_conversionIndex(SHAPE_type(source)) < 0) {
        reportNoRoute(SHAPE_type(source), targetType);
        dropIntermediate(work, shape);
        return nullptr;
    }
    // Ten is only a stop against endless walks, as the longest route takes five steps. Even a
    // shape already of the target type passes through once, which gives the caller a record of its
    // own.
    for (int step = 0; step < 10; ++step) {
        const int type = SHAPE_type(source);
        // A layout converted to itself is one copy; 'z' goes through 'y' and back.
        const int index = SHAPE_conversionIndex(type);
        const bool same = type == stepTarget && type != SHAPE_INDEX4_HIGH;
        const int stepType = same ? type : SHAPE_routeStep(type, stepTarget);
        // When nothing changes, the converter is chosen by layout while the label is kept: 'd' to
        // 'd' uses the plain copy on the diagonal of row { and stays 'd'.
        const int layoutStep = same ? kRoute[index][index] : stepType;
        ShapeRowConverter converter =
            layoutStep ? converterFor(index, layoutStep, opaque != 0) : nullptr;
        if (!converter) {
            reportNoRoute(type, targetType);
            dropIntermediate(work, shape);
            return nullptr;
        }
        // Checked here because inverse565 reads the table without a test of its own.
        if (converter == inverse565 && !gInverseTable) {
            SHAPE_setError(SHAPE_ERROR_NO_INVERSE,
                           "SHAPE_converttype - NO INVERSE COLOUR TABLE FOR PALETTE INDICES. "
                           "Initial shape type ($%02x). Target shape type ($%02x)",
                           type, targetType);
            dropIntermediate(work, shape);
            return nullptr;
        }
        if (SHAPE_getBitsPerPixel(source) <= 8 && SHAPE_bitsOfType(stepType) > 8)
            preparePalette(source, stepType, targetType);
        ShapeRecord* result = convertStep(source, stepType, converter, mipMode);
        // The source of this step may be work itself, so it is released only after its rows have
        // been read.
        dropIntermediate(work, shape);
        work = result;
        if (!work) return nullptr;
        source = work;
        if (SHAPE_type(work) == stepTarget) break;
        // Codes that share a layout ('d' and '{', the palette types) take the requested label.
        if (SHAPE_conversionIndex(SHAPE_type(work)) == SHAPE_conversionIndex(stepTarget) &&
            SHAPE_type(work) != SHAPE_INDEX4_HIGH && stepTarget != SHAPE_INDEX4_HIGH) {
            SHAPE_setType(work, stepTarget);
            break;
        }
    }
    if (SHAPE_type(work) != stepTarget) {
        reportNoRoute(SHAPE_type(work), targetType);
        dropIntermediate(work, shape);
        return nullptr;
    }
    // Existing levels are kept; only a shape with none gets a chain. The chain is a separate
    // record, so work is freed whether or not building it succeeds.
    if (mipMode == 1 && SHAPE_mipCount(work) == 0) {
        ShapeRecord* mipped = SHAPE_fullMipChain(work);
        SHAPE_free(work);
        if (!mipped) return nullptr;
        work = mipped;
    }
    if (SHAPE_isGstType(targetType)) {
        ShapeRecord* gst = GST_encodeShape(work, targetType, 0);
        SHAPE_free(work);
        if (!gst)
            SHAPE_setError(SHAPE_ERROR_UNSUPPORTED,
                           "SHAPE_converttype - GST shape type ($%02x) cannot be made", targetType);
        return gst;
    }
    if (encoded) {
        // Every encoded target other than DXT3, DXT5 and the GST types handled above is packed
        // with selector 1.
        const int selector = targetType == SHAPE_DXT3 ? 3 : targetType == SHAPE_DXT5 ? 5 : 1;
        ShapeRecord* packed = SHAPE_packDxt(work, selector, 100);
        SHAPE_free(work);
        return packed;
    }
    const int resultType = SHAPE_type(work);
    // YUV422 stays in rows even when swizzling is asked for. A swizzle that fails, for instance on
    // an 8-bit shape with a side of 48, makes the whole conversion return null.
    if ((swizzleMode == 1 || (swizzleMode == -1 && unswizzled)) &&
        !(SHAPE_flags(work) & SHAPE_FLAG_SWIZZLED) && resultType != SHAPE_YUV422) {
        ShapeRecord* swizzled = SHAPE_swizzleCopy(work);
        SHAPE_free(work);
        return swizzled;
    }
    return work;
}

// Treats sources without alpha as opaque and keeps the source's mip levels and its swizzled or row
// layout.
ShapeRecord* SHAPE_convertDefault(const ShapeRecord* shape, int targetType) {
    return SHAPE_converttype(shape, targetType, 1, -1, -1);
}

ShapeRecord* SHAPE_convertToBits(const ShapeRecord* shape, int bits) {
    return SHAPE_convertDefault(shape, SHAPE_typeFromBits(bits));
}
