/*
 * Keeps a copy of the target shape's size, format, pitch, pointers and clip in one shared context,
 * and reads, writes and blends pixels through it. A target has to be set before drawing, and set
 * again if the shape's format or memory changes. Reads go from clip test to bit offset to raw
 * bits, which are then widened to ARGB; writes pack ARGB back into the target format first. A fill
 * leaves its replicated colour in shared state, where the row writers of the blit code pick it up.
 * The HSV adjustment runs this whole path over each pixel of a shape.
 */
#include "image/draw.h"

#include "image/draw_blit.h"
#include "image/shape_convert.h"
#include "image/shape_quantize.h"

#include <cstring>

namespace draw_detail {

DrawContext gContext = {};
// Neither record has pixels, so selecting one makes the clip test fail and drawing does nothing.
// The first also serves as the blank state that DRAW_setTarget starts from.
const DrawContext kBuiltin[2] = {
    {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, nullptr, nullptr},
    {0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, nullptr, nullptr},
};
int gDisplayWidth = 0, gDisplayHeight = 0;
// Holds a raw pixel value already repeated across 32 bits, not an ARGB colour, except at 24 and 32
// bits, where it is kept as given.
uint32_t gFillValue = 0;
int gFillMode = 0;

inline uint32_t drawArgb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return a << 24 | r << 16 | g << 8 | b;
}

int sizeShiftOf(int storage) {
    switch (storage) {
    case 8:
        return 0;
    case 16:
        return 1;
    case 24: // three bytes: the shift is only a hint for 24-bit rows
        return 1;
    case 32:
        return 2;
    default:
        return 0;
    }
}

float clamp01(float v) {
    return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
}

} // namespace draw_detail

using namespace draw_detail;

const DrawContext& DRAW_context() {
    return gContext;
}

const DrawContext* DRAW_builtinContext(int index) {
    return index == 0 || index == 1 ? &kBuiltin[index] : nullptr;
}

// The context borrows the shape and its pixels and frees neither, so the shape has to stay alive
// until another target is set or this one is reset. The clip is opened to the full shape each
// time, so a narrower clip must be set afterwards.
bool DRAW_setTarget(ShapeRecord* shape) {
    gContext = kBuiltin[0];
    gContext.kind = 0;
    if (!shape) return true;
    const int bits = SHAPE_getBitsPerPixel(shape);
    gContext.tag = DRAW_TAG_WINDOW;
    gContext.width = SHAPE_width(shape);
    gContext.height = SHAPE_height(shape);
    gContext.type = uint8_t(SHAPE_type(shape));
    gContext.bits = uint8_t(bits);
    gContext.storage = uint8_t(SHAPE_storageBits(bits));
    gContext.sizeShift = uint8_t(sizeShiftOf(gContext.storage));
    gContext.kind = 0;
    gContext.clipX0 = 0;
    gContext.clipY0 = 0;
    gContext.clipX1 = gContext.width;
    gContext.clipY1 = gContext.height;
    gContext.pitch = SHAPE_getPitch(shape);
    gContext.shape = shape;
    gContext.pixels = SHAPE_pixels(shape);
    return true;
}

void DRAW_resetTarget() {
    DRAW_setTarget(nullptr);
}

// The record is copied, so later changes to the caller's record have no effect, but the shape and
// pixel pointers in it are still shared.
void DRAW_setContext(const DrawContext* record) {
    if (!record) {
        DRAW_resetTarget();
        return;
    }
    gContext = *record;
}

void DRAW_selectBuiltinContext(int index) {
    if (index == 0 || index == 1) gContext = kBuiltin[index];
}

void DRAW_flush() {}

void DRAW_setDisplaySize(int width, int height) {
    gDisplayWidth = width;
    gDisplayHeight = height;
}

