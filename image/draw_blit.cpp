/*
 * Draws rectangles, scaled images and textured quadrilaterals into the current target, reading its
 * format and clip from DRAW_context. Plain copies and fills go through one engine, which clips,
 * brings the source to the target format and hands rows to a writer chosen by depth. The filtered
 * paths go through spanCore, which samples 16.16 positions, weighs four neighbours and blends the
 * result into the target. Scratch buffers and the row table are shared by these calls, so they
 * must not overlap. The drawing calls that return a count give the pixels covered after clipping,
 * or 0 when nothing is drawn.
 */
#include "image/draw_blit.h"

#include "image/draw.h"
#include "image/shape_convert.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace draw_blit_detail {

// ---- Row writers ----------------------------------------------------------------------------
void fill8(uint8_t* d, const uint8_t*, int n) {
    // The source argument is unused in the fill writers; they share the copy writers' signature so
    // that the engine can call either kind.
    std::memset(d, int(DRAW_fillValue() & 0xFF), size_t(n));
}
void fill16(uint8_t* d, const uint8_t*, int n) {
    const uint32_t v = DRAW_fillValue();
    for (int i = 0; i < n; ++i)
        SHAPE_wr16(d + 2 * i, v);
}
// Three-byte pixels do not line up with a repeated 32-bit value, so the colour is written byte by
// byte, lowest first.
void fill24(uint8_t* d, const uint8_t*, int n) {
    const uint32_t v = DRAW_fillValue();
    for (int i = 0; i < n; ++i) {
        d[3 * i] = uint8_t(v);
        d[3 * i + 1] = uint8_t(v >> 8);
        d[3 * i + 2] = uint8_t(v >> 16);
    }
}
void fill32(uint8_t* d, const uint8_t*, int n) {
    const uint32_t v = DRAW_fillValue();
    for (int i = 0; i < n; ++i)
        SHAPE_wr32(d + 4 * i, v);
}

const DrawRowOps kCopyOps = {
    {SHAPE_rowCopy8, SHAPE_rowCopy16, SHAPE_rowCopy16, SHAPE_rowCopy24, SHAPE_rowCopy32},
    nullptr,
    1,
    0};
const DrawRowOps kFillOps = {{fill8, fill16, fill16, fill24, fill32}, nullptr, 0, 0};

// A writer in the all slot wins over the depth. A depth with no writer gives null, which makes the
// engine draw nothing.
DrawRowWriter writerFor(const DrawRowOps* ops, int bits) {
    if (ops->all) return ops->all;
    switch (bits) {
    case 8:
        return ops->writers[0];
    case 15:
        return ops->writers[1];
    case 16:
        return ops->writers[2];
    case 24:
        return ops->writers[3];
    case 32:
        return ops->writers[4];
    default:
        return nullptr;
    }
}

uint8_t gScratch[DRAW_SCRATCH_PIXELS * 4];
// Swizzled source pixels are collected here, apart from gScratch, which holds converted rows.
uint8_t gGather[DRAW_SCRATCH_PIXELS * 4];

// Row table of the filtered paths: byte offsets of the rows of a source of one pitch.
uint32_t gRowTable[DRAW_ROW_TABLE_ROWS];
// The first gRowCount entries of the table are valid for this pitch only. The start value of -1
// makes the first source rebuild it.
int gRowPitch = -1;
int gRowCount = 0;

// Sources of equal pitch share the table, which only grows: after 64 rows, a source of 100 rows
// adds entries 64 to 99. A new pitch throws the entries away. False means the source has too many
// rows, and the caller must not use the table.
bool buildRowTable(const ShapeRecord* source) {
    const int rows = SHAPE_height(source);
    const int pitch = SHAPE_getPitch(source);
    if (rows > DRAW_ROW_TABLE_ROWS) return false;
    if (pitch != gRowPitch) {
        gRowPitch = pitch;
        gRowCount = 0;
    }
    for (int r = gRowCount; r < rows; ++r)
        gRowTable[r] = uint32_t(r) * uint32_t(pitch);
    if (rows > gRowCount) gRowCount = rows;
    return true;
}

// Reads the low 12 bits as a signed number and ignores the rest: 0x7FF is 2047, 0x800 is -2048 and
// 0xFFF is -1.
int signed12(uint32_t v) {
    return int(v & 0x800 ? (v | ~0xFFFu) : (v & 0xFFF));
}
int centreX(const ShapeRecord* s) {
    return int16_t(SHAPE_rd16(s->header + 8));
}
int centreY(const ShapeRecord* s) {
    return int16_t(SHAPE_rd16(s->header + 10));
}

