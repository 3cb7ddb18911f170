/*
 * Keeps bitmap fonts in a small table of slots, draws and measures text with them, and renders
 * text into coverage buffers and textures. A font is a raw block of bytes that also holds its
 * colour and scales, so slots pointing at one block share them. PRES_initFonts must run first,
 * since it installs the built-in font that empty slots fall back to. Text for slot 0 can wait in a
 * queue until RMFONTBUFFER_render. Text textures are drawn as coverage into an 8-bit work shape,
 * then converted to the target's type.
 */
#include "scene/system/pres_fonts.h"

#include "gfx/device/viewport.h"
#include "image/bitfont.h"
#include "image/shape.h"
#include "image/shape_convert.h"
#include "port/font/font.h"
#include "scene/system/sgsm_system.h"
#include "scene/system/texture_pages.h"
#include "system/data_paths.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A slot owns its block only when fileData is set; with a font but no fileData it borrows the
// built-in block and must not free it. nameHash identifies the loaded path and is 0 in an empty or
// borrowing slot.
struct FontSlot {
    uint8_t* font;
    uint32_t nameHash;
    uint32_t inUse;
    void* fileData;
};

FontSlot gSlots[kPresFontSlots] = {};
int gCurrent = kPresBuiltinSlot;
int gLoads = 0;

struct BufferedText {
    uint16_t text[kFontBufferChars];
    uint32_t colour;
    int x, y;
};
BufferedText gBuffer[kFontBufferEntries];
int gBuffered = 0;
bool gBuffering = false;

// Driver fields of a font block (byte offsets): colour, z, 1 / w, texel offsets u and v, scales.
constexpr int kColour = 32, kDepth = 40, kReciprocalW = 44, kOffsetU = 48, kOffsetV = 52,
              kScaleX = 56, kScaleY = 60;

void putFloat(uint8_t* font, int offset, float v) {
    std::memcpy(font + offset, &v, 4);
}
float getFloat(const uint8_t* font, int offset) {
    float v;
    std::memcpy(&v, font + offset, 4);
    return v;
}

uint32_t hashPath(const char* path) {
    uint32_t h = 5381;
    for (const char* c = path; *c; ++c)
        h = h * 33 + uint8_t(*c);
    return h;
}

bool validSlot(int slot) {
    return slot >= 0 && slot < kPresFontSlots;
}

// An invalid or empty slot falls back to the built-in font, whereas PRES_getFont returns null for
// it. The result is still null when the built-in slot is empty, so callers check it.
uint8_t* fontOf(int slot) {
    if (validSlot(slot) && gSlots[slot].font) return gSlots[slot].font;
    return gSlots[kPresBuiltinSlot].font;
}

void drawWith(uint8_t* font, float x, float y, uint32_t colour, const char* text) {
    if (!font) return;
    SHAPE_wr32(font + kColour, colour);
    BITFONT_draw(font, x, y, text);
}

// The glyph of a character: directly at code - 32 when that record holds it, else by search.
const uint8_t* glyphOf(const uint8_t* font, int code) {
    return BITFONT_findGlyph(font, code);
}

} // namespace

// Empties the slots without releasing what they hold, so a second call must follow
// PRES_shutdownFonts or the loaded files are lost.
void PRES_initFonts() {
    for (FontSlot& s : gSlots)
        s = FontSlot{};
    BITFONT_init();
    uint8_t* builtin = BITFONT_builtinFont();
    gSlots[kPresBuiltinSlot].font = builtin;
    gSlots[kPresBuiltinSlot].inUse = 1;
    if (builtin) SHAPE_wr32(builtin + kColour, 0xFFFFFFFFu);
    gCurrent = kPresBuiltinSlot;
}

