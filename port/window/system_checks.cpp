/*
 * Answers the start-up questions by trying the real thing in SDL and undoing it: a subsystem that
 * was down is started, asked and shut again, while one already running is left up. The desktop
 * queries start nothing themselves, so they give 0 until video is up.
 */
#include "port/window/system_checks.h"

#include "port/window/sdl_api.h"

namespace port::checks {

bool videoAvailable(std::string* reason) {
    const bool wasUp = SDL_WasInit(SDL_INIT_VIDEO) != 0;
    if (!wasUp && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (reason) *reason = SDL_GetError();
        return false;
    }
    if (!wasUp) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return true;
}

bool openGLAvailable(std::string* reason) {
    const bool wasUp = SDL_WasInit(SDL_INIT_VIDEO) != 0;
    if (!wasUp && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (reason) *reason = SDL_GetError();
        return false;
    }
    // A null path picks the platform's default OpenGL library; only a successful load is balanced
    // by an unload.
    const bool ok = SDL_GL_LoadLibrary(nullptr) == 0;
    if (!ok && reason) *reason = SDL_GetError();
    if (ok) SDL_GL_UnloadLibrary();
    if (!wasUp) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return ok;
}

int audioOutputCount() {
    const bool wasUp = SDL_WasInit(SDL_INIT_AUDIO) != 0;
    if (!wasUp && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
    // The argument 0 asks for playback devices, not capture devices.
    const int n = SDL_GetNumAudioDevices(0);
    if (!wasUp) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    // Some drivers cannot list their devices (-1) yet play through a default one.
    return n < 0 ? 1 : n;
}

int desktopBitsPerPixel() {
    SDL_DisplayMode mode;
    if (!SDL_WasInit(SDL_INIT_VIDEO) || SDL_GetDesktopDisplayMode(0, &mode) != 0) return 0;
    return int(SDL_BITSPERPIXEL(mode.format));
}

void desktopSize(int* width, int* height) {
    SDL_DisplayMode mode{};
    const bool ok = SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetDesktopDisplayMode(0, &mode) == 0;
    if (width) *width = ok ? mode.w : 0;
    if (height) *height = ok ? mode.h : 0;
}

} // namespace port::checks
