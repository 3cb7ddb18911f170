/*
 * Makes a new shape of half the width and height and leaves the source as it was. A shape with mip
 * levels already carries its half-size picture, so the top level is dropped and the rest copied.
 * One without levels is filtered: index and 24-bit layouts take the top left pixel of each 2x2
 * group, the others the mean of the four. Filtering needs plain rows, so a swizzled source is
 * unswizzled, filtered and swizzled again through temporaries.
 */
#include "image/shape_half.h"

#include "image/shape_convert.h"

#include <cstring>

namespace shape_half_detail {

enum Filter { NONE, POINT4, POINT8, POINT24, AVG1555, AVG8888, AVG4444, AVG565, AVG88 };

Filter filterOf(int type) {
    // Palette indices get a point filter because the mean of two indices may name an unrelated
    // colour. A layout without a case, such as the DXT kinds, gives NONE, for which SHAPE_halfSize
    // returns null.
    switch (type & 0x7F) {
    case SHAPE_INDEX4:
        return POINT4;
    case SHAPE_INDEX8:
        return POINT8;
    case SHAPE_888:
    case SHAPE_6666:
        return POINT24;
    case SHAPE_1555:
        return AVG1555;
    case SHAPE_8888:
        return AVG8888;
    case SHAPE_4444:
        return AVG4444;
    case SHAPE_565:
        return AVG565;
    case SHAPE_AL88:
        return AVG88;
    default:
        return NONE;
    }
}

// The floor of the mean of one field of four values.
inline uint32_t meanField(const uint32_t v[4], int shift, uint32_t mask) {
    // Each field is masked out before the sum, so no carry reaches its neighbour, and divided
    // before it is shifted back: 10, 11, 11 and 11 add up to 43 and give 10.
    return ((v[0] >> shift & mask) + (v[1] >> shift & mask) + (v[2] >> shift & mask) +
            (v[3] >> shift & mask)) /
               4
           << shift;
}

uint32_t average(Filter filter, const uint32_t v[4]) {
    switch (filter) {
    case AVG1555: {
        // The single alpha bit survives when all four pixels have it; one clear pixel makes the
        // result clear.
        const uint32_t alpha = (v[0] & v[1] & v[2] & v[3] & 0x8000);
        return alpha | meanField(v, 10, 31) | meanField(v, 5, 31) | meanField(v, 0, 31);
    }
    case AVG8888:
        return meanField(v, 24, 255) | meanField(v, 16, 255) | meanField(v, 8, 255) |
               meanField(v, 0, 255);
    case AVG4444:
        return meanField(v, 12, 15) | meanField(v, 8, 15) | meanField(v, 4, 15) |
               meanField(v, 0, 15);
    case AVG565:
        return meanField(v, 11, 31) | meanField(v, 5, 63) | meanField(v, 0, 31);
    case AVG88:
        return meanField(v, 8, 255) | meanField(v, 0, 255);
    default:
        return v[0];
    }
}

// Filters level 0 of a plain (unswizzled) shape into a new one of half the size.
ShapeRecord* filterHalf(const ShapeRecord* shape, Filter filter) {
    uint8_t header[16];
    std::memcpy(header, shape->header, 16);
    // An odd last row or column is left out: a width of 5 gives 2.
    const int w = SHAPE_width(shape) / 2, h = SHAPE_height(shape) / 2;
    SHAPE_wr16(header + 4, uint32_t(w));
    SHAPE_wr16(header + 6, uint32_t(h));
    const int bits = SHAPE_storageBits(SHAPE_getBitsPerPixel(shape));
    const size_t pixelBytes = size_t(h) * ((size_t(w) * size_t(bits) + 7) / 8);
    size_t recordSize = 0;
    ShapeRecord* result = SHAPE_allocLike("halfsized", header, shape, &recordSize);
    if (!result) return nullptr;
    // From here on the size is the exact end of the rows, so the attachments go right behind them.
    // Rows round up to whole bytes: 3 pixels of 4 bits take 2.
    recordSize = 16 + pixelBytes;
    const int sourcePitch = SHAPE_getPitch(shape);
    const size_t outPitch = (size_t(w) * size_t(bits) + 7) / 8;
    const uint8_t* in = SHAPE_pixels(shape);
    uint8_t* out = SHAPE_pixels(result);
    for (int j = 0; j < h; ++j) {
        // As h is half the height rounded down, row 2j + 1 exists for each j; the same holds for
        // the columns.
        const uint8_t* row0 = in + size_t(2 * j) * size_t(sourcePitch);
        const uint8_t* row1 = row0 + sourcePitch;
        uint8_t* o = out + size_t(j) * outPitch;
        for (int i = 0; i < w; ++i) {
            switch (filter) {
            case POINT4: {
                const uint8_t v = row0[i] & 15; // pixel 2i is the low nibble of byte i
                // The even pixel writes the whole byte and the odd one then fills the high nibble,
                // so i must run upwards.
                if (i & 1)
                    o[i / 2] = uint8_t((o[i / 2] & 0x0F) | v << 4);
                else
                    o[i / 2] = v;
                break;
            }
            case POINT8:
                o[i] = row0[2 * i];
                break;
            case POINT24:
                std::memcpy(o + 3 * i, row0 + 6 * i, 3);
                break;
            case AVG8888: {
                const uint32_t v[4] = {SHAPE_rd32(row0 + 8 * i), SHAPE_rd32(row0 + 8 * i + 4),
                                       SHAPE_rd32(row1 + 8 * i), SHAPE_rd32(row1 + 8 * i + 4)};
                SHAPE_wr32(o + 4 * i, average(filter, v));
                break;
            }
            // The averaged 16-bit layouts end up here, two bytes to a pixel.
            default: {
                const uint32_t v[4] = {SHAPE_rd16(row0 + 4 * i), SHAPE_rd16(row0 + 4 * i + 2),
                                       SHAPE_rd16(row1 + 4 * i), SHAPE_rd16(row1 + 4 * i + 2)};
                SHAPE_wr16(o + 2 * i, average(filter, v));
                break;
            }
            }
        }
    }
    SHAPE_attachChainOf(result, recordSize, shape);
    return result;
}

// A shape with levels: level 1 and below become the new shape.
ShapeRecord* dropTopLevel(const ShapeRecord* shape) {
    uint8_t header[16];
    std::memcpy(header, shape->header, 16);
    // The new top level is the old level 1, whose sides never go below 1.
    SHAPE_wr16(header + 4, uint32_t(SHAPE_levelDim(SHAPE_width(shape), 1)));
    SHAPE_wr16(header + 6, uint32_t(SHAPE_levelDim(SHAPE_height(shape), 1)));
    const uint32_t flags = SHAPE_rd32(header + 12);
    // The level count sits in the top four bits, so 3 becomes 2 and the other flags stay.
    // SHAPE_halfSize calls this with a count above 0; at 0 the subtraction would wrap.
    SHAPE_wr32(header + 12, (flags & 0x0FFFFFFFu) | uint32_t(SHAPE_mipCount(shape) - 1) << 28);
    size_t recordSize = 0;
    ShapeRecord* result = SHAPE_allocLike("halfsized", header, shape, &recordSize);
    if (!result) return nullptr;
    // The lower levels follow one another, so a single copy from level 1 moves them in their
    // stored order.
    const size_t from = SHAPE_levelOffset(shape, 1);
    std::memcpy(SHAPE_pixels(result), SHAPE_pixels(shape) + from, recordSize - 16);
    SHAPE_attachChainOf(result, recordSize, shape);
    return result;
}

} // namespace shape_half_detail

using namespace shape_half_detail;

ShapeRecord* SHAPE_halfSize(const ShapeRecord* shape) {
    if (!shape) return nullptr;
    // Tested before the filter is chosen, so a shape with levels can be halved even in a layout
    // that has no filter.
    if (SHAPE_mipCount(shape) > 0) return dropTopLevel(shape);
    const Filter filter = filterOf(SHAPE_type(shape));
    if (filter == NONE) return nullptr;
    if (!(SHAPE_flags(shape) & SHAPE_FLAG_SWIZZLED)) return filterHalf(shape, filter);
    ShapeRecord* plain = SHAPE_unswizzleCopy(shape);
    if (!plain) return nullptr;
    ShapeRecord* half = filterHalf(plain, filter);
    SHAPE_free(plain);
    if (!half) return nullptr;
    // The plain half is freed whether or not this succeeds, and a failure comes back as null.
    ShapeRecord* swizzled = SHAPE_swizzleCopy(half);
    SHAPE_free(half);
    return swizzled;
}
