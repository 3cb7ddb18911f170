/*
 * Stands in for a graphics device entirely in memory: device calls are noted in a log and answered
 * with plausible results, while surfaces, textures and buffers are plain byte arrays. An adapter
 * creates the device, the device creates the resources, and all of them read and write one shared
 * script that holds the log, the failures still to be played out and the counts of live objects.
 * The free functions at the end are the test's side of that script: they arm failures, lose the
 * device and read back what was sent. Because the script outlives every device, a test calls
 * ResetScript to begin from a known state and arms its failures after that.
 */
#include "port/gpu/recording_device.h"

#include "port/gpu/adapter_base.h"
#include "port/gpu/device_common.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

namespace port::gpu::recording {

namespace recording_detail {

// State shared by the adapter, the devices and the test functions. The int fail fields are
// countdowns: each refused call takes one off, and at 0 calls succeed again.
struct Script {
    Log log;
    std::unique_ptr<AdapterModel> adapter;
    // The device created last, or null once that one is destroyed. It is not a counted reference.
    Device* current = nullptr;
    int failCreate = 0;
    int failReset = 0;
    bool failLocks = false;
    // What holds up a reset: one for each default pool buffer alive and one for each outstanding
    // reference to a surface that is not managed. Reset refuses while this is not 0.
    int liveDefault = 0;
    int failValidate = 0;
    // Indexed by pool number, so every access has to check that the pool is below 4 first.
    int failTextures[4] = {};
    int liveTextures = 0;
    int liveShaders = 0;
    std::map<uint32_t, std::vector<PaletteEntry>> palettes;
    std::vector<LockCall> locks;
    std::vector<uint8_t> upVertices;
};

// The script is built on first use, which spares it any dependence on the order of static
// initialisation. The adapter model is filled in here, so callers may dereference it without a
// check.
Script& script() {
    static Script s;
    if (!s.adapter) s.adapter = std::make_unique<AdapterModel>(AdapterModel::Neutral());
    return s;
}

// One sequence serves surfaces, buffers and textures, so an id names one object across all kinds.
// It starts at 1 because 0 stands for a null object in the log.
uint32_t gNextId = 1;

uint32_t floatBits(float f) {
    uint32_t u = 0;
    std::memcpy(&u, &f, 4);
    return u;
}

// Which arguments of an operation are floats (bit i = argument i).
uint8_t floatArgs(Op op) {
    switch (op) {
    case Op::Clear:
        // The index follows the order in which RecDevice::Clear records its arguments: count,
        // flags, colour, then z at 3. Changing that order, or the one in SetViewport, means
        // changing the bits here too.
        return 1u << 3;
    case Op::SetViewport:
        return (1u << 4) | (1u << 5);
    default:
        return 0;
    }
}

// Appends one call to the log, or does nothing while logging is off. A Call holds six arguments:
// further ones are dropped, and argc is capped to match so that CallText never reads past the
// array.
void record(Op op, std::initializer_list<uint32_t> args) {
    Log& log = script().log;
    if (!log.enabled) return;
    Call call{op, uint8_t(args.size() > 6 ? 6 : args.size()), {}};
    uint8_t i = 0;
    for (uint32_t a : args) {
        if (i == 6) break;
        call.args[i++] = a;
    }
    log.calls.push_back(call);
}

uint32_t bytesPerPixel(uint32_t format) {
    switch (format) {
    case FMT_R8G8B8:
        return 3;
    case FMT_A8R8G8B8:
    case FMT_X8R8G8B8:
    case FMT_D32:
    case FMT_D24S8:
    case FMT_D24X8:
    case FMT_D24X4S4:
        return 4;
    case FMT_R3G3B2:
    case FMT_A8:
    case FMT_P8:
    case FMT_L8:
        return 1;
    // Any format not listed counts as two bytes. The block compressed formats would land here too,
    // so the surface constructor and LockRect test for them before asking.
    default:
        return 2;
    }
}

// A block of pixels with a reference count that only keeps books: Release never deletes, because
// the device or texture that made the surface owns it through a unique_ptr. The pointer is
// therefore good only as long as that owner keeps the surface, whatever the count says.
class RecSurface final : public Surface {
  public:
    RecSurface(uint32_t width, uint32_t height, uint32_t format)
        : id_(gNextId++), width_(width), height_(height), format_(format) {
        // Rows are padded past the pixels, as a driver's surfaces may be; compressed surfaces
        // are rows of 4x4 blocks.
        const bool dxt1 = format == FMT_DXT1;
        const bool dxt = dxt1 || format == FMT_DXT2 || format == FMT_DXT3 || format == FMT_DXT4 ||
                         format == FMT_DXT5;
        if (dxt) {
            // Sizes are rounded up to whole blocks, of 8 bytes for DXT1 and 16 for the others. A
            // 10x5 DXT1 surface has (10 + 3) / 4 = 3 blocks across, a pitch of 24, and 2 block
            // rows, 48 bytes in all.
            pitch_ = ((width + 3) / 4) * (dxt1 ? 8 : 16);
            pixels_.assign(size_t(pitch_) * ((height + 3) / 4), 0);
        } else {
            // The 16 extra bytes expose code that takes the pitch to be width times pixel size: 10
            // pixels of 4 bytes give a pitch of 56, not 40.
            pitch_ = width * bytesPerPixel(format) + 16;
            pixels_.assign(size_t(pitch_) * height, 0);
        }
    }
    uint32_t AddRef() override {
        // Every reference counts, not just the first, so a caller that takes a back buffer twice
        // must release it twice before Reset succeeds.
        if (!managed_) script().liveDefault += 1;
        return ++refs_;
    }
    uint32_t Release() override {
        // An extra Release at 0 is ignored, which keeps both the count and liveDefault from going
        // below their true value.
        if (refs_ == 0) return 0;
        if (!managed_) script().liveDefault -= 1;
        return --refs_;
    }
    // Texture levels live in the managed pool: they do not hold up a reset.
    void setManaged() { managed_ = true; }
    HRESULT GetDesc(SurfaceDesc* desc) override {
        if (!desc) return D3DERR_INVALIDCALL;
        *desc = SurfaceDesc{format_, RTYPE_SURFACE, 0,      POOL_DEFAULT, uint32_t(pixels_.size()),
                            0,       width_,        height_};
        return D3D_OK;
    }
    // A rectangle locks that part (the pointer is its top left texel), as on the OpenGL device;
    // compressed and palettised levels are locked whole.
    HRESULT LockRect(LockedRect* locked, const Rect* rect, uint32_t) override {
        // Only one lock may be open at a time; a second one fails until UnlockRect. The FailLocks
        // switch takes effect here, for texture levels as well, since they lock through this
        // method.
        if (!locked || script().failLocks || locked_) return D3DERR_INVALIDCALL;
        size_t offset = 0;
        if (rect && format_ != FMT_P8 && format_ != FMT_DXT1 && format_ != FMT_DXT2 &&
            format_ != FMT_DXT3 && format_ != FMT_DXT4 && format_ != FMT_DXT5) {
            // The rectangle must be non-empty and inside the surface. The signs are checked first
            // because right and bottom are then compared as unsigned numbers.
            if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right ||
                rect->top >= rect->bottom || uint32_t(rect->right) > width_ ||
                uint32_t(rect->bottom) > height_)
                return D3DERR_INVALIDCALL;
            // With a pitch of 56 and 4 bytes per pixel, a rectangle at left 2, top 3 starts at 3 *
            // 56 + 2 * 4 = 176. The pitch handed out stays that of the whole surface.
            offset = size_t(rect->top) * pitch_ + size_t(rect->left) * bytesPerPixel(format_);
        }
        locked_ = true;
        locked->Pitch = int32_t(pitch_);
        locked->pBits = pixels_.data() + offset;
        return D3D_OK;
    }
    HRESULT UnlockRect() override {
        if (!locked_) return D3DERR_INVALIDCALL;
        locked_ = false;
        return D3D_OK;
    }
    // Paints all pixels with one colour, leaving the padding at the end of each row alone.
    void fill(uint32_t argb) {
        const uint32_t bpp = bytesPerPixel(format_);
        uint32_t value = argb;
        // Two byte pixels get the colour packed as 5-6-5 by keeping the top bits of each channel:
        // 0xFFFF8040 gives 0xF800 for red, 0x0400 for green and 0x0008 for blue, together 0xFC08.
        if (bpp == 2)
            value = ((argb >> 8) & 0xF800) | ((argb >> 5) & 0x07E0) | ((argb >> 3) & 0x001F);
        for (uint32_t y = 0; y < height_; ++y)
            for (uint32_t x = 0; x < width_; ++x)
                std::memcpy(&pixels_[size_t(y) * pitch_ + size_t(x) * bpp], &value, bpp);
    }
    uint32_t id() const { return id_; }
    uint32_t refs() const { return refs_; }

