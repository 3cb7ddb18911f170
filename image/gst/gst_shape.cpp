/*
 * Stores a picture as one base byte per pixel block plus a 1- or 2-bit delta per pixel, with the
 * colours in a palette record behind the data. GST_encodeShape brings the source to plain 8888,
 * lets GST_create lay out one zeroed block, and has GST_encode fill in data and palette.
 * GST_decodeShape turns the data into palette indices with GST_decode, then looks each one up.
 * GST_calcRecordSize and GST_create must follow the same layout, so a change to one needs the same
 * change in the other. The installed allocator is shared state and is set before the encoder runs.
 */
#include "image/gst/gst_shape.h"

#include "image/gst/gst_encode.h"
#include "image/shape_convert.h"
#include "image/shape_hooks.h"

#include <cstdio>
#include <cstring>

namespace gst_shape_detail {

// The library's allocator: named blocks through the shape memory hooks; the reference count is
// kept but nothing reads it.
class ShapeGstAllocator final : public GstAllocator {
  public:
    void* allocate(size_t size, const uint32_t*) override {
        return SHAPE_allocNamed("SHAPEGstAllocator", size, 0x100);
    }
    int release(void* block, int) override {
        SHAPE_release(block);
        return 1;
    }
    int addReference() override { return references_++; }
    int dropReference() override { return references_--; }

  private:
    int references_ = 0;
};

// Null until GST_installAllocator has run, so GST_allocator returns null before that.
GstAllocator* gInstalled = nullptr;

ShapeGstAllocator& libraryAllocator() {
    static ShapeGstAllocator instance;
    return instance;
}

int paletteStorageBits(int paletteType) {
    return SHAPE_storageBits(SHAPE_bitsOfType(paletteType));
}

// The first record of the source's chain that is neither a palette nor an image.
const ShapeRecord* firstAttachment(const ShapeRecord* source) {
    for (const ShapeRecord* r = source ? SHAPE_nextRecord(source) : nullptr; r;
         r = SHAPE_nextRecord(r))
        if (!SHAPE_isPaletteType(SHAPE_type(r)) && !SHAPE_isImageRecordType(SHAPE_type(r)))
            return r;
    return nullptr;
}

size_t dataBytesOf(int kind, int width, int height) {
    return SHAPE_levelBytes(kind, width, height);
}

// The presets 4, 2, 2 stay in force for a kind that GST_getBlockLayout does not know. Only whole
// blocks are counted, and deltaAt is the offset of the delta plane from the start of the data.
struct GstLayout {
    int bw = 4, bh = 2, k = 2;
    int blocksX = 0, blocksY = 0;
    size_t deltaAt = 0;
};

GstLayout layoutOf(int kind, int width, int height) {
    GstLayout l;
    GST_getBlockLayout(kind, &l.bw, &l.bh, &l.k);
    l.blocksX = width / l.bw;
    l.blocksY = height / l.bh;
    // Kind 14 at 10 x 3 has 2 x 1 whole blocks, so the deltas start at byte 16; with no whole
    // block they start at byte 0.
    l.deltaAt = SHAPE_align16(size_t(l.blocksX) * size_t(l.blocksY));
    return l;
}

} // namespace gst_shape_detail

using namespace gst_shape_detail;

void GST_installAllocator() {
    if (!gInstalled) gInstalled = &libraryAllocator();
}

GstAllocator* GST_allocator() {
    return gInstalled;
}

void GST_getBlockLayout(int kind, int* blockWidth, int* blockHeight, int* bits) {
    SHAPE_gstLayout(kind, blockWidth, blockHeight, bits);
}

bool SHAPE_isImageRecordType(int type) {
    if (SHAPE_bitsOfType(type) == 0 || SHAPE_isPaletteType(type)) return false;
    return type != SHAPE_METALBIN && type != SHAPE_NOTHING && type != SHAPE_TEXT &&
           type != SHAPE_NAME && type != SHAPE_REGIONS;
}

size_t GST_calcRecordSize(const ShapeRecord* source, int kind, int paletteType) {
    const size_t data = dataBytesOf(kind, SHAPE_width(source), SHAPE_height(source));
    // A 64 x 64 shape of kind 14 has 512 base bytes and 1024 delta bytes; with its header that is
    // 1552, and a 32-bit palette adds 16 + 1024 for 2592.
    size_t total =
        SHAPE_align16(16 + data) + 16 + 256 * size_t(paletteStorageBits(paletteType)) / 8;
    // Whatever is copied behind the palette is counted whole, palettes and images within it too.
    if (const ShapeRecord* attachments = firstAttachment(source))
        total = SHAPE_align16(total) + SHAPE_chainSize(attachments);
    return total;
}

