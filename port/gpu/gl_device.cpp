// The OpenGL device's lifetime: creation on a context, reset and present, its framebuffer and
// render targets, and the adapter and entry points the device interface reaches it through.
#include "port/gpu/gl_device.h"
#include "port/gpu/adapter_base.h"
#include "port/gpu/gl_backend.h"
#include "port/window/window.h"

#include <cstdlib>
#include <cstring>

namespace port::gpu {
namespace gl_device_detail {

// The model is built on the first call and lives until the program ends, so adapters and devices
// can share the one reference.
const AdapterModel& neutral() {
    static const AdapterModel model = AdapterModel::Neutral();
    return model;
}

// One count for the whole process, shared by every device. It covers default-pool buffers,
// separately made target surfaces and each reference handed out on a back buffer or depth buffer:
// two GetBackBuffer calls add 2, and Reset is refused until both are released.
int gLiveDefault = 0;

class GlAdapter final : public AdapterBase {
  public:
    GlAdapter() : AdapterBase(neutral()) {}
    // Makes the context first, then a device that owns it. The caller's pointer is cleared up
    // front and filled only once Init has succeeded, so a failure after the argument check leaves
    // it null.
    HRESULT CreateDevice(uint32_t adapter, DevType type, void* window, uint32_t flags,
                         PresentParameters* params, Device** device) override {
        if (!params || !device || adapter != 0) return D3DERR_INVALIDCALL;
        *device = nullptr;
        void* sdlWindow = port::window::nativeWindow(static_cast<port::window::Window*>(window));
        std::string error;
        GlContext* context = GlContext::Create(sdlWindow, &error);
        if (!context) return D3DERR_NOTAVAILABLE;
        auto* dev = new GlDevice(this, context, CreationParameters{adapter, type, window, flags});
        // The device starts with one reference, so this Release destroys it, and its destructor
        // frees the context and whatever Init had already made.
        if (!dev->Init(*params)) {
            dev->Release();
            return D3DERR_NOTAVAILABLE;
        }
        *device = dev;
        return D3D_OK;
    }
};

// Takes ownership of the context and a reference on the adapter, which the destructor gives back
// last. No OpenGL call is made here; that waits for Init.
GlDevice::GlDevice(Direct3D* d3d, GlContext* context, const CreationParameters& creation)
    : d3d_(d3d), context_(context), creation_(creation), back_(this, false), depth_(this, true) {
    d3d_->AddRef();
}

// The context must be current before any OpenGL name is deleted and is itself destroyed only after
// the last of them. Names still 0 are skipped, so this also works for a device whose Init stopped
// early.
GlDevice::~GlDevice() {
    context_->MakeCurrent();
    for (GlTexture*& t : textures_)
        if (t) t->Release();
    releaseTargets();
    for (auto& entry : programs_)
        glDeleteProgram(entry.second.program);
    if (vao_) glDeleteVertexArrays(1, &vao_);
    if (stream_) glDeleteBuffers(1, &stream_);
    if (streamIndices_) glDeleteBuffers(1, &streamIndices_);
    // The eight samplers are generated in one call, so the first name tells whether any exist.
    if (samplers_[0]) glDeleteSamplers(8, samplers_);
    if (targetFbo_) glDeleteFramebuffers(1, &targetFbo_);
    for (GLsync& frame : inFlight_)
        if (frame) glDeleteSync(frame);
    destroyFramebuffer();
    delete context_;
    d3d_->Release();
}

bool GlDevice::Init(const PresentParameters& params) {
    if (!context_->MakeCurrent()) return false;
    // A core context draws only with a vertex array object bound, so one is made here and bound
    // from the start.
    glGenVertexArrays(1, &vao_);
    glBindVertexArray(vao_);
    glGenBuffers(1, &stream_);
    glGenBuffers(1, &streamIndices_);
    glGenFramebuffers(1, &targetFbo_);
    glGenSamplers(8, samplers_);
    // A sampler object bound to a unit overrides the filtering and addressing stored in whatever
    // texture is bound there.
    for (GLuint i = 0; i < 8; ++i)
        glBindSampler(i, samplers_[i]);
    // Flat shading takes the colour of a triangle's first vertex.
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    // Core contexts have no single extension string, so the names are asked for one by one.
    GLint extensions = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &extensions);
    for (GLint i = 0; i < extensions; ++i) {
        const auto* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i)));
        if (name && std::strcmp(name, "GL_EXT_texture_compression_s3tc") == 0) s3tc_ = true;
    }
    // Only the presence of the variable counts: set to 0 or to nothing, it still turns compressed
    // uploads off.
    if (std::getenv("PITCHSIDE_GL_NO_S3TC")) s3tc_ = false;
    defaultStates();
    return makeFramebuffer(params);
}