  private:
    uint32_t id_, width_, height_, format_, pitch_ = 0;
    // Starts at 0, unlike buffers and textures: the owner's unique_ptr is not a reference, so a
    // surface nobody has asked for does not block a reset.
    uint32_t refs_ = 0;
    bool locked_ = false;
    bool managed_ = false;
    std::vector<uint8_t> pixels_;
};

// Vertex and index buffers share this one implementation. Unlike a surface, a buffer owns itself:
// it begins with the creator's reference and deletes itself when the last one goes.
template <class Base> class RecBuffer final : public Base {
  public:
    RecBuffer(uint32_t length, Pool pool) : id_(gNextId++), pool_(pool), data_(length, 0) {
        // A default pool buffer counts once for its whole life, however many references it has;
        // the matching decrement is in the final Release.
        if (pool_ == POOL_DEFAULT) script().liveDefault += 1;
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        // The result is kept in a local because the members are gone after delete this.
        const uint32_t left = --refs_;
        if (left == 0) {
            if (pool_ == POOL_DEFAULT) script().liveDefault -= 1;
            delete this;
        }
        return left;
    }
    HRESULT Lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags) override {
        // The offset is checked first so that the subtraction cannot wrap. In a buffer of 20
        // bytes, offset 8 leaves 12, so a size of 16 is refused; a size of 0 passes and is logged
        // as 0.
        if (!data || offset > data_.size() || size > data_.size() - offset)
            return D3DERR_INVALIDCALL;
        // Buffer locks go to a list of their own, with the buffer's id, but obey the same switch
        // as the call log. Refused locks are not noted.
        if (script().log.enabled) script().locks.push_back(LockCall{id_, offset, size, flags});
        *data = data_.data() + offset;
        return D3D_OK;
    }
    HRESULT Unlock() override { return D3D_OK; }
    uint32_t id() const { return id_; }