ShapeRecord* GST_create(int kind, const ShapeRecord* source, int paletteType, int memtype) {
    if (!source) return nullptr;
    const int width = SHAPE_width(source), height = SHAPE_height(source);
    const size_t size = GST_calcRecordSize(source, kind, paletteType);
    char name[32];
    std::snprintf(name, sizeof name, "GST%dx%dx%d", width, height, kind);
    uint8_t* block = static_cast<uint8_t*>(SHAPE_allocAligned(name, size, 0, 16, memtype));
    if (!block) return nullptr;
    // Zeroing comes before any header is written. It leaves flags and links at 0, so the new shape
    // is in row order without levels, and a chain without attachments ends at the palette.
    std::memset(block, 0, size);
    ShapeRecord* shape = reinterpret_cast<ShapeRecord*>(block);
    SHAPE_setType(shape, kind);
    SHAPE_setSize(shape, width, height);
    const size_t paletteAt = SHAPE_align16(16 + dataBytesOf(kind, width, height));
    SHAPE_setNext(shape, uint32_t(paletteAt));
    ShapeRecord* palette = reinterpret_cast<ShapeRecord*>(block + paletteAt);
    SHAPE_setType(palette, paletteType);
    SHAPE_setSize(palette, 256, 1);
    if (const ShapeRecord* attachments = firstAttachment(source)) {
        const size_t entries = 256 * size_t(paletteStorageBits(paletteType)) / 8;
        // This offset counts from the palette record, as links are relative to the record that
        // holds them. It has to land where GST_calcRecordSize starts the attachments.
        const size_t at = SHAPE_align16(16 + entries);
        SHAPE_copyChain(block + paletteAt + at, attachments);
        SHAPE_setNext(palette, uint32_t(at));
    }
    return shape;
}

ShapeRecord* GST_encodeShape(const ShapeRecord* source, int kind, int memtype) {
    if (!source) return nullptr;
    ShapeRecord* converted = nullptr;
    const ShapeRecord* work = source;
    if (SHAPE_type(source) != SHAPE_8888 || (SHAPE_flags(source) & SHAPE_FLAG_SWIZZLED)) {
        converted = SHAPE_converttype(source, SHAPE_8888, 1, 0, 0);
        if (!converted) return nullptr;
        work = converted;
    }
    // Size and attachments come from the source, while the pixels come from the converted copy.
    ShapeRecord* gst = GST_create(kind, source, SHAPE_PAL_8888, memtype);
    if (!gst) {
        SHAPE_free(converted);
        SHAPE_setError(SHAPE_ERROR_OUT_OF_MEMORY, "GST_encodeShape - OUT OF MEMORY");
        return nullptr;
    }
    GST_installAllocator();
    const GstImage image = {SHAPE_pixels(work), SHAPE_getPitch(work), SHAPE_width(work),
                            SHAPE_height(work), 32};
    int paletteSize = 256;
    const bool done =
        GST_encode(image, kind, SHAPE_pixels(SHAPE_findPalette(gst)), &paletteSize,
                   SHAPE_pixels(gst), dataBytesOf(kind, image.width, image.height), false);
    // The image points into the converted copy, so the copy can be freed only after the encoder
    // has returned.
    SHAPE_free(converted);
    if (!done) {
        SHAPE_free(gst);
        SHAPE_setError(SHAPE_ERROR_OUT_OF_MEMORY, "GST_encodeShape - OUT OF MEMORY");
        return nullptr;
    }
    return gst;
}

// With blocks of 4 x 2 in a 16-pixel-wide image, the first row's blocks at x = 0, 4, 8 and 12 go
// to bytes 0, 4, 2 and 6.
size_t GST_swizzledBaseAddress(int x, int y, int width, int blockWidth, int blockHeight) {
    const size_t X = size_t(x), Y = size_t(y);
    const size_t W = size_t(width / blockWidth);
    // D is y with bit 1 taken out; E is x with bit 3 taken out and bit 2 flipped when bits 1 and 2
    // of y differ. The two removed bits become the lowest two bits of the address.
    const size_t D = ((Y >> 1) & ~size_t(1)) | (Y & 1);
    const size_t E = ((X ^ ((Y ^ (Y << 1)) & ~size_t(3))) & 7) | ((X >> 1) & ~size_t(7));
    return ((Y >> 1) & 1) | ((X >> 2) & 2) |
           ((W * (D / size_t(blockHeight)) / 2 + E / size_t(blockWidth)) << 2);
}

