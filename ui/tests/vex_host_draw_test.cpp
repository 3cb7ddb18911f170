// The host layer's drawing on the OpenGL device offscreen (EGL, no display): text fields with
// background and border, masks in the depth buffer and rotated fields, read back at chosen
// pixels; and the text renderings' slots and delayed texture freeing.
#include "gfx/device/tests/offscreen_context.h"
#include "gfx/device/viewport.h"
#include "gfx/device/device_layer.h"
#include "gfx/model/model.h"
#include "gfx/model/tests/model_fixture.h"
#include "gfx/texture/tar.h"
#include "image/shape.h"
#include "tools/lib/big_writer.h"
#include "tools/lib/fsh_writer.h"
#include "tools/lib/render_object_writer.h"
#include "tools/lib/vex_movie_writer.h"
#include "ui/host/vex_host_draw.h"
#include "ui/host/vex_host_layer.h"
#include "ui/runtime/vex_text_request.h"
#include "ui/values/vex_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

constexpr uint32_t kSide = 64;
constexpr uint32_t kBlack = 0x000000, kBlue = 0x0000FF, kRed = 0xFF0000, kGreen = 0x00FF00;

std::vector<uint8_t> ReadFont(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class VexHostDrawTest : public ::testing::Test {
  protected:
    void SetUp() override {
        font_ = ReadFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
        if (font_.empty()) GTEST_SKIP() << "no DejaVu Sans font on this machine";
        int32_t created = -1;
        if (!offscreen_.Open(kSide, kSide, &created))
            GTEST_SKIP() << "no OpenGL 3.3 through EGL on this machine";
        ASSERT_EQ(created, 0);
        viewport_ = offscreen_.display->CreateViewPort();
        viewport_->SetViewport(0, 0, float(kSide), float(kSide), 0.0f, 1.0f);
        viewport_->SetClearColour(0xFF000000u);
        VexFontTable fonts;
        fonts.count = 1;
        fonts.data[0] = font_.data();
        fonts.size[0] = font_.size();
        VexHostLayerConfig config;
        config.textSlots = 4;
        VexHost_install(nullptr);
        ASSERT_TRUE(StartHostLayer(viewport_, nullptr, "", &fonts, config));
        host_ = VexHostDraw_host();
        Frame();
    }
    void TearDown() override {
        if (viewport_) viewport_->End();
        StopHostLayer();
        offscreen_.Close();
    }
    // A new frame: colour and depth cleared, identity transforms.
    void Frame() {
        viewport_->End();
        viewport_->Begin();
        viewport_->Clear(3);
        const float identity[6] = {1, 0, 0, 1, 0, 0};
        const float colour[8] = {1, 1, 1, 1, 0, 0, 0, 0};
        host_->SetMatrix(identity);
        host_->SetColourTransform(colour);
    }
    VexTextLayoutRequest Box(float x0, float y0, float x1, float y1, const char* text = " ") {
        VexTextLayoutRequest r;
        r.bounds[0] = x0;
        r.bounds[1] = y0;
        r.bounds[2] = x1;
        r.bounds[3] = y1;
        r.text = text;
        r.changeFlags = VexTextChange::kNew;
        r.textColour = 0xFFFFFFFFu;
        return r;
    }
    void* Filled(float x0, float y0, float x1, float y1, uint32_t argb) {
        VexTextLayoutRequest r = Box(x0, y0, x1, y1);
        r.backgroundOn = 1;
        r.backgroundColour = argb;
        void* rendering = CreateTextRendering(&r);
        EXPECT_NE(rendering, nullptr);
        return rendering;
    }
    void Capture() {
        uint32_t size = 0;
        uint8_t* image = offscreen_.display->CaptureBackBuffer(&size, nullptr);
        ASSERT_NE(image, nullptr);
        pixels_.assign(image, image + size);
        QVGL::Free(image, size);
    }
    uint32_t Pixel(uint32_t x, uint32_t y) const {
        uint32_t v = 0;
        std::memcpy(&v, pixels_.data() + (size_t(y) * kSide + x) * 4, 4);
        return v & 0xFFFFFFu;
    }
    // Within a small tolerance of the colour, channel by channel.
    bool Near(uint32_t x, uint32_t y, uint32_t rgb) const {
        const uint32_t p = Pixel(x, y);
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(int((p >> shift) & 0xFF) - int((rgb >> shift) & 0xFF)) > 24) return false;
        return true;
    }

    // Text textures are shapes.
    Tools::ShapeHeapScope heap_;
    std::vector<uint8_t> font_;
    gfx_test::OffscreenContext offscreen_;
    QVGL::ViewPort* viewport_ = nullptr;
    VexDrawHost* host_ = nullptr;
    std::vector<uint8_t> pixels_;
};

