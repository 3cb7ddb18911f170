// Shape records: the one memory layout of every image (header, pixels of all mip levels, then a
// chain of attachment records), their pixel types, sizes, pixel addressing, attachments, chain
// copies and the ".fsh" shape-file directory.
//
// Header (16 bytes, little-endian): type (bit 0x80 = pixels packed), 24-bit offset to the next
// record (0 = last), u16 width, u16 height, i16 centre x and y, u32 position and flags
// (x position bits 0-11, 0x1000 pixels elsewhere, 0x2000 swizzled, y position bits 16-27,
// extra mip levels bits 28-31). A shape is one block; whoever makes or receives one frees it
// with SHAPE_free.
#pragma once
#include <cstddef>
#include <cstdint>

// The header bytes; the pixels and attachments follow in the same block. Everything past the
// header is reached from SHAPE_bytes (a pointer to the block), never by indexing past the
// 16-byte array.
struct ShapeRecord {
    uint8_t header[16];
};
inline uint8_t* SHAPE_bytes(ShapeRecord* s) {
    return reinterpret_cast<uint8_t*>(s);
}
inline const uint8_t* SHAPE_bytes(const ShapeRecord* s) {
    return reinterpret_cast<const uint8_t*>(s);
}

enum ShapePixelType : uint8_t {
    SHAPE_TYPE_PACKED = 0x80, // flag: the pixel data is a packed stream
    SHAPE_DXT1 = 96,
    SHAPE_DXT3 = 'a',
    SHAPE_DXT5 = 'b',
    SHAPE_ALPHA8 = 'd',
    SHAPE_AL88 = 'e',
    SHAPE_6666 = 'f',
    SHAPE_YUV422 = 'h',
    SHAPE_2101010 = 'j',
    SHAPE_4444 = 'm',
    SHAPE_565 = 'x',
    SHAPE_INDEX4 = 'y',
    SHAPE_INDEX4_HIGH = 'z',
    SHAPE_INDEX8 = '{',
    SHAPE_8888 = '}',
    SHAPE_1555 = '~',
    SHAPE_888 = 127,
    SHAPE_PAL_RGB6 = '"',
    SHAPE_PAL_888 = '$',
    SHAPE_PAL_565 = ')',
    SHAPE_PAL_8888 = '*',
    SHAPE_PAL_A565 = ',',
    SHAPE_PAL_1555 = '-',
    SHAPE_PAL_A555 = '.',
    SHAPE_METALBIN = 'i',
    SHAPE_NOTHING = 'n',
    SHAPE_TEXT = 'o',
    SHAPE_NAME = 'p',
    SHAPE_REGIONS = '|',
};

enum : uint32_t {
    SHAPE_FLAG_ELSEWHERE = 0x1000,
    SHAPE_FLAG_SWIZZLED = 0x2000,
    SHAPE_METALBIN_HASDATA = 0x10,
};

// ---- Header fields ---------------------------------------------------------------------------
inline uint16_t SHAPE_rd16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
inline uint32_t SHAPE_rd32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void SHAPE_wr16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void SHAPE_wr32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

inline int SHAPE_type(const ShapeRecord* s) {
    return s->header[0];
}
inline uint32_t SHAPE_next(const ShapeRecord* s) {
    return SHAPE_rd32(s->header) >> 8;
}
inline int SHAPE_width(const ShapeRecord* s) {
    return SHAPE_rd16(s->header + 4);
}
inline int SHAPE_height(const ShapeRecord* s) {
    return SHAPE_rd16(s->header + 6);
}
inline uint32_t SHAPE_flags(const ShapeRecord* s) {
    return SHAPE_rd32(s->header + 12);
}
inline int SHAPE_mipCount(const ShapeRecord* s) {
    return int(SHAPE_flags(s) >> 28);
}
inline void SHAPE_setType(ShapeRecord* s, int type) {
    s->header[0] = uint8_t(type);
}
inline void SHAPE_setNext(ShapeRecord* s, uint32_t next) {
    SHAPE_wr32(s->header, (next << 8) | s->header[0]);
}
inline void SHAPE_setSize(ShapeRecord* s, int width, int height) {
    SHAPE_wr16(s->header + 4, uint32_t(width));
    SHAPE_wr16(s->header + 6, uint32_t(height));
}
inline void SHAPE_setFlags(ShapeRecord* s, uint32_t flags) {
    SHAPE_wr32(s->header + 12, flags);
}
inline void SHAPE_setMipCount(ShapeRecord* s, int mips) {
    SHAPE_setFlags(s, (SHAPE_flags(s) & 0x0FFFFFFFu) | uint32_t(mips & 15) << 28);
}
inline const ShapeRecord* SHAPE_nextRecord(const ShapeRecord* s) {
    const uint32_t next = SHAPE_next(s);
    return next ? reinterpret_cast<const ShapeRecord*>(SHAPE_bytes(s) + next) : nullptr;
}
inline ShapeRecord* SHAPE_nextRecord(ShapeRecord* s) {
    const uint32_t next = SHAPE_next(s);
    return next ? reinterpret_cast<ShapeRecord*>(SHAPE_bytes(s) + next) : nullptr;
}
inline size_t SHAPE_align16(size_t n) {
    return (n + 15) & ~size_t(15);
}