// Frees a temporary converted shape on each way out of a function. It must not be copied, since
// both copies would free the same shape.
struct Owned {
    ShapeRecord* shape = nullptr;
    ~Owned() { SHAPE_free(shape); }
};

// Blends one filtered sample into the target by the target's rule.
void blendSample(int x, int y, uint32_t s) {
    const uint32_t sa = s >> 24;
    // The clip is tested for each sample, so a span may stick out of the clip without harm.
    if (sa == 0 || !DRAW_inClip(x, y)) return;
    const DrawContext& c = DRAW_context();
    // The 15-bit case is settled by depth before the type is looked at. It and 565 share the
    // rounded mix, while the remaining formats use the general blend, which takes the target's
    // alpha into account.
    if (c.bits == 15) {
        const uint32_t out =
            sa < 255 ? DRAW_mixRounded(s, DRAW_1555ToArgb(DRAW_getPixel(x, y))) : s;
        DRAW_putPixel(x, y, SHAPE_pack1555(out));
    } else if (c.type == SHAPE_565) {
        const uint32_t out = sa < 255 ? DRAW_mixRounded(s, DRAW_565ToArgb(DRAW_getPixel(x, y))) : s;
        DRAW_putPixel(x, y, SHAPE_pack565(out));
    } else if (c.storage == 8) {
        // A translucent sample keeps the pixel's present colour.
        if (sa == 255) DRAW_putPixel(x, y, uint32_t(DRAW_colourToIndex(s)));
    } else {
        DRAW_blendPixel(x, y, s);
    }
}

void spanCore(const ShapeRecord* source, const uint32_t* palette, int32_t u, int32_t v, int32_t du,
              int32_t dv, int x, int y, int count) {
    // The table has to be built for this source before any row is addressed, as the previous span
    // may have used another pitch.
    if (!source || count <= 0 || !buildRowTable(source)) return;
    const int w = SHAPE_width(source), h = SHAPE_height(source);
    const uint8_t* base = SHAPE_pixels(source);
    const int64_t uMax = int64_t(w - 1) << 16, vMax = int64_t(h - 1) << 16;
    // The running positions are 64 bits wide, so adding a large step many times cannot overflow
    // before the clamp.
    int64_t uu = u, vv = v;
    for (int i = 0; i < count; ++i, uu += du, vv += dv) {
        // Samples stay inside the source; the neighbours of the last column and row are the
        // edge pixels themselves (their weights are 0 there).
        const int64_t cu = uu < 0 ? 0 : uu > uMax ? uMax : uu;
        const int64_t cv = vv < 0 ? 0 : vv > vMax ? vMax : vv;
        const int col = int(cu >> 16), row = int(cv >> 16);
        const int col1 = col + 1 < w ? col + 1 : col, row1 = row + 1 < h ? row + 1 : row;
        // The top three bits of the fraction give the position in eighths: u = 0x18000, which is
        // 1.5, gives column 1 and fx = 4.
        const int fx = int(cu >> 13) & 7, fy = int(cv >> 13) & 7;
        const uint8_t* r0 = base + gRowTable[row];
        const uint8_t* r1 = base + gRowTable[row1];
        uint32_t p00, p10, p01, p11;
        // With a palette the source holds one index byte per pixel; without one it must hold
        // 32-bit pixels. The callers make sure of the match.
        if (palette) {
            p00 = palette[r0[col]];
            p10 = palette[r0[col1]];
            p01 = palette[r1[col]];
            p11 = palette[r1[col1]];
        } else {
            p00 = SHAPE_rd32(r0 + 4 * col);
            p10 = SHAPE_rd32(r0 + 4 * col1);
            p01 = SHAPE_rd32(r1 + 4 * col);
            p11 = SHAPE_rd32(r1 + 4 * col1);
        }
        blendSample(x + i, y, DRAW_spanBlend(fx, fy, p00, p10, p01, p11));
    }
}

