// Movies drawn whole through the runtime and the host layer on the OpenGL device offscreen
// (EGL): a text field given a background and border by script, a clip masked by the display
// list and a rotated clip, read back at chosen pixels.
#include "gfx/device/device_layer.h"
#include "gfx/device/tests/offscreen_context.h"
#include "gfx/device/viewport.h"
#include "tools/lib/fsh_writer.h"
#include "ui/host/vex_host_draw.h"
#include "ui/host/vex_host_layer.h"
#include "ui/tests/vex_runtime_fixture.h"

#include <cmath>
#include <iterator>

namespace {

// Loads small movies written as text into the runtime, changes them through script variables,
// draws them into a 64 by 64 offscreen OpenGL target and compares chosen pixels with expected
// colours. The fixture starts the host layer before the runtime and stops the two in the reverse
// order. A test calls Show, sets variables, then calls Render, which copies the picture into
// pixels_ for Expect and Near to read. Without the font or an OpenGL context the tests are
// skipped, not failed.
constexpr uint32_t kStage = 64;

class VexHostRenderTest : public VexRuntimeTest {
  protected:
    void SetUp() override {
        std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        font_.assign(std::istreambuf_iterator<char>(in), {});
        if (font_.empty()) GTEST_SKIP() << "no DejaVu Sans font on this machine";
        // Starts at -1, so the check for 0 below passes only if Open wrote that value.
        int32_t created = -1;
        if (!offscreen_.Open(kStage, kStage, &created))
            GTEST_SKIP() << "no OpenGL 3.3 through EGL on this machine";
        ASSERT_EQ(created, 0);
        viewport_ = offscreen_.display->CreateViewPort();
        viewport_->SetViewport(0, 0, float(kStage), float(kStage), 0.0f, 1.0f);
        viewport_->SetClearColour(0xFF000000u);
        VexFontTable fonts;
        fonts.count = 1;
        // The table carries a bare pointer into font_. The vector is a member and is not changed
        // again, so the bytes stay in place until after StopHostLayer.
        fonts.data[0] = font_.data();
        fonts.size[0] = font_.size();
        ASSERT_TRUE(StartHostLayer(viewport_, nullptr, "", &fonts, VexHostLayerConfig()));
        started_ = true;
        VexRuntimeTest::SetUp();
    }
    void TearDown() override {
        // GoogleTest runs TearDown even when SetUp skipped or failed. started_ is set only once
        // the host layer is up, so while it is false there is no runtime to tear down.
        if (!started_) {
            offscreen_.Close();
            return;
        }
        VexRuntimeTest::TearDown();
        StopHostLayer();
        offscreen_.Close();
    }
    void AddHostSlots(VexUserFunctions& table) override {
        VexUserFunctions defaults{};
        VexHostLayer_fillDefaults(&defaults);
        // Only the three text slots come from the host layer's defaults; the rest of the table
        // stays as it was passed in.
        table.CreateTextRendering = defaults.CreateTextRendering;
        table.ReleaseTextRendering = defaults.ReleaseTextRendering;
        table.DrawTextRendering = defaults.DrawTextRendering;
    }
    void Show(const std::string& name, const std::string& text) {
        std::string error;
        ASSERT_TRUE(VexWriteMovieText(text, &host_.movies[name], &error)) << error;
        VEX_loadMovie(name.c_str(), "_level0");
        Settle();
    }
    void Render() {
        viewport_->Begin();
        viewport_->Clear(3);
        VEX_render();
        viewport_->End();
        uint32_t size = 0;
        uint8_t* image = offscreen_.display->CaptureBackBuffer(&size, nullptr);
        ASSERT_NE(image, nullptr);
        // The captured buffer is freed on the next line, so the probes need their own copy.
        pixels_.assign(image, image + size);
        QVGL::Free(image, size);
        FlushDeferredTextures();
    }
    uint32_t Pixel(int x, int y) const {
        uint32_t v = 0;
        // Rows follow each other without padding, four bytes a pixel: (10, 25) starts at byte (25
        // * 64 + 10) * 4 = 6440. Both coordinates must lie in 0 to 63, and Render must have filled
        // pixels_ first.
        std::memcpy(&v, pixels_.data() + (size_t(y) * kStage + size_t(x)) * 4, 4);
        return v & 0xFFFFFFu;
    }
    bool Near(int x, int y, uint32_t rgb) const {
        const uint32_t p = Pixel(x, y);
        // Each colour byte may be off by up to 24, so a channel expected at 255 passes from 231
        // upwards.
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(int((p >> shift) & 0xFF) - int((rgb >> shift) & 0xFF)) > 24) return false;
        return true;
    }
    struct Probe {
        int x, y;
        uint32_t rgb;
    };
    void Expect(const std::vector<Probe>& probes) {
        for (const Probe& p : probes)
            EXPECT_TRUE(Near(p.x, p.y, p.rgb))
                << p.x << "," << p.y << ": " << std::hex << Pixel(p.x, p.y);
    }

