/*
 * Implements the shape record: a 16-byte header with its pixels, followed by palettes, texts and
 * other attachments that are reached through relative links. The sizing functions are the common
 * ground: creation allocates by SHAPE_calcSize and SHAPE_init writes the same layout, while
 * copying and checking go by SHAPE_recordSize. Pixel access turns a position into a bit offset, in
 * rows or in swizzled order, before it touches memory. Walking and copying follow the links as
 * they stand, so data from a file should pass SHAPE_checkFsh or SHAPE_checkChain first.
 */
#include "image/shape.h"

#include "image/shape_hooks.h"
#include "platform/packed_data.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace shape_detail {

// Bits per pixel of every code (low 7 bits); 0 = not a pixel type.
constexpr uint8_t kBits[128] = {
    0,  4,  8,  15, 24, 32, 16, 0,  8,  8,  8,  8,  8,  8,  8,  8,  // 0-15
    4,  8,  8,  16, 16, 15, 32, 0,  4,  8,  16, 0,  12, 0,  4,  0,  // 16-31
    15, 32, 24, 0,  24, 0,  0,  0,  0,  16, 32, 0,  32, 15, 32, 0,  // 32-47
    16, 16, 15, 32, 0,  0,  0,  0,  32, 15, 0,  0,  0,  0,  0,  0,  // 48-63
    4,  8,  15, 24, 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  // 64-79
    0,  0,  0,  0,  0,  0,  0,  0,  4,  8,  15, 16, 16, 24, 32, 0,  // 80-95
    4,  8,  8,  0,  8,  16, 24, 16, 16, 0,  32, 0,  12, 16, 0,  0,  // 96-111
    0,  0,  0,  0,  0,  0,  0,  0,  16, 4,  4,  8,  0,  32, 15, 24, // 112-127
};

// Both limits apply: 65536 x 65536 passes the side limit, but its 4294967296 pixels exceed the
// second one.
constexpr int kMaxSide = 65536;
constexpr int64_t kMaxPixels = 1000000000;

size_t levelRowBytes(int width, int bits) {
    // Rows end on whole bytes: 5 pixels of 4 bits are 20 bits and take 3 bytes.
    return (size_t(width) * size_t(SHAPE_storageBits(bits)) + 7) / 8;
}

// The Morton spread of one byte: bit i moves to bit 2i.
constexpr uint16_t spreadByte(int v) {
    uint16_t r = 0;
    // 5 is binary 101 and becomes 10001, which is 17; the empty odd places take the bits of the
    // other coordinate.
    for (int i = 0; i < 8; ++i)
        if (v & (1 << i)) r = uint16_t(r | 1 << (2 * i));
    return r;
}
struct SpreadTable {
    uint16_t v[256];
    constexpr SpreadTable() : v() {
        for (int i = 0; i < 256; ++i)
            v[i] = spreadByte(i);
    }
};
constexpr SpreadTable kSpread;

uint32_t spread16(uint32_t v) {
    // The low and high bytes of v are spread separately and joined; bits from 16 up are ignored.
    // 0x0100 gives 0x10000.
    return uint32_t(kSpread.v[v & 0xFF]) | uint32_t(kSpread.v[(v >> 8) & 0xFF]) << 16;
}

void fail(char* error, size_t errorSize, const char* format, int a = 0, long long b = 0) {
    // A null or zero-length buffer turns the message off, so callers can ask for the verdict
    // alone.
    if (error && errorSize) std::snprintf(error, errorSize, format, a, b);
}

