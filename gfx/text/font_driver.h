// The graphics library's bitmap-font driver: a font's image becomes a texture (converted when
// the device cannot take it as it is), each glyph a screen-space textured quad in one shared
// vertex and index array, and a whole text one indexed draw at its end.
//
// Driver fields of a font block (from its start): colour ARGB (32), z (40), 1/w (44), texture u
// and v offsets in image pixels (48, 52), horizontal and vertical scale (56, 60), filtering
// (72: 1 linear, else point), depth mode (76: 0 over everything, 1 depth-tested and written),
// then three handle words (TARHandle): the prepared image shape (108), its texture (112), the
// converted copy of the image (116); 1 / image height (120) and 1 / image width (124).
#pragma once
#include <cstdint>

struct ShapeRecord;
struct BitFontDriver;

namespace QVGL {

struct TAR;

struct FontVertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(FontVertex) == 28, "a text vertex is 28 bytes");

// One glyph of a batch: its record and pen position.
struct GlyphEntry {
    const uint8_t* glyph;
    float x, y;
};

namespace Font {

constexpr uint32_t kFvf = 0x144; // pre-transformed position, diffuse colour, one texture pair

// Slot 3: makes the font's texture and the shared arrays; returns 2.
int Prepare(uint8_t* font);
// Slot 4: gives back the texture, the converted image, and the shared arrays with the last font.
void Release(uint8_t* font);
void Begin(uint8_t* font);
void DrawGlyph(uint8_t* font, const uint8_t* glyph, float x, float y);
// Draws the glyphs collected since Begin; the draw's result, 0 when there was nothing to draw.
int End(uint8_t* font);
void DrawGlyphs(uint8_t* font, const GlyphEntry* entries, uint32_t count);

// The driver table: the five operations of the font layer, the vertex size and the batch
// operation. Install puts it in force (scene rendering does so when it starts).
struct DriverTable {
    const BitFontDriver* operations;
    uint32_t vertexSize;
    void (*drawGlyphs)(uint8_t* font, const GlyphEntry* entries, uint32_t count);
};
const DriverTable& Driver();
void Install();

// The shape type font images are converted to: the one matching the display's back buffer,
// found on first use and kept, unless set here.
void SetShapeType(int type);
int ShapeType();

// The prepared texture and converted image of a font (null when none).
TAR* TextureOf(const uint8_t* font);
ShapeRecord* ConvertedOf(const uint8_t* font);
// The shared batch as it stands (tests, and callers that must keep texts within the capacity).
const FontVertex* Vertices();
const uint16_t* Indices();
uint32_t VertexCount();
uint32_t IndexCount();
uint32_t GlyphCapacity();
uint32_t PreparedFonts();

} // namespace Font
} // namespace QVGL

// The font image converted to the display's type with its height rounded up to a power of two
// (rows below the image clear) in a block of its own whose first word is the block's size;
// freed with QVGL::Free through FONT_freeshape. Null when the image cannot be converted.
ShapeRecord* FONT_convertshapetype(const ShapeRecord* shape);
void FONT_freeshape(ShapeRecord* shape);