    // Text textures are shapes.
    Tools::ShapeHeapScope heap_;
    std::vector<uint8_t> font_;
    gfx_test::OffscreenContext offscreen_;
    QVGL::ViewPort* viewport_ = nullptr;
    bool started_ = false;
    std::vector<uint8_t> pixels_;
};

TEST_F(VexHostRenderTest, AFieldGetsItsBackgroundAndBorderFromScript) {
    Show("field", R"(
movie period 33 width 64 height 64
font 1 "DejaVu Sans"
edittext 2 bounds 0 0 40 30 font 1 colour 0xFFFFFFFF height 12 text "Hi"
frame
  place 1 char 2 name "box" matrix 1 0 0 1 10 12
)");
    Render();
    Expect({{40, 30, 0x000000}}); // no background yet
    ASSERT_EQ(VEX_setVariable("box.background", "1"), 1);
    // 255 is 0x0000FF, blue, and 16711680 below is 0xFF0000, red, so fill and border can be told
    // apart.
    ASSERT_EQ(VEX_setVariable("box.backgroundColor", "255"), 1);
    ASSERT_EQ(VEX_setVariable("box.border", "1"), 1);
    ASSERT_EQ(VEX_setVariable("box.borderColor", "16711680"), 1);
    Render();
    // The box: (10, 12) to (50, 40), its bottom two pixels short.
    Expect({{10, 25, 0xFF0000},
            {49, 25, 0xFF0000},
            {30, 12, 0xFF0000},
            {30, 39, 0xFF0000},
            {40, 30, 0x0000FF},
            {9, 25, 0x000000},
            {30, 41, 0x000000}});
    int white = 0;
    for (int y = 12; y < 30; ++y)
        for (int x = 12; x < 30; ++x)
            white += Near(x, y, 0xFFFFFF) ? 1 : 0;
    EXPECT_GT(white, 10) << "the text";
}

TEST_F(VexHostRenderTest, AMaskShowsItsMaskedClipsOnlyInsideIt) {
    Show("masked", R"(
movie period 33 width 64 height 64
font 1 "DejaVu Sans"
edittext 2 bounds 0 0 24 26 font 1 height 12 text " "
edittext 3 bounds 0 0 64 66 font 1 height 12 text " "
frame
  place 1 char 2 name "hole" matrix 1 0 0 1 20 20 clipdepth 2
  place 2 char 3 name "masked" matrix 1 0 0 1 0 0
  place 3 char 3 name "over" matrix 1 0 0 1 0 48
)");
    // The fields hold just a space, so their backgrounds give them an area to show or to mask
    // with. Heights of 26 and 66 allow for the two pixels missing at the bottom: the mask is 24
    // high and the masked box fills all 64.
    for (const char* name : {"hole", "masked", "over"})
        ASSERT_EQ(VEX_setVariable((std::string(name) + ".background").c_str(), "1"), 1);
    ASSERT_EQ(VEX_setVariable("masked.backgroundColor", "65280"), 1);
    ASSERT_EQ(VEX_setVariable("over.backgroundColor", "255"), 1);
    Render();
    // The mask's box is (20, 20) to (44, 44); the clip above its clip depth is not masked.
    Expect({{32, 32, 0x00FF00},
            {20, 20, 0x00FF00},
            {43, 43, 0x00FF00},
            {10, 10, 0x000000},
            {19, 32, 0x000000},
            {44, 32, 0x000000},
            {5, 56, 0x0000FF},
            {32, 56, 0x0000FF}});
}

TEST_F(VexHostRenderTest, ARotatedClipIsDrawnTurned) {
    Show("turned", R"(
movie period 33 width 64 height 64
font 1 "DejaVu Sans"
edittext 2 bounds 0 0 40 12 font 1 height 12 text " "
frame
  place 1 char 2 name "bar" matrix 1 0 0 1 16 8
)");
    ASSERT_EQ(VEX_setVariable("bar.background", "1"), 1);
    ASSERT_EQ(VEX_setVariable("bar.backgroundColor", "65280"), 1);
    // A quarter turn takes a point (x, y) of the bar to (16 - y, 8 + x), so (12, 5) lands on (11,
    // 20) and (32, 5) on (11, 40). The black probes at (30, 12) and (40, 12) would be green had
    // the bar stayed level.
    ASSERT_EQ(VEX_setVariable("bar._rotation", "90"), 1);
    Render();
    // Turned a quarter about its origin (16, 8): it runs down from there, to the left.
    Expect({{11, 20, 0x00FF00}, {11, 40, 0x00FF00}, {30, 12, 0x000000}, {40, 12, 0x000000}});
}

} // namespace
