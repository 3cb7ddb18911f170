// Render targets, clears, viewports, the back buffer's format and the depth of pre-transformed
// vertices on the OpenGL back end, read back as pixels.
#include "port/gpu/tests/gl_fixture.h"

#include <vector>

namespace {

using namespace gl_test;

// Draws the whole target with stage 0's texture as it is.
void DrawTextured(Device* device, Texture* texture) {
    device->SetTexture(0, texture);
    device->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    const ScreenVertex q[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFFu, 0, 0, 0},
                               {7.5f, -0.5f, 0.5f, 1, 0xFFFFFFFFu, 0, 1, 0},
                               {-0.5f, 7.5f, 0.5f, 1, 0xFFFFFFFFu, 0, 0, 1},
                               {7.5f, 7.5f, 0.5f, 1, 0xFFFFFFFFu, 0, 1, 1}};
    device->SetVertexShader(kScreenFvf);
    EXPECT_EQ(device->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, q, sizeof(ScreenVertex)), D3D_OK);
    device->SetTexture(0, nullptr);
    device->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG2);
}

// Pre-transformed quad over the left half at depth z.
void DrawLeftHalf(Device* device, float z, uint32_t colour) {
    const ScreenVertex q[4] = {{-0.5f, -0.5f, z, 1, colour, 0, 0, 0},
                               {3.5f, -0.5f, z, 1, colour, 0, 0, 0},
                               {-0.5f, 7.5f, z, 1, colour, 0, 0, 0},
                               {3.5f, 7.5f, z, 1, colour, 0, 0, 0}};
    device->SetVertexShader(kScreenFvf);
    EXPECT_EQ(device->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, q, sizeof(ScreenVertex)), D3D_OK);
}

// A texture drawn into, then drawn with: what was drawn into it shows on the back buffer.
// Its depth surface is shared with a second target, whose drawing it then holds back.
TEST_F(GlDeviceTest, TexturesAndSurfacesAsRenderTargetsShareADepthSurface) {
    Surface *back = nullptr, *depth = nullptr, *sharedDepth = nullptr, *plain = nullptr;
    ASSERT_EQ(device_->GetBackBuffer(0, &back), D3D_OK);
    ASSERT_EQ(device_->GetDepthStencilSurface(&depth), D3D_OK);
    ASSERT_EQ(device_->CreateDepthStencilSurface(8, 8, FMT_D24S8, 0, &sharedDepth), D3D_OK);
    ASSERT_EQ(device_->CreateRenderTarget(8, 8, FMT_X8R8G8B8, 0, 0, &plain), D3D_OK);
    Texture* target = nullptr;
    ASSERT_EQ(
        device_->CreateTexture(8, 8, 1, USAGE_RENDERTARGET, FMT_X8R8G8B8, POOL_DEFAULT, &target),
        D3D_OK);
    Surface* level = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &level), D3D_OK);
    device_->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG2);

    // The plain surface: a near quad on the left fills the shared depth buffer there.
    ASSERT_EQ(device_->SetRenderTarget(plain, sharedDepth), D3D_OK);
    device_->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    DrawLeftHalf(device_, 0.25f, 0xFFFFFFFFu);
    // The texture, same depth surface: a farther quad over the whole target loses on the left.
    ASSERT_EQ(device_->SetRenderTarget(level, sharedDepth), D3D_OK);
    device_->Clear(0, nullptr, CLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
    DrawScreenQuad(device_, 0.5f, 0xFF00FF00u);

    ASSERT_EQ(device_->SetRenderTarget(back, depth), D3D_OK);
    device_->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    DrawTextured(device_, target);
    EXPECT_TRUE(RgbNear(pixel(1, 3), 0, 0, 1)); // held back by the shared depth
    EXPECT_TRUE(RgbNear(pixel(6, 3), 0, 1, 0));

    // Wrong surfaces are refused: a depth surface smaller than the colour, a texture that is
    // no render target, depth as colour.
    Surface* small = nullptr;
    ASSERT_EQ(device_->CreateDepthStencilSurface(4, 4, FMT_D24S8, 0, &small), D3D_OK);
    EXPECT_EQ(device_->SetRenderTarget(plain, small), D3DERR_INVALIDCALL);
    Texture* ordinary = MakeTexture(device_, 1, 1, {0});
    Surface* ordinaryLevel = nullptr;
    ordinary->GetSurfaceLevel(0, &ordinaryLevel);
    EXPECT_EQ(device_->SetRenderTarget(ordinaryLevel, depth), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->SetRenderTarget(depth, nullptr), D3DERR_INVALIDCALL);
    LockedRect locked{};
    EXPECT_EQ(target->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);

    for (Surface* s : {back, depth, sharedDepth, plain, level, small, ordinaryLevel})
        s->Release();
    target->Release();
    ordinary->Release();
}