// A record chain inside [base, base + size): every record header, its data and its successors.
bool checkChainAt(const uint8_t* base, size_t size, size_t at, int entry, char* error,
                  size_t errorSize) {
    int guard = 0;
    while (true) {
        // Testing at > size first keeps size - at from wrapping. Four bytes are the least that
        // hold the type and the link.
        if (at > size || size - at < 4) {
            fail(error, errorSize, "shape %d: record at %lld runs past the end of the data", entry,
                 (long long)at);
            return false;
        }
        const ShapeRecord* r = reinterpret_cast<const ShapeRecord*>(base + at);
        const int type = SHAPE_type(r);
        // The bytes of a record's own header: a name needs its terminator, the others a word of
        // size (text, region table) or a full 16-byte header.
        const size_t header = type == SHAPE_NAME                              ? 5
                              : type == SHAPE_NOTHING                         ? 4
                              : (type == SHAPE_TEXT || type == SHAPE_REGIONS) ? 8
                                                                              : 16;
        if (size - at < header) {
            fail(error, errorSize, "shape %d: record at %lld runs past the end of the data", entry,
                 (long long)at);
            return false;
        }
        size_t need = 0;
        if (type & SHAPE_TYPE_PACKED) {
            uint32_t packedLength = 0;
            // The stream's own unpacked length has to equal the pixel bytes that the header's
            // size, levels and flags call for; otherwise unpacking would give more or less than
            // the record describes.
            const uint32_t unpacked =
                PACKED_getStreamInfo(base + at + 16, &packedLength, size - at - 16);
            const size_t plain =
                SHAPE_calcRecordSize(type & 0x7F, SHAPE_width(r), SHAPE_height(r),
                                     SHAPE_mipCount(r), SHAPE_flags(r) & SHAPE_FLAG_SWIZZLED);
            if (packedLength == 0 || plain < 16 || unpacked != plain - 16) {
                fail(error, errorSize, "shape %d: packed pixel data at %lld is damaged", entry,
                     (long long)at);
                return false;
            }
            need = 16 + packedLength;
        } else if (type == SHAPE_TEXT || type == SHAPE_REGIONS || type == SHAPE_METALBIN ||
                   type == SHAPE_NAME) {
            if (type == SHAPE_NAME) {
                // The terminator has to be found inside the data before SHAPE_recordSize runs
                // strlen over the name.
                const void* end = std::memchr(base + at + 4, 0, size - at - 4);
                if (!end) {
                    fail(error, errorSize, "shape %d: name at %lld has no end", entry,
                         (long long)at);
                    return false;
                }
            }
            need = SHAPE_recordSize(r);
        } else if (SHAPE_bitsOfType(type) && (SHAPE_flags(r) & SHAPE_FLAG_ELSEWHERE)) {
            // The pixels lie at the offset held behind the header, past the offset word itself.
            const size_t pixels = SHAPE_recordSize(r);
            // An offset word that does not fit reads as 0, which the test below refuses, as it
            // does any offset under 20 that would point into the header or the word.
            const uint32_t offset = size - at >= 20 ? SHAPE_rd32(r->header + 16) : 0;
            if (pixels < 16 || offset < 20 || offset > size - at ||
                pixels - 16 > size - at - offset) {
                fail(error, errorSize, "shape %d: pixels of the record at %lld lie outside the data",
                     entry, (long long)at);
                return false;
            }
            // With its pixels elsewhere, the record itself takes the header and the four-byte
            // offset, so its attachments may start at 20.
            need = 20;
        } else if (SHAPE_bitsOfType(type) || type == SHAPE_NOTHING) {
            need = SHAPE_recordSize(r);
            if (need == 0 && type != SHAPE_NOTHING) {
                fail(error, errorSize, "shape %d: record at %lld has an impossible size", entry,
                     (long long)at);
                return false;
            }
        } else {
            fail(error, errorSize, "shape %d: unknown record type %d", entry, (long long)type);
            return false;
        }
        if (need > size - at) {
            fail(error, errorSize, "shape %d: record at %lld is larger than the data", entry,
                 (long long)at);
            return false;
        }
        const uint32_t next = SHAPE_next(r);
        if (next == 0) return true;
        // Links go forward from the start of the record: a record of 80 bytes with a link of 48 is
        // refused, since the next header would lie in its pixels.
        if (next < need && type != SHAPE_NOTHING) {
            fail(error, errorSize, "shape %d: attachment at %lld overlaps its record", entry,
                 (long long)(at + next));
            return false;
        }
        // The 4097th link fails the check, which puts a limit on the work even when every link is
        // valid.
        if (++guard > 4096) {
            fail(error, errorSize, "shape %d: attachment chain does not end", entry);
            return false;
        }
        at += next;
    }
}

} // namespace shape_detail

using namespace shape_detail;

// ---- Pixel types -----------------------------------------------------------------------------

int SHAPE_bitsOfType(int code) {
    // The mask drops the packed bit, so a packed type has the bits of its unpacked form, and it
    // keeps the index inside the table.
    return kBits[code & 0x7F];
}

int SHAPE_getBitsPerPixel(const ShapeRecord* shape) {
    return shape ? SHAPE_bitsOfType(SHAPE_type(shape)) : 0;
}

int SHAPE_storageBits(int bits) {
    // Sizes and offsets are computed from these stored bits; 15-bit pixels fill two bytes with one
    // bit over.
    return bits == 15 ? 16 : bits;
}

int SHAPE_typeFromBits(int bits) {
    // Accepts plain bit counts as well as channel widths written as digits, so 16 and 565 mean the
    // same type; 0 means unknown, which the size functions turn into a size of 0.
    switch (bits) {
    case 4:
        return SHAPE_INDEX4;
    case 8:
        return SHAPE_INDEX8;
    case 15:
    case 555:
    case 1555:
        return SHAPE_1555;
    case 16:
    case 565:
        return SHAPE_565;
    case 24:
    case 888:
        return SHAPE_888;
    case 32:
    case 8888:
        return SHAPE_8888;
    case 484:
        return SHAPE_YUV422;
    case 4444:
        return SHAPE_4444;
    case 6666:
        return SHAPE_6666;
    case 2101010:
        return SHAPE_2101010;
    default:
        return 0;
    }
}

int SHAPE_paletteTypeFromBits(int paletteBits) {
    switch (paletteBits) {
    case 15:
        return SHAPE_PAL_1555;
    case 16:
        return SHAPE_PAL_565;
    case 18:
        return SHAPE_PAL_RGB6;
    case 24:
        return SHAPE_PAL_888;
    case 32:
        return SHAPE_PAL_8888;
    default:
        return 0;
    }
}

int SHAPE_paletteEntries(int pixelBits) {
    return pixelBits == 4 ? 16 : pixelBits == 8 ? 256 : 0;
}

bool SHAPE_isPaletteType(int code) {
    switch (code) {
    case 32:
    case 33:
    case 34:
    case 36:
    case 41:
    case 42:
    case 44:
    case 45:
    case 46:
    case 48:
    case 49:
    case 50:
    case 51:
    case 56:
        return true;
    default:
        return false;
    }
}

