// A library context and PC display on the OpenGL device offscreen (EGL, no display) in a
// headless window: what the offscreen tests and the drawing benchmarks start from.
#pragma once
#include "gfx/device/display.h"
#include "port/gpu/gpu_device.h"
#include "port/window/window.h"

#include <cstdint>

namespace gfx_test {

struct OffscreenContext {
    port::window::Window* window = nullptr;
    QVGL::Context* context = nullptr;
    QVGL::PCDisplay* display = nullptr;

    // False when the machine has no OpenGL 3.3 through EGL; the display is made (Create's
    // result in *created) otherwise.
    bool Open(uint32_t width, uint32_t height, int32_t* created) {
        port::gpu::SetBackend(port::gpu::Backend::OpenGL);
        port::window::init(true);
        window = port::window::create("offscreen", width, height, 0, &port::window::defaultProc);
        context = QVGL::Context::Construct();
        context->SetWindowedCaps(1);
        if (!context->Init()) return false;
        display = context->CreateDisplay();
        display->SetDisplaySize(float(width), float(height));
        display->SetDepthBits(24);
        display->SetHostWindow(window);
        display->SetDisplayMode(3);
        *created = display->Create();
        return true;
    }
    void Close() {
        if (context) context->Shutdown();
        if (window) port::window::destroy(window);
        port::window::shutdown();
        context = nullptr;
        display = nullptr;
        window = nullptr;
    }
};

} // namespace gfx_test
