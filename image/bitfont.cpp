/*
 * Measures and draws text with bitmap fonts, each one block of bytes whose fields are read at
 * fixed offsets. Measuring and drawing run the same layout loop, which finds each glyph, adds
 * kerning and hands the position to a callback; drawing passes it on to the current driver between
 * begin and end calls. The driver pointer and the built-in font are state shared by all callers.
 * The layout follows the font's own offsets without testing them; BITFONT_checkFont is where they
 * are compared with the block's size.
 */
#include "image/bitfont.h"

#include "image/bitfont_builtin.h"
#include "image/shape.h"
#include "platform/exit_list.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <type_traits>

namespace bitfont_detail {

void drawNothing(uint8_t*, const uint8_t*, float, float) {}

// Only the glyph entry is filled. The others may be null because each call through the driver
// tests its entry first.
const BitFontDriver kDefaultDriver = {&drawNothing, nullptr, nullptr, nullptr, nullptr};
// Never null: BITFONT_setDriver puts the default back when given null.
const BitFontDriver* gDriver = &kDefaultDriver;
uint8_t* gBuiltin = nullptr;

// Copies the bits into the float, since reading them through a cast pointer would break the
// aliasing rules and might be misaligned.
inline float rdFloat(const uint8_t* p) {
    const uint32_t bits = SHAPE_rd32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Bit 18 of the word at byte 12 picks the record layout: 16-byte records with a 16-bit advance and
// a kerning list per glyph, or 12-byte records with an 8-bit advance and one kerning table for the
// font.
bool wideRecords(const uint8_t* font) {
    return (SHAPE_rd32(font + 12) & 0x40000u) != 0;
}
int recordSize(const uint8_t* font) {
    return wideRecords(font) ? 16 : 12;
}
const uint8_t* records(const uint8_t* font) {
    return font + SHAPE_rd32(font + 20);
}

// The advance is signed in both layouts. Bytes 14 and 15 exist only in wide records; in a narrow
// font they would belong to the next glyph.
int advanceOf(const uint8_t* font, const uint8_t* glyph) {
    return wideRecords(font) ? int16_t(SHAPE_rd16(glyph + 14)) : int8_t(glyph[8]);
}

// The adjustment before glyph when it follows the character previous.
int kerning(const uint8_t* font, const uint8_t* glyph, int previous) {
    const int count = glyph[11];
    // A previous code of 0 marks the start of a text or line, where there is nothing to kern
    // against.
    if (count == 0 || previous == 0) return 0;
    const uint8_t* data = font + SHAPE_rd32(font + 24);
    if (wideRecords(font)) {
        // The glyph's index counts 4-byte entries after the first 4 bytes of the data: index 5
        // starts at byte 24. An entry holds the previous code and, in byte 2, the signed
        // adjustment.
        const uint8_t* list = data + size_t(SHAPE_rd16(glyph + 12)) * 4 + 4;
        for (int i = 0; i < count; ++i)
            if (SHAPE_rd16(list + 4 * i) == previous) return int8_t(list[4 * i + 2]);
        return 0;
    }
    // Narrow fonts share one table, led by its entry count. Here the glyph's own count only says
    // that it has pairs; byte 3 of an entry names the glyph by its code's low byte.
    const uint32_t entries = SHAPE_rd32(data);
    const int code = SHAPE_rd16(glyph);
    for (uint32_t i = 0; i < entries; ++i) {
        const uint8_t* e = data + 4 + 4 * size_t(i);
        if (SHAPE_rd16(e) == previous && e[3] == (code & 0xFF)) return int8_t(e[2]);
    }
    return 0;
}

// Swaps the case of a Latin-1 letter: 'A' (65) gives 97 and back. 215 and 247, the multiplication
// and division signs, sit inside the letter ranges and are left out. Other codes give -1.
int fold(int code) {
    if ((code >= 'A' && code <= 'Z') || (code >= 192 && code <= 214) ||
        (code >= 216 && code <= 222))
        return code + 32;
    if ((code >= 'a' && code <= 'z') || (code >= 224 && code <= 246) ||
        (code >= 248 && code <= 254))
        return code - 32;
    return -1;
}

struct TextLayout {
    const uint8_t* font;
    float startX, penX, penY;
    float hs, vs, spacing;
    int lineHeight;
    int previous;
};

// Lays out a text, calling place(glyph, glyph x, pen y) for every glyph in order.
template <typename Char, typename Place>
void layout(const uint8_t* font, float x, float y, const Char* text, Place&& place) {
    TextLayout l = {font,
                    x,
                    x,
                    y,
                    rdFloat(font + 56),
                    rdFloat(font + 60),
                    rdFloat(font + 80),
                    font[18] + font[19],
                    0};
    for (const Char* c = text; *c; ++c) {
        // Plain char may be signed: byte 0xE9 must become 233, not -23, to match a glyph code.
        const int code = int(static_cast<typename std::make_unsigned<Char>::type>(*c));
        const uint8_t* glyph = BITFONT_findGlyph(font, code);
        if (!glyph) {
            // A newline breaks the line only when the font has no glyph for code 10. Other missing
            // codes try the other case, then the fallback glyph, and are skipped if that is
            // missing too.
            if (code == 10) {
                l.penX = l.startX;
                // The line advance is cut to a whole number: height 13 at scale 1.5 gives 19, not
                // 19.5.
                l.penY += float(int(l.vs * float(l.lineHeight)));
                l.previous = 0;
                continue;
            }
            const int folded = fold(code);
            if (folded >= 0) glyph = BITFONT_findGlyph(font, folded);
            if (!glyph) glyph = BITFONT_findGlyph(font, BITFONT_FALLBACK_CODE);
            if (!glyph) continue;
        }
        const float gx = l.penX + l.hs * float(kerning(font, glyph, l.previous));
        place(glyph, gx, l.penY);
        // The spacing is not scaled: advance 7 at scale 2 with spacing 1 moves the pen by 15.
        l.penX = gx + l.hs * float(advanceOf(font, glyph)) + l.spacing;
        // Keeps the code of the glyph placed, not of the character read, so kerning after a
        // replaced letter follows what is shown.
        l.previous = SHAPE_rd16(glyph);
    }
}

template <typename Char>
void measure(const uint8_t* font, const Char* text, float* left, float* top, float* width,
             float* height) {
    // The box starts inside out, so the first glyph sets all four edges. If none is placed, x1
    // stays below x0 and all results are 0.
    float x0 = 10000000.0f, y0 = 10000000.0f, x1 = -10000000.0f, y1 = -10000000.0f;
    if (font && text) {
        const float hs = rdFloat(font + 56), vs = rdFloat(font + 60);
        layout(font, 0.0f, 0.0f, text, [&](const uint8_t* g, float gx, float py) {
            // The box covers the glyph images, not the advances: pen 0, offset 1, width 6 at scale
            // 2 span 2 to 14. Offsets are signed, sizes are not.
            const float a = gx + hs * float(int8_t(g[9])), b = a + hs * float(g[2]);
            const float c = py + vs * float(int8_t(g[10])), d = c + vs * float(g[3]);
            if (a < x0) x0 = a;
            if (b > x1) x1 = b;
            if (c < y0) y0 = c;
            if (d > y1) y1 = d;
        });
    }
    const bool empty = x1 < x0;
    if (left) *left = empty ? 0.0f : x0;
    if (top) *top = empty ? 0.0f : y0;
    if (width) *width = empty ? 0.0f : x1 - x0;
    if (height) *height = empty ? 0.0f : y1 - y0;
}

template <typename Char> int draw(uint8_t* font, float x, float y, const Char* text) {
    if (!font || !text) return 0;
    // Held for the whole text, so begin and end go to the same driver even if the current one is
    // changed meanwhile.
    const BitFontDriver* d = gDriver;
    int result = 0, inPass = 0;
    if (d->begin) d->begin(font);
    layout(font, x, y, text, [&](const uint8_t* g, float gx, float py) {
        // The driver's batch holds a bounded number of glyphs: a long text is drawn in passes.
        if (inPass == BITFONT_GLYPHS_PER_PASS) {
            // A full pass is closed only when another glyph arrives, so a text that exactly fills
            // one opens no empty second pass.
            const int r = d->end ? d->end(font) : 0;
            if (r < 0 && result >= 0) result = r;
            if (d->begin) d->begin(font);
            inPass = 0;
        }
        if (d->drawGlyph) d->drawGlyph(font, g, gx, py);
        ++inPass;
    });
    const int r = d->end ? d->end(font) : 0;
    // The first negative result of an earlier pass wins; otherwise the last pass decides.
    return result < 0 ? result : r;
}

} // namespace bitfont_detail

using namespace bitfont_detail;

// Returns the driver now in use, not the former one. The pointer is kept, so the driver must
// outlive its use. Fonts already prepared are not released here.
const BitFontDriver* BITFONT_setDriver(const BitFontDriver* driver) {
    gDriver = driver ? driver : &kDefaultDriver;
    return gDriver;
}

const BitFontDriver* BITFONT_driver() {
    return gDriver;
}

uint8_t* BITFONT_prepareFont(uint8_t* font) {
    if (font && gDriver->prepare) gDriver->prepare(font);
    return font;
}

void BITFONT_releaseFont(uint8_t* font) {
    if (font && gDriver->release) gDriver->release(font);
}

// Prepares the built-in font with the driver current at that moment. Further calls do nothing
// until BITFONT_shutdown clears the pointer.
void BITFONT_init() {
    if (gBuiltin) return;
    gBuiltin = BITFONT_prepareFont(BITFONT_builtinData);
    SYS_addexit(&BITFONT_shutdown);
}

void BITFONT_shutdown() {
    if (!gBuiltin) return;
    BITFONT_releaseFont(gBuiltin);
    gBuiltin = nullptr;
    // Taken off the exit list so that a later BITFONT_init can register it afresh.
    SYS_removeexit(&BITFONT_shutdown);
}

uint8_t* BITFONT_builtinFont() {
    return gBuiltin;
}

bool BITFONT_checkFont(const void* data, size_t size) {
    const uint8_t* font = static_cast<const uint8_t*>(data);
    if (!font || size < 84 || std::memcmp(font, "FNTF", 4) != 0) return false;
    if (SHAPE_rd32(font + 4) > size) return false;
    // From here on the block's stated size is the limit, even when more data follows, so the
    // 84-byte minimum is tested again.
    size = SHAPE_rd32(font + 4);
    if (size < 84) return false;
    // The scales and the spacing multiply every position of the layout, whose line advance is
    // taken to a whole number: each must be a finite number of a size a layout can use.
    for (size_t at : {56u, 60u, 80u}) {
        const float v = rdFloat(font + at);
        if (!std::isfinite(v) || std::fabs(v) > (at == 80 ? 65536.0f : 1024.0f)) return false;
    }
    // The glyph records, the kerning and the image lie past the 84-byte header, whose colour,
    // depth and offsets the drawing writes: nothing the check reads may lie under those writes.
    const size_t count = SHAPE_rd16(font + 10), s = size_t(recordSize(font));
    const size_t recordsAt = SHAPE_rd32(font + 20);
    // The offset is compared with the size before the subtraction, which would otherwise wrap
    // round.
    if (recordsAt < 84 || recordsAt > size || count * s > size - recordsAt) return false;
    // Kerning data: every glyph's list (or the one shared table) lies inside the block.
    const size_t kerningAt = SHAPE_rd32(font + 24);
    bool anyKerning = false;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* g = font + recordsAt + i * s;
        if (i > 0 && SHAPE_rd16(g) <= SHAPE_rd16(g - s))
            return false; // the search needs sorted codes
        if (g[11] == 0) continue;
        anyKerning = true;
        if (wideRecords(font)) {
            // Index 5 with 3 entries ends 20 + 4 + 12 = 36 bytes past the kerning offset.
            const size_t end = kerningAt + size_t(SHAPE_rd16(g + 12)) * 4 + 4 + size_t(g[11]) * 4;
            if (kerningAt > size || end > size) return false;
        }
    }
    if (anyKerning && kerningAt < 84) return false;
    if (anyKerning && !wideRecords(font)) {
        if (kerningAt > size || size - kerningAt < 4) return false;
        // Multiplied in 64 bits: a count of 0x40000000 times 4 would wrap to 0 in 32 bits and
        // pass.
        if (uint64_t(SHAPE_rd32(font + kerningAt)) * 4 > size - kerningAt - 4) return false;
    }
    const size_t imageAt = SHAPE_rd32(font + 28);
    if (imageAt != 0) {
        if (imageAt < 84 || imageAt > size || (imageAt & 15) != 0) return false;
        const ShapeRecord* image = reinterpret_cast<const ShapeRecord*>(font + imageAt);
        if (!SHAPE_checkChain(image, size - imageAt, nullptr, 0)) return false;
    }
    return true;
}

