/*
 * Keeps one shared record of whether the indicator is up, how many frames it has run and what
 * draws it. Each update counts a frame and then calls the drawer.
 */
#include "frontend/gui_preloader.h"

#include "frontend/match_ui_services.h"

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
    const bool on = show == 1;
    // Asking again while it is shown keeps the count; the change from hidden to shown restarts it.
    if (on && !gPreloader.shown) gPreloader.frames = 0;
    gPreloader.shown = on;
    // The loading logo sits under the indicator's screen.
    GUI::setLoadingLogo(on, 320, 415);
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