void PRES_shutdownFonts() {
    for (int i = 0; i < kPresBuiltinSlot; ++i)
        PRES_unloadFont(i);
    gSlots[kPresBuiltinSlot] = FontSlot{};
    gCurrent = kPresBuiltinSlot;
    // The built-in font's texture goes now, while the display it was made on is still open.
    BITFONT_shutdown();
}

bool PRES_setFont(const char* path, int slot) {
    if (!validSlot(slot) || slot == kPresBuiltinSlot) return false;
    FontSlot& s = gSlots[slot];
    bool ok = true;
    if (path) {
        const uint32_t h = hashPath(path);
        // After a failed load the slot has no font, so the same path is read and warned about
        // again on the next call.
        if (h != s.nameHash || !s.font) {
            PRES_unloadFont(slot);
            size_t size = 0;
            void* data = DATAFILE_loadWithSize("PRES::Font", path, 0, &size, true);
            ++gLoads;
            if (data && BITFONT_checkFont(data, size)) {
                s.fileData = data;
                s.font = BITFONT_prepareFont(static_cast<uint8_t*>(data));
                SHAPE_wr32(s.font + kColour, 0xFFFFFFFFu);
                putFloat(s.font, kDepth, 0.0f);
                putFloat(s.font, kReciprocalW, 1.0f);
                s.nameHash = h;
            } else {
                std::fprintf(stderr, "warning: font '%s' could not be loaded\n", path);
                if (data) DATAFILE_free(data);
                ok = false;
            }
        }
    } else {
        PRES_unloadFont(slot);
        s.font = gSlots[kPresBuiltinSlot].font;
    }
    if (s.font) {
        putFloat(s.font, kOffsetU, 0.5f);
        putFloat(s.font, kOffsetV, 0.5f);
    }
    s.inUse = 1;
    // A failed load still makes the slot current; the drawing calls then fall back to the built-in
    // font.
    gCurrent = slot;
    return ok;
}

// Selecting does not mark the slot as used, so a font that was only selected since
// PRES_clearFontUse is still dropped by PRES_unloadUnusedFonts.
void PRES_selectFont(int slot) {
    gCurrent = validSlot(slot) && gSlots[slot].font ? slot : kPresBuiltinSlot;
}

int PRES_currentFont() {
    return gCurrent;
}

// First step of a sweep: clear the marks, call PRES_setFont for the fonts still wanted, then let
// PRES_unloadUnusedFonts free the others. A font set again in between keeps its data and is not
// read twice.
void PRES_clearFontUse() {
    for (int i = 0; i < kPresBuiltinSlot; ++i)
        gSlots[i].inUse = 0;
}

void PRES_unloadUnusedFonts() {
    for (int i = 0; i < kPresBuiltinSlot; ++i)
        if (!gSlots[i].inUse) PRES_unloadFont(i);
}

void PRES_unloadFont(int slot) {
    if (!validSlot(slot) || slot == kPresBuiltinSlot) return;
    FontSlot& s = gSlots[slot];
    // A borrowed built-in font has no fileData and is just forgotten. A loaded one is released
    // before the file data it was prepared from is freed.
    if (s.fileData) {
        BITFONT_releaseFont(s.font);
        DATAFILE_free(s.fileData);
    }
    s = FontSlot{};
    if (gCurrent == slot) gCurrent = kPresBuiltinSlot;
}

void PRES_unloadAllFonts() {
    for (int i = 0; i < kPresBuiltinSlot; ++i)
        PRES_unloadFont(i);
    gCurrent = kPresBuiltinSlot;
}

uint8_t* PRES_getFont(int slot) {
    return validSlot(slot) ? gSlots[slot].font : nullptr;
}

int PRES_fontLoads() {
    return gLoads;
}

