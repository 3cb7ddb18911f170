// The frame of the drawing benchmarks on the OpenGL device offscreen (EGL): the target cleared,
// and the finished frame presented and read back, which makes the renderer finish it (offscreen
// a present alone leaves the frame queued). A plain frame is just that: the baseline the drawing
// benchmarks print beside their own.
#pragma once
#include "gfx/device/device_layer.h"
#include "gfx/device/display.h"
#include "gfx/device/viewport.h"
#include "port/gpu/gpu_device.h"

#include <cstdint>
#include <vector>

namespace offscreen_frame {

inline void clearTarget() {
    QVGL::Device::Get()->Clear(0, nullptr, port::gpu::CLEAR_TARGET | port::gpu::CLEAR_ZBUFFER,
                               0xFF000000u, 1.0f, 0);
}

inline void finishFrame(QVGL::PCDisplay* display, std::vector<uint32_t>* pixels, uint32_t width,
                        uint32_t height) {
    pixels->resize(size_t(width) * height);
    display->Present();
    port::gpu::ReadPixels(QVGL::Device::Get(), pixels->data(), width, height);
}

inline void plainFrame(QVGL::PCDisplay* display, QVGL::ViewPort* viewport,
                       std::vector<uint32_t>* pixels, uint32_t width, uint32_t height) {
    viewport->Begin();
    clearTarget();
    viewport->End();
    finishFrame(display, pixels, width, height);
}

} // namespace offscreen_frame
