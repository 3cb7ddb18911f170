// Process-level services: affinity, the program's own folder, the user's folders, the display.
#pragma once
#include <string>

namespace port {

// Pins the process to the first processor; false when the system refused.
bool pinProcessToFirstProcessor();
// The user's documents folder ("PITCHSIDE_DOCUMENTS_DIR", else $XDG_DOCUMENTS_DIR, else
// $HOME/Documents), without a trailing '/'.
std::string documentsFolder();
// True when a window system is reachable (X11 or Wayland).
bool displayAvailable();
// The machine's host name (as the system gives it), "" when it has none.
std::string hostName();

} // namespace port
