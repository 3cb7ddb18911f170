#include "frontend/gui_preloader.h"

namespace gui_preloader_detail {
struct Preloader {
    bool shown = false;
    int frames = 0;
    void (*draw)() = nullptr;
};
Preloader gPreloader;
} // namespace gui_preloader_detail

using gui_preloader_detail::gPreloader;

void GuiShowPreloader(int show) {
    if (show && !gPreloader.shown) gPreloader.frames = 0;
    gPreloader.shown = show != 0;
}

void GuiUpdatePreloader() {
    if (!gPreloader.shown) return;
    ++gPreloader.frames;
    if (gPreloader.draw) gPreloader.draw();
}

bool GUIPRELOADER_shown() {
    return gPreloader.shown;
}

int GUIPRELOADER_frames() {
    return gPreloader.frames;
}

void GUIPRELOADER_setFrameDrawer(void (*draw)()) {
    gPreloader.draw = draw;
}

void GUIPRELOADER_reset() {
    gPreloader = gui_preloader_detail::Preloader{};
}
