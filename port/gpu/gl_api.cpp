/*
 * Expands the shared-library macros over the OpenGL list, with two library names for the loader.
 */
#include "port/gpu/gl_api.h"

namespace port {

#define PORT_SHARED_LIBRARY_OBJECT gl_api_detail::gLibrary
PORT_SHARED_LIBRARY_DEFINE(PORT_GL_FUNCTIONS, gl_api_detail, "OpenGL", glLibraryLoad,
                           "libOpenGL.so.0", "libGL.so.1")
#undef PORT_SHARED_LIBRARY_OBJECT

} // namespace port
