/*
 * Draws one line of text as solid square blocks into a row-major pixel buffer, centred in a
 * rectangle. A linear table search turns each character into a bitmap, and each lit bit becomes a
 * scale by scale block. The width calculation and the drawing loop share the same six-column
 * advance, so the two must change together or centring drifts.
 */
#include "tools/lib/pixel_font.h"

namespace Tools {

namespace {

// A 5 x 7 capital font: each glyph seven rows of five bits, the top row first.
struct Glyph {
    char c;
    // Bit 4 (value 16) is the leftmost column: 14 is 01110, lighting the middle three of five.
    uint8_t rows[7];
};
constexpr Glyph kGlyphs[] = {
    {'A', {14, 17, 17, 31, 17, 17, 17}}, {'B', {30, 17, 17, 30, 17, 17, 30}},
    {'C', {14, 17, 16, 16, 16, 17, 14}}, {'D', {30, 17, 17, 17, 17, 17, 30}},
    {'E', {31, 16, 16, 30, 16, 16, 31}}, {'F', {31, 16, 16, 30, 16, 16, 16}},
    {'G', {14, 17, 16, 23, 17, 17, 15}}, {'H', {17, 17, 17, 31, 17, 17, 17}},
    {'I', {14, 4, 4, 4, 4, 4, 14}},      {'J', {7, 2, 2, 2, 2, 18, 12}},
    {'K', {17, 18, 20, 24, 20, 18, 17}}, {'L', {16, 16, 16, 16, 16, 16, 31}},
    {'M', {17, 27, 21, 21, 17, 17, 17}}, {'N', {17, 17, 25, 21, 19, 17, 17}},
    {'O', {14, 17, 17, 17, 17, 17, 14}}, {'P', {30, 17, 17, 30, 16, 16, 16}},
    {'Q', {14, 17, 17, 17, 21, 18, 13}}, {'R', {30, 17, 17, 30, 20, 18, 17}},
    {'S', {15, 16, 16, 14, 1, 1, 30}},   {'T', {31, 4, 4, 4, 4, 4, 4}},
    {'U', {17, 17, 17, 17, 17, 17, 14}}, {'V', {17, 17, 17, 17, 17, 10, 4}},
    {'W', {17, 17, 17, 21, 21, 21, 10}}, {'X', {17, 17, 10, 4, 10, 17, 17}},
    {'Y', {17, 17, 10, 4, 4, 4, 4}},     {'Z', {31, 1, 2, 4, 8, 16, 31}},
    {'0', {14, 17, 19, 21, 25, 17, 14}}, {'1', {4, 12, 4, 4, 4, 4, 14}},
    {'2', {14, 17, 1, 2, 4, 8, 31}},     {'3', {30, 1, 1, 14, 1, 1, 30}},
    {'4', {2, 6, 10, 18, 31, 2, 2}},     {'5', {31, 16, 30, 1, 1, 17, 14}},
    {'6', {6, 8, 16, 30, 17, 17, 14}},   {'7', {31, 1, 2, 4, 8, 8, 8}},
    {'8', {14, 17, 17, 14, 17, 17, 14}}, {'9', {14, 17, 17, 15, 1, 2, 12}},
    {'-', {0, 0, 0, 31, 0, 0, 0}},       {'.', {0, 0, 0, 0, 0, 12, 12}},
    {'&', {12, 18, 20, 8, 21, 18, 13}},  {' ', {0, 0, 0, 0, 0, 0, 0}},
    {'+', {0, 4, 4, 31, 4, 4, 0}},       {':', {0, 12, 12, 0, 12, 12, 0}},
};

// Returns null for characters without an entry, lowercase letters included.
const Glyph* glyphOf(char c) {
    for (const Glyph& g : kGlyphs)
        if (g.c == c) return &g;
    return nullptr;
}

} // namespace

int pixelTextWidth(const std::string& text, int scale) {
    // Each character takes five columns plus one of spacing, and the last spacing is dropped: two
    // characters at scale 2 give 2 * 6 * 2 - 2 = 22.
    return text.empty() ? 0 : int(text.size()) * 6 * scale - scale;
}

void drawPixelText(std::vector<uint32_t>& argb, int width, int height, const std::string& text,
                   int x0, int y0, int x1, int y1, int scale, uint32_t colour) {
    // Text wider than the box makes the difference negative, so it spills over both sides.
    int x = x0 + (x1 - x0 - pixelTextWidth(text, scale)) / 2;
    const int y = y0 + (y1 - y0 - 7 * scale) / 2;
    for (char c : text) {
        if (const Glyph* g = glyphOf(c))
            for (int r = 0; r < 7; ++r)
                for (int b = 0; b < 5; ++b)
                    if (g->rows[r] & (16 >> b))
                        for (int j = 0; j < scale; ++j)
                            for (int i = 0; i < scale; ++i) {
                                const int px = x + b * scale + i, py = y + r * scale + j;
                                // Clips to the image, not to the box; argb must hold at least
                                // width * height elements.
                                if (px >= 0 && py >= 0 && px < width && py < height)
                                    argb[size_t(py * width + px)] = colour;
                            }
        // Advances for unknown characters too, leaving a blank cell that matches the measured
        // width.
        x += 6 * scale;
    }
}

} // namespace Tools
