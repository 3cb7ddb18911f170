// Choosing formats and reading the capability record from scripted adapters.
#include "gfx/device/tests/recording_display.h"

#include <cstring>

namespace {

using namespace gfx_test;
using namespace port::gpu;

class Caps : public RecordingDisplay {};

TEST_F(Caps, ThirtyTwoBitRequestFallsBackToSixteenBits) {
    // The adapter offers 16-bit formats only, so the request for 32 bits cannot be met as asked;
    // both bit counts must then report what was found, not what was requested.
    rec::Adapter().displayFormats = {FMT_R5G6B5, FMT_A1R5G5B5};
    display_->SetColourBits(32);
    display_->SetDisplayMode(2);
    ASSERT_TRUE(display_->ChooseFullScreenParameters(true));
    EXPECT_EQ(display_->GetBackBufferFormat(), uint32_t(FMT_R5G6B5));
    EXPECT_EQ(display_->GetColourBits(), 16u);
    EXPECT_EQ(display_->GetActualColourBits(), 16u);
}

TEST_F(Caps, DepthStencilChoiceFollowsTheRules) {
    // One row holds the formats the adapter can create, those that match the colour format, the
    // depth and stencil bits asked for, and the expected outcome.
    struct Case {
        std::vector<uint32_t> formats, matches;
        uint32_t depth, stencil;
        bool found;
        uint32_t format, outDepth, outStencil;
    };
    const Case cases[] = {
        // D24X4S4 can be made but does not match: D16 instead.
        {{FMT_D24X4S4, FMT_D16}, {FMT_D16}, 24, 4, true, FMT_D16, 16, 0},
        {{FMT_D16, FMT_D24S8}, {FMT_D16, FMT_D24S8}, 16, 0, true, FMT_D16, 16, 0},
        {{FMT_D24S8}, {FMT_D24S8}, 24, 8, true, FMT_D24S8, 24, 8},
        {{FMT_D32}, {FMT_D32}, 32, 0, true, FMT_D32, 32, 0},
        {{FMT_D32}, {}, 32, 0, false, 0, 32, 0},
        {{FMT_D16}, {FMT_D16}, 40, 0, false, 0, 40, 0},
    };
    for (const Case& c : cases) {
        rec::Adapter().depthFormats = c.formats;
        rec::Adapter().depthMatches = c.matches;
        // Depth and stencil are passed in and out, so each case works on copies. Success
        // overwrites them with the chosen format's bits (24 and 4 become 16 and 0 in the first
        // case); failure leaves the request as it was and the format 0.
        uint32_t d = c.depth, s = c.stencil, f = 0;
        EXPECT_EQ(QVGL::PC::FindDepthStencilFormat(0, 1, FMT_X8R8G8B8, &d, &s, &f), c.found);
        EXPECT_EQ(f, c.format);
        EXPECT_EQ(d, c.outDepth);
        EXPECT_EQ(s, c.outStencil);
    }
}

TEST_F(Caps, ModeListKeepsTheFirst256DistinctModes) {
    auto& modes = rec::Adapter().modes;
    modes.clear();
    // Makes 600 entries but only 300 distinct modes, so the 256-mode limit drops the last 44
    // widths.
    for (uint32_t i = 0; i < 300; ++i) {
        modes.push_back({640 + i, 480, 60, FMT_X8R8G8B8});
        // Differs from the entry above in refresh rate only, so the two must merge into one mode
        // that spans 60 to 85.
        modes.push_back({640 + i, 480, 85, FMT_X8R8G8B8});
    }
    const QVGL::PCCaps* caps = QVGL::PC::ReadDeviceCaps(QVGL::Device::Get(), nullptr, 0);
    ASSERT_NE(caps, nullptr);
    EXPECT_EQ(caps->modeCount, 256u);
    EXPECT_EQ(caps->modes[0].lowestRefresh, 60u);
    EXPECT_EQ(caps->modes[0].highestRefresh, 85u);
    // The last mode kept is width 895, which shows that the modes stay in adapter order and the
    // surplus falls off the end.
    EXPECT_EQ(caps->modes[255].width, 640u + 255u);
}

TEST_F(Caps, NoImmediatePresentationKeepsIntervalOne) {
    // Vertical sync is turned off below, yet this adapter presents only at interval one; creating
    // the display must still succeed.
    rec::Adapter().caps.PresentationIntervals = PRESENT_INTERVAL_ONE;
    QVGL::PC::ReadDeviceCaps(QVGL::Device::Get(), nullptr, 0);
    display_->SetVerticalSync(0);
    display_->SetDisplayMode(2);
    ASSERT_EQ(display_->Create(), 0);
    rec::GetLog().clear();
    // With a count of 0 the device is ready to be reset at the first test, so a single Present
    // reaches the reset.
    rec::LoseDevice(0);
    display_->Present(); // a reset sends the chosen parameters again
    EXPECT_EQ(rec::GetLog().count(rec::Op::Reset), 1u);
    // With no presentation interval at all there is nothing to fall back to, so choosing
    // parameters fails. The capabilities are read again to pick up the changed adapter.
    rec::Adapter().caps.PresentationIntervals = 0;
    QVGL::PC::ReadDeviceCaps(QVGL::Device::Get(), nullptr, 0);
    EXPECT_FALSE(display_->ChooseFullScreenParameters(true));
}

TEST_F(Caps, ChipKeysCorrectTheCapabilities) {
    rec::Adapter().identifier.VendorId = 0x1002;
    rec::Adapter().identifier.DeviceId = 0x4C50;
    const QVGL::PCCaps* caps = QVGL::PC::ReadDeviceCaps(QVGL::Device::Get(), nullptr, 0);
    ASSERT_NE(caps, nullptr);
    // The vendor fills the high 16 bits and the device the low 16: 0x1002 and 0x4C50 give
    // 0x10024C50.
    EXPECT_EQ(caps->chipKey, 0x10024C50u);
    // For this chip key a single simultaneous texture is reported and the fog flag is cleared,
    // while the count of blend stages stays at eight.
    EXPECT_EQ(caps->deviceCaps.MaxSimultaneousTextures, 1u);
    EXPECT_EQ(caps->deviceCaps.RasterCaps & PRASTERCAPS_WFOG, 0u);
    EXPECT_EQ(caps->deviceCaps.MaxTextureBlendStages, 8u);

    // A null device gives no record, and the reason is written to the caller's buffer; the calls
    // above pass a null buffer of size 0 and go without a message.
    char message[128] = {};
    EXPECT_EQ(QVGL::PC::ReadDeviceCaps(nullptr, message, sizeof message), nullptr);
    EXPECT_STREQ(message, "pDevice is NULL\n");
}

TEST_F(Caps, NeutralAdapterOffersEightStagesAndNoShaders) {
    const QVGL::PCCaps* caps = QVGL::PC::GetCurrentCaps();
    ASSERT_NE(caps, nullptr);
    EXPECT_EQ(caps->deviceCaps.MaxTextureBlendStages, 8u);
    EXPECT_EQ(caps->deviceCaps.VertexShaderVersion, 0u);
    EXPECT_EQ(caps->deviceCaps.PixelShaderVersion, 0u);
    // Every texture operation but bump mapping.
    EXPECT_EQ(caps->deviceCaps.TextureOpCaps,
              ((1u << TOP_LERP) - 1) &
                  ~(TextureOpCap(TOP_BUMPENVMAP) | TextureOpCap(TOP_BUMPENVMAPLUMINANCE)));
    EXPECT_EQ(QVGL::PC::FormatBits(FMT_R8G8B8), 24u);
    // Unused bits count towards the size: four fields of 4 bits make 16.
    EXPECT_EQ(QVGL::PC::FormatBits(FMT_X4R4G4B4), 16u);
    // A depth format yields 0, so the result cannot serve as a depth size.
    EXPECT_EQ(QVGL::PC::FormatBits(FMT_D16), 0u);
    EXPECT_TRUE(QVGL::PC::IsModeSupported(0, 32, 24, 8, false));
    // Differs from the line above only in stencil bits: 4 is refused where 8 is accepted.
    EXPECT_FALSE(QVGL::PC::IsModeSupported(0, 32, 24, 4, false));
}

} // namespace
