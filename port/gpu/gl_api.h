// OpenGL, opened on first use (see port/os/shared_library.h): calls from namespace port go
// through these pointers.
#pragma once
#include "port/os/shared_library.h"

// Must stand before the include: glcorearb.h declares its function prototypes only when this is
// defined, and otherwise gives just types, constants and pointer typedefs. The list below passes
// bare names with no signatures, so the types have to come from those declarations.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

// Applies X to each OpenGL function the port calls through a pointer. This header expands the list
// to declare the pointers and gl_api.cpp expands the same list to define them, so a new function
// needs one entry here and the two cannot drift apart. For example, X(glClear) becomes
// PORT_SHARED_FUNCTION_DECLARE(glClear) below. A function called but not listed would resolve to
// the global prototype and bypass the opened library. Each line but the last must end in a
// backslash.
#define PORT_GL_FUNCTIONS(X)                                                                       \
    X(glActiveTexture)                                                                             \
    X(glAttachShader)                                                                              \
    X(glBindBuffer)                                                                                \
    X(glBindFragDataLocation)                                                                      \
    X(glBindFramebuffer)                                                                           \
    X(glBindRenderbuffer)                                                                          \
    X(glBindSampler) X(glBindTexture) X(glBindVertexArray) X(glBlendEquation) X(glBlendFunc)       \
        X(glBlitFramebuffer) X(glBufferData) X(glCheckFramebufferStatus) X(glClientWaitSync) X(    \
            glClear) X(glClearColor) X(glClearDepth) X(glClearStencil) X(glColorMask)              \
            X(glCompileShader) X(glCompressedTexImage2D) X(glCreateProgram) X(glCreateShader) X(   \
                glCullFace) X(glDeleteBuffers) X(glDeleteFramebuffers) X(glDeleteProgram)          \
                X(glDeleteRenderbuffers) X(glDeleteSamplers) X(glDeleteShader) X(glDeleteSync) X(  \
                    glDetachShader) X(glDeleteTextures) X(glDeleteVertexArrays) X(glDepthFunc)     \
                    X(glDepthMask) X(glDepthRange) X(glDisable) X(glDisableVertexAttribArray) X(   \
                        glDrawArrays) X(glDrawElements) X(glDrawElementsBaseVertex) X(glEnable)    \
                        X(glEnableVertexAttribArray) X(glFenceSync) X(glFinish) X(glFlush) X(      \
                            glFramebufferRenderbuffer) X(glFramebufferTexture2D) X(glFrontFace)    \
                            X(glGenBuffers) X(glGenFramebuffers) X(glGenRenderbuffers) X(          \
                                glGenSamplers) X(glGenTextures) X(glGenVertexArrays) X(glGetError) \
                                X(glGetBufferSubData) X(glGetCompressedTexImage) X(glGetTexImage)  \
                                    X(glGetIntegerv) X(glGetProgramiv) X(glGetShaderiv) X(         \
                                        glGetStringi) X(glGetUniformLocation) X(glLinkProgram)     \
                                        X(glPixelStorei) X(glPolygonMode) X(glProvokingVertex) X(  \
                                            glReadPixels) X(glRenderbufferStorage)                 \
                                            X(glSamplerParameterfv) X(glSamplerParameteri) X(      \
                                                glScissor) X(glShaderSource) X(glStencilFunc)      \
                                                X(glStencilMask) X(glStencilOp) X(glTexImage2D) X( \
                                                    glTexSubImage2D) X(glTexParameteri)            \
                                                    X(glUniform1f) X(glUniform1i) X(glUniform3fv)  \
                                                        X(glUniform4f) X(glUniform4fv) X(          \
                                                            glUniformMatrix3fv)                    \
                                                            X(glUniformMatrix4fv) X(glUseProgram)  \
                                                                X(glVertexAttrib4f)                \
                                                                    X(glVertexAttribIPointer)      \
                                                                        X(glVertexAttribPointer)   \
                                                                            X(glViewport)

namespace port {

// Expanded inside namespace port so that an unqualified call there, or in a nested namespace such
// as port::gpu, finds the pointer before the global prototype of the same name. The pointers are
// of use only after glLibraryLoad has succeeded, which GlContext::Create sees to before it builds
// a context; OpenGL calls also need a context current on the calling thread.
PORT_GL_FUNCTIONS(PORT_SHARED_FUNCTION_DECLARE)

// Opens the library if it is not yet open; false, with the reason in *error, when it is missing.
bool glLibraryLoad(const char** error = nullptr);

} // namespace port
