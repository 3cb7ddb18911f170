// The game's display until scene rendering draws into it: the library context and the PC
// display on the main window (offscreen when headless), and a cleared, presented frame for every
// frame the loops render.
#pragma once

namespace port::window {
struct Window;
}

// Opens the context and the display on the window; false (and nothing open) when no device can
// be had.
bool GFX_openGameDisplay(port::window::Window* window, int width, int height, bool windowed);
// Clears the display's viewport and presents it (nothing when no display is open).
void GFX_presentGameFrame();
void GFX_closeGameDisplay();