bool SHAPE_isGstType(int code) {
    return code >= 8 && code <= 15;
}

bool SHAPE_isDxtType(int code) {
    return code == SHAPE_DXT1 || code == SHAPE_DXT3 || code == SHAPE_DXT5;
}

bool SHAPE_isKnownRecord(const ShapeRecord* record) {
    const int t = SHAPE_type(record);
    return SHAPE_bitsOfType(t) || t == SHAPE_METALBIN || t == SHAPE_NOTHING || t == SHAPE_TEXT ||
           t == SHAPE_NAME || t == SHAPE_REGIONS;
}

bool SHAPE_gstLayout(int code, int* blockWidth, int* blockHeight, int* bits) {
    // Code 14 gives blocks of 4 x 2, as 1 << (14 & 3) is 4, with 2 bits; for a code that is no GST
    // type the outputs keep what the caller put there.
    if (!SHAPE_isGstType(code)) return false;
    *blockWidth = 1 << (code & 3);
    *blockHeight = 2;
    *bits = code < 12 ? 1 : 2;
    return true;
}

int SHAPE_gstKind(int code) {
    return code;
}

// ---- Sizes -----------------------------------------------------------------------------------

int SHAPE_levelDim(int size, int level) {
    // Shifting an int by 32 or more is undefined, so high levels are cut off first. A side never
    // falls below 1: 5 goes to 2, 1, 1.
    const int d = level >= 31 ? 0 : size >> level;
    return d < 1 ? 1 : d;
}

size_t SHAPE_levelBytes(int type, int width, int height) {
    type &= 0x7F;
    const int bits = SHAPE_bitsOfType(type);
    if (SHAPE_isDxtType(type)) {
        // A partial block counts as a whole one: 5 x 5 pixels are 2 x 2 blocks, or 32 bytes at 8
        // per block.
        const size_t blocks = size_t((width + 3) >> 2) * size_t((height + 3) >> 2);
        return blocks * (type == SHAPE_DXT1 ? 8 : 16);
    }
    int bw = 0, bh = 0, gbits = 0;
    if (SHAPE_gstLayout(type, &bw, &bh, &gbits)) {
        // Kind 14 at 8 x 2 has 16 pixels: 4 bytes of deltas and 2 base bytes rounded up to 16 make
        // 20.
        const size_t pixels = size_t(width) * size_t(height);
        return pixels * size_t(gbits) / 8 + SHAPE_align16(pixels / size_t(bw * bh));
    }
    return size_t(height) * levelRowBytes(width, bits);
}

size_t SHAPE_calcPixelBytes(int width, int height, int bits, int mips) {
    if (width < 1 || width > kMaxSide || height < 1 || height > kMaxSide) return 0;
    // The product is taken in 64 bits, as two sides of 65536 would overflow an int. A return of 0
    // marks an impossible request all the way up to SHAPE_create.
    if (int64_t(width) * height > kMaxPixels || mips < 0) return 0;
    if (bits == 0) bits = 32;
    const int type = SHAPE_typeFromBits(bits);
    if (!type) return 0;
    bits = SHAPE_bitsOfType(type);
    size_t total = 0;
    // 4 x 4 pixels of 32 bits with 2 extra levels take 64 + 16 + 4 = 84 bytes; levels asked for
    // beyond 1 x 1 add nothing.
    for (int level = 0; level <= mips; ++level) {
        const int w = SHAPE_levelDim(width, level), h = SHAPE_levelDim(height, level);
        total += size_t(h) * levelRowBytes(w, bits);
        if (w == 1 && h == 1) break;
    }
    return total;
}

// Has to agree step by step with SHAPE_init, which writes into a block of this size without
// checking it.
size_t SHAPE_calcSize(int width, int height, int bits, int paletteBits, int mips, int textLength,
                      int metalBinLength) {
    const size_t p = SHAPE_calcPixelBytes(width, height, bits, mips);
    if (p == 0) return 0;
    const int pixelBits = SHAPE_bitsOfType(SHAPE_typeFromBits(bits == 0 ? 32 : bits));
    size_t total = p + 16;
    const int paletteType = SHAPE_paletteTypeFromBits(paletteBits);
    // Only pixels of 8 bits or fewer get a palette. 8 x 4 indices of 8 bits fill 48 bytes with the
    // header, and 256 entries of 32 bits add 16 + 1024 for 1088.
    if (pixelBits <= 8 && paletteType) {
        total = SHAPE_align16(p + 16) + 16 +
                size_t(SHAPE_paletteEntries(pixelBits)) *
                    size_t(SHAPE_storageBits(SHAPE_bitsOfType(paletteType))) / 8;
    }
    if (textLength > 0) total += size_t(textLength) + 8;
    if (metalBinLength > 0) total += size_t(metalBinLength) + 16;
    return total;
}