  private:
    uint32_t id_;
    Pool pool_;
    std::vector<uint8_t> data_;
    uint32_t refs_ = 1;
};
using RecVertexBuffer = RecBuffer<VertexBuffer>;

// A texture whose levels are surfaces in memory.
class RecTexture final : public Texture {
  public:
    // Each level halves the size and stops at 1: an 8x2 texture with 4 levels gets 8x2, 4x1, 2x1
    // and 1x1. The texture takes its id before its levels take theirs, so their ids follow
    // directly.
    RecTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t format) : id_(gNextId++) {
        for (uint32_t i = 0; i < levels; ++i) {
            const uint32_t w = width >> i ? width >> i : 1, h = height >> i ? height >> i : 1;
            levels_.push_back(std::make_unique<RecSurface>(w, h, format));
            // This must come before the first AddRef. Otherwise that reference would be added to
            // liveDefault and, the surface being managed by the time of Release, never taken off
            // again.
            levels_.back()->setManaged();
            levels_.back()->AddRef();
        }
        script().liveTextures += 1;
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        const uint32_t left = --refs_;
        if (left == 0) {
            // Gives back the reference the constructor took on each level. The memory itself goes
            // with levels_, so a level surface must not be used after its texture has gone.
            for (auto& level : levels_)
                level->Release();
            script().liveTextures -= 1;
            delete this;
        }
        return left;
    }
    uint32_t GetLevelCount() override { return uint32_t(levels_.size()); }
    HRESULT GetLevelDesc(uint32_t level, SurfaceDesc* desc) override {
        if (level >= levels_.size()) return D3DERR_INVALIDCALL;
        return levels_[level]->GetDesc(desc);
    }
    HRESULT GetSurfaceLevel(uint32_t level, Surface** surface) override {
        if (level >= levels_.size()) return D3DERR_INVALIDCALL;
        return HandOut<Surface>(levels_[level].get(), surface);
    }
    HRESULT LockRect(uint32_t level, LockedRect* locked, const Rect* rect,
                     uint32_t flags) override {
        if (level >= levels_.size()) return D3DERR_INVALIDCALL;
        return levels_[level]->LockRect(locked, rect, flags);
    }
    HRESULT UnlockRect(uint32_t level) override {
        if (level >= levels_.size()) return D3DERR_INVALIDCALL;
        return levels_[level]->UnlockRect();
    }
    uint32_t id() const { return id_; }

  private:
    uint32_t id_;
    uint32_t refs_ = 1;
    std::vector<std::unique_ptr<RecSurface>> levels_;
};
using RecIndexBuffer = RecBuffer<IndexBuffer>;

// Gives the log id of a surface, 0 for null. The cast relies on surfaces having been made by this
// device or its textures.
uint32_t idOf(Surface* s) {
    return s ? static_cast<RecSurface*>(s)->id() : 0;
}

class RecAdapter;

