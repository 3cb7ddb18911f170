// Outline fonts rasterised at run time (FreeType): a face made from font data held in memory,
// texts measured and drawn at a pixel size into 8-bit coverage buffers. Needs no display, so
// the headless form is the same code.
#pragma once
#include <cstddef>
#include <cstdint>

namespace port::font {

struct Face;

// The data must outlive the face. Null (with a message in *error when given) for data that is
// not a font FreeType reads.
Face* load(const void* data, size_t size, const char** error = nullptr);
void release(Face* face);
// Whether the data is whole font data by its own table directory: a TrueType or OpenType header
// whose every table lies inside the data. Reads no glyph and starts no font library, so a run that
// draws no text can check its fonts at no cost; false (with the reason in *error) otherwise.
bool looksWhole(const void* data, size_t size, const char** error = nullptr);

// Draws a zero-terminated 16-bit text with its pen starting at (x, y) (y: top of the line) at
// pixelSize into buffer (pitch bytes a row, rows rows), keeping the larger coverage where glyphs
// overlap; nothing outside the buffer is written. The drawn width (pen advance) and height (line
// height) are reported even where the text falls outside. False for a null face or text, or a
// size outside 1..512.
bool drawText(Face* face, const uint16_t* text, int pixelSize, uint8_t* buffer, int pitch, int rows,
              int x, int y, int* width, int* height);
// The same without drawing.
bool measureText(Face* face, const uint16_t* text, int pixelSize, int* width, int* height);

} // namespace port::font
