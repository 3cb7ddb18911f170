// The scene renderer started on the recording device (or another back end) in a headless window,
// with the scene system's small-object pool and fresh settings.
#pragma once
#include "gfx/device/device_caps.h"
#include "gfx/device/display.h"
#include "gfx/device/symbol_pool.h"
#include "gfx/device/viewport.h"
#include "gfx/device/device_layer.h"
#include "gfx/device/stage_textures.h"
#include "gfx/render/render_layer.h"
#include "platform/mem/mem.h"
#include "port/gpu/gpu_device.h"
#include "port/gpu/recording_device.h"
#include "port/window/window.h"
#include "scene/sgr/sgr.h"
#include "scene/system/sgsm_system.h"
#include "system/settings_database.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace scene_test {

namespace rec = port::gpu::recording;

// The renderer on a back end in a headless window, with the scene system's small-object pool and
// fresh settings; Start leaves SGR_init to the caller (a back end may not be there).
class SceneRendererTest : public ::testing::Test {
  protected:
    // `memoryBytes`: the memory classes' size (a test that also runs the animations needs theirs).
    void Start(port::gpu::Backend backend, const char* name, int width, int height,
               bool sizeSettings, int memoryBytes = 1 << 20) {
        // The animation skin buffer the renderer registers comes from the memory classes.
        MEM_reset();
        ASSERT_GT(MEM_initmalloc(memoryBytes), 0);
        SettingsDatabase::Instance().ResetForTests();
        port::gpu::SetBackend(backend);
        if (backend == port::gpu::Backend::Recording) rec::ResetScript();
        QVGL::PC::ResetForTests();
        QVGL::Device::ResetForTests();
        QVGL::StageTextures::ResetAll();
        QVGL::InstallRenderLayer();
        port::window::init(true);
        window_ = port::window::create(name, width, height, 0, &port::window::defaultProc);
        SGR_resetSettings();
        SGSM_resetForTests();
        if (sizeSettings) {
            SGR_settings().width = float(width);
            SGR_settings().height = float(height);
            SGR_settings().colourBits = 32;
        }
        SGSM_createSystem();
        SGSM_setWindow(window_);
        SGSM_setWindowed(1);
    }
    void Stop() {
        SGR_shutdown();
        SGSM_destroySystem();
        SGSM_resetForTests();
        if (window_) port::window::destroy(window_);
        port::window::shutdown();
        port::gpu::SetBackend(port::gpu::Backend::OpenGL);
        MEM_reset();
    }

    port::window::Window* window_ = nullptr;
};

class RecordingScene : public SceneRendererTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Start(port::gpu::Backend::Recording, "scene", 640, 480, false));
        ASSERT_TRUE(SGR_init());
        rec::GetLog().clear();
    }
    void TearDown() override { Stop(); }

    static std::vector<std::string> Calls(rec::Op op) { return rec::GetLog().text(op); }

    // The vertices of the last user-memory draw, as (x, y, z, colour) of an untextured batch.
    struct PlainVertex {
        float x, y, z;
        uint32_t colour;
    };
    static std::vector<PlainVertex> LastPlainVertices() {
        const std::vector<uint8_t>& bytes = rec::LastUpVertices();
        std::vector<PlainVertex> out(bytes.size() / sizeof(PlainVertex));
        if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(PlainVertex));
        return out;
    }
};

} // namespace scene_test
