// The library context (one a process) and the PC display: the window, the device with its mode
// and depth buffer, presenting, the window messages and recovery from a lost device. A display
// is also a render target on which viewports are made.
#pragma once
#include <cstdint>

namespace port::gpu {
class Device;
class Direct3D;
class Surface;
} // namespace port::gpu
namespace port::window {
struct Window;
}

namespace QVGL {

class ViewPort;
class Context;

class RenderTarget {
  public:
    virtual void Pump() = 0;
    virtual int32_t Present() = 0;
    virtual void GetSize(float* width, float* height) = 0;
    virtual ~RenderTarget();

    ViewPort* CreateViewPort();
    ViewPort* GetCurrentViewPort() const { return currentViewPort_; }
    void SetCurrentViewPort(ViewPort* viewport) { currentViewPort_ = viewport; }
    void DestroyViewPort(ViewPort* viewport);
    // The surfaces a viewport binds: the back buffer and depth surface of a display, or the
    // target's own.
    port::gpu::Surface* ColourSurface() const { return colour_; }
    port::gpu::Surface* DepthSurface() const { return depth_; }
    uint32_t Kind() const { return kind_; }
    RenderTarget* nextTarget = nullptr;

  protected:
    uint32_t kind_ = 0;
    ViewPort* currentViewPort_ = nullptr;
    ViewPort* viewports_ = nullptr;
    port::gpu::Surface* colour_ = nullptr;
    port::gpu::Surface* depth_ = nullptr;
};

class PCDisplay final : public RenderTarget {
  public:
    using Callback = void (*)();

    explicit PCDisplay(Context* context);
    ~PCDisplay() override;

    void Pump() override;
    int32_t Present() override;
    void GetSize(float* width, float* height) override;

    // Makes the window and the device (or resets the device when it exists): 0 on success, else
    // a negative device result.
    int32_t Create();
    void FlipToFirstBuffer();
    // The back buffer read back, tightly packed rows of the surface's pixels ("Image Buffer",
    // *size bytes, freed with QVGL::Free); null when it cannot be read.
    uint8_t* CaptureBackBuffer(uint32_t* size, uint32_t* bytesPerPixel);

    void SetDisplaySize(float width, float height);
    void SetColourBits(uint32_t bits);
    uint32_t GetColourBits() const { return requestedColourBits_; }
    uint32_t GetActualColourBits() const { return actualColourBits_; }
    void SetDepthBits(uint32_t bits) { depthBits_ = bits; }
    void SetStencilBits(uint32_t bits) { stencilBits_ = bits; }
    void SetVerticalSync(uint32_t on) { verticalSync_ = on; }
    void SetSwapEffect(uint32_t effect) { swapEffect_ = effect; }
    void SetBackBufferCount(uint32_t count) { backBufferCount_ = count; }
    void SetDisplayMode(int32_t mode);
    int32_t GetDisplayMode() const { return displayMode_; }
    void SetHostWindow(port::window::Window* window) { hostWindow_ = window; }
    port::window::Window* GetWindow() const { return window_; }
    bool SetWindowName(const char* name);
    const char* GetWindowName() const { return windowName_; }
    void SetIdleCallback(Callback callback) { idle_ = callback; }
    void SetRestoredCallback(Callback callback) { restored_ = callback; }
    void SetQuitCallback(Callback callback) { quit_ = callback; }
    void SetRefreshChoice(uint32_t choice) { refreshChoice_ = choice; }
    void SetDepthWriteEnable(int8_t enable);
    int8_t GetDepthWriteEnable() const { return depthWrite_; }
    void SetStencilZFail(uint32_t op);
    void SetStencilPass(uint32_t op);
    void SetStencilFail(uint32_t op);
    void SetStencilFunc(uint32_t func);
    void SetStencilRef(uint32_t ref);
    void SetStencilMask(uint32_t mask);
    void SetStencilWriteMask(uint32_t mask);
    bool SetColourWriteMask(uint32_t mask);
    void SetFogEnable(uint8_t on) { fogEnable_ = on; }
    uint8_t GetFogEnable() const { return fogEnable_; }
    uint32_t GetFogTableMode() const { return fogTableMode_; }
    uint32_t GetFogVertexMode() const { return fogVertexMode_; }
    float GetFogStart() const { return fogStart_; }
    float GetFogEnd() const { return fogEnd_; }
    float GetFogDensity() const { return fogDensity_; }
    uint32_t GetMultisampleType() const { return multisample_; }
    uint32_t GetBackBufferFormat() const { return backBufferFormat_; }
    uint32_t GetBackBufferIndex() const { return backBufferIndex_; }
    uint32_t Width() const { return width_; }
    uint32_t Height() const { return height_; }
    uint32_t GetLightCount() const { return lightCount_; }
    void SetStencilEnable(uint8_t on);
    // Sends the display's own states (depth test, culling, blending, fog, lights, material) to
    // the device again and forgets what the library remembers of the device's states. Whatever
    // drew with states of its own (a movie's frames) leaves the device as the display made it,
    // and the next draws set every other state they need.
    void RestoreStates();

    // Steps of device creation and reset (the parameter choice lives with the capabilities).
    bool ChooseFullScreenParameters(bool leaveRefreshDefault);
    bool ChooseWindowedParameters();