// The count is copied to a local because refs_ no longer exists once the object has deleted
// itself.
uint32_t GlDevice::Release() {
    const uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
}

HRESULT GlDevice::Reset(PresentParameters* params) {
    if (!params) return D3DERR_INVALIDCALL;
    context_->MakeCurrent();
    // The device's own hold on a render target does not keep it from resetting: the
    // targets go back to the back buffer.
    releaseTargets();
    // Checked after releaseTargets, because a target surface whose last reference was the device's
    // own has just left the count. On refusal the framebuffer and textures stay, but drawing
    // already goes to the back buffer.
    if (gLiveDefault != 0) return D3DERR_INVALIDCALL;
    for (GlTexture*& t : textures_) {
        if (t) t->Release();
        t = nullptr;
    }
    destroyFramebuffer();
    defaultStates();
    return makeFramebuffer(*params) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

// On a window, the frame is copied to the window's framebuffer and swapped; offscreen, the call
// only limits how many frames are queued.
HRESULT GlDevice::Present() {
    if (!context_->Offscreen()) {
        int w = 0, h = 0;
        context_->DrawableSize(&w, &h);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // The scissor test also cuts blits, so a rectangle left from drawing would clip the copy.
        glDisable(GL_SCISSOR_TEST);
        // The framebuffer's rows run downwards; the window's upwards. At the window's own
        // size the copy is pixel for pixel: no filtering to pay for on a software rasteriser.
        const bool sameSize = w == int(width_) && h == int(height_);
        // The destination's top and bottom are swapped to turn the picture over. With a 480-row
        // frame and a window 960 high, source row 0 lands on the window's top rows, 959 and 958.
        glBlitFramebuffer(0, 0, GLint(width_), GLint(height_), 0, h, w, 0, GL_COLOR_BUFFER_BIT,
                          sameSize ? GL_NEAREST : GL_LINEAR);
        context_->Swap();
        // Puts back the target that was bound before the copy, so drawing into a texture can go on
        // across a Present.
        glBindFramebuffer(GL_FRAMEBUFFER, boundFbo_);
    } else {
        throttleOffscreen();
    }
    return D3D_OK;
}

HRESULT GlDevice::GetCreationParameters(CreationParameters* params) {
    return CopyOut(creation_, params);
}

HRESULT GlDevice::GetDisplayMode(DisplayMode* mode) {
    return DeviceDisplayMode(neutral(), windowed_, width_, height_, format_, mode);
}

// There is one colour buffer however many were asked for: with a count of 2, indices 0 and 1 both
// give the same surface and 2 is refused.
HRESULT GlDevice::GetBackBuffer(uint32_t index, Surface** surface) {
    if (index >= backBufferCount_) return D3DERR_INVALIDCALL;
    return HandOut<Surface>(&back_, surface);
}

HRESULT GlDevice::GetDepthStencilSurface(Surface** surface) {
    if (!surface || !hasAutoDepth_) return D3DERR_NOTAVAILABLE;
    // This reference counts in gLiveDefault, so the caller must release it before a Reset.
    depth_.AddRef();
    *surface = &depth_;
    return D3D_OK;
}

// Both surfaces are checked and bound before any member changes, so a refused call leaves the
// current targets in place.
HRESULT GlDevice::SetRenderTarget(Surface* colour, Surface* depth) {
    Surface* newColour = colour ? colour : colourTarget_;
    Attachment c, d;
    if (!describe(newColour, false, &c)) return D3DERR_INVALIDCALL;
    if (depth && !describe(depth, true, &d)) return D3DERR_INVALIDCALL;
    // The depth surface may be larger than the colour one but not smaller: 640x480 depth serves a
    // 256x256 target, but not a 512x512 one, since 480 is less than 512.
    if (depth && (d.width < c.width || d.height < c.height)) return D3DERR_INVALIDCALL;
    // A failed bind has already changed the attachments of the shared targetFbo_, so the old pair
    // is described and attached again.
    if (!bindTarget(newColour, depth, c, d)) {
        Attachment oc, od;
        describe(colourTarget_, false, &oc);
        if (depthTarget_) describe(depthTarget_, true, &od);
        bindTarget(colourTarget_, depthTarget_, oc, od);
        return D3DERR_INVALIDCALL;
    }
    // The new surfaces are held before the old ones are let go. When the same surface is set again
    // and the device has its only reference, the other order would destroy it.
    hold(newColour);
    hold(depth);
    letGo(colourTarget_);
    letGo(depthTarget_);
    colourTarget_ = newColour;
    depthTarget_ = depth;
    targetWidth_ = c.width;
    targetHeight_ = c.height;
    hasDepth_ = depth != nullptr;
    // A new target is drawn through a viewport covering it whole.
    viewport_ = Viewport{0, 0, c.width, c.height, 0.0f, 1.0f};
    applyViewport();
    statesDirty_ = true;
    changed(kMisc);
    return D3D_OK;
}

HRESULT GlDevice::BeginScene() {
    if (inScene_) return D3DERR_INVALIDCALL;
    inScene_ = true;
    return D3D_OK;
}

HRESULT GlDevice::EndScene() {
    if (!inScene_) return D3DERR_INVALIDCALL;
    inScene_ = false;
    return D3D_OK;
}

void GlDevice::Finish() {
    context_->MakeCurrent();
    glFinish();
}

bool GlDevice::colourTargetFormat(uint32_t format) {
    return format == FMT_A8R8G8B8 || format == FMT_X8R8G8B8 || format == FMT_R5G6B5;
}

// Fills in either a renderbuffer or a texture name and leaves the other 0, which is how bindTarget
// tells them apart. Depth can only be a renderbuffer; a texture level is accepted for colour
// alone.
bool GlDevice::describe(Surface* s, bool depth, Attachment* out) const {
    if (!s) return false;
    if (s == &back_) {
        if (depth) return false;
        out->renderbuffer = colour_;
        out->width = width_, out->height = height_;
        return true;
    }
    if (s == &depth_) {
        if (!depth || !hasAutoDepth_) return false;
        out->renderbuffer = depthStencil_;
        out->width = width_, out->height = height_;
        return true;
    }
    if (auto* t = dynamic_cast<GlTargetSurface*>(s)) {
        if (t->depth() != depth) return false;
        out->renderbuffer = t->name();
        out->width = t->width(), out->height = t->height();
        return true;
    }
    if (auto* l = dynamic_cast<GlLevelSurface*>(s)) {
        if (depth || !l->texture()->renderTarget()) return false;
        out->texture = l->texture()->name();
        out->level = GLint(l->level());
        // The size is the level's own, so the viewport and the depth check follow the level drawn
        // into and not the top of the texture.
        out->width = l->texture()->level(l->level()).width;
        out->height = l->texture()->level(l->level()).height;
        return true;
    }
    return false;
}

bool GlDevice::bindTarget(Surface* colour, Surface* depth, const Attachment& c,
                          const Attachment& d) {
    // The device's own framebuffer serves only its fixed pair. The back buffer without depth, on a
    // device that has an automatic depth buffer, goes through targetFbo_ instead, because fbo_
    // keeps that depth buffer attached.
    if (colour == &back_ && (depth == &depth_ || (!depth && !hasAutoDepth_))) {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        boundFbo_ = fbo_;
        return true;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, targetFbo_);
    boundFbo_ = targetFbo_;
    if (c.texture)
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, c.texture,
                               c.level);
    else
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                  c.renderbuffer);
    // Attaching renderbuffer 0 detaches the depth surface left by an earlier target.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                              depth ? d.renderbuffer : 0);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

