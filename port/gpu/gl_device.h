// The OpenGL back end's objects, shared by its files: gl_device.cpp (the device's lifetime, its
// framebuffer and render targets, the adapter), gl_resources.cpp (textures, buffers and surfaces
// made by the device), gl_texels.cpp (texel layouts and decoding), gl_states.cpp (the states the
// device is set to), gl_programs.cpp (the programs generated for them and their uniforms) and
// gl_draw.cpp (vertex layouts, draws and reading the frame back). Only port/gpu includes it.
#pragma once
#include "port/gpu/device_common.h"
#include "port/gpu/gl_context.h"
#include "port/gpu/gl_shaders.h"
#include "port/gpu/gpu_device.h"

#include "port/gpu/gl_api.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace port::gpu::gl_device_detail {

// The adapter every device of this back end reports.
const AdapterModel& neutral();

// Objects of the default pool alive: a device resets only when there are none.
extern int gLiveDefault;

// Draws (gl_draw.cpp): the OpenGL primitive of a type, and the vertices used by a number of
// primitives (0 for a type with no row).
GLenum glPrimitive(PrimitiveType type);
uint32_t verticesFor(PrimitiveType type, uint32_t primitives);

// States (gl_states.cpp): comparison functions, blend factors and operations, stencil operations
// and texture addressing in OpenGL's terms, and an A8R8G8B8 colour as four floats.
GLenum glCompare(uint32_t func);
GLenum glBlendFactor(uint32_t blend, bool source);
GLenum toGlBlendOp(uint32_t op);
GLenum toGlStencilOp(uint32_t op);
GLenum glAddress(uint32_t mode);
void argbToFloats(uint32_t argb, float* out);

// Texels (gl_texels.cpp).
bool isDxt(uint32_t format);
// Bytes of one texel of an uncompressed format.
uint32_t texelBytes(uint32_t format);
// Row pitch and row count of a level as stored: texel rows, or rows of 4x4 blocks.
void levelLayout(uint32_t format, uint32_t w, uint32_t h, uint32_t* pitch, uint32_t* rows);
// A channel of `bits` bits widened to 0..255.
uint32_t expand(uint32_t v, int bits);
// One texel of an uncompressed format as R, G, B, A bytes.
void texelToRgba(uint32_t format, const uint8_t* p, uint8_t* out);
void unpack565(uint16_t c, uint32_t* rgb);
// Decompresses one level of DXT blocks into RGBA bytes.
void decodeDxt(uint32_t format, const uint8_t* blocks, uint32_t w, uint32_t h, uint8_t* out);

// The palettes of the palettised textures, each with a version that changes with its entries.
struct Palettes {
    std::unordered_map<uint32_t, std::vector<PaletteEntry>> entries;
    std::unordered_map<uint32_t, uint32_t> versions;
    uint32_t current = 0;
};

class GlTexture;

// A level of a texture seen as a surface; its references are the texture's.
class GlLevelSurface final : public Surface {
  public:
    GlLevelSurface(GlTexture* texture, uint32_t level) : texture_(texture), level_(level) {}
    uint32_t AddRef() override;
    uint32_t Release() override;
    HRESULT GetDesc(SurfaceDesc* desc) override;
    HRESULT LockRect(LockedRect* locked, const Rect* rect, uint32_t flags) override;
    HRESULT UnlockRect() override;
    GlTexture* texture() const { return texture_; }
    uint32_t level() const { return level_; }

  private:
    GlTexture* texture_;
    uint32_t level_;
};

// How the driver takes a format's texels as they are stored: its internal format, the layout of
// the data, and where sampling finds red, green, blue and alpha (formats without alpha read as
// opaque). False for the palettised and compressed formats.
struct DirectFormat {
    GLint internal;
    GLenum format, type;
    GLint swizzle[4];
};

bool directFormat(uint32_t format, DirectFormat* out);