// Weights in eighths of p00/p10/p01/p11 by fy * 8 + fx.
constexpr uint8_t kWeights[64][4] = {
    {8, 0, 0, 0}, {7, 1, 0, 0}, {6, 2, 0, 0}, {5, 3, 0, 0}, {4, 4, 0, 0}, {3, 5, 0, 0},
    {2, 6, 0, 0}, {1, 7, 0, 0}, {7, 0, 1, 0}, {6, 1, 1, 0}, {5, 2, 1, 0}, {4, 3, 1, 0},
    {4, 4, 0, 0}, {3, 4, 0, 1}, {2, 5, 0, 1}, {1, 6, 0, 1}, {6, 0, 2, 0}, {5, 1, 2, 0},
    {4, 2, 2, 0}, {4, 2, 1, 1}, {3, 3, 1, 1}, {2, 4, 1, 1}, {2, 4, 0, 2}, {1, 5, 0, 2},
    {5, 0, 3, 0}, {4, 1, 3, 0}, {4, 1, 2, 1}, {3, 2, 2, 1}, {2, 2, 2, 2}, {2, 3, 1, 2},
    {1, 4, 1, 2}, {1, 4, 0, 3}, {4, 0, 4, 0}, {4, 0, 4, 0}, {3, 1, 3, 1}, {2, 2, 2, 2},
    {2, 2, 2, 2}, {2, 2, 2, 2}, {1, 3, 1, 3}, {0, 4, 0, 4}, {3, 0, 5, 0}, {3, 0, 4, 1},
    {2, 1, 4, 1}, {2, 1, 3, 2}, {2, 2, 2, 2}, {1, 2, 2, 3}, {1, 2, 1, 4}, {0, 3, 1, 4},
    {2, 0, 6, 0}, {2, 0, 5, 1}, {2, 0, 4, 2}, {1, 1, 4, 2}, {1, 1, 3, 3}, {1, 1, 2, 4},
    {0, 2, 2, 4}, {0, 2, 1, 5}, {1, 0, 7, 0}, {1, 0, 6, 1}, {1, 0, 5, 2}, {1, 0, 4, 3},
    {0, 0, 4, 4}, {0, 1, 3, 4}, {0, 1, 2, 5}, {0, 1, 1, 6},
};

// One weighted term, four 8-bit channels at once without carries between them.
inline uint32_t term(uint32_t p, int weight) {
    // The masks clear the bits that the shift brings in from the channel above. For a channel of
    // 255, the eighth, quarter and half are 31, 63 and 127.
    const uint32_t e1 = (p >> 3) & 0x1F1F1F1Fu, e2 = (p >> 2) & 0x3F3F3F3Fu,
                   e4 = (p >> 1) & 0x7F7F7F7Fu;
    switch (weight) {
    case 1:
        return e1;
    case 2:
        return e2;
    case 3:
        return e2 + e1;
    case 4:
        return e4;
    case 5:
        return e4 + e1;
    case 6:
        return e4 + e2;
    case 7:
        // Subtracting an eighth cannot borrow from the next channel, as it is no larger than the
        // channel itself. Together with weight 1 this gives back 224 + 31 = 255 for a full
        // channel.
        return p - e1;
    case 8:
        return p;
    default:
        return 0;
    }
}

} // namespace draw_blit_detail

using namespace draw_blit_detail;

const DrawRowOps* DRAW_copyOps() {
    return &kCopyOps;
}

const DrawRowOps* DRAW_fillOps(int) {
    return &kFillOps;
}

uint32_t DRAW_spanBlend(int fx, int fy, uint32_t p00, uint32_t p10, uint32_t p01, uint32_t p11) {
    // Each row of weights adds up to 8, so the four terms fit in a channel without overflow.
    // Truncation can lose a little: at fx = 4, fy = 0 two white pixels give 127 + 127 = 254.
    const uint8_t* w = kWeights[(fy & 7) * 8 + (fx & 7)];
    return term(p00, w[0]) + term(p10, w[1]) + term(p01, w[2]) + term(p11, w[3]);
}