TEST_F(VexHostDrawTest, AFieldShowsItsBackgroundBorderAndText) {
    VexTextLayoutRequest r = Box(8, 8, 56, 42, "W");
    r.fontHeight = 24;
    r.backgroundOn = 1;
    r.backgroundColour = 0xFF0000FFu;
    r.borderOn = 1;
    r.borderColour = 0xFFFF0000u;
    void* field = CreateTextRendering(&r);
    ASSERT_NE(field, nullptr);
    DrawTextRendering(field, 0);
    Capture();
    // The box runs from (8, 8) to (56, 40): two pixels short at the bottom.
    struct Probe {
        uint32_t x, y, rgb;
    };
    const Probe probes[] = {
        {8, 20, kRed},   {55, 20, kRed},   {30, 8, kRed},    {30, 39, kRed}, // the border
        {52, 36, kBlue}, {10, 37, kBlue},                                    // the background
        {7, 20, kBlack}, {56, 20, kBlack}, {30, 40, kBlack}, {60, 60, kBlack},
    };
    for (const Probe& p : probes)
        EXPECT_TRUE(Near(p.x, p.y, p.rgb))
            << p.x << "," << p.y << ": " << std::hex << Pixel(p.x, p.y);
    // The "W" in white, in the field's top left, inside the margin.
    int white = 0;
    for (uint32_t y = 10; y < 36; ++y)
        for (uint32_t x = 10; x < 36; ++x)
            white += Near(x, y, 0xFFFFFF) ? 1 : 0;
    EXPECT_GT(white, 30);
}

TEST_F(VexHostDrawTest, ContentShowsOnlyInsideTheMaskUntilTheMaskIsRemoved) {
    void* mask = Filled(16, 16, 48, 50, 0xFFFFFFFFu); // the box ends 2 pixels short: 48
    void* content = Filled(0, 0, 64, 66, 0xFF00FF00u);
    DrawTextRendering(mask, 1);
    DrawTextRendering(content, 0);
    Capture();
    EXPECT_TRUE(Near(32, 32, kGreen));
    EXPECT_TRUE(Near(16, 16, kGreen));
    EXPECT_TRUE(Near(47, 47, kGreen));
    EXPECT_TRUE(Near(4, 4, kBlack)) << "the mask shape itself is not drawn";
    EXPECT_TRUE(Near(15, 32, kBlack));
    EXPECT_TRUE(Near(48, 32, kBlack));
    // Removing the last mask clears the depth: content shows everywhere again.
    DrawTextRendering(mask, -1);
    DrawTextRendering(content, 0);
    Capture();
    EXPECT_TRUE(Near(4, 4, kGreen));
}

TEST_F(VexHostDrawTest, WithSkipClearTheLastMaskLeavesTheDepthBuffer) {
    VEX_setSkipMaskClear(true);
    void* mask = Filled(16, 16, 48, 50, 0xFFFFFFFFu);
    void* content = Filled(0, 0, 64, 66, 0xFF00FF00u);
    DrawTextRendering(mask, 1);
    DrawTextRendering(mask, -1);
    DrawTextRendering(content, 0);
    Capture();
    EXPECT_TRUE(Near(32, 32, kGreen));
    EXPECT_TRUE(Near(4, 4, kBlack));
}

TEST_F(VexHostDrawTest, ARotatedFieldIsDrawnAlongItsMatrix) {
    void* bar = Filled(0, 0, 30, 10, 0xFF00FF00u); // 30 x 8 after the bottom's 2 pixels
    const float c = std::cos(0.7853982f), s = std::sin(0.7853982f);
    const float rotated[6] = {c, s, -s, c, 32, 10};
    host_->SetMatrix(rotated);
    DrawTextRendering(bar, 0);
    Capture();
    // Points along the bar's axis land on the diagonal below and right of (32, 10).
    struct Probe {
        float u, v;
        bool inside;
    };
    const Probe probes[] = {
        {5, 4, true}, {15, 4, true}, {26, 4, true}, {15, -4, false}, {15, 12, false}};
    for (const Probe& p : probes) {
        const float x = 32 + c * p.u - s * p.v, y = 10 + s * p.u + c * p.v;
        EXPECT_EQ(Near(uint32_t(std::lround(x)), uint32_t(std::lround(y)), kGreen), p.inside)
            << p.u << "," << p.v;
    }
    // Where the bar would lie unrotated there is nothing.
    EXPECT_TRUE(Near(55, 14, kBlack));
}