class GlTexture final : public Texture {
  public:
    // A render-target texture keeps its levels in OpenGL only: it is drawn into, never locked.
    GlTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t format, Pool pool,
              bool renderTarget);
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override;
    uint32_t GetLevelCount() override { return uint32_t(levels_.size()); }
    HRESULT GetLevelDesc(uint32_t level, SurfaceDesc* desc) override;
    HRESULT GetSurfaceLevel(uint32_t level, Surface** surface) override;
    // A rectangle locks that part of the level only (the pointer is its top left texel; blocks
    // of a compressed format, and the palettised format, lock the whole level): the next upload
    // sends the rectangles locked since the last one, not the whole level. A read-only lock
    // changes nothing to upload.
    HRESULT LockRect(uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags) override;
    HRESULT UnlockRect(uint32_t level) override;

    // Whether the next bind uploads (after a lock, or a palette change of a palettised texture).
    bool stale(const Palettes& palettes) const;
    // Binds the texture to the active unit, uploading what changed: the levels locked since the
    // last upload, and a palettised texture whole again when its palette changed. The formats the
    // driver reads as they are go to it unconverted. A texture that is not locked during play
    // keeps no texels of its own once the driver has them.
    void bind(const Palettes& palettes, bool s3tc);

    struct Level {
        uint32_t width = 0, height = 0, pitch = 0, rows = 0;
        std::vector<uint8_t> data; // empty while only the driver holds the texels
        bool dirty = true;         // locked since the last upload
        Rect changed{};            // the part of the level locked since the last upload
        Rect locked{};             // the part the lock in progress holds
        bool lockReadOnly = false;
    };
    uint32_t format() const { return format_; }
    Pool pool() const { return pool_; }
    GLuint name() const { return name_; }
    bool renderTarget() const { return renderTarget_; }
    const Level& level(uint32_t i) const { return levels_[i]; }

  private:
    // From the first lock after the driver took the texels: reads them back into the levels
    // and keeps them there.
    void keepTexels();

    uint32_t format_;
    Pool pool_;
    bool renderTarget_;
    std::vector<Level> levels_;
    std::vector<std::unique_ptr<GlLevelSurface>> surfaces_;
    GLuint name_ = 0;
    uint32_t refs_ = 1;
    bool dirty_ = true;
    bool allocated_ = false; // the driver holds storage for every level
    bool kept_ = false;      // locked during play: its texels stay here beside the driver's
    uint32_t palette_ = 0xFFFFFFFFu, paletteVersion_ = 0;
};

// One element of a declaration: where an input register comes from.
struct DeclElement {
    uint32_t stream, reg, type, offset;
};

// The elements of a vertex shader declaration (false for a token it does not know).
bool parseDeclaration(const uint32_t* tokens, std::vector<DeclElement>* out);

class GlDevice;

// A buffer whose bytes are written through a lock and copied to its OpenGL buffer when
// unlocked. Once the driver has its bytes, a buffer keeps no copy of its own: a lock reads them
// back for the time it is held. Buffers locked during play are small and few a frame, where
// copies kept for good added up, buffer after buffer, through a whole match.
template <class Base> class GlBuffer final : public Base {
  public:
    GlBuffer(uint32_t length, Pool pool, GLenum target)
        : pool_(pool), target_(target), length_(length), data_(length, 0) {
        glGenBuffers(1, &name_);
        upload();
        if (pool_ == POOL_DEFAULT) ++gLiveDefault;
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        const uint32_t left = --refs_;
        if (left == 0) {
            if (pool_ == POOL_DEFAULT) --gLiveDefault;
            glDeleteBuffers(1, &name_);
            delete this;
        }
        return left;
    }
    HRESULT Lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t) override {
        if (!data || offset > length_) return D3DERR_INVALIDCALL;
        if (size == 0) size = length_ - offset;
        if (size > length_ - offset) return D3DERR_INVALIDCALL;
        if (data_.empty()) readBack();
        *data = data_.data() + offset;
        return D3D_OK;
    }
    HRESULT Unlock() override {
        upload();
        std::vector<uint8_t>().swap(data_);
        return D3D_OK;
    }
    GLuint name() const { return name_; }
    // The index format of an index buffer.
    void setFormat(uint32_t format) { format_ = format; }
    uint32_t format() const { return format_; }
    // Whether the buffer holds a copy of its bytes beside the driver's.
    bool keepsBytes() const { return !data_.empty(); }

  private:
    void upload() {
        // Element buffers bind through the vertex array object; the copy goes through the
        // array target so that no array's index binding changes.
        glBindBuffer(GL_ARRAY_BUFFER, name_);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data_.size()), data_.data(), GL_DYNAMIC_DRAW);
        (void)target_;
    }
    // Reads the bytes back from the driver for a lock.
    void readBack() {
        data_.assign(length_, 0);
        glBindBuffer(GL_ARRAY_BUFFER, name_);
        glGetBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(length_), data_.data());
    }
    Pool pool_;
    GLenum target_;
    uint32_t format_ = 0;
    uint32_t length_;
    std::vector<uint8_t> data_; // empty while only the driver holds the bytes
    GLuint name_ = 0;
    uint32_t refs_ = 1;
};

