/*
 * Creates an OpenGL 3.3 core context, either on an SDL window or offscreen through EGL when no
 * window is given. Create opens the libraries first, then builds the matching class and runs its
 * Init, which leaves the context current on the calling thread. If a step fails, the half-built
 * object is deleted and null returned with a reason. The offscreen contexts share one process-wide
 * EGL display, while each owns its context and any surface.
 */
#include "port/gpu/gl_context.h"

#include "port/gpu/egl_api.h"
#include "port/gpu/gl_api.h"
#include "port/window/sdl_api.h"

namespace port::gpu {

namespace gl_context_detail {

class EglContext final : public GlContext {
  public:
    // The context is unbound first, because EGL puts off destroying one that is still current.
    // Handles that Init never reached hold their "no" values and are skipped; the shared display
    // is left initialised.
    ~EglContext() override {
        if (display_ != EGL_NO_DISPLAY) {
            eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
            if (surface_ != EGL_NO_SURFACE) eglDestroySurface(display_, surface_);
        }
    }
    bool Init(std::string* error) {
        display_ = sharedDisplay();
        if (display_ == EGL_NO_DISPLAY) return fail(error, "no EGL display");
        // EGL creates contexts for the API bound on this thread, which is OpenGL ES by default, so
        // this must come before eglCreateContext.
        if (!eglBindAPI(EGL_OPENGL_API)) return fail(error, "EGL has no OpenGL");
        const EGLint configAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                        EGL_OPENGL_BIT, EGL_NONE};
        EGLConfig config = nullptr;
        EGLint count = 0;
        // EGL reports success even when nothing matches, so the count has to be checked too.
        if (!eglChooseConfig(display_, configAttribs, &config, 1, &count) || count < 1)
            return fail(error, "no EGL configuration for OpenGL");
        const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION,
                                         3,
                                         EGL_CONTEXT_MINOR_VERSION,
                                         3,
                                         EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                         EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                         EGL_NONE};
        context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, contextAttribs);
        if (context_ == EGL_NO_CONTEXT) return fail(error, "no OpenGL 3.3 core context");
        // Rendering goes to framebuffer objects; a tiny surface serves where surfaceless
        // contexts are not offered.
        if (!eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_)) {
            const EGLint pbufferAttribs[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
            // The configuration was chosen with EGL_PBUFFER_BIT, which is what allows this 1 by 1
            // surface.
            surface_ = eglCreatePbufferSurface(display_, config, pbufferAttribs);
            if (surface_ == EGL_NO_SURFACE ||
                !eglMakeCurrent(display_, surface_, surface_, context_))
                return fail(error, "cannot make the EGL context current");
        }
        return true;
    }
    bool MakeCurrent() override {
        // Without a pbuffer surface_ is still EGL_NO_SURFACE, so the same call serves both ways
        // Init can end.
        return eglMakeCurrent(display_, surface_, surface_, context_) == EGL_TRUE;
    }
    void Swap() override {}
    bool Offscreen() const override { return true; }
    // There is no window to measure, so a caller must get its size elsewhere when this gives 0 by
    // 0.
    void DrawableSize(int* width, int* height) override { *width = *height = 0; }
    void SetSwapInterval(int) override {}

  private:
    // The display is initialised once and kept for the life of the process: terminating it
    // unloads the driver, and loading it again for every device costs time and memory.
    static EGLDisplay sharedDisplay() {
        // The static runs its initialiser once, even with several threads, and a failure is
        // remembered too: later contexts get EGL_NO_DISPLAY without another try.
        static EGLDisplay display = [] {
            EGLDisplay d = EGL_NO_DISPLAY;
            auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
                eglGetProcAddress("eglGetPlatformDisplayEXT"));
            if (getPlatformDisplay)
                d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
            // Falls back to the default display when the surfaceless platform is absent or yields
            // none.
            if (d == EGL_NO_DISPLAY) d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
            EGLint major = 0, minor = 0;
            if (d == EGL_NO_DISPLAY || !eglInitialize(d, &major, &minor)) return EGL_NO_DISPLAY;
            return d;
        }();
        return display;
    }
    static bool fail(std::string* error, const char* text) {
        if (error) *error = text;
        return false;
    }
    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLContext context_ = EGL_NO_CONTEXT;
    EGLSurface surface_ = EGL_NO_SURFACE;
};

// Draws to a window it does not own; the window must outlive this object.
class SdlContext final : public GlContext {
  public:
    explicit SdlContext(SDL_Window* window) : window_(window) {}
    ~SdlContext() override {
        if (context_) SDL_GL_DeleteContext(context_);
    }
    bool Init(std::string* error) {
        // SDL reads the version and profile when it creates the context, so they are set before
        // that call.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        context_ = SDL_GL_CreateContext(window_);
        if (!context_) {
            if (error) *error = SDL_GetError();
            return false;
        }
        return true;
    }
    // SDL returns 0 for success, hence the comparison.
    bool MakeCurrent() override { return SDL_GL_MakeCurrent(window_, context_) == 0; }
    void Swap() override { SDL_GL_SwapWindow(window_); }
    bool Offscreen() const override { return false; }
    void DrawableSize(int* width, int* height) override {
        // This is the size in pixels, which can exceed the window's size on high-density displays.
        SDL_GL_GetDrawableSize(window_, width, height);
    }
    void SetSwapInterval(int interval) override { SDL_GL_SetSwapInterval(interval); }

  private:
    SDL_Window* window_;
    SDL_GLContext context_ = nullptr;
};

} // namespace gl_context_detail
using namespace gl_context_detail;

// The caller owns the returned context. On null, *error holds the reason if error was given.
GlContext* GlContext::Create(void* sdlWindow, std::string* error) {
    // The libraries open with the first context: a run that never draws never loads them.
    const char* missing = nullptr;
    // EGL is opened only when there is no window, so a windowed run does not depend on it.
    if (!glLibraryLoad(&missing) || (!sdlWindow && !eglLibraryLoad(&missing))) {
        if (error) *error = missing;
        return nullptr;
    }
    if (sdlWindow) {
        auto* context = new SdlContext(static_cast<SDL_Window*>(sdlWindow));
        if (context->Init(error)) return context;
        delete context;
        return nullptr;
    }
    auto* context = new EglContext();
    if (context->Init(error)) return context;
    // The destructor frees whatever Init had made before it failed.
    delete context;
    return nullptr;
}

} // namespace port::gpu
