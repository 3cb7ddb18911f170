// What the start-up checks ask of the machine: the window system, OpenGL and sound output.
#pragma once
#include <string>

namespace port::checks {

// The window system can be started (why not, in *reason).
bool videoAvailable(std::string* reason);
// An OpenGL library can be loaded for the window system.
bool openGLAvailable(std::string* reason);
// Number of sound output devices (0 when sound cannot be started).
int audioOutputCount();
// Colour depth of the desktop in bits per pixel (0 when unknown).
int desktopBitsPerPixel();
// Size of the desktop in pixels (0 when unknown).
void desktopSize(int* width, int* height);

} // namespace port::checks
