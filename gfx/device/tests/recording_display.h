// A library context and PC display on the recording device, in a headless window.
#pragma once
#include "gfx/device/device_caps.h"
#include "gfx/device/device_layer.h"
#include "gfx/device/display.h"
#include "gfx/device/geo_prim_state.h"
#include "gfx/device/stage_textures.h"
#include "port/gpu/gpu_device.h"
#include "port/gpu/recording_device.h"
#include "port/window/window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gfx_test {

namespace rec = port::gpu::recording;

class RecordingDisplay : public ::testing::Test {
  protected:
    // The order matters: the backend is chosen before a device is made, state that outlives a test
    // is reset, and Configure runs after ResetScript, so that its settings survive, and before the
    // context is built, so that they are in place in time.
    void SetUp() override {
        port::gpu::SetBackend(port::gpu::Backend::Recording);
        rec::ResetScript();
        QVGL::PC::ResetForTests();
        QVGL::Device::ResetForTests();
        QVGL::StageTextures::ResetAll();
        port::window::init(true);
        window_ = port::window::create("test", 640, 480, 0, &port::window::defaultProc);
        Configure();
        context_ = QVGL::Context::Construct();
        context_->SetWindowedCaps(1);
        ASSERT_TRUE(context_->Init());
        display_ = context_->CreateDisplay();
        display_->SetDisplaySize(640.0f, 480.0f);
        display_->SetColourBits(32);
        display_->SetDepthBits(16);
        display_->SetHostWindow(window_);
        display_->SetDisplayMode(3);
        ASSERT_EQ(display_->Create(), 0);
        // Creating the display makes device calls of its own; clearing the log leaves a test with
        // the calls it causes itself.
        rec::GetLog().clear();
    }
    void TearDown() override {
        // The pointers are checked because GoogleTest runs TearDown even when an assertion in
        // SetUp stopped it early. The context goes before the window its display was given.
        if (context_) context_->Shutdown();
        if (window_) port::window::destroy(window_);
        port::window::shutdown();
        port::gpu::SetBackend(port::gpu::Backend::OpenGL);
    }
    // Adapter scripting before the display is made.
    virtual void Configure() {}

    static std::vector<std::string> Calls() { return rec::GetLog().text(); }
    static std::vector<std::string> Calls(rec::Op op) { return rec::GetLog().text(op); }

    port::window::Window* window_ = nullptr;
    QVGL::Context* context_ = nullptr;
    QVGL::PCDisplay* display_ = nullptr;
};

} // namespace gfx_test
