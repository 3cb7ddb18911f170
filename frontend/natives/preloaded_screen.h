// The loading screen preloaded while the front end still runs: its archive is loaded
// asynchronously, and this completion callback unpacks it (when it is packed) into a block of its
// own, kept until the loading screen is shown or thrown away.
#pragma once
#include "platform/async_file.h"

#include <cstddef>

// The completion of the loading-screen archive's load (request handle; waits while it runs). A
// packed block is unpacked into a block named "GUI::Preloaded Loading Screen" (from the high end
// of the memory class, through the file system's allocate hook) and the loaded one freed; a block
// that is not packed is kept as it came. A damaged packed block is named on the error channel and
// nothing is kept.
void GUI_onPreloadedScreenLoaded(AsyncRequest handle);

// The preloaded screen and its size in bytes (null and 0 when there is none).
const void* GUI_preloadedScreen(size_t* size);
// Hands the preloaded screen over (the caller frees it with FILESYS_free); null when none.
void* GUI_takePreloadedScreen(size_t* size);
// Frees the preloaded screen.
void GUI_releasePreloadedScreen();
