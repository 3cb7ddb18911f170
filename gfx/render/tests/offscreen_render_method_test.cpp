// Render methods drawn offscreen on the OpenGL device (EGL, no display): a "DATexture" quad
// with a texture made from a shape, read back and compared with a small golden image; the
// same quad with a palettised and with DXT textures.
#include "gfx/core/cage.h"
#include "gfx/device/device_layer.h"
#include "gfx/device/display.h"
#include "gfx/device/geo_prim_state.h"
#include "gfx/device/tests/offscreen_context.h"
#include "gfx/render/render_layer.h"
#include "gfx/render/render_method.h"
#include "gfx/texture/tar.h"
#include "image/shape.h"
#include "image/shape_dxt.h"
#include "port/gpu/gpu_device.h"
#include "port/window/window.h"
#include "tools/lib/fsh_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

// Draws a textured quad over a 64 x 64 back buffer, reads the pixels back and compares them with a
// 4 x 4 table of colours. Each test builds a shape in one texel format, gives it to the texture
// record, and lets DrawQuad run an instance of the built-in method before ExpectGolden judges the
// result. The suite runs twice, with and without the environment variable that SetUp sets before
// the device opens. Without an OpenGL context the tests are skipped.
constexpr uint32_t kSize = 64;

// The golden image: the texture's 4 x 4 texels (0xRRGGBB) as the quad must show them, each
// over a 16 x 16 square of the back buffer.
const uint32_t kGolden[4][4] = {{0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF},
                                {0x808080, 0xFFFF00, 0x00FFFF, 0xFF00FF},
                                {0x400000, 0x004000, 0x000040, 0x202020},
                                {0xC08040, 0x4080C0, 0x80C040, 0x000000}};

class OffscreenMethods : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        if (GetParam())
            setenv("PITCHSIDE_GL_NO_S3TC", "1", 1);
        else
            unsetenv("PITCHSIDE_GL_NO_S3TC");
        QVGL::InstallRenderLayer();
        int32_t created = -1;
        // A skip leaves SetUp here with method_ and tar_ still null, and TearDown runs all the
        // same, hence its null checks.
        if (!offscreen_.Open(kSize, kSize, &created))
            GTEST_SKIP() << "no OpenGL 3.3 through EGL on this machine";
        ASSERT_EQ(created, 0);
        method_ = static_cast<QVGL::RenderMethod*>(CAGE_alloc(sizeof(QVGL::RenderMethod)));
        QVGL::RenderMethod::InitFromParent(method_, QVGL::RenderMethod::BuiltIn("DATexture"));
        tar_ = static_cast<QVGL::TAR*>(CAGE_alloc(sizeof(QVGL::TAR)));
        *tar_ = QVGL::TAR{};
    }
    void TearDown() override {
        // Order matters: the texture lets go of its shape before the shapes are freed, and what
        // was made on the device goes before the context closes.
        if (tar_) {
            tar_->Release();
            CAGE_free(tar_);
        }
        if (method_) {
            QVGL::RenderMethod::Release(method_);
            CAGE_free(method_);
        }
        for (ShapeRecord* s : shapes_)
            SHAPE_free(s);
        offscreen_.Close();
        unsetenv("PITCHSIDE_GL_NO_S3TC");
    }

    // Draws the texture over the whole back buffer and reads it back.
    std::vector<uint32_t> DrawQuad() {
        tar_->filter = 1; // point sampling: each texel covers whole pixels
        tar_->mipFilter = 0;
        tar_->SetClampMode(3);
        QVGL::GeoPrimState state;
        state.SetDefaults();
        state.SetPrimitiveType(5);
        state.SetCullEnable(0);
        state.SetAlphaBlendMode(0);
        // With an identity matrix the coordinates are already in clip space, so corners at -1 and
        // 1 cover the whole target.
        const float wvp[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        const float coordinates[4][4] = {
            {-1, 1, 0.5f, 0}, {1, 1, 0.5f, 0}, {-1, -1, 0.5f, 0}, {1, -1, 0.5f, 0}};
        const uint32_t colours[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
        // The top left corner takes (0, 0), so texel row 0 lands at the top, as in kGolden.
        const float uv[4][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {1, 1, 0, 0}};
        uint32_t parameters[4] = {0, 4, 0, 0};
        // VariableBlock declares one slot, so a struct of the same layout gives the room for
        // seven; the slots must follow the order of the method's variables.
        struct {
            QVGL::RenderMethod* instance;
            QVGL::VariableSlot slots[7];
        } block = {method_,
                   {{1, parameters},
                    {1, wvp},
                    {1, &state},
                    {1, tar_},
                    {4, coordinates},
                    {4, colours},
                    {4, uv}}};
        port::gpu::Device* device = QVGL::Device::Get();
        device->Clear(0, nullptr, port::gpu::CLEAR_TARGET | port::gpu::CLEAR_ZBUFFER, 0xFF000000u,
                      1.0f, 0);
        EXPECT_TRUE(QVGL::RunPCode(method_, reinterpret_cast<QVGL::VariableBlock*>(&block)));
        std::vector<uint32_t> pixels(kSize * kSize);
        EXPECT_TRUE(port::gpu::ReadPixels(device, pixels.data(), kSize, kSize));
        return pixels;
    }

    // Every pixel against its texel of the golden image, within a tolerance per channel.
    void ExpectGolden(const std::vector<uint32_t>& pixels, int tolerance) {
        int wrong = 0;
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x) {
                // 64 pixels over 4 texels is 16 pixels each: pixel (17, 40) is judged against
                // kGolden[2][1], 0x004000.
                const uint32_t want = kGolden[y / 16][x / 16];
                const uint32_t got = pixels[y * kSize + x];
                // Blue, green and red; alpha is not compared.
                for (int shift : {0, 8, 16}) {
                    const int d = int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF);
                    if (d > tolerance || d < -tolerance) {
                        // Only the first four bad pixels are reported one by one, while the count
                        // goes on; the break keeps a pixel with several bad channels from counting
                        // more than once.
                        if (wrong++ < 4)
                            ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << got
                                          << ", golden " << want;
                        break;
                    }
                }
            }
        EXPECT_EQ(wrong, 0);
    }

    // The fixture owns the shape from here on: TearDown frees it, so a test must not.
    ShapeRecord* Shape(int type, int bits, int width, int height, int paletteBits = 0) {
        ShapeRecord* s = SHAPE_create(width, height, bits, paletteBits, 0, 0, 0, 64);
        SHAPE_setType(s, type);
        shapes_.push_back(s);
        return s;
    }

    Tools::ShapeHeapScope heap_;
    gfx_test::OffscreenContext offscreen_;
    QVGL::RenderMethod* method_ = nullptr;
    QVGL::TAR* tar_ = nullptr;
    std::vector<ShapeRecord*> shapes_;
};