TEST_F(VexHostDrawTest, AColourChangeKeepsTheTextureAndAReplacedOneIsFreedThreeFramesLater) {
    VexTextLayoutRequest r = Box(0, 0, 40, 20, "keep");
    void* field = CreateTextRendering(&r);
    ASSERT_NE(field, nullptr);
    const void* texture = VexHostDraw_texture(field);
    ASSERT_NE(texture, nullptr);
    r.previous = field;
    r.changeFlags = VexTextChange::kBorderColour;
    r.borderColour = 0xFF123456u;
    EXPECT_EQ(CreateTextRendering(&r), field);
    EXPECT_EQ(VexHostDraw_texture(field), texture);
    EXPECT_EQ(VexHostDraw_renderingsInUse(), 1);
    // A text change replaces it: the old texture waits three frames.
    ReleaseTextRendering(field, VexTextChange::kBorderColour);
    EXPECT_EQ(VexHostDraw_renderingsInUse(), 1) << "kept for reuse";
    ReleaseTextRendering(field, VexTextChange::kText);
    EXPECT_EQ(VexHostDraw_renderingsInUse(), 0);
    EXPECT_EQ(VexHostDraw_texturesWaiting(), 1);
    FlushDeferredTextures();
    FlushDeferredTextures();
    EXPECT_EQ(VexHostDraw_texturesWaiting(), 1);
    FlushDeferredTextures();
    EXPECT_EQ(VexHostDraw_texturesWaiting(), 0);
}

TEST_F(VexHostDrawTest, TextIsLaidOutAtItsOwnSizeAndOddBytesAreReplaced) {
    struct Case {
        const char* text;
        float fontHeight;
        float minWidth, maxWidth;
    };
    const Case cases[] = {
        {"WW", 12, 20, 40},
        // Large text is laid out at full size, not at half size in the top left.
        {"WW", 64, 110, 190},
        // A four-byte sequence, a cut sequence and a stray continuation byte each become one
        // replacement character; nothing past the text is read.
        {"\xF0\x9F\x98\x80", 12, 4, 30},
        {"a\xE2\x82", 12, 4, 40},
        {"\x80", 12, 4, 30},
    };
    for (const Case& c : cases) {
        VexTextLayoutRequest r = Box(0, 0, 10, 10, c.text);
        r.autosize = 0;
        r.fontHeight = c.fontHeight;
        void* field = CreateTextRendering(&r);
        ASSERT_NE(field, nullptr) << c.text;
        EXPECT_GE(r.textWidth, c.minWidth) << c.text;
        EXPECT_LE(r.textWidth, c.maxWidth) << c.text;
        EXPECT_GE(r.textHeight, c.fontHeight) << c.text;
        EXPECT_EQ(r.bounds[2], r.textWidth) << "autosized to the text";
        ReleaseTextRendering(field, VexTextChange::kText);
    }
}

TEST_F(VexHostDrawTest, WhenEverySlotIsBusyATextGetsNoRendering) {
    std::vector<void*> made;
    for (int i = 0; i < 4; ++i) {
        VexTextLayoutRequest r = Box(0, 0, 20, 20, "x");
        made.push_back(CreateTextRendering(&r));
        ASSERT_NE(made.back(), nullptr);
    }
    VexTextLayoutRequest r = Box(0, 0, 20, 20, "x");
    EXPECT_EQ(CreateTextRendering(&r), nullptr);
    ReleaseTextRendering(made[0], VexTextChange::kText);
    EXPECT_NE(CreateTextRendering(&r), nullptr);
}

TEST_F(VexHostDrawTest, ScrollingShowsALaterLineAndStopsAtTheLastPage) {
    VexTextLayoutRequest r = Box(0, 0, 60, 40, "one\ntwo\nthree\nfour\nfive");
    r.scroll = 99;
    void* field = CreateTextRendering(&r);
    ASSERT_NE(field, nullptr);
    EXPECT_GT(r.lineCount, 1);
    EXPECT_EQ(r.scroll, r.lineCount) << "lowered to the last page";
}

} // namespace