namespace shape_detail {
// Bytes a swizzled level's pixel addresses reach: the Morton square of the shorter side times
// the number of such squares along the longer one (width x height for sides that are powers
// of two).
size_t swizzledLevelBytes(int width, int height, int bits) {
    if (width <= 0 || height <= 0) return 0;
    const int lw = SHAPE_log2(width), lh = SHAPE_log2(height);
    const int m = lw < lh ? lw : lh;
    const uint64_t longest = uint64_t(lh > lw ? height : width);
    // 5 x 4 has a short side of 4, so two squares of 16 are needed for the width of 5: 32 units
    // against 20 pixels.
    const uint64_t units = (((longest - 1) >> m) + 1) << (2 * m);
    return size_t((units * uint64_t(SHAPE_storageBits(bits)) + 7) / 8);
}
} // namespace shape_detail

size_t SHAPE_calcRecordSize(int type, int width, int height, int mips, bool swizzled) {
    type &= 0x7F;
    const int bits = SHAPE_bitsOfType(type);
    size_t data = 0;
    if ((type == ' ' || type == '!') && swizzled) {
        // Widths whose low five bits are 16 to 23 go up to 24, and those at 8 to 15 gain 8: 20
        // becomes 24 and 10 becomes 18.
        int c = width;
        if ((c & 0x10) && (c & 0x1F) < 24)
            c = (c & ~0x1F) | 24;
        else if ((c & 0x1F) > 7 && !(c & 0x10))
            c += 8;
        data = size_t(c) * size_t(SHAPE_storageBits(bits)) / 8;
        // The pixels are addressed by width x height like every swizzled record: the record is
        // at least as large as those addresses reach, so a record sized by one row is refused
        // by the shape-file check instead of being read past its end.
        size_t addressed = 0;
        for (int level = 0; level <= mips; ++level)
            addressed += std::max(
                SHAPE_levelBytes(type, SHAPE_levelDim(width, level), SHAPE_levelDim(height, level)),
                shape_detail::swizzledLevelBytes(SHAPE_levelDim(width, level),
                                                 SHAPE_levelDim(height, level), bits));
        if (data && addressed > data) data = addressed;
    } else {
        // A swizzled record of sides that are not powers of two reaches past width x height.
        const bool morton = swizzled && !SHAPE_isDxtType(type) && !SHAPE_isGstType(type);
        for (int level = 0; level <= mips; ++level) {
            const int w = SHAPE_levelDim(width, level), h = SHAPE_levelDim(height, level);
            const size_t bytes = SHAPE_levelBytes(type, w, h);
            data += morton && bytes ? std::max(bytes, shape_detail::swizzledLevelBytes(w, h, bits))
                                    : bytes;
        }
    }
    return data ? data + 16 : 0;
}

size_t SHAPE_recordSize(const ShapeRecord* record) {
    const uint8_t* h = SHAPE_bytes(record);
    const int type = SHAPE_type(record);
    switch (type) {
    case SHAPE_METALBIN: {
        // A stored length of 0 stands for 64 bytes, but they count only when the flag says that
        // data follows.
        const int length = SHAPE_rd16(h + 4) ? SHAPE_rd16(h + 4) : 64;
        return (SHAPE_rd16(h + 6) & SHAPE_METALBIN_HASDATA) ? 16 + size_t(length) : 16;
    }
    case SHAPE_TEXT:
        return 8 + size_t(SHAPE_rd32(h + 4));
    case SHAPE_NAME:
        return 5 + std::strlen(reinterpret_cast<const char*>(h + 4));
    case SHAPE_REGIONS:
        return 8 + 8 * size_t(SHAPE_rd32(h + 4));
    case SHAPE_NOTHING:
        return 0;
    default:
        break;
    }
    if (type & SHAPE_TYPE_PACKED) {
        uint32_t packed = 0;
        // The packed length comes from the stream itself; when the stream gives 0, the record
        // counts as size 0.
        PACKED_getStreamInfo(h + 16, &packed);
        return packed ? 16 + size_t(packed) : 0;
    }
    return SHAPE_calcRecordSize(type, SHAPE_width(record), SHAPE_height(record),
                                SHAPE_mipCount(record),
                                (SHAPE_flags(record) & SHAPE_FLAG_SWIZZLED) != 0);
}

namespace {
// The bytes a copy of the record takes: its size, and never less than the word that links it to
// the next (a record of no size, such as an empty packed stream, still has its link written).
size_t copiedSize(const ShapeRecord* record) {
    const size_t size = SHAPE_recordSize(record);
    return size < 4 ? 4 : size;
}
} // namespace

size_t SHAPE_chainSize(const ShapeRecord* record) {
    if (!record) return 0;
    // Each record but the first starts on a multiple of 16 from the chain's start: 36 bytes
    // followed by 1040 make 48 + 1040 = 1088. SHAPE_copyChain places its records by the same rule.
    size_t size = copiedSize(record);
    for (const ShapeRecord* r = SHAPE_nextRecord(record); r; r = SHAPE_nextRecord(r))
        size = SHAPE_align16(size) + copiedSize(r);
    return size;
}

// ---- Creation and release --------------------------------------------------------------------

void SHAPE_blockName(char* out16, int width, int height, int bits) {
    // The widest sizes make "SHP65536x65536x32" (17 characters): the name is cut to fit.
    char full[48] = {};
    std::snprintf(full, sizeof full, "SHP%dx%dx%d", width, height, bits);
    std::memcpy(out16, full, 15);
    out16[15] = 0;
}

