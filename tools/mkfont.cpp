// mkfont: renders the built-in bitmap font from a free outline font with FreeType and writes a
// C++ source that defines the font block (BITFONT_builtinData), or, for an output ending in
// ".ffn", the font block itself as a font file of the data set.
//
//   mkfont <outline font file> <output .cpp | output .ffn>
//
// Codes 32 to 142 without gaps, in the Windows-1252 meaning of 128-142 (codes it leaves
// undefined, and 127, take the outline font's missing-glyph box, the fallback glyph); 16
// coverage levels; line height 10 (ascent 8, descent 2); a 128 x 91 image of 7 shelves of 13
// rows. Fails with a message when the font file is missing or the glyphs do not fit.
#include "tools/lib/fntf_writer.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kFirst = 32, kLast = 142;
constexpr int kImageWidth = 128, kImageHeight = 91, kShelf = 13;
constexpr int kAscent = 8, kDescent = 2;
constexpr int kPixelSize = 10;
// Glyph records start here, so that the image sits at offset 1520 and the block is 7568
// bytes with a 112-byte metal bin for the graphics library's texture record.
constexpr int kRecordsOffset = 188;
constexpr int kMetalBin = 112;

// Unicode of a code; 0 = no character (the missing-glyph box).
unsigned unicodeOf(int code) {
    static const unsigned k128[15] = {0x20AC, 0,      0x201A, 0x0192, 0x201E,
                                      0x2026, 0x2020, 0x2021, 0x02C6, 0x2030,
                                      0x0160, 0x2039, 0x0152, 0,      0x017D};
    if (code == 127) return 0;
    if (code >= 128) return k128[code - 128];
    return unsigned(code);
}

int fail(const std::string& why) {
    std::fprintf(stderr, "mkfont: %s\n", why.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return fail("usage: mkfont <outline font file> <output .cpp>");
    const std::string fontPath = argv[1];
    if (std::FILE* f = std::fopen(fontPath.c_str(), "rb")) {
        std::fclose(f);
    } else {
        return fail("the outline font '" + fontPath +
                    "' is missing (install a free font package such as fonts-dejavu-core, or set "
                    "PITCHSIDE_BUILTIN_FONT)");
    }
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library)) return fail("FreeType could not start");
    FT_Face face = nullptr;
    if (FT_New_Face(library, fontPath.c_str(), 0, &face)) {
        FT_Done_FreeType(library);
        return fail("'" + fontPath + "' is not a font FreeType can read");
    }
    FT_Set_Pixel_Sizes(face, 0, kPixelSize);

    Tools::FntfFont font;
    font.ascent = kAscent;
    font.descent = kDescent;
    font.recordsOffset = kRecordsOffset;
    font.metalBin = kMetalBin;
    font.imageWidth = kImageWidth;
    font.imageHeight = kImageHeight;
    font.coverage.assign(size_t(kImageWidth) * kImageHeight, 0);
    int penX = 0, shelf = 0;
    for (int code = kFirst; code <= kLast; ++code) {
        const unsigned u = unicodeOf(code);
        const FT_UInt index = u ? FT_Get_Char_Index(face, u) : 0;
        if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL)) {
            FT_Done_Face(face);
            FT_Done_FreeType(library);
            return fail("glyph " + std::to_string(code) + " could not be rendered");
        }
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        Tools::FntfGlyph g;
        g.code = code;
        g.advance = int((slot->advance.x + 32) >> 6);
        g.xOffset = slot->bitmap_left;
        g.yOffset = kAscent - slot->bitmap_top;
        g.width = int(bitmap.width);
        g.height = int(bitmap.rows) < kShelf ? int(bitmap.rows) : kShelf;
        if (penX + g.width > kImageWidth) {
            penX = 0;
            ++shelf;
        }
        if ((shelf + 1) * kShelf > kImageHeight) {
            FT_Done_Face(face);
            FT_Done_FreeType(library);
            return fail("the glyphs do not fit the font image");
        }
        g.x = penX;
        g.y = shelf * kShelf;
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x) {
                const int v = bitmap.buffer[y * bitmap.pitch + x];
                font.coverage[size_t(g.y + y) * kImageWidth + size_t(g.x + x)] =
                    uint8_t((v * 15 + 127) / 255);
            }
        penX += g.width + 1;
        font.glyphs.push_back(g);
    }
    const std::string familyName = face->family_name ? face->family_name : "unknown";
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    std::vector<uint8_t> block;
    std::string error;
    if (!Tools::buildFntf(font, &block, &error)) return fail(error);

    const std::string output = argv[2];
    if (output.size() > 4 && output.compare(output.size() - 4, 4, ".ffn") == 0) {
        std::ofstream file(output, std::ios::binary);
        file.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
        if (!file) return fail("cannot write " + output);
        return 0;
    }
    std::string source = "// Generated by mkfont from " + familyName + " (" + fontPath +
                         "); do not edit.\n#include \"image/bitfont_builtin.h\"\n\n"
                         "alignas(16) uint8_t BITFONT_builtinData[" +
                         std::to_string(block.size()) + "] = {";
    for (size_t i = 0; i < block.size(); ++i) {
        if (i % 16 == 0) source += "\n   ";
        source += " " + std::to_string(block[i]) + ",";
    }
    source += "\n};\nconst size_t BITFONT_builtinSize = sizeof BITFONT_builtinData;\n";
    std::ofstream out(argv[2], std::ios::binary);
    out << source;
    if (!out) return fail(std::string("cannot write ") + argv[2]);
    return 0;
}
