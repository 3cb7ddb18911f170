// SDL2, opened on first use (see port/os/shared_library.h): the port modules that sit on it
// include this in place of <SDL.h>, and their calls go through these pointers.
#pragma once
#include "port/os/shared_library.h"

#include <SDL.h>

// The SDL functions that the port calls through pointers, as a list macro: whoever expands it
// passes a macro X, which is applied once to each name. The expansion below declares the pointers
// and sdl_api.cpp hands the same list to PORT_SHARED_LIBRARY_DEFINE, so the declarations and the
// definitions cannot drift apart. A further SDL function goes through the pointers only once its
// name is listed here, spelled as in <SDL.h>. SDL's constants and macros, such as
// SDL_BITSPERPIXEL, need no entry because nothing is called for them. Each line but the last must
// end in a backslash.
#define PORT_SDL_FUNCTIONS(X)                                                                      \
    X(SDL_CloseAudioDevice)                                                                        \
    X(SDL_CreateWindow) X(SDL_DestroyWindow) X(SDL_DisableScreenSaver) X(SDL_EnableScreenSaver) X( \
        SDL_GL_CreateContext) X(SDL_GL_DeleteContext) X(SDL_GL_GetDrawableSize)                    \
        X(SDL_GL_LoadLibrary) X(SDL_GL_MakeCurrent) X(SDL_GL_SetAttribute) X(                      \
            SDL_GL_SetSwapInterval) X(SDL_GL_SwapWindow) X(SDL_GL_UnloadLibrary)                   \
            X(SDL_GameControllerClose) X(SDL_GameControllerGetAxis) X(                             \
                SDL_GameControllerGetButton) X(SDL_GameControllerGetJoystick)                      \
                X(SDL_GameControllerName) X(SDL_GameControllerOpen) X(SDL_GetAudioDeviceStatus) X( \
                    SDL_GetDesktopDisplayMode) X(SDL_GetError) X(SDL_GetKeyFromScancode)           \
                    X(SDL_GetKeyboardState) X(SDL_GetModState) X(SDL_GetMouseState) X(             \
                        SDL_GetNumAudioDevices) X(SDL_GetRelativeMouseState) X(SDL_GetWindowID)    \
                        X(SDL_GetWindowPosition) X(SDL_GetWindowSize) X(SDL_GetWindowTitle) X(     \
                            SDL_InitSubSystem) X(SDL_IsGameController) X(SDL_JoystickClose)        \
                            X(SDL_JoystickGetAttached) X(SDL_JoystickGetAxis) X(                   \
                                SDL_JoystickGetButton) X(SDL_JoystickGetHat)                       \
                                X(SDL_JoystickGetType) X(SDL_JoystickHasRumble) X(                 \
                                    SDL_JoystickName) X(SDL_JoystickNumAxes)                       \
                                    X(SDL_JoystickNumButtons) X(SDL_JoystickNumHats) X(            \
                                        SDL_JoystickOpen) X(SDL_JoystickRumble)                    \
                                        X(SDL_JoystickUpdate) X(SDL_MinimizeWindow) X(             \
                                            SDL_NumJoysticks) X(SDL_OpenAudioDevice)               \
                                            X(SDL_PauseAudioDevice) X(SDL_PollEvent) X(            \
                                                SDL_PushEvent) X(SDL_QuitSubSystem)                \
                                                X(SDL_RaiseWindow) X(SDL_RestoreWindow) X(         \
                                                    SDL_SetHint) X(SDL_SetWindowFullscreen)        \
                                                    X(SDL_SetWindowGrab) X(SDL_SetWindowPosition)  \
                                                        X(SDL_SetWindowSize) X(SDL_ShowCursor)     \
                                                            X(SDL_ShowMessageBox)                  \
                                                                X(SDL_WarpMouseInWindow)           \
                                                                    X(SDL_WasInit)

namespace port {

// The list is expanded inside namespace port, so an unqualified SDL call from port or a namespace
// nested in it finds the name declared here before the global prototype of <SDL.h>. A call written
// with a leading :: would pass the pointers by and need SDL at link time. <SDL.h> has to come
// first, since it supplies the types used in the prototypes.
PORT_SDL_FUNCTIONS(PORT_SHARED_FUNCTION_DECLARE)

// Opens SDL2 if it is not yet open; false, with the reason in *error, when it is missing.
bool sdlLibraryLoad(const char** error = nullptr);

} // namespace port
