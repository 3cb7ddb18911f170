// Conversion of planar YUV 4:2:0 pictures into texture pixels: packed YUV, 32-bit colour, two
// 16-bit layouts with a 2 x 2 ordered dither, and pixel-doubling forms.
#pragma once
#include <cstdint>

namespace AV {

// 256 entries of blue, green, red, alpha per plane; a pixel's components are the sums of its
// three entries, clamped to 0..255.
struct YuvTables {
    int16_t y[256][4];
    int16_t u[256][4];
    int16_t v[256][4];
};
// Studio range (16..235 luma) for VP6 pictures, full range for MAD pictures. Each picture kind
// keeps its own tables, so one kind of movie never changes the colours of the other.
const YuvTables& YUV_studioTables();
const YuvTables& YUV_fullRangeTables();
// The tables for a frame kind (MAD: full range; VP6 and others: studio range).
const YuvTables& YUV_tablesForKind(int frameKind);

enum ConvertResult : int {
    kConvertOk = 0,
    kConvertBadType = 1,
    kConvertOddStride = 2,
    kConvertBadPitch = 3,
    kConvertMisaligned = 4,
    kConvertTooWide = 5,
};

// Converter types 0..7 (packed YUV, BGRA, 1-5-5-5, 5-6-5, the two 16-bit layouts doubled across,
// and doubled both ways with interpolation). The chroma planes use half the luma stride.
int YUV_convert(const uint8_t* y, const uint8_t* u, const uint8_t* v, int lumaStride, int width,
                int height, uint8_t* destination, int pitch, int type, const YuvTables& tables);

// One pixel as blue, green, red, alpha.
void YUV_pixel(const YuvTables& tables, uint8_t y, uint8_t u, uint8_t v, uint8_t out[4]);

} // namespace AV