  private:
    int32_t createDevice();
    int32_t reset();
    void recover();
    void afterCreateOrReset();
    void applyDisplayStates();
    void releaseSurfaces();
    void acquireSurfaces();
    void resetCaches();
    bool chooseParameters(bool leaveRefreshDefault);
    bool chooseDepth();

    Context* context_;
    uint32_t adapterFormat_ = 0, backBufferFormat_ = 0, depthStencilFormat_ = 0;
    uint32_t multisample_ = 0, swapEffect_ = 0;
    uint32_t width_ = 0, height_ = 0;
    uint32_t requestedColourBits_ = 0, actualColourBits_ = 0;
    uint32_t stencilBits_ = 0, depthBits_ = 0;
    uint32_t backBufferCount_ = 1, verticalSync_ = 1;
    uint32_t cullMode_ = 3, dither_ = 0, depthTest_ = 1;
    uint32_t stencilZFail_ = 1, stencilPass_ = 1, stencilFail_ = 1, stencilFunc_ = 8;
    uint32_t stencilRef_ = 0, stencilMask_ = 0xFFFFFFFFu, stencilWriteMask_ = 0xFFFFFFFFu;
    uint32_t colourWriteMask_ = 15;
    uint8_t stencilEnable_ = 0;
    int8_t depthWrite_ = 1;
    uint8_t fogEnable_ = 0;
    uint32_t fogTableMode_ = 0, fogVertexMode_ = 0;
    float fogStart_ = 0.0f, fogEnd_ = 1.0f, fogDensity_ = 1.0f;
    uint32_t backBufferIndex_ = 1;
    uint32_t adapter_ = 0, lightCount_ = 0, refreshChoice_ = 0;
    int32_t displayMode_ = 0, previousDisplayMode_ = -1;
    port::window::Window* hostWindow_ = nullptr;
    port::window::Window* window_ = nullptr; // the device window
    bool ownsWindow_ = false;
    uint32_t deviceType_ = 1;
    uint8_t firstCreation_ = 1;
    uint32_t presentFlags_ = 0;
    uint32_t windowNameCapacity_ = 256;
    char* windowName_ = nullptr;
    Callback idle_;
    Callback restored_ = nullptr;
    Callback quit_;
    bool windowed_ = false;
    uint32_t fullScreenRefresh_ = 0, presentInterval_ = 0;
    port::gpu::Device* device_ = nullptr;
};

class Context {
  public:
    // Makes the one context (through the allocation hook) and publishes it.
    static Context* Construct();
    static Context* Get();
    // Registers the library's constructors and symbols, makes the Direct3D object; true when
    // that and the capability record can be had.
    bool Init();
    // Undoes Init, destroys every display and frees the context.
    void Shutdown();

    void SetVertexBufferBudget(uint32_t n) { vertexBudget_ = n; }
    void SetIndexBufferBudget(uint32_t n) { indexBudget_ = n; }
    uint32_t GetVertexBufferBudget() const { return vertexBudget_; }
    uint32_t GetIndexBufferBudget() const { return indexBudget_; }
    uint32_t GetFontGlyphCapacity() const { return fontGlyphs_; }
    void SetWindowedCaps(uint8_t on) { windowedCaps_ = on; }
    uint8_t GetWindowedCaps() const { return windowedCaps_; }
    bool IsInitialised() const { return initialised_ != 0; }

    PCDisplay* CreateDisplay();
    void RemoveDisplay(PCDisplay* display);
    void DestroyDisplay(PCDisplay* display);
    static RenderTarget* GetCurrentTarget();
    static void SetCurrentTarget(RenderTarget* target);
    static PCDisplay* GetCurrentDisplay();
    static port::gpu::Direct3D* GetDirect3D();
    // Presents since the last device creation or reset.
    static uint32_t GetFrameCounter();
    static void SetFrameCounter(uint32_t n);
    // The display whose messages were pumped last (null before the first pump).
    static RenderTarget* GetLastPumpedTarget();

  private:
    [[maybe_unused]] Context* self_ = this; // the record keeps its own address first
    uint32_t vertexBudget_ = 255, indexBudget_ = 255, fontGlyphs_ = 1024;
    uint8_t windowedCaps_ = 0;
    RenderTarget* displays_ = nullptr;
    uint8_t initialised_ = 0;
};

// What the layers above the device do at the device's turning points; each may be null.
struct DeviceHooks {
    void (*created)();     // after the first device creation
    void (*beforeReset)(); // before a reset: give back what the reset would lose
    void (*afterReset)();  // after a successful reset: make it again
    void (*cachesReset)(); // the device's state caches were reset
    void (*destroying)();  // the display's device is about to go
};
void SetDeviceHooks(const DeviceHooks& hooks);
// Called by Context::Init to register the object kinds of the loader (render methods, models,
// textures), which live above the device.
void SetObjectKindRegistration(void (*registerKinds)());

// Called after every present of a display (the frame profiler's tick); null for none.
void SetPresentHook(void (*hook)());

// Settings without effect on this platform.
bool IgnoreSetting();

namespace PC {
// Resets the device state cache when the value changes and sends it.
void SetSoftwareVertexProcessing(uint8_t on);
void ForgetSoftwareVertexProcessing();
// Library-wide fog, lighting and ambient values sent at device creation.
void SetLibraryFog(uint8_t enable, uint32_t tableMode, uint32_t vertexMode, float start, float end,
                   float density);
void SetLighting(uint8_t on);
void SetAmbient(uint32_t colour);
} // namespace PC

} // namespace QVGL
