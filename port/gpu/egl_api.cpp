/*
 * Expands the shared-library macros over the EGL list to define its pointers and loader.
 */
#include "port/gpu/egl_api.h"

namespace port {

#define PORT_SHARED_LIBRARY_OBJECT egl_api_detail::gLibrary
PORT_SHARED_LIBRARY_DEFINE(PORT_EGL_FUNCTIONS, egl_api_detail, "EGL", eglLibraryLoad, "libEGL.so.1")
#undef PORT_SHARED_LIBRARY_OBJECT

} // namespace port
