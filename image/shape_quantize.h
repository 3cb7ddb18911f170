// Colour quantisation: true-colour shapes made palettised (Wu's variance-minimising cuts, run
// per alpha band so that the palette keeps translucency), and the inverse colour tables that
// map a 15-bit colour to the nearest palette entry.
#pragma once
#include "image/shape.h"

#include <cstdint>

enum : int {
    SHAPE_ALPHA_BANDS = 8,
    SHAPE_INVERSE_TABLE_BYTES = 32768,
    SHAPE_BANDED_TABLE_BYTES = 65536,
};

// A new single-level shape of the same size with pixels of the type ('y' or '{') and a palette
// of the palette type holding up to count colours with alpha. The source is not changed. Null
// (with SHAPE_lastError) for null, an unconvertible source or no memory. The inverse table that
// was current before the call is current again afterwards.
ShapeRecord* SHAPE_quantize(const ShapeRecord* shape, int pixelType, int paletteType, int count,
                            int memtype);

// The band (0-7) of an alpha byte and the alpha its palette entries carry.
int SHAPE_alphaBand(int alpha);
int SHAPE_bandAlpha(int band);

// The quantiser shares palette entries among the bands with a pseudo-random trial per pixel
// count root. Its generator is the library's own (the ISO C example generator, 0..32767),
// seeded 1 at start like an unseeded C library generator; this reseeds it.
void SHAPE_seedQuantizer(uint32_t seed);
int SHAPE_quantizerRandom();

// A new 32768-byte inverse table for the palette (256 ARGB entries; null = the default
// palette): each 15-bit cell holds the nearest entry to the cell's centre. The table belongs to
// the caller and does not become current; the current table is left as it is. Null when memory
// runs out.
uint8_t* SHAPE_makeInverseTable(const uint32_t* palette);
// Frees a table (null = the current one); clears the current pointer when it was current.
void SHAPE_freeInverseTable(const uint8_t* table);

// The entry nearest the colour in squared RGB distance among the entries the mask allows; the
// first of equals wins. Null palette = the default palette.
int SHAPE_nearestColour(const uint32_t* palette, uint32_t argb);
// The 256-byte mask of default-palette entries that may be chosen (all set at start).
uint8_t* SHAPE_paletteMask();
