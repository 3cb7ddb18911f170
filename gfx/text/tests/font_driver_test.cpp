// The text driver on the recording device: the font image converted to the display's type,
// glyph quads, one draw a text, and long texts kept within the batch.
#include "gfx/device/error_report.h"
#include "gfx/device/tests/recording_display.h"
#include "gfx/render/render_layer.h"
#include "gfx/text/font_driver.h"
#include "gfx/texture/tar.h"
#include "image/bitfont.h"
#include "image/bitfont_builtin.h"
#include "image/shape.h"
#include "tools/lib/fntf_writer.h"
#include "tools/lib/fsh_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using gfx_test::rec::Op;
namespace Font = QVGL::Font;

// The tests run on the built-in font, prepared before each one and given back after it. They write
// driver fields straight into that font block, not into a copy.
class TextDriver : public gfx_test::RecordingDisplay {
  protected:
    void SetUp() override {
        QVGL::InstallRenderLayer();
        RecordingDisplay::SetUp();
        // Type 0 makes the driver look at the display again, so a type kept from a test with
        // another back buffer format is not used here.
        Font::SetShapeType(0);
        Font::Install();
        font_ = BITFONT_builtinData;
        ASSERT_EQ(Font::Prepare(font_), 2);
        // The calls made while the display and texture were set up are dropped, so a test sees
        // only its own.
        gfx_test::rec::GetLog().clear();
    }
    // The font gives its texture back while the display it was made on is still there, so Release
    // comes before the base class's TearDown.
    void TearDown() override {
        Font::Release(font_);
        BITFONT_setDriver(nullptr);
        RecordingDisplay::TearDown();
    }
    // Stores the float's bit pattern at a byte offset from the start of the font block, as
    // SHAPE_wr32 takes an integer word.
    static void SetFloat(uint8_t* font, int at, float f) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        SHAPE_wr32(font + at, bits);
    }
    static std::vector<std::string> Draws() { return Calls(Op::DrawIndexedPrimitiveUP); }

    // As a member it is built before SetUp and destroyed after TearDown, so Prepare and Release
    // both run inside the same heap scope.
    Tools::ShapeHeapScope heap_;
    uint8_t* font_ = nullptr;
};

TEST_F(TextDriver, TheBuiltInImageIsConvertedToAPowerOfTwoHeight) {
    // The word at byte 28 of the font block is the offset of the image from the block's start.
    const ShapeRecord* image = reinterpret_cast<const ShapeRecord*>(font_ + SHAPE_rd32(font_ + 28));
    ASSERT_EQ(SHAPE_width(image), 128);
    ASSERT_EQ(SHAPE_height(image), 91);
    const ShapeRecord* copy = Font::ConvertedOf(font_);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(SHAPE_type(copy), SHAPE_8888); // the 32-bit display's type
    EXPECT_EQ(SHAPE_width(copy), 128);
    EXPECT_EQ(SHAPE_height(copy), 128);
    const uint8_t* pixels = SHAPE_pixels(copy);
    bool anyInk = false, belowClear = true;
    // Four bytes a pixel with alpha in the last, so the 91 image rows end at byte 46592 and the
    // clear rows run from there to 65536.
    for (size_t i = 0; i < 91 * 128 * 4; i += 4)
        anyInk |= pixels[i + 3] != 0;
    for (size_t i = 91 * 128 * 4; i < 128 * 128 * 4; ++i)
        belowClear &= pixels[i] == 0;
    EXPECT_TRUE(anyInk);
    EXPECT_TRUE(belowClear);
    // The four bytes directly behind the last pixel row must be this tag.
    EXPECT_EQ(std::memcmp(pixels + 128 * 128 * 4, "CSHP", 4), 0);
    // Drawn through a private texture of the copy.
    QVGL::TAR* tar = Font::TextureOf(font_);
    ASSERT_NE(tar, nullptr);
    EXPECT_EQ(tar->GetShape(), copy);
    // Preparing the same image again makes nothing new.
    EXPECT_EQ(Font::Prepare(font_), 2);
    EXPECT_EQ(Font::ConvertedOf(font_), copy);
    // Pairs with the second Prepare above; the Release in TearDown pairs with the one in SetUp.
    Font::Release(font_);
}

// The same font on an R5G6B5 desktop, where the type found from the display must be 565 instead of
// 8888.
class SixteenBitTextDriver : public TextDriver {
    void Configure() override { gfx_test::rec::Adapter().desktop.Format = port::gpu::FMT_R5G6B5; }
};

