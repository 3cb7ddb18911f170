// Bitmap fonts ("FNTF" blocks): glyph lookup with case folding and a fallback glyph, kerning,
// scales and letter spacing, line breaks, measuring, and drawing through a font driver that
// the graphics library installs. Also the built-in font, always there once registered.
//
// Font block (little-endian, offsets from its start): "FNTF", u32 block size, u16 glyph count
// at 10, u32 flags at 12 (0x40000: 16-byte glyph records, which is layout flag 4 at byte 14:
// per-glyph kerning lists and 16-bit advances), ascent at 18 and descent at 19 (line height is
// their sum), u32 offsets of the glyph records (20), kerning data (24) and the font image
// shape (28), driver fields from 32, float scales at 56 and 60, float extra spacing at 80.
// Glyph record: u16 code, u8 width, u8 height, u16 image x, u16 image y, i8 advance, i8 x and
// y offsets, u8 kerning count; 16-byte records add u16 kerning list index and i16 advance.
// Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

enum : int {
    BITFONT_FIRST_CODE = 32,
    BITFONT_FALLBACK_CODE = 127,
    BITFONT_PRINTF_BYTES = 8192,
    // The most glyphs one begin/end pair of the driver takes (the graphics library's batch);
    // longer texts are drawn in several pairs.
    BITFONT_GLYPHS_PER_PASS = 1024,
    BITFONT_DRIVER_FIELDS = 6,
};

// Font driver: draw glyph, begin, end (its result is the draw call's), prepare, release; every
// slot but the first is optional.
struct BitFontDriver {
    void (*drawGlyph)(uint8_t* font, const uint8_t* glyph, float x, float y);
    void (*begin)(uint8_t* font);
    int (*end)(uint8_t* font);
    int (*prepare)(uint8_t* font);
    void (*release)(uint8_t* font);
};

// Installs the table (null: the default driver, which draws nothing) and returns it.
const BitFontDriver* BITFONT_setDriver(const BitFontDriver* driver);
const BitFontDriver* BITFONT_driver();

uint8_t* BITFONT_prepareFont(uint8_t* font);
void BITFONT_releaseFont(uint8_t* font);

// The built-in font (codes 32 to 142, line height 10), prepared and registered by init; null
// until then.
void BITFONT_init();
void BITFONT_shutdown();
uint8_t* BITFONT_builtinFont();

// True when a font block of size bytes holds a whole header, glyph table, kerning data and
// font image inside it: the check for blocks read from files.
bool BITFONT_checkFont(const void* font, size_t size);

const uint8_t* BITFONT_findGlyph(const uint8_t* font, int code);
int BITFONT_glyphCount(const uint8_t* font);
int BITFONT_lineHeight(const uint8_t* font);

void BITFONT_measure(const uint8_t* font, const char* text, float* left, float* top, float* width,
                     float* height);
void BITFONT_measureWide(const uint8_t* font, const uint16_t* text, float* left, float* top,
                         float* width, float* height);

int BITFONT_draw(uint8_t* font, float x, float y, const char* text);
int BITFONT_drawWide(uint8_t* font, float x, float y, const uint16_t* text);
int BITFONT_drawColoured(uint8_t* font, uint32_t colour, const char* text);
int BITFONT_drawColouredWide(uint8_t* font, uint32_t colour, const uint16_t* text);
int BITFONT_printf(uint8_t* font, float x, float y, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// The driver fields (six 32-bit words from offset 32).
uint32_t BITFONT_getField(const uint8_t* font, int index);
void BITFONT_setField(uint8_t* font, int index, uint32_t value);