namespace draw_blit_detail {

// The engine behind the copies and the fills (shape null: the writers take no source).
int blitEngine(const DrawRowOps* ops, const ShapeRecord* shape, int x, int y, int sx, int sy,
               int width, int height) {
    const DrawContext& c = DRAW_context();
    if (!ops || !c.pixels) return 0;
    if (shape) {
        const int sw = SHAPE_width(shape), sh = SHAPE_height(shape);
        // A start before the source edge moves the target along and shortens the piece: sx = -3, x
        // = 10, width = 20 becomes sx = 0, x = 13, width = 17. This must come before the target
        // clip, because it changes x and y.
        if (sx < 0) {
            x -= sx;
            width += sx;
            sx = 0;
        }
        if (sy < 0) {
            y -= sy;
            height += sy;
            sy = 0;
        }
        if (width > sw - sx) width = sw - sx;
        if (height > sh - sy) height = sh - sy;
    }
    // Whatever is cut off at the left or top also moves the source start, so the visible part
    // keeps its place in the image.
    if (x < c.clipX0) {
        sx += c.clipX0 - x;
        width -= c.clipX0 - x;
        x = c.clipX0;
    }
    if (y < c.clipY0) {
        sy += c.clipY0 - y;
        height -= c.clipY0 - y;
        y = c.clipY0;
    }
    if (width > c.clipX1 - x) width = c.clipX1 - x;
    if (height > c.clipY1 - y) height = c.clipY1 - y;
    // Clipping can make the size zero or negative; stopping here also avoids a needless
    // conversion.
    if (width < 1 || height < 1) return 0;

    const int targetType = ops->typeOverride ? ops->typeOverride : c.type;
    const bool opaque = ops->direct == 0;
    Owned converted;
    const ShapeRecord* source = shape;
    ShapeRowConverter converter = nullptr;
    if (shape && SHAPE_type(shape) != targetType) {
        const bool swizzled = (SHAPE_flags(shape) & SHAPE_FLAG_SWIZZLED) != 0;
        // A converter takes a byte pointer, so it cannot begin at an odd column of a 4-bit source:
        // column 3 starts in the middle of byte 1.
        const bool nibbles = SHAPE_storageBits(SHAPE_getBitsPerPixel(shape)) < 8;
        if (!swizzled && !(nibbles && (sx & 1)) && c.storage != 4)
            converter = SHAPE_getConverter(shape, targetType, opaque ? 1 : 0);
        // When rows cannot be converted on the fly, the whole shape is converted once into a
        // temporary, and the rest of the function reads from that.
        if (!converter) {
            converted.shape = SHAPE_converttype(shape, targetType, opaque ? 1 : 0, 0, 0);
            if (!converted.shape) return 0;
            source = converted.shape;
        }
    }
    // Two 4-bit pixels share a byte, so they are written one at a time by bit offset. The source
    // already has the target type here, because no row converter is chosen for such targets.
    if (c.storage == 4) {
        for (int row = 0; row < height; ++row)
            for (int i = 0; i < width; ++i)
                DRAW_putPixel(x + i, y + row,
                              source ? SHAPE_getPixel(source, sx + i, sy + row, 0)
                                     : DRAW_fillValue() & 15);
        return width * height;
    }
    const DrawRowWriter writer = writerFor(ops, c.bits);
    if (!writer) return 0;
    const int targetBytes = c.storage / 8;
    const bool sourceSwizzled = source && (SHAPE_flags(source) & SHAPE_FLAG_SWIZZLED);
    const bool targetSwizzled = c.shape && (SHAPE_flags(c.shape) & SHAPE_FLAG_SWIZZLED);
    const int sourceBytes = source ? SHAPE_storageBits(SHAPE_getBitsPerPixel(source)) / 8 : 0;
    ShapeRecord* sourceRecord = const_cast<ShapeRecord*>(source);
    // Rows are handled in pieces that fit the scratch buffers, so width has no upper limit of its
    // own.
    for (int row = 0; row < height; ++row)
        for (int at = 0; at < width; at += DRAW_SCRATCH_PIXELS) {
            const int n = width - at < DRAW_SCRATCH_PIXELS ? width - at : DRAW_SCRATCH_PIXELS;
            const uint8_t* in = nullptr;
            // Neighbouring pixels of a swizzled source are not adjacent in memory, so they are
            // gathered into a plain run first. A row converter is never in use at the same time,
            // as it is refused for swizzled sources.
            if (sourceSwizzled) {
                for (int i = 0; i < n; ++i)
                    std::memcpy(gGather + i * sourceBytes,
                                SHAPE_getPixelAddress(sourceRecord, sx + at + i, sy + row, 0),
                                size_t(sourceBytes));
                in = gGather;
            } else if (source) {
                in = SHAPE_getPixelAddress(sourceRecord, sx + at, sy + row, 0);
            }
            if (converter) {
                // For direct ops the converter's output is the final pixel data, so it goes
                // straight to the target and the writer is skipped. A swizzled target cannot take
                // a run, so it goes through scratch.
                if (ops->direct && !targetSwizzled) {
                    converter(DRAW_pixelAddress(x + at, y + row), in, n);
                    continue;
                }
                converter(gScratch, in, n);
                in = gScratch;
            }
            // Each pixel needs its own address in a swizzled target, so the writer is called with
            // a count of 1. Fills have no input and pass null.
            if (targetSwizzled) {
                for (int i = 0; i < n; ++i)
                    writer(DRAW_pixelAddress(x + at + i, y + row),
                           in ? in + i * targetBytes : nullptr, 1);
            } else {
                writer(DRAW_pixelAddress(x + at, y + row), in, n);
            }
        }
    return width * height;
}

// Copies one pixel of storage bits from a plain source to the target.
void copyPixel(const ShapeRecord* source, int col, int row, int x, int y, int storage) {
    // The caller must have clipped x and y already, since the byte copy below makes no test. The
    // source must be unswizzled and of the target's type.
    if (storage == 4) {
        DRAW_putPixel(x, y, SHAPE_getPixel(source, col, row, 0));
        return;
    }
    const uint8_t* in = SHAPE_pixels(source) + size_t(row) * size_t(SHAPE_getPitch(source)) +
                        size_t(col) * size_t(storage / 8);
    std::memcpy(DRAW_pixelAddress(x, y), in, size_t(storage / 8));
}

// The range test is done in 64 bits, and only a value known to fit is narrowed.
int clampInt(int64_t v, int low, int high) {
    return v < low ? low : v > high ? high : int(v);
}

// Multiplies a 16.16 scale by a whole number and rounds to the nearest whole number: 1.5 times 3
// is 0x18000 * 3, and adding 0x8000 before the shift gives 5.
int64_t fixmul(int64_t a, int64_t b) {
    return (a * b + 0x8000) >> 16;
}

} // namespace draw_blit_detail

