/*
 * Loads a font from memory through FreeType, checks a font file's structure without FreeType, and
 * measures or draws a line of text into an 8-bit coverage buffer. A loaded face carries its own
 * library instance, and release ends both. Drawing and measuring share one layout loop, so a
 * measured width matches what drawing advances over.
 */
#include "port/font/font.h"

#include "port/font/freetype_api.h"

#include <algorithm>

namespace port::font {

struct Face {
    FT_Library library;
    FT_Face face;
};

Face* load(const void* data, size_t size, const char** error) {
    auto fail = [&](const char* why) -> Face* {
        if (error) *error = why;
        return nullptr;
    };
    if (!data || size == 0) return fail("no font data");
    if (!freetypeLibraryLoad(error)) return nullptr;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return fail("the font library cannot start");
    FT_Face face = nullptr;
    // FreeType reads from the caller's memory without copying it, so the data must stay alive and
    // unchanged until release.
    if (FT_New_Memory_Face(library, static_cast<const FT_Byte*>(data), FT_Long(size), 0, &face) !=
        0) {
        FT_Done_FreeType(library);
        return fail("not a font");
    }
    auto* out = new Face{library, face};
    return out;
}

void release(Face* face) {
    if (!face) return;
    // The face goes first, because ending the library would also destroy its faces and leave this
    // pointer dangling.
    FT_Done_Face(face->face);
    FT_Done_FreeType(face->library);
    delete face;
}

// Checks only the header and that every table lies inside the data; table contents and checksums
// are not read.
bool looksWhole(const void* data, size_t size, const char** error) {
    auto fail = [&](const char* why) {
        if (error) *error = why;
        return false;
    };
    if (!data || size == 0) return fail("no font data");
    const auto* b = static_cast<const uint8_t*>(data);
    auto be32 = [b](size_t at) {
        return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 |
               uint32_t(b[at + 3]);
    };
    if (size < 12) return fail("cut short");
    const uint32_t tag = be32(0);
    if (tag != 0x00010000u && tag != 0x74727565u /* true */ && tag != 0x4F54544Fu /* OTTO */)
        return fail("not a font");
    const size_t tables = size_t(b[4]) << 8 | b[5];
    if (tables == 0) return fail("not a font");
    // A 12-byte header is followed by 16 bytes per table, so 10 tables need at least 172 bytes.
    if (12 + 16 * tables > size) return fail("cut short");
    for (size_t i = 0; i < tables; ++i) {
        // Held in 64 bits so that the sum of two large 32-bit values cannot wrap round and pass
        // the test.
        const uint64_t offset = be32(12 + 16 * i + 8), length = be32(12 + 16 * i + 12);
        if (offset + length > size) return fail("cut short");
    }
    return true;
}

namespace {

// With a null buffer nothing is rendered and only the size is worked out. The text must end in a
// zero unit.
bool run(Face* face, const uint16_t* text, int pixelSize, uint8_t* buffer, int pitch, int rows,
         int x, int y, int* width, int* height) {
    if (!face || !text || pixelSize < 1 || pixelSize > 512) return false;
    if (FT_Set_Pixel_Sizes(face->face, 0, FT_UInt(pixelSize)) != 0) return false;
    const FT_Size_Metrics& m = face->face->size->metrics;
    // Metrics are in 64ths of a pixel and the descender is normally negative: 1216 and -320 give
    // an ascent of 19 and a line height of 24.
    const int ascent = int(m.ascender >> 6);
    const int lineHeight = int((m.ascender - m.descender) >> 6);
    int pen = 0;
    for (const uint16_t* c = text; *c; ++c) {
        const FT_UInt index = FT_Get_Char_Index(face->face, *c);
        // A glyph that fails to load is skipped and takes no width.
        if (FT_Load_Glyph(face->face, index, FT_LOAD_DEFAULT) != 0) continue;
        FT_GlyphSlot slot = face->face->glyph;
        if (buffer && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0) {
            const FT_Bitmap& b = slot->bitmap;
            const int left = x + pen + slot->bitmap_left;
            // y is the top of the line, so the baseline lies at y + ascent.
            const int top = y + ascent - slot->bitmap_top;
            for (int r = 0; r < int(b.rows); ++r) {
                const int row = top + r;
                if (row < 0 || row >= rows) continue;
                for (int col = 0; col < int(b.width); ++col) {
                    const int column = left + col;
                    if (column < 0 || column >= pitch) continue;
                    uint8_t& out = buffer[size_t(row) * size_t(pitch) + size_t(column)];
                    // Keeping the larger value stops a glyph's empty pixels from erasing a
                    // neighbour it overlaps.
                    out = std::max(out, b.buffer[r * b.pitch + col]);
                }
            }
        }
        pen += int(slot->advance.x >> 6);
    }
    if (width) *width = pen;
    if (height) *height = lineHeight;
    return true;
}

} // namespace

bool drawText(Face* face, const uint16_t* text, int pixelSize, uint8_t* buffer, int pitch, int rows,
              int x, int y, int* width, int* height) {
    // A null buffer is refused here, since run would take it as a request to measure.
    if (!buffer || pitch <= 0 || rows <= 0) return false;
    return run(face, text, pixelSize, buffer, pitch, rows, x, y, width, height);
}

bool measureText(Face* face, const uint16_t* text, int pixelSize, int* width, int* height) {
    return run(face, text, pixelSize, nullptr, 0, 0, 0, 0, width, height);
}

} // namespace port::font