ShapeRecord* SHAPE_create(int width, int height, int bits, int paletteBits, int mips, int memtype,
                          int textLength, int metalBinLength) {
    const size_t size =
        SHAPE_calcSize(width, height, bits, paletteBits, mips, textLength, metalBinLength);
    if (size == 0) return nullptr;
    char name[16];
    SHAPE_blockName(name, width, height, bits);
    void* block = SHAPE_allocAligned(name, size, 0, 16, memtype);
    if (!block) return nullptr;
    // Cleared whole, so that row padding and unwritten pixels never carry stale memory.
    std::memset(block, 0, size);
    SHAPE_init(block, width, height, bits, paletteBits, mips, textLength, metalBinLength);
    return static_cast<ShapeRecord*>(block);
}

ShapeRecord* SHAPE_createSingle(int width, int height, int bits, int paletteBits, int memtype) {
    // Passes no text and a metal bin record with 64 bytes of data, so the shape has at least one
    // attachment.
    return SHAPE_create(width, height, bits, paletteBits, 0, memtype, 0, 64);
}

// The memory must hold SHAPE_calcSize bytes for the same arguments. The pixels are left as they
// are; SHAPE_create clears them beforehand.
void SHAPE_init(void* memory, int width, int height, int bits, int paletteBits, int mips,
                int textLength, int metalBinLength) {
    if (bits == 0) bits = 32;
    uint8_t* base = static_cast<uint8_t*>(memory);
    ShapeRecord* shape = static_cast<ShapeRecord*>(memory);
    std::memset(base, 0, 16);
    const int type = SHAPE_typeFromBits(bits);
    SHAPE_setType(shape, type);
    SHAPE_setSize(shape, width, height);
    // The level count sits in the top four bits of the flags, so only 0 to 15 can be recorded.
    SHAPE_setFlags(shape, uint32_t(mips & 15) << 28);
    const size_t p = SHAPE_calcPixelBytes(width, height, bits, mips);
    size_t end = 16 + p;
    size_t previous = 0;
    // Links the record at this offset to the one before it. Links are distances, not offsets from
    // the start: with the palette at 48 and a text at 1088, the palette's link is 1040.
    auto chain = [&](size_t at) {
        SHAPE_setNext(reinterpret_cast<ShapeRecord*>(base + previous), uint32_t(at - previous));
        previous = at;
    };
    const int pixelBits = SHAPE_bitsOfType(type);
    const int paletteType = SHAPE_paletteTypeFromBits(paletteBits);
    if (pixelBits <= 8 && paletteType) {
        const size_t at = SHAPE_align16(16 + p);
        ShapeRecord* palette = reinterpret_cast<ShapeRecord*>(base + at);
        std::memset(palette, 0, 16);
        const int entries = SHAPE_paletteEntries(pixelBits);
        SHAPE_setType(palette, paletteType);
        SHAPE_setSize(palette, entries, 1);
        const int entryBytes = SHAPE_storageBits(SHAPE_bitsOfType(paletteType)) / 8;
        uint8_t* data = base + at + 16;
        if (entryBytes == 4) {
            // A 32-bit palette starts as an opaque grey ramp, entry 5 being 5, 5, 5, 255, so
            // indices show as brightness before colours are set.
            for (int i = 0; i < entries; ++i) {
                data[4 * i] = data[4 * i + 1] = data[4 * i + 2] = uint8_t(i);
                data[4 * i + 3] = 255;
            }
        } else {
            std::memset(data, 0xFF, size_t(entries) * size_t(entryBytes));
        }
        chain(at);
        end = at + 16 + size_t(entries) * size_t(entryBytes);
    }
    if (textLength > 0) {
        std::memset(base + end, 0, 8 + size_t(textLength));
        // A single type byte is enough, because the memset has just cleared the link bytes beside
        // it.
        base[end] = SHAPE_TEXT;
        SHAPE_wr32(base + end + 4, uint32_t(textLength));
        chain(end);
        end += 8 + size_t(textLength);
    }
    if (metalBinLength > 0) {
        std::memset(base + end, 0, 16 + size_t(metalBinLength));
        base[end] = SHAPE_METALBIN;
        SHAPE_wr16(base + end + 4, uint32_t(metalBinLength));
        SHAPE_wr16(base + end + 6, SHAPE_METALBIN_HASDATA);
        chain(end);
    }
}

void SHAPE_free(ShapeRecord* shape) {
    if (!shape) return;
    // The type byte is cleared while the block is still owned; after the release nothing may touch
    // it. Null is accepted, which the cleanup paths in the GST and mip code depend on.
    shape->header[0] = 0;
    SHAPE_release(shape);
}

// ---- Pixels ----------------------------------------------------------------------------------

uint8_t* SHAPE_pixels(ShapeRecord* shape) {
    // The word behind the header gives the distance from the record's start to pixels that are
    // stored elsewhere.
    if (SHAPE_flags(shape) & SHAPE_FLAG_ELSEWHERE)
        return SHAPE_bytes(shape) + SHAPE_rd32(SHAPE_bytes(shape) + 16);
    return SHAPE_bytes(shape) + 16;
}

const uint8_t* SHAPE_pixels(const ShapeRecord* shape) {
    return SHAPE_pixels(const_cast<ShapeRecord*>(shape));
}

