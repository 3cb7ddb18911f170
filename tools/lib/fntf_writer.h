// Writes bitmap font blocks ("FNTF"): header, glyph records sorted by code, kerning data and the
// font image, a 4-bit shape ('y') whose 16-entry palette ramps white from clear to opaque.
// Self-contained (no calls into the game's libraries), so that the font tool that renders the
// built-in font can use it before those libraries are built.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace Tools {

struct FntfKerning {
    int previous = 0;   // the character before
    int adjustment = 0; // font pixels added before this glyph
};

struct FntfGlyph {
    int code = 0;
    int width = 0, height = 0; // glyph image size (0-255)
    int x = 0, y = 0;          // place in the font image
    int advance = 0;
    int xOffset = 0, yOffset = 0;
    std::vector<FntfKerning> kerning;
};

struct FntfFont {
    std::vector<FntfGlyph> glyphs; // any order; written sorted by code
    int ascent = 8, descent = 2;
    // 16-byte records: per-glyph kerning lists and 16-bit advances (else 12-byte records and
    // one shared kerning table).
    bool wideRecords = false;
    float horizontalScale = 1.0f, verticalScale = 1.0f, spacing = 0.0f;
    int recordsOffset = 128; // where the glyph records start (the header and driver fields
                             // come before)
    int imageWidth = 0, imageHeight = 0;
    std::vector<uint8_t> coverage; // imageWidth x imageHeight values 0-15, row by row
    int metalBin = 0;              // data bytes of an 'i' record behind the palette (0: none)
};

// The block; false with a message when a glyph or the image does not fit the format.
bool buildFntf(const FntfFont& font, std::vector<uint8_t>* out, std::string* error);

} // namespace Tools
