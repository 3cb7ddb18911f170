/*
 * Checks a font description and packs it into one little-endian block: header, glyph records,
 * kerning entries, then a 4-bit image with its palette and an optional metal bin. All checks and
 * offsets come first, so the block is allocated once at its final size and filled in place, with
 * gaps left zero. The output is assigned only on success; a failure leaves it untouched and puts
 * the reason in the error text, if one was given.
 */
#include "tools/lib/fntf_writer.h"

#include <algorithm>
#include <cstring>

namespace Tools {

namespace {

void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
void putFloat(std::vector<uint8_t>& b, size_t at, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    put32(b, at, v);
}
// Rounds up to a multiple of 16: 16 stays 16 and 17 becomes 32.
size_t align16(size_t n) {
    return (n + 15) & ~size_t(15);
}
bool fits(int v, int low, int high) {
    return v >= low && v <= high;
}

} // namespace

bool buildFntf(const FntfFont& font, std::vector<uint8_t>* out, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    std::vector<FntfGlyph> glyphs = font.glyphs;
    // Works on a copy, so the caller's order is kept. Sorting puts the records in ascending code
    // order and makes duplicates neighbours, which the check below needs.
    std::sort(glyphs.begin(), glyphs.end(),
              [](const FntfGlyph& a, const FntfGlyph& b) { return a.code < b.code; });
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const FntfGlyph& g = glyphs[i];
        const std::string at = "glyph " + std::to_string(g.code);
        if (i > 0 && glyphs[i - 1].code == g.code) return fail(at + " appears twice");
        // The limits are those of the stored fields: one byte for sizes, offsets and kerning
        // count, two for code and position. A larger value would be cut silently when written.
        if (!fits(g.code, 0, 65535) || !fits(g.width, 0, 255) || !fits(g.height, 0, 255) ||
            !fits(g.x, 0, 65535) || !fits(g.y, 0, 65535) || !fits(g.xOffset, -128, 127) ||
            !fits(g.yOffset, -128, 127) || g.kerning.size() > 255)
            return fail(at + " has a field out of range");
        // A narrow record has only a signed byte for the advance; a wide one adds a 16-bit copy.
        if (!fits(g.advance, font.wideRecords ? -32768 : -128, font.wideRecords ? 32767 : 127))
            return fail(at + " has an advance out of range");
        if (g.x + g.width > font.imageWidth || g.y + g.height > font.imageHeight)
            return fail(at + " lies outside the font image");
        for (const FntfKerning& k : g.kerning)
            if (!fits(k.previous, 0, 65535) || !fits(k.adjustment, -128, 127))
                return fail(at + " has a kerning entry out of range");
    }
    if (glyphs.size() > 65535) return fail("too many glyphs");
    // Coverage takes one byte per pixel. Widening before the multiplication keeps large images
    // from overflowing int.
    if (font.imageWidth < 1 || font.imageHeight < 1 || font.imageWidth > 65535 ||
        font.imageHeight > 65535 ||
        font.coverage.size() != size_t(font.imageWidth) * size_t(font.imageHeight))
        return fail("the font image does not match its size");
    // The last fixed header field, the spacing, occupies bytes 80 to 83, so records may not start
    // before 84.
    if (font.recordsOffset < 84 || !fits(font.ascent, 0, 255) || !fits(font.descent, 0, 255))
        return fail("header fields out of range");

    const size_t recordBytes = font.wideRecords ? 16 : 12;
    size_t at = size_t(font.recordsOffset) + glyphs.size() * recordBytes;
    // Kerning: per-glyph lists behind a count word, or one table of count and entries.
    std::vector<uint8_t> kerning;
    size_t pairs = 0;
    for (const FntfGlyph& g : glyphs)
        pairs += g.kerning.size();
    std::vector<uint32_t> listIndex(glyphs.size(), 0);
    if (pairs > 0) {
        kerning.assign(4 + 4 * pairs, 0);
        put32(kerning, 0, uint32_t(pairs));
        size_t entry = 0;
        for (size_t i = 0; i < glyphs.size(); ++i) {
            // Index of the glyph's first entry in the shared table. A glyph without kerning gets
            // the next glyph's index, harmless because its count is 0.
            listIndex[i] = uint32_t(entry);
            for (const FntfKerning& k : glyphs[i].kerning) {
                // Skips the leading count word: entry 0 lies at byte 4, entry 1 at byte 8.
                const size_t e = 4 + 4 * entry++;
                put16(kerning, e, uint32_t(k.previous));
                kerning[e + 2] = uint8_t(int8_t(k.adjustment));
                // Narrow records have no list index, so each entry carries the low byte of its
                // glyph's code instead.
                kerning[e + 3] = font.wideRecords ? 0 : uint8_t(glyphs[i].code);
            }
        }
        // Wide records store the list index in 16 bits.
        if (font.wideRecords && entry > 65535) return fail("too many kerning entries");
    }
    // Offset 0 means that the font has no kerning.
    const size_t kerningAt = pairs ? at : 0;
    at += kerning.size();
    const size_t imageAt = align16(at);
    const size_t rowBytes = (size_t(font.imageWidth) + 1) / 2;
    const size_t pixelBytes = size_t(font.imageHeight) * rowBytes;
    // From here to metalAt, offsets count from the image's start, not the block's. A 5 by 3 image
    // has 3-byte rows and 9 pixel bytes, so the palette lies at align16(25) = 32 and the metal
    // bin, if present, at 112.
    const size_t paletteAt = align16(16 + pixelBytes);
    const size_t metalAt = paletteAt + 16 + 16 * 4;
    const size_t imageBytes = metalAt + (font.metalBin > 0 ? 16 + size_t(font.metalBin) : 0);
    const size_t total = imageAt + imageBytes;
    if (total > 0xFFFFFFFFu) return fail("the font block is too large");

