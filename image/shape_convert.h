// Pixel type conversion: a routing map over the twelve convertible layouts makes each conversion
// a short chain of row conversions; packed, DXT, GST and swizzled sources are made plain first
// and DXT or GST targets are made from 8888 at the end. Also palette expansion, the swizzle
// copies and colour packing.
#pragma once
#include "image/shape.h"

#include <cstddef>
#include <cstdint>

// Converts count pixels of one row.
using ShapeRowConverter = void (*)(uint8_t* destination, const uint8_t* source, int count);

enum ShapeError : int {
    SHAPE_OK = 0,
    SHAPE_ERROR_NULL = -1,          // no shape given
    SHAPE_ERROR_NO_ROUTE = -2,      // no chain of conversions leads from the type to the target
    SHAPE_ERROR_NO_INVERSE = -3,    // palette indices asked for with no current inverse table
    SHAPE_ERROR_OUT_OF_MEMORY = -6, // a block could not be had
    SHAPE_ERROR_DAMAGED = -7,       // packed data that does not unpack to the stated size
    SHAPE_ERROR_LAYOUT = -8,        // a swizzled level whose sides are not powers of two
    SHAPE_ERROR_UNSUPPORTED = -9,   // GST data that cannot be decoded or made
};

// The failure of the last conversion, copy or packing call (SHAPE_OK after a success), and a
// line of text describing it.
int SHAPE_lastError();
const char* SHAPE_lastErrorText();
void SHAPE_setError(int error, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Conversion index of a type code (0-11), -1 for codes that have none.
int SHAPE_conversionIndex(int code);
// The type of the next step from a layout towards a final target; 0 when there is no route.
int SHAPE_routeStep(int sourceType, int targetType);

// A new shape of the target type, or null with SHAPE_lastError set (an unroutable pair, no
// inverse table for index targets, out of memory, damaged data); the source is never freed.
// Swizzle mode 1 swizzles the result, -1 swizzles it when the source was swizzled. Mip mode 0
// converts level 0 only; others convert every level, and 1 also gives a source without levels
// a full mip chain.
ShapeRecord* SHAPE_converttype(const ShapeRecord* shape, int targetType, int opaque,
                               int swizzleMode, int mipMode);
ShapeRecord* SHAPE_convertDefault(const ShapeRecord* shape, int targetType);
ShapeRecord* SHAPE_convertToBits(const ShapeRecord* shape, int bits);

// The converter of the single step from the shape's type to the target, or null when the route
// needs more steps (or an inverse table that does not exist). Prepares the palette tables for
// palettised sources.
ShapeRowConverter SHAPE_getConverter(const ShapeRecord* shape, int targetType, int opaque);

// The source's first palette expanded to 256 ARGB entries in the table (a 256-entry 8888
// palette is returned in place); without a palette the white alpha ramp for 'd' shapes, else
// the current default palette.
const uint32_t* SHAPE_expandPalette(const ShapeRecord* chain, uint32_t* table);
// The palette the palette-lookup converters read, and its 16-bit form.
const uint32_t* SHAPE_currentPalette();
void SHAPE_setCurrentPalette(const uint32_t* palette);

// The 256-entry default palette shared with the drawing layer.
uint32_t* SHAPE_defaultPalette();
// The current 32768-entry inverse table (15-bit colour red 5, green 5, blue 5 to palette
// index); null when none exists. The table belongs to whoever made it.
const uint8_t* SHAPE_currentInverseTable();
void SHAPE_setCurrentInverseTable(const uint8_t* table);

ShapeRecord* SHAPE_unswizzleCopy(const ShapeRecord* shape);
ShapeRecord* SHAPE_swizzleCopy(const ShapeRecord* shape);
int SHAPE_swizzleInto(ShapeRecord* destination, const ShapeRecord* source);

// One ARGB colour in a layout.
uint32_t SHAPE_packColour(int type, uint32_t argb);
uint32_t SHAPE_pack4444(uint32_t argb);
uint32_t SHAPE_pack6666(uint32_t argb);
uint32_t SHAPE_pack2101010(uint32_t argb);
uint32_t SHAPE_pack565(uint32_t argb);
uint32_t SHAPE_pack1555(uint32_t argb);

// Byte copies of rows of 8, 16, 24 and 32-bit pixels (the same-layout steps; the blits' rows).
void SHAPE_rowCopy8(uint8_t* destination, const uint8_t* source, int count);
void SHAPE_rowCopy16(uint8_t* destination, const uint8_t* source, int count);
void SHAPE_rowCopy24(uint8_t* destination, const uint8_t* source, int count);
void SHAPE_rowCopy32(uint8_t* destination, const uint8_t* source, int count);

// The row converters that no route uses, kept for the blits.
void SHAPE_rowArgbToIndex(uint8_t* destination, const uint8_t* source, int count);
void SHAPE_rowSwap1555RedBlue(uint8_t* destination, const uint8_t* source, int count);
void SHAPE_row32To16(uint8_t* destination, const uint8_t* source, int count);
void SHAPE_rowArgbTo565KeepAlpha(uint8_t* destination, const uint8_t* source, int count);
void SHAPE_rowRgbToArgb(uint8_t* destination, const uint8_t* source, int count);

// Internal to the image library: the record of a step's result, sized for the source's chain.
ShapeRecord* SHAPE_allocLike(const char* name, const uint8_t header[16],
                             const ShapeRecord* chainFrom, size_t* pixelRecordSize);
// Copies the chain of attachments that follows a record behind a new record whose own size is
// recordSize, and links it.
void SHAPE_attachChainOf(ShapeRecord* result, size_t recordSize, const ShapeRecord* source);