// Records each call and keeps just enough state to answer believably: whether it is lost, whether
// a scene is open, and its surfaces. Render states, transforms, lights and bindings are logged but
// not stored. Many methods record before they check their arguments, so refused calls are usually
// in the log too.
class RecDevice final : public Device {
  public:
    RecDevice(Direct3D* d3d, uint32_t adapter, DevType type, void* window, uint32_t flags,
              const PresentParameters& params)
        : d3d_(d3d), creation_{adapter, type, window, flags} {
        // The device holds a reference on its adapter for its whole life, given back in the
        // destructor.
        d3d_->AddRef();
        makeSurfaces(params);
    }
    ~RecDevice() override {
        // Only clears the pointer if it is still about this device; a newer one may have taken its
        // place.
        if (script().current == this) script().current = nullptr;
        d3d_->Release();
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        const uint32_t left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    // Starts the lost state. The number says how many cooperative checks still answer DEVICELOST
    // before the device reports that it can be reset.
    void lose(int tests) {
        lost_ = true;
        lostTests_ = tests;
    }

    HRESULT TestCooperativeLevel() override {
        record(Op::TestCooperativeLevel, {});
        return cooperative();
    }
    HRESULT Reset(PresentParameters* params) override {
        record(Op::Reset, {});
        if (!params) return D3DERR_INVALIDCALL;
        // A lost device cannot be reset until the checks have been used up; Reset itself does not
        // use up any, so a caller has to poll TestCooperativeLevel first.
        if (lost_ && lostTests_ > 0) return D3DERR_DEVICELOST;
        // Every object of the default pool must have been given back first.
        if (script().liveDefault != 0) return D3DERR_INVALIDCALL;
        // Armed failures are spent only after the earlier checks have passed, so an attempt
        // refused for a live object does not use one up.
        if (script().failReset > 0) {
            --script().failReset;
            return D3DERR_INVALIDCALL;
        }
        lost_ = false;
        // Replaces the back buffers and depth surface. That is possible because liveDefault is 0
        // here, so no caller still has a counted reference to the old ones.
        makeSurfaces(*params);
        return D3D_OK;
    }
    HRESULT Present() override {
        record(Op::Present, {});
        // Reports the loss without counting as one of the lost tests.
        return lost_ ? D3DERR_DEVICELOST : D3D_OK;
    }
    HRESULT GetDirect3D(Direct3D** d3d) override { return HandOut(d3d_, d3d); }
    HRESULT GetCreationParameters(CreationParameters* params) override {
        return CopyOut(creation_, params);
    }
    // Read from the script at each call, so a change made through Adapter() shows at once on an
    // existing device.
    HRESULT GetDeviceCaps(Caps* caps) override { return CopyOut(script().adapter->caps, caps); }
    HRESULT GetDisplayMode(DisplayMode* mode) override {
        return DeviceDisplayMode(*script().adapter, windowed_, width_, height_, format_, mode);
    }
    HRESULT GetBackBuffer(uint32_t index, Surface** surface) override {
        record(Op::GetBackBuffer, {index});
        if (index >= backBuffers_.size()) return D3DERR_INVALIDCALL;
        return HandOut<Surface>(backBuffers_[index].get(), surface);
    }
    HRESULT GetDepthStencilSurface(Surface** surface) override {
        record(Op::GetDepthStencilSurface, {});
        // A device made without an automatic depth surface answers here, and the caller's pointer
        // is left untouched.
        if (!surface || !depth_) return D3DERR_NOTAVAILABLE;
        depth_->AddRef();
        *surface = depth_.get();
        return D3D_OK;
    }
    HRESULT SetRenderTarget(Surface* colour, Surface* depth) override {
        record(Op::SetRenderTarget, {idOf(colour), idOf(depth)});
        // A null colour surface keeps the current target, so that only the depth surface changes.
        // The depth surface is just logged.
        if (colour) target_ = static_cast<RecSurface*>(colour);
        return D3D_OK;
    }
    HRESULT CreateRenderTarget(uint32_t width, uint32_t height, Format format, uint32_t multiSample,
                               int32_t lockable, Surface** surface) override {
        record(Op::CreateRenderTarget, {width, height, format, multiSample, uint32_t(lockable)});
        return makeSurface(width, height, format, surface);
    }
    HRESULT CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format,
                                      uint32_t multiSample, Surface** surface) override {
        record(Op::CreateDepthStencilSurface, {width, height, format, multiSample});
        return makeSurface(width, height, format, surface);
    }
    HRESULT CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool,
                               VertexBuffer** buffer) override {
        if (!buffer || length == 0) return D3DERR_INVALIDCALL;
        auto* vb = new RecVertexBuffer(length, pool);
        // Recorded after creation so that the new buffer's id is the last argument, which lets a
        // log reader tie later SetStreamSource calls to this buffer. Requests refused above leave
        // no entry.
        record(Op::CreateVertexBuffer, {length, usage, fvf, pool, vb->id()});
        *buffer = vb;
        return D3D_OK;
    }
    HRESULT CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool,
                              IndexBuffer** buffer) override {
        if (!buffer || length == 0) return D3DERR_INVALIDCALL;
        auto* ib = new RecIndexBuffer(length, pool);
        record(Op::CreateIndexBuffer, {length, usage, format, pool, ib->id()});
        *buffer = ib;
        return D3D_OK;
    }
    HRESULT CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                          Format format, Pool pool, Texture** texture) override {
        if (!texture || width == 0 || height == 0) return D3DERR_INVALIDCALL;
        *texture = nullptr;
        // After FailTextures(pool, 2) the next two requests for that pool end here and the third
        // succeeds. The bound protects the array, and the failed attempt is logged like a
        // successful one.
        if (pool < 4 && script().failTextures[pool] > 0) {
            --script().failTextures[pool];
            record(Op::CreateTexture, {width, height, levels, usage, format, pool});
            return D3DERR_OUTOFVIDEOMEMORY;
        }
        // A request for 0 levels gets one level, and the log line of the successful call then
        // shows 1.
        if (levels == 0) levels = 1;
        auto* t = new RecTexture(width, height, levels, format);
        // These six arguments fill the log entry, so the texture's id is not among them; it
        // appears when SetTexture binds it.
        record(Op::CreateTexture, {width, height, levels, usage, format, pool});
        *texture = t;
        return D3D_OK;
    }
    HRESULT CreateVertexShader(const uint32_t* declaration, const uint32_t* function,
                               uint32_t* handle, uint32_t usage) override {
        if (!handle || !declaration) return D3DERR_INVALIDCALL;
        *handle = 0;
        // Shader code is refused, logged with handle 0. Only a declaration without a function, for
        // fixed function drawing, yields a handle.
        if (function) {
            record(Op::CreateVertexShader, {usage, 0});
            return D3DERR_INVALIDCALL;
        }
        *handle = (nextShader_++ << 1) | 1;
        // Handles run 3, 5, 7 and so on. Bit 0 is set so that a handle can be told from a vertex
        // format code, where that bit is clear.
        script().liveShaders += 1;
        record(Op::CreateVertexShader, {usage, *handle});
        return D3D_OK;
    }
    HRESULT DeleteVertexShader(uint32_t handle) override {
        record(Op::DeleteVertexShader, {handle});
        script().liveShaders -= 1;
        return D3D_OK;
    }
    HRESULT CreatePixelShader(const uint32_t* function, uint32_t* handle) override {
        if (!handle) return D3DERR_INVALIDCALL;
        *handle = 0;
        // Only the first token of the function is kept for the log, or 0 when there is none.
        record(Op::CreatePixelShader, {function ? function[0] : 0});
        // No programmable pixel shaders either.
        return D3DERR_INVALIDCALL;
    }
    HRESULT DeletePixelShader(uint32_t handle) override {
        record(Op::DeletePixelShader, {handle});
        return D3D_OK;
    }
    HRESULT SetPaletteEntries(uint32_t palette, const PaletteEntry* entries) override {
        record(Op::SetPaletteEntries, {palette});
        if (!entries) return D3DERR_INVALIDCALL;
        // Copies 256 entries, so the caller must supply a full palette. SentPalette reads this
        // copy.
        script().palettes[palette].assign(entries, entries + 256);
        return D3D_OK;
    }
    HRESULT SetCurrentTexturePalette(uint32_t palette) override {
        record(Op::SetCurrentTexturePalette, {palette});
        return D3D_OK;
    }
    HRESULT SetLight(uint32_t index, const Light* light) override {
        record(Op::SetLight, {index, light ? light->Type : 0});
        return light ? D3D_OK : D3DERR_INVALIDCALL;
    }
    HRESULT ValidateDevice(uint32_t* passes) override {
        record(Op::ValidateDevice, {});
        if (passes) *passes = 1;
        // An armed failure comes before the lost check. Without one, cooperative() runs and uses
        // up a lost test just as TestCooperativeLevel does.
        if (script().failValidate > 0) {
            --script().failValidate;
            return D3DERR_UNSUPPORTEDCOLOROPERATION;
        }
        // Both lost states are reported as DEVICELOST here, even when the device is ready to be
        // reset.
        return cooperative() == D3D_OK ? D3D_OK : D3DERR_DEVICELOST;
    }
    HRESULT BeginScene() override {
        record(Op::BeginScene, {});
        // Scenes do not nest: a second BeginScene before EndScene fails, and so does EndScene
        // without an open scene.
        if (inScene_) return D3DERR_INVALIDCALL;
        inScene_ = true;
        return D3D_OK;
    }
    HRESULT EndScene() override {
        record(Op::EndScene, {});
        if (!inScene_) return D3DERR_INVALIDCALL;
        inScene_ = false;
        return D3D_OK;
    }
    HRESULT Clear(uint32_t count, const Rect*, uint32_t flags, uint32_t colour, float z,
                  uint32_t stencil) override {
        record(Op::Clear, {count, flags, colour, floatBits(z), stencil});
        // Only a clear of the whole colour target changes pixels. Clears limited to rectangles,
        // and the depth and stencil values, are just logged.
        if ((flags & CLEAR_TARGET) && count == 0 && target_) target_->fill(colour);
        return D3D_OK;
    }
    HRESULT SetViewport(const Viewport* v) override {
        if (!v) return D3DERR_INVALIDCALL;
        record(Op::SetViewport,
               {v->X, v->Y, v->Width, v->Height, floatBits(v->MinZ), floatBits(v->MaxZ)});
        return D3D_OK;
    }
    HRESULT SetTransform(uint32_t state, const float*) override {
        record(Op::SetTransform, {state});
        return D3D_OK;
    }
    HRESULT SetRenderState(RenderState state, uint32_t value) override {
        record(Op::SetRenderState, {state, value});
        return state < RS_MAX ? D3D_OK : D3DERR_INVALIDCALL;
    }
    HRESULT SetTextureStageState(uint32_t stage, TextureStageState state, uint32_t value) override {
        record(Op::SetTextureStageState, {stage, state, value});
        return stage < 8 ? D3D_OK : D3DERR_INVALIDCALL;
    }
    HRESULT SetTexture(uint32_t stage, Texture* texture) override {
        // Unbinding is logged with the stage alone, so SetTexture(0) in the text means null and
        // SetTexture(0,12) means the texture with id 12.
        if (texture)
            record(Op::SetTexture, {stage, static_cast<RecTexture*>(texture)->id()});
        else
            record(Op::SetTexture, {stage});
        return stage < 8 ? D3D_OK : D3DERR_INVALIDCALL;
    }
    HRESULT SetMaterial(const Material*) override {
        record(Op::SetMaterial, {});
        return D3D_OK;
    }
    HRESULT LightEnable(uint32_t index, int32_t enable) override {
        record(Op::LightEnable, {index, uint32_t(enable)});
        return D3D_OK;
    }
    HRESULT SetVertexShader(uint32_t handle) override {
        record(Op::SetVertexShader, {handle});
        return D3D_OK;
    }
    HRESULT SetVertexShaderConstant(uint32_t first, const void*, uint32_t count) override {
        record(Op::SetVertexShaderConstant, {first, count});
        return D3D_OK;
    }
    HRESULT SetPixelShader(uint32_t handle) override {
        record(Op::SetPixelShader, {handle});
        return D3D_OK;
    }
    HRESULT SetPixelShaderConstant(uint32_t first, const void*, uint32_t count) override {
        record(Op::SetPixelShaderConstant, {first, count});
        return D3D_OK;
    }
    HRESULT SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t stride) override {
        record(Op::SetStreamSource,
               {stream, buffer ? static_cast<RecVertexBuffer*>(buffer)->id() : 0, stride});
        return stream < 16 ? D3D_OK : D3DERR_INVALIDCALL;
    }
    HRESULT SetIndices(IndexBuffer* buffer, uint32_t base) override {
        record(Op::SetIndices, {buffer ? static_cast<RecIndexBuffer*>(buffer)->id() : 0, base});
        return D3D_OK;
    }
    HRESULT DrawPrimitive(PrimitiveType type, uint32_t start, uint32_t count) override {
        record(Op::DrawPrimitive, {type, start, count});
        return D3D_OK;
    }
    HRESULT DrawIndexedPrimitive(PrimitiveType type, uint32_t minIndex, uint32_t vertexCount,
                                 uint32_t startIndex, uint32_t count) override {
        record(Op::DrawIndexedPrimitive, {type, minIndex, vertexCount, startIndex, count});
        return D3D_OK;
    }
    HRESULT DrawPrimitiveUP(PrimitiveType type, uint32_t count, const void* vertices,
                            uint32_t stride) override {
        record(Op::DrawPrimitiveUP, {type, count, stride});
        if (!vertices) return D3DERR_INVALIDCALL;
        // The vertices the primitives use, kept so that tests can look at what was drawn.
        uint32_t n = 0;
        // Works out how many vertices the primitives read: two triangles need 6 vertices as a list
        // but 4 as a strip or fan. An unknown type leaves 0, which empties the kept copy.
        switch (type) {
        case PT_POINTLIST:
            n = count;
            break;
        case PT_LINELIST:
            n = 2 * count;
            break;
        case PT_LINESTRIP:
            n = count + 1;
            break;
        case PT_TRIANGLELIST:
            n = 3 * count;
            break;
        case PT_TRIANGLESTRIP:
        case PT_TRIANGLEFAN:
            n = count + 2;
            break;
        default:
            break;
        }
        const auto* bytes = static_cast<const uint8_t*>(vertices);
        // Replaces the vertices of the previous call; 4 vertices with a stride of 20 keep 80
        // bytes. This happens even while logging is off.
        script().upVertices.assign(bytes, bytes + size_t(n) * stride);
        return D3D_OK;
    }
    HRESULT DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minVertex, uint32_t vertexCount,
                                   uint32_t count, const void* indices, Format indexFormat,
                                   const void* vertices, uint32_t stride) override {
        record(Op::DrawIndexedPrimitiveUP,
               {type, minVertex, vertexCount, count, indexFormat, stride});
        return indices && vertices ? D3D_OK : D3DERR_INVALIDCALL;
    }

  private:
    // Answers for the lost state and counts it down. After LoseDevice(2) two checks give
    // DEVICELOST and later ones DEVICENOTRESET, until a successful Reset clears lost_.
    HRESULT cooperative() {
        if (!lost_) return D3D_OK;
        if (lostTests_ > 0) {
            --lostTests_;
            return D3DERR_DEVICELOST;
        }
        return D3DERR_DEVICENOTRESET;
    }
    // Builds the surfaces for the constructor and for Reset. Fields left at 0 get defaults,
    // 640x480, X8R8G8B8 and one back buffer, and the caller's parameters are not changed.
    void makeSurfaces(const PresentParameters& p) {
        windowed_ = p.Windowed != 0;
        width_ = p.BackBufferWidth ? p.BackBufferWidth : 640;
        height_ = p.BackBufferHeight ? p.BackBufferHeight : 480;
        format_ = p.BackBufferFormat ? p.BackBufferFormat : uint32_t(FMT_X8R8G8B8);
        backBuffers_.clear();
        // At least one back buffer must exist, since the default target below is element 0.
        const uint32_t count = p.BackBufferCount ? p.BackBufferCount : 1;
        for (uint32_t i = 0; i < count; ++i)
            backBuffers_.push_back(std::make_unique<RecSurface>(width_, height_, format_));
        depth_.reset();
        if (p.EnableAutoDepthStencil)
            depth_ = std::make_unique<RecSurface>(width_, height_, p.AutoDepthStencilFormat);
        // The target has to be set again each time, because the old pointer may refer to a back
        // buffer just destroyed.
        target_ = backBuffers_[0].get();
    }

    Direct3D* d3d_;
    CreationParameters creation_;
    uint32_t refs_ = 1;
    bool lost_ = false;
    // Has meaning only while lost_ is set.
    int lostTests_ = 0;
    bool inScene_ = false;
    uint32_t nextShader_ = 1;
    bool windowed_ = true;
    uint32_t width_ = 0, height_ = 0, format_ = 0;
    std::vector<std::unique_ptr<RecSurface>> backBuffers_;
    // Surfaces made by the caller; they live as long as the device.
    std::vector<std::unique_ptr<RecSurface>> made_;
    // The device keeps ownership in made_. When the caller releases the surface, only the counts
    // drop, which is enough to let a Reset through.
    HRESULT makeSurface(uint32_t width, uint32_t height, uint32_t format, Surface** surface) {
        if (!surface || width == 0 || height == 0) return D3DERR_INVALIDCALL;
        made_.push_back(std::make_unique<RecSurface>(width, height, format));
        return HandOut<Surface>(made_.back().get(), surface);
    }
    std::unique_ptr<RecSurface> depth_;
    // Not owned and not counted; it points at the surface that Clear paints.
    RecSurface* target_ = nullptr;
};