    std::vector<uint8_t> b(total, 0);
    std::memcpy(b.data(), "FNTF", 4);
    put32(b, 4, uint32_t(total));
    put16(b, 10, uint32_t(glyphs.size()));
    put32(b, 12, font.wideRecords ? 0x40000u : 0u);
    b[18] = uint8_t(font.ascent);
    b[19] = uint8_t(font.descent);
    put32(b, 20, uint32_t(font.recordsOffset));
    put32(b, 24, uint32_t(kerningAt));
    put32(b, 28, uint32_t(imageAt));
    putFloat(b, 56, font.horizontalScale);
    putFloat(b, 60, font.verticalScale);
    putFloat(b, 80, font.spacing);
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const FntfGlyph& g = glyphs[i];
        const size_t r = size_t(font.recordsOffset) + i * recordBytes;
        put16(b, r, uint32_t(g.code));
        b[r + 2] = uint8_t(g.width);
        b[r + 3] = uint8_t(g.height);
        put16(b, r + 4, uint32_t(g.x));
        put16(b, r + 6, uint32_t(g.y));
        // In a wide record this may be just the low byte: an advance of 300 stores 0x2C here and
        // the full 0x012C at byte 14.
        b[r + 8] = uint8_t(int8_t(g.advance));
        b[r + 9] = uint8_t(int8_t(g.xOffset));
        b[r + 10] = uint8_t(int8_t(g.yOffset));
        b[r + 11] = uint8_t(g.kerning.size());
        if (font.wideRecords) {
            put16(b, r + 12, listIndex[i]);
            put16(b, r + 14, uint32_t(int16_t(g.advance)));
        }
    }
    if (!kerning.empty()) std::memcpy(b.data() + kerningAt, kerning.data(), kerning.size());

    // The image: a 'y' shape record, its '*' palette and an optional metal bin.
    const size_t s = imageAt;
    // The low byte is the record's tag and the upper 24 bits the distance to the next record; a
    // palette at 32 gives 0x2000 | 'y'.
    put32(b, s, uint32_t(paletteAt) << 8 | 'y');
    put16(b, s + 4, uint32_t(font.imageWidth));
    put16(b, s + 6, uint32_t(font.imageHeight));
    for (int y = 0; y < font.imageHeight; ++y)
        for (int x = 0; x < font.imageWidth; ++x) {
            const uint8_t v = font.coverage[size_t(y) * size_t(font.imageWidth) + size_t(x)] & 15;
            uint8_t& cell = b[s + 16 + size_t(y) * rowBytes + size_t(x) / 2];
            // Even columns fill the low half of a byte and odd ones the high half: pixels 3 and 10
            // become 0xA3. With an odd width the last high half stays 0.
            cell = uint8_t((x & 1) ? (cell & 0x0F) | v << 4 : (cell & 0xF0) | v);
        }
    const size_t p = s + paletteAt;
    // A distance of 0 marks the last record in the chain.
    put32(b, p, (font.metalBin > 0 ? uint32_t(metalAt - paletteAt) << 8 : 0u) | '*');
    put16(b, p + 4, 16);
    put16(b, p + 6, 1);
    // Multiplying by 17 spreads 0..15 evenly over 0..255 in the top byte, so entry 8 becomes
    // 0x88FFFFFF; the other three bytes are constant.
    for (uint32_t i = 0; i < 16; ++i)
        put32(b, p + 16 + 4 * i, (i * 17) << 24 | 0xFFFFFFu);
    if (font.metalBin > 0) {
        const size_t m = s + metalAt;
        b[m] = 'i';
        put16(b, m + 4, uint32_t(font.metalBin));
        put16(b, m + 6, 0x10);
        const std::string tag = "QVGL" + std::to_string(font.metalBin);
        // The copy is limited to the bin's size, so a very small bin gets a shortened tag; bytes
        // after the tag stay zero.
        std::memcpy(b.data() + m + 16, tag.data(), std::min(tag.size(), size_t(font.metalBin)));
    }
    *out = std::move(b);
    return true;
}

} // namespace Tools