using GlVertexBuffer = GlBuffer<VertexBuffer>;

using GlIndexBuffer = GlBuffer<IndexBuffer>;

// The back buffer or depth surface: a view of the device's framebuffer. Locking the colour
// buffer reads it back as rows of X8R8G8B8 from the top.
class GlSurface final : public Surface {
  public:
    GlSurface(GlDevice* device, bool depth) : device_(device), depth_(depth) {}
    uint32_t AddRef() override {
        ++gLiveDefault;
        return ++refs_;
    }
    uint32_t Release() override {
        if (refs_ == 0) return 0;
        --gLiveDefault;
        return --refs_;
    }
    HRESULT GetDesc(SurfaceDesc* desc) override;
    HRESULT LockRect(LockedRect* locked, const Rect* rect, uint32_t flags) override;
    HRESULT UnlockRect() override {
        if (!locked_) return D3DERR_INVALIDCALL;
        locked_ = false;
        // A whole frame read back for one grab: not kept until the next.
        std::vector<uint32_t>().swap(pixels_);
        return D3D_OK;
    }

  private:
    GlDevice* device_;
    bool depth_;
    uint32_t refs_ = 0;
    bool locked_ = false;
    std::vector<uint32_t> pixels_;
};

// A colour or depth surface made on its own (CreateRenderTarget, CreateDepthStencilSurface):
// an OpenGL renderbuffer that can be attached as a render target.
class GlTargetSurface final : public Surface {
  public:
    GlTargetSurface(uint32_t width, uint32_t height, uint32_t format, bool depth)
        : width_(width), height_(height), format_(format), depth_(depth) {
        glGenRenderbuffers(1, &name_);
        glBindRenderbuffer(GL_RENDERBUFFER, name_);
        // Depth surfaces always carry a stencil part; colour formats without alpha read as
        // opaque in blending.
        const GLenum internal = depth                    ? GL_DEPTH24_STENCIL8
                                : format == FMT_A8R8G8B8 ? GL_RGBA8
                                                         : GL_RGB8;
        glRenderbufferStorage(GL_RENDERBUFFER, internal, GLsizei(width), GLsizei(height));
        ++gLiveDefault;
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        const uint32_t left = --refs_;
        if (left == 0) {
            --gLiveDefault;
            glDeleteRenderbuffers(1, &name_);
            delete this;
        }
        return left;
    }
    HRESULT GetDesc(SurfaceDesc* desc) override {
        if (!desc) return D3DERR_INVALIDCALL;
        *desc = SurfaceDesc{format_,
                            RTYPE_SURFACE,
                            depth_ ? USAGE_DEPTHSTENCIL : USAGE_RENDERTARGET,
                            POOL_DEFAULT,
                            width_ * height_ * 4,
                            0,
                            width_,
                            height_};
        return D3D_OK;
    }
    // The surface lives in OpenGL only; it is not lockable.
    HRESULT LockRect(LockedRect*, const Rect*, uint32_t) override { return D3DERR_INVALIDCALL; }
    HRESULT UnlockRect() override { return D3DERR_INVALIDCALL; }
    GLuint name() const { return name_; }
    bool depth() const { return depth_; }
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }

  private:
    uint32_t width_, height_, format_;
    bool depth_;
    GLuint name_ = 0;
    uint32_t refs_ = 1;
};

// What a surface amounts to as a framebuffer attachment.
struct Attachment {
    GLuint renderbuffer = 0, texture = 0;
    GLint level = 0;
    uint32_t width = 0, height = 0;
};