int SHAPE_getPitch(const ShapeRecord* shape) {
    const int width = SHAPE_width(shape);
    if (SHAPE_type(shape) == SHAPE_INDEX8) return width;
    return int(levelRowBytes(width, SHAPE_getBitsPerPixel(shape)));
}

int SHAPE_log2(int x) {
    if (x < 1) return 0;
    // Reads the exponent of the float, which is the logarithm rounded down: 10 is 1.25 x 2^3 and
    // gives 3. Sides up to 65536 are exact in a float, so rounding cannot lift them to the next
    // power.
    const float f = float(x);
    uint32_t bits = 0;
    std::memcpy(&bits, &f, 4);
    return int((bits >> 23) & 0xFF) - 127;
}

size_t SHAPE_swizzleOffset(int x, int y, int width, int height, int bits) {
    const int lw = SHAPE_log2(width), lh = SHAPE_log2(height);
    const int m = lw < lh ? lw : lh;
    // The low bits of x and y are interleaved within a square of the short side; the rest of the
    // long coordinate counts whole squares. In a 16 x 4 image (9, 1) has Morton bits 3 in square
    // 2, so it is unit 35.
    const uint32_t longCoord = uint32_t(lh > lw ? y : x);
    const uint64_t mask = (uint64_t(1) << (2 * m)) - 1;
    const uint64_t morton = uint64_t(spread16(uint32_t(x))) | uint64_t(spread16(uint32_t(y))) << 1;
    const uint64_t index = (morton & mask) + (uint64_t(longCoord >> m) << (2 * m));
    switch (SHAPE_storageBits(bits)) {
    case 4:
        return size_t(index << 2);
    case 8:
        return size_t(index << 3);
    case 16:
        return size_t(index << 4);
    case 32:
        return size_t(index << 5);
    default:
        return size_t(index);
    }
}

namespace shape_detail {
// Level-0 extent and bits per unit: pixels, or 4x4 blocks for DXT.
void extent(const ShapeRecord* shape, int* w, int* h, int* bits) {
    const int type = SHAPE_type(shape) & 0x7F;
    *w = SHAPE_width(shape);
    *h = SHAPE_height(shape);
    *bits = SHAPE_storageBits(SHAPE_bitsOfType(type));
    if (SHAPE_isDxtType(type)) {
        *w = (*w + 3) >> 2;
        *h = (*h + 3) >> 2;
        *bits = type == SHAPE_DXT1 ? 64 : 128;
    }
}
} // namespace shape_detail

size_t SHAPE_getPixelBitOffset(const ShapeRecord* shape, int x, int y, int level) {
    int w = 0, h = 0, bits = 0;
    extent(shape, &w, &h, &bits);
    if (SHAPE_isDxtType(SHAPE_type(shape) & 0x7F)) {
        // DXT positions are counted in 4 x 4 blocks, so all 16 pixels of a block share one offset.
        x /= 4;
        y /= 4;
    }
    size_t offset = 0;
    for (int i = 0; i < level; ++i) {
        offset += size_t(bits) * size_t(w) * size_t(h);
        if (w > 1) w >>= 1;
        if (h > 1) h >>= 1;
    }
    if (SHAPE_flags(shape) & SHAPE_FLAG_SWIZZLED)
        return offset + SHAPE_swizzleOffset(x, y, w, h, bits);
    // Rows are rounded up to whole bytes: 5 pixels of 4 bits occupy 24 bits, so pixel (1, 1) lies
    // at bit 28.
    return offset + size_t(y) * ((size_t(w) * size_t(bits) + 7) & ~size_t(7)) + size_t(x) * bits;
}

uint8_t* SHAPE_getPixelAddress(ShapeRecord* shape, int x, int y, int level) {
    // For 4-bit pixels this is the byte that holds two of them, and the caller has to pick the
    // half. The position is not checked here.
    return SHAPE_pixels(shape) + SHAPE_getPixelBitOffset(shape, x, y, level) / 8;
}

size_t SHAPE_levelOffset(const ShapeRecord* shape, int level) {
    size_t offset = 0;
    const int type = SHAPE_type(shape) & 0x7F;
    // Adds up the levels before this one, so asking for the last level plus one gives the end of
    // the pixel data, as pixelOffset does.
    for (int i = 0; i < level; ++i)
        offset += SHAPE_levelBytes(type, SHAPE_levelDim(SHAPE_width(shape), i),
                                   SHAPE_levelDim(SHAPE_height(shape), i));
    return offset;
}

namespace shape_detail {
// The bit offset of a pixel that lies inside its level and inside the level's data; false for
// anything else, so that no read or write leaves the record.
bool pixelOffset(const ShapeRecord* shape, int x, int y, int level, size_t* bitOffset) {
    if (level < 0 || level > SHAPE_mipCount(shape) || x < 0 || y < 0) return false;
    if (x >= SHAPE_levelDim(SHAPE_width(shape), level) ||
        y >= SHAPE_levelDim(SHAPE_height(shape), level))
        return false;
    const int type = SHAPE_type(shape);
    if (type & SHAPE_TYPE_PACKED) return false;
    const size_t bits = size_t(SHAPE_storageBits(SHAPE_bitsOfType(type)));
    if (bits == 0) return false;
    const size_t offset = SHAPE_getPixelBitOffset(shape, x, y, level);
    const size_t end = SHAPE_levelOffset(shape, level + 1) * 8;
    // The level's end is checked as well, since a swizzled offset can pass it when the sides are
    // not powers of two.
    if (offset + bits > end) return false;
    *bitOffset = offset;
    return true;
}
} // namespace shape_detail

