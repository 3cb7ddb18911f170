/*
 * Creates the library's context, its displays and the Direct3D device behind them, and brings that
 * device back after a loss. A context keeps a linked list of displays, and each display as a
 * render target owns a list of viewports. Create picks a window, fills the shared present
 * parameters, then makes or resets the device and sends it the stored states. Present drives the
 * frame cycle and enters recover when the device is lost. Setters keep their value in the display
 * or in the library states, so that it can be sent again to a new device. Context::Init must have
 * made the Direct3D object before Create can succeed.
 */
#include "gfx/device/display.h"

#include "gfx/device/device_caps.h"
#include "gfx/device/device_layer.h"
#include "gfx/device/geo_prim_state.h"
#include "gfx/device/stage_textures.h"
#include "gfx/device/symbol_pool.h"
#include "gfx/device/texture_stage_block.h"
#include "gfx/device/viewport.h"
#include "gfx/render/buffer_manager.h"
#include "platform/cpu.h"
#include "platform/window.h"
#include "port/gpu/gpu_device.h"
#include "port/os/thread.h"
#include "port/window/window.h"

#include <cstring>
#include <new>

namespace display_detail {

using namespace port::gpu;

// The single context: Construct fills it, and Shutdown clears it just before freeing the object.
QVGL::Context* gContext = nullptr;
Direct3D* gD3D = nullptr;
// Target that GetCurrentDisplay and defaultQuit work from. It is not owned here; the displays
// belong to the context's list.
QVGL::RenderTarget* gCurrentTarget = nullptr;
QVGL::RenderTarget* gLastPumped = nullptr;
void (*gRegisterObjectKinds)() = nullptr;
// Counts Present calls and returns to zero after Create and after a successful recovery.
uint32_t gFrameCounter = 0;
// Each pointer is tested before it is called, so hooks may be left null.
QVGL::DeviceHooks gHooks{};
void (*gPresentHook)() = nullptr;
// Shared by the displays and refilled by chooseParameters before each creation or reset.
// acquireSurfaces reads the depth flag back from it, so it must still hold the values of the
// display just set up.
PresentParameters gParams{};

// Lies outside the range of the uint8_t setting, so after a forget the next
// SetSoftwareVertexProcessing compares unequal, even for 0, and reaches the device.
constexpr uint32_t kSoftwareUnknown = 0xFFFFFFFFu;
uint32_t gSoftwareVertexProcessing = kSoftwareUnknown;

// Fog, lighting and ambient values that belong to the library and not to one display. The PC
// setters store them without touching the device; applyDisplayStates sends them, and reset resends
// lighting and ambient.
struct LibraryStates {
    uint8_t fogEnable = 0;
    uint32_t fogTableMode = 0, fogVertexMode = 0;
    float fogStart = 0.0f, fogEnd = 1.0f, fogDensity = 1.0f;
    uint8_t lighting = 0;
    uint32_t ambient = 0;
};
LibraryStates gLibrary;

// Render states travel as 32-bit integers, so a float must go as its bit pattern and not as a
// converted number: 1.0f becomes 0x3F800000, not 1. memcpy does this without breaking the aliasing
// rules.
uint32_t floatBits(float f) {
    uint32_t u = 0;
    std::memcpy(&u, &f, 4);
    return u;
}

// The short sleep keeps the wait loop in recover from spinning at full speed while the device
// stays lost.
void defaultIdle() {
    port::threadSleepMs(1);
}

// Posts a close message instead of destroying the window, so closing goes through the window's
// ordinary message handling. Nothing happens without a current display that has a window.
void defaultQuit() {
    QVGL::PCDisplay* display = QVGL::Context::GetCurrentDisplay();
    if (display && display->GetWindow())
        port::window::post(display->GetWindow(), WindowMsg{WM_CLOSE, 0, 0});
}

// The library's own window offers every message to the core's handlers first.
intptr_t displayWindowProc(port::window::Window* window, const WindowMsg& message) {
    // A handled message returns the handler's own result; the default procedure sees only what the
    // dispatcher declines.
    intptr_t result = 0;
    if (WINDOW_dispatch(window, message.message, message.wparam, message.lparam, &result))
        return result;
    return port::window::defaultProc(window, message);
}

// Builds a T in memory from the Alloc hook and gives null when the hook does. The result must go
// back through destroy with the same T, because the size handed to Free is sizeof(T).
template <class T, class... Args> T* make(const char* tag, Args&&... args) {
    void* block = QVGL::Alloc(sizeof(T), tag);
    return block ? new (block) T(static_cast<Args&&>(args)...) : nullptr;
}

void* constructGeoPrimState(const char* text, QVGL::DynamicLoader*, uint32_t* count, uint8_t* keep,
                            const char*) {
    if (count) *count = 1;
    return QVGL::GeoPrimState::Construct(text, keep);
}
void destructGeoPrimState(void* state, uint32_t) {
    QVGL::GeoPrimState::Destruct(static_cast<QVGL::GeoPrimState*>(state));
}

// Does nothing without a device. The value is not lost for callers that stored it first, since
// applyDisplayStates sends it once a device exists.
void sendState(RenderState state, uint32_t value) {
    if (QVGL::Device::Get()) QVGL::Device::Get()->SetRenderState(state, value);
}

// A display keeps its own copy of each render state it sets, then hands it to the device.
template <class T> void storeAndSend(T& field, T value, RenderState state) {
    field = value;
    sendState(state, value);
}

// Counterpart of make; null is accepted. Callers holding a base pointer must cast to the type that
// was made, as Shutdown does, or the freed size would not match the allocation.
template <class T> void destroy(T* object) {
    if (!object) return;
    object->~T();
    QVGL::Free(object, sizeof(T));
}

} // namespace display_detail

