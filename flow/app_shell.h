// The application shell: devices, display modes, focus, system parameters, user folder.
#pragma once

// False while the game window has lost the focus (the loops then run no ticks and draw nothing).
bool APP_hasFocus();
void APP_init(int argc, char** argv);
void APP_initDevices();
void APP_shutdown();
// True when the game runs on the headless ports (no display, or "HEADLESS" is 1).
bool APP_isHeadless();