int BITFONT_glyphCount(const uint8_t* font) {
    return font ? SHAPE_rd16(font + 10) : 0;
}

int BITFONT_lineHeight(const uint8_t* font) {
    return font ? font[18] + font[19] : 0;
}

const uint8_t* BITFONT_findGlyph(const uint8_t* font, int code) {
    if (!font) return nullptr;
    int n = SHAPE_rd16(font + 10);
    const int s = recordSize(font);
    const uint8_t* base = records(font);
    // Tries the slot the code has when the font's codes run without gaps from the first one. The
    // unsigned comparison also turns away codes below the first.
    if (unsigned(code - BITFONT_FIRST_CODE) < unsigned(n)) {
        const uint8_t* direct = base + size_t(code - BITFONT_FIRST_CODE) * size_t(s);
        if (SHAPE_rd16(direct) == code) return direct;
    }
    while (n > 0) {
        const uint8_t* middle = base + size_t(n / 2) * size_t(s);
        const int here = SHAPE_rd16(middle);
        if (here == code) return middle;
        if (code > here) {
            base = middle + s;
            // Going right drops the middle record as well: of 8 records with the middle at 4, (8 -
            // 1) / 2 = 3 remain.
            --n;
        }
        n /= 2;
    }
    return nullptr;
}

void BITFONT_measure(const uint8_t* font, const char* text, float* left, float* top, float* width,
                     float* height) {
    measure(font, text, left, top, width, height);
}

