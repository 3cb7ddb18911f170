// The graphics device: one interface with two back ends. The recording back end logs every call
// and can be told to lose its device; the OpenGL back end draws with OpenGL 3.3 core into a
// window of the window port or, with no display, offscreen through EGL. Callers keep the
// conventions of the interface: row vectors, depth in [0, 1], pre-transformed vertices whose
// pixel centres lie on whole coordinates.
#pragma once
#include "port/gpu/gpu_types.h"

namespace port::gpu {

// Objects made by a device; each is given back with Release.
class Resource {
  public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

  protected:
    virtual ~Resource() = default;
};

class Surface : public Resource {
  public:
    virtual HRESULT GetDesc(SurfaceDesc* desc) = 0;
    virtual HRESULT LockRect(LockedRect* locked, const Rect* rect, uint32_t flags) = 0;
    virtual HRESULT UnlockRect() = 0;
};

// A texture of one or more levels; each level is locked as a surface. Palettised (P8) levels
// are expanded with the palette current at draw time; DXT levels are decompressed on upload where
// the driver lacks them.
class Texture : public Resource {
  public:
    virtual uint32_t GetLevelCount() = 0;
    virtual HRESULT GetLevelDesc(uint32_t level, SurfaceDesc* desc) = 0;
    // The level's surface (one reference for the caller).
    virtual HRESULT GetSurfaceLevel(uint32_t level, Surface** surface) = 0;
    virtual HRESULT LockRect(uint32_t level, LockedRect* locked, const Rect* rect,
                             uint32_t flags) = 0;
    virtual HRESULT UnlockRect(uint32_t level) = 0;
};

class VertexBuffer : public Resource {
  public:
    virtual HRESULT Lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags) = 0;
    virtual HRESULT Unlock() = 0;
};

class IndexBuffer : public Resource {
  public:
    virtual HRESULT Lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags) = 0;
    virtual HRESULT Unlock() = 0;
};

class Direct3D;

class Device : public Resource {
  public:
    virtual HRESULT TestCooperativeLevel() = 0;
    virtual HRESULT Reset(PresentParameters* params) = 0;
    virtual HRESULT Present() = 0;
    virtual HRESULT GetDirect3D(Direct3D** d3d) = 0;
    virtual HRESULT GetCreationParameters(CreationParameters* params) = 0;
    virtual HRESULT GetDeviceCaps(Caps* caps) = 0;
    virtual HRESULT GetDisplayMode(DisplayMode* mode) = 0;

    virtual HRESULT GetBackBuffer(uint32_t index, Surface** surface) = 0;
    virtual HRESULT GetDepthStencilSurface(Surface** surface) = 0;
    // Draws into a colour surface (the back buffer, a surface of CreateRenderTarget or a level
    // of a texture made with USAGE_RENDERTARGET; null keeps the current one) with a depth
    // surface no smaller than it (null: no depth buffer). The viewport becomes the whole target.
    virtual HRESULT SetRenderTarget(Surface* colour, Surface* depth) = 0;
    virtual HRESULT CreateRenderTarget(uint32_t width, uint32_t height, Format format,
                                       uint32_t multiSample, int32_t lockable,
                                       Surface** surface) = 0;
    virtual HRESULT CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format,
                                              uint32_t multiSample, Surface** surface) = 0;
    virtual HRESULT CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool,
                                       VertexBuffer** buffer) = 0;
    virtual HRESULT CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool,
                                      IndexBuffer** buffer) = 0;
    virtual HRESULT CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                  Format format, Pool pool, Texture** texture) = 0;
    // Vertex shaders from a declaration and an optional function (null: the fixed-function
    // pipeline fed as the declaration says). Handles are odd, so they never equal an FVF code.
    // A function fails with D3DERR_INVALIDCALL: the device runs no programmable shaders.
    virtual HRESULT CreateVertexShader(const uint32_t* declaration, const uint32_t* function,
                                       uint32_t* handle, uint32_t usage) = 0;
    virtual HRESULT DeleteVertexShader(uint32_t handle) = 0;
    virtual HRESULT CreatePixelShader(const uint32_t* function, uint32_t* handle) = 0;
    virtual HRESULT DeletePixelShader(uint32_t handle) = 0;
    virtual HRESULT SetPaletteEntries(uint32_t palette, const PaletteEntry* entries) = 0;
    virtual HRESULT SetCurrentTexturePalette(uint32_t palette) = 0;
    virtual HRESULT SetLight(uint32_t index, const Light* light) = 0;
    // How many passes the current states need (1 when the device can draw them).
    virtual HRESULT ValidateDevice(uint32_t* passes) = 0;

    virtual HRESULT BeginScene() = 0;
    virtual HRESULT EndScene() = 0;
    virtual HRESULT Clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t colour,
                          float z, uint32_t stencil) = 0;
    virtual HRESULT SetViewport(const Viewport* viewport) = 0;
    // Matrices are row-major and multiply row vectors (world 256, view 2, projection 3).
    virtual HRESULT SetTransform(uint32_t state, const float* matrix16) = 0;
    virtual HRESULT SetRenderState(RenderState state, uint32_t value) = 0;
    virtual HRESULT SetTextureStageState(uint32_t stage, TextureStageState state,
                                         uint32_t value) = 0;
    virtual HRESULT SetTexture(uint32_t stage, Texture* texture) = 0;
    virtual HRESULT SetMaterial(const Material* material) = 0;
    virtual HRESULT LightEnable(uint32_t index, int32_t enable) = 0;

    // A vertex shader handle is an FVF code here: the device reports no programmable shaders.
    virtual HRESULT SetVertexShader(uint32_t handle) = 0;
    virtual HRESULT SetVertexShaderConstant(uint32_t first, const void* data, uint32_t count) = 0;
    virtual HRESULT SetPixelShader(uint32_t handle) = 0;
    virtual HRESULT SetPixelShaderConstant(uint32_t first, const void* data, uint32_t count) = 0;
    virtual HRESULT SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t stride) = 0;
    virtual HRESULT SetIndices(IndexBuffer* buffer, uint32_t baseVertexIndex) = 0;

    virtual HRESULT DrawPrimitive(PrimitiveType type, uint32_t startVertex,
                                  uint32_t primitiveCount) = 0;
    virtual HRESULT DrawIndexedPrimitive(PrimitiveType type, uint32_t minIndex,
                                         uint32_t vertexCount, uint32_t startIndex,
                                         uint32_t primitiveCount) = 0;
    virtual HRESULT DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount,
                                    const void* vertices, uint32_t stride) = 0;
    virtual HRESULT DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minVertexIndex,
                                           uint32_t vertexCount, uint32_t primitiveCount,
                                           const void* indices, Format indexFormat,
                                           const void* vertices, uint32_t stride) = 0;
};