int DRAW_blitRect(const DrawRowOps* ops, const ShapeRecord* shape, int x, int y, int sx, int sy,
                  int width, int height) {
    // The engine takes a null shape to mean a fill, so it has to be refused here.
    if (!shape) return 0;
    return blitEngine(ops, shape, x, y, sx, sy, width, height);
}

// The colour comes from DRAW_fillValue and must already be in the target's format and repeated for
// its depth.
int DRAW_fillRect(int x, int y, int width, int height) {
    return blitEngine(DRAW_fillOps(0), nullptr, x, y, 0, 0, width, height);
}

int DRAW_blit(const ShapeRecord* shape, int x, int y) {
    if (!shape) return 0;
    return DRAW_blitRect(&kCopyOps, shape, x, y, 0, 0, SHAPE_width(shape), SHAPE_height(shape));
}

// The flags word carries the position as two signed 12-bit numbers, x from bit 0 and y from bit
// 16: 0x00050FFE means x = -2, y = 5.
int DRAW_blitAtPosition(const ShapeRecord* shape) {
    if (!shape) return 0;
    const uint32_t flags = SHAPE_flags(shape);
    return DRAW_blit(shape, signed12(flags), signed12(flags >> 16));
}

// Puts the shape's centre point, kept in its header, on (x, y), rather than its top left corner.
int DRAW_blitCentred(const ShapeRecord* shape, int x, int y) {
    if (!shape) return 0;
    return DRAW_blit(shape, x - centreX(shape), y - centreY(shape));
}