class RecAdapter final : public AdapterBase {
  public:
    RecAdapter() : AdapterBase(*script().adapter) {}
    HRESULT CreateDevice(uint32_t adapter, DevType type, void* window, uint32_t flags,
                         PresentParameters* params, Device** device) override {
        record(Op::CreateDevice, {adapter, type, flags});
        // Bad arguments are refused before the countdown, so they do not use up a failure armed
        // with FailCreateDevice. Only adapter 0 exists.
        if (!params || !device || adapter != 0) return D3DERR_INVALIDCALL;
        if (script().failCreate > 0) {
            --script().failCreate;
            return D3DERR_NOTAVAILABLE;
        }
        auto* dev = new RecDevice(this, adapter, type, window, flags, *params);
        // The newest device becomes the one that CurrentDevice and LoseDevice act on, even if an
        // older one is still alive.
        script().current = dev;
        *device = dev;
        return D3D_OK;
    }
};

} // namespace recording_detail
using namespace recording_detail;

// Counts refused calls as well, as long as they were recorded.
size_t Log::count(Op op) const {
    size_t n = 0;
    for (const Call& c : calls)
        n += c.op == op ? 1 : 0;
    return n;
}

std::vector<std::string> Log::text() const {
    std::vector<std::string> out;
    out.reserve(calls.size());
    for (const Call& c : calls)
        out.push_back(CallText(c));
    return out;
}