TEST_F(SixteenBitTextDriver, ConvertsTo565) {
    ASSERT_NE(Font::ConvertedOf(font_), nullptr);
    EXPECT_EQ(SHAPE_type(Font::ConvertedOf(font_)), SHAPE_565);
    EXPECT_EQ(SHAPE_height(Font::ConvertedOf(font_)), 128);
}

TEST_F(TextDriver, GlyphsBecomeQuadsOfTheirImageSquare) {
    const uint8_t* g = BITFONT_findGlyph(font_, 'W');
    ASSERT_NE(g, nullptr);
    SetFloat(font_, 56, 2.0f);  // horizontal scale
    SetFloat(font_, 60, 3.0f);  // vertical scale
    SetFloat(font_, 48, 0.5f);  // u offset in image pixels
    SetFloat(font_, 40, 0.25f); // z
    SHAPE_wr32(font_ + 32, 0xFF102030u);
    Font::Begin(font_);
    Font::DrawGlyph(font_, g, 100.0f, 50.0f);
    ASSERT_EQ(Font::VertexCount(), 4u);
    ASSERT_EQ(Font::IndexCount(), 6u);
    // From the glyph record: width and height in bytes 2 and 3, the image position in the 16-bit
    // words at 4 and 6, and signed pen offsets in bytes 9 and 10.
    const float w = g[2], h = g[3], gx = SHAPE_rd16(g + 4), gy = SHAPE_rd16(g + 6);
    const float xo = int8_t(g[9]), yo = int8_t(g[10]);
    const QVGL::FontVertex* v = Font::Vertices();
    // Corners run top left, top right, bottom right, bottom left. The scales act on the glyph's
    // offset and size but not on the pen position. Both texture axes divide by 128 because the
    // converted copy is 128 rows high, not the 91 of the source image.
    const float want[4][4] = {
        {100 + xo * 2, 50 + yo * 3, (gx + 0.5f) / 128, gy / 128},
        {100 + (xo + w) * 2, 50 + yo * 3, (gx + w + 0.5f) / 128, gy / 128},
        {100 + (xo + w) * 2, 50 + (yo + h) * 3, (gx + w + 0.5f) / 128, (gy + h) / 128},
        {100 + xo * 2, 50 + (yo + h) * 3, (gx + 0.5f) / 128, (gy + h) / 128}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(v[k].x, want[k][0]) << k;
        EXPECT_FLOAT_EQ(v[k].y, want[k][1]) << k;
        EXPECT_FLOAT_EQ(v[k].u, want[k][2]) << k;
        EXPECT_FLOAT_EQ(v[k].v, want[k][3]) << k;
        EXPECT_EQ(v[k].z, 0.25f);
        EXPECT_EQ(v[k].rhw, 1.0f);
        EXPECT_EQ(v[k].colour, 0xFF102030u);
    }
    // Two triangles, 0-1-3 and 3-1-2, share the diagonal between the top right and bottom left
    // corners.
    EXPECT_EQ(std::vector<uint16_t>(Font::Indices(), Font::Indices() + 6),
              (std::vector<uint16_t>{0, 1, 3, 3, 1, 2}));
    Font::DrawGlyph(font_, g, 0.0f, 0.0f);
    // The second glyph's indices count on from the four vertices of the first.
    EXPECT_EQ(Font::Indices()[6], 4u);
    EXPECT_GT(Font::End(font_), 0);
    // Two glyphs give 8 vertices and 4 triangles; the last number is the 28-byte vertex size.
    EXPECT_EQ(Draws(), std::vector<std::string>{"DrawIndexedPrimitiveUP(4,0,8,4,101,28)"});
}

TEST_F(TextDriver, ATextIsOneDrawAndAnEmptyOneNone) {
    BITFONT_draw(font_, 10.0f, 10.0f, "Pitchside 1-0");
    // The 13 characters give 52 vertices and 26 triangles, so the space takes a quad too.
    EXPECT_EQ(Draws(), std::vector<std::string>{"DrawIndexedPrimitiveUP(4,0,52,26,101,28)"});
    gfx_test::rec::GetLog().clear();
    EXPECT_EQ(BITFONT_draw(font_, 10.0f, 10.0f, "\n\n"), 0);
    EXPECT_TRUE(Draws().empty());
}