// Nearest-pixel scaling. A negative width or height mirrors that axis, while (x, y) stays the top
// left corner of the area covered.
int DRAW_blitScaled(const ShapeRecord* shape, int x, int y, int width, int height) {
    const DrawContext& c = DRAW_context();
    if (!shape || width == 0 || height == 0 || !c.pixels) return 0;
    const int aw = width < 0 ? -width : width, ah = height < 0 ? -height : height;
    // Areas wholly outside the clip are refused before the cost of a conversion. The sums are made
    // in 64 bits so that large sizes cannot overflow.
    if (!(x < c.clipX1 && int64_t(x) + aw > c.clipX0 && y < c.clipY1 && int64_t(y) + ah > c.clipY0))
        return 0;
    Owned converted;
    const ShapeRecord* source = shape;
    // copyPixel moves raw bytes from plain rows, so the source must match the target's type and
    // not be swizzled.
    if (SHAPE_type(shape) != c.type || (SHAPE_flags(shape) & SHAPE_FLAG_SWIZZLED)) {
        converted.shape = SHAPE_converttype(shape, c.type, 1, 0, 0);
        if (!converted.shape) return 0;
        source = converted.shape;
    }
    const int sw = SHAPE_width(source), sh = SHAPE_height(source);
    // Sampling starts half a step in, at the centre of the first target pixel. Four columns drawn
    // 8 wide give du = 0.5 and u0 = 0.25, so the columns run 0, 0, 1, 1 and so on. Drawn -4 wide,
    // du is -1 and u0 is 3.5, which reads columns 3, 2, 1, 0.
    const int64_t du = int64_t(sw) * 65536 / width, dv = int64_t(sh) * 65536 / height;
    int64_t u0 = du / 2 + (width < 0 ? int64_t(sw) * 65536 : 0);
    int64_t v0 = dv / 2 + (height < 0 ? int64_t(sh) * 65536 : 0);
    // Positions skip ahead by the pixels cut off at the left and top, so clipping does not shift
    // the image.
    if (x < c.clipX0) u0 += int64_t(c.clipX0 - x) * du;
    if (y < c.clipY0) v0 += int64_t(c.clipY0 - y) * dv;
    const int x0 = x > c.clipX0 ? x : c.clipX0;
    const int x1 = int64_t(x) + aw < c.clipX1 ? x + aw : c.clipX1;
    const int y0 = y > c.clipY0 ? y : c.clipY0;
    const int y1 = int64_t(y) + ah < c.clipY1 ? y + ah : c.clipY1;
    // The column table holds one piece of the span at a time, so spans of any width are drawn
    // whole.
    int columns[DRAW_COLUMN_TABLE];
    int written = 0;
    for (int at = x0; at < x1; at += DRAW_COLUMN_TABLE) {
        const int n = x1 - at < DRAW_COLUMN_TABLE ? x1 - at : DRAW_COLUMN_TABLE;
        for (int i = 0; i < n; ++i)
            columns[i] = clampInt((u0 + int64_t(at - x0 + i) * du) >> 16, 0, sw - 1);
        // Each piece covers the full height, so the row position starts again from the top.
        int64_t v = v0;
        for (int row = y0; row < y1; ++row, v += dv) {
            const int sourceRow = clampInt(v >> 16, 0, sh - 1);
            for (int i = 0; i < n; ++i)
                copyPixel(source, columns[i], sourceRow, at + i, row, c.storage);
        }
        written += n * (y1 - y0);
    }
    return written;
}

int DRAW_blitScaledCentred(const ShapeRecord* shape, int x, int y, int width, int height) {
    // The size is used as a divisor below, so empty shapes are turned away first.
    if (!shape || SHAPE_width(shape) == 0 || SHAPE_height(shape) == 0) return 0;
    const int sw = SHAPE_width(shape), sh = SHAPE_height(shape);
    // The centre point is scaled with the image. When mirrored, its distance from the opposite
    // edge counts: with 10 columns, centre 3 and width -20, the scale is -2 and the left edge lies
    // 14 pixels left of x.
    const int64_t sx = int64_t(width) * 65536 / sw, sy = int64_t(height) * 65536 / sh;
    const int64_t nx =
        sx >= 0 ? x - fixmul(sx, centreX(shape)) : x + fixmul(sx, sw - centreX(shape));
    const int64_t ny =
        sy >= 0 ? y - fixmul(sy, centreY(shape)) : y + fixmul(sy, sh - centreY(shape));
    return DRAW_blitScaled(shape, int(nx), int(ny), width, height);
}

int DRAW_blitScaledAtPosition(const ShapeRecord* shape, int width, int height) {
    if (!shape) return 0;
    const uint32_t flags = SHAPE_flags(shape);
    return DRAW_blitScaled(shape, signed12(flags), signed12(flags >> 16), width, height);
}

void DRAW_spanFiltered(const ShapeRecord* source, int32_t u, int32_t v, int32_t du, int32_t dv,
                       int x, int y, int count) {
    // Without a palette the sampler reads four bytes per pixel, so other sizes are refused. A null
    // source is left for spanCore to reject.
    if (source && SHAPE_storageBits(SHAPE_getBitsPerPixel(source)) != 32) return;
    spanCore(source, nullptr, u, v, du, dv, x, y, count);
}

// The palette must have 256 entries, because an index byte from the source is used without a range
// test.
void DRAW_spanFilteredIndexed(const ShapeRecord* source, const uint32_t* palette, int32_t u,
                              int32_t v, int32_t du, int32_t dv, int x, int y, int count) {
    if (!palette || (source && SHAPE_storageBits(SHAPE_getBitsPerPixel(source)) != 8)) return;
    spanCore(source, palette, u, v, du, dv, x, y, count);
}