// Each edge is limited on its own: with a width of 640, x0 = -5 becomes 0 and x1 = 700 becomes
// 640. Edges given in reverse order are not swapped and leave an empty clip.
void DRAW_setClipRect(int x0, int y0, int x1, int y1) {
    const int w = gContext.width ? gContext.width : gDisplayWidth;
    const int h = gContext.height ? gContext.height : gDisplayHeight;
    auto limit = [](int v, int most) { return v < 0 ? 0 : v > most ? most : v; };
    gContext.clipX0 = limit(x0, w);
    gContext.clipX1 = limit(x1, w);
    gContext.clipY0 = limit(y0, h);
    gContext.clipY1 = limit(y1, h);
}

uint32_t DRAW_fillValue() {
    return gFillValue;
}

void DRAW_setFillMode(int mode) {
    gFillMode = mode;
}

// The colour is a raw pixel of the target format. It is repeated so that a writer can take whole
// bytes or words: at 4 bits, 0xA becomes 0xAA and then 0xAAAAAAAA. The value must be stored before
// DRAW_fillRect runs, because the writers fetch it from there.
void DRAW_fillClipRect(uint32_t colour) {
    switch (gContext.bits) {
    case 4:
        colour = (colour & 0xF) * 0x11u;
        colour *= 0x01010101u;
        break;
    case 8:
        colour = (colour & 0xFF) * 0x01010101u;
        break;
    case 15:
    case 16:
        colour = (colour & 0xFFFF) * 0x00010001u;
        break;
    default:
        break;
    }
    gFillValue = colour;
    if (gFillMode < 0) gFillMode = 0;
    DRAW_fillRect(gContext.clipX0, gContext.clipY0, gContext.clipX1 - gContext.clipX0,
                  gContext.clipY1 - gContext.clipY0);
}

// The null test on pixels comes first, so single-pixel reads and writes are harmless no-ops while
// there is no target. The right and bottom edges are exclusive.
bool DRAW_inClip(int x, int y) {
    return gContext.pixels && x >= gContext.clipX0 && x < gContext.clipX1 && y >= gContext.clipY0 &&
           y < gContext.clipY1;
}

// With a shape, the shape's own addressing decides, which covers swizzled layouts. A context
// installed without a shape is taken as plain rows of pitch bytes.
size_t DRAW_pixelBitOffset(int x, int y) {
    if (gContext.shape) return SHAPE_getPixelBitOffset(gContext.shape, x, y, 0);
    return (size_t(y) * size_t(gContext.pitch)) * 8 + size_t(x) * gContext.storage;
}

// The bit position within the byte is dropped, so for 4-bit pixels two neighbours can give the
// same address; use the bit offset there.
uint8_t* DRAW_pixelAddress(int x, int y) {
    return gContext.pixels + DRAW_pixelBitOffset(x, y) / 8;
}

// Outside the clip the result is 0, which a caller cannot tell from a pixel whose value is 0.
uint32_t DRAW_getPixel(int x, int y) {
    if (!DRAW_inClip(x, y)) return 0;
    return SHAPE_readPixelBits(gContext.pixels, DRAW_pixelBitOffset(x, y), gContext.storage);
}

void DRAW_putPixel(int x, int y, uint32_t value) {
    if (!DRAW_inClip(x, y)) return;
    SHAPE_writePixelBits(gContext.pixels, DRAW_pixelBitOffset(x, y), gContext.storage, value);
}

// The value 0 reads as fully transparent and the rest as opaque. Low bits are filled with zeros,
// so 0xFFFF gives red 248, green 252 and blue 248.
uint32_t DRAW_565ToArgb(uint32_t p) {
    if (p == 0) return 0;
    return drawArgb(255, (p >> 11 & 31) << 3, (p >> 5 & 63) << 2, (p & 31) << 3);
}

uint32_t DRAW_1555ToArgb(uint32_t p) {
    return drawArgb((p & 0x8000) ? 255 : 0, (p >> 10 & 31) << 3, (p >> 5 & 31) << 3, (p & 31) << 3);
}

