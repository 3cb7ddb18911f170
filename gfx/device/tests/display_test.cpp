// The PC display on the recording device: presenting through the back buffers, recovering from
// a lost device, resetting with every buffer released, capturing the back buffer.
#include "gfx/device/tests/recording_display.h"
#include "gfx/render/buffer_manager.h"

#include <cstring>

namespace {

using namespace gfx_test;

// The callbacks are plain functions without a context argument, so they count in file-scope
// variables that SetUp zeroes for every test.
int gIdleCalls = 0, gRestoredCalls = 0, gQuitCalls = 0;
void countIdle() {
    ++gIdleCalls;
}
void countRestored() {
    ++gRestoredCalls;
}
void countQuit() {
    ++gQuitCalls;
}

class Display : public RecordingDisplay {
  protected:
    void SetUp() override {
        // The base fixture has to run first, since it provides the display the callbacks are set
        // on.
        RecordingDisplay::SetUp();
        gIdleCalls = gRestoredCalls = gQuitCalls = 0;
        display_->SetIdleCallback(&countIdle);
        display_->SetRestoredCallback(&countRestored);
        display_->SetQuitCallback(&countQuit);
    }
};

TEST_F(Display, CreationClearsPresentsAndResetsTheCaches) {
    // Made again on the existing device: a reset, then the display's states and a first frame.
    ASSERT_EQ(display_->Create(), 0);
    const std::vector<std::string> calls = Calls();
    ASSERT_FALSE(calls.empty());
    // Gives the position of the first call equal to the text, or -1 when it was never made.
    const auto at = [&](const std::string& call) {
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i] == call) return int(i);
        return -1;
    };
    // Only the device shaders are given back before the reset.
    ASSERT_GE(at("Reset()"), 0);
    // A missing reset would be position -1 and leave this loop nothing to check, which is why its
    // presence is asserted first.
    for (int i = 0; i < at("Reset()"); ++i)
        EXPECT_EQ(calls[size_t(i)].rfind("DeleteVertexShader(", 0), 0u) << calls[size_t(i)];
    EXPECT_LT(at("Clear(0,3,0xff000000,1,0)"), at("Present()"));
    // The caches are reset after the first frame (shaders made again before may reset them
    // too).
    int lastReset = -1;
    // Runs to the end without stopping, so the last match is kept and not the first.
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i] == "SetRenderState(60,0xffffffff)") lastReset = int(i);
    EXPECT_LT(at("Present()"), lastReset);
    // Creation presents one frame, which moves the index from 0 to 1.
    EXPECT_EQ(display_->GetBackBufferIndex(), 1u);
}

TEST_F(Display, BackBufferIndexRunsOverTheBuffersAndFlipsBackToTheFirst) {
    // Two back buffers give three index values, 0 to 2. Creation has already presented once, so
    // the sequence starts at 1 and three more frames give 2, 0 and 1.
    display_->SetBackBufferCount(2);
    ASSERT_EQ(display_->Create(), 0);
    std::vector<uint32_t> seen = {display_->GetBackBufferIndex()};
    for (int i = 0; i < 3; ++i) {
        display_->Present();
        seen.push_back(display_->GetBackBufferIndex());
    }
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2, 0, 1}));
    rec::GetLog().clear();
    // Starting from index 1, two presents (to 2, then to 0) are needed to reach the first buffer.
    display_->FlipToFirstBuffer();
    EXPECT_EQ(display_->GetBackBufferIndex(), 0u);
    EXPECT_EQ(rec::GetLog().count(rec::Op::Present), 2u);
}

TEST_F(Display, LostDeviceWaitsThenResetsAndRestores) {
    // Any factor other than white will do: it lets the end of the test tell a cache that was reset
    // from one that kept its old value.
    QVGL::Device::SetTextureFactor(0x11111111u);
    rec::LoseDevice(3);
    EXPECT_EQ(display_->Present(), port::gpu::D3DERR_DEVICELOST);
    // Three tests answer "lost" (idle and one pump each), the fourth "not reset".
    EXPECT_EQ(gIdleCalls, 3);
    const std::vector<std::string> tests = Calls(rec::Op::TestCooperativeLevel);
    EXPECT_EQ(tests.size(), 4u);
    EXPECT_EQ(rec::GetLog().count(rec::Op::Reset), 1u);
    EXPECT_EQ(gRestoredCalls, 1);
    EXPECT_EQ(gQuitCalls, 0);
    EXPECT_EQ(QVGL::Context::GetFrameCounter(), 1u);
    // The caches were reset with the device: the factor is known to be white again.
    rec::GetLog().clear();
    QVGL::Device::SetTextureFactor(0xFFFFFFFFu);
    EXPECT_TRUE(rec::GetLog().calls.empty());
    // After the recovery an ordinary present goes through again.
    EXPECT_EQ(display_->Present(), port::gpu::D3D_OK);
}

TEST_F(Display, FailedResetCallsTheQuitCallback) {
    rec::FailReset(2);
    // The device asks for a reset at the first test, so the refusal is met without any waiting;
    // the quit callback must then run in place of the restored one.
    rec::LoseDevice(0);
    display_->Present();
    EXPECT_EQ(gQuitCalls, 1);
    EXPECT_EQ(gRestoredCalls, 0);
}

