// An OpenGL 3.3 core context: on a window of the window system (SDL2) or, with no display, a
// surfaceless EGL context (Mesa's llvmpipe renders in software).
#pragma once
#include <string>

namespace port::gpu {

class GlContext {
  public:
    // A context on the window system's window (an SDL_Window), or offscreen when it is null.
    static GlContext* Create(void* sdlWindow, std::string* error);
    virtual ~GlContext() = default;
    virtual bool MakeCurrent() = 0;
    // Shows the window's back buffer (nothing offscreen).
    virtual void Swap() = 0;
    virtual bool Offscreen() const = 0;
    // Size of the window's drawable (0, 0 offscreen).
    virtual void DrawableSize(int* width, int* height) = 0;
    virtual void SetSwapInterval(int interval) = 0;
};

} // namespace port::gpu
