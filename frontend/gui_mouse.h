// The UI runtime's mouse switch as the input system reads it.
#pragma once

namespace GUI {
// True while the UI takes the mouse.
bool isMouseEnabled();
} // namespace GUI