namespace QVGL {

using namespace display_detail;

// ---- Render target -------------------------------------------------------------------------

RenderTarget::~RenderTarget() {
    // Ends because DestroyViewPort unlinks the head each time round, which moves viewports_ on to
    // the next one.
    while (viewports_)
        DestroyViewPort(viewports_);
}

ViewPort* RenderTarget::CreateViewPort() {
    ViewPort* viewport = make<ViewPort>("QVGL::ViewPort", this);
    if (!viewport) return nullptr;
    viewport->next = viewports_;
    viewports_ = viewport;
    return viewport;
}

// The viewport must come from this target: one that is not in the list is still destroyed, but its
// real owner would keep a dangling link.
void RenderTarget::DestroyViewPort(ViewPort* viewport) {
    if (!viewport) return;
    // Walks the links rather than the nodes, so removing the head and removing a later entry are
    // the same assignment.
    for (ViewPort** link = &viewports_; *link; link = &(*link)->next)
        if (*link == viewport) {
            *link = viewport->next;
            break;
        }
    // Cleared before the object goes, so the target never holds a freed viewport as its current
    // one.
    if (currentViewPort_ == viewport) currentViewPort_ = nullptr;
    destroy(viewport);
}

// ---- Context -------------------------------------------------------------------------------

Context* Context::Construct() {
    // Repeated calls return the existing context and leave the current target as it is.
    if (gContext) return gContext;
    gContext = make<Context>("QVGL::Context");
    gCurrentTarget = nullptr;
    SYS_detectcpu();
    return gContext;
}

void SetObjectKindRegistration(void (*registerKinds)()) {
    gRegisterObjectKinds = registerKinds;
}

RenderTarget* Context::GetLastPumpedTarget() {
    return gLastPumped;
}

Context* Context::Get() {
    return gContext;
}

// Registers the constructors and symbols before it asks for Direct3D. An existing Direct3D object
// is kept, and the caps are queried only if there is one. False means that either of the two is
// unavailable.
bool Context::Init() {
    initialised_ = 1;
    ConstructorRegistry::Runtime().Register("QVGL::GeoPrimState", &constructGeoPrimState,
                                            &destructGeoPrimState);
    if (gRegisterObjectKinds) gRegisterObjectKinds();
    ViewPort::RegisterMatrixSymbols();
    RenderMethodConstants::Register();
    if (!gD3D) gD3D = port::gpu::Create(220);
    return gD3D && PC::GetCurrentCaps();
}

// Takes down in turn the registrations, the symbol pool, the displays and the Direct3D object. The
// displays must go before gD3D because their destructors release the devices made from it.
void Context::Shutdown() {
    RenderMethodConstants::Remove();
    ViewPort::RemoveMatrixSymbols();
    for (const char* kind : {"QVGL::TAR", "RenderMethod", "Model", "DataBuffer"})
        ConstructorRegistry::Objects().Unregister(kind);
    for (const char* kind : {"QVGL::TAR", "QVGL::GeoPrimState"})
        ConstructorRegistry::Runtime().Unregister(kind);
    ConstructorRegistry::Objects().Destroy();
    ConstructorRegistry::Runtime().Destroy();
    SymbolPool::Global().Destroy();
    while (displays_) {
        RenderTarget* target = displays_;
        // The head moves on before the display is destroyed, since nextTarget lives inside the
        // object being freed.
        displays_ = target->nextTarget;
        destroy(static_cast<PCDisplay*>(target));
    }
    gCurrentTarget = nullptr;
    gLastPumped = nullptr;
    if (gD3D) gD3D->Release();
    gD3D = nullptr;
    initialised_ = 0;
    // Must stay last: destroy(this) frees the context, so no member may be touched afterwards.
    if (gContext == this) {
        gContext = nullptr;
        destroy(this);
    }
}

// The new display goes to the head of the list and becomes the current target at once; no window
// or device exists until its Create is called.
PCDisplay* Context::CreateDisplay() {
    PCDisplay* display = make<PCDisplay>("QVGL::PCDisplay", this);
    if (!display) return nullptr;
    display->nextTarget = displays_;
    displays_ = display;
    gCurrentTarget = display;
    return display;
}

// Unlinks and destroys but leaves gCurrentTarget alone. A caller removing the current display has
// to choose another target, as DestroyDisplay does.
void Context::RemoveDisplay(PCDisplay* display) {
    for (RenderTarget** link = &displays_; *link; link = &(*link)->nextTarget)
        if (*link == display) {
            *link = display->nextTarget;
            break;
        }
    if (gLastPumped == display) gLastPumped = nullptr;
    destroy(display);
}

void Context::DestroyDisplay(PCDisplay* display) {
    // Noted before RemoveDisplay, because the pointer refers to a freed object afterwards.
    const bool wasCurrent = gCurrentTarget == display;
    RemoveDisplay(display);
    if (!wasCurrent) return;
    gCurrentTarget = nullptr;
    // Falls back to the first display in the list. New displays are put at the head, so this is
    // the most recently created one left; with none left the target stays null.
    for (RenderTarget* t = displays_; t; t = t->nextTarget)
        if (t->Kind() == 0) {
            gCurrentTarget = t;
            break;
        }
}

RenderTarget* Context::GetCurrentTarget() {
    return gCurrentTarget;
}
void Context::SetCurrentTarget(RenderTarget* target) {
    gCurrentTarget = target;
}
PCDisplay* Context::GetCurrentDisplay() {
    // Kind 0 marks a PCDisplay, so the kind is checked before the downcast; another kind of target
    // gives null.
    return gCurrentTarget && gCurrentTarget->Kind() == 0 ? static_cast<PCDisplay*>(gCurrentTarget)
                                                         : nullptr;
}
port::gpu::Direct3D* Context::GetDirect3D() {
    return gD3D;
}
void SetPresentHook(void (*hook)()) {
    gPresentHook = hook;
}

void SetDeviceHooks(const DeviceHooks& hooks) {
    gHooks = hooks;
}

uint32_t Context::GetFrameCounter() {
    return gFrameCounter;
}
void Context::SetFrameCounter(uint32_t n) {
    gFrameCounter = n;
}

bool IgnoreSetting() {
    return true;
}

namespace PC {
// Repeats of the same value are dropped. A real change also empties the device layer's state
// cache, so what was cached under the previous mode is sent afresh.
void SetSoftwareVertexProcessing(uint8_t on) {
    if (gSoftwareVertexProcessing == on) return;
    gSoftwareVertexProcessing = on;
    Device::ResetStateCache();
    if (Device::Get()) Device::Get()->SetRenderState(RS_SOFTWAREVERTEXPROCESSING, on);
}
void ForgetSoftwareVertexProcessing() {
    gSoftwareVertexProcessing = kSoftwareUnknown;
}
// Stored only; the values reach the device the next time a display applies its states.
void SetLibraryFog(uint8_t enable, uint32_t tableMode, uint32_t vertexMode, float start, float end,
                   float density) {
    gLibrary.fogEnable = enable;
    gLibrary.fogTableMode = tableMode;
    gLibrary.fogVertexMode = vertexMode;
    gLibrary.fogStart = start;
    gLibrary.fogEnd = end;
    gLibrary.fogDensity = density;
}
void SetLighting(uint8_t on) {
    gLibrary.lighting = on;
}
void SetAmbient(uint32_t colour) {
    gLibrary.ambient = colour;
}
} // namespace PC

// ---- PC display ----------------------------------------------------------------------------

PCDisplay::PCDisplay(Context* context)
    : context_(context), idle_(&defaultIdle), quit_(&defaultQuit) {
    // If this allocation fails the name stays null, and SetWindowName then refuses new names.
    windowName_ = static_cast<char*>(Alloc(windowNameCapacity_, "Window Name"));
    if (windowName_) std::strcpy(windowName_, "QVGL PC");
}

// The base destructor runs after this body, so the viewports are destroyed when the device and
// window are already gone.
PCDisplay::~PCDisplay() {
    releaseSurfaces();
    if (device_) {
        // The shared buffers and the device layer are torn down only if they refer to this
        // display's device. The hook and BufferManager run while that device is still set and
        // alive.
        if (Device::Get() == device_) {
            if (gHooks.destroying) gHooks.destroying();
            BufferManager::Shutdown();
            Device::Set(nullptr);
        }
        device_->Release();
        device_ = nullptr;
    }
    // A host's window is left open, because ownsWindow_ is true only for a window that Create
    // opened itself.
    if (ownsWindow_ && window_) port::window::destroy(window_);
    window_ = nullptr;
    Free(windowName_, windowNameCapacity_);
    windowName_ = nullptr;
}

void PCDisplay::SetDisplaySize(float width, float height) {
    // Fractions are cut off, so 800.9 becomes 800. The size takes effect at the next Create or
    // reset.
    width_ = uint32_t(width);
    height_ = uint32_t(height);
}

void PCDisplay::SetColourBits(uint32_t bits) {
    requestedColourBits_ = actualColourBits_ = bits;
}

void PCDisplay::SetDisplayMode(int32_t mode) {
    // Remembers the mode being left, so that Create can tell a mode change and knows whose window
    // it is holding. Setting the same mode again keeps that memory.
    if (mode != displayMode_) previousDisplayMode_ = displayMode_;
    displayMode_ = mode;
}

bool PCDisplay::SetWindowName(const char* name) {
    // Using >= leaves room for the terminating zero. On refusal the old name stays.
    if (!name || !windowName_ || std::strlen(name) >= windowNameCapacity_) return false;
    std::strcpy(windowName_, name);
    return true;
}

void PCDisplay::SetDepthWriteEnable(int8_t enable) {
    depthWrite_ = enable;
    // The cached value changes only together with the device, so it mirrors what was last sent and
    // a repeat costs no call. The display's own copy is updated either way.
    if (Device::Get() && RenderStateCache::GetDepthWrite() != enable) {
        // Widening through int32_t keeps the sign, so -1 is sent as 0xFFFFFFFF.
        Device::Get()->SetRenderState(RS_ZWRITEENABLE, uint32_t(int32_t(enable)));
        RenderStateCache::SetDepthWrite(enable);
    }
}

void PCDisplay::SetStencilZFail(uint32_t op) {
    storeAndSend(stencilZFail_, op, RS_STENCILZFAIL);
}
void PCDisplay::SetStencilPass(uint32_t op) {
    storeAndSend(stencilPass_, op, RS_STENCILPASS);
}
void PCDisplay::SetStencilFail(uint32_t op) {
    storeAndSend(stencilFail_, op, RS_STENCILFAIL);
}
void PCDisplay::SetStencilFunc(uint32_t func) {
    storeAndSend(stencilFunc_, func, RS_STENCILFUNC);
}
void PCDisplay::SetStencilRef(uint32_t ref) {
    storeAndSend(stencilRef_, ref, RS_STENCILREF);
}
void PCDisplay::SetStencilMask(uint32_t mask) {
    storeAndSend(stencilMask_, mask, RS_STENCILMASK);
}
void PCDisplay::SetStencilWriteMask(uint32_t mask) {
    storeAndSend(stencilWriteMask_, mask, RS_STENCILWRITEMASK);
}
void PCDisplay::SetStencilEnable(uint8_t on) {
    storeAndSend(stencilEnable_, on, RS_STENCILENABLE);
}

// The mask is remembered even when the hardware cannot use it; false says that it was not sent.
bool PCDisplay::SetColourWriteMask(uint32_t mask) {
    colourWriteMask_ = mask;
    const PCCaps* caps = PC::GetCurrentCaps();
    if (!caps || !(caps->deviceCaps.PrimitiveMiscCaps & PMISCCAPS_COLORWRITEENABLE)) return false;
    sendState(RS_COLORWRITEENABLE, mask);
    return true;
}

void PCDisplay::GetSize(float* width, float* height) {
    if (width) *width = float(width_);
    if (height) *height = float(height_);
}

// Makes this display current and zeroes the draw counters before handling messages, so the
// statistics cover what is drawn from here on.
void PCDisplay::Pump() {
    gCurrentTarget = this;
    gLastPumped = this;
    Device::ResetCounters();
    port::window::pump();
}

int32_t PCDisplay::Present() {
    port::gpu::Device* device = device_;
    if (!device) return E_FAIL;
    const HRESULT hr = device->Present();
    // recover blocks until the device responds again. The caller still receives the lost result
    // for this frame, even if the recovery worked.
    if (hr == D3DERR_DEVICELOST) recover();
    // Cycles through the back buffers plus the front one: with two back buffers the index runs 1,
    // 2, 0, 1. It advances even when the present failed.
    backBufferIndex_ = (backBufferIndex_ + 1) % (backBufferCount_ + 1);
    gFrameCounter += 1;
    if (gPresentHook) gPresentHook();
    return hr;
}

// Presents at least once, then until the index wraps to 0. With two back buffers, starting at 1
// takes two presents and starting at 0 takes three.
void PCDisplay::FlipToFirstBuffer() {
    if (!device_) return;
    do {
        Present();
    } while (backBufferIndex_ != 0);
}

// Returns a tightly packed copy from the Alloc hook, which the caller must give back through Free
// with the reported size. On failure it returns null with size 0 and leaves bytesPerPixel
// unwritten.
uint8_t* PCDisplay::CaptureBackBuffer(uint32_t* size, uint32_t* bytesPerPixel) {
    if (size) *size = 0;
    port::gpu::Device* device = device_;
    if (!device) return nullptr;
    Surface* surface = nullptr;
    if (device->GetBackBuffer(0, &surface) != D3D_OK || !surface) return nullptr;
    SurfaceDesc desc{};
    surface->GetDesc(&desc);
    // Buffer, rows and copy all follow the surface's own format and size.
    const uint32_t bits = PC::FormatBits(desc.Format);
    // Rounds the format up to whole bytes, with 2 as the least. A 640 by 480 surface of 32 bits
    // gives 4 bytes per pixel, rows of 2560 bytes and a total of 1228800.
    const uint32_t bpp = bits <= 16 ? 2 : bits <= 24 ? 3 : 4;
    const uint32_t row = desc.Width * bpp;
    const uint32_t total = row * desc.Height;
    uint8_t* buffer = total ? static_cast<uint8_t*>(Alloc(total, "Image Buffer")) : nullptr;
    LockedRect locked{};
    if (!buffer || surface->LockRect(&locked, nullptr, LOCK_READONLY) != D3D_OK || !locked.pBits ||
        locked.Pitch < int32_t(row)) {
        // A buffer that could not be filled is no capture.
        if (locked.pBits) surface->UnlockRect();
        surface->Release();
        Free(buffer, total);
        return nullptr;
    }
    // The surface's pitch may be wider than a row of pixels, so rows are copied singly and the
    // padding is left out.
    for (uint32_t y = 0; y < desc.Height; ++y)
        std::memcpy(buffer + size_t(y) * row,
                    static_cast<const uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch, row);
    surface->UnlockRect();
    surface->Release();
    if (size) *size = total;
    if (bytesPerPixel) *bytesPerPixel = bpp;
    return buffer;
}

// Drops the references taken by acquireSurfaces. Direct3D refuses to reset a device while its back
// buffer is still referenced, so reset calls this first.
void PCDisplay::releaseSurfaces() {
    if (colour_) colour_->Release();
    if (depth_) depth_->Release();
    colour_ = depth_ = nullptr;
}

// Needs Device::Set to have run already, because it works on the device layer's device and not on
// device_.
void PCDisplay::acquireSurfaces() {
    port::gpu::Device* device = Device::Get();
    device->GetBackBuffer(0, &colour_);
    if (gParams.EnableAutoDepthStencil) device->GetDepthStencilSurface(&depth_);
}

bool PCDisplay::chooseParameters(bool leaveRefreshDefault) {
    // Modes 1 and 3 are windowed, 0 and 2 full screen; 0 and 1 use the library's own window, 2 and
    // 3 the host's.
    const bool windowed = displayMode_ == 1 || displayMode_ == 3;
    const bool ok =
        windowed ? ChooseWindowedParameters() : ChooseFullScreenParameters(leaveRefreshDefault);
    // Wipes the depth fields too, so chooseDepth has to run after this function and never before
    // it. The parameters are filled in even when the choice failed.
    std::memset(&gParams, 0, sizeof gParams);
    gParams.BackBufferCount = backBufferCount_;
    gParams.BackBufferWidth = width_;
    gParams.BackBufferHeight = height_;
    gParams.hDeviceWindow = window_;
    // Direct3D numbers its swap effects from 1 while the display stores them from 0, so a stored 0
    // is sent as 1.
    gParams.SwapEffect = swapEffect_ + 1;
    gParams.MultiSampleType = multisample_;
    gParams.BackBufferFormat = backBufferFormat_;
    gParams.Windowed = windowed_ ? 1 : 0;
    gParams.FullScreen_RefreshRateInHz = fullScreenRefresh_;
    gParams.FullScreen_PresentationInterval = presentInterval_;
    gParams.Flags = presentFlags_;
    return ok;
}

bool PCDisplay::chooseDepth() {
    // Works on copies that the search may alter, so the display's own depth and stencil bits
    // change only when a format was found.
    uint32_t d = depthBits_, s = stencilBits_, format = 0;
    if (!PC::FindDepthStencilFormat(adapter_, deviceType_, adapterFormat_, &d, &s, &format))
        return false;
    depthBits_ = d;
    stencilBits_ = s;
    depthStencilFormat_ = format;
    gParams.EnableAutoDepthStencil = 1;
    gParams.AutoDepthStencilFormat = format;
    return true;
}

// Serves both first creation and later changes of mode or size: with a device already present it
// resets that device instead of making another. Failure returns a negative device result, and the
// stored states are then not applied.
int32_t PCDisplay::Create() {
    Direct3D* d3d = gD3D;
    if (!d3d) return E_FAIL;
    if (displayMode_ != previousDisplayMode_) {
        // A host's window (modes 2 and 3) is never destroyed by the library.
        if (window_ && ownsWindow_ && previousDisplayMode_ != 2 && previousDisplayMode_ != 3)
            port::window::destroy(window_);
        // A host window is only let go here, not closed. With window_ null, the library modes
        // below open a fresh window.
        if (ownsWindow_ || previousDisplayMode_ == 2 || previousDisplayMode_ == 3)
            window_ = nullptr;
        ownsWindow_ = false;
        previousDisplayMode_ = displayMode_;
    }
    if (displayMode_ == 0 || displayMode_ == 1) {
        const bool full = displayMode_ == 0;
        if (window_) {
            // An owned window survives a change of size alone; it is adjusted in place, so the
            // handle the device was made with stays valid.
            port::window::setMode(window_, int(width_), int(height_), !full);
            port::window::raise(window_);
        } else {
            window_ = port::window::create(windowName_, int(width_), int(height_),
                                           full ? unsigned(port::window::CREATE_FULLSCREEN) : 0u,
                                           &displayWindowProc);
            if (!window_) return E_FAIL;
            ownsWindow_ = true;
            setmainwindow(window_, nullptr, full);
        }
    } else if (displayMode_ == 2 || displayMode_ == 3) {
        if (!hostWindow_) return E_FAIL;
        window_ = hostWindow_;
        ownsWindow_ = false;
    } else {
        return E_FAIL;
    }
    if (!chooseParameters(false)) return E_FAIL;
    const int32_t hr = device_ ? reset() : createDevice();
    if (hr != D3D_OK) return hr;
    afterCreateOrReset();
    return D3D_OK;
}

int32_t PCDisplay::createDevice() {
    if (!window_) return E_FAIL;
    gParams.Flags = presentFlags_;
    // Zero depth bits means no depth buffer at all, so no format is looked for.
    if (depthBits_) {
        deviceType_ = DEVTYPE_HAL;
        if (!chooseDepth()) return E_FAIL;
    } else {
        gParams.EnableAutoDepthStencil = 0;
    }
    port::gpu::Device* device = nullptr;
    // Mixed vertex processing is tried first, with plain software processing as the fallback. The
    // depth format is chosen again before the second attempt.
    HRESULT hr = gD3D->CreateDevice(adapter_, DEVTYPE_HAL, window_, CREATE_MIXED_VERTEXPROCESSING,
                                    &gParams, &device);
    if (hr != D3D_OK) {
        if (depthBits_ && !chooseDepth()) return E_FAIL;
        hr = gD3D->CreateDevice(adapter_, DEVTYPE_HAL, window_, CREATE_SOFTWARE_VERTEXPROCESSING,
                                &gParams, &device);
        if (hr != D3D_OK) return hr;
    }
    device_ = device;
    // Has to come before acquireSurfaces, which fetches the device from the device layer.
    Device::Set(device);
    acquireSurfaces();
    SurfaceDesc desc{};
    // Replaces the requested colour depth with that of the back buffer actually obtained.
    if (colour_ && colour_->GetDesc(&desc) == D3D_OK)
        requestedColourBits_ = actualColourBits_ = PC::FormatBits(desc.Format);
    if (const PCCaps* caps = PC::ReadDeviceCaps(device, nullptr, 0)) {
        PC::MarkRead(uint32_t(displayMode_));
        PC::SetDeviceFlags(caps->deviceCaps, caps->chipKey);
    }
    return D3D_OK;
}

// Direct3D's Reset fails while resources in its default pool are alive, so buffers, hook-owned
// resources and surfaces are released first. They are rebuilt only after a Reset has succeeded.
int32_t PCDisplay::reset() {
    port::gpu::Device* device = device_;
    BufferManager::ReleaseDeviceBuffers();
    if (gHooks.beforeReset) gHooks.beforeReset();
    releaseSurfaces();
    const bool hostWindow = displayMode_ == 2 || displayMode_ == 3;
    // Kept as a lambda because the parameters must be worked out afresh before each of the two
    // attempts.
    const auto prepare = [&]() {
        chooseParameters(hostWindow);
        gParams.Flags = presentFlags_;
        if (windowed_) {
            DisplayMode desktop{};
            gD3D->GetAdapterDisplayMode(adapter_, &desktop);
            const uint32_t bits = PC::FormatBits(desktop.Format);
            // In a window the depth follows the desktop: 32 bits with 8 of stencil leave 24 for
            // depth. If stencil takes everything the result is 0, not an unsigned wrap, and depth
            // is switched off below.
            depthBits_ = bits > stencilBits_ ? bits - stencilBits_ : 0;
        }
        if (!depthBits_) {
            gParams.EnableAutoDepthStencil = 0;
            return true;
        }
        return chooseDepth();
    };
    if (!prepare()) return E_FAIL;
    HRESULT hr = device->Reset(&gParams);
    if (hr != D3D_OK) {
        // Minimising and restoring the window comes between the failed attempt and the state check
        // that decides on a second one.
        if (window_) {
            port::window::minimise(window_);
            port::window::restore(window_);
        }
        const HRESULT level = device->TestCooperativeLevel();
        // Only a device that reports itself ready for a reset gets the second attempt; other
        // results go straight back to the caller.
        if (level != D3DERR_DEVICENOTRESET) return level;
        if (!prepare()) return E_FAIL;
        hr = device->Reset(&gParams);
        if (hr != D3D_OK) return hr;
    }
    if (window_) port::window::restore(window_);
    if (const PCCaps* caps = PC::ReadDeviceCaps(device, nullptr, 0)) {
        PC::MarkRead(uint32_t(displayMode_));
        PC::SetDeviceFlags(caps->deviceCaps, caps->chipKey);
    }
    BufferManager::RecreateDeviceBuffers();
    if (gHooks.afterReset) gHooks.afterReset();
    acquireSurfaces();
    // A reset returns render states, lights and material to Direct3D's defaults, so the lighting
    // setup is sent again here.
    device->SetRenderState(RS_LIGHTING, gLibrary.lighting);
    for (uint32_t i = 0; i < lightCount_; ++i)
        device->LightEnable(i, i < 3 ? 1 : 0);
    device->SetRenderState(RS_AMBIENT, gLibrary.ambient);
    Material material{};
    material.Ambient = ColorValue{1.0f, 1.0f, 1.0f, 1.0f};
    device->SetMaterial(&material);
    return D3D_OK;
}

// Sends the stored states unconditionally, without comparing against caches. A device must be set;
// missing caps count as no fog support and no lights.
void PCDisplay::applyDisplayStates() {
    port::gpu::Device* device = Device::Get();
    const PCCaps* caps = PC::GetCurrentCaps();
    const uint32_t raster = caps ? caps->deviceCaps.RasterCaps : 0;
    device->SetRenderState(RS_DITHERENABLE, dither_);
    device->SetRenderState(RS_ZWRITEENABLE, uint32_t(int32_t(depthWrite_)));
    RenderStateCache::SetDepthWrite(depthWrite_);
    device->SetRenderState(RS_CULLMODE, cullMode_);
    device->SetRenderState(RS_STENCILZFAIL, stencilZFail_);
    device->SetRenderState(RS_STENCILPASS, stencilPass_);
    device->SetRenderState(RS_STENCILFAIL, stencilFail_);
    device->SetRenderState(RS_STENCILFUNC, stencilFunc_);
    device->SetRenderState(RS_STENCILREF, stencilRef_);
    device->SetRenderState(RS_STENCILMASK, stencilMask_);
    device->SetRenderState(RS_STENCILWRITEMASK, stencilWriteMask_);
    device->SetRenderState(RS_STENCILENABLE, stencilEnable_);
    device->SetRenderState(RS_ALPHABLENDENABLE, 1);
    device->SetRenderState(RS_ZENABLE, depthTest_);
    device->SetRenderState(RS_FOGENABLE, fogEnable_);
    if (raster & PRASTERCAPS_FOGTABLE) device->SetRenderState(RS_FOGTABLEMODE, fogTableMode_);
    if (raster & PRASTERCAPS_FOGVERTEX) device->SetRenderState(RS_FOGVERTEXMODE, fogVertexMode_);
    device->SetRenderState(RS_FOGSTART, floatBits(fogStart_));
    device->SetRenderState(RS_FOGEND, floatBits(fogEnd_));
    // The library's fog follows the display's own fog on the same states, so the library's values
    // are the ones that stay in force.
    device->SetRenderState(RS_FOGENABLE, gLibrary.fogEnable);
    if (raster & PRASTERCAPS_FOGTABLE)
        device->SetRenderState(RS_FOGTABLEMODE, gLibrary.fogTableMode);
    if (raster & PRASTERCAPS_FOGVERTEX)
        device->SetRenderState(RS_FOGVERTEXMODE, gLibrary.fogVertexMode);
    device->SetRenderState(RS_FOGSTART, floatBits(gLibrary.fogStart));
    device->SetRenderState(RS_FOGEND, floatBits(gLibrary.fogEnd));
    device->SetRenderState(RS_FOGDENSITY, floatBits(gLibrary.fogDensity));
    device->SetRenderState(RS_FOGCOLOR, 0xFFFFFFFFu);
    device->SetRenderState(RS_NORMALIZENORMALS, 1);
    // At most 16 lights are set up, and the first three are switched on. A device with 8 gives
    // lightCount_ 8, with lights 0 to 2 on and 3 to 7 off; reset repeats this from lightCount_.
    const uint32_t maxLights = caps ? caps->deviceCaps.MaxActiveLights : 0;
    lightCount_ = 0;
    for (uint32_t i = 0; i < maxLights && i < 16; ++i) {
        device->LightEnable(i, i < 3 ? 1 : 0);
        lightCount_ = i + 1;
    }
    device->SetRenderState(RS_LIGHTING, gLibrary.lighting);
    Material material{};
    material.Ambient = ColorValue{1.0f, 1.0f, 1.0f, 1.0f};
    device->SetMaterial(&material);
    device->SetRenderState(RS_AMBIENT, gLibrary.ambient);
}

// For use after device state was changed behind the caches: it resends the display's states and
// then empties the caches, so that later settings are not skipped as already set.
void PCDisplay::RestoreStates() {
    if (!device_) return;
    applyDisplayStates();
    resetCaches();
}

// The caches skip values they believe the device already has. After a reset that belief is false,
// so they must be emptied before drawing goes on.
void PCDisplay::resetCaches() {
    StageTextures::ResetAll();
    GeoPrimState::ResetCache();
    Device::ResetStateCache();
    ResetTextureStageStates();
    Device::ClearPixelShader();
    if (gHooks.cachesReset) gHooks.cachesReset();
}

void PCDisplay::afterCreateOrReset() {
    port::gpu::Device* device = Device::Get();
    const bool first = firstCreation_ != 0;
    PC::GetCurrentCaps();
    applyDisplayStates();
    // The depth flag is added only when a depth surface was obtained, because Clear fails if asked
    // for a depth buffer that does not exist.
    device->Clear(0, nullptr, CLEAR_TARGET | (depth_ ? CLEAR_ZBUFFER : 0), 0xFF000000u, 1.0f, 0);
    if (device->Present() == D3DERR_DEVICELOST) recover();
    firstCreation_ = 0;
    // The present above has already used one buffer, so the cycle continues from 1.
    backBufferIndex_ = 1;
    BufferManager::Init(context_ ? context_->GetVertexBufferBudget() : 255,
                        context_ ? context_->GetIndexBufferBudget() : 255);
    resetCaches();
    PC::ForgetSoftwareVertexProcessing();
    gFrameCounter = 0;
    // firstCreation_ was cleared above, so the value saved at the start decides; a later Create on
    // this display does not call the hook again.
    if (first && gHooks.created) gHooks.created();
}

// Waits without a time limit until the device is no longer lost, pumping messages so the window
// keeps responding.
void PCDisplay::recover() {
    port::gpu::Device* device = device_;
    HRESULT hr = device->TestCooperativeLevel();
    while (hr == D3DERR_DEVICELOST) {
        if (idle_) idle_();
        port::window::pump();
        hr = device->TestCooperativeLevel();
    }
    // The device came back without needing a reset, so its resources and states still stand.
    if (hr == D3D_OK) return;
    PC::ForgetSoftwareVertexProcessing();
    if (reset() != D3D_OK) {
        // A failed reset ends in the quit callback; the caches, the frame counter and the restored
        // callback are then left alone.
        if (quit_) quit_();
        return;
    }
    resetCaches();
    gFrameCounter = 0;
    if (restored_) restored_();
}

} // namespace QVGL