void PRES_drawText(float x, float y, uint32_t colour, const char* text, int projected) {
    if (!text) return;
    // Only slot 0 goes to the queue, which stores whole pixels and no projected flag: x = 10.7 is
    // queued as 10. When buffering is off or the queue is full, the call falls through and draws
    // at once.
    if (gCurrent == 0 && RMFONTBUFFER_queue(text, colour, int(x), int(y))) return;
    if (!validSlot(gCurrent) || !gSlots[gCurrent].font) gCurrent = kPresBuiltinSlot;
    uint8_t* font = fontOf(gCurrent);
    if (!font) return;
    if (!projected) {
        drawWith(font, x, y, colour, text);
        return;
    }
    // The point is multiplied as a row vector with z = 0 and w = 1, without a divide by w, and the
    // glyphs are scaled by the diagonal terms. With m[0][0] = 2, m[1][0] = 0 and m[3][0] = -1, x =
    // 3 lands at 5.
    const Matrix44& m = QVGL::ViewPort::gpViewProjectionMatrix;
    const float sx = getFloat(font, kScaleX), sy = getFloat(font, kScaleY);
    putFloat(font, kScaleX, m.m[0][0]);
    putFloat(font, kScaleY, m.m[1][1]);
    drawWith(font, x * m.m[0][0] + y * m.m[1][0] + m.m[3][0],
             x * m.m[0][1] + y * m.m[1][1] + m.m[3][1], colour, text);
    putFloat(font, kScaleX, sx);
    putFloat(font, kScaleY, sy);
}

void PRES_drawTextScaled(float x, float y, uint32_t colour, const char* text, float xScale,
                         float yScale) {
    uint8_t* font = fontOf(gCurrent);
    if (!font || !text) return;
    const float sx = getFloat(font, kScaleX), sy = getFloat(font, kScaleY);
    putFloat(font, kScaleX, xScale);
    putFloat(font, kScaleY, yScale);
    drawWith(font, x, y, colour, text);
    // The scales live in the font block, so without this the next text drawn with it would inherit
    // them.
    putFloat(font, kScaleX, sx);
    putFloat(font, kScaleY, sy);
}

float PRES_measureText(int slot, const char* text) {
    const uint8_t* font = fontOf(slot);
    if (!font || !text) return 0.0f;
    float left = 0, top = 0, width = 0, height = 0;
    BITFONT_measure(font, text, &left, &top, &width, &height);
    return width;
}

void PRES_renderTextAlpha(uint8_t* buffer, int pitch, int rows, int slot, int x, int y,
                          const char* text, int* width, int* height, int threshold) {
    if (width) *width = 0;
    if (height) *height = 0;
    if (!buffer || pitch <= 0 || rows <= 0) return;
    // The clear comes before the checks on font and text, so an empty text gives an empty buffer.
    std::memset(buffer, 0, size_t(pitch) * size_t(rows));
    const uint8_t* font = fontOf(slot);
    if (!font || !text || !*text) return;
    // The font image: the shape at the offset the header gives (0: the font has none, and
    // nothing is drawn).
    const uint32_t imageAt = SHAPE_rd32(font + 28);
    if (imageAt == 0) return;
    const ShapeRecord* image = reinterpret_cast<const ShapeRecord*>(font + imageAt);
    uint32_t palette[256];
    const bool paletted = SHAPE_findPalette(image) != nullptr;
    if (paletted) SHAPE_expandPalette(image, palette);
    const int bits = SHAPE_storageBits(SHAPE_getBitsPerPixel(image));
    int pen = 0, tallest = 0;
    for (const char* c = text; *c; ++c) {
        const uint8_t* g = glyphOf(font, uint8_t(*c));
        if (!g) continue;
        // A glyph record holds width and height in bytes 2 and 3, its place in the font image as
        // 16-bit values at 4 and 6, and signed bytes at 9 and 10 that shift it from the pen.
        const int gw = g[2], gh = g[3], gx = SHAPE_rd16(g + 4), gy = SHAPE_rd16(g + 6);
        const int xOffset = int8_t(g[9]), yOffset = int8_t(g[10]);
        for (int r = 0; r < gh; ++r) {
            const int row = y + yOffset + r;
            if (row < 0 || row >= rows) continue;
            for (int col = 0; col < gw; ++col) {
                const int column = x + pen + xOffset + col;
                // The pitch doubles as the buffer's width. Pixels outside are skipped one by one,
                // but the pen and the reported size still count the whole text.
                if (column < 0 || column >= pitch) continue;
                const uint32_t p = SHAPE_getPixel(image, gx + col, gy + r, 0);
                uint32_t cover = paletted ? palette[p & 0xFF] >> 24 : bits == 32 ? p >> 24 : p;
                if (threshold) cover = cover > 64 ? 0xFF : 0;
                buffer[size_t(row) * size_t(pitch) + size_t(column)] = uint8_t(cover);
            }
        }
        // With xOffset 1 and width 8 the glyph fills columns 1 to 8 and the pen moves from 0 to 9.
        // A character without a glyph does not move the pen.
        pen += xOffset + gw;
        tallest = std::max(tallest, yOffset + gh);
    }
    if (width) *width = pen;
    if (height) *height = tallest;
}

