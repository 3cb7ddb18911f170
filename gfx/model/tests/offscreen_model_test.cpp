// A model loaded after "qvglrm.o", relit on the processor and drawn offscreen on the OpenGL
// device (EGL, no display): its textured quad read back and compared with a small golden image.
#include "gfx/core/cage.h"
#include "gfx/device/device_layer.h"
#include "gfx/device/display.h"
#include "gfx/device/viewport.h"
#include "gfx/model/tests/model_fixture.h"
#include "gfx/render/render_layer.h"
#include "gfx/texture/tar.h"
#include "image/shape.h"
#include "platform/maths.h"
#include "port/gpu/gpu_device.h"
#include "port/window/window.h"
#include "tools/lib/fsh_writer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr uint32_t kSize = 64;

// The texture's 2 x 2 texels and the lit vertex colour (white under a light of 1, 0.5, 0.25):
// each quarter of the back buffer shows texel x colour.
const uint32_t kTexels[2][2] = {{0xFFFFFF, 0xFF0000}, {0x00FF00, 0x0000FF}};
// 255 times 0.5 is 127.5 and rounds to 0x80; 255 times 0.25 is 63.75 and rounds to 0x40. A texel's
// zero channels stay zero, so the blue quarter comes out as 0x000040.
const uint32_t kGolden[2][2] = {{0xFF8040, 0xFF0000}, {0x008000, 0x000040}};

// A global because resolveTexture is a free function with no object to ask. It must be set before
// the model is loaded, since the resolver hands out whatever it holds at that moment.
QVGL::TAR* gTexture = nullptr;
void* resolveTexture(const char* name, uint32_t* found) {
    *found = std::strcmp(name, "CheckerTexture") == 0;
    return *found ? gTexture : nullptr;
}

class OffscreenModel : public ::testing::Test {
  protected:
    void SetUp() override {
        QVGL::InstallRenderLayer();
        port::gpu::SetBackend(port::gpu::Backend::OpenGL);
        port::window::init(true);
        window_ = port::window::create("offscreen", kSize, kSize, 0, &port::window::defaultProc);
        context_ = QVGL::Context::Construct();
        context_->SetWindowedCaps(1);
        // GTEST_SKIP leaves SetUp at once, yet TearDown still runs, which is why TearDown tests
        // its pointers first.
        if (!context_->Init()) GTEST_SKIP() << "no OpenGL 3.3 through EGL on this machine";
        display_ = context_->CreateDisplay();
        display_->SetDisplaySize(float(kSize), float(kSize));
        display_->SetDepthBits(24);
        display_->SetHostWindow(window_);
        display_->SetDisplayMode(3);
        ASSERT_EQ(display_->Create(), 0);
    }
    void TearDown() override {
        // The model goes first, since it refers to the texture by address; the texture is then
        // released before the shape it was made from and while the context is still up.
        objects_.Clear();
        if (gTexture) {
            gTexture->Release();
            CAGE_free(gTexture);
            gTexture = nullptr;
        }
        if (shape_) SHAPE_free(shape_);
        if (context_) context_->Shutdown();
        if (window_) port::window::destroy(window_);
        port::window::shutdown();
    }

    Tools::ShapeHeapScope heap_;
    port::window::Window* window_ = nullptr;
    QVGL::Context* context_ = nullptr;
    QVGL::PCDisplay* display_ = nullptr;
    ShapeRecord* shape_ = nullptr;
    gfx_test::LoadedObjects objects_;
};

TEST_F(OffscreenModel, ALitTexturedModelMatchesItsGoldenImage) {
    shape_ = SHAPE_create(2, 2, 32, 0, 0, 0, 0, 64);
    SHAPE_setType(shape_, SHAPE_8888);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            SHAPE_setPixel(shape_, x, y, 0, 0xFF000000u | kTexels[y][x]);
    // The texture record must lie in the address cage: the loader stores the resolver's answer in
    // 32-bit words and refuses an address outside it.
    gTexture = static_cast<QVGL::TAR*>(CAGE_alloc(sizeof(QVGL::TAR)));
    *gTexture = QVGL::TAR{};
    gTexture->InitFromShape(shape_);
    gTexture->filter = 1; // point sampling: each texel covers whole pixels
    gTexture->mipFilter = 0;
    gTexture->SetClampMode(3);

    // The model's undefined symbols are looked for in the files already loaded, so this object has
    // to be in place first.
    ASSERT_NE(objects_.Load(Tools::buildRenderMethodObject()), nullptr);
    Tools::ModelSource source;
    source.name = "Board";
    source.texture = "CheckerTexture";
    Tools::ModelMesh quad;
    const uint32_t white = 0xFFFFFFFFu;
    // Under the identity matrices set below these positions are clip coordinates, so the quad
    // fills the target. v is 0 at y = 1, which puts texel row 0 at the top, as in kGolden.
    quad.vertices = {{-1, 1, 0.5f, 0, 0, 1, white, 0, 0},
                     {1, 1, 0.5f, 0, 0, 1, white, 1, 0},
                     {-1, -1, 0.5f, 0, 0, 1, white, 0, 1},
                     {1, -1, 0.5f, 0, 0, 1, white, 1, 1}};
    quad.indices = {0, 1, 2, 2, 1, 3};
    source.parts = {{"Face", true, {quad}}};
    QVGL::Model* model = gfx_test::LoadedObjects::FirstModel(
        objects_.Load(Tools::buildModelObject({source}), &resolveTexture));
    ASSERT_NE(model, nullptr);

    float lights[28] = {};
    lights[8] = 1.0f; // light 0 along +z
    lights[12] = 1.0f, lights[13] = 0.5f, lights[14] = 0.25f;
    lights[27] = 1.0f;
    ASSERT_TRUE(model->Relight(lights));

    Matrix44 identity;
    MATRIX_identity(&identity);
    QVGL::ViewPort::gpViewMatrix = identity;
    QVGL::ViewPort::gpProjectionMatrix = identity;
    QVGL::ViewPort::gpViewProjectionMatrix = identity;
    port::gpu::Device* device = QVGL::Device::Get();
    // Black differs from each golden quarter by at least 0x40 in one channel, so a quad that is
    // not drawn fails the comparison.
    device->Clear(0, nullptr, port::gpu::CLEAR_TARGET | port::gpu::CLEAR_ZBUFFER, 0xFF000000u, 1.0f,
                  0);
    ASSERT_EQ(model->Draw(identity), 1u);
    std::vector<uint32_t> pixels(kSize * kSize);
    ASSERT_TRUE(port::gpu::ReadPixels(device, pixels.data(), kSize, kSize));

    int wrong = 0;
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x) {
            const uint32_t want = kGolden[y / 32][x / 32];
            const uint32_t got = pixels[y * kSize + x];
            // The top byte is not compared. A difference of up to 3 per channel passes, so 0x7F
            // against 0x80 is no error.
            for (int shift : {0, 8, 16}) {
                const int d = int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF);
                if (d > 3 || d < -3) {
                    // At most four bad pixels are printed, but all are counted; the break keeps a
                    // pixel with several bad channels from counting twice.
                    if (wrong++ < 4)
                        ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << got
                                      << ", golden " << want;
                    break;
                }
            }
        }
    EXPECT_EQ(wrong, 0);
}

} // namespace
