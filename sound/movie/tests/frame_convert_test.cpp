// Picture conversion: both colour ranges, the 16-bit packing with dither, doubling, and the
// argument checks.
#include "sound/movie/frame_convert.h"
#include "sound/movie/movie_types.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct ConvertTestPlanes {
    std::vector<uint8_t> y, u, v;
    ConvertTestPlanes(int w, int h, uint8_t yv, uint8_t uv = 128, uint8_t vv = 128)
        : y(size_t(w * h), yv), u(size_t(w * h / 4), uv), v(size_t(w * h / 4), vv) {}
};

TEST(FrameConvert, WhiteByRangeAndEachKindKeepsItsOwnTables) {
    uint8_t px[4];
    AV::YUV_pixel(AV::YUV_studioTables(), 235, 128, 128, px);
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[3], 255);
    AV::YUV_pixel(AV::YUV_fullRangeTables(), 235, 128, 128, px);
    EXPECT_EQ(px[0], 235);
    // A MAD picture converted first leaves the VP6 colours alone.
    AV::YUV_pixel(AV::YUV_tablesForKind(AV::kFrameMad), 235, 128, 128, px);
    AV::YUV_pixel(AV::YUV_tablesForKind(AV::kFrameVp6), 235, 128, 128, px);
    EXPECT_EQ(px[1], 255);
    AV::YUV_pixel(AV::YUV_studioTables(), 16, 128, 128, px);
    EXPECT_EQ(px[2], 0);
    // Saturated red from full-range V.
    AV::YUV_pixel(AV::YUV_fullRangeTables(), 128, 128, 255, px);
    EXPECT_EQ(px[2], 255);
    EXPECT_EQ(px[0], 128);
}

TEST(FrameConvert, ArgumentsAreCheckedInOrder) {
    ConvertTestPlanes p(2048, 2, 100);
    alignas(16) static uint8_t out[8192 * 4 + 16];
    struct Case {
        int stride, width, height, pitch, type, offset, result;
    } cases[] = {
        {16, 16, 2, 64, 8, 0, AV::kConvertBadType},
        {15, 16, 2, 64, 1, 0, AV::kConvertOddStride},
        {16, 16, 2, 1028, 1, 0, AV::kConvertBadPitch},
        {16, 16, 2, 66, 2, 0, AV::kConvertBadPitch},
        {16, 16, 2, 64, 1, 2, AV::kConvertMisaligned},
        {16, 16, 2, 64, 2, 1, AV::kConvertMisaligned},
        {2048, 1026, 2, 4104, 6, 0, AV::kConvertTooWide},
        {2048, 1024, 2, 4096, 7, 0, AV::kConvertOk},
        {16, 0, 2, 64, 1, 0, AV::kConvertOk},
        {16, 16, -1, 64, 3, 0, AV::kConvertOk},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AV::YUV_convert(p.y.data(), p.u.data(), p.v.data(), c.stride, c.width, c.height,
                                  out + c.offset, c.pitch, c.type, AV::YUV_studioTables()),
                  c.result)
            << "type " << c.type << " width " << c.width << " offset " << c.offset;
}

TEST(FrameConvert, SixteenBitPackingDithersAndSaturates) {
    // Two rows of two pixels: the 2 x 2 pattern.
    struct Case {
        uint8_t y;
        int type;
        uint16_t expect[4]; // row 0 pixels 0,1; row 1 pixels 0,1
    } cases[] = {
        // Studio white saturates at 255 whatever the dither adds.
        {255, 2, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}},
        {255, 3, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}},
        // Grey 4 (full range below): 4+4 -> 1, 4+0 -> 0, 4+2 -> 0, 4+6 -> 1 in 5 bits.
        {4, 2, {0x8421, 0x8000, 0x8000, 0x8421}},
        // 5-6-5 green: 4+2 -> 1, 4+0 -> 1, 4+1 -> 1, 4+3 -> 1 in 6 bits.
        {4, 3, {0x0821, 0x0020, 0x0020, 0x0821}},
    };
    for (const Case& c : cases) {
        ConvertTestPlanes p(2, 2, c.y);
        alignas(8) uint8_t out[16] = {};
        ASSERT_EQ(AV::YUV_convert(p.y.data(), p.u.data(), p.v.data(), 2, 2, 2, out, 8, c.type,
                                  AV::YUV_fullRangeTables()),
                  0);
        const uint16_t got[4] = {uint16_t(out[0] | out[1] << 8), uint16_t(out[2] | out[3] << 8),
                                 uint16_t(out[8] | out[9] << 8), uint16_t(out[10] | out[11] << 8)};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(got[i], c.expect[i]) << "y " << int(c.y) << " type " << c.type << " px " << i;
    }
}

TEST(FrameConvert, ThirtyTwoBitSkipsAColumnToAlign) {
    ConvertTestPlanes p(4, 2, 200);
    p.y[1] = 10;
    alignas(8) uint8_t out[64] = {};
    ASSERT_EQ(AV::YUV_convert(p.y.data(), p.u.data(), p.v.data(), 4, 4, 2, out + 4, 16, 1,
                              AV::YUV_fullRangeTables()),
              0);
    EXPECT_EQ(out[4], 0) << "the first column is skipped";
    EXPECT_EQ(out[8], 10) << "source column 1 lands at the aligned address";
    EXPECT_EQ(out[11], 255);
}

TEST(FrameConvert, DoublingLagsOneRowAndInterpolates) {
    // Column 0 dark, column 1 bright; row 1 brighter than row 0.
    ConvertTestPlanes p(2, 2, 0);
    p.y = {0, 200, 100, 200};
    alignas(8) uint8_t out[8 * 4] = {};
    ASSERT_EQ(AV::YUV_convert(p.y.data(), p.u.data(), p.v.data(), 2, 2, 2, out, 8, 6,
                              AV::YUV_fullRangeTables()),
              0);
    auto blue5 = [&](int row, int px) {
        return (out[row * 8 + px * 2] | out[row * 8 + px * 2 + 1] << 8) & 31;
    };
    // Rows 0 and 2 show source row 0; row 1 its average with itself; row 3 the average of rows
    // 0 and 1. Across: average with the pixel before, then the pixel.
    EXPECT_EQ(blue5(0, 1), (0 + 4) >> 3);
    EXPECT_EQ(blue5(0, 3), (200 + 0) >> 3);
    EXPECT_EQ(blue5(2, 3), blue5(0, 3));
    EXPECT_EQ(blue5(1, 3), (200 + 2) >> 3);
    EXPECT_EQ(blue5(3, 1), (50 + 6) >> 3);
    EXPECT_EQ(blue5(0, 2), (100 + 4) >> 3);
}

} // namespace
