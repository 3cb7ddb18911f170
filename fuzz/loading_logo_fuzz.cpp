// The loading logo: "loadlogo.fsh" written to disk and read by the renderer's load, then shown
// and drawn frame after frame as the UI draws it during a load.
#include "fuzz/support.h"
#include "scene/core/loading_animation.h"

#include <cstddef>
#include <cstdint>

namespace {
uint32_t gLoadingLogoFuzzTicks = 0;
uint32_t loadingLogoFuzzClock() {
    return gLoadingLogoFuzzTicks;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::startScene();
    LoadingAnimation_setClock(&loadingLogoFuzzClock);
    fuzz_support::writeScratch("loadlogo.fsh", data, size);
    if (LoadingAnimation_load()) {
        LoadingAnimation_show(1, 320, 415);
        for (int frame = 0; frame < 20; ++frame) {
            gLoadingLogoFuzzTicks += 45;
            LoadingAnimation_draw();
        }
        LoadingAnimation_show(0, 0, 0);
    }
    LoadingAnimation_free();
    return 0;
}
