// The application shell: devices, display modes, focus, system parameters, user folder.
#pragma once

// False while the game window has lost the focus (the loops then run no ticks and draw nothing).
bool APP_hasFocus();
void APP_init(int argc, char** argv);
// The command line again (over the settings files), display records and the main window.
void APP_initDisplay(int argc, char** argv);
void APP_initDevices();
// Ends the process through the exit list; false when the shell was never initialised.
bool APP_shutdown();
// The user's save folder: the documents folder joined with the product title.
const char* APP_getUserDirectory();
// True when the game runs on the headless ports (no display, or "HEADLESS" is 1).
bool APP_isHeadless();