uint32_t SHAPE_readPixelBits(const uint8_t* pixels, size_t bitOffset, int storageBits) {
    const uint8_t* p = pixels + bitOffset / 8;
    switch (storageBits) {
    case 4:
        // The first pixel of a pair is in the low half of the byte; a bit offset with 4 set
        // selects the high half.
        return (bitOffset & 4) ? p[0] >> 4 : p[0] & 15;
    case 8:
        return p[0];
    case 16:
        return SHAPE_rd16(p);
    case 24:
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    case 32:
        return SHAPE_rd32(p);
    default:
        return 0;
    }
}

void SHAPE_writePixelBits(uint8_t* pixels, size_t bitOffset, int storageBits, uint32_t value) {
    uint8_t* p = pixels + bitOffset / 8;
    switch (storageBits) {
    case 4:
        // Two pixels share the byte, so the neighbour's four bits are masked out and written back.
        if (bitOffset & 4)
            p[0] = uint8_t((p[0] & 0x0F) | (value & 15) << 4);
        else
            p[0] = uint8_t((p[0] & 0xF0) | (value & 15));
        break;
    case 8:
        p[0] = uint8_t(value);
        break;
    case 16:
        SHAPE_wr16(p, value);
        break;
    case 24:
        p[0] = uint8_t(value);
        p[1] = uint8_t(value >> 8);
        p[2] = uint8_t(value >> 16);
        break;
    case 32:
        SHAPE_wr32(p, value);
        break;
    default:
        break;
    }
}

uint32_t SHAPE_getPixel(const ShapeRecord* shape, int x, int y, int level) {
    size_t offset = 0;
    // A position outside the image reads as 0, the same as a pixel whose value is 0.
    if (!shape || !pixelOffset(shape, x, y, level, &offset)) return 0;
    return SHAPE_readPixelBits(SHAPE_pixels(shape), offset,
                               SHAPE_storageBits(SHAPE_getBitsPerPixel(shape)));
}

void SHAPE_setPixel(ShapeRecord* shape, int x, int y, int level, uint32_t value) {
    size_t offset = 0;
    if (!shape || !pixelOffset(shape, x, y, level, &offset)) return;
    SHAPE_writePixelBits(SHAPE_pixels(shape), offset,
                         SHAPE_storageBits(SHAPE_getBitsPerPixel(shape)), value);
}

// ---- Attachments -----------------------------------------------------------------------------

namespace shape_detail {
const ShapeRecord* findType(const ShapeRecord* chain, int type) {
    for (const ShapeRecord* r = chain; r; r = SHAPE_nextRecord(r))
        if (SHAPE_type(r) == type) return r;
    return nullptr;
}
} // namespace shape_detail

ShapeRecord* SHAPE_findPalette(ShapeRecord* chain) {
    for (ShapeRecord* r = chain; r; r = SHAPE_nextRecord(r))
        if (SHAPE_isPaletteType(SHAPE_type(r))) return r;
    return nullptr;
}

const ShapeRecord* SHAPE_findPalette(const ShapeRecord* chain) {
    return SHAPE_findPalette(const_cast<ShapeRecord*>(chain));
}

const char* SHAPE_findText(const ShapeRecord* chain) {
    const ShapeRecord* r = findType(chain, SHAPE_TEXT);
    // The pointer leads into the record, past its type and length words, and stays valid only as
    // long as the chain.
    return r ? reinterpret_cast<const char*>(SHAPE_bytes(r) + 8) : nullptr;
}

const char* SHAPE_findName(const ShapeRecord* chain) {
    const ShapeRecord* r = findType(chain, SHAPE_NAME);
    return r ? reinterpret_cast<const char*>(SHAPE_bytes(r) + 4) : nullptr;
}

const uint32_t* SHAPE_findRegionTable(const ShapeRecord* chain) {
    const ShapeRecord* r = findType(chain, SHAPE_REGIONS);
    // Entries of 8 bytes each start here; their number stands in the word just before.
    return r ? reinterpret_cast<const uint32_t*>(SHAPE_bytes(r) + 8) : nullptr;
}

uint8_t* SHAPE_findMetalBin(ShapeRecord* chain) {
    ShapeRecord* r = const_cast<ShapeRecord*>(findType(chain, SHAPE_METALBIN));
    // A record without the data flag is only its 16-byte header, so there is nothing to point at.
    if (!r || !(SHAPE_rd16(r->header + 6) & SHAPE_METALBIN_HASDATA)) return nullptr;
    return SHAPE_bytes(r) + 16;
}

