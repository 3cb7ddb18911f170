// Outline fonts: a text drawn into a coverage buffer lies where its measure says, clipped to the
// buffer, and data that is not a font is refused.
#include "port/font/font.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace {

// The tests need a real outline font; on a machine without this file they are skipped and do not
// fail.
const char* const kFreeFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Gives each test a face built from the whole font file. The bytes stay in data_ because the face
// reads them for as long as it lives; TearDown releases the face before the members are destroyed,
// which keeps that order.
class OutlineFont : public ::testing::Test {
  protected:
    void SetUp() override {
        std::ifstream in(kFreeFont, std::ios::binary);
        // The skip returns from SetUp at once, but TearDown still runs, so release is then handed
        // the null face_.
        if (!in) GTEST_SKIP() << "no " << kFreeFont;
        data_.assign(std::istreambuf_iterator<char>(in), {});
        face_ = port::font::load(data_.data(), data_.size());
        ASSERT_NE(face_, nullptr);
    }
    void TearDown() override { port::font::release(face_); }
    std::vector<char> data_;
    port::font::Face* face_ = nullptr;
};

// Texts are 16-bit units ended by a zero, so the final 0 is the terminator and not a glyph.
const uint16_t kText[] = {'H', 'i', 0};

TEST_F(OutlineFont, DrawsInsideItsMeasureAndClipsToTheBuffer) {
    int mw = 0, mh = 0;
    ASSERT_TRUE(port::font::measureText(face_, kText, 20, &mw, &mh));
    EXPECT_GT(mw, 10);
    EXPECT_GT(mh, 15);
    constexpr int kPitch = 64, kRows = 40;
    std::vector<uint8_t> buffer(kPitch * kRows + 16, 0);
    int w = 0, h = 0;
    ASSERT_TRUE(port::font::drawText(face_, kText, 20, buffer.data(), kPitch, kRows, 4, 2, &w, &h));
    EXPECT_EQ(w, mw);
    EXPECT_EQ(h, mh);
    int lit = 0;
    for (int y = 0; y < kRows; ++y)
        for (int x = 0; x < kPitch; ++x) {
            // Zero coverage means no glyph touched the pixel. Lit pixels must fall within the
            // reported box moved to the pen: columns 4 to 4 + w - 1 and rows 2 to 2 + h - 1.
            if (!buffer[size_t(y * kPitch + x)]) continue;
            ++lit;
            EXPECT_TRUE(x >= 4 && x < 4 + w && y >= 2 && y < 2 + h) << x << "," << y;
        }
    EXPECT_GT(lit, 20);

    // Mostly outside: only what falls inside is written, nothing past the buffer's end.
    std::vector<uint8_t> small(8 * 8 + 16, 0);
    // The 8 by 8 target takes bytes 0 to 63; bytes 64 to 79 are a guard that must still be zero
    // after the clipped draw.
    ASSERT_TRUE(port::font::drawText(face_, kText, 40, small.data(), 8, 8, -4, -10, &w, &h));
    for (size_t i = 64; i < small.size(); ++i)
        EXPECT_EQ(small[i], 0) << i;
}

TEST_F(OutlineFont, RefusesBadInput) {
    const char junk[64] = "not a font at all";
    const char* why = nullptr;
    EXPECT_EQ(port::font::load(junk, sizeof junk, &why), nullptr);
    EXPECT_STREQ(why, "not a font");
    EXPECT_EQ(port::font::load(nullptr, 0), nullptr);
    uint8_t b[4] = {};
    int w = 0, h = 0;
    // One argument is spoiled in each call: a size below 1, then the text, the face and the buffer
    // as null.
    EXPECT_FALSE(port::font::drawText(face_, kText, 0, b, 2, 2, 0, 0, &w, &h));
    EXPECT_FALSE(port::font::drawText(face_, nullptr, 10, b, 2, 2, 0, 0, &w, &h));
    EXPECT_FALSE(port::font::drawText(nullptr, kText, 10, b, 2, 2, 0, 0, &w, &h));
    EXPECT_FALSE(port::font::drawText(face_, kText, 10, nullptr, 2, 2, 0, 0, &w, &h));
}

// A font file damaged as a copy or a disk damages it is told from a whole one by its table
// directory alone.
TEST_F(OutlineFont, TellsWholeFontDataFromDamaged) {
    const char* why = nullptr;
    EXPECT_TRUE(port::font::looksWhole(data_.data(), data_.size(), &why)) << why;
    std::vector<char> zeroed(data_.size(), 0), noise(data_.size());
    // A fixed seed makes the noise the same on every run; the top byte of each 32-bit step is
    // taken because the low bits of such a generator repeat quickly.
    uint32_t x = 12345;
    for (char& c : noise)
        c = char((x = x * 1103515245u + 12345u) >> 24);
    // Division binds before the bit-or, so a 1000-byte font would be cut to 500 | 1 = 501 bytes,
    // an odd length. Twenty bytes hold the 12-byte header and only half of the first 16-byte table
    // record.
    const struct {
        const char* name;
        const void* data;
        size_t size;
        const char* why;
    } cases[] = {
        {"cut short", data_.data(), data_.size() / 2 | 1, "cut short"},
        {"header only", data_.data(), 20, "cut short"},
        {"zeroed", zeroed.data(), zeroed.size(), "not a font"},
        {"noise", noise.data(), noise.size(), "not a font"},
        {"empty", data_.data(), 0, "no font data"},
    };
    for (const auto& c : cases) {
        // Cleared for each case so that a reason left by the one before cannot satisfy the
        // comparison.
        why = nullptr;
        EXPECT_FALSE(port::font::looksWhole(c.data, c.size, &why)) << c.name;
        EXPECT_STREQ(why, c.why) << c.name;
    }
}

} // namespace