std::vector<std::string> Log::text(Op op) const {
    std::vector<std::string> out;
    for (const Call& c : calls)
        if (c.op == op) out.push_back(CallText(c));
    return out;
}

// The names are indexed by the value of Op, so they must stand in the order of that enum. The
// assertion below catches a missing name but not two that are swapped.
const char* OpName(Op op) {
    static const char* const kNames[] = {"TestCooperativeLevel",
                                         "Reset",
                                         "Present",
                                         "GetBackBuffer",
                                         "GetDepthStencilSurface",
                                         "SetRenderTarget",
                                         "CreateVertexBuffer",
                                         "CreateIndexBuffer",
                                         "BeginScene",
                                         "EndScene",
                                         "Clear",
                                         "SetViewport",
                                         "SetTransform",
                                         "SetRenderState",
                                         "SetTextureStageState",
                                         "SetTexture",
                                         "SetMaterial",
                                         "LightEnable",
                                         "SetVertexShader",
                                         "SetVertexShaderConstant",
                                         "SetPixelShader",
                                         "SetPixelShaderConstant",
                                         "SetStreamSource",
                                         "SetIndices",
                                         "DrawPrimitive",
                                         "DrawIndexedPrimitive",
                                         "DrawPrimitiveUP",
                                         "DrawIndexedPrimitiveUP",
                                         "CreateDevice",
                                         "CreateTexture",
                                         "CreateVertexShader",
                                         "DeleteVertexShader",
                                         "CreatePixelShader",
                                         "DeletePixelShader",
                                         "SetPaletteEntries",
                                         "SetCurrentTexturePalette",
                                         "SetLight",
                                         "ValidateDevice",
                                         "CreateRenderTarget",
                                         "CreateDepthStencilSurface"};
    static_assert(sizeof kNames / sizeof kNames[0] == size_t(Op::Count), "one name per call");
    return op < Op::Count ? kNames[size_t(op)] : "?";
}