// The adapter side: modes, format checks, and device creation.
class Direct3D : public Resource {
  public:
    virtual uint32_t GetAdapterCount() = 0;
    virtual HRESULT GetAdapterIdentifier(uint32_t adapter, uint32_t flags,
                                         AdapterIdentifier* id) = 0;
    virtual uint32_t GetAdapterModeCount(uint32_t adapter) = 0;
    virtual HRESULT EnumAdapterModes(uint32_t adapter, uint32_t mode, DisplayMode* out) = 0;
    virtual HRESULT GetAdapterDisplayMode(uint32_t adapter, DisplayMode* mode) = 0;
    virtual HRESULT CheckDeviceType(uint32_t adapter, DevType type, Format displayFormat,
                                    Format backBufferFormat, int32_t windowed) = 0;
    virtual HRESULT CheckDeviceFormat(uint32_t adapter, DevType type, Format adapterFormat,
                                      uint32_t usage, ResourceType rtype, Format format) = 0;
    virtual HRESULT CheckDepthStencilMatch(uint32_t adapter, DevType type, Format adapterFormat,
                                           Format targetFormat, Format depthFormat) = 0;
    virtual HRESULT GetDeviceCaps(uint32_t adapter, DevType type, Caps* caps) = 0;
    virtual HRESULT CreateDevice(uint32_t adapter, DevType type, void* window, uint32_t flags,
                                 PresentParameters* params, Device** device) = 0;
};

// Which back end Create makes.
enum class Backend { OpenGL, Recording };

// Makes the adapter object of the back end in force (null when it cannot be had, e.g. no
// OpenGL at all). sdkVersion is checked as the original interface did (220).
Direct3D* Create(uint32_t sdkVersion);
// The back end that Create makes: OpenGL by default; tests choose the recording one.
void SetBackend(Backend backend);
Backend GetBackend();

// Reads the colour buffer of an OpenGL device as rows of 0xAARRGGBB from the top (false for
// another back end or on failure). out holds width * height values.
bool ReadPixels(Device* device, uint32_t* out, uint32_t width, uint32_t height);

// Waits until an OpenGL device has carried out every call made on it (false for another back
// end).
bool Finish(Device* device);
// Starts an OpenGL device on every call made on it so far and returns without waiting for it
// (false for another back end). A software rasteriser draws what it was handed while the caller
// goes on queuing the rest of the frame.
bool Flush(Device* device);

// How often an OpenGL device bound a generated program and uploaded its transforms, and how
// many programs it built (false for another back end).
struct DrawCounters {
    uint64_t programBinds = 0;
    uint64_t transformUploads = 0;
    uint64_t programs = 0;
};
bool GetDrawCounters(Device* device, DrawCounters* out);

// Whether a buffer of an OpenGL device keeps a copy of its bytes beside the driver's: only one
// locked again after its first fill does (false for another back end).
bool BufferKeepsBytes(VertexBuffer* buffer);
bool BufferKeepsBytes(IndexBuffer* buffer);

// The yardstick of the draw benchmark: a plain OpenGL loop over a buffer of XYZ | DIFFUSE
// vertices that makes the same state changes as the fixed-function states it stands beside, in
// the most direct OpenGL (a uniform for the texture factor and the world matrix, one of four
// ready programs for the colour operation (TOP_ADD or TOP_MODULATE of the texture factor and the
// diffuse colour) with or without linear table fog, the blend switched on and off), and draws
// `draws` lists of trianglesPerDraw triangles, draw d from vertex d * trianglesPerDraw * 3. The
// view, projection, viewport and fog parameters are the device's. `state` holds the loop's
// states: read at the start, changed by `changes` (each made before its draw), left as they end.
// False for another back end or when the draws do not fit in vertexCount.
struct PlainDrawState {
    uint32_t textureFactor = 0xFFFFFFFFu;
    uint32_t colourOp = TOP_MODULATE;
    float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    bool blend = false;
    bool fog = false;
};
struct PlainStateChange {
    enum Kind : uint8_t { kTextureFactor, kColourOp, kWorld, kBlend, kFog };
    uint32_t beforeDraw = 0;
    Kind kind = kTextureFactor;
    uint32_t value = 0; // the factor, the operation, or blend / fog on (non-zero) or off
    float world[16] = {};
};
bool PlainGlDraws(Device* device, VertexBuffer* buffer, uint32_t stride, uint32_t trianglesPerDraw,
                  uint32_t draws, uint32_t vertexCount, PlainDrawState* state,
                  const PlainStateChange* changes, uint32_t changeCount);

} // namespace port::gpu