// The tests follow the order of storage size, then type, since several types share one size. A
// full 4444 nibble widens to 240, not 255.
uint32_t DRAW_pixelToArgb(uint32_t raw) {
    switch (gContext.storage) {
    case 16:
        if (gContext.bits == 15) return DRAW_1555ToArgb(raw);
        if (gContext.type == SHAPE_4444)
            return drawArgb((raw >> 12 & 15) << 4, (raw >> 8 & 15) << 4, (raw >> 4 & 15) << 4,
                            (raw & 15) << 4);
        if (gContext.type == SHAPE_AL88) {
            const uint32_t l = raw & 255;
            return drawArgb(raw >> 8 & 255, l, l, l);
        }
        return DRAW_565ToArgb(raw);
    case 24:
    case 32:
        if (gContext.type == SHAPE_6666) {
            // Repeating the top bits at the bottom spreads 6 bits over the full range: 63 becomes
            // 255, 32 becomes 130 and 0 stays 0.
            auto x = [](uint32_t v) { return (v << 2 | v >> 4) & 255; };
            return drawArgb(x(raw >> 18 & 63), x(raw >> 12 & 63), x(raw >> 6 & 63), x(raw & 63));
        }
        // The two alpha bits become 0, 85, 170 or 255, and each 10-bit channel keeps its upper 8
        // bits.
        if (gContext.type == SHAPE_2101010)
            return drawArgb(((raw >> 30) * 255 + 2) / 3, raw >> 22 & 255, raw >> 12 & 255,
                            raw >> 2 & 255);
        return raw;
    default:
        // Indices are looked up in the default palette, not in one belonging to the target shape.
        if (gContext.storage <= 8) return SHAPE_defaultPalette()[raw & 255];
        return raw;
    }
}

uint32_t DRAW_packArgb(uint32_t c) {
    const int storage = gContext.storage;
    if (storage <= 8) return uint32_t(DRAW_colourToIndex(c));
    if (gContext.bits == 15) return SHAPE_pack1555(c);
    if (storage == 16) {
        if (gContext.type == SHAPE_4444) return SHAPE_pack4444(c);
        // The shift leaves alpha in the high byte and red in the low one, so red alone supplies
        // the luminance.
        if (gContext.type == SHAPE_AL88) return c >> 16;
        return SHAPE_pack565(c);
    }
    if (storage < 24) return 0;
    if (gContext.type == SHAPE_6666) return SHAPE_pack6666(c);
    if (gContext.type == SHAPE_2101010) return SHAPE_pack2101010(c);
    return c;
}

uint32_t DRAW_getPaletteEntry(int index) {
    return SHAPE_defaultPalette()[index & 255];
}

int DRAW_colourToIndex(uint32_t c) {
    const uint8_t* table = SHAPE_currentInverseTable();
    // The table is indexed by the top 5 bits of red, green and blue: pure red gives 31 << 10 =
    // 31744. Alpha plays no part in the index.
    if (table) return table[(c >> 19 & 31) << 10 | (c >> 11 & 31) << 5 | (c >> 3 & 31)];
    return SHAPE_nearestColour(SHAPE_defaultPalette(), c);
}

uint32_t DRAW_mixRounded(uint32_t c, uint32_t d) {
    const uint32_t sa = c >> 24;
    // Opaque colours must return early, because the shift by 8 below would darken them: (255 * 255
    // + 128) >> 8 is 254.
    if (sa >= 255) return c;
    auto mix = [&](int shift) {
        return ((c >> shift & 255) * sa + (d >> shift & 255) * (255 - sa) + 128) >> 8;
    };
    const uint32_t da = d >> 24;
    return drawArgb(sa > da ? sa : da, mix(16), mix(8), mix(0));
}