void BITFONT_measureWide(const uint8_t* font, const uint16_t* text, float* left, float* top,
                         float* width, float* height) {
    measure(font, text, left, top, width, height);
}

int BITFONT_draw(uint8_t* font, float x, float y, const char* text) {
    return draw(font, x, y, text);
}

int BITFONT_drawWide(uint8_t* font, float x, float y, const uint16_t* text) {
    return draw(font, x, y, text);
}

// The colour only reaches batch drivers, which this library never installs.
int BITFONT_drawColoured(uint8_t* font, uint32_t, const char* text) {
    return draw(font, 0.0f, 0.0f, text);
}

int BITFONT_drawColouredWide(uint8_t* font, uint32_t, const uint16_t* text) {
    return draw(font, 0.0f, 0.0f, text);
}

// Text beyond BITFONT_PRINTF_BYTES - 1 characters is cut off. The result is that of the drawing,
// not a character count.
int BITFONT_printf(uint8_t* font, float x, float y, const char* format, ...) {
    char buffer[BITFONT_PRINTF_BYTES];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return draw(font, x, y, buffer);
}

// Fields are 32-bit words from byte 32 on, so index 2 is at byte 40. An index out of range reads
// as 0, just like a stored zero.
uint32_t BITFONT_getField(const uint8_t* font, int index) {
    if (!font || index < 0 || index >= BITFONT_DRIVER_FIELDS) return 0;
    return SHAPE_rd32(font + 32 + 4 * index);
}

void BITFONT_setField(uint8_t* font, int index, uint32_t value) {
    if (!font || index < 0 || index >= BITFONT_DRIVER_FIELDS) return;
    SHAPE_wr32(font + 32 + 4 * index, value);
}