namespace {

// A movie archive whose models hold one square, shape character 5, from (8, 8) to (24, 24) in
// the movie's pixels, red, drawn with its own texture "5" and carrying the texture matrix of
// that bitmap character.
std::vector<uint8_t> SquareMovieArchive() {
    Tools::ModelSource source;
    source.name = "5";
    source.ownTexture = "5";
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::vector<uint8_t> matrix(sizeof identity);
    std::memcpy(matrix.data(), identity, sizeof identity);
    source.namedObjects = {{"Matrix::5::TextureMatrix", matrix}};
    Tools::ModelMesh square;
    const uint32_t red = 0xFFFF0000u;
    square.vertices = {{8, 8, 0, 0, 0, 1, red, 0, 0},
                       {24, 8, 0, 0, 0, 1, red, 1, 0},
                       {24, 24, 0, 0, 0, 1, red, 1, 1},
                       {8, 24, 0, 0, 0, 1, red, 0, 1}};
    square.indices = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2}; // both windings: no culling matters
    source.parts = {{"Square", true, {square}}};
    VexMovieFiles files;
    VexMovieSource movie;
    movie.frames.push_back({"", "Stop"});
    std::string error;
    EXPECT_TRUE(VexWriteMovie(movie, &files, &error)) << error;
    std::vector<uint8_t> archive;
    EXPECT_TRUE(Tools::buildBigArchive({{"pic.vex", files.image},
                                        {"pic.const", files.constants},
                                        {"pic.o", Tools::buildModelObject({source})}},
                                       Tools::BigWriteOptions(), &archive, &error))
        << error;
    return archive;
}

TEST_F(VexHostDrawTest, AShapeIsDrawnAsItsModelWithItsBoundBitmapAndMasksAsOne) {
    // The game's display registers the object kinds when it is made; this offscreen one does not.
    QVGL::RegisterObjectKinds();
    gfx_test::LoadedObjects methods;
    ASSERT_NE(methods.Load(Tools::buildRenderMethodObject()), nullptr);
    std::vector<uint8_t> archive = SquareMovieArchive();
    uint8_t* image = nullptr;
    uint32_t imageSize = 0;
    const uint8_t* constants = nullptr;
    size_t constantsSize = 0;
    VexMovieHostRecord* record = OpenMovieFiles(archive.data(), archive.size(), "pic", &image,
                                                &imageSize, &constants, &constantsSize);
    ASSERT_NE(record, nullptr);
    VexUserFunctions t{};
    VexHostLayer_fillDefaults(&t);
    void* square = t.GetShapeGeometry(record, 5);
    ASSERT_NE(square, nullptr);
    EXPECT_EQ(t.GetShapeGeometry(record, 6), nullptr);

    // Binding a 3 x 5 white bitmap: the texture is 4 x 8, the matrix scaled to it.
    ShapeRecord* white = SHAPE_createSingle(3, 5, 32, 0, 0);
    ASSERT_NE(white, nullptr);
    SHAPE_setType(white, SHAPE_8888);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 3; ++x)
            SHAPE_setPixel(white, x, y, 0, 0xFFFFFFFFu);
    ASSERT_NE(t.BindBitmap, nullptr);
    t.BindBitmap(record, 5, white);
    auto* model = static_cast<QVGL::Model*>(square);
    QVGL::TextureTarget target{};
    ASSERT_TRUE(model->FindTextureTarget("5", &target));
    EXPECT_EQ(reinterpret_cast<QVGL::TAR*>(target.tars[0].get())->GetShape(), white);
    float matrix[16] = {};
    for (uint32_t i = 0; i < (model->objectCount & 0x0FFFFFFFu); ++i)
        if (std::strcmp(model->objects.get()[i].name.get(), "Matrix::5::TextureMatrix") == 0)
            std::memcpy(matrix, model->objects.get()[i].object.get(), sizeof matrix);
    EXPECT_FLOAT_EQ(matrix[0], 0.25f);
    EXPECT_FLOAT_EQ(matrix[5], 0.125f);
    EXPECT_FLOAT_EQ(matrix[10], 1.0f);

    // Drawn at the movie's matrix (moved 4 right): the white bitmap times the red vertices.
    const float moved[6] = {1, 0, 0, 1, 4, 0};
    host_->SetMatrix(moved);
    host_->DrawShape(square, 0);
    Capture();
    const struct {
        uint32_t x, y, rgb;
    } drawn[] = {
        {13, 9, kRed}, {27, 22, kRed}, {11, 16, kBlack}, {28, 16, kBlack}, {20, 25, kBlack}};
    for (const auto& p : drawn)
        EXPECT_TRUE(Near(p.x, p.y, p.rgb))
            << p.x << "," << p.y << ": " << std::hex << Pixel(p.x, p.y);

    // As a mask it is not seen, and a green field over everything shows only inside it.
    Frame();
    host_->SetMatrix(moved);
    host_->DrawShape(square, 1);
    const float identity[6] = {1, 0, 0, 1, 0, 0};
    host_->SetMatrix(identity);
    void* content = Filled(0, 0, 64, 66, 0xFF00FF00u);
    DrawTextRendering(content, 0);
    Capture();
    const struct {
        uint32_t x, y, rgb;
    } masked[] = {{13, 9, kGreen}, {27, 22, kGreen}, {11, 16, kBlack}, {40, 40, kBlack}};
    for (const auto& p : masked)
        EXPECT_TRUE(Near(p.x, p.y, p.rgb))
            << p.x << "," << p.y << ": " << std::hex << Pixel(p.x, p.y);
    host_->SetMatrix(moved);
    host_->DrawShape(square, -1);
    CloseMovie(record);
    SHAPE_free(white);
}