// ---- RMFONTBUFFER ------------------------------------------------------------------------------

void RMFONTBUFFER_init() {
    gBuffering = false;
    gBuffered = 0;
}

void RMFONTBUFFER_begin() {
    // Entries already queued are kept. RMFONTBUFFER_render both empties the queue and ends
    // buffering, so buffering has to be begun again after it.
    gBuffering = true;
}

int RMFONTBUFFER_queue(const char* text, uint32_t colour, int x, int y) {
    if (!gBuffering || gBuffered >= kFontBufferEntries || !text) return 0;
    BufferedText& e = gBuffer[gBuffered++];
    std::memset(e.text, 0, sizeof e.text);
    // The last unit stays 0, so that a text of the entry's full length still ends.
    for (int i = 0; i < kFontBufferChars - 1 && text[i]; ++i)
        e.text[i] = uint8_t(text[i]);
    e.colour = colour;
    e.x = x;
    e.y = y;
    return 1;
}

void RMFONTBUFFER_render() {
    // Entries are drawn with what slot 0 holds now, not when they were queued; without any font
    // they are dropped undrawn.
    uint8_t* font = fontOf(0);
    for (int i = 0; i < gBuffered && font; ++i) {
        char narrow[kFontBufferChars];
        for (int k = 0; k < kFontBufferChars; ++k)
            narrow[k] = char(gBuffer[i].text[k]);
        drawWith(font, float(gBuffer[i].x), float(gBuffer[i].y), gBuffer[i].colour, narrow);
    }
    gBuffering = false;
    gBuffered = 0;
}

int RMFONTBUFFER_count() {
    return gBuffered;
}

const uint16_t* RMFONTBUFFER_entryText(int index) {
    return index >= 0 && index < gBuffered ? gBuffer[index].text : nullptr;
}

// ---- Text textures -----------------------------------------------------------------------------

namespace {

bool outlineDrawer(void* font, const uint16_t* text, int size, int, uint8_t* buffer, int width,
                   int height, int x, int y, int* drawnWidth, int* drawnHeight) {
    return port::font::drawText(static_cast<port::font::Face*>(font), text, size, buffer, width,
                                height, x, y, drawnWidth, drawnHeight);
}

SGSMTextDrawer gDrawer = &outlineDrawer;

} // namespace

void SGSM_setTextDrawer(SGSMTextDrawer drawer) {
    gDrawer = drawer ? drawer : &outlineDrawer;
}

