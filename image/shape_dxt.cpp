/*
 * Turns packed or DXT shapes back into plain pixels and encodes 8888 pixels as DXT blocks.
 * Decoding edits a copy of the source header, allocates a record from it, fills the pixels and
 * then copies the attachments behind them. Encoding first brings the shape to unswizzled 8888,
 * reduces each 4x4 block to its distinct 565 colours and picks two endpoints. Both directions rest
 * on one rule: the order of the two stored endpoints selects the block's palette, so the encoder
 * must write them in the order that the decoder tests.
 */
#include "image/shape_dxt.h"

#include "image/shape_convert.h"
#include "platform/packed_data.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace shape_dxt_detail {

// Widens each field to 8 bits by repeating its top bits in the low ones, which keeps the ends of
// the range: 31 gives 248 | 7 = 255, and 16 gives 128 | 4 = 132.
inline uint32_t expand565(uint32_t c) {
    const uint32_t r = c >> 11 & 31, g = c >> 5 & 63, b = c & 31;
    return 0xFF000000u | (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
}

// Blends the colour bytes one at a time, so no carry passes between them, and rounds down. The
// weights must add up to divisor: 255 and 0 at 5 and 3 over 8 give 1275 / 8 = 159.
inline uint32_t mix(uint32_t c0, uint32_t c1, int w0, int w1, int divisor) {
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t v =
            ((c0 >> shift & 255) * uint32_t(w0) + (c1 >> shift & 255) * uint32_t(w1)) /
            uint32_t(divisor);
        out |= v << shift;
    }
    return out;
}

// The four colours of a colour part.
void blockColours(const uint8_t* part, uint32_t colours[4]) {
    const uint32_t c0 = SHAPE_rd16(part), c1 = SHAPE_rd16(part + 2);
    colours[0] = expand565(c0);
    colours[1] = expand565(c1);
    // The raw 16-bit order of the endpoints chooses the palette. A larger c0 gives two blends;
    // otherwise there is one midpoint and code 3 is transparent black, so swapping the endpoints
    // changes what codes 2 and 3 mean.
    if (c0 > c1) {
        colours[2] = mix(colours[0], colours[1], 5, 3, 8);
        colours[3] = mix(colours[0], colours[1], 3, 5, 8);
    } else {
        colours[2] = mix(colours[0], colours[1], 1, 1, 2);
        colours[3] = 0;
    }
}

// Builds the eight alphas a 3-bit code can pick. With a0 above a1 six blends lie between them;
// otherwise four blends leave room for a fixed 0 and 255. The added 3 and 2 round to nearest: 255
// and 0 give (6 * 255 + 3) / 7 = 219 at index 2.
void alphaValues(int a0, int a1, int values[8]) {
    values[0] = a0;
    values[1] = a1;
    if (a0 > a1) {
        for (int k = 1; k <= 6; ++k)
            values[k + 1] = ((7 - k) * a0 + k * a1 + 3) / 7;
    } else {
        for (int k = 1; k <= 4; ++k)
            values[k + 1] = ((5 - k) * a0 + k * a1 + 2) / 5;
        values[6] = 0;
        values[7] = 255;
    }
}

