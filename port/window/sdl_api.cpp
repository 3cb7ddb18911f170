/*
 * Expands the SDL2 function list into its one set of definitions, with sdlLibraryLoad as loader.
 */
#include "port/window/sdl_api.h"

namespace port {

#define PORT_SHARED_LIBRARY_OBJECT sdl_api_detail::gLibrary
PORT_SHARED_LIBRARY_DEFINE(PORT_SDL_FUNCTIONS, sdl_api_detail, "SDL2", sdlLibraryLoad,
                           "libSDL2-2.0.so.0")
#undef PORT_SHARED_LIBRARY_OBJECT

} // namespace port