// The device's own two surfaces are skipped: a reference on them would count in gLiveDefault, and
// releaseTargets selects them without taking one.
void GlDevice::hold(Surface* s) {
    if (s && s != &back_ && s != &depth_) s->AddRef();
}

void GlDevice::letGo(Surface* s) {
    if (s && s != &back_ && s != &depth_) s->Release();
}

// Reads the size and hasAutoDepth_, so makeFramebuffer sets those first. It copes with null
// targets, as on the first call from Init.
void GlDevice::releaseTargets() {
    letGo(colourTarget_);
    letGo(depthTarget_);
    colourTarget_ = &back_;
    depthTarget_ = hasAutoDepth_ ? &depth_ : nullptr;
    hasDepth_ = hasAutoDepth_;
    targetWidth_ = width_, targetHeight_ = height_;
    if (fbo_) glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    boundFbo_ = fbo_;
}

// Overwrites the stored names without deleting them, so destroyFramebuffer must run before a
// second call. Zero fields take defaults: a request of 0x0 gives 640x480.
bool GlDevice::makeFramebuffer(const PresentParameters& p) {
    windowed_ = p.Windowed != 0;
    width_ = p.BackBufferWidth ? p.BackBufferWidth : 640;
    height_ = p.BackBufferHeight ? p.BackBufferHeight : 480;
    format_ = p.BackBufferFormat ? p.BackBufferFormat : uint32_t(FMT_X8R8G8B8);
    backBufferCount_ = p.BackBufferCount ? p.BackBufferCount : 1;
    hasAutoDepth_ = p.EnableAutoDepthStencil != 0;
    depthFormat_ = hasAutoDepth_ ? p.AutoDepthStencilFormat : 0;
    context_->SetSwapInterval(p.FullScreen_PresentationInterval == PRESENT_INTERVAL_IMMEDIATE ? 0
                                                                                              : 1);
    glGenFramebuffers(1, &fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glGenRenderbuffers(1, &colour_);
    glBindRenderbuffer(GL_RENDERBUFFER, colour_);
    // A back buffer without alpha keeps none: it reads as opaque, in blending too.
    glRenderbufferStorage(GL_RENDERBUFFER, format_ == FMT_A8R8G8B8 ? GL_RGBA8 : GL_RGB8,
                          GLsizei(width_), GLsizei(height_));
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
    // The depth buffer always carries a stencil part; the formats differ only in what the
    // interface reports.
    if (hasAutoDepth_) {
        glGenRenderbuffers(1, &depthStencil_);
        glBindRenderbuffer(GL_RENDERBUFFER, depthStencil_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, GLsizei(width_),
                              GLsizei(height_));
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                  depthStencil_);
    }
    // Returns before the targets and viewport are set; the names stay stored for
    // destroyFramebuffer to delete.
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
    releaseTargets();
    viewport_ = Viewport{0, 0, width_, height_, 0.0f, 1.0f};
    applyViewport();
    return true;
}