uint64_t rd48(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 5; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

// A level needs its alpha decoded unless the blocks the quick test looks at are all opaque.
bool levelNeedsAlpha(const uint8_t* blocks, int testedBlocks, int selector) {
    for (int i = 0; i < testedBlocks; ++i) {
        const uint8_t* b = blocks + 16 * size_t(i);
        // A DXT3 block passes as opaque when its eight alpha bytes are 0xFF; the other kind passes
        // when both endpoints are 255, without a look at its codes.
        if (selector == 3) {
            for (int k = 0; k < 8; ++k)
                if (b[k] != 0xFF) return true;
        } else if (b[0] != 255 || b[1] != 255) {
            return true;
        }
    }
    return false;
}

// Decodes blocksWide x blocksHigh blocks into 8888 rows of width pixels, writing only the pixels
// that fall inside width x height.
void decodeLevel(uint8_t* out, int width, int height, const uint8_t* blocks, int blocksWide,
                 int blocksHigh, int selector, int testedBlocks) {
    const int blockBytes = selector == 1 ? 8 : 16;
    const bool alpha = selector != 1 && levelNeedsAlpha(blocks, testedBlocks, selector);
    for (int by = 0; by < blocksHigh; ++by)
        for (int bx = 0; bx < blocksWide; ++bx) {
            const uint8_t* block =
                blocks + (size_t(by) * size_t(blocksWide) + size_t(bx)) * size_t(blockBytes);
            const uint8_t* part = selector == 1 ? block : block + 8;
            uint32_t colours[4];
            blockColours(part, colours);
            const uint32_t codes = SHAPE_rd32(part + 4);
            int values[8] = {};
            uint64_t alphaCodes = 0;
            if (alpha && selector == 5) {
                alphaValues(block[0], block[1], values);
                alphaCodes = rd48(block + 2);
            }
            for (int r = 0; r < 4; ++r) {
                const int y = by * 4 + r;
                // Edge blocks can reach past the level. The output rows are exactly width pixels
                // long, so without the two breaks a pixel too far right would land in the next row
                // and one too low past the level.
                if (y >= height) break;
                for (int k = 0; k < 4; ++k) {
                    const int x = bx * 4 + k;
                    if (x >= width) break;
                    const int p = 4 * r + k;
                    // Codes run along the rows from the low bits up, two per pixel: r = 1, k = 2
                    // is p = 6, bits 12 and 13.
                    uint32_t c = colours[codes >> (2 * p) & 3];
                    if (alpha) {
                        uint32_t a = 0;
                        // DXT3 keeps one 16-bit word per row, and the factor 17 spreads its 4-bit
                        // alpha over 0..255: 8 gives 136 and 15 gives 255.
                        if (selector == 3)
                            a = (SHAPE_rd16(block + 2 * r) >> (4 * k) & 15) * 17;
                        else
                            a = uint32_t(values[alphaCodes >> (3 * p) & 7]);
                        c = (c & 0xFFFFFF) | a << 24;
                    }
                    SHAPE_wr32(out + (size_t(y) * size_t(width) + size_t(x)) * 4, c);
                }
            }
        }
}

// Any type but DXT1 and DXT3 comes out as 5, so the caller must already know that the type is a
// DXT one.
int selectorOf(int type) {
    return type == SHAPE_DXT1 ? 1 : type == SHAPE_DXT3 ? 3 : 5;
}

ShapeRecord* unpackPacked(const ShapeRecord* shape) {
    uint8_t header[16];
    std::memcpy(header, shape->header, 16);
    // The packed bit goes before the allocation, so that the new record is described as plain
    // pixels and its size tells how many bytes must come out.
    header[0] = uint8_t(header[0] & 0x7F);
    size_t recordSize = 0;
    ShapeRecord* result = SHAPE_allocLike("unShp", header, shape, &recordSize);
    if (!result) return nullptr;
    uint32_t packedLength = 0;
    PACKED_getStreamInfo(SHAPE_bytes(shape) + 16, &packedLength);
    uint32_t unpacked = 0;
    const int status =
        PACK_decodechecked(SHAPE_bytes(result) + 16, recordSize - 16, SHAPE_bytes(shape) + 16,
                           packedLength, &unpacked, nullptr);
    // Even a successful decode must fill the pixel area exactly, since a shorter one would leave
    // the end of it unset. The record is freed here because the caller gets null.
    if (status != PACK_OK || unpacked != recordSize - 16) {
        SHAPE_setError(SHAPE_ERROR_DAMAGED,
                       "SHAPE_unpackCopy - PACKED PIXELS DO NOT UNPACK TO %zu BYTES (%s)",
                       recordSize - 16, PACK_errortext(status));
        SHAPE_free(result);
        return nullptr;
    }
    SHAPE_attachChainOf(result, recordSize, shape);
    return result;
}

ShapeRecord* unpackDxt(const ShapeRecord* shape) {
    const int width = SHAPE_width(shape), height = SHAPE_height(shape);
    const int selector = selectorOf(SHAPE_type(shape));
    uint8_t header[16];
    std::memcpy(header, shape->header, 16);
    header[0] = SHAPE_8888;
    // The result keeps whole blocks, so 5 becomes 8 while 8 stays 8. The swizzle flag is dropped
    // below because decodeLevel writes plain rows.
    SHAPE_wr16(header + 4, uint32_t((width + 3) & ~3));
    SHAPE_wr16(header + 6, uint32_t((height + 3) & ~3));
    SHAPE_wr32(header + 12, SHAPE_rd32(header + 12) & ~uint32_t(SHAPE_FLAG_SWIZZLED));
    size_t recordSize = 0;
    ShapeRecord* result = SHAPE_allocLike("undxt", header, shape, &recordSize);
    if (!result) return nullptr;
    // decodeLevel writes just where source blocks land; zeroing first gives a pixel outside them a
    // defined value.
    std::memset(SHAPE_pixels(result), 0, recordSize - 16);
    for (int level = 0; level <= SHAPE_mipCount(shape); ++level) {
        // Block counts come from the source level, row length from the result's level. A top level
        // 5 wide has (5 + 3) / 4 = 2 blocks, which fill the result's 8 pixels.
        const int sw = SHAPE_levelDim(width, level), sh = SHAPE_levelDim(height, level);
        const int rw = SHAPE_levelDim(SHAPE_width(result), level);
        const int rh = SHAPE_levelDim(SHAPE_height(result), level);
        decodeLevel(SHAPE_pixels(result) + SHAPE_levelOffset(result, level), rw, rh,
                    SHAPE_pixels(shape) + SHAPE_levelOffset(shape, level), (sw + 3) / 4,
                    (sh + 3) / 4, selector, sw * sh / 16);
    }
    SHAPE_attachChainOf(result, recordSize, shape);
    return result;
}

// ---- Encoder ---------------------------------------------------------------------------------

struct Entry {
    int r, g, b; // 5, 6, 5 bits
    bool transparent;
    int count;
};

inline int value565(const Entry& e) {
    return e.r << 11 | e.g << 5 | e.b;
}

struct Rgb {
    int r, g, b;
};

// Used to choose codes, in raw field steps; pairError scores the choice on a different scale.
inline int distance(const Entry& e, const Rgb& c) {
    return std::abs(e.r - c.r) + std::abs(e.g - c.g) + std::abs(e.b - c.b);
}

// Brings the 5-bit and 6-bit differences to a common 8-bit scale, squares them and weights by
// pixel count: one red step over 3 pixels costs 3 * 64 = 192.
inline uint32_t pairError(const Entry& e, const Rgb& c) {
    const int dr = 8 * (e.r - c.r), dg = 4 * (e.g - c.g), db = 8 * (e.b - c.b);
    return uint32_t(e.count) * uint32_t(dr * dr + dg * dg + db * db);
}

// Two thirds of a plus one third of b, rounded down. The multipliers fall just short of exact
// thirds and the 21845 makes up for it: a = 30, b = 0 gives 2621400, 40 below 20 << 17, which
// would drop to 19 without it.
inline int third(int a, int b) {
    return int((87380u * uint32_t(a) + 43690u * uint32_t(b) + 21845u) >> 17);
}

struct ColourBlock {
    uint16_t c0 = 0, c1 = 0;
    uint8_t entryCode[16] = {};
};

// The endpoint search over pairs of opaque entries.
ColourBlock searchPairs(const Entry* entries, int count, bool transparent, int quality) {
    // Quality sets how readily the search may stop early. At 0 a block of more than 8 entries can
    // stop at an error below 20000; at 100 the error limit is 0, which no error is below, so every
    // opaque pair is tried.
    const int64_t spreadLimit = int64_t(quality) * 104857;
    const int countLimit = 8 + int(double(quality) * double(0.08f));
    const uint32_t errorLimit = uint32_t(100 - quality) * 200u;
    int64_t spread = 0;
    for (int i = 0; i < count; ++i)
        spread += std::llabs(spread - 8 * entries[i].b) + 4 * entries[i].g + 8 * entries[i].r;
    ColourBlock best;
    uint32_t bestError = UINT_MAX;
    // The caller passes more than two entries with at most one transparent, so at least one pair
    // exists and best gets filled. Sixteen entries make at most 120 pairs.
    for (int i = 0; i < count; ++i) {
        if (entries[i].transparent) continue;
        for (int j = i + 1; j < count; ++j) {
            if (entries[j].transparent) continue;
            const Entry& hi =
                value565(entries[i]) >= value565(entries[j]) ? entries[i] : entries[j];
            const Entry& lo = &hi == &entries[i] ? entries[j] : entries[i];
            const Rgb larger{hi.r, hi.g, hi.b}, smaller{lo.r, lo.g, lo.b};
            ColourBlock candidate;
            uint32_t error = 0;
            if (transparent) {
                const Rgb mid{(larger.r + smaller.r) / 2, (larger.g + smaller.g) / 2,
                              (larger.b + smaller.b) / 2};
                // Entries are distinct, so lo is strictly below hi. Putting it first selects the
                // palette with a midpoint and a transparent code 3.
                candidate.c0 = uint16_t(value565(lo));
                candidate.c1 = uint16_t(value565(hi));
                for (int e = 0; e < count; ++e) {
                    if (entries[e].transparent) {
                        candidate.entryCode[e] = 3;
                        continue;
                    }
                    const int ds = distance(entries[e], smaller), dl = distance(entries[e], larger),
                              dm = distance(entries[e], mid);
                    const Rgb* chosen = &smaller;
                    uint8_t code = 0;
                    // The midpoint must be strictly nearer than both ends; a tie between the ends
                    // goes to the smaller one, code 0.
                    if (dm < ds && dm < dl) {
                        chosen = &mid;
                        code = 2;
                    } else if (dl < ds) {
                        chosen = &larger;
                        code = 1;
                    }
                    candidate.entryCode[e] = code;
                    error += pairError(entries[e], *chosen);
                }
            } else {
                const Rgb c2{third(larger.r, smaller.r), third(larger.g, smaller.g),
                             third(larger.b, smaller.b)};
                const Rgb c3{third(smaller.r, larger.r), third(smaller.g, larger.g),
                             third(smaller.b, larger.b)};
                // The larger value first selects the palette with two blends, of which c2 lies
                // nearer the larger end and c3 nearer the smaller.
                candidate.c0 = uint16_t(value565(hi));
                candidate.c1 = uint16_t(value565(lo));
                for (int e = 0; e < count; ++e) {
                    const Entry& x = entries[e];
                    const Rgb* chosen = nullptr;
                    uint8_t code = 0;
                    // The tests walk from the larger end to the smaller and each relies on the
                    // earlier ones having failed. An endpoint wins a tie with the blend beside it.
                    if (distance(x, c2) >= distance(x, larger)) {
                        chosen = &larger;
                        code = 0;
                    } else if (distance(x, c2) < distance(x, c3)) {
                        chosen = &c2;
                        code = 2;
                    } else if (distance(x, c3) >= distance(x, smaller)) {
                        chosen = &smaller;
                        code = 1;
                    } else {
                        chosen = &c3;
                        code = 3;
                    }
                    candidate.entryCode[e] = code;
                    error += pairError(x, *chosen);
                }
            }
            if (error < bestError) {
                bestError = error;
                best = candidate;
            }
            // Tested after each pair, so the first pair to bring the error under the limit ends
            // the search.
            if (spread > spreadLimit && count > countLimit && bestError < errorLimit) return best;
        }
    }
    return best;
}

// The DXT5 alpha part: endpoints at the block's largest and smallest alpha, each pixel the
// nearest of the eight interpolated values.
void encodeAlpha5(uint8_t* out, const uint8_t* pixels, int stride, int bw, int bh) {
    // Starting from opposite extremes lets the pixels pull both ends in. When the block has one
    // alpha, a0 equals a1, the codes stay 0 and each pixel reads values[0], which is that alpha.
    int a0 = 0, a1 = 255;
    for (int r = 0; r < bh; ++r)
        for (int k = 0; k < bw; ++k) {
            const int a = pixels[size_t(r) * size_t(stride) + 4 * size_t(k) + 3];
            if (a > a0) a0 = a;
            if (a < a1) a1 = a;
        }
    out[0] = uint8_t(a0);
    out[1] = uint8_t(a1);
    uint64_t codes = 0;
    if (a0 > a1) {
        int values[8];
        alphaValues(a0, a1, values);
        for (int r = 0; r < bh; ++r)
            for (int k = 0; k < bw; ++k) {
                const int a = pixels[size_t(r) * size_t(stride) + 4 * size_t(k) + 3];
                int bestCode = 0;
                for (int c = 1; c < 8; ++c)
                    if (std::abs(values[c] - a) < std::abs(values[bestCode] - a)) bestCode = c;
                codes |= uint64_t(bestCode) << (3 * (4 * r + k));
            }
    }
    for (int i = 0; i < 6; ++i)
        out[2 + i] = uint8_t(codes >> (8 * i));
}

} // namespace shape_dxt_detail