// Writes a call as text for comparison in tests, for example Clear(0,1,0xff0000ff,1,0): floats are
// turned back from their bits and printed short, integers up to 65535 are decimal and larger ones
// hexadecimal, which keeps colours readable.
std::string CallText(const Call& call) {
    std::string s = OpName(call.op);
    s += '(';
    const uint8_t floats = floatArgs(call.op);
    char buffer[32];
    for (uint8_t i = 0; i < call.argc; ++i) {
        if (i) s += ',';
        if (floats & (1u << i)) {
            float f = 0;
            std::memcpy(&f, &call.args[i], 4);
            std::snprintf(buffer, sizeof buffer, "%g", double(f));
        } else if (call.args[i] > 0xFFFF) {
            std::snprintf(buffer, sizeof buffer, "0x%x", call.args[i]);
        } else {
            std::snprintf(buffer, sizeof buffer, "%u", call.args[i]);
        }
        s += buffer;
    }
    s += ')';
    return s;
}

Log& GetLog() {
    return script().log;
}

AdapterModel& Adapter() {
    return *script().adapter;
}

// Clears the log, the armed failures and what was captured, and turns logging back on. The live
// counts, the current device and the id sequence stay, because objects from before may still exist
// and will lower those counts when released. The adapter model is overwritten in place, so
// references from Adapter() stay valid.
void ResetScript() {
    Script& s = script();
    s.log.calls.clear();
    s.log.enabled = true;
    *s.adapter = AdapterModel::Neutral();
    s.failCreate = 0;
    s.failReset = 0;
    s.failLocks = false;
    s.upVertices.clear();
    s.failValidate = 0;
    for (int& f : s.failTextures)
        f = 0;
    s.palettes.clear();
    s.locks.clear();
}