void GlDevice::destroyFramebuffer() {
    if (fbo_) glDeleteFramebuffers(1, &fbo_);
    if (colour_) glDeleteRenderbuffers(1, &colour_);
    if (depthStencil_) glDeleteRenderbuffers(1, &depthStencil_);
    // Cleared names make a repeated call delete nothing.
    fbo_ = colour_ = depthStencil_ = 0;
}

void GlDevice::throttleOffscreen() {
    // A reference to the slot: the fence waited on is replaced in place by this frame's. With one
    // frame in flight the index stays at (0 + 1) % 1 = 0, so each call waits for the frame before.
    GLsync& oldest = inFlight_[inFlightNext_];
    if (oldest) {
        GLenum waited = GL_TIMEOUT_EXPIRED;
        // Each wait lasts up to one second and is repeated only on a timeout; an error from the
        // wait ends the loop too.
        while (waited == GL_TIMEOUT_EXPIRED)
            waited = glClientWaitSync(oldest, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000u);
        glDeleteSync(oldest);
    }
    oldest = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // Sends the new fence and the frame's commands to the renderer now, so it works while the next
    // frame is built.
    glFlush();
    inFlightNext_ = (inFlightNext_ + 1) % kFramesInFlight;
}

HRESULT GlSurface::GetDesc(SurfaceDesc* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    // Asked of the device each time, so the description follows a Reset. At 640x480 the size
    // reported is 640 * 480 * 4 = 1228800 bytes.
    const uint32_t w = device_->width(), h = device_->height();
    *desc = SurfaceDesc{depth_ ? device_->depthFormat() : device_->format(),
                        RTYPE_SURFACE,
                        depth_ ? USAGE_DEPTHSTENCIL : USAGE_RENDERTARGET,
                        POOL_DEFAULT,
                        w * h * 4,
                        0,
                        w,
                        h};
    return D3D_OK;
}

