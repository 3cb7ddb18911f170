// Relocatable render-method and model objects: the bytes copied into a cage block and loaded
// (checked, resolved, relocated and their render methods and models constructed) on the
// recording device, after the default method object that model objects import from; every
// method of a file that loads drawn once, then the file unloaded.
#include "gfx/core/cage.h"
#include "gfx/device/display.h"
#include "gfx/device/viewport.h"
#include "gfx/object/dynamic_loader.h"
#include "gfx/render/render_layer.h"
#include "gfx/render/render_method.h"
#include "port/gpu/gpu_device.h"
#include "port/window/window.h"
#include "tools/lib/render_object_writer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The display and the default methods, made once for the process.
void startDisplay() {
    static bool started = false;
    if (started) return;
    started = true;
    QVGL::InstallRenderLayer();
    port::gpu::SetBackend(port::gpu::Backend::Recording);
    port::window::init(true);
    port::window::Window* window =
        port::window::create("fuzz", 64, 64, 0, &port::window::defaultProc);
    QVGL::Context* context = QVGL::Context::Construct();
    context->SetWindowedCaps(1);
    if (!window || !context->Init()) std::abort();
    QVGL::PCDisplay* display = context->CreateDisplay();
    display->SetDisplaySize(64.0f, 64.0f);
    display->SetColourBits(32);
    display->SetDepthBits(16);
    display->SetHostWindow(window);
    display->SetDisplayMode(3);
    if (display->Create() != 0) std::abort();
    QVGL::ViewPort::RegisterMatrixSymbols();
    static const std::vector<uint8_t> methods = Tools::buildRenderMethodObject();
    auto* image = static_cast<uint8_t*>(CAGE_alloc(methods.size()));
    std::memcpy(image, methods.data(), methods.size());
    if (!QVGL::DynamicLoader::Create()->Load(image, uint32_t(methods.size()), nullptr))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    startDisplay();
    if (size == 0 || size > (1u << 24)) return 0;
    auto* image = static_cast<uint8_t*>(CAGE_alloc(size));
    if (!image) return 0;
    std::memcpy(image, data, size);
    QVGL::DynamicLoader* loader = QVGL::DynamicLoader::Create();
    if (loader && loader->Load(image, uint32_t(size), nullptr)) {
        uint32_t index = 0;
        void* address = nullptr;
        while (loader->FindNextAddressOfKind("RenderMethod", &index, &address)) {
            auto* method = static_cast<QVGL::RenderMethod*>(address);
            method->SlotCount();
            method->Section(0);
        }
    }
    QVGL::DynamicLoader::Destroy(loader);
    CAGE_free(image);
    return 0;
}
