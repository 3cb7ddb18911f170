/*
 * Keeps one library context, one display and one viewport for the process and takes them through
 * open, present and close. Opening builds them in that order; a failure once the context exists
 * goes through the close function, which copes with a half-built set. Presenting clears the
 * viewport, shows it and records the frame times that closing reports.
 */
#include "gfx/device/game_display.h"

#include "gfx/device/device_layer.h"
#include "gfx/device/display.h"
#include "gfx/device/viewport.h"
#include "platform/error.h"
#include "port/gpu/gpu_types.h"
#include "port/os/clock.h"

namespace game_display_detail {
QVGL::Context* gContext = nullptr;
QVGL::PCDisplay* gDisplay = nullptr;
QVGL::ViewPort* gViewport = nullptr;
unsigned gPresented = 0;
uint64_t gFirstPresent = 0, gLastPresent = 0;
} // namespace game_display_detail

using namespace game_display_detail;

bool GFX_openGameDisplay(port::window::Window* window, int width, int height, bool windowed) {
    // A display already on this window is kept as it is; the size and mode passed are not looked
    // at.
    if (gDisplay && gDisplay->GetWindow() == window) return true;
    GFX_closeGameDisplay();
    gContext = QVGL::Context::Construct();
    if (!gContext) return false;
    gContext->SetVertexBufferBudget(10000);
    gContext->SetIndexBufferBudget(1000);
    gContext->SetWindowedCaps(windowed ? 1 : 0);
    if (!gContext->Init()) {
        PRINT_printf("GFX - no graphics device\n");
        GFX_closeGameDisplay();
        return false;
    }
    gDisplay = gContext->CreateDisplay();
    if (!gDisplay) {
        GFX_closeGameDisplay();
        return false;
    }
    gDisplay->SetWindowName("Pitchside");
    gDisplay->SetDisplaySize(float(width), float(height));
    gDisplay->SetColourBits(32);
    gDisplay->SetDepthBits(24);
    gDisplay->SetHostWindow(window);
    gDisplay->SetDisplayMode(windowed ? 3 : 2);
    const int32_t hr = gDisplay->Create();
    if (hr != 0) {
        PRINT_printf("GFX - the display could not be made: 0x%x\n", unsigned(hr));
        GFX_closeGameDisplay();
        return false;
    }
    gViewport = gDisplay->CreateViewPort();
    gViewport->SetViewport(0.0f, 0.0f, float(width), float(height), 0.0f, 1.0f);
    gViewport->SetClearColour(0xFF000000u);
    gPresented = 0;
    PRINT_channel(PRINT_CHANNEL_PROGRESS, "GFX - display open: %dx%d\n", width, height);
    return true;
}

void GFX_presentGameFrame() {
    if (!gDisplay || !gViewport) return;
    gViewport->Begin();
    gViewport->Clear(port::gpu::CLEAR_TARGET | port::gpu::CLEAR_ZBUFFER);
    gViewport->End();
    gDisplay->Present();
    gLastPresent = port::clockNowNs();
    // Tests the count before this frame, so the first frame sets both times. N frames span N - 1
    // intervals: 61 frames at 60 a second give 1.00 s.
    if (gPresented++ == 0) gFirstPresent = gLastPresent;
}

void GFX_closeGameDisplay() {
    if (gDisplay) {
        // The time from the first frame to the last, so that the rate is the loop's.
        const double seconds = double(gLastPresent - gFirstPresent) / 1e9;
        PRINT_channel(PRINT_CHANNEL_PROGRESS,
                      "GFX - display closed: %u frames presented in %.2f s\n", gPresented, seconds);
    }
    // Shutdown destroys the display along with the context, so the display pointer is only cleared
    // below.
    if (gContext) gContext->Shutdown();
    gContext = nullptr;
    gDisplay = nullptr;
    gViewport = nullptr;
}