void SGSM_fillShape(ShapeRecord* shape, uint32_t colour) {
    if (!shape) return;
    const int type = SHAPE_type(shape) & 0x7F;
    uint32_t pattern = 0;
    if (type == 19) {
        pattern = 0x00FF00FFu;
    } else if (type == SHAPE_4444) {
        // Keeps the top four bits of the low three bytes and leaves the top nibble 0: 0xFF8040C0
        // gives 0x084C, repeated in both halves. Types not named here are filled with zeros.
        const uint32_t half = ((colour >> 20) & 15) << 8 | ((colour >> 12) & 15) << 4 | ((colour >> 4) & 15);
        pattern = half | half << 16;
    }
    const size_t bytes = size_t(SHAPE_getPitch(shape)) * size_t(SHAPE_height(shape));
    uint8_t* p = SHAPE_pixels(shape);
    for (size_t i = 0; i + 4 <= bytes; i += 4)
        SHAPE_wr32(p + i, pattern);
    for (size_t i = bytes & ~size_t(3); i < bytes; ++i)
        p[i] = uint8_t(pattern >> (8 * (i & 3)));
}

bool SGSM_renderTextToShape(ShapeRecord* target, void* font, int size, int x, int y, int option,
                            int widthSlack, int heightSlack, const uint16_t* text,
                            uint32_t colour, int fit) {
    if (!target || !text) return false;
    // Sizes out of range become 3, large ones too: 200 is drawn at 3, not at 120.
    if (size < 3 || size > 120) size = 3;
    const int tw = SHAPE_width(target), th = SHAPE_height(target);
    const int targetType = SHAPE_type(target) & 0x7F;
    // Cleared up front, so that when the drawer or the conversion fails later, no old text is left
    // behind.
    std::memset(SHAPE_pixels(target), 0, SHAPE_levelOffset(target, SHAPE_mipCount(target) + 1));
    ShapeRecord* work = SHAPE_create(tw, th, 8, 32, 0, 0, 0, 0);
    if (!work) return false;
    if (ShapeRecord* palette = SHAPE_findPalette(work)) {
        uint8_t* entries = palette->header + 16;
        for (int i = 0; i < 256; ++i) {
            // Coverage indexes this palette: 0 is clear, 1 has alpha 129, 126 has 254, and 127 and
            // above have 255, so even faint edges start at about half opacity.
            const uint32_t alpha = i >= 127 ? 255u : uint32_t(128 + i);
            SHAPE_wr32(entries + 4 * i, i == 0 ? 0u : alpha << 24 | (colour & 0xFFFFFF));
        }
    }
    uint8_t* buffer = SHAPE_pixels(work);
    const size_t bytes = size_t(tw) * size_t(th);
    int drawnW = 0, drawnH = 0;
    bool drawn = false;
    if (x == -1 && y == -1) {
        drawn = gDrawer(font, text, size, option, buffer, tw, th, 0, 0, &drawnW, &drawnH);
        // Sizes are tried downwards with the real drawer. Reaching the limit counts as too big, so
        // with no slack a text 128 wide does not fit a target 128 wide. At size 3 the loop stops
        // and the text is drawn anyway.
        while (drawn && fit == 1 && size > 3 &&
               (drawnW >= tw + widthSlack || drawnH >= th + heightSlack)) {
            std::memset(buffer, 0, bytes);
            --size;
            drawn = gDrawer(font, text, size, option, buffer, tw, th, 0, 0, &drawnW, &drawnH);
        }
        // The trial was drawn at the left edge, so it is wiped before the final draw: in a target
        // 128 wide, a text 100 wide starts at x = 14. Only x is centred; y stays 0.
        std::memset(buffer, 0, bytes);
        if (drawn)
            drawn = gDrawer(font, text, size, option, buffer, tw, th, (tw - drawnW) / 2, 0, &drawnW,
                            &drawnH);
    } else {
        SGSM_fillShape(work, colour);
        drawn = gDrawer(font, text, size, option, buffer, tw, th, x, y, &drawnW, &drawnH);
    }
    bool ok = drawn;
    if (ok) {
        if (targetType == 1 || targetType == 24) {
            // Two coverage values to a byte, by their top four bits.
            uint8_t* out = SHAPE_pixels(target);
            const int outPitch = SHAPE_getPitch(target);
            for (int r = 0; r < th; ++r)
                for (int c = 0; c + 1 < tw + 1; c += 2) {
                    // For coverages 0xF0 and 0x30 the nibbles are 15 and 3: type 1 stores 0x3F,
                    // type 24 stores 0xF3. An odd last column is paired with 0.
                    const uint8_t a = buffer[size_t(r) * size_t(tw) + size_t(c)] >> 4;
                    const uint8_t b = c + 1 < tw ? buffer[size_t(r) * size_t(tw) + size_t(c) + 1] >> 4 : 0;
                    out[size_t(r) * size_t(outPitch) + size_t(c / 2)] =
                        targetType == 1 ? uint8_t(a | b << 4) : uint8_t(a << 4 | b);
                }
            ShapeRecord* tp = SHAPE_findPalette(target);
            const ShapeRecord* wp = SHAPE_findPalette(work);
            if (tp && wp) {
                const uint8_t* src = wp->header + 16;
                uint8_t* dst = tp->header + 16;
                for (int k = 0; k < 16 && k < SHAPE_width(tp); ++k) {
                    // Nibble k stands for coverage 16 * k, so it takes that entry of the 256: k =
                    // 1 reads entry 16 with alpha 144, and k = 8 reads entry 128 with alpha 255.
                    const uint8_t* e = src + 4 * 16 * k;
                    if (targetType == 1) {
                        dst[4 * k] = e[2];
                        dst[4 * k + 1] = e[1];
                        dst[4 * k + 2] = e[0];
                        dst[4 * k + 3] = uint8_t(e[3] / 2);
                    } else {
                        SHAPE_wr16(dst + 2 * k, uint32_t(e[0] >> 7) << 15 | uint32_t(e[1] >> 3) << 10 |
                                                    uint32_t(e[2] >> 3) << 5 | uint32_t(e[3] >> 3));
                    }
                }
            }
        } else {
            ShapeRecord* converted = SHAPE_convertDefault(work, targetType);
            ok = converted && SHAPE_width(converted) == tw && SHAPE_height(converted) == th;
            if (ok) {
                std::memcpy(SHAPE_pixels(target), SHAPE_pixels(converted),
                            std::min(SHAPE_levelBytes(targetType, tw, th),
                                     SHAPE_levelBytes(SHAPE_type(converted) & 0x7F, tw, th)));
                ShapeRecord* tp = SHAPE_findPalette(target);
                const ShapeRecord* cp = SHAPE_findPalette(converted);
                if (tp && cp && SHAPE_recordSize(tp) == SHAPE_recordSize(cp))
                    std::memcpy(tp->header + 16, cp->header + 16, SHAPE_recordSize(tp) - 16);
            } else {
                std::fprintf(stderr, "error: text cannot be converted to shape type %d\n", targetType);
            }
            if (converted) SHAPE_free(converted);
        }
        if (ok && targetType == SHAPE_INDEX8) {
            // The indices are coverage values, so the smaller levels are built with the shape
            // labelled as 8-bit alpha, and the type is put back afterwards.
            SHAPE_setType(target, SHAPE_ALPHA8);
            SGSM_buildMipChain(target);
            SHAPE_setType(target, SHAPE_INDEX8);
        } else if (ok && targetType == SHAPE_INDEX4) {
            SGSM_buildMipChain(target);
        }
    }
    SHAPE_free(work);
    return ok;
}

bool SGSM_renderTextToShapeRef(ShapeRecord** target, void* font, int size, int x, int y,
                               int option, int widthSlack, int heightSlack, const uint16_t* text,
                               uint32_t colour, int fit) {
    if (!target || !*target) return false;
    return SGSM_renderTextToShape(*target, font, size, x, y, option, widthSlack, heightSlack, text,
                                  colour, fit);
}

void RMFOG_preRender() {
    SGSM_reapplyFog();
}