// Gives out a copy of the frame, with a pitch of 2560 bytes at a width of 640. UnlockRect drops
// the copy, so writes to it do not reach the framebuffer. The depth surface and a second lock are
// refused.
HRESULT GlSurface::LockRect(LockedRect* locked, const Rect*, uint32_t) {
    if (!locked || locked_ || depth_) return D3DERR_INVALIDCALL;
    const uint32_t w = device_->width(), h = device_->height();
    pixels_.resize(size_t(w) * h);
    if (!device_->ReadColour(pixels_.data(), w, h)) return D3DERR_INVALIDCALL;
    // Set only after the read succeeded, so a failed lock needs no unlock.
    locked_ = true;
    locked->Pitch = int32_t(w * 4);
    locked->pBits = pixels_.data();
    return D3D_OK;
}

} // namespace gl_device_detail
using namespace gl_device_detail;

Direct3D* CreateGlAdapter() {
    return new GlAdapter();
}

// The cast gives null for a null device or one of another back end, and the call then returns
// false; the functions below rely on the same test.
bool GlReadPixels(Device* device, uint32_t* out, uint32_t width, uint32_t height) {
    auto* gl = dynamic_cast<GlDevice*>(device);
    return gl && out && gl->ReadColour(out, width, height);
}

// Blocks until the renderer has completed everything issued so far, unlike GlFlush, which only
// submits it.
bool GlFinish(Device* device) {
    auto* gl = dynamic_cast<GlDevice*>(device);
    if (!gl) return false;
    gl->Finish();
    return true;
}

bool GlFlush(Device* device) {
    auto* gl = dynamic_cast<GlDevice*>(device);
    if (!gl) return false;
    glFlush();
    return true;
}

// True from creation to the first Unlock, and again while a lock is held; Unlock hands the bytes
// to the driver and frees the copy. A buffer of length 0 answers false throughout.
bool BufferKeepsBytes(VertexBuffer* buffer) {
    auto* gl = dynamic_cast<gl_device_detail::GlVertexBuffer*>(buffer);
    return gl && gl->keepsBytes();
}
bool BufferKeepsBytes(IndexBuffer* buffer) {
    auto* gl = dynamic_cast<gl_device_detail::GlIndexBuffer*>(buffer);
    return gl && gl->keepsBytes();
}

// On failure the output is left untouched.
bool GlDrawCounters(Device* device, DrawCounters* out) {
    auto* gl = dynamic_cast<GlDevice*>(device);
    if (!gl || !out) return false;
    out->programBinds = gl->programBinds();
    out->transformUploads = gl->transformUploads();
    out->programs = gl->programCount();
    return true;
}

bool GlPlainDraws(Device* device, VertexBuffer* buffer, uint32_t stride, uint32_t trianglesPerDraw,
                  uint32_t draws, uint32_t vertexCount, PlainDrawState* state,
                  const PlainStateChange* changes, uint32_t changeCount) {
    auto* gl = dynamic_cast<GlDevice*>(device);
    auto* vb = dynamic_cast<GlVertexBuffer*>(buffer);
    if (!gl || !vb || trianglesPerDraw == 0) return false;
    return gl->PlainDraws(vb, stride, trianglesPerDraw, draws, vertexCount, state, changes,
                          changeCount);
}

} // namespace port::gpu
