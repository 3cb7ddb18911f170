/*
 * Makes a copy of a shape that carries smaller levels behind its pixels. SHAPE_mipChain first
 * reduces the input to a single row-ordered level, dropping old levels and undoing swizzling on
 * temporary copies; buildChain then halves it step by step and adds the attachments of the
 * original shape. Swizzling is put back last, on the finished chain. The input is left unchanged
 * and the result belongs to the caller.
 */
#include "image/gst/mip_chain.h"

#include "image/shape_convert.h"
#include "image/shape_half.h"

#include <cstring>

namespace mip_chain_detail {

// A level-0-only copy of a shape that has levels (no attachments), so that halving starts from
// its full-size image.
ShapeRecord* topLevelOnly(const ShapeRecord* shape) {
    uint8_t header[16];
    std::memcpy(header, shape->header, 16);
    // The top four bits of this word hold the level count; with them cleared, the copy describes
    // its full-size image only.
    SHAPE_wr32(header + 12, SHAPE_rd32(header + 12) & 0x0FFFFFFFu);
    size_t recordSize = 0;
    ShapeRecord* copy = SHAPE_allocLike("mipped", header, nullptr, &recordSize);
    if (!copy) return nullptr;
    std::memcpy(SHAPE_pixels(copy), SHAPE_pixels(shape), recordSize - 16);
    SHAPE_setNext(copy, 0);
    return copy;
}

ShapeRecord* buildChain(const ShapeRecord* shape, const ShapeRecord* chainOwner, int n) {
    const int side =
        SHAPE_width(shape) < SHAPE_height(shape) ? SHAPE_width(shape) : SHAPE_height(shape);
    const int most = SHAPE_log2(side);
    // A 64 x 16 shape gets at most 4 extra levels, 16 being 2 to the power 4.
    if (n > most) n = most;
    if (n < 0) n = 0;
    const size_t s0 = SHAPE_recordSize(shape);
    uint8_t header[16];
    std::memcpy(header, shape->header, 16);
    SHAPE_wr32(header + 12, (SHAPE_rd32(header + 12) & 0x0FFFFFFFu) | uint32_t(n) << 28);
    size_t sn = 0;
    ShapeRecord* result = SHAPE_allocLike("mipped", header, chainOwner, &sn);
    if (!result) return nullptr;
    std::memcpy(SHAPE_bytes(result) + 16, SHAPE_bytes(shape) + 16, s0 - 16);
    size_t at = s0;
    const ShapeRecord* previous = shape;
    ShapeRecord* half = nullptr;
    for (int level = 1; level <= n; ++level) {
        half = SHAPE_halfSize(previous);
        // Each level is halved from the one before it, which is freed as soon as it has been used;
        // the caller's own shape is the exception.
        if (previous != shape) SHAPE_free(const_cast<ShapeRecord*>(previous));
        if (!half) {
            SHAPE_free(result);
            return nullptr;
        }
        const size_t bytes = SHAPE_recordSize(half) - 16;
        std::memcpy(SHAPE_bytes(result) + at, SHAPE_pixels(half), bytes);
        at += bytes;
        previous = half;
    }
    if (previous != shape) SHAPE_free(const_cast<ShapeRecord*>(previous));
    SHAPE_attachChainOf(result, sn, chainOwner);
    return result;
}

} // namespace mip_chain_detail

using namespace mip_chain_detail;

ShapeRecord* SHAPE_mipChain(const ShapeRecord* shape, int n) {
    if (!shape) return nullptr;
    // Attachments are taken from the original, because the one-level copy has none.
    const ShapeRecord* chainOwner = shape;
    ShapeRecord* top = nullptr;
    if (SHAPE_mipCount(shape) > 0) {
        top = topLevelOnly(shape);
        if (!top) return nullptr;
    }
    const ShapeRecord* base = top ? top : shape;
    ShapeRecord* plain = nullptr;
    const bool swizzled = (SHAPE_flags(base) & SHAPE_FLAG_SWIZZLED) != 0;
    if (swizzled) {
        plain = SHAPE_unswizzleCopy(base);
        if (!plain) {
            SHAPE_free(top);
            return nullptr;
        }
        base = plain;
    }
    ShapeRecord* result = buildChain(base, chainOwner, n);
    SHAPE_free(plain);
    SHAPE_free(top);
    if (!result || !swizzled) return result;
    ShapeRecord* again = SHAPE_swizzleCopy(result);
    // The unswizzled chain is freed even when swizzling gave null; the caller then gets null.
    SHAPE_free(result);
    return again;
}

ShapeRecord* SHAPE_fullMipChain(const ShapeRecord* shape) {
    if (!shape) return nullptr;
    const int side =
        SHAPE_width(shape) < SHAPE_height(shape) ? SHAPE_width(shape) : SHAPE_height(shape);
    return SHAPE_mipChain(shape, SHAPE_log2(side));
}