// More buffers than the registry was sized for are all released before the reset and made
// again after it, so the reset succeeds.
TEST_F(Display, ResetSucceedsWithMoreBuffersThanTheRegistryCapacity) {
    QVGL::BufferManager::Shutdown();
    // Room for two vertex buffers and one index buffer, which the five and three made below
    // exceed.
    QVGL::BufferManager::Init(2, 1);
    const uint8_t data[64] = {1, 2, 3};
    std::vector<QVGL::VertexBuffer*> vbs;
    for (int i = 0; i < 5; ++i)
        vbs.push_back(QVGL::CreateVertexBufferFromData(64, 16, 0, 0x42, data, true));
    std::vector<QVGL::IndexBuffer*> ibs;
    for (int i = 0; i < 3; ++i)
        ibs.push_back(QVGL::CreateIndexBufferFromData(32, data, 0, true));
    EXPECT_EQ(QVGL::BufferManager::LiveVertexBuffers(), 5u);
    EXPECT_EQ(QVGL::BufferManager::LiveIndexBuffers(), 3u);
    rec::LoseDevice(1);
    display_->Present();
    EXPECT_EQ(gQuitCalls, 0);
    EXPECT_EQ(gRestoredCalls, 1);
    // A device buffer in every record shows that each one was made again after the reset,
    // including those beyond the capacity.
    for (QVGL::VertexBuffer* vb : vbs)
        EXPECT_NE(vb->buffer, nullptr);
    // Taken by reference because releasing also nulls the caller's pointer.
    for (QVGL::VertexBuffer*& vb : vbs)
        QVGL::ReleaseVertexBuffer(&vb, 0);
    for (QVGL::IndexBuffer*& ib : ibs)
        QVGL::DestroyIndexBuffer(&ib);
    EXPECT_EQ(QVGL::BufferManager::LiveVertexBuffers(), 0u);
}

TEST_F(Display, ResetIsRefusedWhileADefaultPoolObjectIsHeld) {
    port::gpu::Device* device = QVGL::Device::Get();
    port::gpu::VertexBuffer* stray = nullptr;
    // Made directly on the device, so the buffer manager does not know of it and cannot release
    // it. Direct3D refuses a reset while a default-pool object is alive.
    ASSERT_EQ(device->CreateVertexBuffer(16, 0, 0, port::gpu::POOL_DEFAULT, &stray), 0);
    rec::LoseDevice(0);
    display_->Present();
    EXPECT_EQ(gQuitCalls, 1);
    // The test holds the only reference it asked for and has to give it back itself.
    stray->Release();
}

TEST_F(Display, WindowNameMustBeShorterThanItsCapacity) {
    // The capacity of 256 includes the terminating zero, so 255 characters are the most that fit.
    const std::string tooLong(256, 'x'), fits(255, 'y');
    EXPECT_FALSE(display_->SetWindowName(tooLong.c_str()));
    // A refused name leaves the earlier one in place and is not cut to length.
    EXPECT_STREQ(display_->GetWindowName(), "QVGL PC");
    EXPECT_TRUE(display_->SetWindowName(fits.c_str()));
    EXPECT_EQ(std::string(display_->GetWindowName()), fits);
}

TEST_F(Display, SwitchingFromAHostWindowLeavesItAlone) {
    display_->SetDisplayMode(1);
    ASSERT_EQ(display_->Create(), 0);
    // The display now uses a window of its own, but the host window belongs to the caller and must
    // not be destroyed in the switch.
    EXPECT_TRUE(port::window::exists(window_));
    EXPECT_NE(display_->GetWindow(), window_);
}

TEST_F(Display, CaptureCopiesRowsOfTheSurfaceIntoAPackedBuffer) {
    // Fills the target with one known colour, so any pixel of the capture can be checked.
    QVGL::Device::Get()->Clear(0, nullptr, port::gpu::CLEAR_TARGET, 0xFF112233u, 1.0f, 0);
    uint32_t size = 0, bpp = 0;
    uint8_t* image = display_->CaptureBackBuffer(&size, &bpp);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(bpp, 4u);
    EXPECT_EQ(size, 640u * 480u * 4u);
    uint32_t last = 0;
    // The last pixel starts at byte 1228800 - 4 = 1228796. It holds the colour only if the rows
    // were copied without the padding a locked surface may have between them.
    std::memcpy(&last, image + size - 4, 4);
    EXPECT_EQ(last, 0xFF112233u);
    // The image belongs to the caller, who frees it with the size that was reported.
    QVGL::Free(image, size);
    EXPECT_EQ(rec::LiveDefaultPoolObjects(), 2); // the display's own surfaces only
}

TEST_F(Display, CaptureFailsWhenTheSurfaceCannotBeLocked) {
    rec::FailLocks(true);
    // Starts at a value other than zero, so the check below proves that a failed capture writes
    // the size.
    uint32_t size = 7;
    EXPECT_EQ(display_->CaptureBackBuffer(&size, nullptr), nullptr);
    EXPECT_EQ(size, 0u);
    // The failing path must release any surface it made for the copy, or a later reset would be
    // refused.
    EXPECT_EQ(rec::LiveDefaultPoolObjects(), 2);
}

class SixteenBitDisplay : public RecordingDisplay {
    void Configure() override { rec::Adapter().desktop.Format = port::gpu::FMT_R5G6B5; }
};

TEST_F(SixteenBitDisplay, CaptureUsesTwoBytesAPixel) {
    EXPECT_EQ(display_->GetActualColourBits(), 16u);
    QVGL::Device::Get()->Clear(0, nullptr, port::gpu::CLEAR_TARGET, 0xFFFF0000u, 1.0f, 0);
    uint32_t size = 0, bpp = 0;
    uint8_t* image = display_->CaptureBackBuffer(&size, &bpp);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(bpp, 2u);
    EXPECT_EQ(size, 640u * 480u * 2u);
    uint16_t last = 0;
    std::memcpy(&last, image + size - 2, 2);
    // Red alone in a 5-6-5 pixel is 0x1F << 11 = 0xF800.
    EXPECT_EQ(last, 0xF800u);
    QVGL::Free(image, size);
}

} // namespace