// A shape written with a fill is drawn as a rectangle of its colour over its bounds, with no
// bitmap bound; a see-through fill, which the UI would draw solid, is refused.
TEST_F(VexHostDrawTest, AFilledShapeIsARectangleOfItsColour) {
    QVGL::RegisterObjectKinds();
    gfx_test::LoadedObjects methods;
    ASSERT_NE(methods.Load(Tools::buildRenderMethodObject()), nullptr);
    // A fill, a fill running down to another colour ("to"), a ring of width 4 inside the bounds:
    // the colour at a point inside, at the foot, and in the middle of the bounds.
    const struct {
        const char* fill;
        uint32_t inside, foot, middle;
    } cases[] = {{"0xFFFF0000", kRed, kRed, kRed},
                 {"0xFF3060A0", 0x3060A0, 0x3060A0, 0x3060A0},
                 {"0xFFFF0000 to 0xFF0000FF", 0x7F0080, kBlue, 0x7F0080},
                 {"0xFFFF0000 ring 4", kRed, kRed, kBlack}};
    for (const auto& c : cases) {
        VexMovieFiles files;
        std::string error;
        ASSERT_TRUE(VexWriteMovieText(std::string("shape 5 bounds 8 8 24 24 fill ") + c.fill +
                                          "\nframe\n  place 1 char 5\n",
                                      &files, &error))
            << error;
        ASSERT_FALSE(files.models.empty());
        std::vector<uint8_t> archive;
        ASSERT_TRUE(Tools::buildBigArchive(
            {{"pic.vex", files.image}, {"pic.const", files.constants}, {"pic.o", files.models}},
            Tools::BigWriteOptions(), &archive, &error))
            << error;
        uint8_t* image = nullptr;
        uint32_t imageSize = 0;
        const uint8_t* constants = nullptr;
        size_t constantsSize = 0;
        VexMovieHostRecord* record = OpenMovieFiles(archive.data(), archive.size(), "pic", &image,
                                                    &imageSize, &constants, &constantsSize);
        ASSERT_NE(record, nullptr);
        VexUserFunctions t{};
        VexHostLayer_fillDefaults(&t);
        void* shape = t.GetShapeGeometry(record, 5);
        ASSERT_NE(shape, nullptr) << c.fill;
        Frame();
        const float identity[6] = {1, 0, 0, 1, 0, 0};
        host_->SetMatrix(identity);
        host_->DrawShape(shape, 0);
        Capture();
        EXPECT_TRUE(Near(9, 16, c.inside)) << c.fill << ": " << std::hex << Pixel(9, 16);
        EXPECT_TRUE(Near(16, 23, c.foot)) << c.fill << ": " << std::hex << Pixel(16, 23);
        EXPECT_TRUE(Near(16, 16, c.middle)) << c.fill << ": " << std::hex << Pixel(16, 16);
        EXPECT_TRUE(Near(30, 16, kBlack)) << c.fill << ": " << std::hex << Pixel(30, 16);
        CloseMovie(record);
    }
    // A shape without a fill has no model.
    VexMovieFiles plain;
    std::string error;
    ASSERT_TRUE(VexWriteMovieText("shape 5 bounds 8 8 24 24\n", &plain, &error)) << error;
    EXPECT_TRUE(plain.models.empty());
    EXPECT_FALSE(VexWriteMovieText("shape 5 bounds 8 8 24 24 fill 0x800000FF\n", &plain, &error));
    EXPECT_NE(error.find("line 1: shape: a fill is opaque"), std::string::npos) << error;
}

TEST_F(VexHostDrawTest, AMoviesBackgroundColourCommandSetsTheClearColour) {
    const VexUserFunctions* table = VexHost_table();
    ASSERT_NE(table, nullptr);
    ASSERT_NE(table->FrameCommandHook, nullptr);
    table->FrameCommandHook(0xFF0000FFu);
    Frame();
    Capture();
    EXPECT_TRUE(Near(5, 5, kBlue));
    EXPECT_TRUE(Near(60, 60, kBlue));
}

} // namespace