TEST_F(TextDriver, LongTextsStayWithinTheBatch) {
    // printf takes up to 8192 characters; the batch holds 1024 glyphs a draw.
    const std::string text(2500, 'x');
    // 2500 glyphs split into 1024, 1024 and 452, and the last draw has 452 * 4 = 1808 vertices and
    // 904 triangles.
    BITFONT_printf(font_, 0.0f, 0.0f, "%s", text.c_str());
    EXPECT_EQ(Draws(), (std::vector<std::string>{"DrawIndexedPrimitiveUP(4,0,4096,2048,101,28)",
                                                 "DrawIndexedPrimitiveUP(4,0,4096,2048,101,28)",
                                                 "DrawIndexedPrimitiveUP(4,0,1808,904,101,28)"}));
    // A caller past the capacity in one pair draws the first 1024 glyphs and writes no further.
    const uint8_t* g = BITFONT_findGlyph(font_, 'x');
    Font::Begin(font_);
    for (int i = 0; i < 1500; ++i)
        Font::DrawGlyph(font_, g, float(i), 0.0f);
    EXPECT_EQ(Font::VertexCount(), 4u * Font::GlyphCapacity());
    EXPECT_EQ(Font::GlyphCapacity(), 1024u);
}

TEST_F(TextDriver, BeginSetsTheTextStateForTheFontsDepthMode) {
    SHAPE_wr32(font_ + 76, 1); // depth-tested and written
    SHAPE_wr32(font_ + 72, 1); // linear filtering
    Font::Begin(font_);
    const std::vector<std::string> calls = Calls();
    auto has = [&](const std::string& c) {
        return std::find(calls.begin(), calls.end(), c) != calls.end();
    };
    // 324 is kFvf, 0x144.
    EXPECT_TRUE(has("SetVertexShader(324)"));        // pre-transformed, diffuse, one texture pair
    EXPECT_TRUE(has("SetRenderState(14,1)"));        // depth writes
    EXPECT_TRUE(has("SetRenderState(23,4)"));        // less-or-equal
    EXPECT_TRUE(has("SetRenderState(25,5)"));        // alpha test greater
    EXPECT_TRUE(has("SetTextureStageState(0,4,4)")); // alpha: modulate
    EXPECT_EQ(Font::TextureOf(font_)->filter, 2u);
    SHAPE_wr32(font_ + 76, 0);
    SHAPE_wr32(font_ + 72, 0);
    // Without clearing, the search below would also see the calls of the first Begin.
    gfx_test::rec::GetLog().clear();
    Font::Begin(font_);
    const std::vector<std::string> again = Calls();
    // Depth mode 0 changes the comparison from 4 to 8, so the text goes over whatever is there.
    EXPECT_NE(std::find(again.begin(), again.end(), "SetRenderState(23,8)"), again.end());
    EXPECT_EQ(Font::TextureOf(font_)->filter, 1u);
}

// The error handler is a plain function without a context pointer, so the reports are gathered
// here. Text is appended, and a test must clear it first.
std::string gReported;
void keepReport(const char* format, va_list args) {
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    gReported += text;
}

TEST_F(TextDriver, AnImageThatCannotBeConvertedDrawsWithoutATexture) {
    Tools::FntfFont source;
    source.imageWidth = 8;
    source.imageHeight = 6;
    // One coverage value for each of the 8 by 6 pixels.
    source.coverage.assign(48, 15);
    Tools::FntfGlyph a;
    a.code = 'A';
    a.width = 4;
    a.height = 6;
    a.advance = 5;
    source.glyphs.push_back(a);
    std::vector<uint8_t> block;
    std::string error;
    ASSERT_TRUE(Tools::buildFntf(source, &block, &error)) << error;
    // An image type the conversion has no route for.
    block[SHAPE_rd32(block.data() + 28)] = SHAPE_NOTHING;
    gReported.clear();
    QVGL::SetErrorHandler(&keepReport);
    // Prepare returns 2 even though the conversion fails; the failure shows only in the report and
    // in the null texture and copy.
    EXPECT_EQ(Font::Prepare(block.data()), 2);
    QVGL::SetErrorHandler(nullptr);
    EXPECT_NE(gReported.find("font image"), std::string::npos) << gReported;
    EXPECT_EQ(Font::TextureOf(block.data()), nullptr);
    EXPECT_EQ(Font::ConvertedOf(block.data()), nullptr);
    // The quads are still drawn, with no texture bound to them.
    EXPECT_GT(BITFONT_draw(block.data(), 0.0f, 0.0f, "AA"), 0);
    Font::Release(block.data());
}

} // namespace