// ---- Pixel types -----------------------------------------------------------------------------
// Bits per pixel of a code (low 7 bits); 0 for codes that are not pixel types.
int SHAPE_bitsOfType(int code);
// Bits of a shape's type; 15 for the 1555 types.
int SHAPE_getBitsPerPixel(const ShapeRecord* shape);
// Bits as stored: 15 counts 16.
int SHAPE_storageBits(int bits);
int SHAPE_typeFromBits(int bits);
int SHAPE_paletteTypeFromBits(int paletteBits);
// 16 for 4-bit pixels, 256 for 8-bit, else 0.
int SHAPE_paletteEntries(int pixelBits);
bool SHAPE_isPaletteType(int code);
bool SHAPE_isGstType(int code);
bool SHAPE_isDxtType(int code);
bool SHAPE_isKnownRecord(const ShapeRecord* record);
// Block width, height and bits per pixel of a GST kind (8-15); false for other codes.
bool SHAPE_gstLayout(int code, int* blockWidth, int* blockHeight, int* bits);
int SHAPE_gstKind(int code);

// ---- Sizes (0 for anything invalid) ----------------------------------------------------------
size_t SHAPE_calcPixelBytes(int width, int height, int bits, int mips);
size_t SHAPE_calcSize(int width, int height, int bits, int paletteBits, int mips, int textLength,
                      int metalBinLength);
size_t SHAPE_calcRecordSize(int type, int width, int height, int mips, bool swizzled);
size_t SHAPE_recordSize(const ShapeRecord* record);
size_t SHAPE_chainSize(const ShapeRecord* record);
// Bytes of one level's data (DXT levels rounded to 4x4 blocks, GST levels by the GST rule).
size_t SHAPE_levelBytes(int type, int width, int height);

// ---- Creation and release --------------------------------------------------------------------
ShapeRecord* SHAPE_create(int width, int height, int bits, int paletteBits, int mips, int memtype,
                          int textLength, int metalBinLength);
ShapeRecord* SHAPE_createSingle(int width, int height, int bits, int paletteBits, int memtype);
void SHAPE_init(void* memory, int width, int height, int bits, int paletteBits, int mips,
                int textLength, int metalBinLength);
void SHAPE_free(ShapeRecord* shape);
// The block name SHAPE_create gives a shape ("SHP<width>x<height>x<bits>", at most 15
// characters); writes into a buffer of at least 16 bytes.
void SHAPE_blockName(char* out16, int width, int height, int bits);

// ---- Pixels ----------------------------------------------------------------------------------
uint8_t* SHAPE_pixels(ShapeRecord* shape);
const uint8_t* SHAPE_pixels(const ShapeRecord* shape);
int SHAPE_getPitch(const ShapeRecord* shape);
size_t SHAPE_getPixelBitOffset(const ShapeRecord* shape, int x, int y, int level);
uint8_t* SHAPE_getPixelAddress(ShapeRecord* shape, int x, int y, int level);
uint32_t SHAPE_getPixel(const ShapeRecord* shape, int x, int y, int level);
// One pixel of storage bits (4, 8, 16, 24 or 32) at a bit offset from pixels (a 4-bit pixel is
// the high nibble when the offset has bit 2 set); 0 / nothing for other depths.
uint32_t SHAPE_readPixelBits(const uint8_t* pixels, size_t bitOffset, int storageBits);
void SHAPE_writePixelBits(uint8_t* pixels, size_t bitOffset, int storageBits, uint32_t value);
void SHAPE_setPixel(ShapeRecord* shape, int x, int y, int level, uint32_t value);
size_t SHAPE_swizzleOffset(int x, int y, int width, int height, int bits);
// Byte offset of a level's data from the start of the pixel data.
size_t SHAPE_levelOffset(const ShapeRecord* shape, int level);
// Dimensions of a level: max(1, size >> level).
int SHAPE_levelDim(int size, int level);
// floor(log2 x) from the exponent of x as a 32-bit float; 0 for x < 1.
int SHAPE_log2(int x);

// ---- Attachments -----------------------------------------------------------------------------
ShapeRecord* SHAPE_findPalette(ShapeRecord* chain);
const ShapeRecord* SHAPE_findPalette(const ShapeRecord* chain);
const char* SHAPE_findText(const ShapeRecord* chain);
const char* SHAPE_findName(const ShapeRecord* chain);
const uint32_t* SHAPE_findRegionTable(const ShapeRecord* chain);
uint8_t* SHAPE_findMetalBin(ShapeRecord* chain);

// Copies the record and its chain (each record after the first at the next 16-aligned offset)
// and returns the bytes written; metal bins come out fresh ("QVGL<length>").
size_t SHAPE_copyChain(void* destination, const ShapeRecord* record);
ShapeRecord* SHAPE_duplicate(const ShapeRecord* shape);

// ---- Shape files -----------------------------------------------------------------------------
// In-place access to a file already checked with SHAPE_checkFsh.
int SHAPE_getFshCount(const void* file);
ShapeRecord* SHAPE_getFshEntry(void* file, int index);
uint32_t* SHAPE_getFshEntryName(const void* file, int index, uint32_t* out);

// Checks a shape file of the given size before it is used in place: magic, stated size,
// directory, every entry's record and attachment chain inside the file, packed streams
// complete. False with a message (naming the fault) when anything is out of bounds.
bool SHAPE_checkFsh(const void* file, size_t size, char* error, size_t errorSize);
// The same for one record chain held in size bytes.
bool SHAPE_checkChain(const ShapeRecord* record, size_t size, char* error, size_t errorSize);
