// GST compressed shapes (kinds 8-15): a palette of runs of 2 or 4 colours, one base byte per
// pixel block naming the first colour of its run, and 1 or 2 bits per pixel choosing a colour
// within the run. A GST shape is a shape record of the kind followed by a 256-entry 32-bit
// palette record.
//
// Data (for a w x h image, blocks bw x bh, k bits per pixel): the base plane, one byte per
// whole block in block order; zero padding to a multiple of 16; the delta plane, k bits per
// pixel in row order from the lowest bits of each byte, rows back to back. The swizzled layout
// (flag 0x2000) places the same bytes and bits by the swizzle address functions. Pixels of a
// partial block at the right or bottom edge use the nearest whole block's base (base 0 when the
// image has no whole block); bits beyond the stored data read as 0.
#pragma once
#include "image/shape.h"

#include <cstddef>
#include <cstdint>

// Working memory of the codec: an allocator object (allocate, free, reference counting).
class GstAllocator {
  public:
    virtual void* allocate(size_t size, const uint32_t info[3]) = 0;
    virtual int release(void* block, int flags) = 0;
    virtual int addReference() = 0;
    virtual int dropReference() = 0;
    virtual ~GstAllocator() = default;
};

// Installs the library's allocator ("SHAPEGstAllocator", through the shape memory hooks) as the
// codec's on the first call; later calls do nothing.
void GST_installAllocator();
GstAllocator* GST_allocator();

// Block width, height and bits per pixel of a kind; kinds outside 8-15 leave the outputs as
// they are (callers preset 4, 2, 2).
void GST_getBlockLayout(int kind, int* blockWidth, int* blockHeight, int* bits);

// True for a record type with a pixel size that is neither a palette nor an attachment
// ('i', 'n', 'o', 'p', '|').
bool SHAPE_isImageRecordType(int type);

// Bytes of the GST shape made from source: header and data, the palette record, and the
// source's attachment chain from its first record that is neither palette nor image.
size_t GST_calcRecordSize(const ShapeRecord* source, int kind, int paletteType);
// A GST shape of the source's size with a cleared palette record and the source's attachments;
// the data is not filled. Null when memory runs out.
ShapeRecord* GST_create(int kind, const ShapeRecord* source, int paletteType, int memtype);

// Encodes a shape (converted to 8888 first unless it is plain 8888) into a new GST shape of the
// kind; null (with SHAPE_lastError) when it cannot be made.
ShapeRecord* GST_encodeShape(const ShapeRecord* source, int kind, int memtype);
// The 8888 form of a GST shape with its attachments; null for null, a shape without a palette,
// or no memory.
ShapeRecord* GST_decodeShape(const ShapeRecord* shape);

// Writes w x h palette indices (one byte per pixel, row by row) from GST data of dataBytes.
void GST_decode(uint8_t* indices, const uint8_t* data, size_t dataBytes, int kind, int width,
                int height, bool swizzled);

// Byte address of the base of the block whose top-left pixel is (x, y), and the bit address of
// a pixel's delta, in the swizzled layout.
size_t GST_swizzledBaseAddress(int x, int y, int width, int blockWidth, int blockHeight);
size_t GST_swizzledDeltaBit(int x, int y, int width, int bits);