using namespace shape_dxt_detail;

// Takes height before width, while decodeLevel takes width first. The destination needs width *
// height * 4 bytes, as partial blocks are clipped.
void SHAPE_decodeDxtLevel(uint8_t* destination, const uint8_t* blocks, int height, int width,
                          int selector) {
    decodeLevel(destination, width, height, blocks, (width + 3) / 4, (height + 3) / 4, selector,
                width * height / 16);
}

ShapeRecord* SHAPE_unpackCopy(const ShapeRecord* shape) {
    if (!shape) return nullptr;
    const int type = SHAPE_type(shape);
    // One call undoes one stored form: a packed DXT shape comes back as DXT blocks, not as 8888.
    if (type & SHAPE_TYPE_PACKED) return unpackPacked(shape);
    if (SHAPE_isDxtType(type)) return unpackDxt(shape);
    ShapeRecord* copy = SHAPE_duplicate(shape);
    if (!copy) SHAPE_setError(SHAPE_ERROR_OUT_OF_MEMORY, "SHAPE_unpackCopy - OUT OF MEMORY");
    return copy;
}

void SHAPE_encodeDxtBlock(uint8_t* out, const uint8_t* pixels, int stride, int bw, int bh,
                          int selector, int quality) {
    Entry entries[16];
    uint8_t pixelEntry[16] = {};
    int count = 0;
    bool transparent = false;
    for (int r = 0; r < bh; ++r)
        for (int k = 0; k < bw; ++k) {
            const uint8_t* p = pixels + size_t(r) * size_t(stride) + 4 * size_t(k);
            // Just DXT1 marks pixels clear, those with alpha below 96, so 95 is clear and 96 is
            // not. The other kinds store alpha in a part of its own.
            const bool clear = selector == 1 && p[3] < 0x60;
            // Pixel bytes run blue, green, red, alpha. Cutting to 565 before the lookup merges
            // colours the endpoints cannot tell apart, such as red 248 and 255, both 31.
            const int red = p[2] >> 3, green = p[1] >> 2, blue = p[0] >> 3;
            int found = -1;
            for (int e = 0; e < count && found < 0; ++e) {
                if (clear ? entries[e].transparent
                          : (!entries[e].transparent && entries[e].r == red &&
                             entries[e].g == green && entries[e].b == blue))
                    found = e;
            }
            // A block of at most 4x4 pixels adds at most 16 entries, which is what the array
            // holds; larger bw or bh would overrun it.
            if (found < 0) {
                entries[count] = Entry{red, green, blue, clear, 0};
                found = count++;
            }
            ++entries[found].count;
            pixelEntry[4 * r + k] = uint8_t(found);
            transparent = transparent || clear;
        }
    ColourBlock block;
    if (count == 1) {
        if (entries[0].transparent) {
            // Code 3 is transparent as long as c0 is not above c1, which these two values ensure.
            block.c0 = 0;
            block.c1 = 0x0821;
            block.entryCode[0] = 3;
        } else {
            // Code 0 reads c0 under either palette, so black, where both endpoints are 0, still
            // decodes to itself.
            block.c0 = uint16_t(value565(entries[0]));
            block.c1 = 0;
        }
    } else if (count == 2) {
        if (transparent) {
            const int opaque = entries[0].transparent ? 1 : 0;
            // Zero cannot exceed any c1, so code 3 stays transparent whatever the opaque colour
            // is, and that colour is read through code 1.
            block.c0 = 0;
            block.c1 = uint16_t(value565(entries[opaque]));
            block.entryCode[opaque] = 1;
            block.entryCode[1 - opaque] = 3;
        } else {
            const int hi = value565(entries[0]) >= value565(entries[1]) ? 0 : 1;
            block.c0 = uint16_t(value565(entries[hi]));
            block.c1 = uint16_t(value565(entries[1 - hi]));
            block.entryCode[hi] = 0;
            block.entryCode[1 - hi] = 1;
        }
    } else if (count > 2) {
        block = searchPairs(entries, count, transparent, quality);
    }
    uint8_t* colour = out;
    if (selector != 1) {
        // A short DXT3 block writes bh alpha rows; the rest must not keep what the buffer held.
        std::memset(out, 0, 8);
        if (selector == 5) {
            encodeAlpha5(out, pixels, stride, bw, bh);
        } else {
            for (int r = 0; r < bh; ++r) {
                uint32_t row = 0;
                for (int k = 0; k < bw; ++k)
                    row |= uint32_t(pixels[size_t(r) * size_t(stride) + 4 * size_t(k) + 3] >> 4)
                           << (4 * k);
                SHAPE_wr16(out + 2 * r, row);
            }
        }
        colour = out + 8;
    }
    // Pixels beyond bw or bh keep code 0, and the decoder clips those outside its level.
    uint32_t codes = 0;
    for (int r = 0; r < bh; ++r)
        for (int k = 0; k < bw; ++k)
            codes |= uint32_t(block.entryCode[pixelEntry[4 * r + k]]) << (2 * (4 * r + k));
    SHAPE_wr16(colour, block.c0);
    SHAPE_wr16(colour + 2, block.c1);
    SHAPE_wr32(colour + 4, codes);
}