// For 2-bit deltas, pixels 1, 8 and 16 of the first row start at bits 32, 4 and 16.
size_t GST_swizzledDeltaBit(int x, int y, int width, int bits) {
    const size_t X = size_t(x), Y = size_t(y), w = size_t(width);
    const size_t d = ((Y >> 1) & ~size_t(1)) | (Y & 1);
    const size_t e = Y >> 2;
    const size_t F = ((((X ^ ((Y ^ (Y << 1)) & ~size_t(3))) & 7) | ((X >> 1) & ~size_t(7))) ^
                      (((d << 1) ^ d) & ~size_t(3))) &
                     7;
    // The row factor is y >> 2 with its lowest bit replaced by the lowest bit of y; the bit that
    // is lost, bit 2 of y, returns as bit 2 of the address.
    const size_t G = w * (((e ^ d) & 1) ^ e) / 4 + F + (X >> 5) * 8;
    const size_t address =
        ((X >> 2) & 2) | (((((X >> 4) & 1) * 2) | (G << 2) | (e & 1)) << 2) | ((Y >> 1) & 1);
    // The address counts pixels, so 2-bit deltas double it; the result is then even and no delta
    // crosses a byte.
    return bits == 2 ? address * 2 : address;
}

void GST_decode(uint8_t* indices, const uint8_t* data, size_t dataBytes, int kind, int width,
                int height, bool swizzled) {
    const GstLayout l = layoutOf(kind, width, height);
    const size_t deltaBytes = dataBytes > l.deltaAt ? dataBytes - l.deltaAt : 0;
    const uint8_t* delta = data + l.deltaAt;
    const unsigned mask = (1u << l.k) - 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t base = 0;
            if (l.blocksX > 0 && l.blocksY > 0) {
                // At 10 pixels wide with 4-wide blocks, x = 9 would be block 2; it is held at
                // block 1, the last whole one.
                const int bx = x / l.bw < l.blocksX ? x / l.bw : l.blocksX - 1;
                const int by = y / l.bh < l.blocksY ? y / l.bh : l.blocksY - 1;
                const size_t at =
                    swizzled ? GST_swizzledBaseAddress(bx * l.bw, by * l.bh, width, l.bw, l.bh)
                             : size_t(by) * size_t(l.blocksX) + size_t(bx);
                if (at < dataBytes) base = data[at];
            }
            // Rows are not padded: at 10 pixels of 2 bits each, the second row starts at bit 20,
            // inside byte 2.
            const size_t bit = swizzled ? GST_swizzledDeltaBit(x, y, width, l.k)
                                        : (size_t(y) * size_t(width) + size_t(x)) * size_t(l.k);
            unsigned value = 0;
            if (bit / 8 < deltaBytes) value = (delta[bit / 8] >> (bit & 7)) & mask;
            indices[size_t(y) * size_t(width) + size_t(x)] = uint8_t(base + value);
        }
}

ShapeRecord* GST_decodeShape(const ShapeRecord* shape) {
    if (!shape) return nullptr;
    const ShapeRecord* palette = SHAPE_findPalette(shape);
    if (!palette) {
        SHAPE_setError(SHAPE_ERROR_DAMAGED, "GST_decodeShape - GST SHAPE WITHOUT A PALETTE");
        return nullptr;
    }
    const int width = SHAPE_width(shape), height = SHAPE_height(shape);
    // SHAPE_calcRecordSize gives 0 when there are no pixels, which makes c 0; no block is then
    // allocated and the failure below is reported.
    const size_t c = SHAPE_align16(SHAPE_calcRecordSize(SHAPE_8888, width, height, 0, false));
    // The whole chain is carried over, the palette included, so the decoded shape still has a
    // palette record.
    const ShapeRecord* chain = SHAPE_nextRecord(shape);
    const size_t b = SHAPE_chainSize(chain);
    uint8_t* block =
        c > 16 ? static_cast<uint8_t*>(SHAPE_allocNamed("gstdecode", c + b, 0)) : nullptr;
    uint8_t* indices = block ? static_cast<uint8_t*>(SHAPE_allocNamed(
                                   "temp-gstdecode", size_t(width) * size_t(height), 0x100))
                             : nullptr;
    if (!indices) {
        SHAPE_release(block);
        SHAPE_setError(SHAPE_ERROR_OUT_OF_MEMORY, "GST_decodeShape - OUT OF MEMORY");
        return nullptr;
    }
    ShapeRecord* out = reinterpret_cast<ShapeRecord*>(block);
    // Only the header is cleared, since the loop below writes every pixel; stale flags or a stale
    // link would otherwise stay in it.
    std::memset(block, 0, 16);
    SHAPE_setType(out, SHAPE_8888);
    SHAPE_setSize(out, width, height);
    const int kind = SHAPE_type(shape);
    GST_decode(indices, SHAPE_pixels(shape), SHAPE_levelBytes(kind, width, height), kind, width,
               height, (SHAPE_flags(shape) & SHAPE_FLAG_SWIZZLED) != 0);
    // Entries are copied as they are: they hold the 8888 byte order already.
    uint32_t table[256];
    const uint32_t* entries = SHAPE_expandPalette(shape, table);
    uint8_t* pixels = block + 16;
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i)
        SHAPE_wr32(pixels + 4 * i, entries[indices[i]]);
    SHAPE_release(indices);
    if (chain) {
        SHAPE_copyChain(block + c, chain);
        SHAPE_setNext(out, uint32_t(c));
    }
    return out;
}