void DRAW_blendPixel(int x, int y, uint32_t c) {
    const uint32_t sa = c >> 24;
    if (!DRAW_inClip(x, y) || sa == 0) return;
    if (gContext.type == SHAPE_565) {
        uint32_t out = c;
        if (sa < 255) out = DRAW_mixRounded(c, DRAW_565ToArgb(DRAW_getPixel(x, y)));
        DRAW_putPixel(x, y, SHAPE_pack565(out));
        return;
    }
    uint32_t out = c;
    if (sa < 255) {
        const uint32_t d = DRAW_pixelToArgb(DRAW_getPixel(x, y));
        const uint32_t da = d >> 24;
        // Over a fully transparent pixel the colour is stored as it is, alpha included. Otherwise
        // f is the share of the old pixel and g the combined alpha; with sa = 128 and da = 255, f
        // is 126 and g is 255. Both alphas are above 0 here, so g cannot be 0 in the division.
        if (da > 0) {
            const uint32_t f = da * (255 - sa) >> 8;
            const uint32_t g = 255 - (255 - da) * (255 - sa) / 255;
            auto mix = [&](int shift) {
                const uint32_t v = ((c >> shift & 255) * sa + (d >> shift & 255) * f) / g;
                return v > 255 ? 255u : v;
            };
            out = drawArgb(g, mix(16), mix(8), mix(0));
        }
    }
    DRAW_putPixel(x, y, DRAW_packArgb(out));
}

void DRAW_adjustHsv(ShapeRecord* shape, float hueShift, float saturationShift, float valueShift) {
    DRAW_setTarget(shape);
    // A null shape has already reset the target by this point.
    if (!shape) return;
    for (int y = 0; y < gContext.height; ++y)
        for (int x = 0; x < gContext.width; ++x) {
            const uint32_t c = DRAW_pixelToArgb(DRAW_getPixel(x, y));
            const float r = float(c >> 16 & 255) / 255.0f, g = float(c >> 8 & 255) / 255.0f,
                        b = float(c & 255) / 255.0f;
            const float mx = r > g ? (r > b ? r : b) : (g > b ? g : b);
            const float mn = r < g ? (r < b ? r : b) : (g < b ? g : b);
            float v = mx;
            float s = mx > 0.0f ? (mx - mn) / mx : 0.0f;
            float h = 0.0f;
            // Greys have no hue, and skipping them avoids dividing by a zero delta. Pure green
            // gives 2 + 0, then 120 degrees, then a third of a turn.
            if (s != 0.0f) {
                const float delta = mx - mn;
                if (r == mx)
                    h = (g - b) / delta;
                else if (g == mx)
                    h = 2.0f + (b - r) / delta;
                else
                    h = 4.0f + (r - g) / delta;
                h *= 60.0f;
                if (h < 0.0f) h += 360.0f;
                h /= 360.0f;
            }
            // hueShift is in degrees, and only one turn is added or removed, so it should lie
            // within 360 either way.
            h += hueShift / 360.0f;
            if (h > 1.0f) h -= 1.0f;
            if (h < 0.0f) h += 1.0f;
            // Greys stay grey; their hue of 0 would otherwise tint them red.
            if (s != 0.0f) s = clamp01(s + saturationShift / 255.0f);
            v = clamp01(v + valueShift / 255.0f);
            float ro = v, go = v, bo = v;
            if (s != 0.0f) {
                float hh = h * 360.0f;
                // A hue of exactly one turn folds back to 0, as sector 6 would land in the default
                // case.
                if (hh >= 360.0f) hh = 0.0f;
                hh /= 60.0f;
                const int sector = int(hh);
                const float f = hh - float(sector);
                const float p = v * (1.0f - s), q = v * (1.0f - s * f),
                            t = v * (1.0f - s * (1.0f - f));
                switch (sector) {
                case 0:
                    ro = v, go = t, bo = p;
                    break;
                case 1:
                    ro = q, go = v, bo = p;
                    break;
                case 2:
                    ro = p, go = v, bo = t;
                    break;
                case 3:
                    ro = p, go = q, bo = v;
                    break;
                case 4:
                    ro = t, go = p, bo = v;
                    break;
                default:
                    ro = v, go = p, bo = q;
                    break;
                }
            }
            // Alpha is carried over unchanged, and the channels are truncated rather than rounded.
            const uint32_t out = (c & 0xFF000000u) | uint32_t(ro * 255.0f) << 16 |
                                 uint32_t(go * 255.0f) << 8 | uint32_t(bo * 255.0f);
            DRAW_putPixel(x, y, DRAW_packArgb(out));
        }
}
