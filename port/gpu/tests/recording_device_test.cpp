// The recording back end logs the render-target calls it shares with the OpenGL one.
#include "port/gpu/recording_device.h"

#include <gtest/gtest.h>

namespace {

using namespace port::gpu;
namespace rec = port::gpu::recording;

TEST(RecordingDevice, LogsSurfacesMadeForRenderTargets) {
    rec::ResetScript();
    Direct3D* d3d = rec::CreateAdapter();
    PresentParameters p{};
    p.BackBufferWidth = 64;
    p.BackBufferHeight = 32;
    p.BackBufferFormat = FMT_X8R8G8B8;
    p.Windowed = 1;
    Device* device = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, DEVTYPE_HAL, nullptr, 0, &p, &device), D3D_OK);
    // Emptied after the device is made, so the exact comparison below covers just the calls that
    // follow.
    rec::GetLog().clear();
    Surface *colour = nullptr, *depth = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(16, 8, FMT_A8R8G8B8, 0, 1, &colour), D3D_OK);
    ASSERT_EQ(device->CreateDepthStencilSurface(16, 8, FMT_D16, 0, &depth), D3D_OK);
    SurfaceDesc desc{};
    ASSERT_EQ(colour->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Width, 16u);
    EXPECT_EQ(desc.Format, uint32_t(FMT_A8R8G8B8));
    // Formats are logged as numbers, 21 for FMT_A8R8G8B8 and 80 for FMT_D16, and the GetDesc call
    // above must add no entry of its own.
    EXPECT_EQ(rec::GetLog().text(),
              (std::vector<std::string>{"CreateRenderTarget(16,8,21,0,1)",
                                        "CreateDepthStencilSurface(16,8,80,0)"}));
    // A width of zero must be refused. The call is handed the pointer that still holds the first
    // surface, and the Release below relies on finding that surface there.
    EXPECT_EQ(device->CreateRenderTarget(0, 8, FMT_A8R8G8B8, 0, 0, &colour), D3DERR_INVALIDCALL);
    colour->Release();
    depth->Release();
    device->Release();
    d3d->Release();
    rec::ResetScript();
}

} // namespace
