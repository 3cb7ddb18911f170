// Textures of every format the OpenGL back end takes, as drawn: each texel reads as its colour and
// alpha, a texture locked again during play keeps what it held and shows what changed, and a
// palettised texture follows its palette.
#include "port/gpu/tests/gl_fixture.h"

#include <cstring>
#include <vector>

namespace {

using namespace gl_test;

class TextureUpload : public GlDeviceTest {
  protected:
    // Draws the whole target with the texture's colour (or its alpha as grey) and returns the
    // pixel at the centre.
    uint32_t draw(Texture* t, bool alpha) {
        device_->SetTexture(0, t);
        device_->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
        device_->SetTextureStageState(0, TSS_COLORARG1,
                                      alpha ? TA_TEXTURE | TA_ALPHAREPLICATE : TA_TEXTURE);
        device_->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        DrawScreenQuad(device_, 0.5f, 0xFFFFFFFFu);
        device_->SetTexture(0, nullptr);
        return pixel(3, 4);
    }
    // A texture of one level whose texels are all `bytes`.
    Texture* make(Format format, uint32_t size, const std::vector<uint8_t>& bytes) {
        Texture* t = nullptr;
        if (device_->CreateTexture(size, size, 1, 0, format, POOL_MANAGED, &t) != D3D_OK)
            return nullptr;
        LockedRect locked{};
        t->LockRect(0, &locked, nullptr, 0);
        for (uint32_t y = 0; y < size; ++y)
            for (uint32_t x = 0; x < size; ++x)
                std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * uint32_t(locked.Pitch) +
                                x * bytes.size(),
                            bytes.data(), bytes.size());
        t->UnlockRect(0);
        return t;
    }
};

struct FormatCase {
    const char* name;
    Format format;
    std::vector<uint8_t> texel; // as stored, lowest byte first
    uint32_t argb;              // what it reads as
};

TEST_F(TextureUpload, EveryFormatReadsAsItsColourAndAlpha) {
    const FormatCase cases[] = {
        {"A8R8G8B8", FMT_A8R8G8B8, {0x30, 0x60, 0x90, 0x40}, 0x40906030u},
        {"X8R8G8B8", FMT_X8R8G8B8, {0x30, 0x60, 0x90, 0x00}, 0xFF906030u},
        {"R8G8B8", FMT_R8G8B8, {0x30, 0x60, 0x90}, 0xFF906030u},
        // 565: red 20, green 40, blue 10.
        {"R5G6B5", FMT_R5G6B5, {0x0A, 0xA5}, 0xFFA5A252u},
        // 1555: alpha 0, red 20, green 10, blue 5.
        {"A1R5G5B5", FMT_A1R5G5B5, {0x45, 0x51}, 0x00A55229u},
        {"X1R5G5B5", FMT_X1R5G5B5, {0x45, 0x51}, 0xFFA55229u},
        // 4444: alpha 3, red 9, green 6, blue 12.
        {"A4R4G4B4", FMT_A4R4G4B4, {0x6C, 0x39}, 0x339966CCu},
        {"X4R4G4B4", FMT_X4R4G4B4, {0x6C, 0x39}, 0xFF9966CCu},
        {"A8", FMT_A8, {0x70}, 0x70000000u},
        {"L8", FMT_L8, {0x70}, 0xFF707070u},
        {"A8L8", FMT_A8L8, {0x70, 0x20}, 0x20707070u},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        Texture* t = make(c.format, 4, c.texel);
        ASSERT_NE(t, nullptr);
        EXPECT_TRUE(
            RgbNear(draw(t, false), Channel(c.argb, 16), Channel(c.argb, 8), Channel(c.argb, 0)));
        const float a = Channel(c.argb, 24);
        EXPECT_TRUE(RgbNear(draw(t, true), a, a, a));
        t->Release();
    }
}

