// An OpenGL device offscreen (EGL, no display) on a small back buffer, with helpers to draw
// whole-target quads and read pixels back.
#pragma once
#include "port/gpu/gpu_device.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace gl_test {

using namespace port::gpu;

class GlDeviceTest : public ::testing::Test {
  protected:
    static constexpr uint32_t kSize = 8;

    void SetUp() override { open(FMT_X8R8G8B8); }
    void TearDown() override { close(); }
    void open(Format backBuffer) {
        SetBackend(Backend::OpenGL);
        d3d_ = Create(220);
        ASSERT_NE(d3d_, nullptr);
        PresentParameters& p = params_;
        p = PresentParameters{};
        p.BackBufferWidth = kSize;
        p.BackBufferHeight = kSize;
        p.BackBufferFormat = backBuffer;
        p.BackBufferCount = 1;
        p.Windowed = 1;
        p.EnableAutoDepthStencil = 1;
        p.AutoDepthStencilFormat = FMT_D24S8;
        if (d3d_->CreateDevice(0, DEVTYPE_HAL, nullptr, CREATE_MIXED_VERTEXPROCESSING, &p,
                               &device_) != D3D_OK)
            GTEST_SKIP() << "no OpenGL 3.3 through EGL on this machine";
    }
    void close() {
        if (device_) device_->Release();
        if (d3d_) d3d_->Release();
        device_ = nullptr;
        d3d_ = nullptr;
    }
    // Back to the default states (a reset of the device, which keeps its context) and a
    // black target with the depth buffer at its farthest.
    void fresh() {
        ASSERT_EQ(device_->Reset(&params_), D3D_OK);
        device_->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    }
    std::vector<uint32_t> pixels() {
        std::vector<uint32_t> out(kSize * kSize);
        EXPECT_TRUE(ReadPixels(device_, out.data(), kSize, kSize));
        return out;
    }
    uint32_t pixel(uint32_t x, uint32_t y) { return pixels()[y * kSize + x]; }

    Direct3D* d3d_ = nullptr;
    Device* device_ = nullptr;
    PresentParameters params_{};
};

struct ScreenVertex {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u, v;
};
constexpr uint32_t kScreenFvf =
    FVF_XYZRHW | FVF_DIFFUSE | FVF_SPECULAR | (1u << FVF_TEXCOUNT_SHIFT);

// A pre-transformed quad over the whole 8x8 target.
inline void DrawScreenQuad(Device* device, float z, uint32_t diffuse, uint32_t specular = 0,
                           float u = 0.5f, float v = 0.5f, float rhw = 1.0f) {
    const ScreenVertex q[4] = {{-0.5f, -0.5f, z, rhw, diffuse, specular, u, v},
                               {7.5f, -0.5f, z, rhw, diffuse, specular, u, v},
                               {-0.5f, 7.5f, z, rhw, diffuse, specular, u, v},
                               {7.5f, 7.5f, z, rhw, diffuse, specular, u, v}};
    device->SetVertexShader(kScreenFvf);
    EXPECT_EQ(device->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, q, sizeof(ScreenVertex)), D3D_OK);
}

inline float Channel(uint32_t argb, int shift) {
    return float((argb >> shift) & 0xFF) / 255.0f;
}

// Red, green and blue of a pixel against expected values, within two steps of 255.
inline ::testing::AssertionResult RgbNear(uint32_t argb, float r, float g, float b) {
    const float got[3] = {Channel(argb, 16), Channel(argb, 8), Channel(argb, 0)};
    const float want[3] = {r, g, b};
    for (int i = 0; i < 3; ++i) {
        const float w = want[i] < 0.0f ? 0.0f : want[i] > 1.0f ? 1.0f : want[i];
        if (std::fabs(got[i] - w) > 2.5f / 255.0f)
            return ::testing::AssertionFailure()
                   << "got " << got[0] << "," << got[1] << "," << got[2] << " want " << want[0]
                   << "," << want[1] << "," << want[2];
    }
    return ::testing::AssertionSuccess();
}

// Makes a texture of one level from ARGB texels, row by row.
inline Texture* MakeTexture(Device* device, uint32_t width, uint32_t height,
                            const std::vector<uint32_t>& texels) {
    Texture* t = nullptr;
    if (device->CreateTexture(width, height, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &t) != D3D_OK)
        return nullptr;
    LockedRect locked{};
    t->LockRect(0, &locked, nullptr, 0);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            static_cast<uint32_t*>(locked.pBits)[y * uint32_t(locked.Pitch) / 4 + x] =
                texels[y * width + x];
    t->UnlockRect(0);
    return t;
}

} // namespace gl_test