// Scaling with filtering and blending. Like the unfiltered version it mirrors on a negative size,
// but sizes under 2 are raised to 2.
int DRAW_blitScaledFiltered(const ShapeRecord* shape, int x, int y, int width, int height) {
    const DrawContext& c = DRAW_context();
    if (!shape || !c.pixels || width == 0) return 0;
    int sw = SHAPE_width(shape), sh = SHAPE_height(shape);
    // 16.16 positions and the row table bound the sources the filtered path can sample.
    if (sh > DRAW_ROW_TABLE_ROWS || sw > 32767 || sw < 1 || sh < 1) return 0;
    const int64_t scale = int64_t(width) * 65536 / sw;
    // Horizontal scales below about one hundredth are refused: 100 columns drawn 1 wide give 655,
    // which is too small, while 2 wide give 1310 and pass.
    if ((scale < 0 ? -scale : scale) < 656) return 0;
    Owned converted;
    const ShapeRecord* source = shape;
    if (SHAPE_type(shape) != SHAPE_8888 || (SHAPE_flags(shape) & SHAPE_FLAG_SWIZZLED)) {
        converted.shape = SHAPE_converttype(shape, SHAPE_8888, 1, 0, 0);
        if (!converted.shape) return 0;
        source = converted.shape;
    }
    const bool mirrorX = width < 0, mirrorY = height < 0;
    int aw = mirrorX ? -width : width, ah = mirrorY ? -height : height;
    // At least two samples are needed per axis, since the steps below divide by the size less one.
    if (aw < 2) aw = 2;
    if (ah < 2) ah = 2;
    // The step is the number of source pixels per target pixel, taken from the horizontal scale
    // for both axes. When shrinking, the sampled range is inset by half a step less half a pixel.
    // Eight columns drawn 4 wide have a step of 2 and m = 0.5, so the samples fall at 0.5, 2.5,
    // 4.5 and 6.5. When enlarging, m is 0 and the range runs from the first to the last pixel.
    const int64_t step = (int64_t(1) << 32) / (scale < 0 ? -scale : scale);
    const int64_t m = step / 2 > 32767 ? step / 2 - 32768 : 0;
    int64_t u0 = m, u1 = int64_t(sw) * 65536 - m - 65536;
    int64_t v0 = m, v1 = int64_t(sh) * 65536 - m - 65536;
    // Swapping the ends makes the steps below negative, which is all that mirroring takes.
    if (mirrorX) std::swap(u0, u1);
    if (mirrorY) std::swap(v0, v1);
    const int64_t du = (u1 - u0) / (aw - 1), dv = (v1 - v0) / (ah - 1);
    int left = x, top = y, count = aw, rows = ah;
    // The start moves by whole steps after du is known, so the visible samples are the same ones
    // an unclipped draw would take.
    if (left < c.clipX0) {
        u0 += int64_t(c.clipX0 - left) * du;
        count -= c.clipX0 - left;
        left = c.clipX0;
    }
    if (top < c.clipY0) {
        v0 += int64_t(c.clipY0 - top) * dv;
        rows -= c.clipY0 - top;
        top = c.clipY0;
    }
    if (rows > c.clipY1 - top) rows = c.clipY1 - top;
    if (count > c.clipX1 - left) count = c.clipX1 - left;
    if (count < 1 || rows < 1) return 0;
    int64_t v = v0;
    // Each target row is one horizontal span, so v stays constant along it and the vertical step
    // is applied between rows.
    for (int row = 0; row < rows; ++row, v += dv)
        spanCore(source, nullptr, int32_t(u0), int32_t(v), int32_t(du), 0, left, top + row, count);
    return count * rows;
}