TEST_P(OffscreenMethods, DaTextureQuadShowsTheShapesTexels) {
    ShapeRecord* shape = Shape(SHAPE_8888, 32, 4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            SHAPE_setPixel(shape, x, y, 0, 0xFF000000u | kGolden[y][x]);
    tar_->InitFromShape(shape);
    ExpectGolden(DrawQuad(), 2);
}

TEST_P(OffscreenMethods, PalettisedTexturesAreExpandedWithTheirPalette) {
    ShapeRecord* shape = Shape(SHAPE_INDEX8, 8, 4, 4, 32);
    ShapeRecord* palette = SHAPE_findPalette(shape);
    ASSERT_NE(palette, nullptr);
    ASSERT_EQ(SHAPE_type(palette), SHAPE_PAL_8888);
    // The colour entries start 16 bytes into the palette's data and take four bytes each, so entry
    // 255 is at 16 + 1020.
    uint8_t* entries = SHAPE_bytes(palette) + 16;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // Entries in reverse order so that an index read as a grey level would show.
            const int index = 255 - (y * 4 + x);
            // Indices run from 255 at texel (0, 0) down to 240 at (3, 3), all near white if taken
            // for grey.
            SHAPE_setPixel(shape, x, y, 0, uint32_t(index));
            SHAPE_wr32(entries + index * 4, 0xFF000000u | kGolden[y][x]);
        }
    tar_->InitFromShape(shape);
    ExpectGolden(DrawQuad(), 2);
}

TEST_P(OffscreenMethods, DxtTexturesAreDrawn) {
    // Whole 4 x 4 blocks of one colour each: DXT keeps them to the precision of 565.
    ShapeRecord* plain = Shape(SHAPE_8888, 32, 16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            SHAPE_setPixel(plain, x, y, 0, 0xFF000000u | kGolden[y / 4][x / 4]);
    for (int selector : {1, 5}) {
        ShapeRecord* dxt = SHAPE_packDxt(plain, selector, 100);
        ASSERT_NE(dxt, nullptr);
        // Kept until TearDown rather than freed in the loop, as tar_ goes on holding the shape
        // until the next SetShape or Release.
        shapes_.push_back(dxt);
        ASSERT_TRUE(tar_->SetShape(dxt));
        EXPECT_EQ(tar_->GetShape(), dxt);
        // A 5-bit channel moves in steps of about 8: 0x80 is nearest to step 16 of 31, which reads
        // back as 132, so the tolerance of 2 used above would be too tight.
        ExpectGolden(DrawQuad(), 10);
    }
}

INSTANTIATE_TEST_SUITE_P(S3tc, OffscreenMethods, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Decompressed" : "AsTheDriverTakesIt";
                         });

} // namespace