TEST_F(TextureUpload, ALockDuringPlayKeepsTheTexelsAndShowsTheChange) {
    for (const Format format : {FMT_A8R8G8B8, FMT_R5G6B5}) {
        SCOPED_TRACE(int(format));
        fresh();
        const bool wide = format == FMT_A8R8G8B8;
        const std::vector<uint8_t> grey =
            wide ? std::vector<uint8_t>{0x84, 0x84, 0x84, 0xFF} : std::vector<uint8_t>{0x10, 0x84};
        Texture* t = make(format, 8, grey);
        ASSERT_NE(t, nullptr);
        const uint32_t before = draw(t, false);
        // Locked again after the driver has it: the texels are those written, and the change
        // shows (the quad samples the texture's centre).
        LockedRect locked{};
        ASSERT_EQ(t->LockRect(0, &locked, nullptr, 0), D3D_OK);
        const uint32_t bytes = uint32_t(grey.size());
        auto* p = static_cast<uint8_t*>(locked.pBits);
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) {
                uint8_t* texel = p + y * uint32_t(locked.Pitch) + x * bytes;
                ASSERT_EQ(std::memcmp(texel, grey.data(), bytes), 0) << x << "," << y;
                std::memset(texel, 0, bytes);
            }
        t->UnlockRect(0);
        EXPECT_TRUE(RgbNear(before, 0x84 / 255.0f, 0x84 / 255.0f, 0x84 / 255.0f));
        EXPECT_TRUE(RgbNear(draw(t, false), 0, 0, 0));
        t->Release();
    }
}

// A rectangle locked during play: the pointer is the rectangle's first texel, and what the lock
// changed shows while the texels outside it keep (only the rectangle goes to the driver again).
TEST_F(TextureUpload, ALockedRectangleSendsOnlyItsTexels) {
    for (const Format format : {FMT_A8R8G8B8, FMT_R5G6B5}) {
        SCOPED_TRACE(int(format));
        fresh();
        const bool wide = format == FMT_A8R8G8B8;
        const std::vector<uint8_t> grey =
            wide ? std::vector<uint8_t>{0x84, 0x84, 0x84, 0xFF} : std::vector<uint8_t>{0x10, 0x84};
        const uint32_t bytes = uint32_t(grey.size());
        Texture* t = make(format, 8, grey);
        ASSERT_NE(t, nullptr);
        draw(t, false);
        auto fill = [&](const Rect& r, uint8_t value) {
            LockedRect locked{};
            ASSERT_EQ(t->LockRect(0, &locked, &r, 0), D3D_OK);
            auto* p = static_cast<uint8_t*>(locked.pBits);
            for (int32_t y = 0; y < r.bottom - r.top; ++y) {
                ASSERT_EQ(std::memcmp(p + y * locked.Pitch, grey.data(), bytes), 0) << y;
                std::memset(p + y * locked.Pitch, value, size_t(r.right - r.left) * bytes);
            }
            t->UnlockRect(0);
        };
        // A corner away from the sampled centre changes; the centre keeps its grey.
        fill(Rect{0, 0, 2, 2}, 0x00);
        EXPECT_TRUE(RgbNear(draw(t, false), 0x84 / 255.0f, 0x84 / 255.0f, 0x84 / 255.0f));
        // The middle changes, and shows.
        fill(Rect{2, 2, 6, 6}, 0xFF);
        EXPECT_TRUE(RgbNear(draw(t, false), 1, 1, 1));
        // A rectangle outside the level is refused.
        LockedRect locked{};
        const Rect outside{4, 4, 9, 6};
        EXPECT_EQ(t->LockRect(0, &locked, &outside, 0), D3DERR_INVALIDCALL);
        t->Release();
    }
}

TEST_F(TextureUpload, APalettisedTextureFollowsItsPalette) {
    fresh();
    std::vector<PaletteEntry> palette(256, PaletteEntry{0, 0, 0, 255});
    palette[7] = PaletteEntry{0xC0, 0x40, 0x20, 255};
    ASSERT_EQ(device_->SetPaletteEntries(3, palette.data()), D3D_OK);
    ASSERT_EQ(device_->SetCurrentTexturePalette(3), D3D_OK);
    Texture* t = make(FMT_P8, 4, {7});
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(RgbNear(draw(t, false), 0xC0 / 255.0f, 0x40 / 255.0f, 0x20 / 255.0f));
    palette[7] = PaletteEntry{0x10, 0xE0, 0x30, 255};
    ASSERT_EQ(device_->SetPaletteEntries(3, palette.data()), D3D_OK);
    EXPECT_TRUE(RgbNear(draw(t, false), 0x10 / 255.0f, 0xE0 / 255.0f, 0x30 / 255.0f));
    t->Release();
}

} // namespace
