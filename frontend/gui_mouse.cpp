#include "frontend/gui_mouse.h"

// Least body until the UI host is built: the UI never takes the mouse.
bool GUI::isMouseEnabled() {
    return false;
}
