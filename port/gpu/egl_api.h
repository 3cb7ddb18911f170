// EGL, opened on first use (see port/os/shared_library.h): calls from namespace port go
// through these pointers.
#pragma once
#include "port/os/shared_library.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#define PORT_EGL_FUNCTIONS(X)                                                                      \
    X(eglBindAPI)                                                                                  \
    X(eglChooseConfig) X(eglCreateContext) X(eglCreatePbufferSurface) X(eglDestroyContext)         \
        X(eglDestroySurface) X(eglGetDisplay) X(eglGetProcAddress) X(eglInitialize)                \
            X(eglMakeCurrent)

namespace port {

PORT_EGL_FUNCTIONS(PORT_SHARED_FUNCTION_DECLARE)

// Opens the library if it is not yet open; false, with the reason in *error, when it is missing.
bool eglLibraryLoad(const char** error = nullptr);

} // namespace port
