// The stored forms that must be made plain before use: packed pixel data (type bit 0x80) and
// the DXT block kinds (96 DXT1, 'a' DXT3, 'b' DXT5); and DXT packing of 8888 shapes.
#pragma once
#include "image/shape.h"

#include <cstdint>

// A plain copy: packed data unpacked, DXT decoded to 8888 (sides rounded up to 4), anything
// else duplicated. Null (with SHAPE_lastError) for null, damaged packed data or no memory.
ShapeRecord* SHAPE_unpackCopy(const ShapeRecord* shape);
// Decodes one level of blocks into 8888 rows of width x 4 bytes; selector 1, 3 or 5.
void SHAPE_decodeDxtLevel(uint8_t* destination, const uint8_t* blocks, int height, int width,
                          int selector);
// A new DXT shape: selector 1 gives DXT1, 5 DXT5 (alpha endpoints and 3-bit codes), any other
// DXT3. Quality 0..100 bounds the endpoint search. The shape itself is not freed.
ShapeRecord* SHAPE_packDxt(const ShapeRecord* shape, int selector, int quality);
// Encodes one block of up to 4x4 8888 pixels (rows of stride bytes) into 8 or 16 bytes.
void SHAPE_encodeDxtBlock(uint8_t* out, const uint8_t* pixels, int stride, int blockWidth,
                          int blockHeight, int selector, int quality);