ShapeRecord* SHAPE_packDxt(const ShapeRecord* shape, int selector, int quality) {
    if (!shape) return nullptr;
    // work is the shape being encoded; owned is set when work is a temporary made here, so the
    // exits free that and not the caller's shape.
    const ShapeRecord* work = shape;
    ShapeRecord* owned = nullptr;
    if (SHAPE_type(shape) != SHAPE_8888) {
        owned = SHAPE_convertToBits(shape, 32);
        if (!owned) return nullptr;
        work = owned;
    }
    // Blocks are cut from plain rows, so swizzled pixels are copied out first. The earlier
    // temporary is the source of that copy and has to outlive it.
    if (SHAPE_flags(work) & SHAPE_FLAG_SWIZZLED) {
        ShapeRecord* plain = SHAPE_unswizzleCopy(work);
        if (owned) SHAPE_free(owned);
        if (!plain) return nullptr;
        owned = plain;
        work = plain;
    }
    // DXT5 is written as DXT5: alpha endpoints and codes in the first half of each block.
    const int type = selector == 1 ? SHAPE_DXT1 : selector == 5 ? SHAPE_DXT5 : SHAPE_DXT3;
    uint8_t header[16];
    std::memcpy(header, work->header, 16);
    header[0] = uint8_t(type);
    size_t recordSize = 0;
    ShapeRecord* result = SHAPE_allocLike("dxtpacked", header, work, &recordSize);
    if (!result) {
        if (owned) SHAPE_free(owned);
        return nullptr;
    }
    std::memset(SHAPE_pixels(result), 0, recordSize - 16);
    const int blockBytes = selector == 1 ? 8 : 16;
    // Not reset between levels, so the blocks of all levels lie back to back.
    uint8_t* out = SHAPE_pixels(result);
    for (int level = 0; level <= SHAPE_mipCount(work); ++level) {
        const int w = SHAPE_levelDim(SHAPE_width(work), level);
        const int h = SHAPE_levelDim(SHAPE_height(work), level);
        const uint8_t* pixels = SHAPE_pixels(work) + SHAPE_levelOffset(work, level);
        const int stride = w * 4;
        for (int y = 0; y < h; y += 4)
            for (int x = 0; x < w; x += 4) {
                // Edge blocks get what remains: a level 5 wide has a second block of width 1,
                // which keeps the reads inside the row.
                SHAPE_encodeDxtBlock(out, pixels + size_t(y) * size_t(stride) + 4 * size_t(x),
                                     stride, w - x < 4 ? w - x : 4, h - y < 4 ? h - y : 4, selector,
                                     quality);
                out += blockBytes;
            }
    }
    // The attachments follow the blocks directly, with no padding to 16 bytes.
    SHAPE_setNext(result, 0);
    if (const ShapeRecord* chain = SHAPE_nextRecord(work)) {
        SHAPE_copyChain(result->header + recordSize, chain);
        SHAPE_setNext(result, uint32_t(recordSize));
    }
    if (owned) SHAPE_free(owned);
    return result;
}