// Fills a four-cornered area row by row. The corners must be given in order around the outline,
// since each one is joined to the next and the last to the first. The u and v values count source
// pixels, not fractions of the image.
int DRAW_texturedQuad(const ShapeRecord* shape, const float u[4], const float v[4], const int x[4],
                      const int y[4]) {
    const DrawContext& c = DRAW_context();
    if (!shape || !c.pixels) return 0;
    if (SHAPE_height(shape) > DRAW_ROW_TABLE_ROWS || SHAPE_width(shape) > 32767) return 0;
    Owned converted;
    const ShapeRecord* source = shape;
    const int storage = SHAPE_storageBits(SHAPE_getBitsPerPixel(shape));
    const bool swizzled = (SHAPE_flags(shape) & SHAPE_FLAG_SWIZZLED) != 0;
    // Plain 8-bit and 32-bit sources are sampled in place; the others are first turned into a
    // temporary 8888 copy.
    if ((storage != 8 && storage != 32) || swizzled || (shape->header[0] & SHAPE_TYPE_PACKED)) {
        converted.shape = SHAPE_converttype(shape, SHAPE_8888, 1, 0, 0);
        if (!converted.shape) return 0;
        source = converted.shape;
    }
    // The table lives on the stack for the whole call, because the palette pointer may be used by
    // each span below.
    uint32_t table[256];
    const uint32_t* palette = nullptr;
    if (SHAPE_storageBits(SHAPE_getBitsPerPixel(source)) == 8)
        palette = SHAPE_expandPalette(source, table);

    int topCorner = 0, bottomCorner = 0;
    for (int i = 1; i < 4; ++i)
        if (y[i] < y[topCorner]) topCorner = i;
    for (int i = 1; i < 4; ++i)
        if (y[i] > y[bottomCorner] || (y[i] == y[bottomCorner] && i == 2)) bottomCorner = i;
    // The bottom corner's row is drawn too, which is why this test and lastRow include it.
    if (!(y[topCorner] < c.clipY1 && y[bottomCorner] >= c.clipY0)) return 0;
    const int firstRow = y[topCorner] > c.clipY0 ? y[topCorner] : c.clipY0;
    const int lastRow = y[bottomCorner] < c.clipY1 - 1 ? y[bottomCorner] : c.clipY1 - 1;
    int written = 0;
    for (int row = firstRow; row <= lastRow; ++row) {
        // The quadrilateral's extent on this row: the outermost crossings of its edges.
        bool any = false;
        double xl = 0, xr = 0, ul = 0, ur = 0, vl = 0, vr = 0;
        // Keeps the leftmost and rightmost crossing on the row, each with its texture position.
        // The any flag makes the first crossing set both ends.
        auto take = [&](double px, double pu, double pv) {
            if (!any || px < xl) xl = px, ul = pu, vl = pv;
            if (!any || px > xr) xr = px, ur = pu, vr = pv;
            any = true;
        };
        for (int e = 0; e < 4; ++e) {
            const int a = e, b = (e + 1) & 3;
            const int ya = y[a], yb = y[b];
            // A level edge would divide by zero below, so it offers both of its ends, and only on
            // its own row.
            if (ya == yb) {
                if (row == ya) {
                    take(x[a], u[a], v[a]);
                    take(x[b], u[b], v[b]);
                }
                continue;
            }
            if (row < (ya < yb ? ya : yb) || row > (ya < yb ? yb : ya)) continue;
            // Position along the edge from 0 to 1. An edge from x = 10 at row 0 to x = 20 at row
            // 10, with u going from 0 to 8, gives t = 0.5, x = 15 and u = 4 at row 5.
            const double t = double(row - ya) / double(yb - ya);
            take(x[a] + t * (x[b] - x[a]), u[a] + t * (u[b] - u[a]), v[a] + t * (v[b] - v[a]));
        }
        if (!any) continue;
        int left = int(std::lround(xl));
        const int right = int(std::lround(xr));
        // Both ends are drawn, so x from 10 to 14 makes 5 pixels. The steps divide by that count,
        // so with u from 0 to 5 the samples are 0, 1, 2, 3, 4 and the far end itself is not
        // reached.
        int count = right - left + 1;
        if (count < 1) continue;
        const double du = (ur - ul) / double(count), dv = (vr - vl) / double(count);
        double su = ul, sv = vl;
        // Texture positions advance with the clipped pixels, as in the scaled copies, which keeps
        // the image in place.
        if (left < c.clipX0) {
            su += du * (c.clipX0 - left);
            sv += dv * (c.clipX0 - left);
            count -= c.clipX0 - left;
            left = c.clipX0;
        }
        if (count > c.clipX1 - left) count = c.clipX1 - left;
        if (count < 1) continue;
        auto fixed = [](double value) {
            // Values outside the 32-bit range are held at its ends, because converting them
            // directly would be undefined behaviour.
            const double f = value * 65536.0;
            return int32_t(f < -2147483648.0 ? -2147483648.0 : f > 2147483647.0 ? 2147483647.0 : f);
        };
        spanCore(source, palette, fixed(su), fixed(sv), fixed(du), fixed(dv), left, row, count);
        // Counts the pixels of the clipped span, including those that a transparent sample leaves
        // untouched.
        written += count;
    }
    return written;
}