// Separate from the call log: clearing GetLog().calls leaves these entries, while ResetScript
// empties both.
std::vector<LockCall>& LockLog() {
    return script().locks;
}
// Refers to the script's own vector, so the next DrawPrimitiveUP changes what the caller sees;
// copy it to compare two draws.
const std::vector<uint8_t>& LastUpVertices() {
    return script().upVertices;
}
// Gives the same id that the log shows for the buffer's creation and binding, 0 for null.
uint32_t BufferId(const VertexBuffer* buffer) {
    return buffer ? static_cast<const RecVertexBuffer*>(buffer)->id() : 0;
}
uint32_t BufferId(const IndexBuffer* buffer) {
    return buffer ? static_cast<const RecIndexBuffer*>(buffer)->id() : 0;
}

void FailValidate(int count) {
    script().failValidate = count;
}
void FailTextures(uint32_t pool, int count) {
    // Pool numbers of 4 and above are ignored, matching the check in CreateTexture.
    if (pool < 4) script().failTextures[pool] = count;
}
int LiveTextures() {
    return script().liveTextures;
}
int LiveShaders() {
    return script().liveShaders;
}
// Returns null for a palette never sent. The pointer belongs to the script: sending the same
// palette again overwrites the entries, and ResetScript ends their life.
const PaletteEntry* SentPalette(uint32_t palette) {
    auto found = script().palettes.find(palette);
    return found == script().palettes.end() ? nullptr : found->second.data();
}

Device* CurrentDevice() {
    return script().current;
}

void LoseDevice(int lostTests) {
    // Without a device this does nothing. The cast holds because CreateDevice is the one place
    // that stores a non-null device there, and it stores a RecDevice.
    if (auto* dev = static_cast<RecDevice*>(script().current)) dev->lose(lostTests);
}

void FailCreateDevice(int count) {
    script().failCreate = count;
}
void FailReset(int count) {
    script().failReset = count;
}
// A switch rather than a countdown: surface locks keep failing until it is turned off or
// ResetScript is called.
void FailLocks(bool fail) {
    script().failLocks = fail;
}
int LiveDefaultPoolObjects() {
    return script().liveDefault;
}

Direct3D* CreateAdapter() {
    return new RecAdapter();
}

} // namespace port::gpu::recording