// Clears reach only inside the viewport, rectangles included; a viewport outside the target
// is refused; depth cannot be cleared with no depth buffer.
TEST_F(GlDeviceTest, ClearsStayInTheViewportAndViewportsInTheTarget) {
    device_->Clear(0, nullptr, CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    const Viewport inner{2, 2, 4, 4, 0.0f, 1.0f};
    ASSERT_EQ(device_->SetViewport(&inner), D3D_OK);
    const Rect whole{0, 0, 8, 8};
    ASSERT_EQ(device_->Clear(1, &whole, CLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0), D3D_OK);
    const std::vector<uint32_t> p = pixels();
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x) {
            const bool inside = x >= 2 && x < 6 && y >= 2 && y < 6;
            EXPECT_EQ(p[y * kSize + x], inside ? 0xFFFFFFFFu : 0xFF000000u) << x << "," << y;
        }
    const Viewport outside{4, 4, 8, 8, 0.0f, 1.0f};
    EXPECT_EQ(device_->SetViewport(&outside), D3DERR_INVALIDCALL);

    Surface* back = nullptr;
    ASSERT_EQ(device_->GetBackBuffer(0, &back), D3D_OK);
    ASSERT_EQ(device_->SetRenderTarget(back, nullptr), D3D_OK);
    EXPECT_EQ(device_->Clear(0, nullptr, CLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->Clear(0, nullptr, CLEAR_TARGET, 0xFF00FF00u, 1.0f, 0), D3D_OK);
    back->Release();
}

// The back buffer reports the format it was made with; one without alpha reads as opaque,
// in blending as in reading back.
TEST_F(GlDeviceTest, BackBufferWithoutAlphaIsOpaque) {
    for (const Format format : {FMT_X8R8G8B8, FMT_A8R8G8B8}) {
        SCOPED_TRACE(format);
        close();
        open(format);
        if (!device_) return;
        Surface* back = nullptr;
        ASSERT_EQ(device_->GetBackBuffer(0, &back), D3D_OK);
        SurfaceDesc desc{};
        ASSERT_EQ(back->GetDesc(&desc), D3D_OK);
        EXPECT_EQ(desc.Format, uint32_t(format));
        back->Release();
        // Transparent red below; blue blended by the target's alpha.
        device_->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0x00FF0000u, 1.0f, 0);
        device_->SetRenderState(RS_ALPHABLENDENABLE, 1);
        device_->SetRenderState(RS_SRCBLEND, BLEND_DESTALPHA);
        device_->SetRenderState(RS_DESTBLEND, BLEND_INVDESTALPHA);
        device_->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG2);
        DrawScreenQuad(device_, 0.5f, 0xFF0000FFu);
        const uint32_t p = pixel(4, 4);
        if (format == FMT_X8R8G8B8) {
            EXPECT_TRUE(RgbNear(p, 0, 0, 1));
            EXPECT_EQ(p >> 24, 0xFFu);
        } else {
            EXPECT_TRUE(RgbNear(p, 1, 0, 0));
        }
    }
}

// Pre-transformed depth outside 0..1 is clamped, not clipped, with the depth test on and off.
TEST_F(GlDeviceTest, PretransformedDepthIsClampedToTheRange) {
    device_->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG2);
    device_->SetRenderState(RS_ZENABLE, 0);
    device_->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    DrawScreenQuad(device_, 1.5f, 0xFFFF0000u);
    EXPECT_TRUE(RgbNear(pixel(3, 3), 1, 0, 0));

    device_->SetRenderState(RS_ZENABLE, 1);
    device_->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
    device_->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    DrawLeftHalf(device_, -0.5f, 0xFF00FF00u);  // depth 0 on the left
    DrawScreenQuad(device_, 1.5f, 0xFF0000FFu); // depth 1: passes LESSEQUAL where the buffer is 1
    EXPECT_TRUE(RgbNear(pixel(1, 3), 0, 1, 0));
    EXPECT_TRUE(RgbNear(pixel(6, 3), 0, 0, 1));
    DrawScreenQuad(device_, 0.1f, 0xFFFFFFFFu); // behind the clamped 0 on the left
    EXPECT_TRUE(RgbNear(pixel(1, 3), 0, 1, 0));
    EXPECT_TRUE(RgbNear(pixel(6, 3), 1, 1, 1));
}

// Making a render-target texture between two draws leaves the texture a stage draws with alone.
TEST_F(GlDeviceTest, MakingARenderTargetKeepsTheStagesTextures) {
    Texture* red = MakeTexture(device_, 1, 1, {0xFFFF0000u});
    device_->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    device_->SetTexture(0, red);
    DrawScreenQuad(device_, 0.5f, 0xFFFFFFFFu);
    Texture* target = nullptr;
    ASSERT_EQ(
        device_->CreateTexture(4, 4, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT, &target),
        D3D_OK);
    device_->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    DrawScreenQuad(device_, 0.5f, 0xFFFFFFFFu);
    EXPECT_TRUE(RgbNear(pixel(4, 4), 1, 0, 0));
    device_->SetTexture(0, nullptr);
    red->Release();
    target->Release();
}

} // namespace