class GlDevice final : public Device {
  public:
    GlDevice(Direct3D* d3d, GlContext* context, const CreationParameters& creation);
    ~GlDevice() override;

    bool Init(const PresentParameters& params);

    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override;

    HRESULT TestCooperativeLevel() override { return D3D_OK; }
    HRESULT Reset(PresentParameters* params) override;
    HRESULT Present() override;
    HRESULT GetDirect3D(Direct3D** d3d) override { return HandOut(d3d_, d3d); }
    HRESULT GetCreationParameters(CreationParameters* params) override;
    HRESULT GetDeviceCaps(Caps* caps) override { return CopyOut(neutral().caps, caps); }
    HRESULT GetDisplayMode(DisplayMode* mode) override;
    HRESULT GetBackBuffer(uint32_t index, Surface** surface) override;
    HRESULT GetDepthStencilSurface(Surface** surface) override;
    HRESULT CreateRenderTarget(uint32_t width, uint32_t height, Format format, uint32_t, int32_t,
                               Surface** surface) override;
    HRESULT CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, uint32_t,
                                      Surface** surface) override;
    // A null colour keeps the current one; a null depth surface draws with no depth buffer.
    HRESULT SetRenderTarget(Surface* colour, Surface* depth) override;
    HRESULT CreateVertexBuffer(uint32_t length, uint32_t, uint32_t, Pool pool,
                               VertexBuffer** buffer) override;
    HRESULT CreateIndexBuffer(uint32_t length, uint32_t, Format format, Pool pool,
                              IndexBuffer** buffer) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t colour, float z,
                  uint32_t stencil) override;
    // A viewport must lie inside the render target.
    HRESULT SetViewport(const Viewport* v) override;
    HRESULT SetTransform(uint32_t state, const float* m) override;
    HRESULT SetRenderState(RenderState state, uint32_t value) override;
    HRESULT SetTextureStageState(uint32_t stage, TextureStageState state, uint32_t value) override;
    HRESULT SetTexture(uint32_t stage, Texture* texture) override;
    HRESULT CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                          Format format, Pool pool, Texture** texture) override;
    HRESULT CreateVertexShader(const uint32_t* declaration, const uint32_t* function,
                               uint32_t* handle, uint32_t) override;
    HRESULT DeleteVertexShader(uint32_t handle) override;
    HRESULT CreatePixelShader(const uint32_t*, uint32_t* handle) override;
    HRESULT DeletePixelShader(uint32_t) override { return D3DERR_INVALIDCALL; }
    HRESULT SetPaletteEntries(uint32_t palette, const PaletteEntry* entries) override;
    HRESULT SetCurrentTexturePalette(uint32_t palette) override;
    HRESULT SetLight(uint32_t index, const Light* light) override;
    // A light enabled before it was set is the default light: white, pointing along +z.
    HRESULT LightEnable(uint32_t index, int32_t enable) override;
    HRESULT ValidateDevice(uint32_t* passes) override;
    HRESULT SetMaterial(const Material* material) override;
    HRESULT SetVertexShader(uint32_t handle) override;
    HRESULT SetVertexShaderConstant(uint32_t, const void*, uint32_t) override;
    HRESULT SetPixelShader(uint32_t handle) override;
    HRESULT SetPixelShaderConstant(uint32_t, const void*, uint32_t) override;
    HRESULT SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t stride) override;
    HRESULT SetIndices(IndexBuffer* buffer, uint32_t base) override;
    HRESULT DrawPrimitive(PrimitiveType type, uint32_t start, uint32_t count) override;
    HRESULT DrawIndexedPrimitive(PrimitiveType type, uint32_t, uint32_t, uint32_t startIndex,
                                 uint32_t count) override;
    HRESULT DrawPrimitiveUP(PrimitiveType type, uint32_t count, const void* vertices,
                            uint32_t stride) override;
    HRESULT DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minVertex, uint32_t vertexCount,
                                   uint32_t count, const void* indexData, Format indexFormat,
                                   const void* vertices, uint32_t stride) override;

    bool ReadColour(uint32_t* out, uint32_t width, uint32_t height);
    void Finish();
    // The yardstick of the draw benchmark (PlainGlDraws): the same draws and state changes in
    // plain OpenGL.
    bool PlainDraws(GlVertexBuffer* buffer, uint32_t stride, uint32_t trianglesPerDraw,
                    uint32_t draws, uint32_t vertexCount, PlainDrawState* state,
                    const PlainStateChange* changes, uint32_t changeCount);
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    uint32_t format() const { return format_; }
    uint32_t depthFormat() const { return depthFormat_; }
    // How often a program was bound and the transforms uploaded (a draw with unchanged states
    // does neither).
    uint64_t programBinds() const { return programBinds_; }
    uint64_t transformUploads() const { return transformUploads_; }
    size_t programCount() const { return programs_.size(); }

  private:
    static constexpr uint32_t kMaxLights = 8;
    // Groups of uniforms, each uploaded to a program only when it changed since that program
    // last had it.
    enum Group { kTransforms, kLighting, kMisc, kTextureMatrices, kGroups };
    struct Program {
        GLuint program = 0;
        GLint worldView = -1, projection = -1, normalMatrix = -1, texMatrix = -1;
        GLint viewport = -1, textureFactor = -1, alphaRef = -1, fog = -1, fogColour = -1;
        GLint material = -1, power = -1, ambient = -1;
        GLint lightDiffuse = -1, lightSpecular = -1, lightAmbient = -1, lightPosition = -1;
        GLint lightDirection = -1, lightAttenuation = -1, lightSpot = -1;
        GLint palette = -1;
        uint64_t serial[kGroups] = {};
    };
    struct LightSlot {
        Light light{};
        bool enabled = false;
    };

    void changed(Group group) { serial_[group] = ++nextSerial_; }

    static bool colourTargetFormat(uint32_t format);

    // The framebuffer attachment a surface stands for (false when it cannot be one).
    bool describe(Surface* s, bool depth, Attachment* out) const;
    bool bindTarget(Surface* colour, Surface* depth, const Attachment& c, const Attachment& d);
    // The device's own references on the surfaces it draws into (not on its back buffer and
    // depth buffer, which it owns).
    void hold(Surface* s);
    void letGo(Surface* s);
    void releaseTargets();

    const std::vector<DeclElement>* declaration() const;
    // The vertex format a declaration amounts to, for the generated program.
    uint32_t declaredFvf() const;
    bool acceptsTexture(uint32_t format) const;
    void bindTextures();
    void defaultAttributes();
    // Attributes from the declared streams.
    bool bindDeclared();
    // Attributes of the vertex format over one buffer.
    void bindFormat(GLuint buffer, uint32_t stride);

    void defaultStates();
    static void identity(float* m);

    bool makeFramebuffer(const PresentParameters& p);

    void destroyFramebuffer();

    // A rectangle of the interface as an OpenGL scissor. The framebuffer holds the interface's
    // rows from the top down (OpenGL's row 0 is the interface's top row), so that OpenGL's rule
    // for pixel centres on an edge is the interface's top-left rule.
    void scissor(int32_t left, int32_t top, int32_t right, int32_t bottom);

    // Pre-transformed vertices carry their depth values themselves: they draw with the full
    // depth range and are clamped to it instead of clipped.
    void applyViewport();
    void setRhwMode(bool rhw);

    void applyStates();

    static bool validArgument(uint32_t arg);
    static bool readsTexture(uint32_t op, uint32_t a0, uint32_t a1, uint32_t a2);

    // The key of the current states, the answer validation gives them and, when they are
    // valid, the program that draws them. Done again only after a state changed.
    void refreshKey();

    static GLuint compile(GLenum type, const std::string& source);

    // The program of a key, built the first time the key is seen.
    Program* program(const FixedFunctionKey& key);

    static void multiply(const float* a, const float* b, float* out);
    // Normals go through the inverse transpose of the world-view matrix's 3x3 part.
    static void normalMatrix(const float* m, float* out);

    void uploadTransforms(Program* p);
    void uploadLighting(Program* p);
    void uploadMisc(Program* p);

    // Makes the states current for a draw: validation, the program, what changed of its
    // uniforms, the textures and the vertex layout over the given buffer.
    HRESULT prepare(GLuint buffer, uint32_t stride);

    Direct3D* d3d_;
    GlContext* context_;
    CreationParameters creation_;
    uint32_t refs_ = 1;
    GlSurface back_, depth_;
    GLuint vao_ = 0, stream_ = 0, streamIndices_ = 0;
    GLuint fbo_ = 0, colour_ = 0, depthStencil_ = 0, targetFbo_ = 0, boundFbo_ = 0;
    GLuint samplers_[8] = {};
    bool windowed_ = true, hasAutoDepth_ = false, hasDepth_ = false, inScene_ = false;
    bool statesDirty_ = true, keyDirty_ = true, attributesDirty_ = true, rhwMode_ = false;
    uint32_t width_ = 0, height_ = 0, format_ = 0, depthFormat_ = 0, backBufferCount_ = 1;
    Surface* colourTarget_ = nullptr;
    Surface* depthTarget_ = nullptr;
    uint32_t targetWidth_ = 0, targetHeight_ = 0;
    Viewport viewport_{};
    uint32_t renderStates_[RS_MAX] = {};
    uint32_t stageStates_[8][TSS_MAX] = {};
    float world_[16] = {}, view_[16] = {}, projection_[16] = {};
    float textureMatrices_[8][16] = {};
    float worldView_[16] = {}, normal_[9] = {};
    // The world matrices of indexed blending (entry 0 unused: it is world_), how many are set,
    // and each times the view as uploaded.
    float palette_[kPaletteMatrices][16] = {};
    float paletteView_[kPaletteMatrices][16] = {};
    uint32_t paletteUsed_ = 1;
    uint64_t derivedSerial_ = 0;
    Material material_{};
    std::map<uint32_t, LightSlot> lights_;
    uint32_t fvf_ = 0;
    GlVertexBuffer* streamBuffer_ = nullptr;
    uint32_t streamStride_ = 0;
    GlIndexBuffer* indices_ = nullptr;
    uint32_t baseVertex_ = 0;
    GlVertexBuffer* streams_[16] = {};
    uint32_t strides_[16] = {};
    GLuint attributeBuffer_ = 0;
    uint32_t attributeStride_ = 0;
    GlTexture* textures_[8] = {};
    GLuint boundTextures_[8] = {};
    uint8_t samplerDirty_ = 0xFF;
    Palettes palettes_;
    std::unordered_map<uint32_t, std::vector<DeclElement>> declarations_;
    uint32_t nextShader_ = 1;
    bool s3tc_ = false;
    FixedFunctionKey key_;
    HRESULT keyResult_ = D3D_OK;
    Program* program_ = nullptr;
    Program* bound_ = nullptr;
    uint64_t serial_[kGroups] = {};
    uint64_t nextSerial_ = 0;
    uint64_t programBinds_ = 0, transformUploads_ = 0;
    std::unordered_map<FixedFunctionKey, Program, FixedFunctionKeyHash> programs_;
    // The plain loop's programs: [fog][colour operation is add].
    struct PlainProgram {
        GLuint program = 0;
        GLint matrix = -1, factor = -1, halfPixel = -1, fog = -1, fogColour = -1;
    };
    PlainProgram plainPrograms_[2][2];
    GLuint plainVao_ = 0;
    // Offscreen frames still being drawn, oldest at inFlightNext_. One frame drawn while the
    // next is built keeps the renderer's threads and the game's busy together; each further
    // frame waiting holds a whole frame of the renderer's binned triangles (about 30 MB for the
    // match at 1280x720) for no more frames a second.
    static constexpr uint32_t kFramesInFlight = 1;
    GLsync inFlight_[kFramesInFlight] = {};
    uint32_t inFlightNext_ = 0;

    // Offscreen nothing swaps, so nothing holds the game back from the renderer: a threaded
    // software renderer queues frame after frame (each with every vertex it was given) while its
    // threads fall behind, and a drawn headless match grows by hundreds of megabytes. As a swap
    // chain does, a frame waits for the one kFramesInFlight before it to be drawn.
    void throttleOffscreen();
};

} // namespace port::gpu::gl_device_detail