size_t SHAPE_copyChain(void* destination, const ShapeRecord* record) {
    // The destination must have room for SHAPE_chainSize(record) bytes; the return value is the
    // number used, 0 for a null chain.
    uint8_t* out = static_cast<uint8_t*>(destination);
    size_t at = 0;
    size_t previous = 0;
    bool first = true;
    for (const ShapeRecord* r = record; r; r = SHAPE_nextRecord(r)) {
        if (!first) at = SHAPE_align16(at);
        const size_t size = SHAPE_recordSize(r);
        ShapeRecord* copy = reinterpret_cast<ShapeRecord*>(out + at);
        const bool image = size >= 16 && SHAPE_bitsOfType(SHAPE_type(r)) &&
                           !(SHAPE_type(r) & SHAPE_TYPE_PACKED);
        if (image && (SHAPE_flags(r) & SHAPE_FLAG_ELSEWHERE)) {
            // A copy keeps its pixels behind its own header.
            std::memcpy(out + at, r, 16);
            std::memcpy(out + at + 16, SHAPE_pixels(r), size - 16);
            SHAPE_setFlags(copy, SHAPE_flags(copy) & ~uint32_t(SHAPE_FLAG_ELSEWHERE));
        } else {
            // Even a record of size 0 is copied up to its link word, which the code below
            // rewrites.
            std::memcpy(out + at, r, size < 4 ? 4 : size);
        }
        // The source's link is dropped and the previous copy is linked once the new place is
        // known, since distances in the copy may differ from those in the source.
        SHAPE_setNext(copy, 0);
        if (!first)
            SHAPE_setNext(reinterpret_cast<ShapeRecord*>(out + previous), uint32_t(at - previous));
        if (SHAPE_type(r) == SHAPE_METALBIN && size > 20) {
            // A copy never shares the source's graphics-library record.
            const size_t length = size - 16;
            std::memset(out + at + 16, 0, length);
            char text[16];
            // With 64 bytes of data the text is QVGL64, followed by zeros.
            const int n = std::snprintf(text, sizeof text, "QVGL%d", int(length));
            std::memcpy(out + at + 16, text, size_t(n) < length ? size_t(n) : length);
        }
        previous = at;
        at += copiedSize(r);
        first = false;
    }
    return at;
}

ShapeRecord* SHAPE_duplicate(const ShapeRecord* shape) {
    if (!shape) return nullptr;
    const size_t size = SHAPE_chainSize(shape);
    void* block = SHAPE_allocAligned(SHAPE_findName(shape), size, 128, 16, 0x400);
    if (!block) return nullptr;
    SHAPE_copyChain(block, shape);
    return static_cast<ShapeRecord*>(block);
}

// ---- Shape files -----------------------------------------------------------------------------

int SHAPE_getFshCount(const void* file) {
    return int(SHAPE_rd32(static_cast<const uint8_t*>(file) + 8));
}

ShapeRecord* SHAPE_getFshEntry(void* file, int index) {
    uint8_t* base = static_cast<uint8_t*>(file);
    if (index < 0 || index >= SHAPE_getFshCount(file)) return nullptr;
    // Directory entries of 8 bytes follow the 16-byte header, a name and then an offset: for index
    // 2 the offset is at byte 36. It is used as it stands, so SHAPE_checkFsh has to come first.
    return reinterpret_cast<ShapeRecord*>(base + SHAPE_rd32(base + 16 + 8 * size_t(index) + 4));
}

uint32_t* SHAPE_getFshEntryName(const void* file, int index, uint32_t* out) {
    const uint8_t* base = static_cast<const uint8_t*>(file);
    *out = 0;
    // The four name bytes are copied in file order into one word; a bad index leaves 0.
    if (index >= 0 && index < SHAPE_getFshCount(file))
        std::memcpy(out, base + 16 + 8 * size_t(index), 4);
    return out;
}

bool SHAPE_checkChain(const ShapeRecord* record, size_t size, char* error, size_t errorSize) {
    return checkChainAt(SHAPE_bytes(record), size, 0, 0, error, errorSize);
}

bool SHAPE_checkFsh(const void* file, size_t size, char* error, size_t errorSize) {
    const uint8_t* base = static_cast<const uint8_t*>(file);
    if (!file || size < 16) {
        fail(error, errorSize, "shape file: %d bytes are too few for a header", int(size));
        return false;
    }
    if (std::memcmp(base, "SHPI", 4) != 0) {
        fail(error, errorSize, "shape file: no SHPI header");
        return false;
    }
    const uint32_t stated = SHAPE_rd32(base + 4);
    // The stated size may be smaller than the buffer; from here on it is the limit, so bytes after
    // it are never counted as part of the file.
    if (stated > size) {
        fail(error, errorSize, "shape file: truncated (%d bytes of %lld)", int(size),
             (long long)stated);
        return false;
    }
    // Held in 64 bits so that 16 + 8 * count cannot wrap: a count of 0x20000000 would give 16 in
    // 32 bits.
    const uint64_t count = SHAPE_rd32(base + 8);
    if (16 + 8 * count > stated) {
        fail(error, errorSize, "shape file: directory of %lld entries runs past the end", 0,
             (long long)count);
        return false;
    }
    for (uint64_t i = 0; i < count; ++i) {
        const uint32_t offset = SHAPE_rd32(base + 16 + 8 * i + 4);
        // The first record can start right behind the directory but not inside it: with 2 entries
        // the least offset is 32.
        if (offset < 16 + 8 * count || offset >= stated) {
            fail(error, errorSize, "shape file: entry %d points past the end (%lld)", int(i),
                 (long long)offset);
            return false;
        }
        if (!checkChainAt(base, stated, offset, int(i), error, errorSize)) return false;
    }
    return true;
}
